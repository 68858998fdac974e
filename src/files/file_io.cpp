#include "files/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "files/descriptor.h"
#include "files/path_walk.h"
#include "format/world_format.h"

namespace torveld::files {
namespace {

using Kind = FileError::Kind;

// strerror_r, as writers on several threads may fail at once, in either of
// its forms: the GNU one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* ErrorText(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* ErrorText(int failed, const char* buffer) {
  return failed == 0 ? buffer : "unknown error";
}

std::string Reason(int errnoValue) {
  char buffer[128];
  return ErrorText(strerror_r(errnoValue, buffer, sizeof buffer), buffer);
}

// "PATH" or, when a link led elsewhere, "PATH (a link to TARGET)".
std::string Named(const std::string& path, const std::string& target) {
  return target == path ? path : path + " (a link to " + target + ")";
}

std::string DirectoryOf(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  return directory.empty() ? std::string(".") : directory;
}

std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The state of the file at the target before the write.
struct Existing {
  bool present = false;
  struct stat info {};
};

// The end of the links from a path, and what lstat said of it there.
struct Found {
  std::string target;  // as the user would name it
  // Where the system reaches it: through the directory reached part by part
  // (AtDirectory), so that the path is not walked again.
  std::string at;
  std::shared_ptr<FileDescriptor> directory;  // held while `at` is used
  int error = 0;                              // the errno of lstat; ENOENT when nothing is there
  struct stat info {};
  // The directory on the way could not be reached (missing, say): nothing
  // may be made there.
  int directoryError = 0;
};

// The end of the links from `path`, refusing the links that must not be
// followed: a link to nothing (a file would be created where the link
// points, perhaps outside the directory), a link of another user (one
// planted in a shared directory), and without `replace` any link, since
// its name exists. The directories on the way are walked part by part
// (WalkDirectory), each link among them followed only when it may be.
Found FindTarget(const std::string& path, const WriteOptions& options) {
  if (path.empty()) throw FileError(Kind::kMissing, ENOENT, "\"\"", "an empty file name");
  Found found;
  std::filesystem::path current(path);
  bool linked = false;
  bool othersLink = false;
  int hops = 0;
  for (;; ++hops) {
    std::string name = current.filename().string();
    if (name.empty()) name.push_back('.');
    WalkedDirectory walked = WalkDirectory(current.parent_path().string(), path);
    found.target = current.string();
    if (!walked.Reached()) {
      found.directory.reset();
      found.at = found.target;
      found.directoryError = walked.error;
      found.error = walked.error;
      break;
    }
    found.directory = std::make_shared<FileDescriptor>(std::move(walked.directory));
    found.directoryError = 0;
    const int at = found.directory->get();
    found.at = AtDirectory(at, name, found.target);
    found.error = ::fstatat(at, name.c_str(), &found.info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    // The links of /proc (/dev/stdout into a pipe, say) name no path, but
    // the system follows them: what they lead to, a pipe or a device, is
    // what is there, to be refused as such.
    struct stat followed {};
    if (found.error == ENOENT && hops > 0 && ::stat(path.c_str(), &followed) == 0 &&
        !S_ISREG(followed.st_mode)) {
      found.error = 0;
      found.info = followed;
      found.target = path;
      found.at = path;
      return found;
    }
    if (found.error != 0 || !S_ISLNK(found.info.st_mode)) break;
    if (hops == 40) throw FileError(Kind::kLink, ELOOP, path, Reason(ELOOP));
    linked = true;
    othersLink = othersLink || found.info.st_uid != ::geteuid();
    std::string link(static_cast<size_t>(found.info.st_size > 0 ? found.info.st_size : 4096) + 1,
                     '\0');
    ssize_t n = ::readlinkat(at, name.c_str(), link.data(), link.size());
    if (n < 0) {
      int error = errno;
      throw FileError(Kind::kAccess, error, path, "cannot read the link: " + Reason(error));
    }
    link.resize(static_cast<size_t>(n));
    std::filesystem::path next(link);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  if (!linked) return found;
  if (found.error != 0) {
    throw FileError(Kind::kLink, found.error, path,
                    "is a symbolic link to " + Quoted(found.target) + ", which " +
                        (found.error == ENOENT ? std::string("does not exist")
                                               : "cannot be reached: " + Reason(found.error)) +
                        "; nothing is created through a link");
  }
  if (othersLink) {
    throw FileError(Kind::kLink, EPERM, path, "is a symbolic link of another user; not followed");
  }
  if (!options.replace) {
    throw FileError(Kind::kExists, EEXIST, Named(path, found.target),
                    "already exists; not replaced");
  }
  return found;
}

bool KeepsBackup(const WriteOptions& options, const std::string& path, const std::string& target) {
  return options.keepBackup || IsWorldFileName(FileNameOf(path)) ||
         IsWorldFileName(FileNameOf(target));
}

// Backup number `n` of `target`: NAME.bak, NAME.bak.1, NAME.bak.2, ...
std::string BackupName(const std::string& target, int n) {
  return n == 0 ? target + ".bak" : target + ".bak." + std::to_string(n);
}
constexpr int kMostBackups = 100000;

// The target's present state, refusing what must not be replaced.
Existing Inspect(const std::string& path, const Found& found, const WriteOptions& options) {
  const std::string& target = found.target;
  Existing existing;
  if (found.error == ENOENT) return existing;
  if (found.error != 0) {
    throw FileError(Kind::kAccess, found.error, Named(path, target),
                    "cannot reach: " + Reason(found.error));
  }
  existing.info = found.info;
  existing.present = true;
  if (!S_ISREG(existing.info.st_mode)) {
    throw FileError(
        Kind::kNotRegular, S_ISDIR(existing.info.st_mode) ? EISDIR : 0, Named(path, target),
        "is " + DescribeFileType(existing.info.st_mode) + ", not a regular file; not replaced");
  }
  if (!options.replace) {
    throw FileError(Kind::kExists, EEXIST, Named(path, target), "already exists; not replaced");
  }
  // In a directory with the sticky bit (/tmp) only the file's or the
  // directory's owner may replace it: known now, before a backup is made.
  struct stat directory {};
  const uid_t user = ::geteuid();
  if (::stat(DirectoryOf(found.at).c_str(), &directory) == 0 && (directory.st_mode & S_ISVTX) &&
      user != 0 && existing.info.st_uid != user && directory.st_uid != user) {
    throw FileError(Kind::kAccess, EPERM, Named(path, target),
                    "belongs to another user in a directory with the sticky bit (" +
                        Quoted(DirectoryOf(target)) + "); cannot be replaced, nothing written");
  }
  if (KeepsBackup(options, path, target) && !options.numberBackups) {
    std::string backup = BackupName(target, 0);
    struct stat info {};
    if (::lstat(BackupName(found.at, 0).c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) {
        throw FileError(Kind::kNotRegular, 0, backup,
                        "is " + DescribeFileType(info.st_mode) +
                            ", not a regular file; the backup cannot go there, nothing written");
      }
      throw FileError(Kind::kExists, EEXIST, backup, "a backup exists already; nothing written");
    }
  }
  return existing;
}

// A hidden name beside `target` that no other write uses at the same time:
// the process and a counter tell them apart. Beside it, so that the rename
// stays on one file system.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  std::string name(".");
  name += FileNameOf(target);
  name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return (std::filesystem::path(DirectoryOf(target)) / name).string();
}

// A new, empty file beside `target`, created exclusively, so it is ours
// alone. Without a file to take the mode from, the usual mode of a new file
// (0666 less the umask) applies.
std::string CreateBeside(const std::string& target, const std::string& at, int& fd) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string temporary = TemporaryName(at);
    fd = OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return temporary;
    if (errno != EEXIST) {
      int error = errno;
      throw FileError(
          Kind::kAccess, error, target,
          "cannot create a file in " + Quoted(DirectoryOf(target)) + ": " + Reason(error));
    }
  }
  throw FileError(Kind::kAccess, EEXIST, target, "cannot find a free temporary name");
}

