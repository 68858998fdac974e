// The report of a run-time error, the same for every error: the message and
// the failing step's location on the console, then (at a console) a request
// for a key, then the end step. Beside it, one line in plain English on
// standard error.
#pragma once

#include <cstdio>
#include <string>

#include "display/display.h"
#include "engine/runtime_error.h"
#include "input/keyboard.h"

namespace torveld::run {

// The report's console bytes: CR LF, "<message> in Modul TORVELD2 an Adresse
// SSSS:OOOO", CR LF, in UTF-8.
std::string ReportText(const engine::RunTimeError& error);

// The report's line in plain English for standard error, with its line end:
// for a file, the file's name, what went wrong (the operating system's reason
// where there is one), where it was looked for and the tool's check to run,
//   torveld: MAP.DAT: No such file or directory (looked in /home/u/world);
//   try: torveld-tool check /home/u/world
// (one line); for any other error what happened, in words.
// A missing MAP.DAT (error 53: most likely no world there at all) adds the
// installed sample world, `sampleWorld` when it is not empty, and the tool's
// command that makes a world:
//   ...; try: torveld-tool check /home/u, torveld -C /usr/share/torveld/sample-world
//   (the sample world) or torveld-tool sample DIR (a world of your own in DIR)
// The first form takes the sample world of the installation this program
// runs from (InstalledSampleWorld).
std::string ExplainRunTimeError(const engine::RunTimeError& error);
std::string ExplainRunTimeError(const engine::RunTimeError& error, const std::string& sampleWorld);

// The sample world of the installation this program runs from: PREFIX/share/
// torveld/sample-world for a program in PREFIX/bin, when its MAP.DAT is
// there; else empty.
std::string InstalledSampleWorld();

// What went wrong, in plain English, without the file's name: the part of
// that line after "torveld: FILE: " and before " (looked in", or for an
// error that concerns no file everything after "torveld: ".
std::string FailureReason(const engine::RunTimeError& error);

// The note, for standard error with its line end, that start-up created the
// missing palette `path` empty, so everything shows black.
std::string CreatedPaletteNote(const std::string& path);

// Give the whole report: write the text to `out` and onto `screen` (when
// there is one) at its text cursor, the plain English line to `err`; then
// ask for a key and wait for one on `keyboard` (when there is one), at a
// console (neither standard input nor output redirected) or in
// a window (which is then the console, whatever the standard streams are:
// `err` is told where to press). Returns the exit status: the error's number.
int ReportRunTimeError(const engine::RunTimeError& error, display::Display* screen,
                       input::Keyboard* keyboard, std::FILE* out = stdout, std::FILE* err = stderr);

// The same report for a watched screen that cannot wait (the browser page):
// everything up to the request for a key. Its driver takes the key when it
// comes, then calls EndReport and ends the run.
void BeginReport(const engine::RunTimeError& error, display::Display& screen,
                 std::FILE* out = stdout, std::FILE* err = stderr);
void EndReport(display::Display& screen, std::FILE* out = stdout);

}  // namespace torveld::run
