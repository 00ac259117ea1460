// Direct access to a real MPU-401 at the I/O ports 0x330 and 0x331 on an x86 PC running Linux:
// through ioperm (the port bits of this process), or else through /dev/port. Both need root or
// the CAP_SYS_RAWIO capability, and a kernel that is not locked down.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/port_backend.h"

namespace varnelodium {

struct DriverState;

// Hardware ports cannot be waited on: a wait for the interface polls again after this long.
inline constexpr Duration kHardwarePollInterval = std::chrono::microseconds(200);

// The backend, or the reason there is none: what failed and what the user can do, in full, and
// in a few words for the start-up line.
struct PortAccess {
  std::unique_ptr<PortBackend> Backend;
  std::string Failure;
  std::string Brief;
};
PortAccess OpenPortAccess();

// The kernel's lockdown mode, from /sys/kernel/security/lockdown.
enum class Lockdown { Unknown, None, Integrity, Confidentiality };
// The mode a line such as "none [integrity] confidentiality" shows as chosen.
Lockdown ParseLockdown(std::string_view text);
// Whether the CapEff line of /proc/self/status grants CAP_SYS_RAWIO; none when it is missing.
std::optional<bool> ParseRawIoCapability(std::string_view procStatus);

// What is known when port access failed.
struct PortAccessFacts {
  bool X86 = true;
  int IopermError = 0;   // errno of ioperm
  int DevPortError = 0;  // errno of opening /dev/port
  Lockdown Mode = Lockdown::Unknown;
  std::optional<bool> RawIoCapability;
  // The system lists an MPU-401 (a Plug and Play device PNPB006, or the ports of a kernel driver
  // of one): root's port access would reach a real interface.
  bool Mpu401Listed = false;
};
// The message for a failed OpenPortAccess: the cause, the system's errors, the remedy.
std::string ExplainNoPortAccess(const PortAccessFacts& facts);
// The cause in a few words; running as root is advised only where it would reach an interface
// the system lists.
std::string BriefNoPortAccess(const PortAccessFacts& facts);
// Whether /proc/ioports (`ioports`) or the Plug and Play devices' ids (`pnpIds`, one a line)
// show an MPU-401.
bool ListsMpu401(std::string_view ioports, std::string_view pnpIds);

// Whether an interface answers on the ports of driver.Backend. A status port that reads 0xFF has
// nothing behind it. With `awaitReset`, the interface must also acknowledge a reset within the
// driver's bounds; a second reset is sent when the first is not acknowledged, since an interface
// left in UART mode leaves it on the first without acknowledging.
struct ProbeResult {
  bool Answers = false;
  std::string Reason;  // why not, when it does not answer
  std::string Brief;   // the same in a few words
};
ProbeResult ProbeInterface(DriverState& driver, bool awaitReset);

}  // namespace varnelodium
