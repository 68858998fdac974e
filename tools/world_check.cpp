/*
 * Predicts whether the viewer will run on a world, from how its three files open and from the
 * bytes they hold. CheckWorld probes each file with the opens the viewer would make; a probe
 * yields either a problem or the file's first bytes, and those bytes go to the content check for
 * that file. Each content check gathers its diagnostics in a Findings of its own and hands over
 * the list at the end, so the checks share no state. In the map check the line ends must be
 * settled before lines are counted, padded to sixteen and made into a grid.
 */
#include "world_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/runtime_error.h"
#include "file_io.h"
#include "map_fix.h"
#include "map_grid.h"
#include "palette_convert.h"
#include "texture_sheet.h"
#include "world/file_access.h"
#include "world/map_file.h"
#include "world/palette_file.h"

namespace torveld::tool {
namespace {

// Findings of one kind beyond this many are summed up in a note.
constexpr int kMostOfAKind = 8;

// "run-time error 62 "Eingabe nach Dateiende"".
std::string ViewerError(int number) {
  return "run-time error " + std::to_string(number) + " \"" + engine::ErrorMessage(number) + "\"";
}

std::string Shown(char ch) {
  // The conversion to unsigned matters where char is signed: a byte such as 0xEF would otherwise
  // be negative and print as a long hexadecimal number.
  unsigned char byte = static_cast<unsigned char>(ch);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + ch + "'";
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02X", byte);
  return text;
}

std::string Plural(uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Collects the diagnostics of one file in the order they are found. Line and column 0 mean that a
// finding has no place in the text. For frequent findings the caller keeps one counter per kind,
// passes it to Often at each occurrence and then once to Tally, before Take.
class Findings {
 public:
  explicit Findings(std::string file) : file_(std::move(file)) {}
  void Add(Severity severity, int line, int column, std::string message) {
    list_.push_back({severity, file_, line, column, std::move(message)});
  }
  void Error(std::string message, int line = 0, int column = 0) {
    Add(Severity::kError, line, column, std::move(message));
  }
  void Warning(std::string message, int line = 0, int column = 0) {
    Add(Severity::kWarning, line, column, std::move(message));
  }
  void Note(std::string message, int line = 0, int column = 0) {
    Add(Severity::kNote, line, column, std::move(message));
  }
  // A finding that may come often: the first few are given, the rest counted.
  void Often(int& seen, Severity severity, int line, int column, std::string message) {
    // The counter goes on rising after the limit, because Tally needs the true total: of 10 long
    // lines, 8 are reported and Tally notes 2 more.
    if (++seen <= kMostOfAKind) Add(severity, line, column, std::move(message));
  }
  void Tally(int seen, const std::string& what) {
    if (seen > kMostOfAKind) Note(std::to_string(seen - kMostOfAKind) + " more " + what);
  }
  const std::string& file() const { return file_; }
  size_t Count() const { return list_.size(); }
  // Moves the list out, so this must be the last call on the object.
  std::vector<Diagnostic> Take() { return std::move(list_); }

 private:
  std::string file_;
  std::vector<Diagnostic> list_;
};

// The bytes the viewer reads: up to the first 0x1A, without NUL bytes.
std::string DataAsRead(const std::string& bytes) {
  // Dropping NUL bytes shifts what follows, so positions in the result are the viewer's columns
  // and not file offsets. Findings that name an offset must search the original bytes instead.
  std::string data;
  for (char ch : bytes) {
    if (ch == format::kMapEndOfData) break;
    if (ch != '\0') data += ch;
  }
  return data;
}

// The UTF-8 byte order mark some editors put before the text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The characters of the first `count` lines (at most 16): their length, and
// each of the first 16 characters. `markLength` characters at the start of
// line 1 are a byte order mark, reported on its own.
void CheckLineContent(Findings& out, const std::vector<std::string>& lines, int count,
                      int markLength) {
  int strange = 0, nines = 0, longLines = 0, shortLines = 0;
  // `count` is the number of lines really in the file; the caller may have padded `lines` with
  // empty ones up to 16. Stopping at `count` keeps the padding from being reported as empty rows.
  for (int k = 1; k <= kMapSide && k <= count; ++k) {
    const std::string& line = lines[k - 1];
    int length = static_cast<int>(line.size());
    // A byte order mark pushes line 1 right: its last characters fall off,
    // as the mark's finding says.
    bool pushedOff = k == 1 && markLength > 0 && length <= kMapSide + markLength;
    if (length > kMapSide && pushedOff) {
    } else if (length > kMapSide) {
      // Blanks beyond column 16 change nothing in the world, so they earn a note where other
      // surplus characters earn a warning.
      bool blanks = line.find_first_not_of(" \t", kMapSide) == std::string::npos;
      if (blanks) {
        out.Note(
            "line " + std::to_string(k) + " ends in blanks after character 16; they are not read",
            k, kMapSide + 1);
      } else {
        out.Often(longLines, Severity::kWarning, k, kMapSide + 1,
                  "line has " + std::to_string(length) +
                      " characters; the viewer reads only the first 16 and ignores the rest");
      }
    } else if (length < kMapSide) {
      out.Often(shortLines, Severity::kWarning, k, length + 1,
                length == 0 ? std::string("empty line: the whole row is open floor")
                : length == kMapSide - 1
                    ? "line has 15 characters; cell 16 of this row is open floor"
                    : "line has " + Plural(length, "character", "characters") + "; cells " +
                          std::to_string(length + 1) + " to 16 of this row are open floor");
    }
    for (int j = k == 1 ? markLength + 1 : 1; j <= kMapSide && j <= length; ++j) {
      char ch = line[j - 1];
      if (ch == '9') {
        out.Often(nines, Severity::kWarning, k, j,
                  "wall value 9: its faces along y would show texture 15, which the texture "
                  "file does not hold; the viewer draws them in palette colour 0 (black). "
                  "Values 1 to 8 have textures on both faces");
      } else if (ch == 'a') {
        out.Often(strange, Severity::kWarning, k, j,
                  "lowercase 'a' is not the start marker (that is 'A'); it reads as open floor");
      } else if ((ch < '0' || ch > '9') && ch != format::kMapStartMarker && ch != '\n') {
        out.Often(strange, Severity::kWarning, k, j,
                  Shown(ch) + " is not a cell digit; the viewer reads it as open floor (0)");
      }
    }
  }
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
  // The last marker in the list is the start; the earlier ones are each reported at their own
  // place. The list is not empty here, as the branch above has returned.
  auto [row, column] = grid.markers.back();
  if (grid.markers.size() > 1) {
    for (size_t i = 0; i + 1 < grid.markers.size(); ++i) {
      out.Warning("start marker overridden: the viewer starts at the last one, line " +
                      std::to_string(row) + " column " + std::to_string(column),
                  grid.markers[i].first, grid.markers[i].second);
    }
    out.Note("the player starts here", row, column);
  }
  // The edge of the grid counts as a wall, and testing it first also keeps IsWall from being asked
  // for row or column 0 or 17. A start in cell (1, 1) is shut in when cells (2, 1) and (1, 2) are
  // walls.
  bool shut = (row == 1 || grid.IsWall(row - 1, column)) &&
              (row == kMapSide || grid.IsWall(row + 1, column)) &&
              (column == 1 || grid.IsWall(row, column - 1)) &&
              (column == kMapSide || grid.IsWall(row, column + 1));
  if (shut)
    out.Warning("the start cell is walled in on all four sides; the player cannot move", row,
                column);
}

// The ring of cells around the grid, in the first `count` rows.
void CheckBorder(Findings& out, const MapGridView& grid, int count) {
  int open = 0;
  // Rows past `count` are padding and would all count as open; the shortage of lines is reported
  // by CheckMap instead.
  for (int row = 1; row <= kMapSide && row <= count; ++row) {
    for (int column = 1; column <= kMapSide; ++column) {
      bool border = row == 1 || row == kMapSide || column == 1 || column == kMapSide;
      if (border && !grid.IsWall(row, column)) {
        out.Often(open, Severity::kWarning, row, column,
                  "the border is open here: the world is not closed and the player can walk "
                  "out of the 16 x 16 grid; make the outer ring walls (1 to 8)");
      }
    }
  }
  out.Tally(open, "open border cells");
}

}  // namespace

std::string FormatDiagnostic(const Diagnostic& d) {
  std::string text = d.file;
  // A line of 0 leaves out the column too, so the text is FILE:3:17: warning: ... with a place and
  // FILE: warning: ... without one.
  if (d.line > 0) text += ":" + std::to_string(d.line);
  if (d.line > 0 && d.column > 0) text += ":" + std::to_string(d.column);
  const char* kind = d.severity == Severity::kError     ? "error"
                     : d.severity == Severity::kWarning ? "warning"
                                                        : "note";
  return text + ": " + kind + ": " + d.message;
}

// Findings come in the order of the checks: first the bytes as a whole, then line ends and line
// count, then cells, markers and border. An empty map returns early; a short one is padded and
// checked further, so its other findings appear in the same run.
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
  size_t end = stop == std::string::npos ? bytes.size() : stop;
  // NUL bytes are counted up to the 0x1A and no further, since those behind it never reach the
  // viewer.
  if (auto nuls =
          std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0')) {
    out.Warning(Plural(static_cast<int>(nuls), "NUL byte", "NUL bytes") +
                " in the map; the viewer drops them, so the characters after one move left");
  }
  // More 0x1A bytes and line ends after the first 0x1A bring no note; other content there does,
  // because it looks like part of the map but is ignored.
  if (stop != std::string::npos && bytes.find_first_not_of("\x1A\r\n", stop) != std::string::npos) {
    out.Note("a byte 0x1A (end of text) at offset " + std::to_string(stop) +
             " ends the map; nothing after it is read");
  }
  if (data.empty()) {
    // When the file is cut, the part read held nothing but NUL bytes and map text may still
    // follow, so no error is claimed.
    if (!cut) out.Error("the map is empty; the viewer needs 16 lines and stops with " + ViewerError(62));
    return out.Take();
  }
  int markLength = 0;
  // The mark stays in the data, so that the columns of later findings and the cells of the grid
  // are shifted just as the viewer sees them.
  if (data.rfind(kByteOrderMark, 0) == 0) {
    markLength = static_cast<int>(kByteOrderMark.size());
    out.Warning(
        "the file begins with a UTF-8 byte order mark (bytes EF BB BF), which the viewer reads "
        "as three characters of line 1: cells 1 to 3 of that row are open floor and the rest of "
        "the line moves three cells right; save the map as plain text without the mark",
        1, 1);
  }

