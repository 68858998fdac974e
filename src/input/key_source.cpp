/*
 * Supplies key texts from a descriptor, a string, a list, an escaped key file or another keyboard,
 * through one polling interface, and converts key texts to and from the escaped form. An empty
 * text from PollKey means no key now, and Exhausted tells whether more can come. Wrapping
 * keyboards either own, share or merely refer to the keyboard behind them, so lifetimes differ.
 * KeyTextReader is the one decoder: it pulls blocks from a source callback and keeps its place
 * across them. OpenKeyFile runs that decoder twice, once to check the text and once more as keys
 * are polled.
 */
#include "input/key_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/hex_digit.h"
#include "files/descriptor.h"
#include "files/exit_cleanup.h"
#include "files/quoted.h"
#include "input/standard_streams.h"
#include "input/terminal_keys.h"

namespace torveld::input {

namespace {

// Redirected input is read in blocks; each byte is handed out as a key.
class InputKeys : public input::Keyboard {
 public:
  // The descriptor is borrowed: nothing here closes it.
  explicit InputKeys(int fd) : fd_(fd) {}

  std::string PollKey() override {
    // An empty result has two meanings: the input has ended, or a signal cut the wait short while
    // ended_ is still false. Callers need Exhausted to tell them apart.
    if (next_ == end_ && !Fill()) return {};
    // The text is built with an explicit length of one, so a 0 byte is still a key text and not an
    // empty one.
    return std::string(1, static_cast<char>(buffer_[next_++]));
  }
  // A read from a file or a pipe waits by itself; PollKey does the waiting.
  void WaitForKey() override {}
  // The end is known only once a read has reported it. After the last byte is taken this is still
  // false, and the next PollKey returns an empty text and makes it true.
  bool Exhausted() const override { return ended_ && next_ == end_; }

