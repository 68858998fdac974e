// Where key texts come from. A key text is a byte string of length 0..2: empty
// when no key is waiting, one byte for a key with a character code, and 0
// followed by the scan code for a key without one.
//
// Sources: redirected standard input, a raw terminal, the --keys text, the
// window. The main loop polls, and between polls sleeps in WaitForKey, so a
// wait never spins the processor.
#pragma once

#include <string>

namespace torveld::input {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key text, or the empty text when none is waiting. Never blocks.
  virtual std::string PollKey() = 0;
  // Sleep until a key may be waiting (or the input has ended).
  virtual void WaitForKey() = 0;
  // True once the source can deliver no more keys (the end of redirected
  // input or of the --keys text); the program then ends through its end step.
  virtual bool Exhausted() const = 0;
  // For the run-time error report: throw away what is waiting, then block
  // for one key press. Sources that are not a keyboard return at once.
  virtual void DiscardPendingKeys() {}
  virtual void WaitForAnyKey() {}
};

}  // namespace torveld::input
