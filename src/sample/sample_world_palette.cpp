/*
 * Builds the 256-entry palette from sixteen rows of colour stops and writes it out as 768 bytes.
 * Layout spreads each recipe's stops over its row, passing over the entries IsFixedEntry names,
 * and records the entries used as that recipe's ramp; the entries passed over then get their
 * colours by hand. Colours stay fractional on a 0 to 63 scale until SamplePalette rounds them.
 */
#include "sample/sample_world_palette.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "format/world_format.h"
#include "sample/sample_world.h"

namespace torveld::sample {
namespace {

struct RampRecipe {
  RampId id;
  int row;
  std::vector<Colour> stops;  // evenly spread from the darkest to the lightest entry
};

// An entry named here is left out of its row's ramp, so Layout must also colour it by hand, or it
// stays black.
bool IsFixedEntry(int e) {
  if (e == 0 || e == format::kCeilingColour || e == format::kFloorColour ||
      e == format::kSecondTitleColour || e == format::kTitleColour ||
      e == format::kWaitMessageColour) {
    return true;
  }
  return std::find(std::begin(kJointEntries), std::end(kJointEntries), e) !=
         std::end(kJointEntries);
}

Colour Mix(const Colour& a, const Colour& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Needs at least two stops. With four, t = 0.5 gives position 1.5, halfway from stop 1 to stop 2.
Colour StopAt(const std::vector<Colour>& stops, double t) {
  double position = t * (stops.size() - 1);
  // At t = 1 the position is the last stop itself; the cap keeps i + 1 in range, so four stops
  // give i = 2 and a full mix into stop 3.
  size_t i = std::min(static_cast<size_t>(position), stops.size() - 2);
  return Mix(stops[i], stops[i + 1], position - i);
}

// Colours in 8-bit terms, the way a designer picks them.
Colour C8(double r, double g, double b) {
  return {r * 63 / 255, g * 63 / 255, b * 63 / 255};
}

}  // namespace

const PaletteLayout& Layout() {
  static const PaletteLayout layout = [] {
    PaletteLayout p;
    const std::vector<RampRecipe> recipes = {
        {kGreyRamp, 0, {C8(14, 14, 14), C8(120, 120, 120), C8(245, 245, 245)}},
        {kStoneRamp, 1, {C8(28, 29, 34), C8(104, 106, 112), C8(170, 170, 168), C8(226, 224, 216)}},
        {kBrickRamp, 2, {C8(48, 16, 12), C8(124, 44, 30), C8(172, 78, 50), C8(222, 140, 104)}},
        {kMortarRamp, 3, {C8(58, 56, 54), C8(138, 134, 128), C8(204, 198, 186)}},
        {kWoodRamp, 4, {C8(38, 20, 8), C8(104, 62, 28), C8(160, 108, 56), C8(222, 172, 110)}},
        {kDarkWoodRamp, 5, {C8(22, 10, 6), C8(76, 36, 20), C8(140, 78, 46), C8(196, 132, 88)}},
        {kSteelRamp, 6, {C8(18, 22, 30), C8(78, 88, 104), C8(146, 158, 174), C8(222, 230, 240)}},
        {kRustRamp, 7, {C8(46, 18, 6), C8(130, 66, 22), C8(196, 124, 52), C8(240, 200, 120)}},
        {kTealRamp, 8, {C8(8, 34, 40), C8(24, 96, 104), C8(70, 158, 160), C8(170, 228, 222)}},
        {kCreamRamp, 9, {C8(100, 92, 70), C8(196, 184, 150), C8(250, 242, 216)}},
        {kMossRamp, 10, {C8(18, 30, 10), C8(56, 92, 28), C8(110, 150, 50), C8(176, 208, 100)}},
        {kSandRamp, 11, {C8(58, 44, 28), C8(136, 110, 74), C8(196, 168, 120), C8(244, 226, 184)}},
        {kFlameRamp, 12, {C8(90, 14, 0), C8(210, 70, 0), C8(255, 170, 20), C8(255, 248, 200)}},
        {kSkyRamp, 13, {C8(14, 26, 66), C8(54, 102, 176), C8(120, 170, 230), C8(220, 236, 255)}},
        {kIronRamp, 14, {C8(40, 40, 46), C8(84, 84, 94), C8(140, 140, 152)}},
        {kBlueRamp, 15, {C8(10, 14, 48), C8(36, 56, 140), C8(90, 120, 210), C8(190, 210, 250)}},
    };
    for (const RampRecipe& recipe : recipes) {
      std::vector<int> entries;
      for (int e = recipe.row * 16; e < recipe.row * 16 + 16; ++e) {
        if (!IsFixedEntry(e)) entries.push_back(e);
      }
      for (size_t i = 0; i < entries.size(); ++i) {
        // Row 14 loses 0xE0 to 0xE4 and keeps 11 entries, so i / 10 still runs from 0 to 1 and
        // reaches both end stops. A row must keep at least two entries, or the divisor is zero.
        p.colours[entries[i]] = StopAt(recipe.stops, static_cast<double>(i) / (entries.size() - 1));
      }
      // Stored by id, not by row: kJointRamp comes before kIronRamp in the enum, so iron is ramp
      // 15 on row 14.
      p.ramps[recipe.id] = entries;
    }
    // The joints of the stone blocks: deep, nearly black greys.
    for (int i = 0; i < 6; ++i) {
      // Already on the 0 to 63 scale, so without C8: (4, 4, 6) at 0xE0 up to (9, 9, 11) at 0xFD.
      p.colours[kJointEntries[i]] = {4.0 + i, 4.0 + i, 6.0 + i};
      p.ramps[kJointRamp].push_back(kJointEntries[i]);
    }
    p.colours[0] = {0, 0, 0};
    p.colours[format::kCeilingColour] = C8(50, 56, 72);         // dusk slate
    p.colours[format::kFloorColour] = C8(92, 80, 66);           // worn flagstone brown
    p.colours[format::kTitleColour] = C8(255, 204, 64);         // title gold
    p.colours[format::kSecondTitleColour] = C8(128, 208, 255);  // title sky blue
    p.colours[format::kWaitMessageColour] = C8(250, 244, 220);  // wait message ivory
    return p;
  }();
  return layout;
}

}  // namespace torveld::sample

namespace torveld::sample {

std::string SamplePalette() {
  std::string bytes;
  for (const sample::Colour& colour : sample::Layout().colours) {
    for (double v : {colour.r, colour.g, colour.b}) {
      // Rounds to nearest: the green of title gold, 204 * 63 / 255 = 50.4, becomes 50.
      bytes.push_back(static_cast<char>(std::clamp(static_cast<int>(std::floor(v + 0.5)), 0, 63)));
    }
  }
  return bytes;
}

}  // namespace torveld::sample
