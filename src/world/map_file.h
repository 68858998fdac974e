// The map file: 16 text lines of 16 characters, a digit per cell ("0" open
// floor, "1".."9" walls) and "A" for the start cell, CR LF or CR line ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"
#include "format/world_format.h"
#include "world/file_access.h"

namespace torveld::world {

// Read the first 16 lines of the map file into the world's mapGrid (x and y
// 1..16) and record the last start marker in startColumn and startRow. Errors: 53 a
// missing file, 76 a missing directory, 70 a conflicting lock, 75 access
// refused, 62 data ending before a line has begun.
void LoadMap(const std::string& fileName, engine::World& world);
// The same from any input (world/file_access.h); a missing one is 53.
void LoadMap(const WorldInput& input, engine::World& world);
// The same on the map's bytes, `name` naming them in the error's report.
void ParseMap(std::string_view bytes, const std::string& name, engine::World& world);

// The line rules on bytes already in memory: NUL bytes are dropped first;
// the data ends at the end or at a 0x1A; CR ends a line and swallows one LF
// after it; a bare LF is a character of its line, and so is a CR directly
// after a bare LF. Returns the lines that begin, in order, at most `limit`.
std::vector<std::string> SplitMapLines(std::string_view data, int limit);

}  // namespace torveld::world
