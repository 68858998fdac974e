#include "world/world_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/runtime_error.h"
#include "files/descriptor.h"
#include "files/file_io.h"
#include "files/quoted.h"
#include "format/world_format.h"

namespace torveld::world {

namespace {

constexpr std::string_view kWorldNames[] = {format::kMapFileName, format::kTextureFileName,
                                            format::kPaletteFileName};

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The last part of a member's name, and the folder before it ("" or "A/B/").
std::string_view BaseName(std::string_view name) {
  const auto slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}
std::string_view FolderOf(std::string_view name) {
  return name.substr(0, name.size() - BaseName(name).size());
}

// Why a member's name is unsafe to unpack anywhere, or empty.
std::string UnsafeName(std::string_view name) {
  if (name.empty()) return "has an empty name";
  if (name.front() == '/' || name.front() == '\\') return "has an absolute name";
  if (name.size() >= 2 && name[1] == ':') return "has an absolute name (a drive)";
  if (name.find('\\') != std::string_view::npos) return "has a backslash in its name";
  if (name.find('\0') != std::string_view::npos) return "has a NUL in its name";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return "names a directory above its own (..)";
    start = end + 1;
  }
  return {};
}

// What a member's Unix mode makes it, when that is not a file or a folder.
std::string UnsafeKind(zip_t* zip, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return {};
  if (system != ZIP_OPSYS_UNIX) return {};
  const mode_t mode = static_cast<mode_t>(attributes >> 16);
  switch (mode & S_IFMT) {
    case 0:
    case S_IFREG:
    case S_IFDIR:
      return {};
    case S_IFLNK:
      return "is a symbolic link";
    case S_IFCHR:
      return "is a character device";
    case S_IFBLK:
      return "is a block device";
    case S_IFIFO:
      return "is a FIFO";
    case S_IFSOCK:
      return "is a socket";
    default:
      return "is not a plain file";
  }
}

struct ZipCloser {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

bool IsWorldZipPath(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  if (path.size() >= 4 && Upper(path.substr(path.size() - 4)) == ".ZIP") return true;
  if (!S_ISREG(info.st_mode)) return false;
  // Any other regular file that begins as a zip does.
  const int fd = files::OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t got = files::ReadRetrying(fd, head, sizeof head);
  ::close(fd);
  return got == 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

WorldZip WorldZip::Open(const std::string& path, const engine::SourceSite& site) {
  auto refuse = [&](const std::string& reason) {
    engine::FailOn(path, engine::kPathFileAccessError, 0, reason, site);
  };
  // The open does not wait: a FIFO in the zip's place is refused at once.
  const int fd = files::OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int openErrno = errno;
    engine::FailOn(path, OpenFailureError(openErrno, path), openErrno, {}, site);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const std::string kind = files::DescribeFileType(info.st_mode);
    ::close(fd);
    refuse("is " + kind + ", not a world zip (a regular file) nor a directory");
  }
  if (info.st_size == 0) {
    ::close(fd);
    refuse("is empty, not a zip");
  }
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!zip) {
    ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    refuse("not a zip that can be read (" + why + ")");
  }
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0 || static_cast<uint64_t>(count) > kMostZipMembers) {
    refuse("holds " + std::to_string(count) + " members; a world zip holds at most " +
           std::to_string(kMostZipMembers));
  }

