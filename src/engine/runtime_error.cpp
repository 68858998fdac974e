#include "engine/runtime_error.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace torveld::engine {

const char* ErrorMessage(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "Unzulässiger Funktionsaufruf";
    case kOverflow:
      return "Überlauf";
    case kOutOfMemory:
      return "Speicherkapazität reicht nicht aus";
    case kDivisionByZero:
      return "Division durch Null";
    case kFileNotFound:
      return "Datei nicht gefunden";
    case kBadFileMode:
      return "Falscher Dateimodus";
    case kInputPastEnd:
      return "Eingabe nach Dateiende";
    case kTooManyFiles:
      return "Zu viele Dateien";
    case kPermissionDenied:
      return "Zugriff nicht gestattet";
    case kPathFileAccessError:
      return "Pfad-/Datei-Zugriffsfehler";
    case kPathNotFound:
      return "Pfad nicht gefunden";
    default:
      return "Unbekannter Fehler";
  }
}

namespace {

// The source files that hold a step that can fail, by name without folder
// or extension; a number, once given, stays with its file.
constexpr std::array<std::string_view, 15> kModules = {
    "numeric",    "engine_state",  "map_file",     "angle_tables", "file_access",
    "ray_caster", "column_drawer", "palette_file", "texture_file", "text_overlay",
    "program",    "main_loop",     "movement",     "column_code",  "soft_real",
};

std::string_view StemOf(std::string_view path) {
  if (auto slash = path.find_last_of("/\\"); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  if (auto dot = path.find('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  return path;
}

}  // namespace

std::span<const std::string_view> Modules() {
  return kModules;
}

ErrorLocation LocationOf(const SourceSite& site) {
  ErrorLocation location{0xFFFF, static_cast<uint16_t>(site.line())};
  std::string_view stem = StemOf(site.file_name());
  for (size_t i = 0; i < kModules.size(); ++i) {
    if (kModules[i] == stem) location.segment = static_cast<uint16_t>(i + 1);
  }
  return location;
}

RunTimeError::RunTimeError(int number, const SourceSite& site)
    : number_(number), location_(LocationOf(site)) {}

std::string RunTimeError::Describe() const {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", location_.segment, location_.offset);
  return std::string(message()) + " in Modul TORVELD2 an Adresse " + address;
}

void Fail(int number, const SourceSite& site) {
  throw RunTimeError(number, site);
}

void FailOn(const std::string& path, int number, int osError, const std::string& reason,
            const SourceSite& site) {
  throw RunTimeError(number, site).Because({path, osError, reason});
}

}  // namespace torveld::engine
