/*
 * Sends open, read and write through one retry loop; WriteAll builds on that to finish short
 * writes, and SyncDirectory lets a scoped owner close its descriptor.
 */
#include "files/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

namespace torveld::files {

int OpenRetrying(const char* path, int flags, mode_t mode) {
  return RetryOnInterrupt([&] { return ::open(path, flags, mode); });
}

ssize_t ReadRetrying(int fd, void* into, size_t count) {
  return RetryOnInterrupt([&] { return ::read(fd, into, count); });
}

ssize_t WriteRetrying(int fd, const void* from, size_t count) {
  return RetryOnInterrupt([&] { return ::write(fd, from, count); });
}

bool WriteAll(int fd, const void* from, size_t count) {
  const char* data = static_cast<const char*>(from);
  size_t done = 0;
  while (done < count) {
    ssize_t n = WriteRetrying(fd, data + done, count - done);
    if (n < 0) return false;
    // A zero return sets no errno and makes no progress, so looping on could spin forever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    // After 4 of 10 bytes, the next write starts at data + 4 with 6 left.
    done += static_cast<size_t>(n);
  }
  return true;
}

void SyncDirectory(const char* directory) {
  FileDescriptor held(OpenRetrying(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (held.valid()) ::fsync(held.get());
}

void FileDescriptor::Reset(int fd) {
  // Resetting to the descriptor already held must not close it, or fd_ would name a closed one.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

}  // namespace torveld::files
