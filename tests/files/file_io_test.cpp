// The one atomic write (whole, or staged over time) and the one bounded read,
// as the programs use them; the tool's, the capture's and the recording's tests
// show them at work.
#include "files/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace torveld::files {
namespace {

using testing::TempDir;

int Entries(const TempDir& dir) {
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  return entries;
}

std::set<std::string> Names(const TempDir& dir) {
  std::set<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

WriteOptions Replacing(bool replace) {
  WriteOptions options;
  options.replace = replace;
  options.sync = false;
  return options;
}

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
  EXPECT_EQ(Entries(dir), 1);
}

TEST(FileIo, ABackupIsNeverReplacedFurtherBackupsAreNumbered) {
  TempDir dir;
  std::string path = dir.Write("notes.txt", "one");
  WriteOptions options;
  options.replace = options.keepBackup = true;
  EXPECT_EQ(WriteFileAtomically(path, "two", options).backup, path + ".bak");
  EXPECT_EQ(WriteFileAtomically(path, "three", options).backup, path + ".bak.1");
  EXPECT_EQ(WriteFileAtomically(path, "four", options).backup, path + ".bak.2");
  EXPECT_EQ(dir.Read("notes.txt"), "four");
  EXPECT_EQ(dir.Read("notes.txt.bak"), "one");
  EXPECT_EQ(dir.Read("notes.txt.bak.1"), "two");
  EXPECT_EQ(dir.Read("notes.txt.bak.2"), "three");
  // Asked for NAME.bak alone, the backup in the way stops the write before
  // anything is written.
  options.numberBackups = false;
  EXPECT_EQ(KindOf([&] { WriteFileAtomically(path, "five", options); }), FileError::Kind::kExists);
  EXPECT_EQ(dir.Read("notes.txt"), "four");
  EXPECT_EQ(Entries(dir), 4);
}

// A world file keeps its previous content whichever writer replaces it.
TEST(FileIo, AReplacedWorldFileAlwaysKeepsABackup) {
  TempDir dir;
  std::string path = dir.Write("MAP.DAT", "the map");
  EXPECT_EQ(WriteFileAtomically(path, "a picture", Replacing(true)).backup, path + ".bak");
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "the map");
  EXPECT_EQ(Entries(dir), 2);
}

// A backup that is the very file being replaced (a hard link) is kept as it
// is and the new one takes the next number; nothing else is left.
TEST(FileIo, ABackupThatIsAHardLinkOfTheFileStaysAndNothingIsLeftOver) {
  TempDir dir;
  std::string path = dir.Write("MAP.DAT", "old");
  ASSERT_EQ(::link(path.c_str(), dir.File("MAP.DAT.bak").c_str()), 0);
  WriteOptions options = Replacing(true);
  options.keepBackup = true;
  EXPECT_EQ(WriteFileAtomically(path, "new", options).backup, path + ".bak.1");
  EXPECT_EQ(Names(dir), (std::set<std::string>{"MAP.DAT", "MAP.DAT.bak", "MAP.DAT.bak.1"}));
  EXPECT_EQ(dir.Read("MAP.DAT"), "new");
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "old");
}

TEST(FileIo, AStreamedWriteThatFailsLeavesTheTargetAsItWas) {
  TempDir dir;
  std::string path = dir.Write("frame.png", "before");
  WriteOptions replace;
  replace.replace = true;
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
  WriteFileWith(
      path, [](std::FILE* out) { std::fputs("a whole picture", out); }, replace);
  EXPECT_EQ(dir.Read("frame.png"), "a whole picture");
  EXPECT_EQ(Entries(dir), 1);
}

