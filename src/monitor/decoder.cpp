#include "monitor/decoder.h"

// Placeholder: the decoder is being written.
namespace varnelodium {
void InitControllerNames(ProgramState&) {}
void DecodeMessage(ProgramState&) {}
}  // namespace varnelodium
