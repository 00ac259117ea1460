// Several MIDI inputs as one: their bytes merged message by message, never byte by byte. Each
// input has a MIDI 1.0 parser of its own that tells where its messages end, so a message (a SysEx
// too) is handed out whole, with no byte of another input inside it; a real-time byte goes out at
// once. Each input keeps its own running status: a message that came by running status gets its
// status byte back where the merged stream's running status is another one. A data byte that no
// status claims on its input stays one in the merged stream: where another input's running status
// or cut-short message would claim it, a byte of the merge's own that means nothing goes first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/emulation/midi_source.h"
#include "midi/parser.h"

namespace varnelodium {

struct NamedSource {
  std::unique_ptr<MidiSource> Source;
  std::string Name;  // the source tag of its messages
};

class MergedSource final : public MidiSource {
 public:
  // sysExCap: the longest piece of a SysEx each input's parser gives at once (see midi::Parser);
  // while the pieces of one go out, the other inputs wait.
  explicit MergedSource(std::vector<NamedSource> inputs,
                        std::size_t sysExCap = midi::Parser::kDefaultSysExCap);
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

  // Takes bytes of input `input` as if it had sent them: the merge without the inputs' own reads,
  // for the tests and for Read.
  void Take(std::size_t input, std::span<const std::uint8_t> bytes);
  // The end of input `input`: a message it left open goes out as it is.
  void Finish(std::size_t input);
  // Hands out what the merge has ready, at most out.size() bytes.
  std::size_t TakeReady(std::span<std::uint8_t> out);

 private:
  struct Input {
    std::unique_ptr<MidiSource> Source;
    midi::Parser Parser;
    bool Finished = false;
    int Descriptor = -1;  // as registered with the epoll set
  };
  void Emit(std::size_t input, const midi::Message& message);
  void Put(std::size_t input, std::span<const std::uint8_t> bytes);
  void PutOwn(std::uint8_t byte);
  void Pull(MonoTime now);
  int WaitDescriptor();

  std::vector<Input> inputs_;
  SourceTags tags_;
  std::vector<std::uint8_t> ready_;
  std::size_t ready_at_ = 0;
  std::uint8_t running_ = 0;  // the merged stream's running status
  // The status of the message the merged stream has left open (cut short), or 0.
  std::uint8_t open_ = 0;
  // The input whose long SysEx is going out in pieces: only its bytes are taken meanwhile.
  std::size_t holder_ = 0;
  bool held_ = false;
  int epoll_ = -1;
  std::vector<std::uint8_t> chunk_;
};

// Splits a --midi-in or -p value into the inputs it lists: "20:0,24:0", "hw:1,0,seq:Keys";
// the commas of a raw port name ("hw:1,0,2") stay with it.
std::vector<std::string> SplitInputList(const std::string& value);

}  // namespace varnelodium
