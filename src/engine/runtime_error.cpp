#include "engine/runtime_error.h"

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

std::string RunTimeError::Describe() const {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", location_.segment, location_.offset);
  return std::string(message()) + " in Modul TORVELD2 an Adresse " + address;
}

void Fail(int number, StepSite site) {
  throw RunTimeError(number, site);
}

void FailOn(const std::string& path, int number, int osError, const std::string& reason,
            StepSite site) {
  throw RunTimeError(number, site).Because({path, osError, reason});
}

}  // namespace torveld::engine