  std::vector<std::string> lines = world::SplitMapLines(data, 1000);
  int bare = BareLineFeeds(data);
  std::optional<size_t> promise;  // where the note that findings follow is
  // Bare LFs are an error only when they leave fewer than 16 lines. With 16 or more the viewer
  // still runs, and the affected rows get warnings further down.
  if (static_cast<int>(lines.size()) < kMapSide && bare > 0) {
    // When the bare LFs are as many as all the LFs, no line ends in CR LF and the message says so;
    // otherwise it gives their number.
    out.Error(std::string(bare == static_cast<int>(std::count(data.begin(), data.end(), '\n'))
                              ? "the line ends are LF only"
                              : Plural(bare, "line end is", "line ends are") + " LF only") +
                  ": the viewer reads LF as a character, not as a line end, so it sees " +
                  Plural(static_cast<int>(lines.size()), "line", "lines") + " and stops with " +
                  ViewerError(62),
              1);
    out.Note("fix: torveld-tool map fix " + name +
             " rewrites the line ends as CR LF and keeps the original as " + name + ".bak");
    // This is the index the next note will have in the list, so it must be taken before that note
    // is added.
    promise = out.Count();
    out.Note("the findings below read the map with CR LF line ends");
    // The rest of the check goes on with mended line ends, since a file read as one long line
    // would hide its other faults. Setting `bare` to 0 below keeps the LFs from being reported
    // twice.
    data = WithCrLfLineEnds(data);
    lines = world::SplitMapLines(data, 1000);
    bare = 0;
  }
  int count = static_cast<int>(lines.size());
  if (count < kMapSide && cut) {
    out.Warning("the part checked holds only " + Plural(count, "line", "lines") +
                "; check reads no further, so whether the viewer finds 16 is not known");
    // Both resizes give the checks below 16 rows to work with, while `count` keeps the true number
    // of lines.
    lines.resize(kMapSide);
  } else if (count < kMapSide) {
    out.Error("the map has " + Plural(count, "line", "lines") +
                  "; the viewer needs 16 and stops with " + ViewerError(62),
              count);
    if (stop != std::string::npos) {
      out.Note("the byte 0x1A at offset " + std::to_string(stop) + " ends the data early");
    }
    lines.resize(kMapSide);
  } else if (bare > 0) {
    for (int k = 1; k <= kMapSide; ++k) {
      size_t at = lines[k - 1].find('\n');
      if (at != std::string::npos && (k < kMapSide || at < kMapSide)) {
        out.Warning(
            "an LF without CR: the viewer does not end the line here, so the next line "
            "of the file is read as part of this row; torveld-tool map fix " +
                name + " mends it",
            k, static_cast<int>(at) + 1);
      }
    }
  }

