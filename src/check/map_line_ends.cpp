/*
 * Finds LFs with no CR before them, to count them or to put the CR in.
 */
#include "check/map_line_ends.h"

namespace torveld::check {

std::string WithCrLfLineEnds(const std::string& map) {
  std::string fixed;
  fixed.reserve(map.size() + map.size() / 16);
  for (size_t i = 0; i < map.size(); ++i) {
    // Looks at the input, so "\n\n" gains two CRs.
    if (map[i] == '\n' && (i == 0 || map[i - 1] != '\r')) fixed += '\r';
    fixed += map[i];
  }
  return fixed;
}

int BareLineFeeds(const std::string& map) {
  int count = 0;
  for (size_t i = 0; i < map.size(); ++i) count += map[i] == '\n' && (i == 0 || map[i - 1] != '\r');
  return count;
}

}  // namespace torveld::check
