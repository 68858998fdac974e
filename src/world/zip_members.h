// A world kept in a zip: the members as the zip's central directory lists
// them, and the rules by which a member is refused before a byte of it is
// unpacked. Whatever reads the zip (a zip library natively, the page's own
// listing in the browser) fills in the members and asks here, so that a zip
// is taken or refused, with the same words, wherever it is opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torveld::world {

struct ZipMember {
  std::string name;         // as stored: '/' between folders
  int method = 0;           // 0 stored, 8 deflated
  int flags = 0;            // the general purpose bits (bit 0: encrypted)
  int madeBy = 0;           // the host of "version made by" (3: Unix)
  uint32_t attributes = 0;  // the external attributes (on Unix, the mode in the high 16 bits)
  uint64_t packedSize = 0;
  uint64_t size = 0;
};

// The most a member may unpack to, as a multiple of its packed size: past
// it the member is taken for a zip bomb. Deflate itself reaches a little
// over a thousand; a world's files, even a texture of one colour, stay well
// below.
inline constexpr uint64_t kZipMostRatio = 1000;

// Members of a zip as a whole: a world needs three.
inline constexpr uint64_t kZipMostMembers = 1000;

// The most read of a map in a zip. A map may carry padding, and it is read
// whole, but nothing a world needs comes near this.
inline constexpr uint64_t kZipMostMapBytes = uint64_t{64} << 20;

// The most the program reads of the world file `name` (MAP.DAT, TEXTURE.DAT
// or TEXTURE.PAL, in capitals): the texture file's and the palette's sizes,
// where their loaders stop, and of a map kZipMostMapBytes. The bound
// ZipMemberReadRefusal is asked with.
uint64_t ZipMemberBound(std::string_view name);

// Why the member may not stand in a world zip at all, or empty: a name that
// climbs above the zip's top (an absolute path, a drive, "..", a backslash)
// or holds a control character,
// a link, a device or another special file. Every member is checked so,
// read or not.
std::string ZipMemberNameRefusal(const ZipMember& member);

// Why the member, a world file that would be read, may not be unpacked, or
// empty: encrypted, packed with a method other than stored or deflated,
// larger than `bound` (the most the program reads of that file), or packed
// past kZipMostRatio.
std::string ZipMemberReadRefusal(const ZipMember& member, uint64_t bound);

// The folder of the zip the world's files are taken from: "" for the top,
// else a folder ending in '/'. The world files (MAP.DAT, TEXTURE.DAT,
// TEXTURE.PAL in any case) at the top win; else they must all be in one
// folder. `*problem` is set, and "" returned, when they are in several.
std::string ZipWorldFolder(const std::vector<std::string>& names, std::string* problem);

// The member's name with its folder taken off.
std::string_view ZipBaseName(std::string_view name);

}  // namespace torveld::world
