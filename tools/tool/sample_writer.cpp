#include "tool/sample_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/descriptor.h"
#include "sample/sample_world.h"
#include "tool/tool_error.h"

namespace torveld::tool {
namespace {

std::string InDirectory(const std::string& directory, const std::string& name) {
  return (std::filesystem::path(directory) / name).string();
}

// The directories on the way to `directory` that do not exist yet, the
// outermost first.
std::vector<std::filesystem::path> MissingParents(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = directory; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) == 0) break;
    missing.insert(missing.begin(), p);
    if (p.parent_path() == p) break;
  }
  return missing;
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
  if (!parent.empty()) {
    for (const std::filesystem::path& missing : MissingParents(parent)) {
      if (::mkdir(missing.c_str(), 0777) != 0) {
        int error = errno;
        throw ToolError(missing.string() +
                        ": cannot create the directory: " + std::strerror(error));
      }
      created.made.push_back(missing);
    }
  }
  std::string pattern = (parent.empty() ? std::filesystem::path(".") : parent).string() + "/." +
                        target.filename().string() + ".tmp-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    int error = errno;
    throw ToolError(directory + ": cannot create the directory: " + std::strerror(error));
  }
  // mkdtemp makes the directory for its owner alone; the world gets the
  // usual mode of a new directory.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(pattern.c_str(), 0777 & ~mask);
  const std::string building = pattern;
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
  if (::renameat2(AT_FDCWD, building.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
  }
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) error = -1;
#else
  error = -1;
#endif
  if (error == -1) {
    // No flags on a rename: a directory appearing meanwhile is refused all
    // the same, unless it is empty.
    error = ::rename(building.c_str(), target.c_str()) == 0 ? 0 : errno;
  }
  if (error != 0) {
    removeBuilding();
    if (error == EEXIST || error == ENOTEMPTY) {
      throw ToolError(directory + ": appeared while the world was made; nothing written");
    }
    throw ToolError(directory + ": cannot create the directory: " + std::strerror(error));
  }
  created.keep = true;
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
      throw ToolError(directory + ": " + std::strerror(error));
    }
    return WriteNewWorld(directory, sample);
  }
  if (::stat(directory.c_str(), &info) != 0) {
    throw ToolError(directory + ": a symbolic link to nothing; nothing is created through a link");
  }
  if (!S_ISDIR(info.st_mode)) throw ToolError(directory + ": not a directory");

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
    for (const std::string& path : present) list += (list.empty() ? "" : ", ") + path;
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
      throw ToolError(written[i].path + ": cannot write: " + std::strerror(error));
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
