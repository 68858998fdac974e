#include "engine/runtime_error.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace torveld::engine {

namespace {

// Every run-time error the system raises, once: its number, the program's
// own message (UTF-8; the report shows it in code page 437) and what it
// means in English, for the line on standard error when no file or system
// error says more.
struct ErrorEntry {
  int number;
  const char* message;
  const char* meaning;
};
constexpr ErrorEntry kErrors[] = {
    {kIllegalFunctionCall, "Unzulässiger Funktionsaufruf",
     "an operation was asked for that this display cannot do"},
    {kOverflow, "Überlauf", "a number grew too large for its format"},
    {kOutOfMemory, "Speicherkapazität reicht nicht aus", "out of memory"},
    {kDivisionByZero, "Division durch Null", "division by zero"},
    {kFileNotFound, "Datei nicht gefunden", "a file was not found"},
    {kBadFileMode, "Falscher Dateimodus", "a file is shorter than its format needs"},
    {kInputPastEnd, "Eingabe nach Dateiende", "a file ended too early"},
    {kTooManyFiles, "Zu viele Dateien", "no room for another file"},
    {kPermissionDenied, "Zugriff nicht gestattet", "a file is locked by another program"},
    {kPathFileAccessError, "Pfad-/Datei-Zugriffsfehler", "a file cannot be opened or read"},
    {kPathNotFound, "Pfad nicht gefunden", "a directory does not exist"},
};
constexpr ErrorEntry kUnknownError = {0, "Unbekannter Fehler", "unknown error"};

const ErrorEntry& EntryOf(int number) {
  for (const ErrorEntry& entry : kErrors) {
    if (entry.number == number) return entry;
  }
  return kUnknownError;
}

}  // namespace

const char* ErrorMessage(int number) {
  return EntryOf(number).message;
}

const char* ErrorMeaning(int number) {
  return EntryOf(number).meaning;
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
