// The render / wait for a key / act loop, and the program's start-up.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace torveld::app {

// The texts the system prints at start-up.
inline constexpr const char* kFirstTitleLine = "KX Lumenfield Engine by Halvoran Tessin";
inline constexpr const char* kSecondTitleLine = "MX Conversion by Dorian T. Vasse";
inline constexpr const char* kHelpLine = "Use NumberPad to Move, [ESC] to Exit";
inline constexpr const char* kWaitMessage = "Please Wait - Building Trig Tables...";

// The three files, read from (and, for a missing palette, created in)
// `directory`.
void StartUp(const std::string& directory);

enum class LoopEnd { kEscape, kEndOfInput };

// Called after every frame is complete (frame capture, the window, tests).
inline std::function<void()> frameDrawn;

// The key text from the keyboard, waiting (asleep) until one arrives; no
// value once the keyboard can deliver no more.
std::optional<std::string> NextKeyText();

// Turn for "4" and "6" with their two wrap tests; the step displacement for
// "8" and "2". Other key texts leave everything as it is.
void ActOnKey(const std::string& keyText);

// Render, wait for a key, act, move; until Escape or the end of the keys.
LoopEnd MainLoop();

// Escape's way out: 40 x 25 text, width 80, a cleared screen, the arrays
// released.
void ExitSequence();

}  // namespace torveld::app
