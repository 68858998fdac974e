// The run-time error: every failure the system detects ends the program with
// one of these. It carries the error's number, its message and the location of
// the failing step; the program's entry catches it once and gives the report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/failing_steps.h"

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

// Where a run-time error arose, printed as SSSS:OOOO: the address of the
// failing step in the table of steps (engine/failing_steps.h), the same in
// every version (0003:005D: the map cannot be opened).
struct ErrorLocation {
  uint16_t segment = 0;
  uint16_t offset = 0;
};
constexpr ErrorLocation LocationOf(Step step) {
  const StepEntry& entry = EntryOf(step);
  return {entry.module, entry.offset};
}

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
  RunTimeError(int number, StepSite site = StepSite::current())
      : number_(number), location_(LocationOf(site.step())) {}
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

// Raise run-time error `number` at step `site`.
[[noreturn]] void Fail(int number, StepSite site = StepSite::current());
// Raise run-time error `number` at step `site` for the file `path`, with the
// operating system's error number (0 for none) or a reason in plain words.
[[noreturn]] void FailOn(const std::string& path, int number, int osError,
                         const std::string& reason, StepSite site);

}  // namespace torveld::engine
