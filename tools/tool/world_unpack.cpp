/*
 * Plans the whole unpacking before it changes the folder: the zip is opened, each world file in it
 * is compared with what the folder holds, and one call at the end writes those that differ. Three
 * lists carry the plan, one with an entry for each file found and two with just the files to
 * write. The write results go back into the first list by position, so the lists must be filled in
 * the same order.
 */
#include "tool/world_unpack.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/runtime_error.h"
#include "format/world_format.h"
#include "sample/sample_world.h"
#include "tool/sample_writer.h"
#include "tool/tool_error.h"
#include "tool/tool_files.h"
#include "world/file_access.h"
#include "world/world_zip.h"

namespace torveld::tool {

namespace {

// A run-time error of the zip's reading as the tool says it.
ToolError AsToolError(const engine::RunTimeError& error, const std::string& zip) {
  // The most specific text wins: the cause's own reason, then the system's words for its error
  // number, then a general phrase. The cause's path may be empty, and the zip's name then stands
  // in.
  const engine::FailureCause& cause = error.cause();
  const std::string what = !cause.reason.empty() ? cause.reason
                           : cause.osError != 0  ? std::strerror(cause.osError)
                                                 : std::string("cannot be read");
  return ToolError((cause.path.empty() ? zip : cause.path) + ": " + what);
}

}  // namespace

std::vector<UnpackedFile> UnpackWorldZip(const std::string& zip, const std::string& directory,
                                         bool force) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    throw ToolError(directory + ": not a directory");
  }
  // A folder that does not exist yet is accepted, and the lookups and comparisons below are then
  // skipped.
  const bool folderExists = ::stat(directory.c_str(), &info) == 0;
  std::optional<world::WorldZip> world;
  try {
    world.emplace(world::WorldZip::Open(zip));
  } catch (const engine::RunTimeError& error) {
    throw AsToolError(error, zip);
  }
  std::vector<UnpackedFile> unpacked;
  std::vector<sample::WorldFile> toWrite;
  std::vector<files::RunFile> outputs;
  bool any = false;
  for (std::string_view name :
       {format::kMapFileName, format::kTextureFileName, format::kPaletteFileName}) {
    world::WorldInput input;
    try {
      input = world->Input(name);
    } catch (const engine::RunTimeError& error) {
      throw AsToolError(error, zip);
    }
    if (input.kind != world::WorldInput::Kind::kBytes) continue;
    any = true;
    std::string target(name);
    if (folderExists) {
      const world::FoundWorldFile found = world::FindWorldFile(directory, target);
      if (!found.matches.empty()) {
        throw ToolError(found.path + ": " + world::AmbiguousMatchReason(found) +
                        "; nothing written");
      }
      if (!found.matchedName.empty()) target = found.matchedName;
      // A file already holding these bytes is left alone.
      struct stat there {};
      // lstat does not follow links, so a link to a file with equal bytes still goes on to be
      // written.
      if (::lstat(found.path.c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
          static_cast<uint64_t>(there.st_size) == input.bytes.size()) {
        // The limit is one byte above the expected size, so a file that has grown meanwhile does
        // not pass as unchanged.
        const files::FileHead head = files::ReadFileHead(found.path, input.bytes.size() + 1);
        if (head.Whole() && head.bytes == input.bytes) {
          unpacked.push_back({found.path, false, {}});
          continue;
        }
      }
    }
    const std::string path = (std::filesystem::path(directory) / target).string();
    outputs.push_back({"the world's " + std::string(name), path});
    toWrite.push_back({target, std::string(input.bytes)});
    unpacked.push_back({path, true, {}});
  }
  if (!any) {
    throw ToolError(zip +
                    ": holds none of MAP.DAT, TEXTURE.DAT and TEXTURE.PAL, at its top or "
                    "in one folder; nothing written");
  }
  // With every file unchanged there is nothing to replace, so this succeeds even without force.
  if (toWrite.empty()) return unpacked;
  files::RefuseSameFiles({{"the zip", zip}}, outputs);
  std::vector<SampleFileWritten> written =
      WriteWorldFiles(directory, toWrite, WorldFileOptions(force));
  size_t next = 0;
  for (UnpackedFile& file : unpacked) {
    // Unchanged entries take no result: if just the map is unchanged, entries 1 and 2 receive
    // results 0 and 1.
    if (file.written) file.result = written[next++].result;
  }
  return unpacked;
}

}  // namespace torveld::tool