// An unnamed file may be linked into a directory through /proc, which a
// system may not have mounted; without it the staging takes the fallback.
bool CanLinkUnnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// A new unnamed file in `directory` (O_TMPFILE): -1 with errno set when it
// cannot be made; EOPNOTSUPP when the system or the file system has none.
int OpenUnnamed(const std::string& directory) {
#ifdef O_TMPFILE
  if (!CanLinkUnnamed()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int fd = OpenRetrying(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  // A kernel without O_TMPFILE sees only its O_DIRECTORY part: EISDIR.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL || errno == ENOSYS)) errno = EOPNOTSUPP;
  return fd;
#else
  (void)directory;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Give the unnamed file `fd` the name `name`, which must not exist (EEXIST
// when it does). Returns the errno of a failure, 0 on success.
int LinkUnnamed(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
}

// The replaced file's owner and mode on the new one. The owner first: a
// change of owner may clear the set-id bits the mode then restores. A user
// who may not give the file away keeps it; the group is tried on its own.
void TakeOwnerAndMode(int fd, const struct stat& previous) {
  if (::fchown(fd, previous.st_uid, previous.st_gid) != 0) {
    [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), previous.st_gid);
  }
  ::fchmod(fd, previous.st_mode & 07777);
}

bool NoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV ||
         error == EMLINK;
}

// Copy the file `from` to a new file `to` (which must not exist), with the
// same owner and mode: staged unnamed and linked into place where it can
// be, so a copy cut short leaves nothing. Returns the errno of a failure, 0
// on success.
int CopyFile(const std::string& from, const std::string& to, const struct stat& info) {
  int in = OpenRetrying(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return errno;
  FileDescriptor input(in);
  int out = OpenUnnamed(DirectoryOf(to));
  const bool unnamed = out >= 0;
  if (!unnamed) {
    out = OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  }
  if (out < 0) return errno;
  FileDescriptor output(out);
  TakeOwnerAndMode(out, info);
  char block[65536];
  for (;;) {
    ssize_t n = ReadRetrying(in, block, sizeof block);
    if (n < 0 || (n > 0 && !WriteAll(out, block, static_cast<size_t>(n)))) {
      int error = errno;
      if (!unnamed) ::unlink(to.c_str());
      return error;
    }
    if (n == 0) break;
  }
  if (::fsync(out) != 0) {
    int error = errno;
    if (!unnamed) ::unlink(to.c_str());
    return error;
  }
  return unnamed ? LinkUnnamed(out, to) : 0;
}

// A second name `to` for the file `from` (content, mode, owner and times
// stay as they were), or a copy where the file system has no hard links.
// Returns the errno of a failure, 0 on success; EEXIST when `to` exists.
int LinkOrCopy(const std::string& from, const std::string& to, const struct stat& info) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  if (!NoHardLinks(errno)) return errno;
  return CopyFile(from, to, info);
}

// Keep the file at `target` under the first free backup name (only NAME.bak
// without `numberBackups`); no backup is ever replaced. Returns the errno of
// a failure, 0 on success with `backup` set.
int KeepBackup(const std::string& target, const struct stat& info, const WriteOptions& options,
               std::string& backup) {
  for (int n = 0; n < kMostBackups; ++n) {
    if (n > 0 && !options.numberBackups) return EEXIST;
    backup = BackupName(target, n);
    int error = LinkOrCopy(target, backup, info);
    if (error != EEXIST) {
      if (error != 0) backup.clear();
      return error;
    }
  }
  backup.clear();
  return EEXIST;
}

// A file system, or a system, that takes no flags on a rename.
[[maybe_unused]] bool NoRenameFlags(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Put the finished named temporary file in the target's place. Returns the
// errno of a failure, 0 on success; EEXIST for a file in the way.
int PutNamedInPlace(const std::string& temporary, const std::string& target, bool replace) {
  if (replace) return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    // A file that appeared since the checks stays: the rename is refused where
    // a file exists, where the file system can say so; otherwise the file gets
    // its name by link(), which refuses an existing name too.
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (!NoRenameFlags(errno)) return errno;
#endif
  if (::link(temporary.c_str(), target.c_str()) == 0) {
    ::unlink(temporary.c_str());
    return 0;
  }
  int error = errno;
  if (!NoHardLinks(error)) return error;
  // Neither: check, then rename.
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0) return EEXIST;
  return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// Put the finished unnamed file in the target's place: linked to the
// target's name where nothing may be replaced, else linked to a hidden name
// and renamed over the file it replaces (the one moment a kill -9 could
// leave a named temporary). Returns the errno of a failure, 0 on success.
int PutUnnamedInPlace(int fd, const std::string& target, bool replace) {
  if (!replace) return LinkUnnamed(fd, target);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string temporary = TemporaryName(target);
    // Registered before it has the name: a signal between the link and the
    // rename removes it.
    TemporaryRegistration held(temporary);
    int error = LinkUnnamed(fd, temporary);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      error = errno;
      ::unlink(temporary.c_str());
      return error;
    }
    return 0;
  }
  return EEXIST;
}

}  // namespace

