// The sample world's palette: sixteen rows of sixteen entries. Most rows are
// ramps of one material from dark to light; the entries the viewer gives a
// fixed role (0, 36, 120, 160, 161, 215) and the header bytes of the texture
// file (see kJointRamp) are set by hand and left out of the ramps around
// them. The textures are painted in ramps, so the palette and the painters
// share this layout.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace torveld::sample {

struct Colour {
  double r, g, b;  // 0..63
};

enum RampId {
  kGreyRamp,
  kStoneRamp,
  kBrickRamp,
  kMortarRamp,
  kWoodRamp,
  kDarkWoodRamp,
  kSteelRamp,
  kRustRamp,
  kTealRamp,
  kCreamRamp,
  kMossRamp,
  kSandRamp,
  kFlameRamp,
  kSkyRamp,
  kJointRamp,
  kIronRamp,
  kBlueRamp,
  kRampCount
};

// The six header bytes that are palette indices of texture 1 column 0
// (0xFD, the segment and offset bytes, 0xE0 of the length; its 0x00 is
// black): the joints of texture 1 are drawn with exactly these entries.
inline constexpr uint16_t kHeaderSegment = 0xE2E1;
inline constexpr uint16_t kHeaderOffset = 0xE4E3;
inline constexpr int kJointEntries[6] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xFD};

struct PaletteLayout {
  std::array<Colour, 256> colours{};
  std::array<std::vector<int>, kRampCount> ramps;
};

// Built once, on first use.
const PaletteLayout& Layout();

}  // namespace torveld::sample
