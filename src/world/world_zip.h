// A world in a zip: MAP.DAT, TEXTURE.DAT and TEXTURE.PAL at the zip's top or
// in one folder of it (what the page's "Download world" makes), read with
// libzip into memory for the loaders (world/file_access.h's WorldInput).
//
// Before anything is unpacked every member is checked, and the zip is
// refused, naming the member, when one would be unsafe to unpack anywhere:
// a name with a directory above its own (..), an absolute name, a symbolic
// link, a device, a FIFO or a socket, an encrypted member, or a member that
// unpacks to more than kLongestZipMember bytes or to more than
// kLargestZipRatio times its packed size (a zip bomb). A member is read no
// further than kLongestZipMember bytes whatever its header claims. Names
// have no case, as in a world folder: a world file missing under its own
// name is the one member of that name in another case, and two such members
// are the error a folder gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/source_site.h"
#include "world/file_access.h"

namespace torveld::world {

// A world file is tiny (the map is a few hundred bytes, the textures 57 KB);
// a map may carry padding, but nothing a world needs comes near this.
inline constexpr uint64_t kLongestZipMember = uint64_t{16} << 20;
// Deflate packs at best about 1,030 to 1; a member claiming more than this
// was made to overwhelm the reader.
inline constexpr uint64_t kLargestZipRatio = 2000;
// Members of the zip as a whole: a world needs three.
inline constexpr uint64_t kMostZipMembers = 1000;

// True when `path` names a world zip for -C and check: not a directory, and
// named *.zip (in any case) or a regular file that begins as a zip does.
bool IsWorldZipPath(const std::string& path);

class WorldZip {
 public:
  // The zip at `path`, checked and its world files read. A zip that cannot
  // be read or is refused is run-time error 75 naming the zip and the
  // member (53 when there is no such file).
  static WorldZip Open(const std::string& path,
                       const engine::SourceSite& site = engine::SourceSite::current());

  // The world file `name` as the loaders read it: its bytes, named
  // ZIP/FOLDER/MEMBER in messages, or missing (with the reason). `*note`
  // gets the line for standard error when a member in another case is used.
  // Two members in other cases are run-time error `ambiguousError`.
  WorldInput Input(std::string_view name, std::string* note = nullptr, int ambiguousError = 53,
                   const engine::SourceSite& site = engine::SourceSite::current()) const;

  const std::string& path() const { return path_; }
  // The folder the world lies in inside the zip ("" for its top, else
  // "NAME/").
  const std::string& folder() const { return folder_; }

 private:
  struct Member {
    std::string name;  // the whole name in the zip
    std::string bytes;
  };
  std::string path_;
  std::string folder_;
  std::vector<Member> members_;  // the world files of the folder, in any case
};

}  // namespace torveld::world
