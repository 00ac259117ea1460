#include "driver/ports/port_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/interface_driver.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VARNELODIUM_HAS_IO_PORTS 1
#else
#define VARNELODIUM_HAS_IO_PORTS 0
#endif

namespace varnelodium {

namespace {

bool IsInterfacePort(std::uint16_t address) {
  return address == kDataPort || address == kStatusPort;
}

WakeHint PollLater(MonoTime now) {
  return {-1, now + kHardwarePollInterval};
}

#if VARNELODIUM_HAS_IO_PORTS

// The ports through this process's I/O permission bits: one instruction per access.
class IopermPorts : public PortBackend {
 public:
  ~IopermPorts() override { ::ioperm(kDataPort, 2, 0); }
  std::uint8_t ReadPort(std::uint16_t address) override {
    return IsInterfacePort(address) ? ::inb(address) : kIdleBus;
  }
  void WritePort(std::uint16_t address, std::uint8_t value) override {
    if (IsInterfacePort(address)) ::outb(value, address);
  }
  WakeHint NextWake(MonoTime now) override { return PollLater(now); }
  const char* Describe() const override {
    return "MPU-401 at the I/O ports 0x330/0x331 (direct port access)";
  }
};

// The ports through /dev/port, whose byte at offset N is the I/O port N.
class DevPortPorts : public PortBackend {
 public:
  explicit DevPortPorts(int fd) : fd_(fd) {}
  ~DevPortPorts() override { ::close(fd_); }
  std::uint8_t ReadPort(std::uint16_t address) override {
    std::uint8_t value = kIdleBus;
    if (IsInterfacePort(address) && ::pread(fd_, &value, 1, address) != 1) value = kIdleBus;
    return value;
  }
  void WritePort(std::uint16_t address, std::uint8_t value) override {
    if (IsInterfacePort(address)) (void)!::pwrite(fd_, &value, 1, address);
  }
  WakeHint NextWake(MonoTime now) override { return PollLater(now); }
  const char* Describe() const override {
    return "MPU-401 at the I/O ports 0x330/0x331 (through /dev/port)";
  }

 private:
  int fd_;
};

#endif

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Why port access failed, and what to do, tried in this order; the cause in a few words, and
// whether running as root would get the ports.
struct Explanation {
  bool (*Applies)(const PortAccessFacts&);
  std::string_view Cause;
  std::string_view Remedy;
  std::string_view Brief;
  bool RootHelps = false;
};

constexpr std::string_view kRunAsRoot =
    "Run it as root or with the CAP_SYS_RAWIO capability, e.g. through sudo (it goes back to "
    "the invoking user as soon as the ports are open).";
constexpr std::string_view kBootWithoutLockdown =
    "Port access needs the machine's own kernel without lockdown: boot with Secure Boot turned "
    "off (outside a container or sandbox), then run it as root.";
constexpr std::string_view kNoPortsHere = "Real hardware cannot be used on this machine.";
constexpr std::string_view kUseEmulation =
    " Or use the built-in interface emulation: --interface emulated, with --midi-in PATH for the "
    "MIDI input.";

bool LockedDown(const PortAccessFacts& facts) {
  return facts.Mode == Lockdown::Integrity || facts.Mode == Lockdown::Confidentiality;
}

constexpr std::array<Explanation, 6> kExplanations = {{
    {[](const PortAccessFacts& f) { return !f.X86; },
     "this machine is not an x86 PC, and only those have I/O ports", kNoPortsHere,
     "this machine has no I/O ports"},
    {LockedDown, "the kernel is locked down, which forbids port access even to root",
     kBootWithoutLockdown, "the kernel is locked down"},
    {[](const PortAccessFacts& f) { return f.RawIoCapability == false; },
     "not permitted: port access needs root or the CAP_SYS_RAWIO capability", kRunAsRoot,
     "the I/O ports need root", true},
    {[](const PortAccessFacts& f) { return f.IopermError == ENOSYS; },
     "this kernel offers no port access (ioperm is not available, /dev/port is refused or "
     "absent): it is locked down or built without it, or this is a sandbox",
     kBootWithoutLockdown, "this kernel offers no port access"},
    {[](const PortAccessFacts& f) { return f.IopermError == EPERM && f.RawIoCapability == true; },
     "refused although this process holds CAP_SYS_RAWIO: the kernel is most likely locked down",
     kBootWithoutLockdown, "the kernel refuses port access"},
    {[](const PortAccessFacts&) { return true; }, "the ports could not be opened", kRunAsRoot,
     "the I/O ports could not be opened", true},
}};

const Explanation& ExplanationFor(const PortAccessFacts& facts) {
  for (const Explanation& explanation : kExplanations) {
    if (explanation.Applies(facts)) return explanation;
  }
  return kExplanations.back();
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The ids of the Plug and Play devices, one a line.
std::string PnpIds() {
  std::string ids;
  std::error_code error;
  for (const auto& device : std::filesystem::directory_iterator("/sys/bus/pnp/devices", error)) {
    ids += ReadSmallFile((device.path() / "id").c_str());
    ids += '\n';
  }
  return ids;
}

std::string_view LockdownName(Lockdown mode) {
  return mode == Lockdown::Confidentiality ? "confidentiality" : "integrity";
}

std::string SystemErrors(const PortAccessFacts& facts) {
  return std::string(" (ioperm: ") + std::strerror(facts.IopermError) +
         "; /dev/port: " + std::strerror(facts.DevPortError) + ")";
}

// Reads the status port until it shows something other than 0xFF, for at most `bound`.
bool StatusAnswers(DriverState& driver, Duration bound) {
  PortBackend& ports = *driver.Backend;
  Clock& clock = *driver.Time;
  const MonoTime deadline = clock.Now() + bound;
  for (;;) {
    if (ports.ReadPort(kStatusPort) != kIdleBus) return true;
    const MonoTime now = clock.Now();
    if (now >= deadline) return false;
    const WakeHint hint = ports.NextWake(now);
    driver.Wait->WaitForInput({}, hint.Due ? std::min(*hint.Due, deadline) : deadline);
  }
}

}  // namespace

Lockdown ParseLockdown(std::string_view text) {
  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return Lockdown::Unknown;
  const std::string_view chosen = text.substr(open + 1, close - open - 1);
  if (chosen == "none") return Lockdown::None;
  if (chosen == "integrity") return Lockdown::Integrity;
  if (chosen == "confidentiality") return Lockdown::Confidentiality;
  return Lockdown::Unknown;
}

std::optional<bool> ParseRawIoCapability(std::string_view procStatus) {
  constexpr std::string_view kKey = "\nCapEff:";
  constexpr int kCapSysRawio = 17;
  const std::size_t at = procStatus.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = procStatus.substr(at + kKey.size());
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  std::uint64_t mask = 0;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), mask, 16);
  if (error != std::errc() || stop == rest.data()) return std::nullopt;
  return ((mask >> kCapSysRawio) & 1u) != 0;
}

