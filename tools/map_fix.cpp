/*
 * Counts the bare line feeds of a map read into memory and, only when there are some, replaces the
 * file with its CR LF form and keeps the original as a backup.
 */
#include "map_fix.h"

#include "file_io.h"

namespace torveld::tool {

MapFixResult FixMapFile(const std::string& path, bool overwrite) {
  std::string original = ReadWholeFile(path, kMapReadBytes, "a map");
  MapFixResult result;
  result.lineEndsFixed = BareLineFeeds(original);
  if (result.lineEndsFixed == 0) return result;
  files::WriteOptions options;
  options.replace = true;
  options.keepBackup = true;
  // The caller's flag reaches only the backup; the map is replaced either way.
  options.replaceBackup = overwrite;
  result.backupPath = files::WriteFileAtomically(path, WithCrLfLineEnds(original), options).backup;
  result.changed = true;
  return result;
}

}  // namespace torveld::tool
