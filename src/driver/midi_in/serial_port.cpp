#include "driver/midi_in/serial_port.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "driver/emulation/midi_source.h"

namespace varnelodium {

namespace {

// The kernel's own terminal settings record with separate rates, as its TCGETS2 and TCSETS2
// requests take it on the architectures whose terminal layout is the generic one. The C library's
// struct termios is laid out differently, so this one is spelled out here.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
    defined(__riscv) || defined(__s390__) || defined(__loongarch__)
#define VARNELODIUM_HAVE_TERMIOS2 1
struct KernelTermios2 {
  unsigned int InputFlags;
  unsigned int OutputFlags;
  unsigned int ControlFlags;
  unsigned int LocalFlags;
  unsigned char LineDiscipline;
  unsigned char ControlChars[19];
  unsigned int InputSpeed;
  unsigned int OutputSpeed;
};
constexpr unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios2);
constexpr unsigned int kCustomRate = 0010000;  // in place of a Bnnn code: the rate is in *Speed
constexpr unsigned int kRateMask = 0010017;
constexpr unsigned int kInputRateShift = 16;
#endif

constexpr std::pair<int, speed_t> kStandardRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

[[noreturn]] void Fail(const std::string& path, const std::string& failed) {
  throw SourceError(path + ": " + failed + ": " + std::strerror(errno));
}

void SetCustomRate(int fd, int baud, const std::string& path) {
#ifdef VARNELODIUM_HAVE_TERMIOS2
  KernelTermios2 settings{};
  if (::ioctl(fd, kGetTermios2, &settings) != 0) Fail(path, "cannot read the port's settings");
  settings.ControlFlags &= ~(kRateMask | (kRateMask << kInputRateShift));
  settings.ControlFlags |= kCustomRate | (kCustomRate << kInputRateShift);
  settings.InputSpeed = static_cast<unsigned int>(baud);
  settings.OutputSpeed = static_cast<unsigned int>(baud);
  if (::ioctl(fd, kSetTermios2, &settings) != 0) {
    Fail(path, "cannot set " + std::to_string(baud) + " baud");
  }
#else
  (void)fd;
  throw SourceError(path + ": " + std::to_string(baud) +
                    " baud cannot be set on this kind of machine; use a standard rate");
#endif
}

}  // namespace

void ConfigureSerialPort(int fd, int baud, const std::string& device, const std::string& what) {
  const std::string path = what + " " + device;
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) Fail(path, "cannot read the port's settings");
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Without a byte, a read returns at once (the descriptor is non-blocking) instead of reporting
  // an end of file.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  const auto* standard = std::find_if(std::begin(kStandardRates), std::end(kStandardRates),
                                      [baud](const auto& rate) { return rate.first == baud; });
  if (standard != std::end(kStandardRates)) {
    ::cfsetispeed(&settings, standard->second);
    ::cfsetospeed(&settings, standard->second);
  }
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) Fail(path, "cannot set raw mode");
  if (standard == std::end(kStandardRates)) SetCustomRate(fd, baud, path);
  // Whatever arrived before, at another rate, is noise.
  ::tcflush(fd, TCIFLUSH);
}

int SerialInputRate(int fd) {
#ifdef VARNELODIUM_HAVE_TERMIOS2
  KernelTermios2 settings{};
  if (::ioctl(fd, kGetTermios2, &settings) != 0) return 0;
  return static_cast<int>(settings.InputSpeed);
#else
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return 0;
  const speed_t code = ::cfgetispeed(&settings);
  for (const auto& [rate, value] : kStandardRates) {
    if (value == code) return rate;
  }
  return 0;
#endif
}

}  // namespace varnelodium
