#include "control/run.h"

#include <exception>
#include <new>

#include "control/failure.h"
#include "control/program_state.h"
#include "control/signals.h"

namespace varnelodium {

ProgramEnd RunUntilEnd(ProgramState& state, const std::function<void()>& body) {
  ProgramEnd end{0, {}, {}};
  try {
    body();
  } catch (const ProgramEnd& programEnd) {
    end = programEnd;
  } catch (const std::bad_alloc&) {
    end = ProgramEnd{1, kOutOfMemory, {}};
  } catch (const std::exception& error) {
    end = ProgramEnd{1, error.what(), {}};
  }
  SetEnding();
  ReleaseEverything(state, end);
  return end;
}

}  // namespace varnelodium
