// The message of the failure a call throws, for tests of what a caller is
// told: a std::runtime_error's what(), or "(no failure)" when the call
// returns.
#pragma once

#include <stdexcept>
#include <string>

namespace torveld::testing {

template <typename Call>
std::string FailureOf(Call call) {
  try {
    call();
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "(no failure)";
}

}  // namespace torveld::testing
