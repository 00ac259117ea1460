// A scripted terminal input: each Pump delivers the next scripted step, a key or a mouse report,
// so that every pass of the menu poll meets at most one new input.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <variant>

#include "screen/input_device.h"
#include "screen/mouse_service.h"

namespace varnelodium::testing {

struct MouseStep {
  MouseEventKind Kind;
  int Row;
  int Column;
};
// A pump that delivers nothing.
struct Pause {};
// A check the test makes at that point of the script.
using Check = std::function<void()>;
using InputStep = std::variant<RawKey, MouseStep, Pause, Check>;

inline RawKey Char(char c) {
  return {RawKey::Kind::Character, static_cast<std::uint8_t>(c)};
}
inline RawKey FKey(int n) {
  return {RawKey::Kind::FunctionKey, static_cast<std::uint8_t>(n)};
}
inline RawKey OtherKey(int scanCode) {
  return {RawKey::Kind::Other, static_cast<std::uint8_t>(scanCode)};
}
inline MouseStep ClickAt(int row, int column) {
  return {MouseEventKind::LeftClick, row, column};
}

class FakeInput : public InputDevice {
 public:
  explicit FakeInput(bool mouse = false) : mouse_(mouse) {}
  std::deque<InputStep> Script;
  // Pumps after the script has run out before the test is taken to be stuck.
  int IdlePumpsAllowed = 100000;

  void Pump(MouseState& mouse) override {
    ++pumps_;
    if (Script.empty()) {
      if (--IdlePumpsAllowed < 0) throw std::runtime_error("the program waits for more input");
      return;
    }
    const InputStep step = Script.front();
    Script.pop_front();
    if (const auto* key = std::get_if<RawKey>(&step)) {
      keys_.push_back(*key);
    } else if (const auto* report = std::get_if<MouseStep>(&step)) {
      MouseReport(mouse, report->Kind, report->Row, report->Column);
    } else if (const auto* check = std::get_if<Check>(&step)) {
      (*check)();
    }
  }
  RawKey NextKey() override {
    if (keys_.empty()) return {};
    const RawKey key = keys_.front();
    keys_.pop_front();
    return key;
  }
  int Descriptor() const override { return -1; }
  bool HasMouse() const override { return mouse_; }
  int Pumps() const { return pumps_; }
  // Queues a key at once, as if it had arrived in the pump that runs the current step.
  void QueueKey(RawKey key) { keys_.push_back(key); }

 private:
  bool mouse_;
  std::deque<RawKey> keys_;
  int pumps_ = 0;
};

}  // namespace varnelodium::testing