  CheckLineContent(out, lines, count, markLength);
  MapGridView grid = GridFromLines(lines);
  CheckMarkers(out, grid, lines);
  CheckBorder(out, grid, count);
  if (count > kMapSide) {
    for (int k = kMapSide; k < count; ++k) {
      if (lines[k].find_first_not_of(" \t") != std::string::npos) {
        out.Note("lines after the 16th are not read", k + 1);
        break;
      }
    }
  }
  std::vector<Diagnostic> findings = out.Take();
  // A promise of findings below, with none below, is dropped.
  if (promise && *promise + 1 == findings.size()) findings.pop_back();
  return findings;
}

// Sizes are judged by `file.size`, the real length, because `file.bytes` may be just the first
// part. The bytes held must at least cover the header once the size test has passed.
std::vector<Diagnostic> CheckTextures(const files::FileHead& file, const std::string& name) {
  Findings out(name);
  const std::string& bytes = file.bytes;
  if (file.size < kTextureHeaderBytes) {
    out.Error(Plural(file.size, "byte", "bytes") +
              ", shorter than the 7-byte header; the viewer stops with " + ViewerError(54));
    return out.Take();
  }
  uint8_t type = static_cast<uint8_t>(bytes[0]);
  const int lengthAt = format::kTextureLengthAt;
  // The length is stored low byte first: 00 E0 gives 0xE000 = 57344. Two bytes reach 65535, so L
  // can exceed the texture store and is capped for loading.
  size_t length =
      static_cast<uint8_t>(bytes[lengthAt]) | (static_cast<uint8_t>(bytes[lengthAt + 1]) << 8);
  size_t loaded = std::min(length, kTextureStoreBytes);
  uint64_t present = file.size - kTextureHeaderBytes;
  // The comparison is with the capped length: L = 60000 with 57344 bytes present is enough for the
  // viewer and gives just a warning.
  if (present < loaded) {
    out.Error("the header gives the data length L = " + std::to_string(length) + " but only " +
              Plural(present, "byte follows", "bytes follow") +
              "; the viewer stops with " + ViewerError(54));
    out.Note("a complete texture file has L = 57344 and is 57351 bytes long");
    return out.Take();
  }
  if (length > kTextureStoreBytes) {
    out.Warning("L = " + std::to_string(length) +
                " is more than the 57344 bytes of the fourteen textures; the viewer loads "
                "57344 and ignores the rest");
  } else if (length < kTextureStoreBytes) {
    // Texel (t, c, r) is file byte (t - 1) * 4096 + 64c + r; the first one
    // not loaded is file byte 7 + L.
    size_t first = kTextureHeaderBytes + length;
    int texture = static_cast<int>(first / kTextureBytes) + 1;
    int column = static_cast<int>(first % kTextureBytes) / kTextureSide;
    int step = static_cast<int>(first % kTextureSide);
    out.Warning("L = " + std::to_string(length) + " is less than 57344: from texture " +
                std::to_string(texture) + ", column " + std::to_string(column) + ", step " +
                std::to_string(step) +
                " on, the textures are not in the file and show palette colour 0");
  }
  if (type != kTextureTypeByte) {
    char text[80];
    std::snprintf(text, sizeof text,
                  "the type byte is 0x%02X, not 0xFD; the viewer does not examine it", type);
    out.Note(text);
  }
  // This compares with L itself and not with the capped length, so bytes inside an oversized L are
  // left to the warning above.
  if (present > length) {
    out.Note(Plural(present - length, "byte", "bytes") +
             " after the data are not read");
  }
  return out.Take();
}

std::vector<Diagnostic> CheckPalette(const files::FileHead& file, const std::string& name) {
  Findings out(name);
  const std::string& bytes = file.bytes;
  if (bytes.empty()) {
    out.Warning("the palette is empty; every colour is black and nothing can be seen");
    return out.Take();
  }
  if (bytes.size() < 768) {
    // A file of 100 bytes has 33 complete entries, 0 to 32, and one byte of entry 33, which lacks
    // 2 components; entries 34 to 255 are then black.
    int complete = static_cast<int>(bytes.size() / 3);
    int partial = static_cast<int>(bytes.size() % 3);
    std::string what =
        Plural(static_cast<int>(bytes.size()), "byte", "bytes") + " instead of 768: ";
    if (partial) {
      what += "entry " + std::to_string(complete) + " lacks " +
              Plural(3 - partial, "component", "components") + " (they are 0)";
    }
    int firstBlack = complete + (partial ? 1 : 0);
    // With 766 or 767 bytes the incomplete entry is 255 itself, so no entirely missing entries
    // remain to be named.
    if (firstBlack <= 255) {
      what += std::string(partial ? "; " : "") +
              (firstBlack == 255 ? std::string("entry 255 is black")
                                 : "entries " + std::to_string(firstBlack) + " to 255 are black");
    }
    out.Warning(what);
  } else if (file.size > 768) {
    out.Note(std::to_string(file.size) + " bytes; the viewer reads the first 768");
  }
  int high = 0;
  static const char* kComponent[3] = {"red", "green", "blue"};
  // Bytes run red, green, blue for each entry, so byte 481 is entry 160, green. A value of 70
  // there is shown as 70 & 63 = 6.
  for (size_t i = 0; i < bytes.size() && i < 768; ++i) {
    unsigned v = static_cast<uint8_t>(bytes[i]);
    if (v > 63) {
      out.Often(high, Severity::kWarning, 0, 0,
                "entry " + std::to_string(i / 3) + " " + kComponent[i % 3] + " is " +
                    std::to_string(v) + ", above 63; the display uses the low 6 bits and shows " +
                    std::to_string(v & 63));
    }
  }
  out.Tally(high, "components above 63");
  // The text is drawn in colours 160, 120 and 161 on colour 0.
  auto entry = [&](int e) {
    std::array<int, 3> c{};
    for (int k = 0; k < 3; ++k) {
      size_t i = static_cast<size_t>(3 * e + k);
      // Missing bytes count as 0 and high bits are cut off, so the comparisons below use the
      // colours that appear on the display and not the stored values.
      c[k] = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) & 63 : 0;
    }
    return c;
  };
  std::array<int, 3> background = entry(0);
  for (int e : {160, 120, 161}) {
    std::array<int, 3> c = entry(e);
    // The distance is the sum of the three component differences. On black, a text colour (4, 4,
    // 3) gives 11 and is warned about, while (4, 4, 4) gives 12 and passes.
    int difference = std::abs(c[0] - background[0]) + std::abs(c[1] - background[1]) +
                     std::abs(c[2] - background[2]);
    if (difference < 12) {
      out.Warning("text colour " + std::to_string(e) +
                  (difference == 0 ? " is the same as" : " is hardly different from") +
                  " colour 0 behind the text; the title " +
                  (e == 161 ? std::string("wait message") : std::string("lines")) +
                  " cannot be read");
    }
  }
  if (entry(36) == entry(215))
    out.Note("the ceiling (colour 36) and the floor (colour 215) are the same colour");
  return out.Take();
}

