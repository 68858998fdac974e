/*
 * Strips the mark, then counts bare line feeds in what is left, and writes only when either was
 * found, so a map without these faults keeps its bytes and gets no backup.
 */
#include "tool/map_fix.h"

#include "tool/tool_files.h"

namespace torveld::tool {

std::string WithoutUtf8ByteOrderMark(const std::string& map) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return map.rfind(kMark, 0) == 0 ? map.substr(kMark.size()) : map;
}

MapFixResult FixMapFile(const std::string& path, bool overwrite) {
  std::string original = ReadWholeFile(path, check::kMapReadBytes, "a map");
  MapFixResult result;
  const std::string unmarked = WithoutUtf8ByteOrderMark(original);
  // The mark is the sole thing removed here, so a shorter text means it was there.
  result.byteOrderMarkRemoved = unmarked.size() != original.size();
  result.lineEndsFixed = check::BareLineFeeds(unmarked);
  if (result.lineEndsFixed == 0 && !result.byteOrderMarkRemoved) return result;
  files::WriteOptions options;
  options.replace = true;
  options.keepBackup = true;
  options.numberBackups = overwrite;
  result.backupPath =
      files::WriteFileAtomically(path, check::WithCrLfLineEnds(unmarked), options).backup;
  result.changed = true;
  return result;
}

}  // namespace torveld::tool
