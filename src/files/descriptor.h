// The two small things every piece of code that talks to the kernel needs:
// a call retried while a signal interrupts it, and a descriptor closed when
// it goes out of scope. Everything that opens, reads or writes a descriptor
// uses these, so there is one retry loop and one descriptor owner.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <utility>

namespace torveld::files {

// Calls `call` until it does not fail with EINTR, and returns what it
// returned last. A failure leaves errno as the call set it.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// open(2), retried while interrupted.
int OpenRetrying(const char* path, int flags, mode_t mode = 0);
// read(2) and write(2), retried while interrupted: one call's worth.
ssize_t ReadRetrying(int fd, void* into, size_t count);
ssize_t WriteRetrying(int fd, const void* from, size_t count);
// Writes all `count` bytes. False, with errno set, when a write fails (a
// write that takes nothing is EIO).
bool WriteAll(int fd, const void* from, size_t count);

// Flushes a directory's entries to the disk (after a file was put in place
// there), as far as the file system lets it; a directory that cannot be
// opened is left as it is.
void SyncDirectory(const char* directory);

// An open descriptor, closed when it goes out of scope (or when another
// takes its place). -1 holds nothing.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes what it holds and holds `fd` instead.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace torveld::files
