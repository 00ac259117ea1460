#include "driver/version_query.h"

#include "driver/interface_driver.h"

namespace varnelodium {

namespace {

constexpr std::string_view kVersionLiteral = "MPU Version ";
constexpr std::string_view kPointLiteral = ".";
constexpr std::string_view kRevLiteral = " rev ";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// The version byte in hexadecimal without leading zeros, its first digit, a point and its last
// digit: 0x15 gives 1.5, 0x05 gives 5.5.
std::string VersionPart(std::uint8_t version) {
  const char high = kHexDigits[version >> 4];
  const char low = kHexDigits[version & 0x0F];
  std::string part(1, version >= 0x10 ? high : low);
  part += kPointLiteral;
  part += low;
  return part;
}

// The letter of a revision byte; nothing for 27 and more.
std::string_view RevisionLetter(std::uint8_t revision) {
  if (revision >= RevisionLetters.size()) return {};
  return RevisionLetters.substr(revision, 1);
}

// The answer to a request: the first byte after the acknowledge that is not 0xFE. An interface
// that sends nothing in time, or nothing but 0xFE for as many bytes as an acknowledge wait
// takes, has not answered.
std::optional<std::uint8_t> ReadAnswer(DriverState& driver) {
  for (int read = 0; read < kAckByteLimit; ++read) {
    std::uint8_t byte = 0;
    if (!ReadData(driver, 1, &byte, driver.Bounds.RequestedData)) return std::nullopt;
    if (byte != AckByte) return byte;
  }
  return std::nullopt;
}

}  // namespace

std::string VersionTextOfAnswers(std::optional<std::uint8_t> version,
                                 std::optional<std::uint8_t> revision) {
  std::string text(kVersionLiteral);
  text += version ? VersionPart(*version) : std::string(kNoAnswerMark);
  text += kRevLiteral;
  text += revision ? RevisionLetter(*revision) : kNoAnswerMark;
  if (!version || !revision) text += kNoAnswerNote;
  return text;
}

std::string VersionTextOf(int version, int revision) {
  return VersionTextOfAnswers(static_cast<std::uint8_t>(version & 0xFF),
                              static_cast<std::uint8_t>(revision & 0xFF));
}

void QueryVersion(DriverState& driver, std::string& text) {
  // The results of the commands play no part: a request that was not acknowledged is still
  // followed by the read of its answer.
  Int16 result = 0;
  SendCommand(driver, CmdReset, result);
  SendCommand(driver, CmdRequestVersion, result);
  const std::optional<std::uint8_t> version = ReadAnswer(driver);
  SendCommand(driver, CmdRequestRevision, result);
  const std::optional<std::uint8_t> revision = ReadAnswer(driver);
  text = VersionTextOfAnswers(version, revision);
}

}  // namespace varnelodium