std::string DescribeRefusal(const FileError& error, const std::string& otherwise) {
  switch (error.kind()) {
    case FileError::Kind::kExists:
      return "already exists; not overwritten (use --force to replace it)";
    case FileError::Kind::kNotRegular: {
      // What it is instead, as the message says after the file's name.
      const std::string what = error.what();
      const size_t at = what.rfind(": is ");
      return at == std::string::npos ? "is not a regular file; not replaced" : what.substr(at + 2);
    }
    case FileError::Kind::kIo:
      return std::string("cannot write: ") + std::strerror(error.errnoValue());
    case FileError::Kind::kLink:
    case FileError::Kind::kSameFile:
    case FileError::Kind::kBusy:
      return error.reason().empty() ? error.what() : error.reason();
    default:
      return otherwise + ": " + std::strerror(error.errnoValue());
  }
}

std::string DescribeFileType(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a file";
}

FileHead ReadHead(int descriptor, size_t maxBytes, const std::string& path) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    int error = errno;
    throw FileError(Kind::kIo, error, Quoted(path) + ": cannot read: " + Reason(error));
  }
  if (!S_ISREG(info.st_mode)) {
    throw FileError(
        Kind::kNotRegular, 0,
        Quoted(path) + ": is " + DescribeFileType(info.st_mode) + ", not a regular file");
  }
  FileHead head;
  head.size = static_cast<uint64_t>(info.st_size);
  // Reserve no more than the file holds: a bound far above a small file's
  // size costs nothing.
  size_t wanted = head.size < maxBytes ? static_cast<size_t>(head.size) : maxBytes;
  head.bytes.resize(wanted);
  size_t done = 0;
  for (;;) {
    if (done == head.bytes.size()) {
      // The file may have grown since fstat: read on, a block at a time, up
      // to the bound.
      if (done >= maxBytes) break;
      head.bytes.resize(std::min(maxBytes, done + 65536));
    }
    ssize_t n = ReadRetrying(descriptor, head.bytes.data() + done, head.bytes.size() - done);
    if (n < 0) {
      int error = errno;
      throw FileError(error == EISDIR ? Kind::kNotRegular : Kind::kIo, error,
                      Quoted(path) + ": cannot read: " + Reason(error));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  head.bytes.resize(done);
  if (head.size < done) head.size = done;
  return head;
}

FileHead ReadFileHead(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a
  // writer; for a regular file it changes nothing.
  int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    struct stat info {};
    if (error == ENOENT || error == ENOTDIR) {
      throw FileError(Kind::kMissing, error, Quoted(path) + ": no such file");
    }
    if ((error == ENXIO || error == ENODEV || error == EWOULDBLOCK) &&
        ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      throw FileError(
          Kind::kNotRegular, error,
          Quoted(path) + ": is " + DescribeFileType(info.st_mode) + ", not a regular file");
    }
    throw FileError(Kind::kAccess, error, Quoted(path) + ": cannot open: " + Reason(error));
  }
  FileDescriptor file(fd);
  return ReadHead(fd, maxBytes, path);
}