bool ListsMpu401(std::string_view ioports, std::string_view pnpIds) {
  return LowerCase(ioports).find("mpu401") != std::string::npos ||
         LowerCase(ioports).find("mpu-401") != std::string::npos ||
         LowerCase(pnpIds).find("pnpb006") != std::string::npos;
}

std::string BriefNoPortAccess(const PortAccessFacts& facts) {
  const Explanation& chosen = ExplanationFor(facts);
  std::string text(chosen.Brief);
  if (chosen.RootHelps && facts.Mpu401Listed) {
    text += ", and this machine lists an MPU-401: sudo varnelodium would use it";
  }
  return text;
}

std::string ExplainNoPortAccess(const PortAccessFacts& facts) {
  const Explanation* chosen = &ExplanationFor(facts);
  std::string text = "No access to the MIDI interface's I/O ports 0x330/0x331: ";
  text += chosen->Cause;
  if (LockedDown(facts)) {
    text += " (lockdown mode ";
    text += LockdownName(facts.Mode);
    text += ")";
  }
  if (facts.X86) text += SystemErrors(facts);
  text += ". ";
  text += chosen->Remedy;
  text += kUseEmulation;
  return text;
}

PortAccess OpenPortAccess() {
  PortAccessFacts facts;
#if VARNELODIUM_HAS_IO_PORTS
  if (::ioperm(kDataPort, 2, 1) == 0) return {std::make_unique<IopermPorts>(), {}, {}};
  facts.IopermError = errno;
  const int fd = ::open("/dev/port", O_RDWR | O_CLOEXEC);
  if (fd >= 0) return {std::make_unique<DevPortPorts>(fd), {}, {}};
  facts.DevPortError = errno;
#else
  facts.X86 = false;
#endif
  facts.Mode = ParseLockdown(ReadSmallFile("/sys/kernel/security/lockdown"));
  // Built in two steps: "\n" + a temporary string trips a false -Wrestrict of g++ 12 at -O3.
  std::string status = "\n";
  status += ReadSmallFile("/proc/self/status");
  facts.RawIoCapability = ParseRawIoCapability(status);
  facts.Mpu401Listed = ListsMpu401(ReadSmallFile("/proc/ioports"), PnpIds());
  return {nullptr, ExplainNoPortAccess(facts), BriefNoPortAccess(facts)};
}

ProbeResult ProbeInterface(DriverState& driver, bool awaitReset) {
  if (!StatusAnswers(driver, driver.Bounds.WriteReady)) {
    return {false,
            "nothing answers at the I/O ports 0x330/0x331 (the status port reads 0xFF): no "
            "MPU-401 is fitted there, or it is set to other ports",
            "nothing answers at 0x330/0x331"};
  }
  if (!awaitReset) return {true, {}, {}};
  // Whatever mode the interface was left in, the first reset is sent as in command mode.
  driver.UartModeFlag = 0;
  Int16 result = False;
  for (int attempt = 0; attempt < 2 && result != True; ++attempt) {
    SendCommand(driver, CmdReset, result);
  }
  if (result == True) return {true, {}, {}};
  return {false,
          "the interface at the I/O ports 0x330/0x331 does not acknowledge a reset: it is not an "
          "MPU-401, or it has stopped answering (switch it off and on again)",
          "the interface at 0x330/0x331 does not acknowledge a reset"};
}

}  // namespace varnelodium