int CheckReport::Count(Severity severity) const {
  int count = 0;
  for (const Diagnostic& d : diagnostics) count += d.severity == severity;
  return count;
}

std::string CheckReport::Summary() const {
  int errors = Count(Severity::kError), warnings = Count(Severity::kWarning);
  // Errors alone decide the verdict. Warnings are counted beside it, and notes are not mentioned.
  if (errors == 0) {
    return "the viewer will run on this world" +
           (warnings ? " (" + Plural(warnings, "warning", "warnings") + ")" : std::string());
  }
  return "the viewer will not run on this world: " + Plural(errors, "error", "errors") +
         (warnings ? ", " + Plural(warnings, "warning", "warnings") : std::string());
}

namespace {

// What the viewer's start-up meets when it opens a file of the world, found
// the way it opens the file: the same opens, as the same user, but nothing
// created, written or waited for.
struct Probe {
  // Each probe below fills exactly one of the two: a problem ends the work on that file, a head
  // leads on to its content check.
  std::optional<Diagnostic> problem;  // why the viewer stops, or what it meets
  std::optional<files::FileHead> head;  // the file's first bytes, when it can be read
};

Diagnostic Stops(const std::string& name, const std::string& what, int viewerError) {
  return {Severity::kError, name, 0, 0, what + ": the viewer stops with " + ViewerError(viewerError)};
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
  // The struct owns this number and must not be copied, since each copy would close it again.
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The open file's kind, its lock and its bytes, as the viewer finds them
// after the open: a directory is 75, a lock held for writing 70, a read error
// 75. A FIFO where the map or the textures belong stops the viewer: its open
// waits for a writer. The palette's open does not wait; a read of a FIFO
// opened for reading and writing fails (75), opened for reading only it
// ends at once, with nothing read. A device the viewer reads, whatever that
// gives; check does not. `paletteAccess` is the access the viewer opens the
// palette with, -1 for the other files.
Probe Examine(int fd, const std::string& name, size_t bound, int paletteAccess = -1) {
  Probe probe;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    probe.problem = Stops(name, "is a directory, not a file", engine::kPathFileAccessError);
    return probe;
  }
  // A shared lock requested without waiting fails with EWOULDBLOCK when someone else holds an
  // exclusive one. Other failures are passed over, and a lock that is granted is released at once,
  // before the file is read.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    probe.problem = Stops(name, "another program holds it locked for writing",
                          engine::kPermissionDenied);
    return probe;
  }
  ::flock(fd, LOCK_UN);
  // A descriptor opened for writing only cannot be read. The test comes after the lock, so a
  // palette that is also locked is reported as locked.
  if (paletteAccess == O_WRONLY) {
    probe.problem =
        Stops(name, "may be written but not read by this user", engine::kPathFileAccessError);
    return probe;
  }
  // Nothing is read from a file of these kinds, so the probe returns without a head and no content
  // check follows.
  if (!S_ISREG(info.st_mode)) {
    std::string what = "is " + files::DescribeFileType(info.st_mode) + ", not a regular file";
    if (S_ISFIFO(info.st_mode) && paletteAccess == O_RDWR) {
      probe.problem = Stops(name, what + ", and the viewer's read of it fails",
                            engine::kPathFileAccessError);
    } else if (S_ISFIFO(info.st_mode) && paletteAccess == O_RDONLY) {
      probe.problem = Diagnostic{
          Severity::kWarning, name, 0, 0,
          what + ": the viewer reads nothing from it and draws everything in black"};
    } else if (S_ISFIFO(info.st_mode)) {
      probe.problem = Diagnostic{
          Severity::kError, name, 0, 0,
          what + ": the viewer's open of it waits for a program to write into it, for ever"};
    } else {
      probe.problem = Diagnostic{Severity::kWarning, name, 0, 0,
                                 what + ": the viewer reads whatever it gives; check does not"};
    }
    return probe;
  }
  // The exception is turned into a diagnostic here, so one unreadable file does not keep the
  // others from being checked.
  try {
    probe.head = files::ReadHead(fd, bound, name);
  } catch (const files::FileError& error) {
    probe.problem = Stops(name, std::string("cannot be read (") + std::strerror(error.errnoValue()) +
                                    ")",
                          engine::kPathFileAccessError);
  }
  return probe;
}

