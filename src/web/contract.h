// What the page's C++ and its JavaScript agree on, written once: the run's
// states, the commands a key can give the page, the layout of the ray record
// the editor reads, the world's file names, the site's files and the key
// repeat. The build writes contract.js from it (contract_js.cpp), which the
// page, the editor and the service worker import; the build itself reads
// kSiteFiles below to know what the site holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/world_format.h"
#include "input/key_mapping.h"
#include "render/ray_caster.h"

namespace torveld::web {

// Where the run stands, as the page sees it.
// kReporting: a run-time error's report waits for its key; kFailed: that key
// came and the run has ended.
enum class RunState : int32_t { kNone = 0, kWalking = 1, kEnded = 2, kFailed = 3, kReporting = 4 };

// What a key down asks of the page besides its key texts (Alt+Enter, the
// screenshot key), as the window does with it.
enum class PageCommand : int32_t { kNone = 0, kToggleFullscreen = 1, kScreenshot = 2 };

template <typename Value>
struct Named {
  Value value;
  std::string_view name;  // the JavaScript name
};

inline constexpr std::array<Named<RunState>, 5> kRunStates = {{
    {RunState::kNone, "none"},
    {RunState::kWalking, "walking"},
    {RunState::kEnded, "ended"},
    {RunState::kFailed, "failed"},
    {RunState::kReporting, "reporting"},
}};

inline constexpr std::array<Named<PageCommand>, 3> kPageCommands = {{
    {PageCommand::kNone, "none"},
    {PageCommand::kToggleFullscreen, "toggleFullscreen"},
    {PageCommand::kScreenshot, "screenshot"},
}};

// Each table lists its values in order from 0, so the page can index it.
template <typename Value, size_t N>
constexpr bool InOrder(const std::array<Named<Value>, N>& table) {
  for (size_t i = 0; i < N; ++i) {
    if (static_cast<size_t>(table[i].value) != i) return false;
  }
  return true;
}
static_assert(InOrder(kRunStates) && InOrder(kPageCommands));

// The ray record (render::RayEnd), one a column, as the editor reads it out
// of the module's memory: 32-bit fields at fixed offsets.
enum class FieldType { kFloat32, kInt32 };
struct RayField {
  std::string_view name;
  size_t offset;
  FieldType type;
};
inline constexpr std::array<RayField, 6> kRayFields = {{
    {"x", offsetof(render::RayEnd, x), FieldType::kFloat32},
    {"y", offsetof(render::RayEnd, y), FieldType::kFloat32},
    {"distance", offsetof(render::RayEnd, distance), FieldType::kFloat32},
    {"cellX", offsetof(render::RayEnd, cellX), FieldType::kInt32},
    {"cellY", offsetof(render::RayEnd, cellY), FieldType::kInt32},
    {"vertical", offsetof(render::RayEnd, vertical), FieldType::kInt32},
}};
inline constexpr size_t kRayRecordBytes = sizeof(render::RayEnd);
inline constexpr size_t kRayRecords = std::tuple_size_v<render::RayEnds>;
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4);
static_assert(kRayRecordBytes == 4 * kRayFields.size(), "the record is its fields, no padding");
static_assert(kRayFields[0].offset == 0 && kRayFields[1].offset == 4 && kRayFields[2].offset == 8 &&
                  kRayFields[3].offset == 12 && kRayFields[4].offset == 16 &&
                  kRayFields[5].offset == 20,
              "the fields one after the other, 4 bytes each");
static_assert(sizeof(render::RayEnds) == kRayRecords * kRayRecordBytes);

// The world's three files, in the order the page and the editor number them.
inline constexpr std::array<std::string_view, 3> kWorldFiles = {
    format::kMapFileName, format::kTextureFileName, format::kPaletteFileName};

// The largest picture the editor takes for a texture, each side in pixels,
// as the tool's PNG reader bounds a sheet: its size is read from its header
// before anything is decoded, so a larger one costs nothing.
inline constexpr int kLargestPictureSide = 4096;

// The site's files, as the build writes them into its directory and the
// service worker keeps them. The build reads this list (one quoted name a
// line, between the braces): a name here that the build cannot make stops
// the configuration.
// clang-format off
inline constexpr std::array<std::string_view, 16> kSiteFiles = {
    "index.html",
    "page.js",
    "editor.js",
    "touch.js",
    "gamepad.js",
    "repeat.js",
    "contract.js",
    "torveld.js",
    "torveld.wasm",
    "fflate.js",
    "fflate.LICENSE.txt",
    "service-worker.js",
    "manifest.webmanifest",
    "icon.svg",
    "icon-192.png",
    "icon-512.png",
};
// clang-format on

}  // namespace torveld::web
