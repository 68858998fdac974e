/*
 * Finds the files of a world by name, falling back on a match in another case, then opens them and
 * reads them in blocks, with failures turned into run-time errors. A path from LocateWorldFile or
 * FindWorldFile goes to OpenForReading, whose OpenFile owns the descriptor until it is closed or
 * moved from. ReadBudget then bounds how much a reader should ask for, and ReadBlock advances
 * through the descriptor or the bytes in memory. Several branches depend on errno from the call
 * just before them, so nothing that may change it can be put in between.
 */
#include "world/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/runtime_error.h"
#include "files/descriptor.h"
#include "files/file_io.h"
#include "files/quoted.h"
#include "format/world_format.h"

namespace torveld::world {

namespace {

// True when the directory part of `path` exists and is a directory, so that a
// missing file can be told from a missing directory on the way to it.
bool ParentDirectoryExists(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  // A bare name lies in the current directory, which is taken to exist.
  if (slash == std::string::npos) return true;
  // For "/map.dat" the slash is at 0 and the substring would be empty, so the root is named
  // outright.
  std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ASCII letters compared without case, as DOS compares names; bytes above
// 0x7F compare as they are.
bool SameNameInAnyCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // Two names give "A and B", three give "A, B and C".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string InWorldDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::vector<std::string> NamesInAnotherCase(const std::string& directory, const std::string& name) {
  std::vector<std::string> matches;
  // An empty name stands for the current directory, but opendir would fail on it.
  DIR* entries = ::opendir(directory.empty() ? "." : directory.c_str());
  if (entries == nullptr) return matches;  // an open says why
  while (const dirent* entry = ::readdir(entries)) {
    // Copied, because the next readdir may overwrite the entry.
    const std::string entryName = entry->d_name;
    if (entryName != name && SameNameInAnyCase(entryName, name)) matches.push_back(entryName);
  }
  ::closedir(entries);
  // readdir promises no order; sorting keeps the message the same from run to run.
  std::sort(matches.begin(), matches.end());
  return matches;
}

FoundWorldFile FindWorldFile(const std::string& directory, const std::string& name) {
  FoundWorldFile found;
  found.path = InWorldDirectory(directory, name);
  struct stat info {};
  // Anything of that very name, a link to nothing too, is the file: what it
  // is, the open says.
  if (::lstat(found.path.c_str(), &info) == 0 || errno != ENOENT) return found;
  // Only a name that is truly absent gets here; any other lstat failure has returned the exact
  // path.
  std::vector<std::string> matches = NamesInAnotherCase(directory, name);
  if (matches.size() == 1) {
    found.path = InWorldDirectory(directory, matches.front());
    found.matchedName = matches.front();
  } else if (matches.size() > 1) {
    // `path` keeps the exact name, so an error names the file that was asked for.
    found.matches = std::move(matches);
  }
  return found;
}

std::string AmbiguousMatchReason(const FoundWorldFile& found) {
  return "missing, and " + std::to_string(found.matches.size()) +
         " files match the name in another case (" + JoinedNames(found.matches) +
         "); rename the one to use to this name";
}

std::string LocateWorldFile(const std::string& directory, const std::string& name,
                            std::string* note, int ambiguousError, const engine::SourceSite& site) {
  FoundWorldFile found = FindWorldFile(directory, name);
  if (!found.matches.empty()) {
    engine::FailOn(found.path, ambiguousError, 0, AmbiguousMatchReason(found), site);
  }
  // `*note` is left untouched when the exact name is used, so the caller sets its starting value.
  if (!found.matchedName.empty() && note != nullptr) {
    *note = "torveld: no " + name + "; using " + files::Quoted(found.path) +
            ", which has the name in another case (names have no case on DOS)\n";
  }
  return found.path;
}

std::string DanglingLinkReason(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {};
  // lstat saw the link itself, while stat follows it. Only ENOENT means the target is absent; a
  // loop of links, for one, gives an empty reason.
  if (::stat(path.c_str(), &info) == 0 || errno != ENOENT) return {};
  std::string target(4096, '\0');
  ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length < 0) return "a link to a file that does not exist";
  // readlink writes no terminator and cuts a longer target at 4096 bytes without an error; its
  // return value is the only length.
  target.resize(static_cast<size_t>(length));
  return "a link to " + target + ", which does not exist";
}

int OpenFailureError(int errnoValue, const std::string& path, int missingFileError) {
  switch (errnoValue) {
    case ENOENT:
      // ENOENT is reported both for a missing file and for a missing directory above it, so the
      // parent is checked to tell them apart.
      return ParentDirectoryExists(path) ? missingFileError : engine::kPathNotFound;
    case ENOTDIR:
      return engine::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return engine::kPathFileAccessError;
    case EMFILE:
    case ENFILE:
      return engine::kTooManyFiles;
    case ETXTBSY:
    // A non-blocking open can fail this way when another process holds a conflicting lease.
    case EWOULDBLOCK:
      return engine::kPermissionDenied;
    default:
      return missingFileError;
  }
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  // Without this test, assigning a file to itself would close its own descriptor.
  if (this != &other) {
    Close();
    descriptor = other.descriptor;
    inMemory = other.inMemory;
    memory = other.memory;
    position = other.position;
    other.descriptor = -1;
  }
  return *this;
}

void OpenFile::Close() {
  if (descriptor >= 0) ::close(descriptor);
  // Reset so that an explicit Close followed by the destructor closes the descriptor once; the
  // number may by then belong to another file.
  descriptor = -1;
}

OpenFile OpenForReading(const std::string& path, const engine::SourceSite& site) {
  // O_NONBLOCK: the open of a FIFO does not wait for a writer (the FIFO is
  // then refused), and a device's read that would wait fails instead.
  int fd = files::OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Saved first, since DanglingLinkReason makes calls that change errno.
    const int openErrno = errno;
    const std::string link = openErrno == ENOENT ? DanglingLinkReason(path) : std::string();
    engine::FailOn(path, OpenFailureError(openErrno, path), link.empty() ? openErrno : 0, link,
                   site);
  }
  // Owned from here on, so an exception from a check below closes the descriptor.
  OpenFile file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) engine::FailOn(path, engine::kPathFileAccessError, errno, {}, site);
  // Opening a directory read-only succeeds, so it has to be caught here.
  if (S_ISDIR(info.st_mode)) engine::FailOn(path, engine::kPathFileAccessError, EISDIR, {}, site);
  // What a FIFO or a socket holds has no end the viewer could wait for.
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    engine::FailOn(path, engine::kPathFileAccessError, 0,
                   "is " + files::DescribeFileType(info.st_mode) +
                       ", not a regular file; the viewer does not wait for what it may bring",
                   site);
  }
  // Only a conflicting lock counts; where flock fails for another reason, the file is read without
  // one. The lock lasts until the descriptor is closed.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    engine::FailOn(path, engine::kPermissionDenied, 0, "locked by another program", site);
  }
  return file;
}

