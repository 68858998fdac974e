/*
 * Puts findings into the words a user reads: FormatDiagnostic writes one finding as a line, and
 * CheckReport counts the findings of a severity and turns the counts into a verdict. The small
 * helpers ViewerError, Shown and Plural supply phrases for the messages. Only errors decide the
 * verdict; warnings are merely counted beside it, and notes do not appear in it.
 */
#include "check/check_findings.h"

#include <cstdio>

#include "engine/runtime_error.h"
#include "files/quoted.h"

namespace torveld::check {

// "run-time error 62 "Eingabe nach Dateiende"".
std::string ViewerError(int number) {
  return "run-time error " + std::to_string(number) + " \"" + engine::ErrorMessage(number) + "\"";
}

std::string Shown(char ch) {
  // The cast keeps bytes from 0x80 up positive where char is signed, so 0xE9 is shown as byte
  // 0xE9.
  unsigned char byte = static_cast<unsigned char>(ch);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + ch + "'";
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02X", byte);
  return text;
}

std::string Plural(uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string FormatDiagnostic(const Diagnostic& d) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
  // ":" + std::to_string(n) once that is inlined here.
  std::string text = files::Quoted(d.file);
  if (d.line > 0) text.append(":").append(std::to_string(d.line));
  if (d.line > 0 && d.column > 0) text.append(":").append(std::to_string(d.column));
  const char* kind = d.severity == Severity::kError     ? "error"
                     : d.severity == Severity::kWarning ? "warning"
                                                        : "note";
  return text + ": " + kind + ": " + d.message;
}

int CheckReport::Count(Severity severity) const {
  int count = 0;
  for (const Diagnostic& d : diagnostics) count += d.severity == severity;
  return count;
}

std::string CheckReport::Summary() const {
  int errors = Count(Severity::kError), warnings = Count(Severity::kWarning);
  if (errors == 0) {
    return "the viewer will run on this world" +
           (warnings ? " (" + Plural(warnings, "warning", "warnings") + ")" : std::string());
  }
  return "the viewer will not run on this world: " + Plural(errors, "error", "errors") +
         (warnings ? ", " + Plural(warnings, "warning", "warnings") : std::string());
}

}  // namespace torveld::check
