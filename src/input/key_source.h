// The keyboards of the headless program: redirected standard input, a raw
// terminal, the --keys text or a key file, and none at all; and the escaped
// text form in which --keys, key files and recorded walks write key texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "input/keyboard.h"

namespace torveld::input {

// Each byte of standard input is one key text; the end of input ends the
// keys. Reads block, as a file or pipe would make them.
std::unique_ptr<input::Keyboard> RedirectedInputKeys(int fileDescriptor);

// A terminal read raw, without echo; see terminal_keys.h for what becomes a
// key text and how the terminal is put back.
std::unique_ptr<input::Keyboard> TerminalKeys(int fileDescriptor);

// The bytes of a text, one key text each, then the end of the keys.
std::unique_ptr<input::Keyboard> TextKeys(std::string bytes);

// Key texts one after another, then the end of the keys.
std::unique_ptr<input::Keyboard> ListKeys(std::vector<std::string> keyTexts);

// The keys of a keyboard that others hold too.
std::unique_ptr<input::Keyboard> SharedKeys(std::shared_ptr<input::Keyboard> keys);

// The keys of `first` until it has no more, then those of `then` (a window's
// keyboard after --keys). The run-time error report's wait is `then`'s.
std::unique_ptr<input::Keyboard> ChainKeys(std::unique_ptr<input::Keyboard> first,
                                           input::Keyboard& then);

// --- the escaped text form ---------------------------------------------------
// Key texts written one after another as text. A printable ASCII character
// other than the backslash stands for itself; the escapes are
//   \e  Escape (27)   \r  13   \n  10   \t  9   \\  the backslash
//   \xNN  the byte NN (two hexadecimal digits)
// and any other byte stands for itself too. As the PC keyboard reports a key
// without a character code, a 0 byte and the byte after it are one key text:
// \x00\x48 is the up arrow. A 0 byte that is a key on its own is \0.

// How a key text is written: the form above, the second byte of a two-byte
// key always as \xNN. Every key text of one byte, and every two-byte text
// that starts with 0, reads back as itself.
std::string EscapeKeyText(std::string_view keyText);

struct KeyEscapeError {
  size_t offset = 0;  // where the malformed escape starts
  std::string message;
};

// The key texts of an escaped text, one at a time, from a source of its
// bytes (which returns how many it put in, 0 at the end): only a block of
// the text is held at a time. With `ignoreNewlines` a line feed (and a
// carriage return before one) separates nothing and is no key: a key file's
// lines.
class KeyTextReader {
 public:
  using Source = std::function<size_t(char* into, size_t room)>;
  KeyTextReader(bool ignoreNewlines, Source source);
  // The next key text; false at the end of the text or at a malformed
  // escape (Error() then says where and why).
  bool Next(std::string& key);
  const std::optional<KeyEscapeError>& Error() const { return error_; }

 private:
  bool Ensure(size_t count);
  bool Fail(uint64_t offset, std::string message);

  bool ignoreNewlines_;
  Source source_;
  std::string buffer_;
  size_t next_ = 0;    // the next byte in buffer_
  uint64_t base_ = 0;  // the offset in the text of buffer_[0]
  bool ended_ = false;
  bool extended_ = false;  // a 0 byte waits for the byte that completes its key
  uint64_t extendedAt_ = 0;
  std::optional<KeyEscapeError> error_;
};

// All the key texts of an escaped text; no value (and `error` set) for a
// malformed escape.
std::optional<std::vector<std::string>> DecodeKeyTexts(std::string_view text, KeyEscapeError* error,
                                                       bool ignoreNewlines = false);

// Keys that cannot be taken: a malformed --keys text or key file, or a key
// file that cannot be read. The message says which text or file, where and
// why.
struct KeyInputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The --keys text; the message of a malformed escape gives its column.
std::vector<std::string> DecodeKeyEscapes(std::string_view text);

// The keys of a key file (the escaped form, newlines ignored), read as they
// are taken: the whole file is checked when it is opened, and of a regular
// file only a block is in memory at a time. KeyInputError, saying which
// file and why (the line and column of a malformed escape, the system's
// reason for a file that cannot be read), for anything else. A regular file
// is read, and a pipe (a shell's <(...), a FIFO a program writes into) to its
// end, held whole; a directory, a device or a FIFO that no program has open
// for writing is refused, so reading never waits for a writer that is not
// there. A file over 16 MiB is refused.
std::unique_ptr<input::Keyboard> OpenKeyFile(const std::string& path);
inline constexpr size_t kLargestKeyFile = size_t{16} << 20;
// The same, all its key texts at once.
std::vector<std::string> ReadKeyFile(const std::string& path);

// `keys` with the cursor keys Up, Down, Left and Right (and the number pad's
// 8, 2, 4, 6 with Num Lock off, which give the same key texts) delivered as
// "8", "2", "4" and "6": --arrow-keys.
std::unique_ptr<input::Keyboard> ArrowKeysAsDigits(input::Keyboard& keys);
// One key text as --arrow-keys delivers it: the cursor keys' texts as the
// digits of the steps and turns (up 8, down 2, left 4, right 6), every other
// text as it is.
std::string ArrowKeyAsDigit(std::string keyText);

// The keyboard of a headless run: redirected input when standard input is
// redirected, the raw terminal when it is one, otherwise no keys.
std::unique_ptr<input::Keyboard> HeadlessKeys();

}  // namespace torveld::input
