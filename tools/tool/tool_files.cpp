/*
 * Reads a file up to a limit and returns its bytes only when the limit took in the whole file;
 * otherwise a ToolError gives the real size and the limit.
 */
#include "tool/tool_files.h"

#include "files/quoted.h"
#include "tool/tool_error.h"

namespace torveld::tool {

std::string ReadWholeFile(const std::string& path, size_t maxBytes, const std::string& what) {
  files::FileHead file = files::ReadFileHead(path, maxBytes);
  if (!file.Whole()) {
    throw ToolError(files::Quoted(path) + ": " + std::to_string(file.size) +
                    " bytes, too long for " + what + " (the tool reads up to " +
                    std::to_string(maxBytes) + " bytes); not read");
  }
  return std::move(file.bytes);
}

}  // namespace torveld::tool