TEST(FileIo, AHeadIsBoundedAndTellsTheWholeSize) {
  TempDir dir;
  std::string path = dir.Write("big", std::string(100000, 'x'));
  FileHead head = ReadFileHead(path, 768);
  EXPECT_EQ(head.bytes, std::string(768, 'x'));
  EXPECT_EQ(head.size, 100000u);
  EXPECT_FALSE(head.Whole());
  FileHead whole = ReadFileHead(dir.Write("small", "abc"), 768);
  EXPECT_EQ(whole.bytes, "abc");
  EXPECT_TRUE(whole.Whole());
  EXPECT_EQ(KindOf([&] { ReadFileHead(dir.File("none"), 10); }), FileError::Kind::kMissing);
  EXPECT_EQ(KindOf([&] { ReadFileHead(dir.path().string(), 10); }), FileError::Kind::kNotRegular);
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
  WriteOptions replace;
  replace.replace = true;
  EXPECT_EQ(std::filesystem::weakly_canonical(ResolveWriteTarget(path, replace)),
            std::filesystem::weakly_canonical(real));
  WriteFileAtomically(path, "new", replace);
  EXPECT_EQ(dir.Read("shared.pal"), "new");
  EXPECT_EQ(dir.Read("shared.pal.bak"), "old") << "a world file's backup";
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("world/middle.pal")));
}

// A link is followed only to replace the file it names: never to create a
// file where it points, and without replacing not at all.
TEST(FileIo, ALinkToNothingIsRefusedAndNothingIsCreatedThroughIt) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("pub"));
  ASSERT_EQ(::symlink("../victim/new.txt", dir.File("pub/frame.png").c_str()), 0);
  std::filesystem::create_directory(dir.File("victim"));
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "no replace");
    for (bool named : {false, true}) {
      WriteOptions options = Replacing(replace);
      options.namedTemporary = named;
      try {
        WriteFileAtomically(dir.File("pub/frame.png"), "picture", options);
        ADD_FAILURE() << "written through the link";
      } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::kLink);
        EXPECT_EQ(std::string(error.what()),
                  dir.File("pub/frame.png") + ": is a symbolic link to " +
                      dir.File("pub/../victim/new.txt") +
                      ", which does not exist; nothing is created through a link");
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("victim")));
  EXPECT_EQ(Names(dir), (std::set<std::string>{"pub", "victim"}));
  ASSERT_EQ(::symlink("victim/there.txt", dir.File("link.txt").c_str()), 0);
  dir.Write("victim/there.txt", "kept");
  EXPECT_EQ(KindOf([&] { WriteFileAtomically(dir.File("link.txt"), "x", Replacing(false)); }),
            FileError::Kind::kExists);
  EXPECT_EQ(dir.Read("victim/there.txt"), "kept");
}

// A link is followed to replace the file it names only when it is the
// user's own: one another user planted (here in a shared directory, to a
// file of root's) is refused, with `replace` too, and the file stays.
TEST(FileIo, ALinkOfAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's links need the tests to run as root";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory(dir.File("pub"));
  ASSERT_EQ(::chmod(dir.File("pub").c_str(), 01777), 0);
  std::string secret = dir.Write("secret", "root's own");
  const std::string planted = dir.File("pub/planted"), own = dir.File("pub/own");
  ASSERT_EQ(
      testing::RunAsUnprivilegedUser([&] { return ::symlink(secret.c_str(), planted.c_str()); }),
      0);
  ASSERT_EQ(::symlink(secret.c_str(), own.c_str()), 0);
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "no replace");
    try {
      WriteFileAtomically(planted, "overwritten", Replacing(replace));
      ADD_FAILURE() << "written through another user's link";
    } catch (const FileError& error) {
      EXPECT_EQ(error.kind(), FileError::Kind::kLink);
      EXPECT_EQ(std::string(error.what()),
                planted + ": is a symbolic link of another user; not followed");
    }
    EXPECT_EQ(dir.Read("secret"), "root's own");
  }
  WriteFileAtomically(own, "replaced", Replacing(true));
  EXPECT_EQ(dir.Read("secret"), "replaced") << "the user's own link is followed";
}

