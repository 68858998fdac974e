// The world's directory as the viewer's start-up meets it: each file opened
// the way the viewer opens it, as the same user, nothing created, written or
// waited for; then the checks of the bytes found.
#include "tool/world_probe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>

#include "check/check_findings.h"
#include "check/palette_mapping.h"
#include "engine/runtime_error.h"
#include "files/descriptor.h"
#include "files/quoted.h"
#include "format/world_format.h"
#include "tool/tool_files.h"
#include "world/file_access.h"
#include "world/palette_file.h"
#include "world/world_zip.h"

namespace torveld::tool {

namespace {

// What the viewer's start-up meets when it opens a file of the world, found
// the way it opens the file: the same opens, as the same user, but nothing
// created, written or waited for.
struct Probe {
  std::optional<check::Diagnostic> problem;  // why the viewer stops, or what it meets
  std::optional<files::FileHead> head;       // the file's first bytes, when it can be read
};

check::Diagnostic Stops(const std::string& name, const std::string& what, int viewerError) {
  return {check::Severity::kError, name, 0, 0,
          what + ": the viewer stops with " + check::ViewerError(viewerError)};
}

// Up to `bound` bytes of a device opened without waiting, as the viewer
// reads them; the head's size is what was read: the viewer reads no more.
// No value (errno set) when a read fails.
std::optional<files::FileHead> ReadDevice(int fd, size_t bound) {
  files::FileHead head;
  head.bytes.resize(bound);
  size_t done = 0;
  while (done < bound) {
    ssize_t got = files::ReadRetrying(fd, head.bytes.data() + done, bound - done);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  head.bytes.resize(done);
  head.size = done;
  return head;
}

// The open file's kind, its lock and its bytes, as the viewer finds them
// after the open: a directory is 75, a lock held for writing 70, a read error
// 75. A FIFO or a socket where the map or the textures belong stops the
// viewer with 75: it does not wait for what one may bring. The palette's
// open does not wait; a read of a FIFO opened for reading and writing fails
// (75), opened for reading only it ends at once, with nothing read. A device
// the viewer reads without waiting, as much as the file's format uses and at
// most kLongestDeviceRead bytes; check reads the same and checks that.
// `paletteAccess` is the access the viewer opens the palette with, -1 for the
// other files.
Probe Examine(int fd, const std::string& name, size_t bound, int paletteAccess = -1) {
  Probe probe;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    probe.problem = Stops(name, "is a directory, not a file", engine::kPathFileAccessError);
    return probe;
  }
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    probe.problem =
        Stops(name, "another program holds it locked for writing", engine::kPermissionDenied);
    return probe;
  }
  ::flock(fd, LOCK_UN);
  if (paletteAccess == O_WRONLY) {
    probe.problem =
        Stops(name, "may be written but not read by this user", engine::kPathFileAccessError);
    return probe;
  }
  if (!S_ISREG(info.st_mode)) {
    std::string what = "is " + files::DescribeFileType(info.st_mode) + ", not a regular file";
    if (S_ISFIFO(info.st_mode) && paletteAccess == O_RDWR) {
      probe.problem =
          Stops(name, what + ", and the viewer's read of it fails", engine::kPathFileAccessError);
    } else if (S_ISFIFO(info.st_mode) && paletteAccess == O_RDONLY) {
      probe.problem = check::Diagnostic{
          check::Severity::kWarning, name, 0, 0,
          what + ": the viewer reads nothing from it and draws everything in black"};
    } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
      probe.problem = Stops(name, what + "; the viewer does not wait for what it may bring",
                            engine::kPathFileAccessError);
    } else {
      const size_t most = std::min(bound, format::kLongestDeviceRead);
      probe.problem = check::Diagnostic{check::Severity::kWarning, name, 0, 0,
                                        what + ": the viewer reads what it gives at once, up to " +
                                            std::to_string(most) + " bytes; check reads the same"};
      probe.head = ReadDevice(fd, most);
      if (!probe.head) {
        probe.problem = Stops(
            name, what + ", and it cannot be read without waiting (" + std::strerror(errno) + ")",
            engine::kPathFileAccessError);
      }
    }
    return probe;
  }
  try {
    probe.head = files::ReadHead(fd, bound, name);
  } catch (const files::FileError& error) {
    probe.problem =
        Stops(name, std::string("cannot be read (") + std::strerror(error.errnoValue()) + ")",
              engine::kPathFileAccessError);
  }
  return probe;
}

