// Where the standard streams lead: the console (a terminal, or a character
// device such as /dev/null that desktop launchers hand a program) or away
// from it (a file, a pipe, a socket).
#pragma once

namespace torveld::input {

// A standard stream counts as redirected when it is a regular file, a pipe or
// a socket. A terminal, and a character device such as /dev/null, count as
// the console.
bool IsRedirected(int fileDescriptor);

}  // namespace torveld::input
