// The 16 x 16 grid as the viewer reads it from the map's lines.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "format/world_format.h"

namespace torveld::check {

struct MapGridView {
  // value[row][column], both 1..16; row 0 and column 0 are unused.
  std::array<std::array<int, format::kMapSide + 1>, format::kMapSide + 1> value{};
  // Every start marker "A" among the first 16 characters of the first 16
  // lines, as (row, column) in reading order; the viewer starts at the last.
  std::vector<std::pair<int, int>> markers;

  bool IsWall(int row, int column) const { return value[row][column] != 0; }
};

// Cells from the first 16 lines (fewer lines leave their rows open): a
// digit gives its value, everything else 0, "A" marks the start.
MapGridView GridFromLines(const std::vector<std::string>& lines);

}  // namespace torveld::check
