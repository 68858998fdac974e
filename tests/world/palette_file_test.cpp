// The palette file: the access fallbacks, creation of a missing file, short
// and long files, the 1,280 port writes after the file is closed, and the
// failures 67, 70, 75 and 76. An existing palette file is never changed.
#include "world/palette_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "engine/runtime_error.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace torveld::world {
namespace {

using Write = std::pair<uint16_t, uint8_t>;

// True when this process holds a descriptor on `path`.
bool ProcessHasOpen(const std::string& path) {
  // The error_code overloads keep a vanished entry from throwing. The links under /proc/self/fd
  // hold resolved absolute paths, so the path is made canonical before comparing. If that fails,
  // the target stays empty and nothing matches.
  std::error_code ignored;
  std::filesystem::path target = std::filesystem::canonical(path, ignored);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    std::filesystem::path link = std::filesystem::read_symlink(entry.path(), ignored);
    if (!ignored && link == target) return true;
  }
  return false;
}

// Records every port write, and whether the palette file was still open then.
class RecordingDisplay : public display::Display {
 public:
  void WritePort(uint16_t port, uint8_t value) override {
    // This has to run before the write is recorded, since an empty list is what marks the first
    // write. Without a watched file the scan of the descriptors is skipped.
    if (writes.empty() && !watchedFile.empty()) fileOpenAtFirstWrite = ProcessHasOpen(watchedFile);
    writes.emplace_back(port, value);
    // Passing the write on keeps the registers real, so tests can check both the sequence of
    // writes and the colours that result.
    Display::WritePort(port, value);
  }
  std::vector<Write> writes;
  std::string watchedFile;
  bool fileOpenAtFirstWrite = false;
};

class PaletteFileTest : public ::testing::Test {
 protected:
  void SetUp() override { device.EnterGraphicsMode(); }

  static std::string Bytes(size_t count) {
    std::string bytes(count, '\0');
    // The values run 1, 6, 11 and so on, wrapping from 61 to 2. They stay within 0..63, so a
    // six-bit mask leaves them unchanged, and neighbours differ, so a swapped or shifted component
    // shows.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 5 + 1) % 64);
    return bytes;
  }
  int LoadFailure(const std::string& path) { return LoadFailureOn(path, device, createdPalette); }
  // The same without the fixture: no member call where the sanitizers
  // cannot open a file to check one.
  static int LoadFailureOn(const std::string& path, display::Display& screen,
                           std::optional<world::CreatedFile>& created) {
    // Only run-time errors become a number. Any other exception passes through and fails the test,
    // and 0 stands for a load that succeeded.
    try {
      world::LoadPalette(path, screen, created);
    } catch (const engine::RunTimeError& error) {
      return error.number();
    }
    return 0;
  }
  // The failure of a load by an unprivileged user, whose opens the file
  // modes govern (root's they do not); 1 when it programmed a register.
  int FailureAsUser(const std::string& path) {
    ::chmod(dir.path().c_str(), 0755);  // reachable by the user
    // The callback folds two facts into one int: the error number, or 1 if a port was written. A
    // test that expects 75 therefore also proves that nothing was programmed before the failure.
    int result = testing::RunAsUnprivilegedUser([&] {
      int failure = LoadFailure(path);
      return device.writes.empty() ? failure : kRegistersWritten;
    });
    if (result == testing::kCannotRunUnprivileged) ADD_FAILURE() << "cannot run as a user";
    return result;
  }
  // Must differ from 0, which means no failure, and from the error numbers the tests expect, such
  // as 75.
  static constexpr int kRegistersWritten = 1;

  // A failure programs no register.
  void ExpectNothingWritten() {
    // The list is checked as well as the registers, because a write that repeats a register's
    // current value would leave the palette looking untouched.
    EXPECT_TRUE(device.writes.empty());
    EXPECT_EQ(device.Registers(), display::DefaultPalette());
  }

  testing::TempDir dir;
  RecordingDisplay device;
  std::optional<world::CreatedFile> createdPalette;  // what the last load created
};

