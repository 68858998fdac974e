// A world in a zip: MAP.DAT, TEXTURE.DAT and TEXTURE.PAL at the zip's top or
// in one folder of it (what the page's "Download world" makes), read with
// libzip into memory for the loaders (world/file_access.h's WorldInput).
//
// Before anything is unpacked every member is asked about by the rules of
// world/zip_members.h, which the page keeps too, so that both take and
// refuse the same zips in the same words: the zip is refused, naming the
// member, when one would be unsafe to unpack anywhere (a name that climbs
// out of the zip's folders, a link, a device or another special file), or
// when a world file to be read is encrypted, packed by another method than
// stored or deflated, larger than what the program reads of that file
// (ZipMemberBound) or packed past kZipMostRatio (a zip bomb). A member is
// read no further than the size it states, whatever it unpacks to. Names
// have no case, as in a world folder: a world file missing under its own
// name is the one member of that name in another case, and two such members
// are the error a folder gives.
//
// libzip is opened at run time (world/zip_library.h), when the first zip is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/failing_steps.h"
#include "world/file_access.h"

namespace torveld::world {

// True when `path` names a world zip for -C and check: not a directory, and
// named *.zip (in any case) or a regular file that begins as a zip does.
bool IsWorldZipPath(const std::string& path);

class WorldZip {
 public:
  // The zip at `path`, checked and its world files read. A zip that cannot
  // be read or is refused is run-time error 75 naming the zip and the
  // member (53 when there is no such file); so is a system without libzip,
  // named with the package that has it. `library` is libzip's file
  // (nullptr: its run-time name); a test names one that is not there.
  static WorldZip Open(const std::string& path, engine::StepSite site,
                       const char* library = nullptr);

  // The world file `name` as the loaders read it: its bytes, named
  // ZIP/FOLDER/MEMBER in messages, or missing (with the reason). `*note`
  // gets the line for standard error when a member in another case is used.
  // Two members in other cases are run-time error `ambiguousError`.
  WorldInput Input(std::string_view name, std::string* note, int ambiguousError,
                   engine::StepSite site) const;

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
