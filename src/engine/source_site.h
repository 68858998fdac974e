// The place in the source a failing step was written: std::source_location
// where the C++ library has it, and otherwise (the browser build's library)
// the same thing made of the compiler's builtins it stands on.
#pragma once

#if __has_include(<source_location>)
#include <source_location>
#endif

namespace torveld::engine {

#if defined(__cpp_lib_source_location)
using SourceSite = std::source_location;
#else
class SourceSite {
 public:
  // Called as a default argument, the builtins name the caller's line.
  static constexpr SourceSite current(const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE()) noexcept {
    return SourceSite(file, line);
  }
  constexpr SourceSite() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr SourceSite(const char* file, unsigned line) noexcept : file_(file), line_(line) {}
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

}  // namespace torveld::engine
