#include "sample_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/descriptor.h"
#include "files/exit_cleanup.h"
#include "files/path_walk.h"
#include "files/quoted.h"
#include "sample/sample_world.h"
#include "tool_error.h"

namespace torveld::tool {
namespace {

std::string InDirectory(const std::string& directory, const std::string& name) {
  return (std::filesystem::path(directory) / name).string();
}

// What a failed run made, removed again: the directories it created on the
// way, innermost first (each only while empty).
struct CreatedDirectories {
  std::vector<std::filesystem::path> made;
  bool keep = false;
  ~CreatedDirectories() {
    if (keep) return;
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  }
};

// A world in a directory that does not exist yet: the three files are
// written into a hidden directory beside it (.NAME.tmp-XXXXXX), which then
// takes the name in one rename, so the world appears whole or not at all.
// A failure removes everything it made.
std::vector<SampleFileWritten> WriteNewWorld(const std::string& directory,
                                             const std::vector<sample::WorldFile>& sample) {
  std::filesystem::path target = std::filesystem::path(directory).lexically_normal();
  if (target.filename().empty()) target = target.parent_path();  // "world/"
  std::filesystem::path parent = target.parent_path();
  CreatedDirectories created;
  // The directories on the way made and opened part by part: no link of
  // another user is followed, and the world is put in place in the very
  // directory that was checked.
  std::string outermost;
  files::WalkedDirectory walked =
      files::WalkDirectory(parent.string(), directory, true, &outermost);
  if (!outermost.empty()) {
    for (std::filesystem::path p = parent; !p.empty(); p = p.parent_path()) {
      created.made.insert(created.made.begin(), p);
      if (p == std::filesystem::path(outermost) || p == p.parent_path()) break;
    }
  }
  if (!walked.Reached()) {
    throw ToolError(files::Quoted(walked.stopped) +
                    ": cannot create the directory: " + std::strerror(walked.error));
  }
  const int at = walked.directory.get();
  const bool anchored = !files::AtDirectory(at, "", "").empty();
  const std::filesystem::path parentShown = parent.empty() ? std::filesystem::path(".") : parent;
  // The hidden folder is registered before it is made: a signal that ends
  // the tool at any moment removes what was made so far (it and its files,
  // then the directories made on the way, innermost first).
  std::vector<files::TemporaryRegistration> held;
  std::string buildingName, building;
  for (int attempt = 0;; ++attempt) {
    buildingName.assign(1, '.');
    buildingName.append(target.filename().string())
        .append(".tmp-")
        .append(std::to_string(::getpid()))
        .append("-")
        .append(std::to_string(attempt));
    building = (parentShown / buildingName).string();
    held.clear();
    held.emplace_back(building, /*directory=*/true);
    for (const sample::WorldFile& file : sample)
      held.emplace_back(InDirectory(building, file.name));
    for (auto it = created.made.rbegin(); it != created.made.rend(); ++it) {
      held.emplace_back(it->string(), /*directory=*/true);
    }
    if (::mkdirat(anchored ? at : AT_FDCWD, anchored ? buildingName.c_str() : building.c_str(),
                  0777) == 0) {
      break;
    }
    const int error = errno;
    if (error != EEXIST || attempt == 1000) {
      held.clear();
      throw ToolError(files::Quoted(directory) +
                      ": cannot create the directory: " + std::strerror(error));
    }
  }
  const int into = anchored ? at : AT_FDCWD;
  const std::string from = anchored ? buildingName : building;
  const std::string to = anchored ? target.filename().string() : target.string();
  std::vector<SampleFileWritten> written;
  auto removeBuilding = [&] {
    for (const sample::WorldFile& file : sample) ::unlink(InDirectory(building, file.name).c_str());
    ::rmdir(building.c_str());
  };
  try {
    files::WriteOptions options;  // new files in a new directory
    for (const sample::WorldFile& file : sample) {
      files::WriteFileAtomically(InDirectory(building, file.name), file.bytes, options);
    }
  } catch (...) {
    removeBuilding();
    throw;
  }
  int error = 0;
#ifdef RENAME_NOREPLACE
  if (::renameat2(into, from.c_str(), into, to.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
  }
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) error = -1;
#else
  error = -1;
#endif
  if (error == -1) {
    // No flags on a rename: a directory appearing meanwhile is refused all
    // the same, unless it is empty.
    error = ::renameat(into, from.c_str(), into, to.c_str()) == 0 ? 0 : errno;
  }
  if (error != 0) {
    removeBuilding();
    if (error == EEXIST || error == ENOTEMPTY) {
      throw ToolError(files::Quoted(directory) +
                      ": appeared while the world was made; nothing written");
    }
    throw ToolError(files::Quoted(directory) +
                    ": cannot create the directory: " + std::strerror(error));
  }
  created.keep = true;
  held.clear();
  files::SyncDirectory(parent.empty() ? "." : parent.c_str());
  for (const sample::WorldFile& file : sample) {
    files::WriteResult result;
    result.target = InDirectory(directory, file.name);
    result.created = true;
    written.push_back({result.target, result});
  }
  return written;
}

}  // namespace

std::vector<SampleFileWritten> WriteSampleWorld(const std::string& directory,
                                                const files::WriteOptions& options) {
  if (directory.empty()) throw UsageError("sample: an empty directory name");
  std::vector<sample::WorldFile> sample = sample::SampleWorld();
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      int error = errno;
      throw ToolError(files::Quoted(directory) + ": " + std::strerror(error));
    }
    return WriteNewWorld(directory, sample);
  }
  if (::stat(directory.c_str(), &info) != 0) {
    throw ToolError(files::Quoted(directory) +
                    ": a symbolic link to nothing; nothing is created through a link");
  }
  if (!S_ISDIR(info.st_mode)) throw ToolError(files::Quoted(directory) + ": not a directory");

  // Into an existing directory: every check first, then all three files
  // written whole, and only then put in place one after another. A file
  // that cannot be put in place undoes the ones before it.
  std::vector<SampleFileWritten> written;
  std::vector<std::string> present;
  for (const sample::WorldFile& file : sample) {
    std::string path = InDirectory(directory, file.name);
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
    for (const std::string& path : present)
      list += (list.empty() ? "" : ", ") + files::Quoted(path);
    throw ToolError(list + (present.size() == 1 ? ": already exists" : ": already exist") +
                    "; nothing written (use --force to replace)");
  }
  // Each file is flushed to the disk as it is written; the directory once
  // all three are in place, so that the moment between the first and the
  // last is as short as a few renames.
  files::WriteOptions staging = options;
  staging.sync = false;
  std::vector<files::StagedFile> staged;
  for (size_t i = 0; i < sample.size(); ++i) {
    staged.emplace_back(written[i].path, staging);
    staged.back().Write(sample[i].bytes);
    if (::fsync(staged.back().Descriptor()) != 0) {
      int error = errno;
      throw ToolError(files::Quoted(written[i].path) + ": cannot write: " + std::strerror(error));
    }
    staged.back().Close();
  }
  for (size_t i = 0; i < sample.size(); ++i) {
    try {
      written[i].result = staged[i].Commit();
    } catch (...) {
      for (size_t j = i; j-- > 0;) files::UndoWrite(written[j].result);
      throw;
    }
  }
  if (options.sync) {
    files::SyncDirectory(directory.c_str());
  }
  return written;
}

}  // namespace torveld::tool
