#include "world/palette_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "display/display.h"
#include "engine/runtime_error.h"
#include "world/file_access.h"

namespace torveld::render {

namespace {

constexpr size_t kPaletteBytes = world::kPaletteBytes;

// Never O_TRUNC and never O_APPEND: the palette file is only read, whatever
// access it is opened with, so its bytes and its modification time stay as
// they were. O_NONBLOCK keeps a FIFO in the palette's place from hanging the
// open; it changes nothing for a regular file.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Out of descriptors: the system's "too many files".
bool IsOutOfDescriptors(int errnoValue) {
  return errnoValue == EMFILE || errnoValue == ENFILE;
}

// Read and write, else write only, else read only: the first access granted.
// Returns -1 with errno from the last attempt when none is.
int OpenExisting(const std::string& path) {
  const int accesses[] = {O_RDWR, O_WRONLY, O_RDONLY};
  int fd = -1;
  for (int access : accesses) {
    fd = OpenRetrying(path, access | kOpenFlags);
    if (fd >= 0 || !PaletteAccessRefused(errno)) break;
  }
  return fd;
}

// Open the palette file, creating it empty when it does not exist. A file
// that appears between the failed open and the creation is opened as found.
engine::OpenFile OpenPalette(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = OpenExisting(path);
    if (fd >= 0) return engine::OpenFile(fd);
    int openErrno = errno;
    if (openErrno != ENOENT) engine::Fail(PaletteOpenError(openErrno, path));
    // Only the last part of the path may be missing; a missing directory on
    // the way is 76.
    if (engine::OpenFailureError(ENOENT, path) == engine::kPathNotFound) {
      engine::Fail(engine::kPathNotFound);
    }
    fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
    if (fd >= 0) return engine::OpenFile(fd);
    if (errno != EEXIST) engine::Fail(PaletteCreateError(errno, path));
  }
  engine::Fail(engine::kPathFileAccessError);
}

}  // namespace

bool PaletteAccessRefused(int errnoValue) {
  return errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS ||
         errnoValue == ETXTBSY || errnoValue == EISDIR;
}

int PaletteOpenError(int errnoValue, const std::string& path) {
  if (IsOutOfDescriptors(errnoValue)) return engine::kTooManyFiles;
  return engine::OpenFailureError(errnoValue, path, engine::kPathFileAccessError);
}

int PaletteCreateError(int errnoValue, const std::string& path) {
  if (IsOutOfDescriptors(errnoValue) || errnoValue == ENOSPC || errnoValue == EDQUOT) {
    return engine::kTooManyFiles;
  }
  return engine::OpenFailureError(errnoValue, path, engine::kPathFileAccessError);
}

void LoadPalette(const std::string& fileName) {
  std::array<uint8_t, kPaletteBytes> buffer{};  // what the file does not reach stays 0
  {
    engine::OpenFile file = OpenPalette(fileName);
    struct stat info {};
    if (::fstat(file.descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
      engine::Fail(engine::kPathFileAccessError);
    }
    // Another program holding the file locked for writing keeps us out.
    if (::flock(file.descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      engine::Fail(engine::kPermissionDenied);
    }
    // A write-only descriptor cannot be read: 75, like any read error.
    engine::ReadBlock(file, buffer.data(), buffer.size(), engine::kPathFileAccessError);
  }  // the file is closed here, before the registers are touched

  display::Display& screen = *display::screen;
  for (int entry = 0; entry < world::kPaletteEntries; ++entry) {
    const size_t p = 3 * static_cast<size_t>(entry);
    screen.WritePort(display::kPortPixelMask, 0xFF);
    screen.WritePort(display::kPortWriteIndex, static_cast<uint8_t>(entry));
    screen.WritePort(display::kPortPaletteData, buffer[p]);
    screen.WritePort(display::kPortPaletteData, buffer[p + 1]);
    screen.WritePort(display::kPortPaletteData, buffer[p + 2]);
  }
}

}  // namespace torveld::render
