// A whole run on an arbitrary map and key sequence: start-up and the main
// loop in the in-memory display, with a fixed palette and texture file.
//
// Input: two bytes (little-endian) give the length of the map file, which
// follows; the rest are the keys, at most kMaxKeys of them, one key text per
// byte. Every input either runs to Escape or the end of the keys, with one
// frame per key before Escape and one at the start, or ends with a run-time
// error whose report is given as the program gives it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "fuzz/fuzz_support.h"
#include "input/key_source.h"
#include "input/keyboard.h"
#include "run/main_loop.h"
#include "run/report.h"
#include "run/session.h"
#include "support/world.h"

using namespace torveld;

namespace {

constexpr size_t kMaxKeys = 2000;

// Textures in which every texture, column and step shows a different texel,
// and a palette of distinct entries (the tests' own): written once, never
// changed.
void WriteFixedFiles() {
  fuzz::WriteWholeFile(fuzz::ScratchFile("TEXTURE.DAT"), testing::PatternTextureFile());
  fuzz::WriteWholeFile(fuzz::ScratchFile("TEXTURE.PAL"), testing::TestPaletteFile());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (WriteFixedFiles(), true);
  (void)ready;
  static std::FILE* report = std::tmpfile();  // a file, so the report asks for no key

  if (size < 2) return -1;  // not a walk; libFuzzer keeps no such input
  size_t mapLength = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  std::string_view map = fuzz::Bytes(data + 2, mapLength);
  std::string keys(reinterpret_cast<const char*>(data + 2 + mapLength),
                   std::min(size - 2 - mapLength, kMaxKeys));
  fuzz::WriteWholeFile(fuzz::ScratchFile("MAP.DAT"), map);

  // Frames expected at a normal end: one at the start and one per key up to
  // Escape.
  size_t escape = keys.find('\x1b');
  size_t expectedFrames = (escape == std::string::npos ? keys.size() : escape) + 1;

  auto keyboard = input::TextKeys(keys);
  size_t frames = 0;
  bool ended = false;
  {
    run::Session session(fuzz::FreshScreen(), keyboard.get(), [&frames] { ++frames; });
    try {
      run::StartUp(session, fuzz::ScratchDirectory());
      run::MainLoop(session);
      ended = true;
    } catch (const engine::RunTimeError& error) {
      std::rewind(report);
      run::ReportRunTimeError(error, &session.screen, session.keyboard, report, report);
    }
  }
  if (ended) {
    fuzz::Require(frames == expectedFrames, "one frame at the start and one per key");
  } else {
    fuzz::Require(frames <= expectedFrames, "no more frames than keys");
  }
  return 0;
}