OpenFile OpenForReading(const WorldInput& input, const engine::SourceSite& site) {
  switch (input.kind) {
    case WorldInput::Kind::kBytes:
      return OpenFile(input.bytes);
    case WorldInput::Kind::kMissing:
      engine::FailOn(input.name, engine::kFileNotFound, 0, input.missingReason, site);
    case WorldInput::Kind::kFile:
      break;
  }
  return OpenForReading(input.name, site);
}

size_t ReadBudget(const OpenFile& file) {
  if (file.inMemory) return SIZE_MAX;
  struct stat info {};
  // If fstat fails, the device bound applies as well.
  if (::fstat(file.descriptor, &info) == 0 && S_ISREG(info.st_mode)) return SIZE_MAX;
  return format::kLongestDeviceRead;
}

size_t ReadBlock(const OpenFile& file, uint8_t* into, size_t count, int readError,
                 const engine::SourceSite& site) {
  if (file.inMemory) {
    // With 10000 bytes and a count of 4096, successive calls return 4096, 4096, 1808 and then 0.
    const size_t left = file.memory.size() - file.position;
    const size_t take = count < left ? count : left;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (take > 0) std::memcpy(into, file.memory.data() + file.position, take);
    file.position += take;
    return take;
  }
  size_t done = 0;
  // One read may bring less than was asked before the end, so it is repeated; a result below
  // `count` then means the end, which ReadMap relies on to stop.
  while (done < count) {
    ssize_t got = files::ReadRetrying(file.descriptor, into + done, count - done);
    if (got < 0) {
      throw engine::RunTimeError(readError, site).Because({{}, errno, {}});
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace torveld::world
