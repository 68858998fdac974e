#include "world/map_file.h"

#include "engine/engine_state.h"
#include "engine/numeric.h"
#include "format/world_format.h"
#include "world/file_access.h"

namespace torveld::world {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// The line reader, fed one byte at a time: NUL bytes and the end of data
// are dealt with before a byte arrives here. Only the first `keep`
// characters of each line are kept, so a long line costs no memory.
struct LineReader {
  size_t keep = 0;
  int limit = 0;
  std::vector<std::string> lines;
  std::string current;
  bool inLine = false;
  bool afterBareLineFeed = false;  // a CR right after a bare LF is a character
  bool swallowLineFeed = false;    // an LF right after a line-ending CR belongs to it
  // Where in the data each kept character of each line lies, when asked.
  std::vector<std::vector<size_t>>* offsets = nullptr;
  size_t at = 0;  // the offset of the byte being fed
};

bool Done(const LineReader& reader) {
  return static_cast<int>(reader.lines.size()) >= reader.limit;
}

void Feed(LineReader& reader, char byte) {
  if (reader.swallowLineFeed) {
    reader.swallowLineFeed = false;
    if (byte == kLineFeed) return;
  }
  if (Done(reader)) return;
  if (!reader.inLine) {  // this byte begins a line
    reader.inLine = true;
    reader.current.clear();
    reader.afterBareLineFeed = false;
  }
  if (byte == kCarriageReturn && !reader.afterBareLineFeed) {
    reader.lines.push_back(reader.current);
    reader.inLine = false;
    reader.swallowLineFeed = true;
    return;
  }
  reader.afterBareLineFeed = byte == kLineFeed;
  if (reader.current.size() < reader.keep) {
    if (reader.offsets != nullptr) {
      if (reader.current.empty()) reader.offsets->emplace_back();
      reader.offsets->back().push_back(reader.at);
    }
    reader.current += byte;
  }
}

// The end of data ends the last line, which needs no line end.
void Finish(LineReader& reader) {
  if (reader.inLine && !Done(reader)) reader.lines.push_back(reader.current);
  reader.inLine = false;
}

// Feed a block of file bytes; false once the data has ended (a 0x1A).
bool FeedBlock(LineReader& reader, std::string_view block) {
  for (char byte : block) {
    if (byte != '\0') {
      if (byte == format::kMapEndOfData) return false;
      Feed(reader, byte);
    }
    ++reader.at;
  }
  return true;
}

// The value of the character at position `col` (1-based) of a line: a digit
// gives its value; every other character, and a position past the line's end,
// gives 0.
int16_t CellValue(const std::string& line, int16_t col) {
  if (col > static_cast<int16_t>(line.size())) return 0;
  char piece = line[static_cast<size_t>(col - 1)];
  if (piece < '0' || piece > '9') return 0;
  // The conversion of one decimal digit is exact.
  return engine::RoundToInt(engine::IntToReal(piece - '0'));
}

}  // namespace

std::vector<std::string> SplitMapLines(std::string_view data, int limit) {
  LineReader reader;
  reader.keep = std::string::npos;
  reader.limit = limit;
  FeedBlock(reader, data);
  Finish(reader);
  return std::move(reader.lines);
}

std::vector<std::vector<size_t>> MapCharacterOffsets(std::string_view data, int limit,
                                                     size_t keep) {
  std::vector<std::vector<size_t>> offsets;
  LineReader reader;
  reader.keep = keep;
  reader.limit = limit;
  reader.offsets = &offsets;
  FeedBlock(reader, data);
  Finish(reader);
  // A line without characters has no offsets: one empty entry stands for it.
  std::vector<std::vector<size_t>> rows;
  size_t next = 0;
  for (const std::string& line : reader.lines) {
    rows.push_back(line.empty() ? std::vector<size_t>{} : std::move(offsets[next++]));
  }
  return rows;
}

static void ReadMap(const WorldInput& input, const std::string& fileName, engine::World& world) {
  OpenFile file = OpenForReading(input, engine::Step::kMapOpen);
  const int16_t rows = format::kMapSide;  // the bound is taken once
  LineReader reader;
  reader.keep = static_cast<size_t>(format::kMapSide);
  reader.limit = rows;
  uint8_t block[4096];
  for (size_t budget = ReadBudget(file), want = 0; !Done(reader) && budget > 0; budget -= want) {
    size_t got = ReadBlock(file, block, want = budget < sizeof block ? budget : sizeof block,
                           engine::Step::kMapRead);
    if (!FeedBlock(reader, {reinterpret_cast<const char*>(block), got}) || got < want) {
      break;
    }
  }
  Finish(reader);
  for (int16_t row = 1; row <= rows; ++row) {
    if (row > static_cast<int16_t>(reader.lines.size())) {
      const size_t read = reader.lines.size();
      const std::string why = "the map ends after " + std::to_string(read) +
                              (read == 1 ? " line" : " lines") +
                              "; it needs 16 (lines end in CR LF or CR; LF alone does not end one)";
      engine::FailOn(fileName, engine::kInputPastEnd, 0, why, engine::Step::kMapShort);
    }
    const std::string& line = reader.lines[static_cast<size_t>(row - 1)];
    const int16_t columns = format::kMapSide;  // taken again for every row
    for (int16_t col = 1; col <= columns; ++col) {
      // The value is stored before the marker test, for every position.
      world.mapGrid[row * engine::kGridArraySide + col] = CellValue(line, col);
      if (col <= static_cast<int16_t>(line.size()) &&
          line[static_cast<size_t>(col - 1)] == format::kMapStartMarker) {
        world.startColumn = col;
        world.startRow = row;
      }
    }
  }
  file.Close();
}

void LoadMap(const WorldInput& input, engine::World& world) {
  ReadMap(input, input.name, world);
}

void LoadMap(const std::string& fileName, engine::World& world) {
  LoadMap(WorldInput::File(fileName), world);
}

void ParseMap(std::string_view bytes, const std::string& name, engine::World& world) {
  LoadMap(WorldInput::Bytes(name, bytes), world);
}

}  // namespace torveld::world
