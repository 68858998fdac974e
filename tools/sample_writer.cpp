#include "sample_writer.h"

#include <filesystem>

#include "sample/sample_world.h"
#include "tool_error.h"

namespace torveld::tool {

std::vector<SampleFileWritten> WriteSampleWorld(const std::string& directory,
                                                const files::WriteOptions& options) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw ToolError(directory + ": cannot create the directory: " + error.message());
  std::vector<sample::WorldFile> sample = sample::SampleWorld();
  std::vector<SampleFileWritten> written;
  std::vector<std::string> present;
  for (const sample::WorldFile& file : sample) {
    std::string path = (std::filesystem::path(directory) / file.name).string();
    written.push_back({path, {}});
    try {
      files::CheckWriteTarget(path, options);
    } catch (const files::FileError& refusal) {
      if (refusal.kind() != files::FileError::Kind::kExists) throw;
      present.push_back(path);
    }
  }
  if (!present.empty()) {
    std::string list;
    for (const std::string& path : present) list += (list.empty() ? "" : ", ") + path;
    throw ToolError(list + (present.size() == 1 ? ": already exists" : ": already exist") +
                    "; nothing written (use --force to replace)");
  }
  for (size_t i = 0; i < sample.size(); ++i)
    written[i].result = files::WriteFileAtomically(written[i].path, sample[i].bytes, options);
  return written;
}

}  // namespace torveld::tool