TEST(FileIo, SameFileByPathByLinkAndByInode) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("w"));
  std::string map = dir.Write("w/MAP.DAT", "map");
  dir.Write("other", "other");
  ASSERT_EQ(::link(map.c_str(), dir.File("hard").c_str()), 0);
  ASSERT_EQ(::symlink("w/MAP.DAT", dir.File("soft").c_str()), 0);
  ASSERT_EQ(::symlink("w", dir.File("wlink").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {map, map, true},
      {map, dir.File("w/./MAP.DAT"), true},
      {map, dir.File("w/../w/MAP.DAT"), true},
      {map, dir.File("hard"), true},
      {map, dir.File("soft"), true},
      {map, dir.File("wlink/MAP.DAT"), true},
      {dir.File("w/TEXTURE.PAL"), dir.File("wlink/TEXTURE.PAL"), true},  // neither exists yet
      {map, dir.File("other"), false},
      {dir.File("w/TEXTURE.PAL"), dir.File("w/TEXTURE.DAT"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
  }
  try {
    RefuseSameFiles({{"the map", map}},
                    {{"--gif", dir.File("out.gif")}, {"--record-keys", dir.File("hard")}});
    ADD_FAILURE() << "not refused";
  } catch (const FileError& error) {
    EXPECT_EQ(error.kind(), FileError::Kind::kSameFile);
    EXPECT_EQ(std::string(error.what()), "--record-keys " + dir.File("hard") +
                                             ": is the same file as the map " + map +
                                             "; not written, even with --force");
  }
  EXPECT_EQ(KindOf([&] {
              RefuseSameFiles({}, {{"--gif", dir.File("x")}, {"--record-keys", dir.File("./x")}});
            }),
            FileError::Kind::kSameFile);
  EXPECT_NO_THROW(RefuseSameFiles({{"the map", map}},
                                  {{"--gif", dir.File("a")}, {"--record-keys", dir.File("b")}}));
}

// A directory held by one process is refused to another at once; the hold
// ends with the process that held it, a kill -9 too.
TEST(FileIo, ADirectoryIsHeldByOneProcessUntilItEnds) {
  TempDir dir;
  const std::string held = dir.File("frames");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    DirectoryLock lock(held);
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_TRUE(std::filesystem::is_directory(held)) << "made when missing";
  try {
    DirectoryLock second(held);
    ADD_FAILURE() << "held twice";
  } catch (const FileError& error) {
    EXPECT_EQ(error.kind(), FileError::Kind::kBusy);
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  DirectoryLock after(held);
  EXPECT_TRUE(after.Held());
}

// What would be refused is refused when the staged file is made, before the
// work of filling it, and nothing is created.
TEST(StagedFile, ARefusalComesAtCreationAndLeavesNothing) {
  TempDir dir;
  dir.Write("taken", "earlier");
  std::filesystem::create_directory(dir.File("folder"));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    bool replace;
    FileError::Kind kind;
  };
  const Case cases[] = {
      {"taken", false, FileError::Kind::kExists},
      {"folder", true, FileError::Kind::kNotRegular},
      {"fifo", true, FileError::Kind::kNotRegular},
      {"absent/new", true, FileError::Kind::kAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOf([&] { StagedFile file(dir.File(c.name), Replacing(c.replace)); }), c.kind);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"fifo", "folder", "taken"}));
  }
  EXPECT_EQ(dir.Read("taken"), "earlier");
}

// A name that appears at the target while the staged file is written (a
// file, or a link someone planted) is never replaced nor followed, with
// `replace` too: only a file that was there at the start may be. The staged
// file never lingers, named or unnamed.
TEST(StagedFile, ANameThatAppearsMeanwhileIsNeverReplacedNorFollowed) {
  for (bool replace : {false, true}) {
    for (bool named : {false, true}) {
      for (bool link : {false, true}) {
        SCOPED_TRACE(std::string(replace ? "replace" : "no replace") +
                     (named ? ", named" : ", unnamed") + (link ? ", a link" : ", a file"));
        TempDir dir;
        std::string victim = dir.Write("victim", "someone else's");
        WriteOptions options = Replacing(replace);
        options.namedTemporary = named;
        StagedFile file(dir.File("out"), options);
        EXPECT_EQ(file.Unnamed(), !named);
        file.Write("ours");
        if (link) {
          ASSERT_EQ(::symlink(victim.c_str(), dir.File("out").c_str()), 0);
        } else {
          dir.Write("out", "someone else's");
        }
        EXPECT_EQ(KindOf([&] { file.Commit(); }), FileError::Kind::kExists);
        EXPECT_EQ(dir.Read("out"), "someone else's");
        EXPECT_EQ(dir.Read("victim"), "someone else's");
        EXPECT_EQ(Names(dir), (std::set<std::string>{"out", "victim"}));
      }
    }
  }
}

