#include "control/privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace varnelodium {

namespace {

std::optional<unsigned long> ParseId(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  const char* end = text + std::strlen(text);
  unsigned long value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value > 0xFFFFFFFEul) return std::nullopt;
  return value;
}

[[noreturn]] void FailDrop(const std::string& what, int error) {
  std::string text = "Cannot give up root privileges: " + what;
  if (error != 0) text += std::string(": ") + std::strerror(error);
  throw PrivilegeError(text + ". Stopping rather than going on as root.");
}

// Fails the drop when a step did not succeed, with the system's reason.
void Require(bool done, std::string_view step, unsigned long id) {
  if (done) return;
  const int error = errno;
  FailDrop(std::string(step) + " " + std::to_string(id), error);
}

// The capability sets of the process, as capget and capset take them.
struct CapabilitySets {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] = {};
};

bool Effective(const CapabilitySets& sets, int capability) {
  return (sets.Data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

void RequireCapabilityStep(bool done, std::string_view step) {
  if (done) return;
  const int error = errno;
  throw PrivilegeError(std::string("Cannot give up capabilities: ") + std::string(step) + ": " +
                       std::strerror(error) + ". Stopping rather than going on with them.");
}

// The ambient and bounding sets, and no new privileges through exec; before the drop to the
// invoking user, while CAP_SETPCAP may still be there.
void LimitFutureCapabilities() {
  CapabilitySets sets;
  RequireCapabilityStep(::syscall(SYS_capget, &sets.Header, sets.Data) == 0, "reading them");
  // EINVAL: a kernel without ambient capabilities, which then has none to clear.
  RequireCapabilityStep(
      ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 || errno == EINVAL,
      "clearing the ambient set");
  if (Effective(sets, CAP_SETPCAP)) {
    for (int capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
      RequireCapabilityStep(::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) == 0,
                            "emptying the bounding set");
    }
  }
  RequireCapabilityStep(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0, "refusing new privileges");
}

void ClearCapabilities() {
  CapabilitySets none;
  RequireCapabilityStep(::syscall(SYS_capset, &none.Header, none.Data) == 0,
                        "emptying the permitted set");
}

}  // namespace

std::optional<InvokingUser> InvokingUserFromSudo(const char* sudoUid, const char* sudoGid,
                                                 uid_t realUid) {
  if (realUid != 0 || sudoUid == nullptr) return std::nullopt;
  const std::optional<unsigned long> uid = ParseId(sudoUid);
  const std::optional<unsigned long> gid = ParseId(sudoGid);
  if (!uid || !gid) {
    throw PrivilegeError(
        "Cannot tell who started the program through sudo: SUDO_UID and SUDO_GID must be "
        "numeric ids. Stopping rather than going on as root.");
  }
  if (*uid == 0) return std::nullopt;
  return InvokingUser{static_cast<uid_t>(*uid), static_cast<gid_t>(*gid)};
}

bool DropPrivilegesToInvokingUser() {
  uid_t realUid = 0, effectiveUid = 0, savedUid = 0;
  gid_t realGid = 0, effectiveGid = 0, savedGid = 0;
  Require(::getresuid(&realUid, &effectiveUid, &savedUid) == 0, "reading the ids of user",
          ::getuid());
  Require(::getresgid(&realGid, &effectiveGid, &savedGid) == 0, "reading the ids of group",
          ::getgid());
  std::optional<InvokingUser> user =
      InvokingUserFromSudo(std::getenv("SUDO_UID"), std::getenv("SUDO_GID"), realUid);
  const bool throughSudo = user.has_value();
  // A set-user-ID or set-group-ID install: the user who started it is the real one.
  if (!user && (effectiveUid != realUid || savedUid != realUid || effectiveGid != realGid ||
                savedGid != realGid)) {
    user = InvokingUser{realUid, realGid};
  }
  if (!user) return false;
  if (throughSudo) {
    // The user's own supplementary groups, none of root's: through them they reach the printer
    // and the sound devices.
    const passwd* entry = ::getpwuid(user->Uid);
    Require(
        (entry != nullptr ? ::initgroups(entry->pw_name, user->Gid) : ::setgroups(0, nullptr)) == 0,
        "setting the groups of user", user->Uid);
  } else if (effectiveUid == 0) {
    // A set-ID start leaves the supplementary groups of the user who started it, and they are set
    // again as they are, so that the list is theirs alone.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    Require(count >= 0 && ::setgroups(static_cast<std::size_t>(count), groups.data()) == 0,
            "setting the groups of user", user->Uid);
  }
  Require(::setresgid(user->Gid, user->Gid, user->Gid) == 0, "setting group", user->Gid);
  Require(::setresuid(user->Uid, user->Uid, user->Uid) == 0, "setting user", user->Uid);
  // Neither root nor an id the program started with comes back.
  const bool regained =
      user->Uid != 0 &&
      (::setuid(0) == 0 || (effectiveUid != user->Uid && ::seteuid(effectiveUid) == 0) ||
       (effectiveGid != user->Gid && ::setegid(effectiveGid) == 0));
  if (regained || ::geteuid() != user->Uid || ::getegid() != user->Gid) {
    FailDrop("the privileges could be regained after the drop", 0);
  }
  return true;
}

void GiveUpPrivileges() {
  LimitFutureCapabilities();
  DropPrivilegesToInvokingUser();
  ClearCapabilities();
}

}  // namespace varnelodium
