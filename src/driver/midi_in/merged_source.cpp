#include "driver/midi_in/merged_source.h"

#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/safe_text.h"
#include "midi/status_bytes.h"

namespace varnelodium {

namespace {

constexpr std::size_t kMergedChunk = 4096;
// F5: a system common status with no meaning; it cancels running status and ends a message.
constexpr std::uint8_t kUndefinedStatus = midi::kUndefinedF5;

std::vector<std::string> NamesOf(const std::vector<NamedSource>& inputs) {
  std::vector<std::string> names;
  names.reserve(inputs.size());
  for (const NamedSource& input : inputs) names.push_back(input.Name);
  return names;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

MergedSource::MergedSource(std::vector<NamedSource> inputs, std::size_t sysExCap,
                           Duration holdBound)
    : tags_(NamesOf(inputs)), hold_bound_(holdBound), chunk_(kMergedChunk) {
  for (NamedSource& input : inputs) {
    inputs_.push_back({std::move(input.Source), midi::Parser(sysExCap), false, false, -1});
  }
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
}

MergedSource::~MergedSource() {
  if (epoll_ >= 0) ::close(epoll_);
}

// Bytes of input `input` as they came.
void MergedSource::Put(std::size_t input, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  ready_.insert(ready_.end(), bytes.begin(), bytes.end());
  tags_.Add(input, bytes.size());
}

// What thru gets of a message: its bytes as its input sent them, and its status in front where
// it came by running status and thru's own running status is another input's.
void MergedSource::PassOn(const midi::Message& message, std::span<const std::uint8_t> bytes) {
  if (!thru_ || bytes.empty()) return;
  if (midi::IsRealTime(bytes[0])) {
    thru_(bytes);
    return;
  }
  if (message.RunningStatus && thru_running_ != message.Status) bytes = message.Bytes;
  thru_(bytes);
  if (midi::IsStatus(bytes[0])) {
    thru_running_ = midi::IsChannelStatus(message.Status) ? message.Status : std::uint8_t{0};
  }
}

// The status of a message of input `input` that came by running status there: the input's, but
// not a byte it sent, so not one for thru.
void MergedSource::PutBack(std::size_t input, std::uint8_t status) {
  ready_.push_back(status);
  tags_.AddPutBack(input);
}

void MergedSource::Emit(std::size_t input, const midi::Message& message, MonoTime now) {
  std::span<const std::uint8_t> bytes = message.Bytes;
  if (bytes.empty()) return;
  // A real-time byte means the same wherever it stands.
  if (midi::IsRealTime(bytes[0])) {
    Put(input, bytes);
    PassOn(message, bytes);
    real_time_since_status_ = true;
    return;
  }
  if (inputs_[input].Dropping) {
    // The rest of a SysEx the hold's bound cut off, up to its end.
    if (message.Status == midi::kSystemExclusive && message.Continues) return;
    inputs_[input].Dropping = false;
    if (message.Status == midi::kSystemExclusive) return;
  }
  if (held_ && input != holder_) CutTheHold();
  if (message.Status == midi::kSystemExclusive && bytes[0] != midi::kSystemExclusive) {
    // A later piece of a long SysEx: it goes on where the piece before it left off.
  } else if (midi::IsData(bytes[0])) {
    // A stray data byte: where the merged stream has a running status or a message open (another
    // input's), the byte would be read as data of it; a byte that means nothing on its own goes
    // in front: a lone End of Exclusive, or where it would end a SysEx, an undefined status.
    if (running_ != 0 || open_ != 0)
      PutOwn(open_ == midi::kSystemExclusive ? kUndefinedStatus : midi::kEndOfExclusive);
  } else if (bytes[0] == midi::kEndOfExclusive) {
    // A stray End of Exclusive must not end a SysEx of another input as a whole one.
    if (open_ == midi::kSystemExclusive) PutOwn(kUndefinedStatus);
  } else if (message.RunningStatus) {
    // Running status is kept where the merged stream's is the same and its status byte is the
    // last thing that set it; else the status goes back in.
    bytes = bytes.subspan(1);
    if (running_ != message.Status || open_ != 0 || real_time_since_status_) {
      PutBack(input, message.Status);
    }
  }
  Put(input, bytes);
  PassOn(message, bytes);
  real_time_since_status_ = false;
  // What the merged stream is left with: the running status of a channel message (system
  // messages and stray bytes end it), and a message a status byte or the end cut short, which
  // the next message must end as it did on its own input.
  running_ = midi::IsChannelStatus(message.Status) ? message.Status : std::uint8_t{0};
  open_ = message.Kind == midi::MessageKind::Incomplete || message.Continues ? message.Status
                                                                             : std::uint8_t{0};
  if (message.Kind == midi::MessageKind::SysEx && message.Continues) {
    if (!held_ || holder_ != input) held_since_ = now;
    held_ = true;
    holder_ = input;
  } else if (held_ && holder_ == input) {
    held_ = false;
  }
}

// A byte of the merge's own, that no input sent; it has no source.
void MergedSource::PutOwn(std::uint8_t byte) {
  ready_.push_back(byte);
  tags_.Add(tags_.Names().size(), 1);
  running_ = 0;
  open_ = 0;
}

// Another input's message after the hold's bound: the long SysEx is cut off. F5 ends it as
// incomplete for a MIDI parser; the event lines, which read a SysEx up to its F7, get that too.
void MergedSource::CutTheHold() {
  PutOwn(kUndefinedStatus);
  PutOwn(midi::kEndOfExclusive);
  held_ = false;
  inputs_[holder_].Dropping = true;
  notice_ = "MIDI input " + TerminalSafe(tags_.Names()[holder_]) +
            ": a System Exclusive message held the other inputs for a second; it is cut off "
            "there, and the rest of it is dropped";
}

void MergedSource::Take(std::size_t input, std::span<const std::uint8_t> bytes, MonoTime now) {
  inputs_[input].Parser.Feed(
      bytes, [this, input, now](const midi::Message& message) { Emit(input, message, now); });
}

void MergedSource::Finish(std::size_t input, MonoTime now) {
  inputs_[input].Parser.Finish(
      [this, input, now](const midi::Message& message) { Emit(input, message, now); });
  inputs_[input].Finished = true;
  inputs_[input].Dropping = false;
  if (held_ && holder_ == input) held_ = false;
}

std::size_t MergedSource::TakeReady(std::span<std::uint8_t> out) {
  const std::size_t count = std::min(out.size(), ready_.size() - ready_at_);
  std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_), count, out.begin());
  ready_at_ += count;
  if (ready_at_ == ready_.size()) {
    ready_.clear();
    ready_at_ = 0;
  }
  return count;
}

bool MergedSource::Waits(std::size_t input, MonoTime now) const {
  return held_ && input != holder_ && now - held_since_ < hold_bound_;
}

void MergedSource::Pull(MonoTime now) {
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    Input& input = inputs_[i];
    if (input.Finished || Waits(i, now)) continue;
    const std::size_t count = input.Source->Read(chunk_, now);
    if (count > 0) Take(i, std::span(chunk_.data(), count), now);
    if (count == 0 && input.Source->Ended()) Finish(i, now);
  }
}

