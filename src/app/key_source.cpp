/*
 * Puts several sources of keys behind one keyboard interface: bytes read in blocks from a
 * descriptor, bytes held in memory, and wrappers that join or translate other keyboards. An empty
 * text from PollKey means only that no key was delivered; Exhausted tells whether more can come.
 * The wrappers borrow keyboards by reference, and those must outlive them. The free functions hide
 * the classes behind the interface, and DecodeKeyEscapes works apart from them on plain text.
 */
#include "app/key_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/report.h"
#include "app/terminal_keys.h"

namespace torveld::app {

namespace {

// Redirected input is read in blocks; each byte is handed out as a key.
class InputKeys : public display::Keyboard {
 public:
  explicit InputKeys(int fd) : fd_(fd) {}

  std::string PollKey() override {
    // An empty result here means the input has ended, since Fill returns false only at the end or
    // on a read error.
    if (next_ == end_ && !Fill()) return {};
    return std::string(1, static_cast<char>(buffer_[next_++]));
  }
  // A read from a file or a pipe waits by itself; PollKey does the waiting.
  void WaitForKey() override {}
  // The end shows only once a read brings nothing, so after the last byte this stays false until
  // one more PollKey comes back empty.
  bool Exhausted() const override { return ended_ && next_ == end_; }

 private:
  bool Fill() {
    if (ended_) return false;
    for (;;) {
      ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
      // A signal that interrupts the read must not pass for the end of input.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended_ = true;
        return false;
      }
      next_ = 0;
      end_ = static_cast<size_t>(got);
      return true;
    }
  }

  int fd_;
  unsigned char buffer_[4096];
  size_t next_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

class StringKeys : public display::Keyboard {
 public:
  explicit StringKeys(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string PollKey() override {
    if (next_ == bytes_.size()) return {};
    return std::string(1, bytes_[next_++]);
  }
  void WaitForKey() override {}
  bool Exhausted() const override { return next_ == bytes_.size(); }

 private:
  std::string bytes_;
  size_t next_ = 0;
};

class KeysThenKeys : public display::Keyboard {
 public:
  KeysThenKeys(std::unique_ptr<display::Keyboard> first, display::Keyboard& then)
      : first_(std::move(first)), then_(then) {}

  std::string PollKey() override {
    if (!first_->Exhausted()) {
      std::string key = first_->PollKey();
      // When the first keyboard discovers its end during this very poll, control falls through to
      // the second, so the caller sees no empty text in between. While the first is still open,
      // its empty text is returned and the second is not consulted.
      if (!key.empty() || !first_->Exhausted()) return key;
    }
    return then_.PollKey();
  }
  void WaitForKey() override {
    if (first_->Exhausted()) {
      then_.WaitForKey();
    } else {
      first_->WaitForKey();
    }
  }
  bool Exhausted() const override { return first_->Exhausted() && then_.Exhausted(); }
  // Undelivered keys of the first keyboard are kept; only the second's are dropped.
  void DiscardPendingKeys() override { then_.DiscardPendingKeys(); }
  void WaitForAnyKey() override { then_.WaitForAnyKey(); }

 private:
  std::unique_ptr<display::Keyboard> first_;
  display::Keyboard& then_;
};

class ArrowDigits : public display::Keyboard {
 public:
  explicit ArrowDigits(display::Keyboard& keys) : keys_(keys) {}
  std::string PollKey() override {
    std::string key = keys_.PollKey();
    // Cursor keys are two bytes led by a zero: zero then 0x48 becomes "8", while a lone 0x48, the
    // letter H, passes unchanged.
    if (key.size() == 2 && key[0] == '\0') {
      switch (static_cast<unsigned char>(key[1])) {
        case 0x48:  // Up
          return "8";
        case 0x50:  // Down
          return "2";
        case 0x4B:  // Left
          return "4";
        case 0x4D:  // Right
          return "6";
        default:
          break;
      }
    }
    return key;
  }
  void WaitForKey() override { keys_.WaitForKey(); }
  bool Exhausted() const override { return keys_.Exhausted(); }
  void DiscardPendingKeys() override { keys_.DiscardPendingKeys(); }
  void WaitForAnyKey() override { keys_.WaitForAnyKey(); }

 private:
  display::Keyboard& keys_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::unique_ptr<display::Keyboard> RedirectedInputKeys(int fd) {
  return std::make_unique<InputKeys>(fd);
}

std::unique_ptr<display::Keyboard> TerminalKeys(int fd) {
  return RawTerminalKeyboard(fd);
}

std::unique_ptr<display::Keyboard> TextKeys(std::string bytes) {
  return std::make_unique<StringKeys>(std::move(bytes));
}

std::unique_ptr<display::Keyboard> ChainedKeys(std::unique_ptr<display::Keyboard> first,
                                               display::Keyboard& then) {
  return std::make_unique<KeysThenKeys>(std::move(first), then);
}

std::unique_ptr<display::Keyboard> ArrowKeysAsDigits(display::Keyboard& keys) {
  return std::make_unique<ArrowDigits>(keys);
}

// `error` is written only on failure, and must then point to a string.
std::optional<std::string> DecodeKeyEscapes(std::string_view text, std::string* error) {
  std::string keys;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      keys += text[i];
      continue;
    }
    // Steps onto the character after the backslash; the test keeps the switch from reading past
    // the end.
    if (++i == text.size()) {
      *error = "a backslash ends the text; write \\\\ for a backslash key";
      return std::nullopt;
    }
    switch (text[i]) {
      case 'e':
        keys += '\x1b';
        break;
      case 'r':
        keys += '\r';
        break;
      case 'n':
        keys += '\n';
        break;
      case 't':
        keys += '\t';
        break;
      case '\\':
        keys += '\\';
        break;
      case 'x': {
        // A missing digit gives -1 just as a wrong one does, so "\x4" at the end is refused.
        int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
          *error = "\\x needs two hexadecimal digits";
          return std::nullopt;
        }
        // For "\x1b", 1 * 16 + 11 = 27, the byte \e gives. The index then skips both digits, and
        // the loop's own step passes the last.
        keys += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        *error =
            std::string("unknown escape \\") + text[i] + " (known: \\e \\r \\n \\t \\\\ \\xNN)";
        return std::nullopt;
    }
  }
  return keys;
}

std::unique_ptr<display::Keyboard> HeadlessKeys() {
  if (IsRedirected(STDIN_FILENO)) return RedirectedInputKeys(STDIN_FILENO);
  // /dev/null is neither redirected by IsRedirected's test nor a terminal, so it reaches the last
  // return.
  if (::isatty(STDIN_FILENO) == 1) return TerminalKeys(STDIN_FILENO);
  return TextKeys("");
}

}  // namespace torveld::app
