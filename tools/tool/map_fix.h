// Mending the commonest broken maps: a file saved with LF-only line ends,
// which the viewer reads as one long line, or with a UTF-8 byte order mark.
#pragma once

#include <string>

#include "check/map_line_ends.h"

namespace torveld::tool {

struct MapFixResult {
  bool changed = false;
  std::string backupPath;  // where the original was kept, when changed
  int lineEndsFixed = 0;
  bool byteOrderMarkRemoved = false;
};

// The map without the UTF-8 byte order mark an editor may put in front,
// which the viewer reads as three characters of line 1.
std::string WithoutUtf8ByteOrderMark(const std::string& map);

// Rewrite the map at `path` without a UTF-8 byte order mark and with CR LF
// line ends, keeping the original as MAP.DAT.bak beside it (beside the file
// a link names, when `path` is a link). An existing backup refuses the fix
// unless `overwrite`, which keeps the original as the next free
// MAP.DAT.bak.N instead; no backup is ever replaced. A fix that cannot take
// the map's place removes the backup made for it.
MapFixResult FixMapFile(const std::string& path, bool overwrite);

}  // namespace torveld::tool