std::string ResolveWriteTarget(const std::string& path, const WriteOptions& options) {
  return FindTarget(path, options).target;
}

void CheckWriteTarget(const std::string& path, const WriteOptions& options) {
  Inspect(path, FindTarget(path, options), options);
}

bool IsWorldFileName(std::string_view name) {
  return name == format::kMapFileName || name == format::kTextureFileName ||
         name == format::kPaletteFileName;
}

bool UndoWrite(const WriteResult& written) {
  if (written.created) return ::unlink(written.target.c_str()) == 0;
  if (written.backup.empty()) return false;
  return ::rename(written.backup.c_str(), written.target.c_str()) == 0;
}

// ---------------------------------------------------------------------------
// One run's files

namespace {

// The path made absolute, with the directories on the way (and a link at its
// end) resolved as far as they exist.
std::filesystem::path Resolved(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::filesystem::path(path).lexically_normal();
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (Resolved(a) == Resolved(b)) return true;
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void RefuseSameFiles(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs) {
  auto refuse = [](const RunFile& output, const RunFile& other) {
    throw FileError(Kind::kSameFile, 0, output.what + " " + output.path,
                    "is the same file as " + other.what + " " + Quoted(other.path) +
                        "; not written, even with --force");
  };
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (const RunFile& input : inputs) {
      if (SameFile(outputs[i].path, input.path)) refuse(outputs[i], input);
    }
    for (size_t j = 0; j < i; ++j) {
      if (SameFile(outputs[i].path, outputs[j].path)) refuse(outputs[i], outputs[j]);
    }
  }
}

namespace {

// The user whose process holds a lock on the open file `fd`, from the
// kernel's table of locks; -1 when it cannot be told.
long LockHolderUser(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -1;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return -1;
  long holder = -1;
  char line[512];
  while (holder < 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[32], advisory[32], mode[32], where[64];
    long pid = 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiting lock's
    // line has "->" after its number.
    const char* fields = std::strchr(line, ':');
    if (fields == nullptr || std::strstr(line, "->") != nullptr) continue;
    if (std::sscanf(fields + 1, "%31s %31s %31s %ld %63s", kind, advisory, mode, &pid, where) !=
        5) {
      continue;
    }
    if (std::strcmp(where, device) != 0 || pid <= 0) continue;
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* process = std::fopen(status.c_str(), "re");
    if (process == nullptr) continue;
    char entry[256];
    while (std::fgets(entry, sizeof entry, process) != nullptr) {
      unsigned long real = 0, effective = 0;
      if (std::sscanf(entry, "Uid: %lu %lu", &real, &effective) == 2) {
        holder = static_cast<long>(effective);
        break;
      }
    }
    std::fclose(process);
  }
  std::fclose(locks);
  return holder;
}

// Why a directory's lock is refused: a run of the user's own, or exactly
// which other user holds it.
std::string DescribeHolder(int fd) {
  const long holder = LockHolderUser(fd);
  if (holder < 0 || static_cast<uid_t>(holder) == ::geteuid()) {
    return "another run is writing its frames there; not started";
  }
  std::string name;
  if (const struct passwd* entry = ::getpwuid(static_cast<uid_t>(holder))) {
    name = std::string(entry->pw_name) + ", ";
  }
  return "another user (" + name + "uid " + std::to_string(holder) +
         ") holds a lock on it; not started";
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory) {
  if (directory.empty()) throw FileError(Kind::kMissing, ENOENT, "\"\"", "an empty file name");
  struct stat info {};
  if (::lstat(directory.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      info.st_uid != ::geteuid()) {
    throw FileError(Kind::kLink, EPERM, directory,
                    "is a symbolic link of another user; not followed");
  }
  // Made and opened part by part: no link of another user on the way.
  directory_ = directory;
  std::string made;
  WalkedDirectory walked = WalkDirectory(directory, directory, /*create=*/true, &made);
  created_ = made;
  int fd = -1;
  if (walked.Reached()) {
    fd = RetryOnInterrupt([&] {
      return ::openat(walked.directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    });
  } else {
    errno = walked.error;
  }
  if (fd < 0) {
    int failure = errno;
    if (failure == ENOTDIR) {
      throw FileError(Kind::kNotRegular, failure, directory, "is not a directory");
    }
    throw FileError(Kind::kAccess, failure, directory,
                    "cannot create the directory: " + Reason(failure));
  }
  FileDescriptor held(fd);
  int locked = RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  if (locked != 0) {
    int failure = errno;
    if (failure == EWOULDBLOCK) {
      throw FileError(Kind::kBusy, failure, directory, DescribeHolder(fd));
    }
    // A file system without locks: the run goes on unheld.
    if (failure != ENOLCK && failure != EOPNOTSUPP && failure != ENOSYS && failure != EINVAL) {
      throw FileError(Kind::kAccess, failure, directory, "cannot hold: " + Reason(failure));
    }
  }
  fd_ = held.Release();
}

void DirectoryLock::RemoveCreated() {
  if (created_.empty()) return;
  const std::filesystem::path outermost(created_);
  for (std::filesystem::path p = std::filesystem::path(directory_).lexically_normal(); !p.empty();
       p = p.parent_path()) {
    if (::rmdir(p.c_str()) != 0 || p == outermost) break;
  }
  created_.clear();
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    directory_ = std::move(other.directory_);
    created_ = std::exchange(other.created_, {});
  }
  return *this;
}

// ---------------------------------------------------------------------------
// Staged files

StagedFile::StagedFile(const std::string& path, const WriteOptions& options)
    : path_(path), options_(options) {
  Found found = FindTarget(path, options_);
  target_ = found.target;
  Existing existing = Inspect(path_, found, options_);
  if (found.directoryError != 0 || !found.directory) {
    const int error = found.directoryError != 0 ? found.directoryError : ENOENT;
    throw FileError(
        Kind::kAccess, error, target_,
        "cannot create a file in " + Quoted(DirectoryOf(target_)) + ": " + Reason(error));
  }
  at_ = found.at;
  // `at_` names the descriptor's number, which stays with it.
  directory_ = FileDescriptor(found.directory->Release());
  replacing_ = existing.present;
  replaced_ = existing.info;
  if (!options_.namedTemporary) {
    fd_ = OpenUnnamed(DirectoryOf(at_));
    if (fd_ >= 0) {
      unnamed_ = true;
    } else if (errno != EOPNOTSUPP) {
      int error = errno;
      throw FileError(
          Kind::kAccess, error, target_,
          "cannot create a file in " + Quoted(DirectoryOf(target_)) + ": " + Reason(error));
    }
  }
  if (!unnamed_) {
    temporary_ = CreateBeside(target_, at_, fd_);
    temporaryHeld_ = TemporaryRegistration(temporary_);
    temporaryShown_ =
        (std::filesystem::path(DirectoryOf(target_)) / FileNameOf(temporary_)).string();
  }
  if (replacing_) {
    TakeOwnerAndMode(fd_, replaced_);
#ifdef O_PATH
    replacedFd_ = OpenRetrying(at_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
  }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      at_(std::move(other.at_)),
      directory_(std::move(other.directory_)),
      temporary_(std::exchange(other.temporary_, {})),
      temporaryShown_(std::exchange(other.temporaryShown_, {})),
      temporaryHeld_(std::move(other.temporaryHeld_)),
      options_(other.options_),
      replacing_(other.replacing_),
      replaced_(other.replaced_),
      fd_(std::exchange(other.fd_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      unnamed_(std::exchange(other.unnamed_, false)),
      closed_(other.closed_),
      replacedFd_(std::exchange(other.replacedFd_, -1)),
      committed_(other.committed_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    at_ = std::move(other.at_);
    directory_ = std::move(other.directory_);
    temporary_ = std::exchange(other.temporary_, {});
    temporaryShown_ = std::exchange(other.temporaryShown_, {});
    temporaryHeld_ = std::move(other.temporaryHeld_);
    options_ = other.options_;
    replacing_ = other.replacing_;
    replaced_ = other.replaced_;
    fd_ = std::exchange(other.fd_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
    unnamed_ = std::exchange(other.unnamed_, false);
    closed_ = other.closed_;
    replacedFd_ = std::exchange(other.replacedFd_, -1);
    committed_ = other.committed_;
  }
  return *this;
}

std::FILE* StagedFile::Stream() {
  if (stream_ == nullptr && fd_ >= 0 && !closed_) {
    stream_ = ::fdopen(fd_, "wb");
    if (stream_ == nullptr) FailWriting(errno);
  }
  return stream_;
}

void StagedFile::Write(std::string_view bytes) {
  const int fd = Descriptor();
  if (fd < 0 || !WriteAll(fd, bytes.data(), bytes.size())) FailWriting(fd < 0 ? EBADF : errno);
}

void StagedFile::FailWriting(int error) {
  if (!committed_) Discard();
  throw FileError(Kind::kIo, error, Named(path_, target_), "cannot write: " + Reason(error));
}

void StagedFile::Flush() {
  if (stream_ != nullptr) {
    if (std::fflush(stream_) != 0) FailWriting(errno);
    if (std::ferror(stream_) != 0) FailWriting(EIO);
  }
  if (options_.sync && fd_ >= 0 && ::fsync(fd_) != 0) FailWriting(errno);
}

int StagedFile::CloseDescriptor() {
  int closed = 0;
  if (stream_ != nullptr) {
    closed = std::fclose(stream_);
  } else if (fd_ >= 0) {
    closed = ::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  return closed;
}

void StagedFile::Close() {
  if (fd_ < 0 || closed_) return;
  if (!committed_) Flush();
  closed_ = true;
  // An unnamed file is reached only through its descriptor until the commit
  // names it: it stays open until then.
  if (unnamed_ && !committed_) return;
  int closed = CloseDescriptor();
  int error = errno;
  // A failed write can show only at the close (a file system over the
  // network), and then the descriptor is gone all the same.
  if (closed != 0) FailWriting(error);
}

void StagedFile::Discard() {
  int error = errno;
  CloseDescriptor();
  if (replacedFd_ >= 0) ::close(replacedFd_);
  replacedFd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  temporaryShown_.clear();
  temporaryHeld_ = TemporaryRegistration();
  unnamed_ = false;
  errno = error;
}

WriteResult StagedFile::Commit() {
  if (committed_ || (temporary_.empty() && !unnamed_)) {
    throw std::logic_error("a commit of a file not staged: " + path_);
  }
  Flush();
  WriteResult result;
  result.target = target_;
  result.created = !replacing_;
  auto fail = [&](Kind kind, int error, const std::string& what) {
    Discard();
    throw FileError(kind, error, Named(path_, target_), what);
  };
  // The file that was there at the start, and no other: one put in its
  // place meanwhile (a link, say) has appeared during the run.
  if (replacing_) {
    struct stat now {
    }, held{};
    const bool same = ::lstat(at_.c_str(), &now) == 0 &&
                      (replacedFd_ < 0 || ::fstat(replacedFd_, &held) == 0) &&
                      now.st_dev == replaced_.st_dev && now.st_ino == replaced_.st_ino &&
                      (replacedFd_ < 0 || (held.st_dev == now.st_dev && held.st_ino == now.st_ino));
    if (!same) fail(Kind::kExists, EEXIST, "changed while the new file was written; not replaced");
  }
  if (replacing_ && KeepsBackup(options_, path_, target_)) {
    if (int error = KeepBackup(at_, replaced_, options_, result.backup)) {
      if (error == EEXIST) fail(Kind::kExists, error, "a backup exists already; nothing written");
      fail(Kind::kAccess, error,
           "cannot keep the previous file as " + Quoted(BackupName(target_, 0)) + ": " +
               Reason(error));
    }
  }
  // Only a file that was there at the start is replaced: a name that has
  // appeared since stays as it is.
  int error = unnamed_ ? PutUnnamedInPlace(fd_, at_, replacing_)
                       : PutNamedInPlace(temporary_, at_, replacing_);
  if (error != 0) {
    // The backup made for it goes again: the file is as it was.
    if (!result.backup.empty()) ::unlink(result.backup.c_str());
    if (error == EEXIST) fail(Kind::kExists, error, "already exists; not replaced");
    fail(Kind::kAccess, error, "cannot put the file in place: " + Reason(error));
  }
  temporary_.clear();
  temporaryShown_.clear();
  temporaryHeld_ = TemporaryRegistration();
  // The backup as the user names it, beside the file.
  if (!result.backup.empty()) {
    result.backup =
        (std::filesystem::path(DirectoryOf(target_)) / FileNameOf(result.backup)).string();
  }
  committed_ = true;
  if (replacedFd_ >= 0) ::close(replacedFd_);
  replacedFd_ = -1;
  if (closed_) CloseDescriptor();
  if (options_.sync) SyncDirectory(DirectoryOf(at_).c_str());
  return result;
}

WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                                const WriteOptions& options) {
  StagedFile file(path, options);
  file.Write(bytes);
  file.Close();
  return file.Commit();
}

WriteResult WriteFileWith(const std::string& path, const std::function<void(std::FILE*)>& write,
                          const WriteOptions& options) {
  StagedFile file(path, options);
  write(file.Stream());
  file.Close();
  return file.Commit();
}

}  // namespace torveld::files