  // Every member checked first; the world files' candidates noted.
  struct Candidate {
    zip_uint64_t index;
    std::string name;
  };
  std::vector<Candidate> candidates;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME)) {
      refuse("member " + std::to_string(index + 1) + " cannot be read (" + zip_strerror(zip.get()) +
             ")");
    }
    const std::string name = stat.name;
    auto refuseMember = [&](const std::string& why) {
      refuse("the member " + files::Quoted(name) + " " + why + "; nothing is read from this zip");
    };
    if (std::string why = UnsafeName(name); !why.empty()) refuseMember(why);
    if (std::string why = UnsafeKind(zip.get(), index); !why.empty()) refuseMember(why);
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
      refuseMember("is encrypted");
    }
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kLongestZipMember) {
      refuseMember("unpacks to " + std::to_string(stat.size) + " bytes, more than the " +
                   std::to_string(kLongestZipMember) + " a world file may have");
    }
    if ((stat.valid & ZIP_STAT_SIZE) && (stat.valid & ZIP_STAT_COMP_SIZE) && stat.size > 0 &&
        (stat.comp_size == 0 || stat.size / stat.comp_size > kLargestZipRatio)) {
      refuseMember("unpacks to " + std::to_string(stat.size) + " bytes from " +
                   std::to_string(stat.comp_size) + ", more than " +
                   std::to_string(kLargestZipRatio) + " times its packed size (a zip bomb)");
    }
    if (name.back() == '/') continue;  // a folder
    const std::string base = Upper(BaseName(name));
    if (std::find(std::begin(kWorldNames), std::end(kWorldNames), base) != std::end(kWorldNames)) {
      candidates.push_back({index, name});
    }
  }

  // The world's folder: the top when a world file lies there, else the one
  // folder that holds world files.
  WorldZip world;
  world.path_ = path;
  std::vector<std::string> folders;
  for (const Candidate& candidate : candidates) {
    const std::string folder(FolderOf(candidate.name));
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  std::sort(folders.begin(), folders.end());
  if (!folders.empty() && folders.front().empty()) {
    world.folder_.clear();
  } else if (folders.size() == 1) {
    world.folder_ = folders.front();
  } else if (folders.size() > 1) {
    std::string list;
    for (size_t i = 0; i < folders.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == folders.size() ? " and " : ", ") + files::Quoted(folders[i]);
    }
    refuse("holds world files in " + std::to_string(folders.size()) + " folders (" + list +
           "); a world zip holds one world, at its top or in one folder");
  }

  for (const Candidate& candidate : candidates) {
    if (FolderOf(candidate.name) != world.folder_) continue;
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip.get(), candidate.index, 0));
    if (!file) {
      refuse("the member " + files::Quoted(candidate.name) + " cannot be unpacked (" +
             zip_strerror(zip.get()) + ")");
    }
    // Never more than the bound, whatever the member's header says.
    std::string bytes;
    char block[1 << 16];
    for (;;) {
      const zip_int64_t got = zip_fread(file.get(), block, sizeof block);
      if (got < 0) {
        refuse("the member " + files::Quoted(candidate.name) + " cannot be unpacked (" +
               zip_file_strerror(file.get()) + ")");
      }
      if (got == 0) break;
      if (bytes.size() + static_cast<size_t>(got) > kLongestZipMember) {
        refuse("the member " + files::Quoted(candidate.name) + " unpacks to more than the " +
               std::to_string(kLongestZipMember) + " bytes a world file may have; nothing is " +
               "read from this zip");
      }
      bytes.append(block, static_cast<size_t>(got));
    }
    world.members_.push_back({candidate.name, std::move(bytes)});
  }
  return world;
}

WorldInput WorldZip::Input(std::string_view name, std::string* note, int ambiguousError,
                           const engine::SourceSite& site) const {
  const std::string wanted = folder_ + std::string(name);
  std::vector<const Member*> exact, others;
  for (const Member& member : members_) {
    if (member.name == wanted) {
      exact.push_back(&member);
    } else if (Upper(BaseName(member.name)) == Upper(name)) {
      others.push_back(&member);
    }
  }
  auto byName = [](const Member* a, const Member* b) { return a->name < b->name; };
  std::sort(others.begin(), others.end(), byName);
  const std::vector<const Member*>& found = exact.empty() ? others : exact;
  const std::string shownFolder = path_ + "/" + folder_;
  if (found.size() > 1) {
    std::string list;
    for (size_t i = 0; i < found.size(); ++i) {
      list += (i == 0                  ? ""
               : i + 1 == found.size() ? " and "
                                       : ", ") +
              files::Quoted(found[i]->name);
    }
    const std::string why = exact.size() > 1 ? "is in the zip " + std::to_string(found.size()) +
                                                   " times; which one is meant " + "cannot be told"
                                             : "missing, and " + std::to_string(found.size()) +
                                                   " files match the name in another case (" +
                                                   list + "); rename the one to use to this name";
    engine::FailOn(shownFolder + std::string(name), ambiguousError, 0, why, site);
  }
  if (found.empty()) {
    return WorldInput::Missing(shownFolder + std::string(name),
                               folder_.empty()
                                   ? "not in the zip (at its top or in one folder)"
                                   : "not in the zip's folder " + files::Quoted(folder_));
  }
  if (exact.empty() && note != nullptr) {
    *note = "torveld: no " + std::string(name) + "; using " +
            files::Quoted(path_ + "/" + found.front()->name) +
            ", which has the name in another case (names have no case on DOS)\n";
  }
  return WorldInput::Bytes(path_ + "/" + found.front()->name, found.front()->bytes);
}

}  // namespace torveld::world
