#include "control/application.h"

#include <cstdio>

namespace varnelodium {

int RunApplication(int, char**) {
  std::puts("varnelodium " VARNELODIUM_VERSION);
  return 0;
}

}  // namespace varnelodium
