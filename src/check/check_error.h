// A world file or a picture that the checks cannot take: the message names
// the file and what is wrong with it. The tool reports it as it reports its
// own failures (status 1); the page shows it beside the editor.
#pragma once

#include <stdexcept>
#include <string>

namespace torveld::check {

class CheckError : public std::runtime_error {
 public:
  explicit CheckError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace torveld::check
