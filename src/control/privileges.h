// Privileges: a program started through sudo gives up root for the user who started it, and one
// installed set-user-ID or set-group-ID gives up the installed ids for the real ones, as soon as
// the interface's ports are open (or known to be out of reach) and before any file is opened.
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>

namespace varnelodium {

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

// Gives up root for the invoking user of sudo (their own supplementary groups from the user
// database, then group, then user, saved ids included), or the ids of a set-user-ID or
// set-group-ID install for the real user and group (who keep the supplementary groups they
// started with); right after port access is granted and before any file is opened; port access
// stays. Returns whether it dropped. Throws PrivilegeError when the drop fails or root or an
// installed id could be regained.
bool DropPrivilegesToInvokingUser();

// Everything the program gives up once the interface is chosen: the drop to the invoking user
// above, and every capability (a file capability such as CAP_SYS_RAWIO, or root's). Port access
// that was granted stays (ioperm's permission and /dev/port's descriptor need no capability
// after they are granted). The ambient set is cleared, the bounding set emptied where the
// program may change it (with CAP_SETPCAP), no exec can gain privileges any more, and the
// effective, permitted and inheritable sets are emptied. Throws PrivilegeError when a step fails.
void GiveUpPrivileges();

}  // namespace varnelodium
