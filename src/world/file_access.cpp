#include "world/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/runtime_error.h"

namespace torveld::world {

namespace {

// True when the directory part of `path` exists and is a directory, so that a
// missing file can be told from a missing directory on the way to it.
bool ParentDirectoryExists(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int OpenFailureError(int errnoValue, const std::string& path, int missingFileError) {
  switch (errnoValue) {
    case ENOENT:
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
    case EWOULDBLOCK:
      return engine::kPermissionDenied;
    default:
      return missingFileError;
  }
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor = other.descriptor;
    other.descriptor = -1;
  }
  return *this;
}

void OpenFile::Close() {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

OpenFile OpenForReading(const std::string& path, const engine::SourceSite& site) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int openErrno = errno;
    engine::FailOn(path, OpenFailureError(openErrno, path), openErrno, {}, site);
  }
  OpenFile file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) engine::FailOn(path, engine::kPathFileAccessError, errno, {}, site);
  if (S_ISDIR(info.st_mode)) engine::FailOn(path, engine::kPathFileAccessError, EISDIR, {}, site);
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    engine::FailOn(path, engine::kPermissionDenied, 0, "locked by another program", site);
  }
  return file;
}

size_t ReadBlock(const OpenFile& file, uint8_t* into, size_t count, int readError,
                 const engine::SourceSite& site) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::read(file.descriptor, into + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw engine::RunTimeError(readError, site).Because({{}, errno, {}});
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace torveld::world
