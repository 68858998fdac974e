// The one atomic write and the one bounded read, as the programs use them;
// the tool's tests show them at work on every command.
#include "world/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace torveld::world {
namespace {

using testing::TempDir;

// Counts only the direct children of the directory, hidden names included, so a temporary file
// left beside the target after a write raises the count.
int Entries(const TempDir& dir) {
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  return entries;
}

// Turns the expected failure into a value to compare. Another exception type passes through and
// fails the test; if nothing is thrown, the failure is recorded first and kIo is returned only
// because a value is needed.
FileError::Kind KindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no FileError";
  return FileError::Kind::kIo;
}

TEST(FileIo, ANewFileTakesTheUsualModeAndAnExistingOneIsReplacedOnlyWhenAsked) {
  TempDir dir;
  std::string path = dir.File("out.bin");
  // Fixes the expected mode whatever mask the test was started with: 0666 without the bits of 027
  // is 0640. The mask belongs to the whole process, so it is put back right after the write.
  mode_t mask = ::umask(027);
  WriteResult written = WriteFileAtomically(path, "first");
  ::umask(mask);
  EXPECT_EQ(written.target, path);
  EXPECT_TRUE(written.backup.empty());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  EXPECT_EQ(KindOf([&] { WriteFileAtomically(path, "second"); }), FileError::Kind::kExists);
  EXPECT_EQ(dir.Read("out.bin"), "first");
  WriteOptions replace;
  replace.replace = true;
  WriteFileAtomically(path, "second", replace);
  EXPECT_EQ(dir.Read("out.bin"), "second");
  // Neither the refused write nor the replacing one leaves a second file, and without keepBackup
  // no backup appears.
  EXPECT_EQ(Entries(dir), 1);
}

TEST(FileIo, ABackupKeepsThePreviousContentAndAnOlderBackupGivesWayOnlyWhenAllowed) {
  TempDir dir;
  std::string path = dir.Write("MAP.DAT", "one");
  WriteOptions options;
  options.replace = options.keepBackup = true;
  EXPECT_EQ(WriteFileAtomically(path, "two", options).backup, path + ".bak");
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "one");
  // The backup in the way stops the write before anything is written.
  EXPECT_EQ(KindOf([&] { WriteFileAtomically(path, "three", options); }),
            FileError::Kind::kExists);
  EXPECT_EQ(dir.Read("MAP.DAT"), "two");
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "one");
  // Now the backup may be overwritten: "two" moves to the .bak file and "one" is gone, so a single
  // generation is kept.
  options.replaceBackup = true;
  WriteFileAtomically(path, "three", options);
  EXPECT_EQ(dir.Read("MAP.DAT"), "three");
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "two");
  EXPECT_EQ(Entries(dir), 2);
}

TEST(FileIo, AStreamedWriteThatFailsLeavesTheTargetAsItWas) {
  TempDir dir;
  std::string path = dir.Write("frame.png", "before");
  WriteOptions replace;
  replace.replace = true;
  // The callback writes some bytes before it throws, so the failure comes in mid-stream. Its own
  // exception must reach the caller, with the old content intact and no partial file left in the
  // directory.
  EXPECT_THROW(WriteFileWith(
                   path,
                   [](std::FILE* out) {
                     std::fputs("half a picture", out);
                     throw std::runtime_error("the encoder gave up");
                   },
                   replace),
               std::runtime_error);
  EXPECT_EQ(dir.Read("frame.png"), "before");
  EXPECT_EQ(Entries(dir), 1);
  WriteFileWith(path, [](std::FILE* out) { std::fputs("a whole picture", out); }, replace);
  EXPECT_EQ(dir.Read("frame.png"), "a whole picture");
  EXPECT_EQ(Entries(dir), 1);
}

TEST(FileIo, AHeadIsBoundedAndTellsTheWholeSize) {
  TempDir dir;
  std::string path = dir.Write("big", std::string(100000, 'x'));
  // The limit cuts the bytes to 768 while size still reports all 100000, which is how Whole() can
  // tell a cut head from a complete one.
  FileHead head = ReadFileHead(path, 768);
  EXPECT_EQ(head.bytes, std::string(768, 'x'));
  EXPECT_EQ(head.size, 100000u);
  EXPECT_FALSE(head.Whole());
  FileHead whole = ReadFileHead(dir.Write("small", "abc"), 768);
  EXPECT_EQ(whole.bytes, "abc");
  EXPECT_TRUE(whole.Whole());
  EXPECT_EQ(KindOf([&] { ReadFileHead(dir.File("none"), 10); }), FileError::Kind::kMissing);
  EXPECT_EQ(KindOf([&] { ReadFileHead(dir.path().string(), 10); }), FileError::Kind::kNotRegular);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a read
  // that waited would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(KindOf([&] { ReadFileHead(dir.File("fifo"), 10); }), FileError::Kind::kNotRegular);
}

TEST(FileIo, ARelativeLinkIsFollowedFromItsOwnDirectoryThroughEveryLink) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("world"));
  std::string real = dir.Write("shared.pal", "old");
  // world/TEXTURE.PAL -> middle.pal -> ../shared.pal, each relative to the link.
  ASSERT_EQ(::symlink("middle.pal", dir.File("world/TEXTURE.PAL").c_str()), 0);
  ASSERT_EQ(::symlink("../shared.pal", dir.File("world/middle.pal").c_str()), 0);
  std::string path = dir.File("world/TEXTURE.PAL");
  // Both sides are made canonical because the resolved path may still hold a "world/.." part or
  // pass through a linked temporary directory.
  EXPECT_EQ(std::filesystem::weakly_canonical(ResolveWriteTarget(path)),
            std::filesystem::weakly_canonical(real));
  WriteOptions replace;
  replace.replace = true;
  WriteFileAtomically(path, "new", replace);
  EXPECT_EQ(dir.Read("shared.pal"), "new");
  // is_symlink looks at the link itself, so this fails if the write had put a regular file in the
  // link's place.
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("world/middle.pal")));

  // A link to a file not there yet: the write creates the file it names.
  ASSERT_EQ(::symlink("made.pal", dir.File("world/NEW.PAL").c_str()), 0);
  // No replace option is needed: the link exists, but the file it names does not, and that is what
  // counts as the target.
  WriteFileAtomically(dir.File("world/NEW.PAL"), "made");
  EXPECT_EQ(dir.Read("world/made.pal"), "made");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("world/NEW.PAL")));
}

}  // namespace
}  // namespace torveld::world
