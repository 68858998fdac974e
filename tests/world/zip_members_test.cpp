// The rules a world zip's members are taken or refused by, before anything
// is unpacked: names that climb out, links, devices, encryption, methods,
// sizes past what the program reads and ratios past the bomb bound; and the
// folder the world's files are taken from.
#include "world/zip_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torveld {
namespace {

using world::ZipMember;

constexpr int kUnix = 3;
constexpr int kDos = 0;
constexpr uint32_t Mode(uint32_t mode) {
  return mode << 16;
}

ZipMember Member(std::string name, int madeBy = kUnix, uint32_t attributes = Mode(0100644)) {
  ZipMember member;
  member.name = std::move(name);
  member.method = 8;
  member.madeBy = madeBy;
  member.attributes = attributes;
  member.packedSize = 100;
  member.size = 288;
  return member;
}

struct NameCase {
  ZipMember member;
  std::string refusal;  // a word of it; empty: taken
};

TEST(ZipMembers, NamesAndKinds) {
  const std::vector<NameCase> cases = {
      {Member("MAP.DAT"), ""},
      {Member("world/sub/TEXTURE.PAL"), ""},
      {Member("a..b/MAP.DAT"), ""},  // dots inside a name climb nowhere
      {Member("../MAP.DAT"), "climbs above"},
      {Member("world/../../MAP.DAT"), "climbs above"},
      {Member("world/.."), "climbs above"},
      {Member("/etc/MAP.DAT"), "absolute path"},
      {Member("C:/MAP.DAT"), "on a drive"},
      {Member("..\\MAP.DAT"), "backslash"},
      {Member("MAP\n.DAT"), "control character"},
      {Member(""), "without a name"},
      {Member("MAP.DAT", kUnix, Mode(0120777)), "symbolic link"},
      {Member("MAP.DAT", kUnix, Mode(0020644)), "device"},   // a character device
      {Member("MAP.DAT", kUnix, Mode(0060644)), "device"},   // a block device
      {Member("MAP.DAT", kUnix, Mode(0010644)), "special"},  // a FIFO
      {Member("world/", kUnix, Mode(0040755)), ""},
      {Member("MAP.DAT", kUnix, 0), ""},  // no mode kept
      // Only a Unix host's attributes hold a mode: a DOS one's high bits mean nothing.
      {Member("MAP.DAT", kDos, Mode(0120777)), ""},
  };
  for (const NameCase& test : cases) {
    const std::string refusal = world::ZipMemberNameRefusal(test.member);
    if (test.refusal.empty()) {
      EXPECT_EQ(refusal, "") << test.member.name;
    } else {
      EXPECT_NE(refusal.find(test.refusal), std::string::npos)
          << test.member.name << ": " << refusal;
    }
  }
}

TEST(ZipMembers, WhatIsUnpacked) {
  struct ReadCase {
    int method, flags;
    uint64_t packed, size, bound;
    std::string refusal;
  };
  const std::vector<ReadCase> cases = {
      {8, 0, 100, 288, 1000, ""},
      {0, 0, 288, 288, 288, ""},  // stored, exactly the bound
      {0, 0, 289, 289, 288, "289 bytes unpacked, more than the 288"},
      {8, 1, 100, 288, 1000, "encrypted"},
      {8, 0x41, 100, 288, 1000, "encrypted"},  // strong encryption sets bit 0 too
      {99, 0, 100, 288, 1000, "method 99"},    // the AES wrapper
      {12, 0, 100, 288, 1000, "method 12"},
      {8, 0, 57, 57000, 100000, ""},  // 1000 to 1 exactly
      {8, 0, 57, 57001, 100000, "past the 1000 to 1"},
      {8, 0, 0, 1, 100000, "past the 1000 to 1"},  // nothing packed into something
      {8, 0, 0, 0, 100000, ""},
  };
  for (const ReadCase& test : cases) {
    ZipMember member = Member("MAP.DAT");
    member.method = test.method;
    member.flags = test.flags;
    member.packedSize = test.packed;
    member.size = test.size;
    const std::string refusal = world::ZipMemberReadRefusal(member, test.bound);
    SCOPED_TRACE(std::to_string(test.method) + " " + std::to_string(test.packed) + " " +
                 std::to_string(test.size));
    if (test.refusal.empty()) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(test.refusal), std::string::npos) << refusal;
    }
  }
}

// What is read of each world file: where its loader stops, and of a map
// (read whole) the zip's bound; a name that is no world file's gets the
// map's, the largest.
TEST(ZipMembers, TheBoundOfEachWorldFile) {
  const struct {
    const char* name;
    uint64_t bound;
  } cases[] = {
      {"TEXTURE.DAT", 57351},
      {"TEXTURE.PAL", 768},
      {"MAP.DAT", uint64_t{64} << 20},
      {"README", uint64_t{64} << 20},
  };
  for (const auto& c : cases) EXPECT_EQ(world::ZipMemberBound(c.name), c.bound) << c.name;
}

TEST(ZipMembers, TheWorldsFolder) {
  struct FolderCase {
    std::vector<std::string> names;
    std::string folder;
    std::string problem;  // a word of it
  };
  const std::vector<FolderCase> cases = {
      {{"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"}, "", ""},
      {{"w/", "w/MAP.DAT", "w/texture.dat", "w/Texture.Pal", "README"}, "w/", ""},
      {{"a/b/MAP.DAT", "a/b/TEXTURE.DAT"}, "a/b/", ""},
      {{"a/MAP.DAT", "map.dat", "b/TEXTURE.DAT"}, "", ""},  // the top wins
      {{"a/MAP.DAT", "b/TEXTURE.DAT"}, "", "2 folders (a/ and b/)"},
      {{"a/MAP.DAT", "a/b/TEXTURE.DAT"}, "", "2 folders"},
      {{"README", "x/notes.txt"}, "", ""},  // no world file: the loader says which is missing
      {{"w/MAP.DATX", "w/XMAP.DAT", "v/MAP.DAT"}, "v/", ""},
  };
  for (const FolderCase& test : cases) {
    std::string problem;
    EXPECT_EQ(world::ZipWorldFolder(test.names, &problem), test.folder) << test.names.front();
    if (test.problem.empty()) {
      EXPECT_EQ(problem, "") << test.names.front();
    } else {
      EXPECT_NE(problem.find(test.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace torveld