std::size_t MergedSource::Read(std::span<std::uint8_t> out, MonoTime now) {
  if (ready_at_ == ready_.size()) Pull(now);
  return TakeReady(out);
}

// One descriptor for the wait that stands for all of the inputs': an epoll set of theirs, which
// is readable when one of them is.
int MergedSource::WaitDescriptor() {
  return epoll_;
}

WakeHint MergedSource::NextWake(MonoTime now) {
  if (ready_at_ < ready_.size()) return {.Descriptor = epoll_, .Due = now};
  WakeHint merged;
  bool anyDescriptor = false;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    Input& input = inputs_[i];
    int descriptor = -1;
    if (!input.Finished && !Waits(i, now)) {
      const WakeHint hint = input.Source->NextWake(now);
      descriptor = hint.Descriptor;
      if (hint.Due && (!merged.Due || *hint.Due < *merged.Due)) merged.Due = hint.Due;
      if (input.Source->Ended()) merged.Due = now;
    }
    if (descriptor != input.Descriptor && epoll_ >= 0) {
      if (input.Descriptor >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, input.Descriptor, nullptr);
      input.Descriptor = -1;
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = i;
      if (descriptor >= 0 && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) == 0) {
        input.Descriptor = descriptor;
      }
    }
    anyDescriptor = anyDescriptor || input.Descriptor >= 0;
  }
  // The others are read again once the hold's bound has passed.
  if (held_ && now - held_since_ < hold_bound_) {
    const MonoTime bound = held_since_ + hold_bound_;
    if (!merged.Due || bound < *merged.Due) merged.Due = bound;
  }
  if (anyDescriptor) merged.Descriptor = WaitDescriptor();
  return merged;
}

bool MergedSource::Ended() const {
  if (ready_at_ < ready_.size()) return false;
  // An input that has ended is finished by the next read, which hands out what it left open.
  return std::all_of(inputs_.begin(), inputs_.end(),
                     [](const Input& input) { return input.Finished; });
}

bool MergedSource::Live() const {
  return std::any_of(inputs_.begin(), inputs_.end(),
                     [](const Input& input) { return input.Source->Live(); });
}

void MergedSource::SetRunning(bool running, MonoTime now) {
  for (Input& input : inputs_) input.Source->SetRunning(running, now);
}

std::uint64_t MergedSource::Lost() const {
  std::uint64_t lost = 0;
  for (const Input& input : inputs_) lost += input.Source->Lost();
  return lost;
}

std::string MergedSource::Describe() const {
  std::string text;
  for (const Input& input : inputs_) text += (text.empty() ? "" : " + ") + input.Source->Describe();
  return text;
}

std::string MergedSource::TakeNotice() {
  if (!notice_.empty()) return std::exchange(notice_, {});
  for (Input& input : inputs_) {
    std::string notice = input.Source->TakeNotice();
    if (!notice.empty()) return notice;
  }
  return {};
}

std::vector<std::string> SplitInputList(const std::string& value) {
  struct stat info {};
  if (value.find(',') == std::string::npos || ::stat(value.c_str(), &info) == 0) return {value};
  std::vector<std::string> parts;
  std::size_t rawParts = 0;  // the parts of the raw port name being put back together
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = value.find(',', begin);
    std::string part = value.substr(begin, comma == std::string::npos ? comma : comma - begin);
    if (rawParts > 0 && rawParts < 3 && AllDigits(part)) {
      parts.back() += "," + part;
      ++rawParts;
    } else {
      rawParts = part.starts_with("hw:") ? 1 : 0;
      if (!part.empty()) parts.push_back(std::move(part));
    }
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return parts;
}

}  // namespace varnelodium
