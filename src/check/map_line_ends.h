// Line ends of a map in memory: LF-only line ends, which the viewer reads as
// characters of one long line, and their mending into CR LF.
#pragma once

#include <string>

namespace torveld::check {

// Every LF that does not follow a CR becomes CR LF; nothing else changes.
std::string WithCrLfLineEnds(const std::string& map);

// How many LFs do not follow a CR.
int BareLineFeeds(const std::string& map);

}  // namespace torveld::check
