// The steps that can fail, each with the address a report prints for it.
//
// This table is the only place an address is written. An address, once given,
// stays with its step whatever the code around it becomes: lines may move,
// files may grow, a step may move to another function, and its report reads
// the same. A new step gets a new row with an address no other row has; a
// step that goes away takes its row with it, and its address is not given out
// again.
//
// Two kinds of step:
// - a direct failure (a file that cannot be opened, a map that ends early):
//   the code that raises it names its step, `Fail(kFileNotFound, Step::kX)`;
// - an arithmetic failure (an overflow, a division by zero) inside one of the
//   numeric operations: the step is the stage the calling source file does,
//   "cast a column", "step the player". The operations take a StepSite whose
//   default is the caller's file, looked up here only when it fails. The
//   check tests/failing_steps.cmake proves that every source file of the
//   program that calls a failing operation is some stage's file, that every
//   direct failure names its step and that every row is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string_view>

namespace torveld::engine {

enum class Step : uint16_t {
  kUnlisted,  // outside the program's own source: a test, a tool
  // the map
  kMapOpen,
  kMapRead,
  kMapShort,
  kMapCell,
  // the textures
  kTextureOpen,
  kTextureHeaderRead,
  kTextureHeaderShort,
  kTextureRead,
  kTextureShort,
  // the palette
  kPaletteOpen,
  kPaletteDirectoryMissing,
  kPaletteCreate,
  kPaletteVanishes,
  kPaletteStatus,
  kPaletteIsDirectory,
  kPaletteLocked,
  kPaletteRead,
  kPaletteAmbiguous,
  // any world file
  kWorldFileAmbiguous,
  kWorldZipOpen,
  // the display
  kTerminalOpen,
  kNoTerminal,
  kWindowOpen,
  kNoWindow,
  kTextPosition,
  kOutOfMemory,
  kStateMemory,
  // the stages whose arithmetic can fail
  kRealArithmetic,
  kTrigonometry,
  kAngleTables,
  kCastColumn,
  kColumnCode,
  kTurnStep,
  kStepPlayer,
};

// A step's row: its name in words, the address (module, offset) the report
// prints, and for a stage the source files that do it (folder/stem, one space
// between them).
struct StepEntry {
  Step step;
  std::string_view name;
  uint16_t module;
  uint16_t offset;
  std::string_view stageFiles;
};

// The modules are those of the first releases: 1 numeric, 2 engine_state,
// 3 map_file, 4 angle_tables, 5 file_access, 6 ray_caster, 7 column_drawer,
// 8 palette_file, 9 texture_file, 10 text_overlay, 11 program, 12 main_loop,
// 13 movement, 14 column_code, 15 soft_real.
inline constexpr StepEntry kSteps[] = {
    {Step::kUnlisted, "unlisted", 0xFFFF, 0xFFFF, ""},
    {Step::kMapOpen, "map-open", 0x0003, 0x005D, ""},
    {Step::kMapRead, "map-read", 0x0003, 0x0064, ""},
    {Step::kMapShort, "map-short", 0x0003, 0x0070, ""},
    {Step::kMapCell, "map-cell", 0x0003, 0x004E, "world/map_file"},
    {Step::kTextureOpen, "texture-open", 0x0009, 0x0016, ""},
    {Step::kTextureHeaderRead, "texture-header-read", 0x0009, 0x0018, ""},
    {Step::kTextureHeaderShort, "texture-header-short", 0x0009, 0x0019, ""},
    {Step::kTextureRead, "texture-read", 0x0009, 0x0022, ""},
    {Step::kTextureShort, "texture-short", 0x0009, 0x0027, ""},
    {Step::kPaletteOpen, "palette-open", 0x0008, 0x0034, ""},
    {Step::kPaletteDirectoryMissing, "palette-directory-missing", 0x0008, 0x0038, ""},
    {Step::kPaletteCreate, "palette-create", 0x0008, 0x0042, ""},
    {Step::kPaletteVanishes, "palette-vanishes", 0x0008, 0x0046, ""},
    {Step::kPaletteStatus, "palette-status", 0x0008, 0x006F, ""},
    {Step::kPaletteIsDirectory, "palette-is-directory", 0x0008, 0x0071, ""},
    {Step::kPaletteLocked, "palette-locked", 0x0008, 0x0074, ""},
    {Step::kPaletteRead, "palette-read", 0x0008, 0x0078, ""},
    {Step::kPaletteAmbiguous, "palette-ambiguous", 0x0008, 0x0056, ""},
    {Step::kWorldFileAmbiguous, "world-file-ambiguous", 0x000C, 0x002C, ""},
    {Step::kWorldZipOpen, "world-zip-open", 0x000B, 0x00BF, ""},
    {Step::kTerminalOpen, "terminal-open", 0x000B, 0x0066, ""},
    {Step::kNoTerminal, "no-terminal", 0x000B, 0x0075, ""},
    {Step::kWindowOpen, "window-open", 0x000B, 0x0090, ""},
    {Step::kNoWindow, "no-window", 0x000B, 0x009C, ""},
    {Step::kTextPosition, "text-position", 0x000A, 0x0010, ""},
    {Step::kOutOfMemory, "out-of-memory", 0x000B, 0x00C6, ""},
    {Step::kStateMemory, "state-memory", 0x0002, 0x000B, ""},
    {Step::kRealArithmetic, "real-arithmetic", 0x000F, 0x0081, "engine/soft_real"},
    {Step::kTrigonometry, "trigonometry", 0x0001, 0x000B, "engine/numeric"},
    {Step::kAngleTables, "angle-tables", 0x0004, 0x0012, "engine/angle_tables"},
    {Step::kCastColumn, "cast-column", 0x0006, 0x0028, "render/ray_caster"},
    {Step::kColumnCode, "column-code", 0x000E, 0x0075, "render/column_code"},
    {Step::kTurnStep, "turn-step", 0x000C, 0x0040, "run/main_loop"},
    {Step::kStepPlayer, "step-player", 0x000D, 0x0038, "run/movement"},
};

constexpr const StepEntry& EntryOf(Step step) {
  for (const StepEntry& entry : kSteps) {
    if (entry.step == step) return entry;
  }
  return kSteps[0];
}

namespace detail {

// Each step has one row, and no two rows share a name or an address.
consteval bool StepsAreWrittenOnce() {
  constexpr size_t count = sizeof kSteps / sizeof kSteps[0];
  for (size_t i = 0; i < count; ++i) {
    if (static_cast<size_t>(kSteps[i].step) != i) return false;  // in the enumeration's order
    for (size_t j = i + 1; j < count; ++j) {
      if (kSteps[i].name == kSteps[j].name) return false;
      if (kSteps[i].module == kSteps[j].module && kSteps[i].offset == kSteps[j].offset) {
        return false;
      }
    }
  }
  return static_cast<size_t>(Step::kStepPlayer) + 1 == count;
}
static_assert(StepsAreWrittenOnce(), "every step has one row, its own name and its own address");

// The folder a source file lies in and its name without extension, from its
// path as the compiler gives it ("/s/src/render/ray_caster.cpp": "render" and
// "ray_caster").
struct PathParts {
  std::string_view folder;
  std::string_view stem;
};
constexpr PathParts PartsOf(std::string_view path) {
  PathParts parts;
  const size_t slash = path.find_last_of("/\\");
  parts.stem = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const size_t dot = parts.stem.find('.'); dot != std::string_view::npos) {
    parts.stem = parts.stem.substr(0, dot);
  }
  if (slash != std::string_view::npos && slash > 0) {
    const size_t before = path.find_last_of("/\\", slash - 1);
    const size_t begin = before == std::string_view::npos ? 0 : before + 1;
    parts.folder = path.substr(begin, slash - begin);
  }
  return parts;
}

// Whether the space-separated list `files` holds folder/stem.
constexpr bool Lists(std::string_view files, std::string_view folder, std::string_view stem) {
  while (!files.empty()) {
    const size_t space = files.find(' ');
    const std::string_view file = files.substr(0, space);
    if (file.size() == folder.size() + 1 + stem.size() && file.substr(0, folder.size()) == folder &&
        file[folder.size()] == '/' && file.substr(folder.size() + 1) == stem) {
      return true;
    }
    files = space == std::string_view::npos ? std::string_view() : files.substr(space + 1);
  }
  return false;
}

constexpr Step StageOf(std::string_view path) {
  const PathParts parts = PartsOf(path);
  for (const StepEntry& entry : kSteps) {
    if (Lists(entry.stageFiles, parts.folder, parts.stem)) return entry.step;
  }
  return Step::kUnlisted;
}

}  // namespace detail

// One mark for each step: a StepSite made from a Step points at its mark.
inline constexpr char kStepMarks[std::size(kSteps)] = {};

// The step a failing operation reports: the Step its caller names or, taken
// as a default argument, the caller's source file, whose stage the step is.
// It is one pointer, as a source location was, to the caller's file name or
// to the named step's mark; only a failure looks the file up, so the
// operations spend nothing on the step until then.
class StepSite {
 public:
  constexpr StepSite(Step step) noexcept  // NOLINT: a Step is a site
      : where_(&kStepMarks[static_cast<size_t>(step)]) {}
  static constexpr StepSite current(const char* file = __builtin_FILE()) noexcept {
    return StepSite(file);
  }
  Step step() const noexcept {
    const std::less<const char*> before;
    if (!before(where_, std::begin(kStepMarks)) && before(where_, std::end(kStepMarks))) {
      return static_cast<Step>(where_ - std::begin(kStepMarks));
    }
    return detail::StageOf(where_);
  }

 private:
  constexpr explicit StepSite(const char* file) noexcept : where_(file) {}
  const char* where_;
};

}  // namespace torveld::engine
