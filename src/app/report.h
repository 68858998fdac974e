// The report of a run-time error, the same for every error: the message and
// the failing step's location on the console, then (at a console) a request
// for a key, then the end step.
#pragma once

#include <cstdio>
#include <string>

#include "engine/runtime_error.h"

namespace torveld::app {

// A standard stream counts as redirected when it is a regular file, a pipe or
// a socket. A terminal, and a character device such as /dev/null that desktop
// launchers hand a program, count as the console.
bool IsRedirected(int fileDescriptor);

// The report's console bytes: CR LF, "<message> in Modul TORVELD2 an Adresse
// SSSS:OOOO", CR LF, in UTF-8.
std::string ReportText(const engine::RunTimeError& error);

// Give the whole report: write the text to `out` and onto the display at its
// text cursor; unless standard input or output is redirected, ask for a key
// and wait for one. Returns the exit status: the error's number.
int ReportRunTimeError(const engine::RunTimeError& error, std::FILE* out = stdout);

}  // namespace torveld::app
