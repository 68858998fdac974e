// The run-time error: every failure the system detects ends the program with
// one of these. It carries the error's number, its message and the location of
// the failing step; the program's entry catches it once and gives the report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/source_site.h"

namespace torveld::engine {

// The numbers the system raises.
enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kDivisionByZero = 11,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kInputPastEnd = 62,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The message of an error number, in UTF-8 ("Überlauf", ...), and what it
// means in plain English ("a number grew too large for its format").
const char* ErrorMessage(int number);
const char* ErrorMeaning(int number);

// Where a run-time error arose, printed as SSSS:OOOO. The segment is the
// module number of the failing step's source file, the offset its line, so a
// report leads straight to the step (0003:005D: module 3, line 0x5D = 93).
struct ErrorLocation {
  uint16_t segment = 0;
  uint16_t offset = 0;
};
ErrorLocation LocationOf(const SourceSite& site);

// The modules, numbered from 1: every source file that holds a step that can
// fail, by its name without folder or extension. A file not among them
// reports segment FFFF; its line still points at the step.
std::span<const std::string_view> Modules();

// What a user needs to act on an error, beside its classic report: the file
// it concerns (as the program tried it), the operating system's error number
// (0 for none) and, where that says nothing, a reason in plain words.
struct FailureCause {
  std::string path;
  int osError = 0;
  std::string reason;
};

class RunTimeError {
 public:
  RunTimeError(int number, const SourceSite& site = SourceSite::current());
  RunTimeError(int number, ErrorLocation location) : number_(number), location_(location) {}

  int number() const { return number_; }
  const char* message() const { return ErrorMessage(number_); }
  ErrorLocation location() const { return location_; }
  // "Überlauf in Modul TORVELD2 an Adresse 0002:004F", without the line ends.
  std::string Describe() const;

  const FailureCause& cause() const { return cause_; }
  // The file the error concerns, where the code that raised it did not say.
  void SetPathIfUnknown(const std::string& path) {
    if (cause_.path.empty()) cause_.path = path;
  }

  RunTimeError& Because(FailureCause cause) {
    cause_ = std::move(cause);
    return *this;
  }

 private:
  int number_;
  ErrorLocation location_;
  FailureCause cause_;
};

// Raise run-time error `number` at `site`.
[[noreturn]] void Fail(int number,
                       const SourceSite& site = SourceSite::current());
// Raise run-time error `number` at `site` for the file `path`, with the
// operating system's error number (0 for none) or a reason in plain words.
[[noreturn]] void FailOn(const std::string& path, int number, int osError,
                         const std::string& reason = {},
                         const SourceSite& site = SourceSite::current());

}  // namespace torveld::engine