TEST_F(PaletteFileTest, PortSequenceIsMaskIndexRedGreenBlueForEveryEntryAfterClose) {
  std::string bytes = Bytes(768);
  std::string path = dir.Write("TEXTURE.PAL", bytes);
  device.watchedFile = path;
  world::LoadPalette(path, device, createdPalette);

  // 256 entries of five writes each make 1,280. This is an ASSERT because the loop below indexes
  // the list up to its last element.
  ASSERT_EQ(device.writes.size(), 1280u);
  for (int e = 0; e < 256; ++e) {
    // Entry e owns writes 5e to 5e + 4. Entry 2, for instance, starts at write 10 and takes its
    // colours from file bytes 6, 7 and 8.
    const Write* w = &device.writes[5 * e];
    ASSERT_EQ(w[0], Write(0x3C6, 0xFF)) << "entry " << e;
    ASSERT_EQ(w[1], Write(0x3C8, e)) << "entry " << e;
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(w[2 + k], Write(0x3C9, static_cast<uint8_t>(bytes[3 * e + k]))) << "entry " << e;
    }
  }
  EXPECT_EQ(device.writes.back(), Write(0x3C9, static_cast<uint8_t>(bytes[767])));
  EXPECT_FALSE(device.fileOpenAtFirstWrite) << "the file must be closed before the ports";
  EXPECT_FALSE(ProcessHasOpen(path));
}

// What the registers hold after loading a file of `content`.
struct ContentCase {
  const char* name;
  std::string content;
  std::vector<std::pair<int, display::PaletteEntry>> expected;
};

class PaletteContentTest : public PaletteFileTest,
                           public ::testing::WithParamInterface<ContentCase> {};

TEST_P(PaletteContentTest, RegistersHoldTheFileAndZeroWhereItEnds) {
  const ContentCase& c = GetParam();
  world::LoadPalette(dir.Write("TEXTURE.PAL", c.content), device, createdPalette);
  EXPECT_EQ(device.writes.size(), 1280u);
  // All entries start black, so whatever a short file does not reach is expected to be zero and
  // not a leftover of the default palette.
  std::vector<display::PaletteEntry> want(256);
  // Bytes past the 768th belong to no entry. Without the cap, i / 3 would index beyond the 256
  // elements.
  for (size_t i = 0; i < std::min<size_t>(c.content.size(), 768); ++i) {
    // A register keeps the low six bits: 0x7F gives 63, 0xC1 gives 1 and 0x40 gives 0.
    uint8_t v = static_cast<uint8_t>(c.content[i]) & 63;
    // Byte i goes to entry i / 3, component i % 3. In a file of 767 bytes the last one, 766, is
    // the green of entry 255, so that entry's blue stays 0.
    if (i % 3 == 0) want[i / 3].red = v;
    if (i % 3 == 1) want[i / 3].green = v;
    if (i % 3 == 2) want[i / 3].blue = v;
  }
  for (int e = 0; e < 256; ++e) ASSERT_EQ(device.Registers()[e], want[e]) << "entry " << e;
  // These colours are written out by hand in the cases, so a mistake in the calculation above
  // cannot hide the same mistake in the loader.
  for (auto [entry, colour] : c.expected) EXPECT_EQ(device.Registers()[entry], colour);
}

std::string Filled(size_t count, char value) {
  return std::string(count, value);
}