 private:
  // Called only when the buffer is used up, since a successful read overwrites it from the start.
  // On false, next_ and end_ stay equal, so no old byte is handed out again.
  bool Fill() {
    if (ended_) return false;
    for (;;) {
      ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
      // A signal that ends the run interrupts the wait for input.
      if (got < 0 && errno == EINTR && files::EndSignal() != 0) return false;
      // Any other signal must not look like the end of input, so the read is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        std::fprintf(stderr, "torveld: cannot read the keys from standard input: %s\n",
                     std::strerror(errno));
      }
      // A read error ends the keys just as the end of input does. Setting ended_ keeps later polls
      // from reading again, so the error message appears once.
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

// Needs no read to find its end, so unlike InputKeys it is exhausted as soon as the last byte is
// taken. Bytes are split one by one: a two-byte key put in here comes out as two keys.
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

// Entries are handed out whole, which keeps a 0 byte and the byte after it together as one key.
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

// Owns the first keyboard but only refers to the second, which must outlive this object. The
// switch happens when the first reports itself exhausted, not merely when it returns an empty
// text.
class ChainedKeys : public input::Keyboard {
 public:
  ChainedKeys(std::unique_ptr<input::Keyboard> first, input::Keyboard& then)
      : first_(std::move(first)), then_(then) {}
  std::string PollKey() override {
    if (!first_->Exhausted()) {
      std::string key = first_->PollKey();
      // Some keyboards learn of their end only while being polled. If that happens here, the same
      // call goes on to the second keyboard, so the caller sees no gap. An empty text without
      // exhaustion is returned as it is, so that later keys do not overtake those still to come
      // from the first.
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
  // Discarding leaves the first keyboard's keys alone; they are still delivered in full.
  void DiscardPendingKeys() override { then_.DiscardPendingKeys(); }
  void WaitForAnyKey() override { then_.WaitForAnyKey(); }

 private:
  std::unique_ptr<input::Keyboard> first_;
  input::Keyboard& then_;
};

// Copies of the shared pointer lead to one keyboard with one position, so a key polled here is
// gone for the other holders. The last two calls are forwarded explicitly because the base class
// has versions of its own, which would otherwise run instead of the wrapped keyboard's.
class SharedKeyboard : public input::Keyboard {
 public:
  explicit SharedKeyboard(std::shared_ptr<input::Keyboard> keys) : keys_(std::move(keys)) {}
  std::string PollKey() override { return keys_->PollKey(); }
  void WaitForKey() override { keys_->WaitForKey(); }
  bool Exhausted() const override { return keys_->Exhausted(); }
  void DiscardPendingKeys() override { keys_->DiscardPendingKeys(); }
  void WaitForAnyKey() override { keys_->WaitForAnyKey(); }

 private:
  std::shared_ptr<input::Keyboard> keys_;
};

// The keys with the cursor keys as the digits of the steps and turns.
class ArrowDigits : public input::Keyboard {
 public:
  // Holds a plain reference, so the wrapped keyboard must outlive this one.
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

std::unique_ptr<input::Keyboard> SharedKeys(std::shared_ptr<input::Keyboard> keys) {
  return std::make_unique<SharedKeyboard>(std::move(keys));
}

std::unique_ptr<input::Keyboard> ChainKeys(std::unique_ptr<input::Keyboard> first,
                                           input::Keyboard& then) {
  return std::make_unique<ChainedKeys>(std::move(first), then);
}

// Only a two-byte text that starts with 0 can match, so a plain "H", which is the single byte
// 0x48, passes through, while 0 followed by 0x48 becomes "8".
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
  // The second byte is written in hexadecimal even when it is printable, so 0 and 0x48 give
  // \x00\x48 and not \x00H.
  if (keyText.size() == 2 && keyText[0] == '\0') {
    text = "\\x00";
    hex(static_cast<unsigned char>(keyText[1]));
    return text;
  }
  for (char c : keyText) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (byte) {
      // A lone 0 must not be written as \x00, because the reader would take that as the first half
      // of a two-byte key and join the next key to it.
      case 0:
        text += "\\0";
        break;
      case 27:
        text += "\\e";
        break;
      case '\r':
        text += "\\r";
        break;
      // Escaping the line feed matters in a key file: a raw one is skipped there as a line break,
      // so the key would be lost.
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
          // Control bytes without a short escape and bytes from 0x7F up are written in
          // hexadecimal, which keeps the text pure ASCII. For 0x9B the high half is 9 and the low
          // half 11, giving \x9B.
          hex(byte);
        }
    }
  }
  return text;
}

KeyTextReader::KeyTextReader(bool ignoreNewlines, Source source)
    : ignoreNewlines_(ignoreNewlines), source_(std::move(source)) {}

// Makes at least count unread bytes available, or all that remain once the source has ended. It
// may move or reallocate the buffer, so views into buffer_ taken before a call must not be used
// after it.
bool KeyTextReader::Ensure(size_t count) {
  if (buffer_.size() - next_ >= count || ended_) return buffer_.size() - next_ >= count;
  // Consumed bytes are dropped and base_ grows by the same amount, so base_ + next_ stays the
  // offset in the whole text. With next_ at 65534 of 65536 bytes, the two unread bytes move to the
  // front and base_ rises by 65534, so an escape split between blocks is still read whole.
  buffer_.erase(0, next_);
  base_ += next_;
  next_ = 0;
  char block[65536];
  while (buffer_.size() < count && !ended_) {
    const size_t got = source_(block, sizeof block);
    // A source may return less than asked for, but 0 is final: it is not called again afterwards.
    if (got == 0) {
      ended_ = true;
    } else {
      buffer_.append(block, got);
    }
  }
  return buffer_.size() >= count;
}

bool KeyTextReader::Fail(uint64_t offset, std::string message) {
  error_ = KeyEscapeError{static_cast<size_t>(offset), std::move(message)};
  return false;
}

bool KeyTextReader::Next(std::string& key) {
  // An error is permanent: later calls return false and leave the key and the error as they were.
  if (error_) return false;
  for (;;) {
    // Every escape is at most four bytes: with four at hand (or the end of
    // the text in sight) one can be read whole.
    Ensure(4);
    const std::string_view text(buffer_.data() + next_, buffer_.size() - next_);
    if (text.empty()) {
      // The text ended between the two halves of a key. The error points at the 0 byte that began
      // it, not at the end of the text.
      if (extended_) {
        return Fail(extendedAt_,
                    "a 0 byte begins a two-byte key, but no byte follows it (a 0 key on its own "
                    "is \\0)");
      }
      return false;
    }
    const uint64_t start = base_ + next_;
    // A carriage return is skipped alone and its line feed in the next round; one without a line
    // feed after it is a key. As this comes before the test of extended_, a line break may also
    // stand between the two bytes of a key.
    if (ignoreNewlines_ &&
        (text[0] == '\n' || (text[0] == '\r' && text.size() > 1 && text[1] == '\n'))) {
      ++next_;
      continue;
    }
    char byte = text[0];
    size_t length = 1;
    bool alone = false;  // \0: a 0 byte that is a key by itself
    if (text[0] == '\\') {
      if (text.size() == 1) {
        return Fail(start, "a backslash ends the text; write \\\\ for a backslash key");
      }
      length = 2;
      switch (text[1]) {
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
          // The size checks keep an escape cut off by the end of the text from being read past the
          // buffer; a missing digit counts as a wrong one. For \x4B the digits 4 and 11 give 4 *
          // 16 + 11 = 75.
          int high = text.size() > 2 ? display::HexDigitValue(text[2]) : -1;
          int low = text.size() > 3 ? display::HexDigitValue(text[3]) : -1;
          if (high < 0 || low < 0) return Fail(start, "\\x needs two hexadecimal digits");
          byte = static_cast<char>(high * 16 + low);
          length = 4;
          break;
        }
        default: {
          unsigned char c = static_cast<unsigned char>(text[1]);
          std::string shown = c >= 0x20 && c < 0x7F ? std::string(1, text[1])
                                                    : EscapeKeyText(std::string(1, text[1]));
          return Fail(start,
                      "unknown escape \\" + shown + " (known: \\e \\r \\n \\t \\\\ \\0 \\xNN)");
        }
      }
    }
    next_ += length;
    // Whatever comes second completes the key, even \0 or another 0 byte. For \x00\x48 the first
    // round only sets extended_, and the second returns the bytes 0 and 0x48 as one text.
    if (extended_) {
      extended_ = false;
      key.assign(1, '\0');
      key += byte;
      return true;
    }
    if (byte == '\0' && !alone) {
      extended_ = true;
      extendedAt_ = start;
      continue;
    }
    key.assign(1, byte);
    return true;
  }
}

// The callback eats the front of its own view of the text as the reader asks for more. The result
// is all or nothing: keys decoded before a malformed escape are dropped. On failure error is
// written through, so it must not be null.
std::optional<std::vector<std::string>> DecodeKeyTexts(std::string_view text, KeyEscapeError* error,
                                                       bool ignoreNewlines) {
  KeyTextReader reader(ignoreNewlines, [&text](char* into, size_t room) {
    const size_t count = std::min(room, text.size());
    std::memcpy(into, text.data(), count);
    text.remove_prefix(count);
    return count;
  });
  std::vector<std::string> keys;
  for (std::string key; reader.Next(key);) keys.push_back(std::move(key));
  if (reader.Error()) {
    *error = *reader.Error();
    return std::nullopt;
  }
  return keys;
}

std::vector<std::string> DecodeKeyEscapes(std::string_view text) {
  KeyEscapeError problem;
  std::optional<std::vector<std::string>> keys = DecodeKeyTexts(text, &problem);
  if (!keys) {
    // Offsets count from 0 and the message from 1: in ab\q the bad escape is at offset 2 and is
    // reported at character 3.
    throw KeyInputError("at character " + std::to_string(problem.offset + 1) + ": " +
                        problem.message);
  }
  return std::move(*keys);
}

namespace {

// A key file's descriptor, read from its start.
class KeyFileSource {
 public:
  // Takes over the descriptor, which the destructor closes; copying is disabled so that it is
  // closed once.
  KeyFileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~KeyFileSource() { ::close(fd_); }
  KeyFileSource(const KeyFileSource&) = delete;
  KeyFileSource& operator=(const KeyFileSource&) = delete;

