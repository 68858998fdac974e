#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tool_error.h"

namespace torveld::tool {
namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// Write all of `bytes` to `fd`, retrying short writes.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> ReadFileIfPresent(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw ToolError(path + ": cannot open: " + Reason(errno));
  }
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw ToolError(path + ": is a directory, not a file");
  }
  std::string bytes;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      throw ToolError(path + ": cannot read: " + Reason(error));
    }
    if (n == 0) break;
    bytes.append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string ReadFile(const std::string& path) {
  std::optional<std::string> bytes = ReadFileIfPresent(path);
  if (!bytes) throw ToolError(path + ": no such file");
  return *bytes;
}

void WriteFileSafely(const std::string& path, const std::string& bytes, bool overwrite) {
  if (!overwrite && FileExists(path)) {
    throw ToolError(path + ": already exists; not overwritten (use --force to replace it)");
  }
  std::filesystem::path target(path);
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  // A hidden name beside the target, so the rename stays on one file system.
  std::string hidden(".");
  hidden += target.filename().string();
  hidden += ".tmp-XXXXXX";
  std::string temporary = (directory / hidden).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw ToolError(path + ": cannot create a file there: " + Reason(errno));
  // mkstemp makes the file private; give it the usual permissions for a data
  // file, narrowed by the umask as any newly created file would be.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int writeError = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    throw ToolError(path + ": cannot write: " + Reason(writeError));
  }
  if (overwrite) {
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      int error = errno;
      ::unlink(temporary.c_str());
      throw ToolError(path + ": cannot put the file in place: " + Reason(error));
    }
    return;
  }
  // link() refuses an existing target atomically, unlike rename(). Where the
  // file system has no hard links, fall back to a check and a rename.
  if (::link(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    if ((error == EPERM || error == EOPNOTSUPP || error == ENOSYS) && !FileExists(path) &&
        ::rename(temporary.c_str(), path.c_str()) == 0) {
      return;
    }
    ::unlink(temporary.c_str());
    if (error == EEXIST) {
      throw ToolError(path + ": already exists; not overwritten (use --force to replace it)");
    }
    throw ToolError(path + ": cannot put the file in place: " + Reason(error));
  }
  ::unlink(temporary.c_str());
}

}  // namespace torveld::tool
