// Writing the sample world into a directory, through the tool's one way of
// writing files.
#pragma once

#include <string>
#include <vector>

#include "world/file_io.h"

namespace torveld::tool {

struct SampleFileWritten {
  std::string path;
  world::WriteResult result;
};

// Write the sample world into `directory` (created when missing), each file
// as `options` say. Nothing is written when any of the three files may not
// be written (one exists and `options` do not replace it, say).
std::vector<SampleFileWritten> WriteSampleWorld(const std::string& directory,
                                                const world::WriteOptions& options);

}  // namespace torveld::tool
