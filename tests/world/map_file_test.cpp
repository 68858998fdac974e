/*
 * Checks the map reader at three levels: whole files through LoadMap, raw bytes through ParseMap,
 * and the helpers that split lines, locate characters and turn errno values into run-time errors.
 * The builders at the top make map text, and LoadError turns a thrown RunTimeError into a number,
 * so a table can list success as 0 beside the error codes. The tests of reading then look at the
 * grid and the start position in the World. File tests write into a temporary directory, while
 * line rules go in as bytes. Column and row numbers count from 1.
 */
#include "world/map_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "support/temp_dir.h"
#include "world/file_access.h"

namespace torveld::world {
namespace {

using torveld::testing::TempDir;

// Sixteen CR LF lines of a closed room with the marker at (2, 2).
std::string ClosedMap() {
  std::string map;
  for (int row = 1; row <= 16; ++row) {
    for (int col = 1; col <= 16; ++col) {
      bool border = row == 1 || row == 16 || col == 1 || col == 16;
      // The border is decided before the marker, so the marker must lie inside rows and columns 2
      // to 15 to appear at all.
      map += border ? '1' : (row == 2 && col == 2) ? 'A' : '0';
    }
    map += "\r\n";
  }
  return map;
}

// `count` lines "0..." with the given line end.
std::string Lines(int count, std::string_view end = "\r\n") {
  std::string map;
  // The view is made a string first because a string and a string_view have no common operator+.
  for (int i = 0; i < count; ++i) map += std::string(16, '0') + std::string(end);
  return map;
}

// The error of loading `path` (0 for none), into `into` when given.
int LoadError(const std::string& path, engine::World* into = nullptr) {
  engine::World scratch;
  try {
    // Only RunTimeError becomes a number; any other exception passes through and fails the test
    // that called.
    world::LoadMap(path, into != nullptr ? *into : scratch);
  } catch (const engine::RunTimeError& error) {
    return error.number();
  }
  return 0;
}

// Gives each test a new World and a temporary directory of its own, so neither cells nor files
// carry over from one test to the next.
class MapFile : public ::testing::Test {
 protected:
  void SetUp() override { world_ = std::make_unique<engine::World>(); }
  // Rows are 17 cells wide because index 0 is kept in both directions: Cell(2, 10) reads
  // mapGrid[172].
  int16_t Cell(int x, int y) { return world_->mapGrid[y * 17 + x]; }
  TempDir dir;
  std::unique_ptr<engine::World> world_;
};

TEST_F(MapFile, LoadsAClosedMapAndItsMarker) {
  world::LoadMap(dir.Write("MAP.DAT", ClosedMap()), *world_);
  EXPECT_EQ(world_->startColumn, 2);
  EXPECT_EQ(world_->startRow, 2);
  EXPECT_EQ(Cell(1, 1), 1);
  EXPECT_EQ(Cell(16, 16), 1);
  EXPECT_EQ(Cell(2, 2), 0);  // the marker is open floor
  EXPECT_EQ(Cell(8, 8), 0);
  for (int i = 0; i <= 16; ++i) {
    EXPECT_EQ(Cell(0, i), 0);  // row 0 and column 0 are never filled
    EXPECT_EQ(Cell(i, 0), 0);
  }
}

// The line rules, case by case: the file's bytes and the cells of rows 1 and
// 2 (and 3 where it matters) that they give, written as the 16 values.
struct LineCase {
  const char* name;
  std::string bytes;
  std::string row1, row2;
};

std::string Cells(const std::string& digits) {
  // Takes at most 16 digits; a longer string would make the unsigned subtraction wrap round.
  return digits + std::string(16 - digits.size(), '0');
}

TEST_F(MapFile, LineRules) {
  const std::string rest = Lines(14);  // rows 3..16, so every case loads
  const LineCase cases[] = {
      {"short line", "12\r\n" + Lines(1) + rest, Cells("12"), Cells("")},
      {"long line uses 16", std::string("1234567890123456789") + "\r\n9\r\n" + rest,
       "1234567890123456", Cells("9")},
      {"CR only", "3\r4\r" + rest, Cells("3"), Cells("4")},
      {"empty line", "\r\n5\r\n" + rest, Cells(""), Cells("5")},
      {"non-digits are open", "a A\t.x9\r\n" + Lines(1) + rest, Cells("0000009"), Cells("")},
      {"bare LF is a character", "1\n2\r\n3\r\n" + rest, Cells("102"), Cells("3")},
      {"CR after bare LF is a character", "1\n\r2\r\n3\r\n" + rest, Cells("1002"), Cells("3")},
      {"LF CR LF CR are four characters", "\n\r\n\r5\r\n6\r\n" + rest, Cells("00005"), Cells("6")},
      {"LF CR CR ends at the second CR", "\n\r\r7\r\n" + rest, Cells(""), Cells("7")},
      {"NUL dropped",
       std::string("1\0"
                   "2\r\0\n3\r\n",
                   9) +
           rest,
       Cells("12"), Cells("3")},
      {"CR LF LF gives an empty line", "1\r\n\n" + rest + "0\r\n", Cells("1"), Cells("0")},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new World for each case, or cells left by the case before could hide a row that was not
    // written.
    world_ = std::make_unique<engine::World>();
    world::ParseMap(c.bytes, "MAP.DAT", *world_);
    std::string row1, row2;
    for (int x = 1; x <= 16; ++x) {
      // One character per cell, so this shows values 0 to 9 only; a failure then prints the whole
      // row at once.
      row1 += static_cast<char>('0' + Cell(x, 1));
      row2 += static_cast<char>('0' + Cell(x, 2));
    }
    EXPECT_EQ(row1, c.row1);
    EXPECT_EQ(row2, c.row2);
  }
}

TEST_F(MapFile, LastMarkerInReadingOrderWins) {
  std::string map = Lines(16);
  map[2 * 18 + 4] = 'A';  // line 3, character 5
  map[8 * 18 + 1] = 'A';  // line 9, character 2
  world::ParseMap(map, "MAP.DAT", *world_);
  EXPECT_EQ(world_->startColumn, 2);
  EXPECT_EQ(world_->startRow, 9);
}

TEST_F(MapFile, MarkersOutsideTheGridAndLowercaseAreIgnored) {
  std::string map;
  for (int i = 0; i < 16; ++i) map += std::string(16, '0') + "A\r\n";  // character 17
  map += "A\r\n";                                                      // line 17
  map[0] = 'a';
  world::ParseMap(map, "MAP.DAT", *world_);
  // Both stay 0 as in a new World, which no marker can give because columns and rows count from 1.
  EXPECT_EQ(world_->startColumn, 0);
  EXPECT_EQ(world_->startRow, 0);
}

TEST_F(MapFile, EndOfDataRules) {
  struct {
    const char* name;
    std::string bytes;
    int error;
  } cases[] = {
      {"empty file", "", engine::kInputPastEnd},
      {"15 lines ended by CR LF", Lines(15), engine::kInputPastEnd},
      {"16th line without a line end", Lines(15) + "1111111111111111", 0},
      {"17 or more lines", Lines(20), 0},
      {"0x1A in line 10",
       Lines(9) +
           "12\x1A"
           "34\r\n" +
           Lines(6),
       engine::kInputPastEnd},
      {"0x1A right after line 16", Lines(16) + "\x1A", 0},
      {"a line of NULs has not begun", Lines(15) + std::string(5, '\0'), engine::kInputPastEnd},
      {"LF-only line ends read as one line", Lines(16, "\n"), engine::kInputPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_ = std::make_unique<engine::World>();
    EXPECT_EQ(LoadError(dir.Write("MAP.DAT", c.bytes)), c.error);
  }
}

TEST_F(MapFile, ZeroOneAEndsLineTenThere) {
  world_ = std::make_unique<engine::World>();
  std::string map = Lines(9) +
                    "12\x1A"
                    "34\r\n";
  EXPECT_EQ(LoadError(dir.Write("MAP.DAT", map), world_.get()), engine::kInputPastEnd);
  EXPECT_EQ(Cell(1, 10), 1);  // rows before the failing one are in place
  EXPECT_EQ(Cell(2, 10), 2);
  EXPECT_EQ(Cell(3, 10), 0);
}

TEST_F(MapFile, OpenFailures) {
  // This must run before the directory of the same name is made below, which changes the answer
  // for the same path.
  EXPECT_EQ(LoadError(dir.File("MAP.DAT")), engine::kFileNotFound);
  EXPECT_EQ(LoadError(dir.File("no-such-directory/MAP.DAT")), engine::kPathNotFound);
  dir.Write("plain", "x");
  EXPECT_EQ(LoadError(dir.File("plain/MAP.DAT")), engine::kPathNotFound);
  std::filesystem::create_directory(dir.path() / "MAP.DAT");
  EXPECT_EQ(LoadError(dir.File("MAP.DAT")), engine::kPathFileAccessError);
}

TEST_F(MapFile, ALockHeldForWritingIsAConflict) {
  std::string path = dir.Write("MAP.DAT", ClosedMap());
  int holder = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  // flock locks belong to the open file, not the process, so the loader's own open of the path
  // conflicts even within this one program.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(LoadError(path), engine::kPermissionDenied);
  ::close(holder);
  // Closing the only descriptor released the lock, so the same path loads now.
  EXPECT_EQ(LoadError(path), 0);
}

TEST(OpenFailureError, MapsTheOperatingSystemsReasons) {
  EXPECT_EQ(world::OpenFailureError(EACCES, "MAP.DAT"), engine::kPathFileAccessError);
  EXPECT_EQ(world::OpenFailureError(EPERM, "MAP.DAT"), engine::kPathFileAccessError);
  EXPECT_EQ(world::OpenFailureError(ENOENT, "MAP.DAT"), engine::kFileNotFound);
  // ENOENT alone does not tell a missing file from a missing directory; the path given with it
  // decides between the two errors.
  EXPECT_EQ(world::OpenFailureError(ENOENT, "/no/such/dir/MAP.DAT"), engine::kPathNotFound);
  EXPECT_EQ(world::OpenFailureError(ENOTDIR, "x/MAP.DAT"), engine::kPathNotFound);
  EXPECT_EQ(world::OpenFailureError(EWOULDBLOCK, "MAP.DAT"), engine::kPermissionDenied);
  EXPECT_EQ(world::OpenFailureError(EMFILE, "MAP.DAT"), engine::kTooManyFiles);
}

TEST(SplitMapLines, KeepsWholeLinesForTools) {
  // The first line comes back with all its 20 characters, so the 10 is no limit on line length.
  auto lines = world::SplitMapLines("12345678901234567890\r\nab\rc", 10);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "12345678901234567890");
  EXPECT_EQ(lines[1], "ab");
  EXPECT_EQ(lines[2], "c");
  // Bare LFs are characters, so this is one line of six characters, not three lines.
  EXPECT_EQ(world::SplitMapLines("1\n2\n3\n", 16).size(), 1u);
}

// Each kept character's offset is where that character lies, line by line
// as the loader splits them; nothing else is counted.
TEST(MapCharacterOffsets, PointAtTheCharactersTheLoaderReads) {
  struct Case {
    std::string data;
    std::vector<std::vector<size_t>> offsets;
  };
  const std::vector<Case> cases = {
      {"12\r\n34\r\n", {{0, 1}, {4, 5}}},
      {"12\r34", {{0, 1}, {3, 4}}},
      {std::string("\0\0"
                   "1\0"
                   "2\r\n3",
                   8),
       {{2, 4}, {7}}},                     // NULs are skipped, not counted as characters
      {"1234\r\n5", {{0, 1, 2}, {6}}},     // a long line: only the kept characters
      {"1\n2\n3\r\n4", {{0, 1, 2}, {7}}},  // bare LFs are characters of line 1
      {"\r\n5", {{}, {2}}},                // an empty line has no characters
      {"12\x1a"
       "34",
       {{0, 1}}},  // the data ends at 0x1A
  };
  for (const Case& test : cases) {
    // At most 3 characters a line are kept here, so "1234" gives the offsets 0, 1 and 2 only.
    EXPECT_EQ(world::MapCharacterOffsets(test.data, 16, 3), test.offsets)
        << ::testing::PrintToString(test.data);
    const auto lines = world::SplitMapLines(test.data, 16);
    const auto offsets = world::MapCharacterOffsets(test.data, 16, 3);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same row.
    ASSERT_EQ(lines.size(), offsets.size());
    for (size_t row = 0; row < lines.size(); ++row) {
      // Runs over the kept offsets, not the line, which may be longer than the 3 kept.
      for (size_t column = 0; column < offsets[row].size(); ++column) {
        EXPECT_EQ(test.data[offsets[row][column]], lines[row][column]);
      }
    }
  }
}

}  // namespace
}  // namespace torveld::world