// MAP.DAT and TEXTURE.DAT: opened for reading; a missing file is 53.
Probe ProbeDataFile(const std::string& name, size_t bound) {
  int fd = files::OpenRetrying(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    int number = world::OpenFailureError(error, name);
    Probe probe;
    const std::string link = error == ENOENT ? world::DanglingLinkReason(name) : "";
    probe.problem = Stops(name,
                          !link.empty()     ? "is " + link
                          : error == ENOENT ? std::string("no such file")
                                            : std::string("cannot be opened for reading (") +
                                                  std::strerror(error) + ")",
                          number);
    return probe;
  }
  files::FileDescriptor file(fd);
  return Examine(fd, name, bound);
}

// TEXTURE.PAL: the viewer opens it for reading and writing, else writing
// only, else reading only (it only ever reads it), and creates it empty when
// it is missing.
Probe ProbePalette(const std::string& name, const std::string& directory) {
  Probe probe;
  const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int access = -1, fd = -1;
  for (int attempt : {O_RDWR, O_WRONLY, O_RDONLY}) {
    access = attempt;
    fd = files::OpenRetrying(name.c_str(), attempt | flags);
    if (fd >= 0 || !world::PaletteAccessRefused(errno)) break;
  }
  if (fd >= 0) {
    files::FileDescriptor file(fd);
    return Examine(fd, name, format::kPaletteBytes, access);
  }
  int error = errno;
  if (error != ENOENT) {
    probe.problem = Stops(name, std::string("cannot be opened (") + std::strerror(error) + ")",
                          world::PaletteOpenError(error, name));
    return probe;
  }
  // Missing: the viewer creates it, exclusively. Through a link to a file
  // that does not exist, the creation finds the link in the way.
  struct stat link {};
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    probe.problem = Stops(name,
                          "is a link to a file that does not exist, which the viewer cannot "
                          "create through it",
                          engine::kPathFileAccessError);
    return probe;
  }
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    error = errno;
    probe.problem = Stops(name,
                          std::string("no palette file, and this user may not create one in ") +
                              directory + " (" + std::strerror(error) + ")",
                          world::PaletteCreateError(error, name));
    return probe;
  }
  probe.problem =
      check::Diagnostic{check::Severity::kWarning, name, 0, 0,
                        "no palette file: the viewer creates it empty and draws everything "
                        "in black; torveld-tool sample writes one"};
  return probe;
}

}  // namespace

check::CheckReport CheckWorldZip(const std::string& path) {
  check::CheckReport report;
  auto stops = [&](const engine::RunTimeError& error) {
    const engine::FailureCause& cause = error.cause();
    const std::string what = !cause.reason.empty() ? cause.reason
                             : cause.osError != 0  ? std::strerror(cause.osError)
                                                   : std::string("cannot be read");
    report.diagnostics.push_back(
        Stops(cause.path.empty() ? path : cause.path, what, error.number()));
  };
  std::optional<world::WorldZip> zip;
  try {
    zip.emplace(world::WorldZip::Open(path, engine::Step::kWorldZipOpen));
  } catch (const engine::RunTimeError& error) {
    stops(error);
    return report;
  }
  struct File {
    std::string_view name;
    int ambiguousError;
    std::vector<check::Diagnostic> (*check)(const files::FileHead&, const std::string&);
  };
  const File worldFiles[] = {
      {format::kMapFileName, engine::kFileNotFound,
       [](const files::FileHead& head, const std::string& name) {
         return check::CheckMap(head, name);
       }},
      {format::kTextureFileName, engine::kFileNotFound,
       [](const files::FileHead& head, const std::string& name) {
         return check::CheckTextures(head, name);
       }},
      {format::kPaletteFileName, engine::kPathFileAccessError,
       [](const files::FileHead& head, const std::string& name) {
         return check::CheckPalette(head, name);
       }},
  };
  for (const File& file : worldFiles) {
    std::string note;
    world::WorldInput input;
    try {
      input = zip->Input(file.name, &note, file.ambiguousError, engine::Step::kWorldFileAmbiguous);
    } catch (const engine::RunTimeError& error) {
      stops(error);
      continue;
    }
    if (!note.empty()) {
      report.notes.push_back("no " + std::string(file.name) + "; checking " + input.name +
                             ", which has the name in another case, as the viewer uses it");
    }
    if (input.kind == world::WorldInput::Kind::kMissing) {
      if (file.name == format::kPaletteFileName) {
        report.diagnostics.push_back(
            {check::Severity::kWarning, input.name, 0, 0,
             "not in the zip: the viewer reads the palette as empty and draws everything in "
             "black"});
      } else {
        report.diagnostics.push_back(Stops(input.name, input.missingReason, engine::kFileNotFound));
      }
      continue;
    }
    const files::FileHead head{std::string(input.bytes), input.bytes.size()};
    for (check::Diagnostic& d : file.check(head, input.name))
      report.diagnostics.push_back(std::move(d));
  }
  return report;
}

