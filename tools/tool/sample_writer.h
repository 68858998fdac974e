// Writing the sample world into a directory, through the tool's one way of
// writing files.
#pragma once

#include <string>
#include <vector>

#include "files/file_io.h"
#include "sample/sample_world.h"

namespace torveld::tool {

struct SampleFileWritten {
  std::string path;
  files::WriteResult result;
};

// Write the sample world into `directory`, each file as `options` say. A
// missing directory is made beside its place and put there whole. Into an
// existing one the three files are all written before the first takes its
// place. Nothing is written when any of the three files may not be written
// (one exists and `options` do not replace it, say), and a failure removes
// what the run made (and puts back what it replaced).
std::vector<SampleFileWritten> WriteSampleWorld(const std::string& directory,
                                                const files::WriteOptions& options);

// The same for any world files (a world zip's): `files` under their names in
// `directory`, with the same guarantees.
std::vector<SampleFileWritten> WriteWorldFiles(const std::string& directory,
                                               const std::vector<sample::WorldFile>& files,
                                               const files::WriteOptions& options);

}  // namespace torveld::tool
