#include "world/palette_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "display/display.h"
#include "engine/runtime_error.h"
#include "files/descriptor.h"
#include "format/world_format.h"
#include "world/file_access.h"

namespace torveld::world {

namespace {

// Never O_TRUNC and never O_APPEND: the palette file is only read, whatever
// access it is opened with, so its bytes and its modification time stay as
// they were. O_NONBLOCK keeps a FIFO in the palette's place from hanging the
// open; it changes nothing for a regular file.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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
    fd = files::OpenRetrying(path.c_str(), access | kOpenFlags);
    if (fd >= 0 || !PaletteAccessRefused(errno)) break;
  }
  return fd;
}

// The directory part of a path, "" for a bare name, and its last part.
std::string DirectoryPart(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}
std::string LastPart(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Open the palette file, creating it empty when it does not exist. A file
// that appears between the failed open and the creation is opened as found.
// The world's palette, which may be there under its name in another case,
// is created only under its own name, and only when no name of any case is
// there at the moment of creation: the directory is looked at again after a
// failed open, and after the creation, which is undone when another name
// has appeared (a rename of texture.pal to Texture.Pal, say, going on).
world::OpenFile OpenPalette(const std::string& given, std::optional<CreatedFile>& createdPalette) {
  const std::string directory = DirectoryPart(given);
  const std::string name(format::kPaletteFileName);
  const std::string exact = world::InWorldDirectory(directory, name);
  std::string upper = LastPart(given);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const bool worldPalette = upper == name;
  std::string path = given;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenExisting(path);
    if (fd >= 0) return world::OpenFile(fd);
    int openErrno = errno;
    if (openErrno != ENOENT)
      engine::FailOn(path, PaletteOpenError(openErrno, path), openErrno, {},
                     engine::Step::kPaletteOpen);
    // Only the last part of the path may be missing; a missing directory on
    // the way is 76.
    if (world::OpenFailureError(ENOENT, path) == engine::kPathNotFound) {
      engine::FailOn(path, engine::kPathNotFound, ENOENT, {},
                     engine::Step::kPaletteDirectoryMissing);
    }
    std::string create = path;
    if (worldPalette) {
      const world::FoundWorldFile found = world::FindWorldFile(directory, name);
      if (!found.matches.empty()) {
        engine::FailOn(found.path, engine::kPathFileAccessError, 0,
                       world::AmbiguousMatchReason(found), engine::Step::kPaletteAmbiguous);
      }
      if (!found.matchedName.empty()) {  // there under another name now
        path = found.path;
        continue;
      }
      create = exact;
    }
    fd = files::OpenRetrying(create.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
    if (fd >= 0) {
      struct stat info {};
      if (::fstat(fd, &info) == 0) createdPalette = CreatedFile{create, info.st_dev, info.st_ino};
      if (worldPalette && !world::NamesInAnotherCase(directory, name).empty()) {
        // Another name appeared as this one was made: that one is the palette.
        ::close(fd);
        if (createdPalette) RemoveIfStillEmpty(*createdPalette);
        createdPalette.reset();
        path = exact;
        continue;
      }
      return world::OpenFile(fd);
    }
    const int createErrno = errno;
    if (createErrno != EEXIST) {
      engine::FailOn(create, PaletteCreateError(createErrno, create), createErrno,
                     "missing, and it cannot be created", engine::Step::kPaletteCreate);
    }
    path = create;
  }
  engine::FailOn(path, engine::kPathFileAccessError, 0,
                 "appears and disappears while it is being opened", engine::Step::kPaletteVanishes);
}

}  // namespace

bool PaletteAccessRefused(int errnoValue) {
  return errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS ||
         errnoValue == ETXTBSY || errnoValue == EISDIR;
}

int PaletteOpenError(int errnoValue, const std::string& path) {
  if (IsOutOfDescriptors(errnoValue)) return engine::kTooManyFiles;
  return world::OpenFailureError(errnoValue, path, engine::kPathFileAccessError);
}

int PaletteCreateError(int errnoValue, const std::string& path) {
  if (IsOutOfDescriptors(errnoValue) || errnoValue == ENOSPC || errnoValue == EDQUOT) {
    return engine::kTooManyFiles;
  }
  return world::OpenFailureError(errnoValue, path, engine::kPathFileAccessError);
}

bool RemoveIfStillEmpty(const CreatedFile& file) {
  struct stat info {};
  if (::lstat(file.path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || info.st_size != 0 || info.st_dev != file.device ||
      info.st_ino != file.inode) {
    return false;  // written, or replaced, by someone else meanwhile
  }
  return ::unlink(file.path.c_str()) == 0;
}

void LoadPalette(const WorldInput& input, display::Display& screen,
                 std::optional<CreatedFile>& createdPalette) {
  createdPalette.reset();
  std::array<uint8_t, format::kPaletteBytes> buffer{};  // what the file does not reach stays 0
  if (const std::string& fileName = input.name; input.kind == WorldInput::Kind::kFile) {
    world::OpenFile file = OpenPalette(fileName, createdPalette);
    struct stat info {};
    if (::fstat(file.descriptor, &info) != 0) {
      engine::FailOn(fileName, engine::kPathFileAccessError, errno, {},
                     engine::Step::kPaletteStatus);
    }
    if (S_ISDIR(info.st_mode))
      engine::FailOn(fileName, engine::kPathFileAccessError, EISDIR, {},
                     engine::Step::kPaletteIsDirectory);
    // Another program holding the file locked for writing keeps us out.
    if (::flock(file.descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      engine::FailOn(fileName, engine::kPermissionDenied, 0, "locked by another program",
                     engine::Step::kPaletteLocked);
    }
    // A write-only descriptor cannot be read: 75, like any read error.
    try {
      world::ReadBlock(file, buffer.data(), buffer.size(), engine::Step::kPaletteRead,
                       engine::kPathFileAccessError);
    } catch (engine::RunTimeError& error) {
      error.SetPathIfUnknown(fileName);
      throw;
    }
  }  // the file is closed here, before the registers are touched
  else if (input.kind == WorldInput::Kind::kBytes) {
    for (size_t i = 0; i < buffer.size() && i < input.bytes.size(); ++i) {
      buffer[i] = static_cast<uint8_t>(input.bytes[i]);
    }
  }

  for (int entry = 0; entry < format::kPaletteEntries; ++entry) {
    const size_t p = 3 * static_cast<size_t>(entry);
    screen.WritePort(display::kPortPixelMask, 0xFF);
    screen.WritePort(display::kPortWriteIndex, static_cast<uint8_t>(entry));
    screen.WritePort(display::kPortPaletteData, buffer[p]);
    screen.WritePort(display::kPortPaletteData, buffer[p + 1]);
    screen.WritePort(display::kPortPaletteData, buffer[p + 2]);
  }
}

void LoadPalette(const std::string& fileName, display::Display& screen,
                 std::optional<CreatedFile>& createdPalette) {
  LoadPalette(WorldInput::File(fileName), screen, createdPalette);
}

void ParsePalette(std::string_view bytes, const std::string& name, display::Display& screen) {
  std::optional<CreatedFile> none;
  LoadPalette(WorldInput::Bytes(name, bytes), screen, none);
}

}  // namespace torveld::world
