#include "tool/sample_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "files/descriptor.h"
#include "files/exit_cleanup.h"
#include "files/path_walk.h"
#include "files/quoted.h"
#include "sample/sample_world.h"
#include "tool/tool_error.h"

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

// The world's files into an existing directory as one step, where the file
// system can swap two directories (renameat2 with RENAME_EXCHANGE): a new
// directory beside it gets every file of the old one as a second link, the
// world files' previous content as their backups (NAME.bak, or the next free
// NAME.bak.N), and the new world files; then the two swap, and the old
// directory, whose every file now has its link in the new one, goes. So no
// ending, a kill -9 too, leaves a new map beside old textures. Nothing when
// it cannot be done that way (a directory inside, a link refused, no
// exchange on this file system, a file appearing meanwhile): the caller
// then puts the files in place one after another.
std::optional<std::vector<SampleFileWritten>> ExchangeWorld(
    const std::string& directory, const std::vector<sample::WorldFile>& sample) {
#ifndef RENAME_EXCHANGE
  (void)directory;
  (void)sample;
  return std::nullopt;
#else
  std::filesystem::path target = std::filesystem::path(directory).lexically_normal();
  if (target.filename().empty()) target = target.parent_path();
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::filesystem::path parent = target.parent_path();
  files::WalkedDirectory walked = files::WalkDirectory(parent.string(), directory);
  if (!walked.Reached()) return std::nullopt;
  const int above = walked.directory.get();
  files::FileDescriptor old(
      ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat oldInfo {};
  if (!old.valid() || ::fstat(old.get(), &oldInfo) != 0) return std::nullopt;
  // The old directory's entries: files only, and few enough for the signal
  // handler to remove each.
  auto list = [](int fd, std::map<std::string, struct stat>& entries) {
    entries.clear();
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
    if (d == nullptr) {
      if (copy >= 0) ::close(copy);
      return false;
    }
    ::rewinddir(d);
    bool files = true;
    while (const dirent* entry = ::readdir(d)) {
      const std::string entryName = entry->d_name;
      if (entryName == "." || entryName == "..") continue;
      struct stat info {};
      if (::fstatat(fd, entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          S_ISDIR(info.st_mode)) {
        files = false;
        break;
      }
      entries[entryName] = info;
    }
    ::closedir(d);
    return files;
  };
  std::map<std::string, struct stat> before;
  if (!list(old.get(), before) || before.size() > 40) return std::nullopt;
  // What the new directory will hold, each name with the old entry it links.
  std::map<std::string, std::string> links;    // new name -> old name
  std::map<std::string, std::string> backups;  // world file -> its backup
  for (const auto& [entryName, info] : before) links[entryName] = entryName;
  for (const sample::WorldFile& file : sample) {
    auto found = before.find(file.name);
    if (found == before.end()) continue;
    links.erase(file.name);
    for (int n = 0;; ++n) {
      std::string backup = file.name;
      backup.append(".bak");
      if (n > 0) backup.append(".").append(std::to_string(n));
      if (!before.count(backup) && !links.count(backup) && !backups.count(backup)) {
        links[backup] = file.name;
        backups[file.name] = backup;
        break;
      }
    }
  }
  // The new directory, registered before it is made with every name it
  // will hold: a signal that ends the tool removes them (before the swap the
  // new ones, after it the old directory, whose files all have links kept).
  const std::filesystem::path parentShown = parent.empty() ? std::filesystem::path(".") : parent;
  std::vector<files::TemporaryRegistration> held;
  std::string buildingName, building;
  for (int attempt = 0;; ++attempt) {
    buildingName.assign(1, '.');
    buildingName.append(name).append(".new-").append(std::to_string(::getpid()));
    buildingName.append("-").append(std::to_string(attempt));
    building = (parentShown / buildingName).string();
    held.clear();
    held.emplace_back(building, /*directory=*/true);
    for (const auto& entry : links) held.emplace_back(InDirectory(building, entry.first));
    for (const sample::WorldFile& file : sample)
      held.emplace_back(InDirectory(building, file.name));
    if (::mkdirat(above, buildingName.c_str(), 0700) == 0) break;
    if (errno != EEXIST || attempt == 1000) return std::nullopt;
  }
  files::FileDescriptor made(
      ::openat(above, buildingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  auto undo = [&] {
    for (const auto& entry : links)
      ::unlinkat(above, InDirectory(buildingName, entry.first).c_str(), 0);
    for (const sample::WorldFile& file : sample) {
      ::unlinkat(above, InDirectory(buildingName, file.name).c_str(), 0);
    }
    ::unlinkat(above, buildingName.c_str(), AT_REMOVEDIR);
  };
  if (!made.valid()) {
    undo();
    return std::nullopt;
  }
  const int into = made.get();
  for (const auto& [newName, oldName] : links) {
    if (::linkat(old.get(), oldName.c_str(), into, newName.c_str(), 0) != 0) {
      undo();
      return std::nullopt;
    }
  }
  for (const sample::WorldFile& file : sample) {
    auto found = before.find(file.name);
    const mode_t mode = found != before.end() ? (found->second.st_mode & 07777) : 0666;
    files::FileDescriptor out(::openat(into, file.name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    bool ok = out.valid() && files::WriteAll(out.get(), file.bytes.data(), file.bytes.size());
    if (ok && found != before.end()) {
      if (::fchown(out.get(), found->second.st_uid, found->second.st_gid) != 0) {
        [[maybe_unused]] int ignored =
            ::fchown(out.get(), static_cast<uid_t>(-1), found->second.st_gid);
      }
      ::fchmod(out.get(), mode);
    }
    ok = ok && ::fsync(out.get()) == 0;
    if (!ok) {
      const int error = errno;
      undo();
      throw ToolError(files::Quoted(InDirectory(directory, file.name)) +
                      ": cannot write: " + std::strerror(error));
    }
  }
  if (::fchown(into, oldInfo.st_uid, oldInfo.st_gid) != 0) {
    [[maybe_unused]] int ignored = ::fchown(into, static_cast<uid_t>(-1), oldInfo.st_gid);
  }
  ::fchmod(into, oldInfo.st_mode & 07777);
  ::fsync(into);
  // A file that appeared in the old directory meanwhile would be left out.
  std::map<std::string, struct stat> now;
  if (!list(old.get(), now) || now.size() != before.size()) {
    undo();
    return std::nullopt;
  }
  if (::renameat2(above, buildingName.c_str(), above, name.c_str(), RENAME_EXCHANGE) != 0) {
    const int error = errno;
    undo();
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return std::nullopt;
    throw ToolError(files::Quoted(directory) +
                    ": cannot put the new world in place: " + std::strerror(error));
  }
  // The old directory, now under the hidden name: each of its files has its
  // link in the new one; one that appeared after the look goes over to it.
  list(old.get(), now);
  for (const auto& [entryName, info] : now) {
    if (before.count(entryName) && before[entryName].st_ino == info.st_ino) {
      ::unlinkat(old.get(), entryName.c_str(), 0);
    } else if (::renameat2(old.get(), entryName.c_str(), into, entryName.c_str(),
                           RENAME_NOREPLACE) != 0) {
      std::cerr << "torveld-tool: warning: " << files::Quoted(InDirectory(building, entryName))
                << " appeared during the write and is kept there\n";
    }
  }
  ::unlinkat(above, buildingName.c_str(), AT_REMOVEDIR);
  held.clear();
  files::SyncDirectory(parentShown.c_str());
  std::vector<SampleFileWritten> written;
  for (const sample::WorldFile& file : sample) {
    files::WriteResult result;
    result.target = InDirectory(directory, file.name);
    result.created = !before.count(file.name);
    if (backups.count(file.name)) result.backup = InDirectory(directory, backups[file.name]);
    written.push_back({result.target, result});
  }
  return written;
#endif
}

}  // namespace

std::vector<SampleFileWritten> WriteSampleWorld(const std::string& directory,
                                                const files::WriteOptions& options) {
  if (directory.empty()) throw UsageError("sample: an empty directory name");
  return WriteWorldFiles(directory, sample::SampleWorld(), options);
}

std::vector<SampleFileWritten> WriteWorldFiles(const std::string& directory,
                                               const std::vector<sample::WorldFile>& sample,
                                               const files::WriteOptions& options) {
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
  if (auto exchanged = ExchangeWorld(directory, sample)) return *exchanged;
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
