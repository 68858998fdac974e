// A failure of the tool: the message names the file and what is wrong with
// it. The command line prints it on stderr and exits with status 1; a
// UsageError (the command itself is wrong) exits with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace torveld::tool {

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message) : ToolError(message) {}
};

}  // namespace torveld::tool
