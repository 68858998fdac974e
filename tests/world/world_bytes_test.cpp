// The loaders on bytes (ParseMap, ParseTextures, ParsePalette) and on a file
// holding the same bytes (LoadMap, LoadTextures, LoadPalette) are one
// loader: the same world, or the same error at the same step with the same
// reason.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "support/temp_dir.h"
#include "support/world.h"
#include "world/map_file.h"
#include "world/palette_file.h"
#include "world/texture_file.h"

namespace torveld {
namespace {

// What a load left: the world's map and textures, the registers, the error.
struct Outcome {
  std::unique_ptr<engine::World> world = std::make_unique<engine::World>();
  display::Display screen;
  // Stays 0 when the load succeeds, and the location and reason then keep their initial values as
  // well.
  int error = 0;
  uint16_t segment = 0, offset = 0;
  std::string reason;
};

// What was loaded before an error remains in the outcome, so the comparison also covers the
// partial state that a failing load leaves behind.
void LoadInto(Outcome& outcome, const std::function<void(Outcome&)>& load) {
  outcome.screen.EnterGraphicsMode();
  try {
    load(outcome);
  } catch (const engine::RunTimeError& error) {
    outcome.error = error.number();
    outcome.segment = error.location().segment;
    outcome.offset = error.location().offset;
    outcome.reason = error.cause().reason;
  }
}

TEST(WorldBytes, TheBytesAndTheFileLoadAlike) {
  const std::string map = testing::ClosedMapText(3, 4, {{6, 6, 2}});
  const std::string textures = testing::PatternTextureFile();
  const std::string palette = testing::TestPaletteFile();
  // The cuts follow the layouts: a map line takes 18 bytes, so 15 * 18 keeps 270 bytes, and 7 +
  // 4000 keeps the seven-byte texture header with 4,000 bytes of data.
  const struct {
    const char* name;
    char which;  // 'm' map, 't' textures, 'p' palette
    std::string bytes;
    int error;  // expected of both
  } cases[] = {
      {"a closed map", 'm', map, 0},
      {"a map of LF-only lines", 'm', "1\n1\n1\n", engine::kInputPastEnd},
      {"a 15-line map", 'm', map.substr(0, 15 * 18), engine::kInputPastEnd},
      {"a map with NULs before it", 'm', std::string(5000, '\0') + map, 0},
      {"a map ended by 0x1A", 'm', map.substr(0, 3 * 18) + "\x1A" + map, engine::kInputPastEnd},
      {"an empty map", 'm', "", engine::kInputPastEnd},
      {"complete textures", 't', textures, 0},
      {"textures of 6 bytes", 't', textures.substr(0, 6), engine::kBadFileMode},
      {"textures short of their header's length", 't', textures.substr(0, 7 + 4000),
       engine::kBadFileMode},
      {"textures with bytes beyond", 't', textures + "extra", 0},
      {"a palette", 'p', palette, 0},
      {"a short palette", 'p', palette.substr(0, 100), 0},
      {"an empty palette", 'p', "", 0},
      {"a long palette", 'p', palette + palette, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string name = c.which == 'm'   ? "MAP.DAT"
                             : c.which == 't' ? "TEXTURE.DAT"
                                              : "TEXTURE.PAL";
    // The parser is given this same path although it gets the bytes directly, so a reason that
    // names the file can be equal on both sides.
    const std::string path = dir.Write(name, c.bytes);
    // Each way of loading gets its own world and screen, so neither can see what the other left.
    Outcome parsed, loaded;
    LoadInto(parsed, [&](Outcome& o) {
      if (c.which == 'm') world::ParseMap(c.bytes, path, *o.world);
      if (c.which == 't') world::ParseTextures(c.bytes, path, *o.world);
      if (c.which == 'p') world::ParsePalette(c.bytes, path, o.screen);
    });
    LoadInto(loaded, [&](Outcome& o) {
      // LoadPalette needs somewhere to report a file it created. The file was written above, so
      // the value is not examined.
      std::optional<world::CreatedFile> created;
      if (c.which == 'm') world::LoadMap(path, *o.world);
      if (c.which == 't') world::LoadTextures(path, *o.world);
      if (c.which == 'p') world::LoadPalette(path, o.screen, created);
    });
    // Both are compared with the expected number, not just with each other, since two loads that
    // went wrong alike would still agree.
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(loaded.error, c.error);
    EXPECT_EQ(parsed.segment, loaded.segment);
    EXPECT_EQ(parsed.offset, loaded.offset);
    EXPECT_EQ(parsed.reason, loaded.reason);
    // The member is an array, so sizeof covers the whole grid, including cells that a failed load
    // did not reach.
    EXPECT_EQ(
        std::memcmp(parsed.world->mapGrid, loaded.world->mapGrid, sizeof parsed.world->mapGrid), 0);
    EXPECT_EQ(parsed.world->startColumn, loaded.world->startColumn);
    EXPECT_EQ(parsed.world->startRow, loaded.world->startRow);
    EXPECT_EQ(std::memcmp(parsed.world->textureImage, loaded.world->textureImage,
                          sizeof parsed.world->textureImage),
              0);
    // For map and texture cases the palette loop compares two screens that were only put into
    // graphics mode.
    for (int entry = 0; entry < 256; ++entry) {
      const auto& a = parsed.screen.Registers()[entry];
      const auto& b = loaded.screen.Registers()[entry];
      ASSERT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << "entry " << entry;
    }
  }
  // A load that worked loaded something: the map's start, the texels, the colours.
  Outcome m, p;
  // The parsers work on the bytes alone, so no file of this name has to exist.
  LoadInto(m, [&](Outcome& o) { world::ParseMap(map, "MAP.DAT", *o.world); });
  EXPECT_EQ(m.world->startColumn, 3);
  // ClosedMapText was given the cell 6, 6 with value 2. Both coordinates are equal, so this holds
  // whichever of them is multiplied by the side.
  EXPECT_EQ(m.world->mapGrid[6 * engine::kGridArraySide + 6], 2);
  LoadInto(p, [&](Outcome& o) { world::ParsePalette(palette, "TEXTURE.PAL", o.screen); });
  // Entry 5 starts at byte 3 * 5 = 15, its red, of which the register keeps the low six bits.
  EXPECT_EQ(p.screen.Registers()[5].red, static_cast<uint8_t>(palette[15]) & 63);
}

}  // namespace
}  // namespace torveld
