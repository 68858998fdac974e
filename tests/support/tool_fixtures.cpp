/*
 * Runs the tool binary and builds its inputs in memory as byte strings: maps, texture files and
 * palettes. The map helpers chain, since `Room` gives CR LF text that `Replace` and `LfOnly` then
 * alter. Only `WriteSample` writes to a directory itself.
 */
#include "support/tool_fixtures.h"

#include "format/texture_header.h"
#include "format/world_format.h"
#include "sample/sample_world.h"
#include "tool/palette_convert.h"
#include "tool/texture_sheet.h"

namespace torveld::testing {

ProgramRun Tool(const std::vector<std::string>& arguments, const std::string& directory) {
  RunOptions options;
  options.workingDirectory = directory;
  return Tool(arguments, options);
}

ProgramRun Tool(const std::vector<std::string>& arguments, const RunOptions& options) {
  return RunProgram(TORVELD_TOOL_BINARY, arguments, options);
}

std::string Room(const std::vector<Edit>& edits) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 16; ++row) {
    std::string line;
    for (int col = 1; col <= 16; ++col) {
      bool border = row == 1 || row == 16 || col == 1 || col == 16;
      line += border ? '1' : (row == 2 && col == 2) ? 'A' : '0';
    }
    rows.push_back(line);
  }
  // Edits count lines and columns from 1 and must stay within 1..16, as the indexing is unchecked.
  // Line ends are appended afterwards, so an edit cannot touch them.
  for (const Edit& e : edits) rows[e.line - 1][e.column - 1] = e.ch;
  std::string map;
  for (const std::string& row : rows) map += row + "\r\n";
  return map;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Moving on by `to.size()` skips the text just inserted, so a `to` that contains `from` is not
  // replaced again. `from` must not be empty: it would match at every step and the loop would not
  // end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string LfOnly(const std::string& map) {
  return Replace(map, "\r\n", "\n");
}

std::string TextureFile(unsigned length, size_t dataBytes) {
  // The length goes low byte first: 0xE000 becomes 00 E0. It is independent of `dataBytes`, so the
  // two may disagree.
  std::string file = {
      '\xFD', 0, 0, 0, 0, static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
  for (size_t i = 0; i < dataBytes; ++i) file += static_cast<char>((i * 7) & 0xFF);
  return file;
}

std::string ArbitraryTextures() {
  std::string file = format::TextureHeader(0x1234, 0xBEEF);
  for (size_t i = format::kTextureHeaderBytes; i < format::kTextureFileBytes; ++i) {
    file += static_cast<char>((i * 2654435761u >> 13) & 0xFF);
  }
  return file;
}

std::string EveryComponentPalette() {
  std::string palette;
  for (size_t i = 0; i < format::kPaletteBytes; ++i) {
    // Since 37 is odd, 64 consecutive indexes give 64 different values; `i / 64` shifts the next
    // run by one, so index 1 gives 37 and index 65 gives 38.
    palette += static_cast<char>((i * 37 + i / 64) % 64);
  }
  return palette;
}

void WriteSample(const TempDir& dir) {
  for (const sample::WorldFile& file : sample::SampleWorld()) dir.Write(file.name, file.bytes);
}

}  // namespace torveld::testing
