// The page's world editor, called from page.js: the map painted from above,
// textures and colours replaced, while the run walks on. Every change goes
// the same way: the changed file is written into the world's directory in
// the page's in-memory file system, its bytes given to the program's own
// loader (world::ParseMap, ParseTextures; LoadMap, LoadTextures and
// LoadPalette for a file the page wrote itself), and the view drawn again by
// the engine from where the player stands (web::ChangeWorld). The checks are
// `torveld-tool check`'s own (torveld_worldcheck), and a picture becomes a
// texture through the palette mapping of `textures import`.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/check_error.h"
#include "check/check_findings.h"
#include "check/texture_image.h"
#include "check/world_check.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "files/file_io.h"
#include "format/world_format.h"
#include "render/ray_caster.h"
#include "web/page.h"
#include "world/map_file.h"
#include "world/palette_file.h"
#include "world/texture_file.h"

extern "C" const char* torveld_editor_map_cells(const char* directory);

namespace torveld::web {
namespace {

// The names as C strings (the format's views are of string literals).
constexpr const char* kMapName = format::kMapFileName.data();
constexpr const char* kTexturesName = format::kTextureFileName.data();
constexpr const char* kPaletteName = format::kPaletteFileName.data();
constexpr int kCells = format::kMapSide * format::kMapSide;

std::string message;  // what the last call has to tell the page

std::string PathOf(const char* directory, const char* name) {
  return std::string(directory) + "/" + name;
}

// The whole file, up to `bound` bytes; `missing` is set when there is none.
std::string ReadFile(const std::string& path, size_t bound, bool& missing) {
  missing = false;
  try {
    return files::ReadFileHead(path, bound).bytes;
  } catch (const files::FileError&) {
    missing = true;
    return {};
  }
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

// The map file as the editor writes it: 16 lines of 16 characters, CR LF.
std::string MapText(const char* cells) {
  std::string text;
  for (int row = 0; row < format::kMapSide; ++row) {
    text.append(cells + row * format::kMapSide, format::kMapSide);
    text += "\r\n";
  }
  return text;
}

// The map file with `cells` in it. Where the file has a character for every
// cell that changes, those bytes change and nothing else does: its line
// ends, long lines, NULs and whatever follows the 16th line stay. A cell the
// file has no character for (a short line, a missing one) makes the whole
// map written anew as MapText.
std::string MapBytes(const char* directory, const char* cells) {
  bool missing = false;
  std::string bytes = ReadFile(PathOf(directory, kMapName), kPageMapBytes, missing);
  if (missing) return MapText(cells);
  const std::string before = torveld_editor_map_cells(directory);
  if (before.size() != static_cast<size_t>(kCells)) return MapText(cells);
  const auto offsets = world::MapCharacterOffsets(bytes, format::kMapSide, format::kMapSide);
  for (int i = 0; i < kCells; ++i) {
    if (before[i] == cells[i]) continue;
    const size_t row = static_cast<size_t>(i / format::kMapSide);
    const size_t column = static_cast<size_t>(i % format::kMapSide);
    if (row >= offsets.size() || column >= offsets[row].size()) return MapText(cells);
    bytes[offsets[row][column]] = cells[i];
  }
  return bytes;
}

// The ray ends of the frame on the screen, filled by the caster as it draws.
render::RayEnds& RayEnds() {
  static render::RayEnds ends;
  return ends;
}

}  // namespace
}  // namespace torveld::web

using namespace torveld;

extern "C" {

// The map in `directory` as the program's loader reads it, 256 characters,
// row 1 first: the cell's digit, "A" where a start marker is, "0" for every
// other character and for positions a short line or a missing line leaves
// open. Empty when there is no map file.
EMSCRIPTEN_KEEPALIVE const char* torveld_editor_map_cells(const char* directory) {
  static std::string cells;
  bool missing = false;
  const std::string bytes =
      web::ReadFile(web::PathOf(directory, web::kMapName), web::kPageMapBytes, missing);
  cells.clear();
  if (missing) return cells.c_str();
  const std::vector<std::string> lines = world::SplitMapLines(bytes, format::kMapSide);
  for (int row = 0; row < format::kMapSide; ++row) {
    for (int column = 0; column < format::kMapSide; ++column) {
      const bool there =
          row < static_cast<int>(lines.size()) && column < static_cast<int>(lines[row].size());
      const char ch = there ? lines[row][column] : '0';
      cells += (ch >= '0' && ch <= '9') || ch == format::kMapStartMarker ? ch : '0';
    }
  }
  return cells.c_str();
}

// The palette entries the view paints its ceiling and its floor with.
EMSCRIPTEN_KEEPALIVE int torveld_editor_ceiling_colour() {
  return format::kCeilingColour;
}
EMSCRIPTEN_KEEPALIVE int torveld_editor_floor_colour() {
  return format::kFloorColour;
}

// Write the 256 cell characters `cells` as MAP.DAT of `directory`, load it
// and draw the view again. Returns the run's state, or -1 when the file
// could not be written.
EMSCRIPTEN_KEEPALIVE int torveld_editor_write_map(const char* directory, const char* cells) {
  const std::string path = web::PathOf(directory, web::kMapName);
  if (std::string(cells).size() != static_cast<size_t>(web::kCells)) return -1;
  const std::string bytes = web::MapBytes(directory, cells);
  if (!web::WriteFile(path, bytes)) return -1;
  // The bytes just written are the map: parsed as they are, not read back.
  return static_cast<int>(
      web::ChangeWorld([&](run::Session& run) { world::ParseMap(bytes, path, run.state->world); }));
}

// After the page wrote a file of the world itself (an undo, a redo, a
// colour): load it again and draw the view. `which`: 0 the map, 1 the
// textures, 2 the palette. Returns the run's state.
EMSCRIPTEN_KEEPALIVE int torveld_editor_reload(const char* directory, int which) {
  const char* names[] = {web::kMapName, web::kTexturesName, web::kPaletteName};
  if (which < 0 || which > 2) return -1;
  const std::string path = web::PathOf(directory, names[which]);
  return static_cast<int>(web::ChangeWorld([&](run::Session& run) {
    if (which == 0) world::LoadMap(path, run.state->world);
    if (which == 1) world::LoadTextures(path, run.state->world);
    if (which == 2) world::LoadPalette(path, run.screen, run.createdPalette);
  }));
}

// Texture `texture` (1..14) of `directory` replaced by the 64 x 64 picture
// of 8-bit RGB at `rgb` (row by row, x the texture column), mapped to the
// world's palette as `textures import` maps an RGB sheet, written as
// TEXTURE.DAT, loaded and shown. Returns the run's state, or -1 with the
// reason in torveld_editor_message(); warnings are there too.
EMSCRIPTEN_KEEPALIVE int torveld_editor_replace_texture(const char* directory, int texture,
                                                        const uint8_t* rgb) {
  web::message.clear();
  const std::string texturePath = web::PathOf(directory, web::kTexturesName);
  bool missingTextures = false, missingPalette = false;
  const std::string textures =
      web::ReadFile(texturePath, format::kTextureFileBytes, missingTextures);
  const std::string palette = web::ReadFile(web::PathOf(directory, web::kPaletteName),
                                            format::kPaletteBytes, missingPalette);
  std::vector<std::string> warnings;
  std::string file;
  try {
    file = check::ReplaceTexture(textures, palette, texture, rgb, web::kTexturesName,
                                 web::kPaletteName, warnings);
  } catch (const check::CheckError& error) {
    web::message = error.what();
    return -1;
  }
  for (const std::string& warning : warnings) web::message += warning + "\n";
  if (!web::WriteFile(texturePath, file)) {
    web::message = std::string(web::kTexturesName) + ": the page could not write it";
    return -1;
  }
  return static_cast<int>(web::ChangeWorld(
      [&](run::Session& run) { world::ParseTextures(file, texturePath, run.state->world); }));
}

// Where the page puts a picture's 64 x 64 RGB for torveld_editor_replace_texture.
EMSCRIPTEN_KEEPALIVE uint8_t* torveld_editor_picture() {
  static uint8_t rgb[format::kTextureSide * format::kTextureSide * 3];
  return rgb;
}

EMSCRIPTEN_KEEPALIVE const char* torveld_editor_message() {
  return web::message.c_str();
}

// What `torveld-tool check` says of the three files of `directory`, one
// finding a line ("MAP.DAT:3:7: warning: ..."), in the tool's order, and its
// last line ("check: the viewer will run on this world").
EMSCRIPTEN_KEEPALIVE const char* torveld_editor_checks(const char* directory) {
  static std::string text;
  check::CheckReport report;
  struct File {
    const char* name;
    size_t bound;
    std::vector<check::Diagnostic> (*check)(const files::FileHead&, const std::string&);
  };
  const File worldFiles[] = {{web::kMapName, check::kMapReadBytes, check::CheckMap},
                             {web::kTexturesName, format::kTextureFileBytes, check::CheckTextures},
                             {web::kPaletteName, format::kPaletteBytes, check::CheckPalette}};
  for (const File& file : worldFiles) {
    std::vector<check::Diagnostic> findings;
    try {
      findings =
          file.check(files::ReadFileHead(web::PathOf(directory, file.name), file.bound), file.name);
    } catch (const files::FileError& error) {
      const bool missing = error.kind() == files::FileError::Kind::kMissing;
      findings.push_back(
          {check::Severity::kError, file.name, 0, 0,
           std::string(missing ? "no such file" : "cannot be read") + ": the viewer stops with " +
               check::ViewerError(missing ? engine::kFileNotFound : engine::kPathFileAccessError)});
    }
    report.diagnostics.insert(report.diagnostics.end(), findings.begin(), findings.end());
  }
  text.clear();
  for (const check::Diagnostic& finding : report.diagnostics) {
    text += check::FormatDiagnostic(finding) + "\n";
  }
  text += "check: " + report.Summary() + "\n";
  return text.c_str();
}

// Where each column's ray ended in the frame on the screen, 320 records of
// six 32-bit fields (render::RayEnd: x, y, distance as floats; the cell's x
// and y and the side as integers), kept from the run's start-up on.
EMSCRIPTEN_KEEPALIVE const render::RayEnd* torveld_editor_ray_ends() {
  return web::RayEnds().data();
}

EMSCRIPTEN_KEEPALIVE void torveld_editor_watch_rays(int on) {
  web::WatchRays(on != 0 ? &web::RayEnds() : nullptr);
}

// The cell the engine reads at grid indices (x, y), by its own rule for
// positions outside the 16 x 16 map (World::GridCell); -1 when no run holds
// a map.
EMSCRIPTEN_KEEPALIVE int torveld_editor_grid_at(int x, int y) {
  const run::Session* run = web::CurrentSession();
  if (run == nullptr || run->state == nullptr) return -1;
  return run->state->world.GridCell(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// The player: x, y and the view angle.
EMSCRIPTEN_KEEPALIVE const int32_t* torveld_editor_player() {
  static int32_t player[3];
  // Where the last run left the player, once it is over.
  if (const run::Session* run = web::CurrentSession(); run != nullptr && run->state != nullptr) {
    player[0] = run->state->player.playerX;
    player[1] = run->state->player.playerY;
    player[2] = run->state->player.viewAngle;
  }
  return player;
}

// Texture `texture` (1..14) as the run shows it, upright (x the texture
// column, y the step), RGBA in the colours on the screen; null when no run
// holds textures.
EMSCRIPTEN_KEEPALIVE const uint8_t* torveld_editor_texture_rgba(int texture) {
  static std::vector<uint8_t> rgba(format::kTextureSide * format::kTextureSide * 4);
  const run::Session* run = web::CurrentSession();
  if (run == nullptr || run->state == nullptr) return nullptr;
  const engine::World& world = run->state->world;
  for (int r = 0; r < format::kTextureSide; ++r) {
    for (int c = 0; c < format::kTextureSide; ++c) {
      const uint8_t* colour = web::Canvas().ColourOf(world::TexelAt(world, texture, c, r));
      std::copy_n(colour, 4, rgba.data() + 4 * (r * format::kTextureSide + c));
    }
  }
  return rgba.data();
}

// The 256 colours as the screen shows them, RGBA.
EMSCRIPTEN_KEEPALIVE const uint8_t* torveld_editor_colours() {
  static uint8_t rgba[web::CanvasDisplay::kColours * 4];
  for (size_t e = 0; e < web::CanvasDisplay::kColours; ++e)
    std::copy_n(web::Canvas().ColourOf(static_cast<uint8_t>(e)), 4, rgba + 4 * e);
  return rgba;
}

}  // extern "C"
