#include "input/terminal_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "files/exit_cleanup.h"
#include "input/key_mapping.h"

namespace torveld::input {

using input::Key;
using input::KeyEvent;

// --- decoding ------------------------------------------------------------------

namespace {

constexpr unsigned char kEsc = 0x1B;
// Longer parameter strings than this are no key's: the sequence is dropped.
constexpr size_t kLongestSequence = 16;

// The numbers of a control sequence's parameters ("1;5" is 1 and 5); an
// empty parameter counts as missing.
std::vector<int> Parameters(const std::string& text) {
  std::vector<int> numbers;
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 1000) value = 1000;
    } else if (c == ';') {
      numbers.push_back(value);
      value = -1;
    } else {
      return {};  // private markers and the like: no key of ours
    }
  }
  numbers.push_back(value);
  return numbers;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
KeyEvent WithModifiers(Key key, int modifier) {
  KeyEvent event;
  event.key = key;
  if (modifier > 1) {
    const int bits = modifier - 1;
    event.shift = (bits & 1) != 0;
    event.alt = (bits & 2) != 0;
    event.ctrl = (bits & 4) != 0;
  }
  return event;
}

// The key of a letter-final sequence: CSI A, SS3 A, ...
std::optional<Key> LetterFinalKey(unsigned char final) {
  switch (final) {
    case 'A':
      return Key::kUp;
    case 'B':
      return Key::kDown;
    case 'C':
      return Key::kRight;
    case 'D':
      return Key::kLeft;
    case 'H':
      return Key::kHome;
    case 'F':
      return Key::kEnd;
    case 'P':
      return Key::kF1;
    case 'Q':
      return Key::kF2;
    case 'R':
      return Key::kF3;
    case 'S':
      return Key::kF4;
    default:
      return std::nullopt;
  }
}

// The key of CSI n ~ (the VT220's editing and function keys).
std::optional<Key> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return Key::kHome;
    case 2:
      return Key::kInsert;
    case 3:
      return Key::kDelete;
    case 4:
    case 8:
      return Key::kEnd;
    case 5:
      return Key::kPageUp;
    case 6:
      return Key::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<Key>(static_cast<int>(Key::kF1) + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<Key>(static_cast<int>(Key::kF6) + number - 17);
    case 23:
      return Key::kF11;
    case 24:
      return Key::kF12;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string TerminalKeyDecoder::Take() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void TerminalKeyDecoder::Feed(unsigned char byte) {
  const auto emit = [this](const KeyEvent& event) {
    std::optional<std::string> text = input::KeyDownText(event);
    if (text && !text->empty()) keys_.push_back(*text);
  };
  if (skipping_) {
    if (byte >= 0x20 && byte <= 0x3F) return;
    skipping_ = false;
    if (byte >= 0x40 && byte <= 0x7E) return;  // its final byte
  }
  if (held_.empty()) {
    if (byte == kEsc) {
      held_.assign(1, static_cast<char>(byte));
    } else if (byte == 0x7F) {
      emit(KeyEvent{Key::kBackspace});  // what terminals send for Backspace
    } else if (byte < 0x80) {
      keys_.emplace_back(1, static_cast<char>(byte));
    } else if (byte >= 0xC2 && byte <= 0xF4) {
      held_.assign(1, static_cast<char>(byte));
      characterLength_ = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    }
    // A stray continuation byte, or one that never starts a character: dropped.
    return;
  }
  if (static_cast<unsigned char>(held_[0]) != kEsc) {  // within a UTF-8 character
    if ((byte & 0xC0) != 0x80) {
      held_.clear();
      Feed(byte);
      return;
    }
    held_ += static_cast<char>(byte);
    if (held_.size() == characterLength_) FinishCharacter();
    return;
  }
  if (held_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      held_ += static_cast<char>(byte);
      return;
    }
    held_.clear();
    if (byte >= 'a' && byte <= 'z') {
      KeyEvent event{Key::kLetter, static_cast<char>(byte)};
      event.alt = true;
      emit(event);
    } else if (byte >= 'A' && byte <= 'Z') {
      KeyEvent event{Key::kLetter, static_cast<char>(byte - 'A' + 'a')};
      event.alt = true;
      emit(event);
    } else if (byte >= '0' && byte <= '9') {
      KeyEvent event{byte == '0' ? Key::kDigit0
                                 : static_cast<Key>(static_cast<int>(Key::kDigit1) + byte - '1')};
      event.alt = true;
      emit(event);
    } else {
      // ESC and then something that starts no sequence: Escape, then it.
      keys_.emplace_back(1, static_cast<char>(kEsc));
      Feed(byte);
    }
    return;
  }
  if (held_[1] == 'O') {
    FinishSingleShift(byte);
    return;
  }
  // A control sequence: ESC [ parameters final. The Linux console's F1..F5
  // are ESC [ [ A .. E.
  if (held_.size() == 2 && byte == '[') {
    held_ += static_cast<char>(byte);
    return;
  }
  if (held_.size() == 3 && held_[2] == '[') {
    held_.clear();
    if (byte >= 'A' && byte <= 'E') {
      emit(KeyEvent{static_cast<Key>(static_cast<int>(Key::kF1) + byte - 'A')});
    }
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    held_ += static_cast<char>(byte);
    if (held_.size() > kLongestSequence) {  // no key's: dropped up to its end
      held_.clear();
      skipping_ = true;
    }
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    FinishControlSequence(byte);
    return;
  }
  // A control byte inside a sequence: the sequence is broken and dropped.
  held_.clear();
  if (byte == kEsc) Feed(byte);
}

