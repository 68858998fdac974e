// Diagnosing a world the way a helpful compiler would: each finding names
// the file, the line and column where it has one, says what the viewer will
// do with it and, where there is one, how to mend it. An error means the
// viewer will stop with a run-time error; a warning means it runs, but not
// as the author probably meant; a note adds detail.
//
// These checks work on bytes alone: they are the layer check (torveld_check),
// which the tool and the browser page both link (the page shows them while a
// map is painted). The directory as the viewer opens it is world_probe.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "files/file_io.h"

namespace torveld::check {

// A map is 16 lines of 16 characters; a mebibyte holds any map an editor
// makes with room to spare, long lines and all.
inline constexpr size_t kMapReadBytes = size_t{1} << 20;

enum class Severity { kError, kWarning, kNote };

struct Diagnostic {
  Severity severity = Severity::kError;
  std::string file;
  int line = 0;    // 0: the whole file
  int column = 0;  // 0: the whole line
  std::string message;
};

// "MAP.DAT:3:7: warning: ...".
std::string FormatDiagnostic(const Diagnostic& diagnostic);

// The checks of each file on its first bytes (as many as the viewer reads,
// or more) and its size; `name` is the file's name in the findings.
std::vector<Diagnostic> CheckMap(const files::FileHead& file, const std::string& name);
std::vector<Diagnostic> CheckTextures(const files::FileHead& file, const std::string& name);
std::vector<Diagnostic> CheckPalette(const files::FileHead& file, const std::string& name);

// The same on the bytes of a whole file.
inline std::vector<Diagnostic> CheckMap(const std::string& bytes, const std::string& name) {
  return CheckMap(files::FileHead{bytes, bytes.size()}, name);
}
inline std::vector<Diagnostic> CheckTextures(const std::string& bytes, const std::string& name) {
  return CheckTextures(files::FileHead{bytes, bytes.size()}, name);
}
inline std::vector<Diagnostic> CheckPalette(const std::string& bytes, const std::string& name) {
  return CheckPalette(files::FileHead{bytes, bytes.size()}, name);
}

struct CheckReport {
  std::vector<Diagnostic> diagnostics;
  // For standard error: a file used under its name in another case.
  std::vector<std::string> notes;
  int Count(Severity severity) const;
  // True when nothing found would stop the viewer.
  bool ViewerRuns() const { return Count(Severity::kError) == 0; }
  // "the viewer will run on this world (2 warnings)" and the like.
  std::string Summary() const;
};

}  // namespace torveld::check
