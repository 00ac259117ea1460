// Privileges: a program started through sudo gives up root for the user who started it, as soon
// as the interface's ports are open (or known to be out of reach) and before any file is opened.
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

// For a program started through sudo: gives up root for the invoking user (supplementary groups,
// then group, then user, saved ids included), right after port access is granted and before any
// file is opened; port access stays. Returns whether it dropped. Throws PrivilegeError when the
// drop fails or root could be regained.
bool DropPrivilegesToInvokingUser();

}  // namespace varnelodium