// MAP.DAT and TEXTURE.DAT: opened for reading; a missing file is 53.
Probe ProbeDataFile(const std::string& name, size_t bound) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer and check would hang; O_NOCTTY
  // keeps a terminal given as a file from becoming the controlling terminal.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // errno is saved first, because the calls that build the message may change it.
    int error = errno;
    int number = world::OpenFailureError(error, name);
    Probe probe;
    probe.problem = Stops(name,
                          error == ENOENT ? std::string("no such file")
                                          : std::string("cannot be opened for reading (") +
                                                std::strerror(error) + ")",
                          number);
    return probe;
  }
  Descriptor file{fd};
  return Examine(fd, name, bound);
}

// TEXTURE.PAL: the viewer opens it for reading and writing, else writing
// only, else reading only (it only ever reads it), and creates it empty when
// it is missing.
Probe ProbePalette(const std::string& name, const std::string& directory) {
  Probe probe;
  const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int access = -1, fd = -1;
  for (int attempt : {O_RDWR, O_WRONLY, O_RDONLY}) {
    access = attempt;
    fd = ::open(name.c_str(), attempt | flags);
    // The loop goes on to the next access only after a refusal; success or an error of another
    // kind ends it. `access` then names the last attempt, which Examine needs to tell how a read
    // would go.
    if (fd >= 0 || !world::PaletteAccessRefused(errno)) break;
  }
  if (fd >= 0) {
    Descriptor file{fd};
    return Examine(fd, name, kPaletteBytes, access);
  }
  int error = errno;
  // No attempt passes O_CREAT, so a missing file shows itself as ENOENT and is not created by the
  // probe.
  if (error != ENOENT) {
    probe.problem = Stops(name, std::string("cannot be opened (") + std::strerror(error) + ")",
                          world::PaletteOpenError(error, name));
    return probe;
  }
  // Missing: the viewer creates it, exclusively. Through a link to a file
  // that does not exist, the creation finds the link in the way.
  struct stat link {};
  // The open followed the link and found nothing, while lstat looks at the name itself; a link
  // seen here therefore points to a missing file.
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    probe.problem = Stops(name, "is a link to a file that does not exist, which the viewer cannot "
                                "create through it",
                          engine::kPathFileAccessError);
    return probe;
  }
  // Creating a file needs write and search permission on the directory. AT_EACCESS asks for the
  // effective user, as a real open would, where plain access() asks for the real one.
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    error = errno;
    probe.problem = Stops(name,
                          std::string("no palette file, and this user may not create one in ") +
                              directory + " (" + std::strerror(error) + ")",
                          world::PaletteCreateError(error, name));
    return probe;
  }
  probe.problem = Diagnostic{Severity::kWarning, name, 0, 0,
                             "no palette file: the viewer creates it empty and draws everything "
                             "in black; torveld-tool sample writes one"};
  return probe;
}

}  // namespace

