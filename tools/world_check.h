// Diagnosing a world the way a helpful compiler would: each finding names
// the file, the line and column where it has one, says what the viewer will
// do with it and, where there is one, how to mend it. An error means the
// viewer will stop with a run-time error; a warning means it runs, but not
// as the author probably meant; a note adds detail.
#pragma once

#include <string>
#include <vector>

namespace torveld::tool {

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

// The checks of each file on its bytes; `name` is the file's name in the
// findings.
std::vector<Diagnostic> CheckMap(const std::string& bytes, const std::string& name);
std::vector<Diagnostic> CheckTextures(const std::string& bytes, const std::string& name);
std::vector<Diagnostic> CheckPalette(const std::string& bytes, const std::string& name);

struct CheckReport {
  std::vector<Diagnostic> diagnostics;
  int Count(Severity severity) const;
  // True when nothing found would stop the viewer.
  bool ViewerRuns() const { return Count(Severity::kError) == 0; }
  // "the viewer will run on this world (2 warnings)" and the like.
  std::string Summary() const;
};

// Check MAP.DAT, TEXTURE.DAT and TEXTURE.PAL in `directory`, including the
// files the viewer would not find or could not open.
CheckReport CheckWorld(const std::string& directory);

}  // namespace torveld::tool
