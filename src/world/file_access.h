// The few file operations the loaders need: open by name, read a block and
// learn how many bytes came, close. What the operating system reports on a
// failed open becomes the run-time error a user of the system knows:
// a missing file 53, a missing directory in the path 76, permission refused
// 75, a file held under a conflicting lock 70.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/source_site.h"

namespace torveld::world {

// The path of the world file `name` in `directory`: the bare name for the
// current directory.
std::string InWorldDirectory(const std::string& directory, const std::string& name);

// A world file found as DOS found it. DOS names have no case, so a world
// copied from old media may hold map.dat or Texture.Dat: when `name` itself
// is absent from `directory`, an entry whose name differs from it only in
// case stands in for it.
struct FoundWorldFile {
  std::string path;                  // what to open: the exact name, or the one match
  std::string matchedName;           // the one entry in another case that is used; else empty
  std::vector<std::string> matches;  // two or more entries in other cases: none is used
};
FoundWorldFile FindWorldFile(const std::string& directory, const std::string& name);

// The entries of `directory` whose names differ from `name` only in case
// (`name` itself left out), sorted.
std::vector<std::string> NamesInAnotherCase(const std::string& directory, const std::string& name);

// The same for start-up: the path to open, with `*note` set to the line for
// standard error when another case is used. Two matches are run-time error
// `ambiguousError` naming both (53 for the map and the textures).
std::string LocateWorldFile(const std::string& directory, const std::string& name,
                            std::string* note, int ambiguousError = 53,
                            const engine::SourceSite& site = engine::SourceSite::current());

// "missing, and 2 files match the name in another case (Map.Dat and
// map.dat); rename the one to use to this name", for two or more matches.
std::string AmbiguousMatchReason(const FoundWorldFile& found);

// A path that is a symbolic link to nothing: "a link to TARGET, which does
// not exist". Empty when `path` is anything else.
std::string DanglingLinkReason(const std::string& path);

// The run-time error for an open of `path` that failed with `errnoValue`.
// `missingFileError` is what a missing file means to this caller (53 for the
// map and the textures).
int OpenFailureError(int errnoValue, const std::string& path, int missingFileError = 53);

// What a loader reads: a file on disk, or a file's bytes already in memory
// (a member of a world zip, the page's copy of a file), or a file that the
// place it was looked for in does not hold. `name` names it in messages: the
// path, or for bytes the name they are known by.
struct WorldInput {
  enum class Kind { kFile, kBytes, kMissing };
  Kind kind = Kind::kFile;
  std::string name;
  std::string_view bytes;  // kBytes: the file's bytes, which outlive the load
  std::string missingReason;  // kMissing: why it is not there, for the message

  static WorldInput File(std::string path) { return {Kind::kFile, std::move(path), {}, {}}; }
  static WorldInput Bytes(std::string name, std::string_view bytes) {
    return {Kind::kBytes, std::move(name), bytes, {}};
  }
  static WorldInput Missing(std::string name, std::string reason) {
    return {Kind::kMissing, std::move(name), {}, std::move(reason)};
  }
};

// An open file, closed when it goes out of scope: a run-time error unwinding
// through a loader closes the file, as the report requires. Bytes in memory
// are read as a regular file is.
struct OpenFile {
  int descriptor = -1;
  bool inMemory = false;
  std::string_view memory;
  mutable size_t position = 0;  // the next byte of `memory` a read takes
  OpenFile() = default;
  explicit OpenFile(int fd) : descriptor(fd) {}
  explicit OpenFile(std::string_view bytes) : inMemory(true), memory(bytes) {}
  OpenFile(OpenFile&& other) noexcept
      : descriptor(other.descriptor),
        inMemory(other.inMemory),
        memory(other.memory),
        position(other.position) {
    other.descriptor = -1;
  }
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { Close(); }
  void Close();
};

// Open for reading only, sharing the file with readers but not writers: a
// shared lock that fails when another program holds the file locked for
// writing (error 70). A directory is refused (75).
OpenFile OpenForReading(const std::string& path,
                        const engine::SourceSite& site = engine::SourceSite::current());
// The same for any input: a file as above; bytes open as a regular file; a
// missing input is error 53 naming it, with its reason.
OpenFile OpenForReading(const WorldInput& input,
                        const engine::SourceSite& site = engine::SourceSite::current());

// How much of an open file a reader may take: all of a regular file; of
// anything else (a device, which may never end), format::kLongestDeviceRead.
size_t ReadBudget(const OpenFile& file);

// Read up to `count` bytes (fewer only at the end of the file); returns how
// many were read. A read error is run-time error `readError`.
size_t ReadBlock(const OpenFile& file, uint8_t* into, size_t count, int readError = 75,
                 const engine::SourceSite& site = engine::SourceSite::current());

}  // namespace torveld::world
