// Run a built program of the project the way a user would: arguments,
// standard input from a byte string (a file, so it counts as redirected),
// standard output and error captured.
#pragma once

#include <string>
#include <vector>

namespace torveld::testing {

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& input = "", const std::string& workingDirectory = "");

}  // namespace torveld::testing
