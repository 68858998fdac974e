// A name, or a line of a file, as a message may show it.
//
// A path or a line quoted in a message goes to a terminal, which takes some
// bytes for commands: ESC ] 0 ; ... BEL sets its title, ESC [ 2 J clears it.
// Every path and every quoted text of both programs' messages goes through
// Quoted, which shows such bytes as escapes, the way ls and stat quote
// names, so the message shows what is there and does nothing else.
#pragma once

#include <string>
#include <string_view>

namespace torveld::files {

// `text` as it is when every byte of it is printable: ASCII from space to
// '~', or UTF-8 of a character that is not a control character. Otherwise
// the whole of it in the shell's $'...' quoting, which a shell reads back
// as the same bytes: \t \n \r \\ \' for those, and every other control
// character (C0 and C1), DEL and each byte of invalid UTF-8 as \NNN in
// octal ($'dir\033[2J' for a directory named with ESC [ 2 J).
std::string Quoted(std::string_view text);

}  // namespace torveld::files
