#include "world/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace torveld::world {
namespace {

using Kind = FileError::Kind;

std::string Reason(int errnoValue) {
  return std::strerror(errnoValue);
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool WriteAll(int fd, const char* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// "PATH" or, when a link led elsewhere, "PATH (a link to TARGET)".
std::string Named(const std::string& path, const std::string& target) {
  return target == path ? path : path + " (a link to " + target + ")";
}

std::string DirectoryOf(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  return directory.empty() ? std::string(".") : directory;
}

// The state of the file at the target before the write.
struct Existing {
  bool present = false;
  struct stat info {};
};

// The target's present state, refusing what must not be replaced.
Existing Inspect(const std::string& path, const std::string& target, const WriteOptions& options) {
  Existing existing;
  if (::lstat(target.c_str(), &existing.info) != 0) {
    if (errno == ENOENT) return existing;
    int error = errno;
    throw FileError(Kind::kAccess, error, Named(path, target) + ": cannot reach: " + Reason(error));
  }
  existing.present = true;
  if (!S_ISREG(existing.info.st_mode)) {
    throw FileError(Kind::kNotRegular, 0,
                    Named(path, target) + ": is " + DescribeFileType(existing.info.st_mode) +
                        ", not a regular file; not replaced");
  }
  if (!options.replace) {
    throw FileError(Kind::kExists, EEXIST, Named(path, target) + ": already exists; not replaced");
  }
  if (options.keepBackup) {
    std::string backup = target + ".bak";
    struct stat info {};
    if (::lstat(backup.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) {
        throw FileError(Kind::kNotRegular, 0,
                        backup + ": is " + DescribeFileType(info.st_mode) +
                            ", not a regular file; the backup cannot go there, nothing written");
      }
      if (!options.replaceBackup) {
        throw FileError(Kind::kExists, EEXIST,
                        backup + ": a backup exists already; nothing written");
      }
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
  name += std::filesystem::path(target).filename().string();
  name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return (std::filesystem::path(DirectoryOf(target)) / name).string();
}

// A new, empty file beside `target`, created exclusively, so it is ours
// alone. Without a file to take the mode from, the usual mode of a new file
// (0666 less the umask) applies.
std::string CreateBeside(const std::string& target, int& fd) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string temporary = TemporaryName(target);
    fd = OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return temporary;
    if (errno != EEXIST) {
      int error = errno;
      throw FileError(Kind::kAccess, error,
                      target + ": cannot create a file in " + DirectoryOf(target) + ": " +
                          Reason(error));
    }
  }
  throw FileError(Kind::kAccess, EEXIST, target + ": cannot find a free temporary name");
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

void SyncDirectory(const std::string& directory) {
  int fd = OpenRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool NoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV ||
         error == EMLINK;
}

// Copy the file `from` to a new file `to` (which must not exist), with the
// same owner and mode. Returns the errno of a failure, 0 on success.
int CopyFile(const std::string& from, const std::string& to, const struct stat& info) {
  int in = OpenRetrying(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return errno;
  Descriptor input(in);
  int out = OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (out < 0) return errno;
  Descriptor output(out);
  TakeOwnerAndMode(out, info);
  char block[65536];
  for (;;) {
    ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !WriteAll(out, block, static_cast<size_t>(n)))) {
      int error = errno;
      ::unlink(to.c_str());
      return error;
    }
    if (n == 0) return 0;
  }
}

// A second name `to` for the file `from` (content, mode, owner and times
// stay as they were), or a copy where the file system has no hard links.
// Returns the errno of a failure, 0 on success.
int LinkOrCopy(const std::string& from, const std::string& to, const struct stat& info) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  if (!NoHardLinks(errno)) return errno;
  return CopyFile(from, to, info);
}

// Keep the file at `target` as `backup`; an older backup gives way only when
// the options allow it. Returns the errno of a failure, 0 on success.
int KeepBackup(const std::string& target, const std::string& backup, const Existing& existing,
               const WriteOptions& options) {
  if (!options.replaceBackup) return LinkOrCopy(target, backup, existing.info);
  // Made under a temporary name and renamed over an older backup.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string temporary = TemporaryName(backup);
    int error = LinkOrCopy(target, temporary, existing.info);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    if (::rename(temporary.c_str(), backup.c_str()) != 0) {
      error = errno;
      ::unlink(temporary.c_str());
      return error;
    }
    return 0;
  }
  return EEXIST;
}

// Put the finished temporary file in the target's place.
WriteResult PutInPlace(const std::string& path, const std::string& target,
                       const std::string& temporary, const Existing& existing,
                       const WriteOptions& options) {
  WriteResult result;
  result.target = target;
  auto fail = [&](Kind kind, int error, const std::string& what) {
    ::unlink(temporary.c_str());
    throw FileError(kind, error, Named(path, target) + ": " + what);
  };
  if (existing.present) {
    if (options.keepBackup) {
      std::string backup = target + ".bak";
      if (int error = KeepBackup(target, backup, existing, options)) {
        if (error == EEXIST) fail(Kind::kExists, error, "a backup exists already; nothing written");
        fail(Kind::kAccess, error, "cannot keep the previous file as " + backup + ": " +
                                       Reason(error));
      }
      result.backup = backup;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      int error = errno;
      fail(Kind::kAccess, error, "cannot put the file in place: " + Reason(error));
    }
  } else if (::link(temporary.c_str(), target.c_str()) == 0) {
    // link() refuses an existing name, unlike rename(): a file that appeared
    // since the check is not replaced.
    ::unlink(temporary.c_str());
  } else {
    int error = errno;
    if (error == EEXIST) fail(Kind::kExists, error, "already exists; not replaced");
    struct stat info {};
    if (!NoHardLinks(error) || ::lstat(target.c_str(), &info) == 0 ||
        ::rename(temporary.c_str(), target.c_str()) != 0) {
      fail(Kind::kAccess, error, "cannot put the file in place: " + Reason(error));
    }
  }
  if (options.sync) SyncDirectory(DirectoryOf(target));
  return result;
}

// The steps every write shares; `fill` writes the content to the new file
// and returns false (errno set) on failure.
WriteResult Write(const std::string& path, const WriteOptions& options,
                  const std::function<bool(int fd)>& fill) {
  std::string target = ResolveWriteTarget(path);
  Existing existing = Inspect(path, target, options);
  int fd = -1;
  std::string temporary = CreateBeside(target, fd);
  if (existing.present) TakeOwnerAndMode(fd, existing.info);
  bool written;
  try {
    written = fill(fd);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  int error = errno;
  if (written && options.sync && ::fsync(fd) != 0) {
    written = false;
    error = errno;
  }
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    throw FileError(Kind::kIo, error, Named(path, target) + ": cannot write: " + Reason(error));
  }
  return PutInPlace(path, target, temporary, existing, options);
}

}  // namespace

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
    throw FileError(Kind::kIo, error, path + ": cannot read: " + Reason(error));
  }
  if (!S_ISREG(info.st_mode)) {
    throw FileError(Kind::kNotRegular, 0,
                    path + ": is " + DescribeFileType(info.st_mode) + ", not a regular file");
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
    ssize_t n = ::read(descriptor, head.bytes.data() + done, head.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      throw FileError(error == EISDIR ? Kind::kNotRegular : Kind::kIo, error,
                      path + ": cannot read: " + Reason(error));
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
      throw FileError(Kind::kMissing, error, path + ": no such file");
    }
    if ((error == ENXIO || error == ENODEV || error == EWOULDBLOCK) &&
        ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      throw FileError(Kind::kNotRegular, error,
                      path + ": is " + DescribeFileType(info.st_mode) + ", not a regular file");
    }
    throw FileError(Kind::kAccess, error, path + ": cannot open: " + Reason(error));
  }
  Descriptor file(fd);
  return ReadHead(fd, maxBytes, path);
}