check::CheckReport CheckWorld(const std::string& directory) {
  if (world::IsWorldZipPath(directory)) return CheckWorldZip(directory);
  check::CheckReport report;
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    const int error = errno;
    std::string reason = "no such directory";
    if (error == ENAMETOOLONG) {
      reason = "the name is too long (the system takes at most " + std::to_string(PATH_MAX - 1) +
               " characters, and " + std::to_string(NAME_MAX) + " in one part)";
    } else if (error != ENOENT && error != ENOTDIR) {
      reason = std::string("cannot reach the directory: ") + std::strerror(error);
    }
    report.diagnostics.push_back({check::Severity::kError, directory, 0, 0, reason});
    return report;
  }
  if (!S_ISDIR(info.st_mode)) {
    std::string parent = std::filesystem::path(directory).parent_path().string();
    report.diagnostics.push_back(
        {check::Severity::kError, directory, 0, 0,
         "is " + files::DescribeFileType(info.st_mode) +
             ", not a directory; check takes the directory that holds the world's three files: "
             "torveld-tool check " +
             files::Quoted(parent.empty() ? std::string(".") : parent)});
    return report;
  }
  // Each name as the viewer looks for it: the name itself, else the one file
  // with the name in another case. Two such files stop the viewer.
  bool ambiguous[3] = {};
  auto nameOf = [&](const char* file, int slot, int viewerError) {
    world::FoundWorldFile found =
        world::FindWorldFile(directory == "." ? std::string() : directory, file);
    if (!found.matches.empty()) {
      ambiguous[slot] = true;
      report.diagnostics.push_back(
          Stops(found.path, world::AmbiguousMatchReason(found), viewerError));
    } else if (!found.matchedName.empty()) {
      report.notes.push_back("no " + std::string(file) + "; checking " + found.path +
                             ", which has the name in another case, as the viewer uses it");
    }
    return found.path;
  };
  auto add = [&](Probe probe, auto check, const std::string& name) {
    if (probe.problem) report.diagnostics.push_back(*probe.problem);
    if (!probe.head) return;
    for (check::Diagnostic& d : check(*probe.head, name))
      report.diagnostics.push_back(std::move(d));
  };
  std::string map = nameOf(format::kMapFileName.data(), 0, engine::kFileNotFound),
              textures = nameOf(format::kTextureFileName.data(), 1, engine::kFileNotFound),
              palette = nameOf(format::kPaletteFileName.data(), 2, engine::kPathFileAccessError);
  if (!ambiguous[0])
    add(
        ProbeDataFile(map, check::kMapReadBytes),
        [](const files::FileHead& head, const std::string& name) {
          return check::CheckMap(head, name);
        },
        map);
  if (!ambiguous[1])
    add(
        ProbeDataFile(textures, format::kTextureFileBytes),
        [](const files::FileHead& head, const std::string& name) {
          return check::CheckTextures(head, name);
        },
        textures);
  if (!ambiguous[2])
    add(
        ProbePalette(palette, directory),
        [](const files::FileHead& head, const std::string& name) {
          return check::CheckPalette(head, name);
        },
        palette);
  return report;
}

}  // namespace torveld::tool
