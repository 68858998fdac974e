#include "files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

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

// The end of the links from a path, and what lstat said of it there.
struct Found {
  std::string target;
  int error = 0;  // the errno of lstat; ENOENT when nothing is there
  struct stat info {};
};

Found FindTarget(const std::string& path) {
  Found found;
  std::filesystem::path current(path);
  for (int hops = 0; hops < 40; ++hops) {
    found.error = ::lstat(current.c_str(), &found.info) == 0 ? 0 : errno;
    // The links of /proc (/dev/stdout into a pipe, say) name no path, but
    // the system follows them: what they lead to, a pipe or a device, is
    // what is there, to be refused as such.
    struct stat followed {};
    if (found.error == ENOENT && hops > 0 && ::stat(path.c_str(), &followed) == 0 &&
        !S_ISREG(followed.st_mode)) {
      found.error = 0;
      found.info = followed;
      found.target = path;
      return found;
    }
    if (found.error != 0 || !S_ISLNK(found.info.st_mode)) {
      found.target = current.string();
      return found;
    }
    std::string link(static_cast<size_t>(found.info.st_size > 0 ? found.info.st_size : 4096) + 1,
                     '\0');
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

// The target's present state, refusing what must not be replaced.
Existing Inspect(const std::string& path, const Found& found, const WriteOptions& options) {
  const std::string& target = found.target;
  Existing existing;
  if (found.error == ENOENT) return existing;
  if (found.error != 0) {
    throw FileError(Kind::kAccess, found.error,
                    Named(path, target) + ": cannot reach: " + Reason(found.error));
  }
  existing.info = found.info;
  existing.present = true;
  if (!S_ISREG(existing.info.st_mode)) {
    throw FileError(Kind::kNotRegular, S_ISDIR(existing.info.st_mode) ? EISDIR : 0,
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
      throw FileError(
          Kind::kAccess, error,
          target + ": cannot create a file in " + DirectoryOf(target) + ": " + Reason(error));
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
int KeepBackup(const std::string& target, const std::string& backup, const struct stat& info,
               const WriteOptions& options) {
  if (!options.replaceBackup) return LinkOrCopy(target, backup, info);
  // Made under a temporary name and renamed over an older backup.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string temporary = TemporaryName(backup);
    int error = LinkOrCopy(target, temporary, info);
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

// A file system, or a system, that takes no flags on a rename.
[[maybe_unused]] bool NoRenameFlags(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Put the finished temporary file in the target's place. Returns the errno
// of a failure, 0 on success; EEXIST for a file in the way.
int PutInPlace(const std::string& temporary, const std::string& target, bool replace) {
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
  return FindTarget(path).target;
}

void CheckWriteTarget(const std::string& path, const WriteOptions& options) {
  Inspect(path, FindTarget(path), options);
}

StagedFile::StagedFile(const std::string& path, const WriteOptions& options)
    : path_(path), options_(options) {
  Found found = FindTarget(path);
  target_ = found.target;
  Existing existing = Inspect(path_, found, options_);
  replacing_ = existing.present;
  replaced_ = existing.info;
  temporary_ = CreateBeside(target_, fd_);
  if (replacing_) TakeOwnerAndMode(fd_, replaced_);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      options_(other.options_),
      replacing_(other.replacing_),
      replaced_(other.replaced_),
      fd_(std::exchange(other.fd_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      committed_(other.committed_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, {});
    options_ = other.options_;
    replacing_ = other.replacing_;
    replaced_ = other.replaced_;
    fd_ = std::exchange(other.fd_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
    committed_ = other.committed_;
  }
  return *this;
}

std::FILE* StagedFile::Stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    stream_ = ::fdopen(fd_, "wb");
    if (stream_ == nullptr) FailWriting(errno);
  }
  return stream_;
}

void StagedFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !WriteAll(fd_, bytes.data(), bytes.size())) FailWriting(fd_ < 0 ? EBADF : errno);
}

void StagedFile::FailWriting(int error) {
  if (!committed_) Discard();
  throw FileError(Kind::kIo, error, Named(path_, target_) + ": cannot write: " + Reason(error));
}

void StagedFile::Flush() {
  if (stream_ != nullptr) {
    if (std::fflush(stream_) != 0) FailWriting(errno);
    if (std::ferror(stream_) != 0) FailWriting(EIO);
  }
  if (options_.sync && fd_ >= 0 && ::fsync(fd_) != 0) FailWriting(errno);
}

void StagedFile::Close() {
  if (fd_ < 0) return;
  if (!committed_) Flush();
  int closed = stream_ != nullptr ? std::fclose(stream_) : ::close(fd_);
  int error = errno;
  // A failed write can show only at the close (a file system over the
  // network), and then the descriptor is gone all the same.
  fd_ = -1;
  stream_ = nullptr;
  if (closed != 0) FailWriting(error);
}

void StagedFile::Discard() {
  int error = errno;
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  errno = error;
}

WriteResult StagedFile::Commit() {
  if (temporary_.empty()) throw std::logic_error("a commit of a file not staged: " + path_);
  Flush();
  WriteResult result;
  result.target = target_;
  auto fail = [&](Kind kind, int error, const std::string& what) {
    Discard();
    throw FileError(kind, error, Named(path_, target_) + ": " + what);
  };
  if (options_.replace && replacing_ && options_.keepBackup) {
    std::string backup = target_ + ".bak";
    if (int error = KeepBackup(target_, backup, replaced_, options_)) {
      if (error == EEXIST) fail(Kind::kExists, error, "a backup exists already; nothing written");
      fail(Kind::kAccess, error,
           "cannot keep the previous file as " + backup + ": " + Reason(error));
    }
    result.backup = backup;
  }
  if (int error = PutInPlace(temporary_, target_, options_.replace)) {
    if (error == EEXIST) fail(Kind::kExists, error, "already exists; not replaced");
    fail(Kind::kAccess, error, "cannot put the file in place: " + Reason(error));
  }
  temporary_.clear();
  committed_ = true;
  if (options_.sync) SyncDirectory(DirectoryOf(target_));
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
