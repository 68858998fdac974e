// Reading and writing whole files for the tool. Every output goes through
// WriteFileSafely: the bytes are written to a temporary file next to the
// target and put in place only when complete, so a failure or a crash never
// leaves a half-written file, and an existing file is never replaced unless
// the user asked for it with --force.
#pragma once

#include <optional>
#include <string>

namespace torveld::tool {

// The whole file, or nullopt when it does not exist. Any other failure
// (a directory, no permission, a read error) throws ToolError.
std::optional<std::string> ReadFileIfPresent(const std::string& path);

// The whole file; a missing file throws ToolError too.
std::string ReadFile(const std::string& path);

// Write `bytes` to `path`. Without `overwrite` an existing file is left
// alone and ToolError says so; the check and the placing are one atomic step
// (a hard link), so a file that appears meanwhile is not replaced either.
void WriteFileSafely(const std::string& path, const std::string& bytes, bool overwrite);

bool FileExists(const std::string& path);

}  // namespace torveld::tool
