/*
 * Turns a zip archive into in-memory world files and hands them out by name. Open checks the file
 * on disk, loads libzip, checks the members' listed names and kinds, picks the world's folder,
 * checks that folder's world files against their read bounds, and then unpacks them. A refusal at
 * any of these steps ends the run through engine::FailOn, so a WorldZip that Open returns has
 * passed them all. Input works later from the unpacked members alone, needing neither the zip nor
 * libzip, and settles exact names, names in another case and ambiguity.
 */
#include "world/world_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "engine/runtime_error.h"
#include "files/descriptor.h"
#include "files/file_io.h"
#include "files/quoted.h"
#include "format/world_format.h"
#include "world/zip_library.h"
#include "world/zip_members.h"

namespace torveld::world {

namespace {

// Names are looked up here after Upper, so an entry with a lower-case letter would never match.
constexpr std::string_view kWorldNames[] = {format::kMapFileName, format::kTextureFileName,
                                            format::kPaletteFileName};

// Folds a to z and leaves other bytes alone, so the result does not depend on the locale.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The folder before a member's name ("" or "A/B/").
std::string_view FolderOf(std::string_view name) {
  // Cutting the base name off the end keeps the slash: "A/B/MAP.DAT" gives "A/B/", and a bare
  // "MAP.DAT" gives "".
  return name.substr(0, name.size() - ZipBaseName(name).size());
}

// The member at `index` as the central directory lists it, for the rules of
// zip_members.h. What libzip cannot say is filled so that the rules refuse
// it: an unknown method, a size past every bound.
ZipMember MemberAt(zip_t* zip, zip_uint64_t index, const zip_stat_t& stat) {
  ZipMember member;
  member.name = stat.name;
  member.method = (stat.valid & ZIP_STAT_COMP_METHOD) ? stat.comp_method : -1;
  const bool encrypted =
      !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD) || stat.encryption_method != ZIP_EM_NONE;
  // Bit 0 is the zip format's own encryption flag. An encryption method libzip does not report
  // counts as encrypted.
  member.flags = encrypted ? 1 : 0;
  member.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : UINT64_MAX;
  member.packedSize = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (libzip().file_get_external_attributes(zip, index, 0, &system, &attributes) == 0) {
    member.madeBy = system;
    member.attributes = attributes;
  }
  return member;
}

// Discard closes the archive without writing anything back, and closes the descriptor libzip took
// over with it.
struct ZipCloser {
  void operator()(zip_t* zip) const { libzip().discard(zip); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { libzip().fclose(file); }
};

}  // namespace

bool IsWorldZipPath(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  // The name alone decides here, whatever the content or file type, so a FIFO named x.zip is
  // answered true and left for Open to refuse. The length test comes first because size() - 4
  // would wrap around on a shorter path.
  if (path.size() >= 4 && Upper(path.substr(path.size() - 4)) == ".ZIP") return true;
  if (!S_ISREG(info.st_mode)) return false;
  // Any other regular file that begins as a zip does.
  const int fd = files::OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t got = files::ReadRetrying(fd, head, sizeof head);
  ::close(fd);
  // PK 3 4 starts a zip's first member, and PK 5 6 starts a zip that has no members. A file
  // shorter than four bytes is not a zip.
  return got == 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

WorldZip WorldZip::Open(const std::string& path, engine::StepSite site, const char* library) {
  // Callers count on this not returning: the code after a call goes on to use what was just found
  // unusable. The descriptor has no owner object before libzip takes it, so it is closed ahead of
  // each call up to there.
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
  // libzip is loaded now, for the first zip: a run from a folder never
  // maps it.
  try {
    LoadZip(library != nullptr ? library : kZipLibraryFile);
  } catch (const std::runtime_error& error) {
    ::close(fd);
    refuse(error.what());
  }
  const ZipLibrary& z = libzip();
  int code = 0;
  // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and reject one that
  // disagrees with itself.
  std::unique_ptr<zip_t, ZipCloser> zip(z.fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!zip) {
    ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
    zip_error_t error;
    z.error_init_with_code(&error, code);
    // Copied into a string before error_fini, which frees the text the error holds.
    const std::string why = z.error_strerror(&error);
    z.error_fini(&error);
    refuse("not a zip that can be read (" + why + ")");
  }
  const zip_int64_t count = z.get_num_entries(zip.get(), 0);
  // The sign is tested before the cast, which would turn -1 into a huge count.
  if (count < 0 || static_cast<uint64_t>(count) > kZipMostMembers) {
    refuse("holds " + std::to_string(count) + " members; a world zip holds at most " +
           std::to_string(kZipMostMembers));
  }

  // Every member is asked about before a byte is unpacked: its name and
  // kind by the rules every reader of a world zip keeps.
  auto refuseMember = [&](const std::string& name, const std::string& why) {
    refuse("the member " + files::Quoted(name) + ": " + why + "; nothing is read from this zip");
  };
  std::vector<ZipMember> members;
  std::vector<zip_uint64_t> indices;
  std::vector<std::string> names;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    z.stat_init(&stat);
    // ZIP_FL_ENC_RAW gives the name's bytes as stored, without conversion, so the rules judge what
    // the zip really holds.
    if (z.stat_index(zip.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME)) {
      refuse("member " + std::to_string(index + 1) + " cannot be read (" + z.strerror(zip.get()) +
             ")");
    }
    ZipMember member = MemberAt(zip.get(), index, stat);
    if (std::string why = ZipMemberNameRefusal(member); !why.empty()) {
      refuseMember(member.name, why);
    }
    // The three vectors grow together, so one position means the same member in each. The name is
    // copied here because the member is moved from two lines on.
    names.push_back(member.name);
    indices.push_back(index);
    members.push_back(std::move(member));
  }

  // The world's folder, as every reader chooses it.
  WorldZip world;
  world.path_ = path;
  std::string problem;
  world.folder_ = ZipWorldFolder(names, &problem);
  if (!problem.empty()) refuse(problem);

  // The world files of that folder: each asked about before any is
  // unpacked, against what the program reads of that file.
  std::vector<size_t> chosen;
  for (size_t i = 0; i < members.size(); ++i) {
    const ZipMember& member = members[i];
    // The folder is compared with its case, unlike the file name: with "World/" chosen,
    // "WORLD/MAP.DAT" is passed over.
    if (FolderOf(member.name) != world.folder_) continue;
    const std::string base = Upper(ZipBaseName(member.name));
    if (std::find(std::begin(kWorldNames), std::end(kWorldNames), base) == std::end(kWorldNames)) {
      continue;
    }
    if (std::string why = ZipMemberReadRefusal(member, ZipMemberBound(base)); !why.empty()) {
      refuseMember(member.name, why);
    }
    chosen.push_back(i);
  }
  for (const size_t i : chosen) {
    const ZipMember& member = members[i];
    // Declared after the zip, so it is closed before the archive it reads from.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(z.fopen_index(zip.get(), indices[i], 0));
    if (!file) {
      refuseMember(member.name,
                   std::string("it cannot be unpacked (") + z.strerror(zip.get()) + ")");
    }
    // member.size is within the bound (asked above): never more than it.
    std::string bytes;
    char block[1 << 16];
    for (;;) {
      const zip_int64_t got = z.fread(file.get(), block, sizeof block);
      if (got < 0) {
        refuseMember(member.name,
                     std::string("it cannot be unpacked (") + z.file_strerror(file.get()) + ")");
      }
      if (got == 0) break;
      // Tested before the append, so the buffer never outgrows the stated size: with 768 stated
      // and 700 held, a block of 100 is refused because 800 is more than 768.
      if (bytes.size() + static_cast<uint64_t>(got) > member.size) {
        refuseMember(member.name, "it unpacks to more than the " + std::to_string(member.size) +
                                      " bytes it states");
      }
      bytes.append(block, static_cast<size_t>(got));
    }
    // More than stated was refused in the loop, so a difference here means the data ended early. A
    // member that states 0 bytes and yields none passes.
    if (bytes.size() != member.size) {
      refuseMember(member.name, "it unpacks to " + std::to_string(bytes.size()) +
                                    " bytes, not the " + std::to_string(member.size) +
                                    " it states");
    }
    world.members_.push_back({member.name, std::move(bytes)});
  }
  return world;
}

WorldInput WorldZip::Input(std::string_view name, std::string* note, int ambiguousError,
                           engine::StepSite site) const {
  const std::string wanted = folder_ + std::string(name);
  // A member with exactly the wanted name wins over any number in other cases. The folder needs no
  // test for the others, since Open kept members of that folder alone.
  std::vector<const Member*> exact, others;
  for (const Member& member : members_) {
    if (member.name == wanted) {
      exact.push_back(&member);
    } else if (Upper(ZipBaseName(member.name)) == Upper(name)) {
      others.push_back(&member);
    }
  }
  auto byName = [](const Member* a, const Member* b) { return a->name < b->name; };
  // Sorted so that the message lists the names in the same order however the zip stores them.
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
  // Not an error here: the caller receives a missing input carrying the reason.
  if (found.empty()) {
    return WorldInput::Missing(shownFolder + std::string(name),
                               folder_.empty()
                                   ? "not in the zip (at its top or in one folder)"
                                   : "not in the zip's folder " + files::Quoted(folder_));
  }
  // Without such a substitution *note is left as it was, not cleared.
  if (exact.empty() && note != nullptr) {
    *note = "torveld: no " + std::string(name) + "; using " +
            files::Quoted(path_ + "/" + found.front()->name) +
            ", which has the name in another case (names have no case on DOS)\n";
  }
  return WorldInput::Bytes(path_ + "/" + found.front()->name, found.front()->bytes);
}

}  // namespace torveld::world
