#include "midi/parser.h"

#include <algorithm>

namespace varnelodium::midi {

Parser::Parser(std::size_t sysExCap) : sysex_cap_(std::max<std::size_t>(sysExCap, 2)) {}

void Parser::Reset() {
  running_ = 0;
  short_length_ = 0;
  in_sysex_ = false;
  sysex_.clear();
}

}  // namespace varnelodium::midi