// The contents are built from C strings, which end at the first NUL. A case with a zero byte in it
// needs a string of explicit length, as Filled makes.
INSTANTIATE_TEST_SUITE_P(
    Files, PaletteContentTest,
    ::testing::Values(
        ContentCase{"Empty", "", {{0, {0, 0, 0}}, {15, {0, 0, 0}}, {255, {0, 0, 0}}}},
        ContentCase{"ThreeBytes", "\x01\x02\x03", {{0, {1, 2, 3}}, {1, {0, 0, 0}}, {255, {}}}},
        ContentCase{"SevenSixtySevenBytes", Filled(767, 9), {{254, {9, 9, 9}}, {255, {9, 9, 0}}}},
        ContentCase{"ThousandBytesUseOnlyTheFirst768",
                    Filled(768, 5) + Filled(232, 60),
                    {{255, {5, 5, 5}}}},
        ContentCase{"Byte7FShowsAs63", "\x7F\xC1\x40", {{0, {63, 1, 0}}}}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

TEST_F(PaletteFileTest, MissingFileIsCreatedEmptyAndGivesBlack) {
  std::string path = dir.File("TEXTURE.PAL");
  // The umask is fixed so that the permission check does not depend on the caller's environment:
  // 0666 less 022 is 0644.
  mode_t mask = ::umask(022);
  world::LoadPalette(path, device, createdPalette);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0) << "the empty file stays behind";
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  for (const auto& entry : device.Registers()) EXPECT_EQ(entry, (display::PaletteEntry{}));
  // A later run reads the empty file as black again.
  device.writes.clear();
  world::LoadPalette(path, device, createdPalette);
  // The list was cleared, so the count covers the second load alone.
  EXPECT_EQ(device.writes.size(), 1280u);
}

// A failed run removes the palette it created, but only while that is still
// its own empty file: never one written, or put in its place, by someone else.
TEST_F(PaletteFileTest, CreatedFileIsRemovedOnlyWhileStillEmptyAndTheSame) {
  // The actions are plain function pointers, so their lambdas can capture nothing and receive the
  // directory as an argument.
  struct {
    const char* name;
    void (*meanwhile)(const testing::TempDir& dir);
    bool removed;
  } cases[] = {
      {"untouched", [](const testing::TempDir&) {}, true},
      {"written to", [](const testing::TempDir& dir) { dir.Write("TEXTURE.PAL", "\x01"); }, false},
      {"replaced by another empty file",
       [](const testing::TempDir& dir) {
         // The second file is made while the first still exists, so it has a different inode. Name
         // and size match afterwards, and only the file's identity tells them apart.
         dir.Write("other", "");
         std::filesystem::rename(dir.File("other"), dir.File("TEXTURE.PAL"));
       },
       false},
      {"replaced by a directory",
       [](const testing::TempDir& dir) {
         std::filesystem::remove(dir.File("TEXTURE.PAL"));
         std::filesystem::create_directory(dir.File("TEXTURE.PAL"));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, which may be a directory. The load must find the name
    // free, or it creates nothing and createdPalette stays empty.
    std::filesystem::remove_all(dir.File("TEXTURE.PAL"));
    world::LoadPalette(dir.File("TEXTURE.PAL"), device, createdPalette);
    ASSERT_TRUE(createdPalette.has_value());
    const world::CreatedFile created = *createdPalette;
    c.meanwhile(dir);
    // The return value and the directory must agree: true with the name gone, false with something
    // still there.
    EXPECT_EQ(world::RemoveIfStillEmpty(created), c.removed);
    EXPECT_EQ(std::filesystem::exists(dir.File("TEXTURE.PAL")), !c.removed);
  }
  // A palette that was there is not one this run created.
  std::filesystem::remove_all(dir.File("TEXTURE.PAL"));
  dir.Write("TEXTURE.PAL", "");
  world::LoadPalette(dir.File("TEXTURE.PAL"), device, createdPalette);
  // The last pass of the loop left a value in createdPalette, so this also shows that a load
  // resets it when it creates nothing.
  EXPECT_FALSE(createdPalette.has_value());
}

TEST_F(PaletteFileTest, ExistingFileKeepsItsBytesAndModificationTime) {
  // 500 bytes is short of the full 768, so a load that padded the file would be caught.
  std::string bytes = Bytes(500);
  std::string path = dir.Write("TEXTURE.PAL", bytes);
  // The first element is the access time, the second the modification time. A time far in the past
  // makes even a write made immediately afterwards visible.
  const struct timespec past[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
  world::LoadPalette(path, device, createdPalette);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, past[1].tv_sec);
  EXPECT_EQ(info.st_mtim.tv_nsec, past[1].tv_nsec);
  EXPECT_EQ(dir.Read("TEXTURE.PAL"), bytes);
}

TEST_F(PaletteFileTest, ReadOnlyFileIsReadNormally) {
  std::string path = dir.Write("TEXTURE.PAL", "\x10\x20\x30");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  world::LoadPalette(path, device, createdPalette);
  EXPECT_EQ(device.Registers()[0], (display::PaletteEntry{16, 32, 48}));
  EXPECT_EQ(dir.Read("TEXTURE.PAL"), "\x10\x20\x30");
}

TEST_F(PaletteFileTest, WriteOnlyFileCannotBeReadAndIs75) {
  std::string bytes = Bytes(768);
  std::string path = dir.Write("TEXTURE.PAL", bytes);
  ASSERT_EQ(::chmod(path.c_str(), 0222), 0);
  EXPECT_EQ(FailureAsUser(path), engine::kPathFileAccessError);
  // Read access is restored so that the test itself can read the bytes back when it does not run
  // as root.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(dir.Read("TEXTURE.PAL"), bytes);
}

TEST_F(PaletteFileTest, FileWithoutAnyAccessIs75) {
  std::string path = dir.Write("TEXTURE.PAL", Bytes(768));
  ASSERT_EQ(::chmod(path.c_str(), 0000), 0);
  EXPECT_EQ(FailureAsUser(path), engine::kPathFileAccessError);
}

TEST_F(PaletteFileTest, MissingFileInAReadOnlyDirectoryIs75) {
  std::string sub = dir.File("world");
  ASSERT_EQ(::mkdir(sub.c_str(), 0555), 0);
  // mkdir applies the umask, chmod does not. Under a umask of 077 the directory would be left at
  // 0500 and the other user could not even enter it.
  ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
  EXPECT_EQ(FailureAsUser(sub + "/TEXTURE.PAL"), engine::kPathFileAccessError);
  EXPECT_FALSE(std::filesystem::exists(sub + "/TEXTURE.PAL"));
}

TEST_F(PaletteFileTest, MissingDirectoryIs76AndCreatesNothing) {
  EXPECT_EQ(LoadFailure(dir.File("absent/TEXTURE.PAL")), engine::kPathNotFound);
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent")));
  // A regular file used as a directory fails with ENOTDIR instead of ENOENT, and must give the
  // same error 76.
  dir.Write("plain", "x");
  EXPECT_EQ(LoadFailure(dir.File("plain/TEXTURE.PAL")), engine::kPathNotFound);
  ExpectNothingWritten();
}

TEST_F(PaletteFileTest, DirectoryInThePalettesPlaceIs75) {
  std::filesystem::create_directory(dir.File("TEXTURE.PAL"));
  EXPECT_EQ(LoadFailure(dir.File("TEXTURE.PAL")), engine::kPathFileAccessError);
  ExpectNothingWritten();
}

TEST_F(PaletteFileTest, FileLockedForWritingByAnotherIs70) {
  std::string bytes = Bytes(768);
  std::string path = dir.Write("TEXTURE.PAL", bytes);
  // A separate open file description holds the exclusive lock, as another
  // program writing the file would.
  int other = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  // The lock is held until the close below, so a load that waited for it would hang here instead
  // of failing.
  EXPECT_EQ(LoadFailure(path), engine::kPermissionDenied);
  ::close(other);
  ExpectNothingWritten();
  // This must follow the close of `other`, which is a descriptor on the same path and would be
  // found too.
  EXPECT_FALSE(ProcessHasOpen(path)) << "the failing load closes its file";
  EXPECT_EQ(dir.Read("TEXTURE.PAL"), bytes);
}

TEST_F(PaletteFileTest, ReadersSharingTheFileAreNoConflict) {
  std::string path = dir.Write("TEXTURE.PAL", "\x01\x02\x03");
  int other = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  // Shared locks can coexist, but a load that asked for an exclusive one would conflict with this.
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  world::LoadPalette(path, device, createdPalette);
  ::close(other);
  EXPECT_EQ(device.Registers()[0], (display::PaletteEntry{1, 2, 3}));
}

// Holds the soft descriptor limit at the lowest free descriptor, so the next
// open fails with EMFILE; restores it when done.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // dup returns the lowest free number. With 0 to 4 open it gives 5, and a soft limit of 5 then
    // refuses 5 and above while the open descriptors keep working. Descriptor 0 must be open for
    // this.
    int lowest = ::dup(0);
    ::close(lowest);
    // The copy keeps the hard limit as it was, so the destructor may raise the soft limit again
    // without privileges.
    struct rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ::setrlimit(RLIMIT_NOFILE, &tight);
  }
  ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  struct rlimit saved_ {};
};

TEST_F(PaletteFileTest, NoRoomForAnotherFileIs67) {
  std::string missing = dir.File("TEXTURE.PAL");
  int error;
  // The references are bound before the limit applies, so the call inside the block needs no
  // fixture member.
  display::Display& screen = device;
  std::optional<world::CreatedFile>& created = createdPalette;
  {
    // The limit ends with this block, so the expectations below can open files again.
    NoFreeDescriptors limit;
    error = LoadFailureOn(missing, screen, created);
  }
  EXPECT_EQ(error, engine::kTooManyFiles);
  EXPECT_FALSE(std::filesystem::exists(missing));
  ExpectNothingWritten();
}

TEST(PaletteErrorMapping, CreationAndOpenFailuresMapToTheSystemsErrors) {
  const std::string path = "TEXTURE.PAL";
  // The two columns differ only for ENOSPC and EDQUOT: a full disk or quota is 67 when creating,
  // but 75 when opening.
  struct Case {
    int errnoValue;
    int create, open;
  } cases[] = {
      {ENOSPC, 67, 75}, {EDQUOT, 67, 75}, {EMFILE, 67, 67},       {ENFILE, 67, 67},
      {EACCES, 75, 75}, {EROFS, 75, 75},  {ENOTDIR, 76, 76},      {EWOULDBLOCK, 70, 70},
      {EIO, 75, 75},    {ELOOP, 75, 75},  {ENAMETOOLONG, 75, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(world::PaletteCreateError(c.errnoValue, path), c.create) << "errno " << c.errnoValue;
    EXPECT_EQ(world::PaletteOpenError(c.errnoValue, path), c.open) << "errno " << c.errnoValue;
  }
  EXPECT_EQ(world::PaletteCreateError(ENOENT, "/nonexistent-dir-for-test/TEXTURE.PAL"), 76);
}

}  // namespace
}  // namespace torveld::world
