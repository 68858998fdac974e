// The map's checks: its lines and their ends, the characters of the grid,
// the start marker and the border, as the viewer's map loader reads them.
#include <algorithm>
#include <optional>
#include <string_view>

#include "check/check_findings.h"
#include "check/map_grid.h"
#include "check/map_line_ends.h"
#include "world/map_file.h"

namespace torveld::check {
namespace {

// The bytes the viewer reads: up to the first 0x1A, without NUL bytes.
std::string DataAsRead(const std::string& bytes) {
  // Dropped NUL bytes move later characters left, so a position in the result can differ from the
  // file's; findings that name a file offset take it from the raw bytes instead.
  std::string data;
  for (char ch : bytes) {
    if (ch == format::kMapEndOfData) break;
    if (ch != '\0') data += ch;
  }
  return data;
}

// Text of two bytes a character: within the first line's worth, every
// other byte 0 and the rest not.
bool LooksLikeUtf16(const std::string& bytes) {
  if (bytes.size() < 8) return false;
  // Whole pairs only, at most 17 of them: 9 bytes give a span of 8, and 41 bytes give 34.
  const size_t span = std::min<size_t>(bytes.size() & ~size_t{1}, 34);
  // A digit '1' is 00 31 in big-endian text (zero at even offsets) and 31 00 in little-endian text
  // (zero at odd offsets).
  for (int zeroAt : {0, 1}) {
    bool pattern = true;
    for (size_t i = 0; i < span && pattern; ++i) {
      // Both halves must hold, a zero at the chosen offsets and none at the others, so 8-bit text
      // with a few stray NUL bytes does not match.
      pattern = (static_cast<int>(i % 2) == zeroAt) == (bytes[i] == '\0');
    }
    if (pattern) return true;
  }
  return false;
}

// The UTF-8 byte order mark some editors put before the text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The characters of the first `count` lines (at most 16): their length, and
// each of the first 16 characters. `markLength` characters at the start of
// line 1 are a byte order mark, reported on its own.
void CheckLineContent(Findings& out, const std::vector<std::string>& lines, int count,
                      int markLength) {
  int strange = 0, nines = 0, longLines = 0, shortLines = 0;
  std::vector<int> blankEnds;  // lines that end in blanks after character 16
  // k and j count from 1, as findings do, hence the k - 1 and j - 1 in the indexing. `lines` may
  // be longer than `count` because CheckMap pads it; the padding is not looked at here.
  for (int k = 1; k <= format::kMapSide && k <= count; ++k) {
    const std::string& line = lines[k - 1];
    int length = static_cast<int>(line.size());
    // A byte order mark pushes line 1 right: its last characters fall off,
    // as the mark's finding says.
    bool pushedOff = k == 1 && markLength > 0 && length <= format::kMapSide + markLength;
    // Left empty on purpose: 16 digits behind a three-byte mark make 19 characters, and the mark's
    // own finding already explains the overflow. A 20th character would be reported as a long
    // line.
    if (length > format::kMapSide && pushedOff) {
    } else if (length > format::kMapSide) {
      bool blanks = line.find_first_not_of(" \t", format::kMapSide) == std::string::npos;
      if (blanks) {
        blankEnds.push_back(k);
      } else {
        out.Often(longLines, Severity::kWarning, k, format::kMapSide + 1,
                  "line has " + std::to_string(length) +
                      " characters; the viewer reads only the first 16 and ignores the rest");
      }
    } else if (length < format::kMapSide) {
      // The column is that of the first missing cell: a line of 12 characters is reported at
      // column 13, with cells 13 to 16 open.
      out.Often(shortLines, Severity::kWarning, k, length + 1,
                length == 0 ? std::string("empty line: the whole row is open floor")
                : length == format::kMapSide - 1
                    ? "line has 15 characters; cell 16 of this row is open floor"
                    : "line has " + Plural(length, "character", "characters") + "; cells " +
                          std::to_string(length + 1) + " to 16 of this row are open floor");
    }
    for (int j = k == 1 ? markLength + 1 : 1; j <= format::kMapSide && j <= length; ++j) {
      char ch = line[j - 1];
      if (ch == '9') {
        out.Often(nines, Severity::kWarning, k, j,
                  "wall value 9: its faces along y would show texture 15, which the texture "
                  "file does not hold; the viewer draws them in palette colour 0 (black). "
                  "Values 1 to 8 have textures on both faces");
      } else if (ch == 'a') {
        // Tested ahead of the general case below, which would also catch it but could not point to
        // the capital letter. Both share one counter and so one limit.
        out.Often(strange, Severity::kWarning, k, j,
                  "lowercase 'a' is not the start marker (that is 'A'); it reads as open floor");
      } else if ((ch < '0' || ch > '9') && ch != format::kMapStartMarker && ch != '\n') {
        // An LF is passed over here because CheckMap reports it with a message of its own.
        out.Often(strange, Severity::kWarning, k, j,
                  Shown(ch) + " is not a cell digit; the viewer reads it as open floor (0)");
      }
    }
  }
  // Blanks an editor leaves at line ends are harmless: one note for them all.
  if (blankEnds.size() == 1) {
    out.Note("line " + std::to_string(blankEnds[0]) +
                 " ends in blanks after character 16; they are not read",
             blankEnds[0], format::kMapSide + 1);
  } else if (!blankEnds.empty()) {
    // The lines are in rising order, so they are consecutive exactly when the distance fits their
    // number: 3, 4, 5, 6 give 6 - 3 + 1 = 4 and read "3 to 6", while 2, 5, 6 give 5, not 3, and
    // read "the first 2".
    const bool run = blankEnds.back() - blankEnds.front() + 1 == static_cast<int>(blankEnds.size());
    out.Note(std::to_string(blankEnds.size()) + " lines (" +
             (run ? std::to_string(blankEnds.front()) + " to " + std::to_string(blankEnds.back())
                  : "the first " + std::to_string(blankEnds.front())) +
             ") end in blanks after character 16; they are not read");
  }
  // Each tally is silent up to eight findings; with 11 long lines, eight are given and the note
  // says "3 more long lines".
  out.Tally(longLines, "long lines");
  out.Tally(shortLines, "short lines");
  out.Tally(strange, "characters that read as open floor");
  out.Tally(nines, "cells of value 9");
}

void CheckMarkers(Findings& out, const MapGridView& grid, const std::vector<std::string>& lines) {
  if (grid.markers.empty()) {
    out.Warning(
        "no start marker 'A' within the 16 x 16 grid; the player starts in the corner outside "
        "the grid, at the centre of cell (0, 0)");
    for (size_t k = 0; k < lines.size(); ++k) {
      size_t at = lines[k].find(format::kMapStartMarker);
      if (at != std::string::npos) {
        out.Note("this 'A' lies outside the 16 x 16 grid and is not read", static_cast<int>(k) + 1,
                 static_cast<int>(at) + 1);
        break;
      }
    }
    return;
  }
  auto [row, column] = grid.markers.back();
  if (grid.markers.size() > 1) {
    // Stops one short of the end: each earlier marker gets a warning at its own position, naming
    // the last one as the start.
    for (size_t i = 0; i + 1 < grid.markers.size(); ++i) {
      out.Warning("start marker overridden: the viewer starts at the last one, line " +
                      std::to_string(row) + " column " + std::to_string(column),
                  grid.markers[i].first, grid.markers[i].second);
    }
    out.Note("the player starts here", row, column);
  }
  bool shut = (row == 1 || grid.IsWall(row - 1, column)) &&
              (row == format::kMapSide || grid.IsWall(row + 1, column)) &&
              (column == 1 || grid.IsWall(row, column - 1)) &&
              (column == format::kMapSide || grid.IsWall(row, column + 1));
  if (shut)
    out.Warning("the start cell is walled in on all four sides; the player cannot move", row,
                column);
}

// The ring of cells around the grid, in the first `count` rows.
void CheckBorder(Findings& out, const MapGridView& grid, int count) {
  int open = 0;
  // Rows past `count` are padding for lines the map does not have; the shortage is reported by
  // CheckMap, and counting them here would repeat it as open border cells.
  for (int row = 1; row <= format::kMapSide && row <= count; ++row) {
    for (int column = 1; column <= format::kMapSide; ++column) {
      bool border =
          row == 1 || row == format::kMapSide || column == 1 || column == format::kMapSide;
      if (border && !grid.IsWall(row, column)) {
        out.Often(open, Severity::kWarning, row, column,
                  "the border is open here: the world is not closed and the player can walk "
                  "out of the 16 x 16 grid; make the outer ring walls (1 to 8)");
      }
    }
  }
  // The ring has 256 - 196 = 60 cells; if all of them are open, eight are listed and 52 are
  // counted here.
  out.Tally(open, "open border cells");
}

}  // namespace

// Works from the outside in: the raw bytes first (size, encoding, NUL bytes, early end), then the
// line ends and the number of lines, then the cells, the start marker and the border. Findings
// come out in that order. `bytes` is the file as it stands and `data` what the viewer reads of it.
// A map with the wrong line ends is reported and then checked as if they were mended, so that one
// run also shows the faults behind them.
std::vector<Diagnostic> CheckMap(const files::FileHead& file, const std::string& name) {
  Findings out(name);
  const std::string& bytes = file.bytes;
  std::string data = DataAsRead(bytes);
  // Of a file longer than any map, the first part is checked: the viewer
  // may read on, so a shortage of lines in that part is not an error.
  bool cut = !file.Whole() && bytes.find(format::kMapEndOfData) == std::string::npos;
  if (cut) {
    out.Warning(Plural(file.size, "byte", "bytes") + ", far more than a map of 16 lines needs; " +
                "check reads the first " + std::to_string(bytes.size()));
  }
  size_t stop = bytes.find(format::kMapEndOfData);
  // NUL bytes past the end mark are not read, so they are not counted below.
  size_t end = stop == std::string::npos ? bytes.size() : stop;
  // UTF-16 text: every character two bytes, one of them 0 for the digits.
  const char* utf16 =
      bytes.rfind("\xFF\xFE", 0) == 0   ? "UTF-16 (little-endian, byte order mark FF FE)"
      : bytes.rfind("\xFE\xFF", 0) == 0 ? "UTF-16 (big-endian, byte order mark FE FF)"
      : LooksLikeUtf16(bytes)           ? "UTF-16 (without a byte order mark)"
                                        : nullptr;
  // Tested before the NUL count: the zero bytes of UTF-16 text are half of its digits' encoding,
  // and are explained once here rather than counted as stray NUL bytes.
  if (utf16 != nullptr) {
    out.Warning(std::string("the file is ") + utf16 +
                    " text, not the 8-bit text the viewer reads: it drops the 0 bytes" +
                    (bytes[0] == '\xFF' || bytes[0] == '\xFE'
                         ? " and reads the mark as two characters of line 1"
                         : "") +
                    "; save the map as plain text (ASCII, or \"ANSI\"), not as UTF-16 or "
                    "\"Unicode\"",
                1, 1);
  } else if (auto nuls = std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end),
                                    '\0')) {
    out.Warning(Plural(static_cast<int>(nuls), "NUL byte", "NUL bytes") +
                " in the map; the viewer drops them, so the characters after one move left");
  }
  // Further 0x1A bytes and line ends after the first 0x1A are ordinary padding and get no note;
  // the note needs some other byte there.
  if (stop != std::string::npos && bytes.find_first_not_of("\x1A\r\n", stop) != std::string::npos) {
    out.Note("a byte 0x1A (end of text) at offset " + std::to_string(stop) +
             " ends the map; nothing after it is read");
  }
  if (data.empty()) {
    // With `cut` set there is no 0x1A in the part read, so empty data means it held nothing but
    // NUL bytes, and the rest of the file may still hold lines.
    if (!cut)
      out.Error("the map is empty; the viewer needs 16 lines and stops with " + ViewerError(62));
    return out.Take();
  }
  int markLength = 0;
  // A non-null `utf16` implies at least two bytes, so bytes[0] exists.
  if (utf16 != nullptr && (bytes[0] == '\xFF' || bytes[0] == '\xFE')) {
    markLength = 2;  // said above
  } else if (data.rfind(kByteOrderMark, 0) == 0) {
    markLength = static_cast<int>(kByteOrderMark.size());
    out.Warning(
        "the file begins with a UTF-8 byte order mark (bytes EF BB BF), which the viewer reads "
        "as three characters of line 1: cells 1 to 3 of that row are open floor and the rest of "
        "the line moves three cells right; save the map as plain text without the mark (" +
            std::string("torveld-tool map fix ") + name + " removes it)",
        1, 1);
  }

  std::vector<std::string> lines = world::SplitMapLines(data, 1000);
  int bare = BareLineFeeds(data);
  std::optional<size_t> promise;  // where the note that findings follow is
  // Only a map that comes out too short is read again with mended line ends. One that reaches 16
  // lines in spite of bare LFs keeps the viewer's reading and gets a warning for each affected row
  // further down.
  if (static_cast<int>(lines.size()) < format::kMapSide && bare > 0) {
    // If every LF in the data is bare, the message speaks of the line ends as a whole; with 3 bare
    // ones among 16 it says "3 line ends are LF only".
    out.Error(std::string(bare == static_cast<int>(std::count(data.begin(), data.end(), '\n'))
                              ? "the line ends are LF only"
                              : Plural(bare, "line end is", "line ends are") + " LF only") +
                  ": the viewer reads LF as a character, not as a line end, so it sees " +
                  Plural(static_cast<int>(lines.size()), "line", "lines") + " and stops with " +
                  ViewerError(62),
              1);
    out.Note("fix: torveld-tool map fix " + name +
             " rewrites the line ends as CR LF and keeps the original as " + name + ".bak");
    // Taken before the note is added, so it is the note's own index. With two findings ahead of it
    // this is 2, and a final size of 3 means that nothing followed.
    promise = out.Count();
    out.Note("the findings below read the map with CR LF line ends");
    data = WithCrLfLineEnds(data);
    lines = world::SplitMapLines(data, 1000);
    // None are left after the rewrite, and `lines` and the checks below now follow the mended
    // text.
    bare = 0;
  }
  // Fixed before `lines` is padded, so it stays the number of lines really present; the checks
  // below rely on it to tell an empty line from a missing one.
  int count = static_cast<int>(lines.size());
  if (count < format::kMapSide && cut) {
    out.Warning("the part checked holds only " + Plural(count, "line", "lines") +
                "; check reads no further, so whether the viewer finds 16 is not known");
    lines.resize(format::kMapSide);
  } else if (count < format::kMapSide) {
    // A map with LF line ends gets here only if it is still short once they are mended, and then
    // has both errors.
    out.Error("the map has " + Plural(count, "line", "lines") +
                  "; the viewer needs 16 and stops with " + ViewerError(62),
              count);
    if (stop != std::string::npos) {
      out.Note("the byte 0x1A at offset " + std::to_string(stop) + " ends the data early");
    }
    lines.resize(format::kMapSide);
  } else if (bare > 0) {
    // Reached only with 16 lines or more, since a shorter map with bare LFs was mended above.
    for (int k = 1; k <= format::kMapSide; ++k) {
      size_t at = lines[k - 1].find('\n');
      if (at != std::string::npos && (k < format::kMapSide || at < format::kMapSide)) {
        out.Warning(
            "an LF without CR: the viewer does not end the line here, so the next line "
            "of the file is read as part of this row; torveld-tool map fix " +
                name + " mends it",
            k, static_cast<int>(at) + 1);
      }
    }
  }

  CheckLineContent(out, lines, count, markLength);
  // By now `lines` holds at least 16 entries on every path.
  MapGridView grid = GridFromLines(lines);
  CheckMarkers(out, grid, lines);
  CheckBorder(out, grid, count);
  if (count > format::kMapSide) {
    for (int k = format::kMapSide; k < count; ++k) {
      if (lines[k].find_first_not_of(" \t") != std::string::npos) {
        out.Note("lines after the 16th are not read", k + 1);
        break;
      }
    }
  }
  // Take moves the list out, so nothing may be added to `out` after this.
  std::vector<Diagnostic> findings = out.Take();
  // A promise of findings below, with none below, is dropped.
  if (promise && *promise + 1 == findings.size()) findings.pop_back();
  return findings;
}

}  // namespace torveld::check
