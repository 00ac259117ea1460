// Direct access to a real MPU-401 at the I/O ports 0x330 and 0x331 on an x86 PC running Linux:
// through ioperm (the port bits of this process), or else through /dev/port. Both need root or
// the CAP_SYS_RAWIO capability, and a kernel that is not locked down.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "driver/port_backend.h"

namespace varnelodium {

struct ProgramState;

// Hardware ports cannot be waited on: a wait for the interface polls again after this long.
inline constexpr Duration kHardwarePollInterval = std::chrono::microseconds(200);

// The backend, or the reason there is none: what failed and what the user can do.
struct PortAccess {
  std::unique_ptr<PortBackend> Backend;
  std::string Failure;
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
};
// The message for a failed OpenPortAccess: the cause, the system's errors, the remedy.
std::string ExplainNoPortAccess(const PortAccessFacts& facts);

// Whether an interface answers on the ports of state.Io.Ports. A status port that reads 0xFF has
// nothing behind it. With `awaitReset`, the interface must also acknowledge a reset within the
// driver's bounds; a second reset is sent when the first is not acknowledged, since an interface
// left in UART mode leaves it on the first without acknowledging.
struct ProbeResult {
  bool Answers = false;
  std::string Reason;  // why not, when it does not answer
};
ProbeResult ProbeInterface(ProgramState& state, bool awaitReset);

// A failed drop of root privileges. The program must not go on as root.
class PrivilegeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct InvokingUser {
  uid_t Uid;
  gid_t Gid;
};
// The user who started the program through sudo (SUDO_UID and SUDO_GID, with a real uid of 0),
// or none when it was not started that way. Throws PrivilegeError for values that are no ids.
std::optional<InvokingUser> InvokingUserFromSudo(const char* sudoUid, const char* sudoGid,
                                                 uid_t realUid);

// For a program started through sudo: gives up root for the invoking user (supplementary groups,
// then group, then user, saved ids included), right after port access is granted and before any
// file is opened; port access stays. Returns whether it dropped. Throws PrivilegeError when the
// drop fails or root could be regained.
bool DropPrivilegesToInvokingUser();

}  // namespace varnelodium
