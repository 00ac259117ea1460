// The message for a MIDI input that cannot be opened: what the cause means for the user and what
// to do about it, else the system's own reason.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace varnelodium {

// `what` is what the port is to the program ("MIDI input", "MIDI thru"); `groups` names the groups
// that own such ports ("audio"); `share` says how to share a busy port; `reason` is the system's
// text for `error`, used for every cause without advice of its own.
inline std::string PortOpenFailure(std::string_view what, const std::string& value, int error,
                                   std::string_view groups, std::string_view share,
                                   std::string_view reason) {
  std::string text(what);
  text += " " + value;
  switch (error) {
    case EBUSY:
      text += " is busy: another program has it open. Close that program, or share the port ";
      text += share;
      return text;
    case EACCES:
    case EPERM:
      text += ": permission denied; add your user to the group that owns it (usually ";
      text += groups;
      return text + ") and log in again";
    default:
      text += ": ";
      text += reason;
      return text;
  }
}

inline std::string InputOpenFailure(const std::string& value, int error, std::string_view groups,
                                    std::string_view reason) {
  return PortOpenFailure("MIDI input", value, error, groups,
                         "through the sequencer with --midi-in seq", reason);
}

}  // namespace varnelodium