std::string ResolveWriteTarget(const std::string& path) {
  std::filesystem::path current(path);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current.string();
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) {
      int error = errno;
      throw FileError(Kind::kAccess, error, path + ": cannot read the link: " + Reason(error));
    }
    link.resize(static_cast<size_t>(n));
    std::filesystem::path next(link);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  throw FileError(Kind::kAccess, ELOOP, path + ": " + Reason(ELOOP));
}

void CheckWriteTarget(const std::string& path, const WriteOptions& options) {
  Inspect(path, ResolveWriteTarget(path), options);
}

WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                                const WriteOptions& options) {
  return Write(path, options, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

WriteResult WriteFileWith(const std::string& path, const std::function<void(std::FILE*)>& write,
                          const WriteOptions& options) {
  return Write(path, options, [&](int fd) {
    // The stream gets a descriptor of its own, so that closing the stream
    // leaves `fd` to the common steps.
    int own = ::dup(fd);
    if (own < 0) return false;
    std::FILE* stream = ::fdopen(own, "wb");
    if (!stream) {
      int error = errno;
      ::close(own);
      errno = error;
      return false;
    }
    try {
      write(stream);
    } catch (...) {
      std::fclose(stream);
      throw;
    }
    bool failed = std::ferror(stream) != 0;
    int error = failed ? EIO : 0;
    if (std::fflush(stream) != 0 && !failed) {
      failed = true;
      error = errno;
    }
    std::fclose(stream);
    errno = error;
    return !failed;
  });
}

}  // namespace torveld::world