  // Bytes from where the last read ended; 0 at the end, and at a failure
  // (Problem() set): a read error, or more than a key file may hold.
  size_t Read(char* into, size_t room) {
    if (!problem_.empty()) return 0;
    for (;;) {
      ssize_t got = files::ReadRetrying(fd_, into, room);
      if (got < 0) {
        problem_ = files::Quoted(path_) + ": cannot read the key file: " + std::strerror(errno);
        return 0;
      }
      read_ += static_cast<uint64_t>(got);
      // The limit applies to the sum of all reads since the start or the last Rewind. Exactly 16
      // MiB passes; the block that goes beyond is not delivered.
      if (read_ > kLargestKeyFile) {
        problem_ = files::Quoted(path_) + ": larger than a key file can be (16 MiB)";
        return 0;
      }
      return static_cast<size_t>(got);
    }
  }
  bool Rewind() {
    // The count must restart with the position, or a second pass would add to the first: a 10 MiB
    // file would reach 20 MiB and be refused.
    read_ = 0;
    return ::lseek(fd_, 0, SEEK_SET) == 0;
  }
  // "PATH:LINE:COLUMN" of a byte offset; lines and columns count from 1, a
  // column counts bytes.
  std::string Where(uint64_t offset) {
    uint64_t line = 1, lineStart = 0, at = 0;
    char block[65536];
    ssize_t got;
    while (at < offset && (got = ::pread(fd_, block, sizeof block, static_cast<off_t>(at))) > 0) {
      for (ssize_t i = 0; i < got && at < offset; ++i, ++at) {
        if (block[i] == '\n') {
          ++line;
          lineStart = at + 1;
        }
      }
    }
    return files::Quoted(path_) + ":" + std::to_string(line) + ":" +
           std::to_string(offset - lineStart + 1);
  }
  const std::string& Problem() const { return problem_; }
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
  uint64_t read_ = 0;
  std::string problem_;
};

// The keys of a checked key file, decoded as they are taken. A file changed
// since the check that no longer reads ends the keys, with a word on
// standard error.
class KeyFileKeys : public input::Keyboard {
 public:
  explicit KeyFileKeys(std::unique_ptr<KeyFileSource> file)
      : file_(std::move(file)), reader_(true, [source = file_.get()](char* into, size_t room) {
          return source->Read(into, room);
        }) {}
  std::string PollKey() override {
    if (ended_) return {};
    std::string key;
    if (reader_.Next(key)) return key;
    ended_ = true;
    // A failed read looks like the end of the text to the decoder and may cut an escape in half.
    // The file's own problem is therefore preferred to the decoder's error, which could be a mere
    // consequence.
    std::string problem = file_->Problem();
    if (problem.empty() && reader_.Error()) {
      problem = file_->Where(reader_.Error()->offset) + ": " + reader_.Error()->message;
    }
    if (!problem.empty()) {
      std::fprintf(stderr,
                   "torveld: --keys-file: %s (the file changed during the run; the "
                   "keys end here)\n",
                   problem.c_str());
    }
    return {};
  }
  void WaitForKey() override {}
  bool Exhausted() const override { return ended_; }