// The files are probed one after the other in a fixed order, and a problem with one does not stop
// the rest, so a single run reports on all three.
CheckReport CheckWorld(const std::string& directory) {
  CheckReport report;
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    report.diagnostics.push_back({Severity::kError, directory, 0, 0, "no such directory"});
    return report;
  }
  if (!S_ISDIR(info.st_mode)) {
    // For world/MAP.DAT the suggestion is world; a bare MAP.DAT has an empty parent, and "." is
    // suggested.
    std::string parent = std::filesystem::path(directory).parent_path().string();
    report.diagnostics.push_back(
        {Severity::kError, directory, 0, 0,
         "is " + files::DescribeFileType(info.st_mode) +
             ", not a directory; check takes the directory that holds the world's three files: "
             "torveld-tool check " +
             (parent.empty() ? std::string(".") : parent)});
    return report;
  }
  auto nameOf = [&](const char* file) {
    // For the current directory the bare name is used, so messages say MAP.DAT and not ./MAP.DAT.
    return directory == "." ? std::string(file)
                            : (std::filesystem::path(directory) / file).string();
  };
  // The probe's problem goes in before the content findings, and without a head the check is not
  // called at all.
  auto add = [&](Probe probe, auto check, const std::string& name) {
    if (probe.problem) report.diagnostics.push_back(*probe.problem);
    if (!probe.head) return;
    for (Diagnostic& d : check(*probe.head, name)) report.diagnostics.push_back(std::move(d));
  };
  std::string map = nameOf("MAP.DAT"), textures = nameOf("TEXTURE.DAT"),
              palette = nameOf("TEXTURE.PAL");
  add(ProbeDataFile(map, kMapReadBytes),
      [](const files::FileHead& head, const std::string& name) { return CheckMap(head, name); },
      map);
  add(ProbeDataFile(textures, kTextureFileBytes),
      [](const files::FileHead& head, const std::string& name) {
        return CheckTextures(head, name);
      },
      textures);
  add(ProbePalette(palette, directory),
      [](const files::FileHead& head, const std::string& name) {
        return CheckPalette(head, name);
      },
      palette);
  return report;
}

}  // namespace torveld::tool
