// The page's entry points, called from page.js: a run starts on a world
// directory in the page's in-memory file system, then every key down is
// turned into key texts and each one is a Step, drawn at once. The browser
// cannot block waiting for a key, so the run is driven from the key handler
// one Step at a time; nothing here ever waits.
#include "web/page.h"

#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/code_page_437.h"
#include "display/scaling.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "format/world_format.h"
#include "input/key_mapping.h"
#include "input/key_source.h"
#include "input/page_keys.h"
#include "render/ray_caster.h"
#include "run/main_loop.h"
#include "run/report.h"
#include "run/session.h"
#include "sample/sample_world.h"
#include "web/canvas_display.h"
#include "world/palette_file.h"
#include "world/zip_members.h"

namespace torveld::web {

CanvasDisplay& Canvas() {
  static CanvasDisplay canvas;
  return canvas;
}

namespace {

input::PageKeys& Keys() {
  static input::PageKeys keys;
  return keys;
}

std::optional<run::Session> session;
render::RayEnds* watchedRays = nullptr;  // where every run records its ray ends
RunState state = RunState::kNone;
PageCommand pageCommand = PageCommand::kNone;  // what the last key down asked of the page
std::string errorLine;
std::string errorFile;          // the world file a run-time error concerns, by its name there
bool errorFileMissing = false;  // ... which is not there
std::string notice;             // what the program notes on standard error, for the page

// The keys being played (torveld_keys_begin): their text, what is left of
// it, and the decoder reading it.
std::string walkText;
std::string_view walkRest;
std::optional<input::KeyTextReader> walkReader;

// The page's own notice of a frame shown, for whoever listens on the module
// (Module.frameShown): the frame's indices are torveld_screen_indices'.
EM_JS(void, torveld_frame_shown, (), {
  if (Module.frameShown) Module.frameShown();
});

void FrameDrawn() {
  Canvas().ShowFrame();
  torveld_frame_shown();
}

// The report as the window gives it, on the screen at the text cursor, the
// English line for the page, and the request for a key; the key comes
// through Walk like any other, and the run ends then.
// The English line speaks of the world's files, not of the directory they
// were put in for the run: "MAP.DAT: the map ends after 15 lines; ...", or
// for an error that concerns no file what happened and its number. The page
// adds which of the files the user opened it is.
void Fail(const engine::RunTimeError& error) {
  run::BeginReport(error, Canvas());
  const engine::FailureCause& cause = error.cause();
  errorFile = cause.path.empty() ? std::string() : cause.path.substr(cause.path.rfind('/') + 1);
  errorFileMissing = cause.osError == ENOENT && cause.reason.empty();
  errorLine = (errorFile.empty() ? "" : errorFile + ": ") + run::FailureReason(error);
  state = RunState::kReporting;
}

void Walk(const std::string& keyText) {
  if (state == RunState::kReporting) {
    run::EndReport(Canvas());
    session.reset();
    state = RunState::kFailed;
    return;
  }
  if (state != RunState::kWalking) return;
  try {
    if (!run::Step(*session, keyText)) {
      session.reset();
      state = RunState::kEnded;
    }
  } catch (const engine::RunTimeError& error) {
    Fail(error);
  }
}

}  // namespace

run::Session* CurrentSession() {
  return session ? &*session : nullptr;
}

void WatchRays(render::RayEnds* ends) {
  watchedRays = ends;
  if (session) session->viewCache.rayEnds = ends;
}

RunState ChangeWorld(const std::function<void(run::Session&)>& change) {
  if (state != RunState::kWalking) return state;
  try {
    change(*session);
    render::RenderView(session->View(), session->state->player.viewAngle);
    Canvas().Present();
  } catch (const engine::RunTimeError& error) {
    Fail(error);
  }
  return state;
}

}  // namespace torveld::web

using namespace torveld;
using web::RunState;

