// The real torveld program run from a benchmark, as a user runs it.
#pragma once

#include <string>
#include <vector>

namespace torveld::bench {

// Run TORVELD_BINARY with `arguments`, standard input and output on
// /dev/null, and wait for it. True when it ends with status 0.
bool RunTorveld(const std::vector<std::string>& arguments);

}  // namespace torveld::bench
