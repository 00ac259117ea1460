#include "driver/version_query.h"

// Placeholder: the version query is being written.
namespace varnelodium {
void QueryVersion(ProgramState&, std::string& text) {
  text = "MPU Version ? rev ?";
}
std::string VersionTextOf(int, int) {
  return {};
}
}  // namespace varnelodium