extern "C" {

// Write the sample world (the same files as `torveld-tool sample`) into
// `directory`, replacing what is there. Returns 0, or -1 when it cannot.
EMSCRIPTEN_KEEPALIVE int torveld_write_sample(const char* directory) {
  const std::string base(directory);
  ::mkdir(base.c_str(), 0777);
  for (const sample::WorldFile& file : sample::SampleWorld()) {
    const std::string path = base + "/" + file.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out != nullptr && std::fwrite(file.bytes.data(), 1, file.bytes.size(),
                                                       out) == file.bytes.size();
    if (out != nullptr && std::fclose(out) != 0) return -1;
    if (!written) {
      std::fprintf(stderr, "torveld: %s: cannot write the sample world's file\n", path.c_str());
      return -1;
    }
  }
  return 0;
}

// Start a run on the world in `directory`: start-up through the first frame.
// Returns the run's state (RunState: walking, or reporting a run-time error).
EMSCRIPTEN_KEEPALIVE int torveld_start(const char* directory) {
  web::walkReader.reset();  // keys still being played belong to the run before
  web::walkText.clear();
  web::session.reset();
  web::errorLine.clear();
  web::errorFile.clear();
  web::errorFileMissing = false;
  web::notice.clear();
  web::Canvas().StartCounting();
  // Each run is a session of its own, with all of the engine's state new:
  // a world without a start marker must not inherit the last one's.
  web::session.emplace(web::Canvas(), nullptr, web::FrameDrawn);
  web::session->viewCache.rayEnds = web::watchedRays;
  web::state = RunState::kWalking;
  std::optional<world::CreatedFile>& createdPalette = web::session->createdPalette;
  try {
    run::StartUp(*web::session, directory);
    // As in the program: a palette start-up had to create is noted, and it
    // stays; a failed start-up takes the one it created with it.
    if (createdPalette) {
      web::notice = "TEXTURE.PAL is missing, so the palette is empty: everything will show black";
      createdPalette.reset();
    }
  } catch (const engine::RunTimeError& error) {
    web::Fail(error);
    if (createdPalette) world::RemoveIfStillEmpty(*createdPalette);
    createdPalette.reset();
  }
  return static_cast<int>(web::state);
}

// One browser key down: its key texts, a Step each; with `arrowKeys` the
// cursor keys act as 8, 2, 4 and 6 (--arrow-keys). Returns the run's state
// (RunState); what the key asks of the page besides (PageCommand) is
// torveld_page_command's answer until the next key down.
EMSCRIPTEN_KEEPALIVE int torveld_key_down(const char* code, const char* key, int shift, int ctrl,
                                          int alt, int altGraph, int numLock, int arrowKeys) {
  input::BrowserKeyDown down{code,     key,           shift != 0,  ctrl != 0,
                             alt != 0, altGraph != 0, numLock != 0};
  input::WindowCommand command = input::WindowCommand::kNone;
  for (const std::string& text : web::Keys().KeyDown(down, &command)) {
    web::Walk(arrowKeys != 0 ? input::ArrowKeyAsDigit(text) : text);
  }
  switch (command) {
    case input::WindowCommand::kToggleFullscreen:
      web::pageCommand = web::PageCommand::kToggleFullscreen;
      break;
    case input::WindowCommand::kScreenshot:
      web::pageCommand = web::PageCommand::kScreenshot;
      break;
    case input::WindowCommand::kNone:
      web::pageCommand = web::PageCommand::kNone;
      break;
  }
  return static_cast<int>(web::state);
}

EMSCRIPTEN_KEEPALIVE int torveld_page_command() {
  return static_cast<int>(web::pageCommand);
}

EMSCRIPTEN_KEEPALIVE void torveld_key_up(const char* code) {
  web::Keys().KeyUp(code);
}

EMSCRIPTEN_KEEPALIVE void torveld_blur() {
  web::Keys().Blur();
}

// The most text of keys the page takes at once: as much as a key file may
// hold.
EMSCRIPTEN_KEEPALIVE int torveld_longest_keys_text() {
  return static_cast<int>(input::kLargestKeyFile);
}

// Key texts written as --keys writes them (\e, \r, \xNN ...), to be played
// by torveld_keys_play, a Step each, in order: the text is checked whole and
// kept, and its keys are decoded as they are played, so a long walk can be
// played in parts while the page answers. Returns the number of keys, or -1
// for a malformed escape (said on standard error), or -2 for a text longer
// than torveld_longest_keys_text.
EMSCRIPTEN_KEEPALIVE int torveld_keys_begin(const char* escaped) {
  web::walkText.clear();
  web::walkReader.reset();
  const std::string_view text(escaped);
  if (text.size() > input::kLargestKeyFile) return -2;
  auto over = [](std::string_view* rest) {
    return [rest](char* into, size_t room) {
      const size_t count = std::min(room, rest->size());
      std::copy_n(rest->data(), count, into);
      rest->remove_prefix(count);
      return count;
    };
  };
  std::string_view rest = text;
  input::KeyTextReader check(false, over(&rest));
  int count = 0;
  for (std::string key; check.Next(key);) ++count;
  if (check.Error()) {
    std::fprintf(stderr, "torveld: keys: at character %zu: %s\n", check.Error()->offset + 1,
                 check.Error()->message.c_str());
    return -1;
  }
  web::walkText = text;
  web::walkRest = web::walkText;
  web::walkReader.emplace(false, over(&web::walkRest));
  return count;
}

// Up to `most` of the keys begun, a Step each. Returns how many are left.
EMSCRIPTEN_KEEPALIVE int torveld_keys_play(int most) {
  if (!web::walkReader) return 0;
  std::string key;
  for (int played = 0; played < most; ++played) {
    if (!web::walkReader->Next(key)) {
      web::walkReader.reset();
      web::walkText.clear();
      return 0;
    }
    web::Walk(key);
  }
  return 1;  // perhaps more: the next call says
}

// All the keys of `escaped` at once. Returns the run's state, or -1 for a
// malformed escape, -2 for a text too long.
EMSCRIPTEN_KEEPALIVE int torveld_play_keys(const char* escaped) {
  const int count = torveld_keys_begin(escaped);
  if (count < 0) return count;
  torveld_keys_play(count);
  return static_cast<int>(web::state);
}

// The most the page reads of the world file `name` (MAP.DAT, TEXTURE.DAT,
// TEXTURE.PAL): what the program reads of it from a zip
// (world::ZipMemberBound; of a map, the whole file up to kZipMostMapBytes).
// A longer texture or palette file is cut there, as the loader stops there;
// a longer map is refused.
EMSCRIPTEN_KEEPALIVE int torveld_world_file_bound(const char* name) {
  return static_cast<int>(world::ZipMemberBound(name));
}

EMSCRIPTEN_KEEPALIVE int torveld_state() {
  return static_cast<int>(web::state);
}

EMSCRIPTEN_KEEPALIVE uint32_t torveld_frames() {
  return web::Canvas().Frames();
}

// The screen as shown: 64,000 palette indices, and its colours as RGBA.
EMSCRIPTEN_KEEPALIVE const uint8_t* torveld_screen_indices() {
  return web::Canvas().ShownIndices();
}

// The last picture shown in the graphics mode as RGBA, for the screenshot
// button: after the walk's end has blanked the screen, its last view.
EMSCRIPTEN_KEEPALIVE const uint8_t* torveld_picture_rgba() {
  return web::Canvas().PictureRgba();
}

// What the program would note on standard error about the run's start (a
// palette created empty), empty when nothing.
EMSCRIPTEN_KEEPALIVE const char* torveld_notice() {
  return web::notice.c_str();
}

// The last run-time error's line for the page, empty when there is none.
EMSCRIPTEN_KEEPALIVE const char* torveld_error_line() {
  return web::errorLine.c_str();
}

// The world file that error concerns ("MAP.DAT"), empty for none, and
// whether that file is missing.
EMSCRIPTEN_KEEPALIVE const char* torveld_error_file() {
  return web::errorFile.c_str();
}

EMSCRIPTEN_KEEPALIVE int torveld_error_file_missing() {
  return web::errorFileMissing ? 1 : 0;
}

// Where the screen goes on a canvas of `width` x `height` real pixels, as in
// the window: six numbers at the returned address, the picture's x, y,
// width and height, then the whole-multiple enlargement's width and height.
EMSCRIPTEN_KEEPALIVE const int* torveld_place(int width, int height) {
  static int placed[6];
  const display::ScreenPlacement placement = display::PlaceScreen(width, height, false, false);
  placed[0] = placement.picture.x;
  placed[1] = placement.picture.y;
  placed[2] = placement.picture.width;
  placed[3] = placement.picture.height;
  placed[4] = placement.intermediate.width;
  placed[5] = placement.intermediate.height;
  return placed;
}

// The same picture as RGBA at 1600 x 1200 (each pixel 5 x 6, the 4:3
// shape), for the screenshot button.
EMSCRIPTEN_KEEPALIVE const uint8_t* torveld_aspect_rgba() {
  static std::vector<uint8_t> rgba;
  const std::vector<uint8_t> large = display::AspectScreenshot(web::Canvas().PictureIndices());
  rgba.resize(large.size() * 4);
  for (size_t i = 0; i < large.size(); ++i) {
    std::copy_n(web::Canvas().PictureColourOf(large[i]), 4, rgba.data() + 4 * i);
  }
  return rgba.data();
}

}  // extern "C"
