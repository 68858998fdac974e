#include "input/key_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "display/hex_digit.h"
#include "input/standard_streams.h"
#include "input/terminal_keys.h"

namespace torveld::input {

namespace {

// Redirected input is read in blocks; each byte is handed out as a key.
class InputKeys : public input::Keyboard {
 public:
  explicit InputKeys(int fd) : fd_(fd) {}

  std::string PollKey() override {
    if (next_ == end_ && !Fill()) return {};
    return std::string(1, static_cast<char>(buffer_[next_++]));
  }
  // A read from a file or a pipe waits by itself; PollKey does the waiting.
  void WaitForKey() override {}
  bool Exhausted() const override { return ended_ && next_ == end_; }

 private:
  bool Fill() {
    if (ended_) return false;
    for (;;) {
      ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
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

class StringKeys : public input::Keyboard {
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

class KeyTextList : public input::Keyboard {
 public:
  explicit KeyTextList(std::vector<std::string> keys) : keys_(std::move(keys)) {}
  std::string PollKey() override {
    if (next_ == keys_.size()) return {};
    return keys_[next_++];
  }
  void WaitForKey() override {}
  bool Exhausted() const override { return next_ == keys_.size(); }

 private:
  std::vector<std::string> keys_;
  size_t next_ = 0;
};

class ChainedKeys : public input::Keyboard {
 public:
  ChainedKeys(std::unique_ptr<input::Keyboard> first, input::Keyboard& then)
      : first_(std::move(first)), then_(then) {}
  std::string PollKey() override {
    if (!first_->Exhausted()) {
      std::string key = first_->PollKey();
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
  void DiscardPendingKeys() override { then_.DiscardPendingKeys(); }
  void WaitForAnyKey() override { then_.WaitForAnyKey(); }

 private:
  std::unique_ptr<input::Keyboard> first_;
  input::Keyboard& then_;
};

// The keys with the cursor keys as the digits of the steps and turns.
class ArrowDigits : public input::Keyboard {
 public:
  explicit ArrowDigits(input::Keyboard& keys) : keys_(keys) {}
  std::string PollKey() override { return ArrowKeyAsDigit(keys_.PollKey()); }
  void WaitForKey() override { keys_.WaitForKey(); }
  bool Exhausted() const override { return keys_.Exhausted(); }
  void DiscardPendingKeys() override { keys_.DiscardPendingKeys(); }
  void WaitForAnyKey() override { keys_.WaitForAnyKey(); }

 private:
  input::Keyboard& keys_;
};

}  // namespace

std::unique_ptr<input::Keyboard> RedirectedInputKeys(int fd) {
  return std::make_unique<InputKeys>(fd);
}

std::unique_ptr<input::Keyboard> TerminalKeys(int fd) {
  return RawTerminalKeyboard(fd);
}

std::unique_ptr<input::Keyboard> TextKeys(std::string bytes) {
  return std::make_unique<StringKeys>(std::move(bytes));
}

std::unique_ptr<input::Keyboard> ListKeys(std::vector<std::string> keyTexts) {
  return std::make_unique<KeyTextList>(std::move(keyTexts));
}

std::unique_ptr<input::Keyboard> ChainKeys(std::unique_ptr<input::Keyboard> first,
                                           input::Keyboard& then) {
  return std::make_unique<ChainedKeys>(std::move(first), then);
}

std::string ArrowKeyAsDigit(std::string keyText) {
  if (keyText.size() == 2 && keyText[0] == '\0') {
    switch (static_cast<unsigned char>(keyText[1])) {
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
  return keyText;
}

std::unique_ptr<input::Keyboard> ArrowKeysAsDigits(input::Keyboard& keys) {
  return std::make_unique<ArrowDigits>(keys);
}

std::string EscapeKeyText(std::string_view keyText) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  auto hex = [&text](unsigned char byte) {
    text += "\\x";
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  };
  if (keyText.size() == 2 && keyText[0] == '\0') {
    text = "\\x00";
    hex(static_cast<unsigned char>(keyText[1]));
    return text;
  }
  for (char c : keyText) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (byte) {
      case 0:
        text += "\\0";
        break;
      case 27:
        text += "\\e";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\\':
        text += "\\\\";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7F) {
          text += c;
        } else {
          hex(byte);
        }
    }
  }
  return text;
}

std::optional<std::vector<std::string>> DecodeKeyTexts(std::string_view text, KeyEscapeError* error,
                                                       bool ignoreNewlines) {
  std::vector<std::string> keys;
  // A 0 byte waiting for the byte that completes its key text.
  bool extended = false;
  size_t extendedAt = 0;
  auto fail = [error](size_t offset, std::string message) {
    error->offset = offset;
    error->message = std::move(message);
    return std::nullopt;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t start = i;
    if (ignoreNewlines &&
        (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
      continue;
    }
    char byte = text[i];
    bool alone = false;  // \0: a 0 byte that is a key by itself
    if (text[i] == '\\') {
      if (++i == text.size())
        return fail(start, "a backslash ends the text; write \\\\ for a backslash key");
      switch (text[i]) {
        case 'e':
          byte = '\x1b';
          break;
        case 'r':
          byte = '\r';
          break;
        case 'n':
          byte = '\n';
          break;
        case 't':
          byte = '\t';
          break;
        case '\\':
          byte = '\\';
          break;
        case '0':
          byte = '\0';
          alone = true;
          break;
        case 'x': {
          int high = i + 1 < text.size() ? display::HexDigitValue(text[i + 1]) : -1;
          int low = i + 2 < text.size() ? display::HexDigitValue(text[i + 2]) : -1;
          if (high < 0 || low < 0) return fail(start, "\\x needs two hexadecimal digits");
          byte = static_cast<char>(high * 16 + low);
          i += 2;
          break;
        }
        default: {
          unsigned char c = static_cast<unsigned char>(text[i]);
          std::string shown = c >= 0x20 && c < 0x7F ? std::string(1, text[i])
                                                    : EscapeKeyText(std::string(1, text[i]));
          return fail(start,
                      "unknown escape \\" + shown + " (known: \\e \\r \\n \\t \\\\ \\0 \\xNN)");
        }
      }
    }
    if (extended) {
      keys.push_back(std::string(1, '\0') + byte);
      extended = false;
    } else if (byte == '\0' && !alone) {
      extended = true;
      extendedAt = start;
    } else {
      keys.push_back(std::string(1, byte));
    }
  }
  if (extended) {
    return fail(extendedAt,
                "a 0 byte begins a two-byte key, but no byte follows it (a 0 key on its own is "
                "\\0)");
  }
  return keys;
}

std::optional<std::vector<std::string>> DecodeKeyEscapes(std::string_view text,
                                                         std::string* error) {
  KeyEscapeError problem;
  std::optional<std::vector<std::string>> keys = DecodeKeyTexts(text, &problem);
  if (!keys) *error = "at character " + std::to_string(problem.offset + 1) + ": " + problem.message;
  return keys;
}

std::optional<std::vector<std::string>> ReadKeyFile(const std::string& path, std::string* error) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = path + ": cannot open the key file: " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *error = path + ": cannot read the key file: " + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  // A pipe is read to its end: the one a shell makes for <(...), or a FIFO
  // that a program writes into.
  const bool pipe = S_ISFIFO(info.st_mode);
  if (!S_ISREG(info.st_mode) && !pipe) {
    ::close(fd);
    *error = path + (S_ISDIR(info.st_mode) ? ": is a directory, not a key file"
                                           : ": is not a regular file; not read as a key file");
    return std::nullopt;
  }
  std::string bytes;
  char block[65536];
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && pipe && errno == EAGAIN) {  // the writer has more to come
      struct pollfd wait {
        fd, POLLIN, 0
      };
      ::poll(&wait, 1, -1);
      continue;
    }
    // A FIFO in the file system that nobody has open for writing ends at
    // once; it would only ever give no keys, and waiting would hang.
    struct stat node {};
    if (got == 0 && pipe && bytes.empty() && ::lstat(path.c_str(), &node) == 0 &&
        S_ISFIFO(node.st_mode)) {
      ::close(fd);
      *error = path + ": is a FIFO that no program writes into; not read as a key file";
      return std::nullopt;
    }
    if (got < 0) {
      int reason = errno;
      ::close(fd);
      *error = path + ": cannot read the key file: " + std::strerror(reason);
      return std::nullopt;
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<size_t>(got) > kLargestKeyFile) {
      ::close(fd);
      *error = path + ": larger than a key file can be (16 MiB)";
      return std::nullopt;
    }
    bytes.append(block, static_cast<size_t>(got));
  }
  ::close(fd);
  KeyEscapeError problem;
  std::optional<std::vector<std::string>> keys = DecodeKeyTexts(bytes, &problem, true);
  if (!keys) {
    // Lines and columns count from 1; a column counts bytes.
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < problem.offset; ++i) {
      if (bytes[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    *error = path + ":" + std::to_string(line) + ":" +
             std::to_string(problem.offset - lineStart + 1) + ": " + problem.message;
  }
  return keys;
}

std::unique_ptr<input::Keyboard> HeadlessKeys() {
  if (IsRedirected(STDIN_FILENO)) return RedirectedInputKeys(STDIN_FILENO);
  if (::isatty(STDIN_FILENO) == 1) return TerminalKeys(STDIN_FILENO);
  return TextKeys("");
}

}  // namespace torveld::input
