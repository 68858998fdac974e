// The run of the system, one key at a time: StartUp, then Step for every key
// text, until Escape or the end of the keys. Every driver runs it the same
// way: the main loop below, the window, the browser page (which cannot block
// waiting for a key and calls Step from its key handler), the tests, the
// fuzz walk and the benchmarks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_state.h"
#include "engine/source_site.h"
#include "input/keyboard.h"
#include "run/session.h"
#include "world/file_access.h"

namespace torveld::run {

// The texts the system prints at start-up.
inline constexpr const char* kFirstTitleLine = "KX Lumenfield Engine by Halvoran Tessin";
inline constexpr const char* kSecondTitleLine = "MX Conversion by Dorian T. Vasse";
inline constexpr const char* kHelpLine = "Use NumberPad to Move, [ESC] to Exit";
inline constexpr const char* kWaitMessage = "Please Wait - Building Trig Tables...";

inline constexpr std::string_view kEscapeKey = "\x1b";

// Start-up, through the first frame: the arrays, the graphics mode, the
// column routine, the palette, the titles, the map, the textures and the
// tables; the player at the centre of the start cell facing along +y; the
// view drawn. The three files are read from (and, for a missing palette,
// created in) `directory`. The session's screen shows the run.
void StartUp(Session& session, const std::string& directory);

// Where start-up finds a world file: what the loaders read for `name` (the
// exact name, or the one file or member of that name in another case, with
// `*note` set to the line for standard error); two matches are run-time
// error `ambiguousError`, raised at `site` (start-up's step that looks the
// file up, whatever holds the world). A folder's is the any-case lookup; a
// world zip gives its members (world/world_zip.h).
using WorldLocator = std::function<world::WorldInput(
    const char* name, std::string* note, int ambiguousError, const engine::SourceSite& site)>;

// The same start-up on the files `locate` gives.
void StartUp(Session& session, const WorldLocator& locate);

// One key: act on it (turn, set a displacement), move (which uses the
// displacement up), draw the frame. Escape instead runs the exit sequence and
// returns false: the run is over.
bool Step(Session& session, const std::string& keyText);

// Turn for "4" and "6" with their two wrap tests; the step displacement for
// "8" and "2". Other key texts leave everything as it is.
void ActOnKey(engine::Player& player, const std::string& keyText);

// The key text from `keyboard`, waiting (asleep) until one arrives; no
// value once the keyboard can deliver no more.
std::optional<std::string> NextKeyText(input::Keyboard& keyboard);

enum class LoopEnd { kEscape, kEndOfInput };

// Step for every key the session's keyboard delivers, until Escape or the
// end of the keys. `keyTaken` (a recording of the walk) sees each key text before its
// Step, Escape included.
LoopEnd MainLoop(Session& session,
                 const std::function<void(const std::string&)>& keyTaken = nullptr);

// Escape's way out: 40 x 25 text, width 80, a cleared screen, the arrays
// released.
void ExitSequence(Session& session);

}  // namespace torveld::run
