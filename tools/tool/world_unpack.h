// A world zip written out into a folder: the files the zip holds, through
// the tool's one way of writing world files.
#pragma once

#include <string>
#include <vector>

#include "files/file_io.h"

namespace torveld::tool {

struct UnpackedFile {
  std::string path;      // the file in the folder
  bool written = false;  // false: its bytes were those of the file there already
  files::WriteResult result;
};

// Write the world files of the zip at `zip` (world/world_zip.h: checked
// whole first, a refusal names the member) into `directory`, each under the
// name the viewer finds it by there: its own, or the one file of that name
// in another case (two such files are refused). A world file the zip does
// not hold is left as it is; a file whose bytes are unchanged is not
// written. The rest are written as WriteWorldFiles writes them: replaced
// only with `force`, keeping the file replaced as NAME.bak (or the next
// free NAME.bak.N), all or nothing. Throws ToolError or files::FileError.
std::vector<UnpackedFile> UnpackWorldZip(const std::string& zip, const std::string& directory,
                                         bool force);

}  // namespace torveld::tool
