#include "sample/sample_world.h"

#include <array>
#include <cstdint>

#include "format/texture_header.h"
#include "format/world_format.h"
#include "sample/sample_world_painters.h"
#include "sample/sample_world_palette.h"

namespace torveld::sample {
namespace {

// ---------------------------------------------------------------------------
// The map. The player starts at the top of a torch-lit stone hall in the
// north-west, facing south down it. The hall meets a corridor running east
// past a wooden study to a brick gallery with windows on its east wall; to
// the south lie a steel workshop, a tiled bath in the east and a mossy
// cellar in the south-east corner.
//
// Torches (7) sit in north-south runs of stone (1) and windows (8) in
// north-south runs of brick (2): their faces along y then show the torch and
// the window set into the same shaded stone or brick as their neighbours.
constexpr const char* kSampleMapRows[format::kMapSide] = {
    "1111111111222222",  //
    "1A01333333200002",  //
    "1001300003200008",  //
    "7007300003022002",  //
    "1001300003000002",  //
    "1001330333022008",  //
    "7000000000000002",  //
    "1001110111220222",  //
    "1007000001500005",  //
    "4440000001500005",  //
    "4000000001550555",  //
    "4004440000000005",  //
    "4004000006660666",  //
    "4000000006000006",  //
    "4000040000000006",  //
    "4444444444666666",  //
};

void PutTexture(std::string& file, int texture,
                const std::array<uint8_t, format::kTextureBytes>& texels) {
  const size_t base = static_cast<size_t>(texture - 1) * format::kTextureBytes;
  for (size_t i = 0; i < texels.size(); ++i) {
    file[base + i] = static_cast<char>(texels[i]);
  }
}

}  // namespace

std::string SampleMap() {
  std::string map;
  for (const char* row : kSampleMapRows) {
    map += row;
    map += "\r\n";
  }
  return map;
}

std::string SampleTextures() {
  std::string file(format::kTextureFileBytes, '\0');
  PutTexture(file, 1, Resolve(StoneBlocks(kLit, 100)));
  PutTexture(file, 2, Resolve(Bricks(kLit, 200)));
  PutTexture(file, 3, Resolve(WoodPlanks(kLit, 300)));
  PutTexture(file, 4, Resolve(MetalPanels(kLit, 400)));
  PutTexture(file, 5, Resolve(Tiles(kLit, 500)));
  PutTexture(file, 6, Resolve(MossyCobbles(kLit, 600)));
  // The faces along y: the same walls in shade. 7 and 8 also serve as the
  // faces along x of values 7 and 8, whose faces along y, 13 and 14, add the
  // torch and the window to the same shaded stone and brick.
  PutTexture(file, 7, Resolve(StoneBlocks(kShaded, 100)));
  PutTexture(file, 8, Resolve(Bricks(kShaded, 200)));
  PutTexture(file, 9, Resolve(WoodPlanks(kShaded, 300)));
  PutTexture(file, 10, Resolve(MetalPanels(kShaded, 400)));
  PutTexture(file, 11, Resolve(Tiles(kShaded, 500)));
  PutTexture(file, 12, Resolve(MossyCobbles(kShaded, 600)));
  PutTexture(file, 13, Resolve(TorchOnStone(100)));
  PutTexture(file, 14, Resolve(WindowInBrick(200)));
  // The header takes the place of texture 1's first seven texels, all in
  // the joint at the top of column 0, and reads as joint colours there.
  file.replace(0, format::kTextureHeaderBytes,
               format::TextureHeader(kHeaderSegment, kHeaderOffset));
  return file;
}

std::vector<WorldFile> SampleWorld() {
  return {{std::string(format::kMapFileName), SampleMap()},
          {std::string(format::kPaletteFileName), SamplePalette()},
          {std::string(format::kTextureFileName), SampleTextures()}};
}

}  // namespace torveld::sample
