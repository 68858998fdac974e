// LoadPalette on arbitrary file contents. An existing file is only read: its
// bytes stay as they were, and the 256 registers take its first 768 bytes'
// low six bits, 0 where the file ends. ParsePalette of the same bytes
// programs the same registers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "fuzz/fuzz_support.h"
#include "world/palette_file.h"

using namespace torveld;

// The same bytes take two ways in, through a file and straight from memory, and both results are
// held against values worked out here from the raw input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchFile("TEXTURE.PAL");
  fuzz::WriteWholeFile(path, fuzz::Bytes(data, size));
  display::Display& screen = fuzz::FreshScreen();
  std::optional<world::CreatedFile> createdPalette;
  try {
    world::LoadPalette(path, screen, createdPalette);
  } catch (const engine::RunTimeError&) {
    fuzz::Require(false, "an existing, readable palette file always loads");
  }
  // Read back after the load, since the loader is given the path and could write there; an empty
  // input must leave an empty file.
  fuzz::Require(fuzz::ReadWholeFile(path) == fuzz::Bytes(data, size),
                "the palette file is never changed");
  for (size_t entry = 0; entry < 256; ++entry) {
    // Each byte counts alone, so a file may end inside an entry. With size 4, entry 1 takes its
    // red from data[3] and has green and blue 0; a byte of 255 gives 255 & 63 = 63.
    const uint8_t expected[3] = {
        static_cast<uint8_t>(3 * entry < size ? data[3 * entry] & 63 : 0),
        static_cast<uint8_t>(3 * entry + 1 < size ? data[3 * entry + 1] & 63 : 0),
        static_cast<uint8_t>(3 * entry + 2 < size ? data[3 * entry + 2] & 63 : 0)};
    const display::PaletteEntry& got = screen.Registers()[entry];
    fuzz::Require(got.red == expected[0] && got.green == expected[1] && got.blue == expected[2],
                  "the registers hold the file's first 768 bytes");
  }
  // A copy, because FreshScreen hands back the same display object again; with a reference the
  // last loop would compare the parsed registers with themselves.
  const std::vector<display::PaletteEntry> fromFile(screen.Registers().begin(),
                                                    screen.Registers().end());
  display::Display& parsed = fuzz::FreshScreen();
  // Outside the try block, so an error thrown here ends the process as a crash.
  world::ParsePalette(fuzz::Bytes(data, size), path, parsed);
  for (size_t entry = 0; entry < 256; ++entry) {
    const display::PaletteEntry& a = parsed.Registers()[entry];
    const display::PaletteEntry& b = fromFile[entry];
    fuzz::Require(a.red == b.red && a.green == b.green && a.blue == b.blue,
                  "the bytes and the file program the same registers");
  }
  return 0;
}
