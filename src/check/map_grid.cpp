/*
 * Turns a map's text lines into a one-based grid of cell values and a list of start positions.
 */
#include "check/map_grid.h"

namespace torveld::check {

MapGridView GridFromLines(const std::vector<std::string>& lines) {
  MapGridView grid;
  for (int row = 1; row <= format::kMapSide && row <= static_cast<int>(lines.size()); ++row) {
    const std::string& line = lines[row - 1];
    for (int column = 1; column <= format::kMapSide && column <= static_cast<int>(line.size());
         ++column) {
      char ch = line[column - 1];
      grid.value[row][column] = ch >= '0' && ch <= '9' ? ch - '0' : 0;
      // An "A" is no digit, so its cell is already 0, an open one.
      if (ch == format::kMapStartMarker) grid.markers.emplace_back(row, column);
    }
  }
  return grid;
}

}  // namespace torveld::check
