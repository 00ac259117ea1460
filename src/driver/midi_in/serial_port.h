// Setting up a terminal device as a MIDI input: raw bytes, 8 data bits, no parity, one stop bit.
#pragma once

#include <string>

namespace varnelodium {

// Puts the tty open on `fd` into raw mode at `baud`: a standard rate (38400 for the "to host"
// serial ports of sound modules) through the usual termios call, any other (31250 for a MIDI
// port) as a custom rate. Throws SourceError naming `path` as `what` ("MIDI input", "MIDI thru").
void ConfigureSerialPort(int fd, int baud, const std::string& path,
                         const std::string& what = "MIDI input");

// The rate the tty is set to receive at, or 0 when it cannot be told.
int SerialInputRate(int fd);

}  // namespace varnelodium
