// The keyboards of the headless program: redirected standard input, a raw
// terminal, the --keys text, and none at all.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "display/keyboard.h"

namespace torveld::app {

// Each byte of standard input is one key text; the end of input ends the
// keys. Reads block, as a file or pipe would make them.
std::unique_ptr<display::Keyboard> RedirectedInputKeys(int fileDescriptor);

// A terminal read raw, without echo; see terminal_keys.h for what becomes a
// key text and how the terminal is put back.
std::unique_ptr<display::Keyboard> TerminalKeys(int fileDescriptor);

// The bytes of a text, one key text each, then the end of the keys.
std::unique_ptr<display::Keyboard> TextKeys(std::string bytes);

// The --keys text with its escapes: \e Escape, \r, \n, \t, \\ and \xNN.
// No value (and `error` set) for a malformed escape.
std::optional<std::string> DecodeKeyEscapes(std::string_view text, std::string* error);

// The keys of `first` until it runs out, then those of `then`: the --keys text
// before the window's keyboard. The report's wait for a key is `then`'s.
std::unique_ptr<display::Keyboard> ChainedKeys(std::unique_ptr<display::Keyboard> first,
                                               display::Keyboard& then);

// `keys` with the cursor keys Up, Down, Left and Right (and the number pad's
// 8, 2, 4, 6 with Num Lock off, which give the same key texts) delivered as
// "8", "2", "4" and "6": --arrow-keys.
std::unique_ptr<display::Keyboard> ArrowKeysAsDigits(display::Keyboard& keys);

// The keyboard of a headless run: redirected input when standard input is
// redirected, the raw terminal when it is one, otherwise no keys.
std::unique_ptr<display::Keyboard> HeadlessKeys();

}  // namespace torveld::app