// A file replaced with `replace` is the one that was there at the start: put
// another file or a link in its place meanwhile, and it is left as it is.
TEST(StagedFile, AFileSwappedMeanwhileIsNotReplaced) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    TempDir dir;
    std::string victim = dir.Write("victim", "someone else's");
    dir.Write("out", "the user's");
    StagedFile file(dir.File("out"), Replacing(true));
    file.Write("ours");
    std::filesystem::remove(dir.File("out"));
    if (link) {
      ASSERT_EQ(::symlink(victim.c_str(), dir.File("out").c_str()), 0);
    } else {
      dir.Write("out", "someone else's");
    }
    EXPECT_EQ(KindOf([&] { file.Commit(); }), FileError::Kind::kExists);
    EXPECT_EQ(dir.Read("out"), "someone else's");
    EXPECT_EQ(link, std::filesystem::is_symlink(dir.File("out")));
    EXPECT_EQ(Names(dir), (std::set<std::string>{"out", "victim"}));
  }
}

// Until the commit the target is as it was: an unnamed staged file is not in
// the directory at all, a named one is a hidden file beside the target.
// Either goes when it is not committed.
TEST(StagedFile, AFileNotCommittedIsRemovedAndTheTargetStaysAsItWas) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    TempDir dir;
    dir.Write("out", "before");
    WriteOptions options = Replacing(true);
    options.namedTemporary = named;
    {
      StagedFile file(dir.File("out"), options);
      std::fputs("half", file.Stream());
      if (named) {
        EXPECT_EQ(std::filesystem::path(file.TemporaryPath()).parent_path(), dir.path())
            << "beside the target";
        EXPECT_EQ(Names(dir).size(), 2u);
      } else {
        EXPECT_TRUE(file.TemporaryPath().empty());
        EXPECT_EQ(Names(dir), std::set<std::string>{"out"});
      }
    }
    EXPECT_EQ(Names(dir), std::set<std::string>{"out"});
    StagedFile moved;
    {
      StagedFile file(dir.File("out"), options);
      file.Write("staged");
      file.Close();  // an unnamed file stays open for its commit
      moved = std::move(file);
    }
    EXPECT_EQ(Names(dir).size(), named ? 2u : 1u)
        << "the moved-from file leaves the staged one alone";
    moved.Discard();
    EXPECT_EQ(Names(dir), std::set<std::string>{"out"});
    EXPECT_EQ(dir.Read("out"), "before");
    StagedFile closed(dir.File("out"), options);
    closed.Write("after");
    closed.Close();
    closed.Commit();
    EXPECT_EQ(dir.Read("out"), "after");
    EXPECT_EQ(Names(dir), std::set<std::string>{"out"});
  }
}

// The file a link names is replaced, with its mode, by a file made beside it
// (in its own directory, for the rename); the link stays. What is written
// after the commit goes to the file in its place.
TEST(StagedFile, AReplacedFileKeepsItsModeAndAFileBehindALinkIsReplaced) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    std::string real = dir.Write("real/walk.keys", "earlier");
    ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
    ASSERT_EQ(::symlink("real/walk.keys", dir.File("link.keys").c_str()), 0);
    WriteOptions options = Replacing(true);
    options.namedTemporary = named;
    StagedFile file(dir.File("link.keys"), options);
    if (named) {
      EXPECT_EQ(std::filesystem::path(file.TemporaryPath()).parent_path(),
                std::filesystem::path(dir.File("real")));
    }
    file.Write("8");
    EXPECT_EQ(file.Commit().target, dir.path() / "real/walk.keys");
    EXPECT_TRUE(file.TemporaryPath().empty());
    file.Write("6");
    file.Close();
    EXPECT_EQ(dir.Read("real/walk.keys"), "86");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.keys")));
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"link.keys", "real"}));
    EXPECT_EQ(dir.Names().size(), 2u);
  }
}

}  // namespace
}  // namespace torveld::files
