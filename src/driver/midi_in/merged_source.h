// Several MIDI inputs as one: their bytes merged message by message, never byte by byte. Each
// input has a MIDI 1.0 parser of its own that tells where its messages end, so a message (a SysEx
// too) is handed out whole, with no byte of another input inside it; a real-time byte goes out at
// once. Each input keeps its own running status: a message that came by running status gets its
// status byte back where the merged stream's running status is another one, or where a real-time
// byte has gone out since the stream's last status byte (the event lines take a real-time byte
// for the status of the data bytes after it; a virtual port sends the status again there too). A
// data byte that no status claims on its input stays one in the merged stream: where another
// input's running status or cut-short message would claim it, a byte of the merge's own that means
// nothing goes first.
//
// A SysEx longer than the parser's cap goes out in pieces, and while it does the other inputs
// wait, for a second at most (WaitBounds::MessageByte, the interface's bound inside a message).
// After that they are read again, and the first message of another that is not a real-time byte
// cuts the SysEx off: an undefined F5 ends it as incomplete, an F7 ends it for the event lines,
// both the merge's own, and the rest of that SysEx on its input is dropped (a notice says so).
//
// MIDI thru gets each input's bytes as they arrived, message by message as the merge hands them
// out, without the merge's own bytes. A status goes back in front of a message there only where
// it came by running status and another input's message came between, so that a receiver reads
// it as its input meant it; one input's stream goes on unchanged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/emulation/midi_source.h"
#include "driver/wait_bounds.h"
#include "midi/parser.h"

namespace varnelodium {

struct NamedSource {
  std::unique_ptr<MidiSource> Source;
  std::string Name;  // the source tag of its messages
};

class MergedSource final : public MidiSource {
 public:
  // sysExCap: the longest piece of a SysEx each input's parser gives at once (see midi::Parser);
  // while the pieces of one go out, the other inputs wait, for `holdBound` at most.
  explicit MergedSource(std::vector<NamedSource> inputs,
                        std::size_t sysExCap = midi::Parser::kDefaultSysExCap,
                        Duration holdBound = WaitBounds{}.MessageByte);
  ~MergedSource() override;
  MergedSource(const MergedSource&) = delete;
  MergedSource& operator=(const MergedSource&) = delete;

  std::size_t Read(std::span<std::uint8_t> out, MonoTime now) override;
  WakeHint NextWake(MonoTime now) override;
  bool Ended() const override;
  bool Live() const override;
  void SetRunning(bool running, MonoTime now) override;
  std::uint64_t Lost() const override;
  std::string Describe() const override;
  std::string TakeNotice() override;
  const SourceTags* Sources() const override { return &tags_; }
  bool PassOnArrivals(std::function<void(std::span<const std::uint8_t>)> thru) override {
    thru_ = std::move(thru);
    return true;
  }

  // Takes bytes of input `input` as if it had sent them at `now`: the merge without the inputs'
  // own reads, for the tests and for Read.
  void Take(std::size_t input, std::span<const std::uint8_t> bytes, MonoTime now = {});
  // The end of input `input`: a message it left open goes out as it is.
  void Finish(std::size_t input, MonoTime now = {});
  // Hands out what the merge has ready, at most out.size() bytes.
  std::size_t TakeReady(std::span<std::uint8_t> out);

 private:
  struct Input {
    std::unique_ptr<MidiSource> Source;
    midi::Parser Parser;
    bool Finished = false;
    bool Dropping = false;  // the rest of its SysEx, cut off, goes nowhere
    int Descriptor = -1;    // as registered with the epoll set
  };
  void Emit(std::size_t input, const midi::Message& message, MonoTime now);
  void Put(std::size_t input, std::span<const std::uint8_t> bytes);
  void PutBack(std::size_t input, std::uint8_t status);
  void PassOn(const midi::Message& message, std::span<const std::uint8_t> bytes);
  void PutOwn(std::uint8_t byte);
  void CutTheHold();
  // Whether input `input` waits for another's long SysEx at `now`.
  bool Waits(std::size_t input, MonoTime now) const;
  void Pull(MonoTime now);
  int WaitDescriptor();

  std::vector<Input> inputs_;
  SourceTags tags_;
  std::vector<std::uint8_t> ready_;
  std::size_t ready_at_ = 0;
  std::uint8_t running_ = 0;  // the merged stream's running status
  // A real-time byte has gone out since the merged stream's last status byte.
  bool real_time_since_status_ = false;
  // The status of the message the merged stream has left open (cut short), or 0.
  std::uint8_t open_ = 0;
  // The input whose long SysEx is going out in pieces: only its bytes are taken meanwhile, until
  // hold_bound_ after held_since_.
  std::size_t holder_ = 0;
  bool held_ = false;
  MonoTime held_since_{};
  Duration hold_bound_;
  std::function<void(std::span<const std::uint8_t>)> thru_;
  std::uint8_t thru_running_ = 0;  // the running status of what thru has been given
  std::string notice_;
  int epoll_ = -1;
  std::vector<std::uint8_t> chunk_;
};

// Splits a --midi-in or -p value into the inputs it lists: "20:0,24:0", "hw:1,0,seq:Keys";
// the commas of a raw port name ("hw:1,0,2") stay with it.
std::vector<std::string> SplitInputList(const std::string& value);

}  // namespace varnelodium