void TerminalKeyDecoder::FinishControlSequence(unsigned char final) {
  const std::vector<int> numbers = Parameters(held_.substr(2));
  held_.clear();
  if (numbers.empty()) return;
  const int first = numbers[0];
  const int modifier = numbers.size() > 1 ? numbers[1] : 1;
  std::optional<Key> key;
  KeyEvent event;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    key = TildeKey(first);
    if (!key) return;
    event = WithModifiers(*key, modifier);
    // rxvt marks Shift, Ctrl and both by the final byte.
    if (final == '$' || final == '@') event.shift = true;
    if (final == '^' || final == '@') event.ctrl = true;
  } else if (final == 'Z') {
    event = WithModifiers(Key::kTab, 2);  // Shift+Tab
  } else if (final >= 'a' && final <= 'd' && first < 0) {
    key = LetterFinalKey(static_cast<unsigned char>(final - 'a' + 'A'));
    event = WithModifiers(*key, 2);  // rxvt's Shift with a cursor key
  } else {
    key = LetterFinalKey(final);
    if (!key) return;
    event = WithModifiers(*key, modifier);
  }
  std::optional<std::string> text = input::KeyDownText(event);
  if (text && !text->empty()) keys_.push_back(*text);
}

void TerminalKeyDecoder::FinishSingleShift(unsigned char final) {
  held_.clear();
  KeyEvent event;
  if (final >= 'a' && final <= 'd') {
    event = WithModifiers(*LetterFinalKey(static_cast<unsigned char>(final - 'a' + 'A')), 5);
  } else if (const std::optional<Key> key = LetterFinalKey(final)) {
    event = WithModifiers(*key, 1);
  } else {
    return;
  }
  std::optional<std::string> text = input::KeyDownText(event);
  if (text && !text->empty()) keys_.push_back(*text);
}

void TerminalKeyDecoder::FinishCharacter() {
  const auto lead = static_cast<unsigned char>(held_[0]);
  char32_t c = characterLength_ == 2   ? (lead & 0x1Fu)
               : characterLength_ == 3 ? (lead & 0x0Fu)
                                       : (lead & 0x07u);
  for (size_t i = 1; i < held_.size(); ++i)
    c = (c << 6) | (static_cast<unsigned char>(held_[i]) & 0x3Fu);
  held_.clear();
  std::string text = input::TypedKeyText(c);
  if (!text.empty()) keys_.push_back(text);
}

void TerminalKeyDecoder::TimeOut() {
  skipping_ = false;
  if (held_.size() == 1 && static_cast<unsigned char>(held_[0]) == kEsc) {
    keys_.emplace_back(1, static_cast<char>(kEsc));
  }
  held_.clear();
}

// --- the terminal ------------------------------------------------------------------

namespace {

class RawTerminal : public input::Keyboard {
 public:
  explicit RawTerminal(int fd) : fd_(fd) {
    termios found{};
    if (::tcgetattr(fd_, &found) != 0) return;
    eofKey_ = found.c_cc[VEOF];
    termios raw = found;
    // Keys one byte at a time without echo. ISIG stays on: the terminal's
    // interrupt, quit and suspend keys stay signals, as the user set them.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // The run's signal handlers put it back from here on, whatever ends it.
    if (!files::GuardTerminal(fd_, found, raw)) return;
    files::MakeTerminalRawAgain();
    guarding_ = true;
  }

  ~RawTerminal() override {
    if (guarding_) files::ReleaseTerminal();
  }

  std::string PollKey() override {
    for (;;) {
      if (files::EndSignal() != 0 || ended_) return {};
      if (decoder_.HasKey()) return decoder_.Take();
      unsigned char byte;
      const ssize_t got = ::read(fd_, &byte, 1);
      if (got == 1) {
        if (!decoder_.Pending() && eofKey_ != _POSIX_VDISABLE && byte == eofKey_) {
          ended_ = true;  // Ctrl-D: the end of the keys
          return {};
        }
        decoder_.Feed(byte);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EAGAIN) {
        ended_ = true;
        return {};
      }
      if (!IsTerminal()) {
        ended_ = true;  // the terminal went away
        return {};
      }
      if (!decoder_.Pending()) return {};
      // Part of a sequence has come: the rest follows at once, or never.
      if (!WaitForInput(kEscapeWaitMs)) decoder_.TimeOut();
    }
  }

  void WaitForKey() override {
    if (files::EndSignal() != 0 || ended_ || decoder_.HasKey()) return;
    WaitForInput(-1);
  }

  bool Exhausted() const override { return ended_ || files::EndSignal() != 0; }

  void DiscardPendingKeys() override {
    ::tcflush(fd_, TCIFLUSH);
    while (decoder_.HasKey()) decoder_.Take();
    decoder_.TimeOut();
    decoder_.Take();
  }

  void WaitForAnyKey() override {
    while (!Exhausted() && PollKey().empty()) WaitForKey();
  }

 private:
  bool IsTerminal() const { return ::isatty(fd_) == 1; }

  // True when a byte is waiting (or the terminal went away) within
  // `timeoutMs` (-1: no limit); false on time-out or a signal.
  bool WaitForInput(int timeoutMs) {
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, timeoutMs);
    if (ready > 0 && (waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) &&
        !(waiting.revents & POLLIN)) {
      ended_ = true;
    }
    return ready > 0;
  }

  int fd_;
  bool guarding_ = false;
  bool ended_ = false;
  cc_t eofKey_ = _POSIX_VDISABLE;
  TerminalKeyDecoder decoder_;
};

}  // namespace

std::unique_ptr<input::Keyboard> RawTerminalKeyboard(int fd) {
  return std::make_unique<RawTerminal>(fd);
}

}  // namespace torveld::input
