/*
 * Judges a zip's listing by names and numbers alone, without opening or unpacking anything. The
 * refusal functions return the reason as text, and an empty string means the member passes.
 * ZipWorldFolder picks the folder by stripping each path with ZipBaseName, and ZipMemberBound
 * supplies the limit that ZipMemberReadRefusal compares sizes with. No state is kept between
 * calls, so the caller has to apply the checks before it unpacks.
 */
#include "world/zip_members.h"

#include <algorithm>

#include "format/world_format.h"

namespace torveld::world {
namespace {

constexpr int kUnixHost = 3;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kRegular = 0100000;
constexpr uint32_t kDirectory = 0040000;
constexpr uint32_t kLink = 0120000;
constexpr int kEncrypted = 1;
constexpr int kStored = 0;
constexpr int kDeflated = 8;

bool IsWorldFileName(std::string_view name) {
  // Two lengths cover three names, since TEXTURE.PAL is as long as TEXTURE.DAT.
  if (name.size() != format::kMapFileName.size() &&
      name.size() != format::kTextureFileName.size()) {
    return false;
  }
  for (std::string_view world :
       {format::kMapFileName, format::kTextureFileName, format::kPaletteFileName}) {
    if (world.size() == name.size() &&
        std::equal(name.begin(), name.end(), world.begin(), [](char a, char b) {
          // Only the zip's side is folded, and only ASCII letters, so the names compared with must
          // be in capitals.
          return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
        })) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view ZipBaseName(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string ZipMemberNameRefusal(const ZipMember& member) {
  const std::string_view name = member.name;
  if (name.empty()) return "a member without a name";
  // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
  // signed and count as control characters.
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return "a name with a control character in it";
  }
  if (name.find('\\') != std::string_view::npos) {
    return "a name with a backslash, which would climb out of its folder elsewhere";
  }
  if (name.front() == '/') return "an absolute path, outside the zip's own folders";
  if (name.size() >= 2 && name[1] == ':') return "a path on a drive, outside the zip's own folders";
  // Whole components are compared: "a/../b" is refused, "a..b" passes. A trailing slash gives one
  // last empty component, which is harmless.
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return "a path that climbs above its own folder";
    start = end + 1;
  }
  if (member.madeBy == kUnixHost) {
    const uint32_t type = (member.attributes >> 16) & kTypeMask;
    if (type == kLink) return "a symbolic link";
    // Type 0 passes: the entry carries no Unix file type.
    if (type != 0 && type != kRegular && type != kDirectory)
      return "a device or other special file";
  }
  return {};
}

uint64_t ZipMemberBound(std::string_view name) {
  // The match is exact, so a name in small letters would get the map's bound.
  if (name == format::kTextureFileName) return format::kTextureFileBytes;
  if (name == format::kPaletteFileName) return format::kPaletteBytes;
  return kZipMostMapBytes;
}

std::string ZipMemberReadRefusal(const ZipMember& member, uint64_t bound) {
  if (member.flags & kEncrypted) return "encrypted; the program reads no encrypted member";
  if (member.method != kStored && member.method != kDeflated) {
    return "packed with method " + std::to_string(member.method) +
           "; only stored and deflated members are read";
  }
  if (member.size > bound) {
    return std::to_string(member.size) + " bytes unpacked, more than the " + std::to_string(bound) +
           " the program reads of it";
  }
  // Division rounded up, so no product can overflow: 2500 bytes need at least 3 packed, and an
  // empty member needs 0.
  const uint64_t leastPacked = member.size / kZipMostRatio + (member.size % kZipMostRatio != 0);
  if (member.packedSize < leastPacked) {
    return std::to_string(member.size) + " bytes packed into " + std::to_string(member.packedSize) +
           ", past the " + std::to_string(kZipMostRatio) + " to 1 of a zip bomb";
  }
  return {};
}

std::string ZipWorldFolder(const std::vector<std::string>& names, std::string* problem) {
  std::vector<std::string> folders;
  for (const std::string& name : names) {
    const std::string_view base = ZipBaseName(name);
    if (!IsWorldFileName(base)) continue;
    const std::string folder = name.substr(0, name.size() - base.size());
    // A world file at the top settles it, even after several folders were collected.
    if (folder.empty()) return {};
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  if (folders.size() <= 1) return folders.empty() ? std::string() : folders.front();
  std::sort(folders.begin(), folders.end());
  std::string list;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) list += i + 1 == folders.size() ? " and " : ", ";
    list += folders[i];
  }
  // "" also means the top, so only *problem tells the two apart; it is not cleared on success.
  if (problem != nullptr) {
    *problem = "the world's files are in " + std::to_string(folders.size()) + " folders (" + list +
               "); a world zip holds them at its top or in one folder";
  }
  return {};
}

}  // namespace torveld::world