 private:
  // Must stay declared before reader_, whose callback is built from file_.get().
  std::unique_ptr<KeyFileSource> file_;
  KeyTextReader reader_;
  bool ended_ = false;
};

// The keys of a key file's text held whole (a pipe's, which cannot be read
// twice), decoded as they are taken.
class HeldKeys : public input::Keyboard {
 public:
  explicit HeldKeys(std::string text)
      : text_(std::move(text)), rest_(text_), reader_(true, [this](char* into, size_t room) {
          const size_t count = std::min(room, rest_.size());
          std::memcpy(into, rest_.data(), count);
          rest_.remove_prefix(count);
          return count;
        }) {}
  // rest_ points into text_ and the reader's callback holds this, so a copy would go on reading
  // from the object it was copied from.
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
  std::string PollKey() override {
    std::string key;
    if (!ended_ && reader_.Next(key)) return key;
    ended_ = true;
    return {};
  }
  void WaitForKey() override {}
  bool Exhausted() const override { return ended_; }

 private:
  // The declaration order is needed: text_ is filled first, then rest_ is set to view it, then the
  // reader is built on rest_.
  std::string text_;
  std::string_view rest_;
  KeyTextReader reader_;
  bool ended_ = false;
};

// All of a pipe, up to the largest key file; KeyInputError when it cannot be.
std::string ReadPipe(int fd, const std::string& path) {
  std::string bytes;
  char block[65536];
  for (;;) {
    ssize_t got = files::ReadRetrying(fd, block, sizeof block);
    if (got < 0 && errno == EAGAIN) {  // the writer has more to come
      // The descriptor is non-blocking, so this sleeps without a time limit until there is data or
      // the writer closes, instead of spinning. An early return from poll does no harm, as the
      // read is tried again.
      struct pollfd wait {
        fd, POLLIN, 0
      };
      ::poll(&wait, 1, -1);
      continue;
    }
    // A FIFO in the file system that nobody has open for writing ends at
    // once; it would only ever give no keys, and waiting would hang.
    struct stat node {};
    // lstat does not follow a link, so a path that is a symbolic link to a pipe is not refused
    // here, and an empty pipe then gives an empty text. Testing got first also keeps errno
    // untouched for the read error reported below.
    if (got == 0 && bytes.empty() && ::lstat(path.c_str(), &node) == 0 && S_ISFIFO(node.st_mode)) {
      throw KeyInputError(files::Quoted(path) +
                          ": is a FIFO that no program writes into; not read as a key file");
    }
    if (got < 0) {
      throw KeyInputError(files::Quoted(path) +
                          ": cannot read the key file: " + std::strerror(errno));
    }
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<size_t>(got) > kLargestKeyFile) {
      throw KeyInputError(files::Quoted(path) + ": larger than a key file can be (16 MiB)");
    }
    bytes.append(block, static_cast<size_t>(got));
  }
}

}  // namespace

std::unique_ptr<input::Keyboard> OpenKeyFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    throw KeyInputError(files::Quoted(path) +
                        ": cannot open the key file: " + std::strerror(errno));
  }
  // From here on the object owns the descriptor, so each throw below closes it too.
  auto file = std::make_unique<KeyFileSource>(fd, path);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    throw KeyInputError(files::Quoted(path) +
                        ": cannot read the key file: " + std::strerror(errno));
  }
  // A pipe is read to its end: the one a shell makes for <(...), or a FIFO
  // that a program writes into.
  const bool pipe = S_ISFIFO(info.st_mode);
  if (!S_ISREG(info.st_mode) && !pipe) {
    throw KeyInputError(path + (S_ISDIR(info.st_mode)
                                    ? ": is a directory, not a key file"
                                    : ": is not a regular file; not read as a key file"));
  }
  std::optional<std::string> held;
  if (pipe) {
    held = ReadPipe(fd, path);
  }
  // The whole text is checked first, so that a mistake in it is found before
  // the run; of a regular file only a block is in memory at a time.
  std::string_view rest = held ? std::string_view(*held) : std::string_view();
  // Newlines are ignored here as in the keyboards returned below, so the check accepts the same
  // text that they will decode. The source is the held text for a pipe and the file itself
  // otherwise.
  KeyTextReader check(true, [&](char* into, size_t room) -> size_t {
    if (!held) return file->Read(into, room);
    const size_t count = std::min(room, rest.size());
    std::memcpy(into, rest.data(), count);
    rest.remove_prefix(count);
    return count;
  });
  for (std::string key; check.Next(key);) {
  }
  // Checked before the decoder's error, because a failed read ends the text early and can make a
  // sound escape look cut off.
  if (!file->Problem().empty()) throw KeyInputError(file->Problem());
  if (check.Error()) {
    const size_t offset = check.Error()->offset;
    // A pipe cannot be read again at an offset as Where does, so the position is counted in the
    // held text.
    if (held) {
      // Lines and columns count from 1; a column counts bytes.
      size_t line = 1, lineStart = 0;
      for (size_t i = 0; i < offset; ++i) {
        if ((*held)[i] == '\n') {
          ++line;
          lineStart = i + 1;
        }
      }
      throw KeyInputError(files::Quoted(path) + ":" + std::to_string(line) + ":" +
                          std::to_string(offset - lineStart + 1) + ": " + check.Error()->message);
    }
    throw KeyInputError(file->Where(offset) + ": " + check.Error()->message);
  }
  // The text moves into the keyboard, and the pipe's descriptor is closed when file goes out of
  // scope.
  if (held) return std::make_unique<HeldKeys>(std::move(*held));
  // The check has read to the end, so without going back the keyboard would find no keys.
  if (!file->Rewind()) {
    throw KeyInputError(files::Quoted(path) +
                        ": cannot read the key file: " + std::strerror(errno));
  }
  return std::make_unique<KeyFileKeys>(std::move(file));
}

std::vector<std::string> ReadKeyFile(const std::string& path) {
  std::unique_ptr<input::Keyboard> file = OpenKeyFile(path);
  std::vector<std::string> keys;
  // An empty text can serve as the end mark because the decoder's keys are one or two bytes long.
  for (std::string key; !(key = file->PollKey()).empty();) keys.push_back(std::move(key));
  return keys;
}

std::unique_ptr<input::Keyboard> HeadlessKeys() {
  // Redirection is tested first, and isatty is asked only if that says no. The last choice reads
  // no descriptor at all, so it cannot block.
  if (IsRedirected(STDIN_FILENO)) return RedirectedInputKeys(STDIN_FILENO);
  if (::isatty(STDIN_FILENO) == 1) return TerminalKeys(STDIN_FILENO);
  return TextKeys("");
}

}  // namespace torveld::input
