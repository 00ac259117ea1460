#include "control/application.h"

int main(int argc, char** argv) {
  return varnelodium::RunApplication(argc, argv);
}
