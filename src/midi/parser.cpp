#include "midi/parser.h"

#include <algorithm>

namespace varnelodium::midi {

Parser::Parser(std::size_t sysExCap) : sysExCap_(std::max<std::size_t>(sysExCap, 2)) {}

void Parser::Reset() {
  running_ = 0;
  shortLength_ = 0;
  inSysEx_ = false;
  sysEx_.clear();
}

}  // namespace varnelodium::midi
