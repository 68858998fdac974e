// Mending the commonest broken map: a file saved with LF-only line ends,
// which the viewer reads as one long line.
#pragma once

#include <string>

#include "map_line_ends.h"

namespace torveld::tool {

struct MapFixResult {
  bool changed = false;
  std::string backupPath;  // where the original was kept, when changed
  int lineEndsFixed = 0;
};

// Rewrite the map at `path` with CR LF line ends, keeping the original as
// MAP.DAT.bak beside it (beside the file a link names, when `path` is a
// link). An existing backup is not replaced unless `overwrite`; the map
// itself is replaced only after the backup is safely in place.
MapFixResult FixMapFile(const std::string& path, bool overwrite);

}  // namespace torveld::tool
