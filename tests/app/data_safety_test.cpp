// A run never changes the world it is shown: not when the world is read-only
// to the user who runs it (the palette then opens for reading only and is read
// normally), and not when the run ends with a run-time error. Nothing a run
// writes goes through a link another user planted, or over a file it reads;
// two runs never share a frames directory; a killed run leaves no temporary
// file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/numbered_screenshot.h"
#include "display/display.h"
#include "files/file_io.h"
#include "support/png_read.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using testing::TempDir;

// Name to bytes and modification time of every entry of a directory.
struct Entry {
  std::string bytes;
  timespec modified{};
};
std::map<std::string, Entry> Snapshot(const TempDir& dir) {
  std::map<std::string, Entry> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    entries[name] = {dir.Read(name), info.st_mtim};
  }
  return entries;
}

void ExpectUnchanged(const std::map<std::string, Entry>& before,
                     const std::map<std::string, Entry>& after) {
  ASSERT_EQ(before.size(), after.size()) << "a file was created or removed";
  for (const auto& [name, entry] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_EQ(after.at(name).bytes, entry.bytes) << name;
    EXPECT_EQ(after.at(name).modified.tv_sec, entry.modified.tv_sec) << name;
    EXPECT_EQ(after.at(name).modified.tv_nsec, entry.modified.tv_nsec) << name;
  }
}

// The three files, dated a year back so any write shows in the times.
void WriteWorld(const TempDir& dir, const std::string& map, const std::string& textures,
                const std::string& palette) {
  const std::pair<const char*, const std::string*> files[] = {
      {"MAP.DAT", &map}, {"TEXTURE.DAT", &textures}, {"TEXTURE.PAL", &palette}};
  const timespec past[2] = {{::time(nullptr) - 365 * 86400, 0}, {::time(nullptr) - 365 * 86400, 0}};
  for (const auto& [name, bytes] : files) {
    std::string path = dir.Write(name, *bytes);
    ::utimensat(AT_FDCWD, path.c_str(), past, 0);
  }
}

std::map<std::string, std::string> Frames(const std::string& directory) {
  std::map<std::string, std::string> frames;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::ifstream in(entry.path(), std::ios::binary);
    frames[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return frames;
}

// torveld --headless on `world` with `keys`, frames into `frames`, as an
// unprivileged user when the tests run as root (root's opens ignore file
// modes). Returns the exit status, or testing::kCannotRunUnprivileged.
int RunAsUser(const std::string& world, const std::string& frames, const std::string& keys) {
  testing::RunOptions options;
  options.unprivileged = true;
  return testing::RunProgram(TORVELD_BINARY,
                             {"--headless", "-C", world, "--frames", frames, "--keys", keys},
                             options)
      .status;
}

TEST(DataSafety, ReadOnlyWorldShowsTheSameFramesAndStaysUntouched) {
  const std::string map = testing::ClosedMapText(8, 8, {{8, 10, 5}, {6, 5, 9}});
  const std::string textures = testing::PatternTextureFile();
  const std::string palette = testing::TestPaletteFile();
  const std::string keys = "8866442288";

  // The same world, writable, run by the tests' own user: the reference.
  TempDir writable, reference;
  WriteWorld(writable, map, textures, palette);
  ASSERT_EQ(
      testing::RunProgram(TORVELD_BINARY, {"--headless", "-C", writable.path().string(), "--frames",
                                           reference.path().string(), "--keys", keys})
          .status,
      0);

  TempDir world, frames;
  WriteWorld(world, map, textures, palette);
  for (const char* name : {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"}) {
    ASSERT_EQ(::chmod(world.File(name).c_str(), 0444), 0);
  }
  ASSERT_EQ(::chmod(world.path().c_str(), 0555), 0);
  ASSERT_EQ(::chmod(frames.path().c_str(), 0777), 0);
  const auto before = Snapshot(world);

  int status = RunAsUser(world.path().string(), frames.path().string(), keys);
  if (status == testing::kCannotRunUnprivileged)
    GTEST_SKIP() << "the build cannot be run as an unprivileged user";
  EXPECT_EQ(status, 0);
  ExpectUnchanged(before, Snapshot(world));
  auto shown = Frames(frames.path().string());
  EXPECT_EQ(shown.size(), keys.size() + 1);
  EXPECT_TRUE(shown == Frames(reference.path().string()))
      << "the read-only world's frames differ from the writable one's";
}

// Runs that end with a run-time error, at each loader: the world stays as it
// was, and nothing is created beside it (not even the empty palette that
// start-up creates for a missing one).
TEST(DataSafety, RunEndingWithARunTimeErrorLeavesTheWorldUntouched) {
  const std::string map = testing::ClosedMapText(8, 8);
  const std::string textures = testing::PatternTextureFile();
  const std::string palette = testing::TestPaletteFile();
  struct Case {
    const char* what;
    std::string map, textures, palette;
    int status;
    std::vector<const char*> absent = {};
  } cases[] = {
      {"map of three lines", "1111\r\n1A01\r\n1111\r\n", textures, palette, 62},
      {"texture file one byte short", map, textures.substr(0, textures.size() - 1), palette, 54},
      {"texture file of six bytes", map, textures.substr(0, 6), palette, 54},
      {"palette of 1,000 bytes, map without lines", "", textures, palette + palette.substr(0, 232),
       62},
      {"no palette and no map", map, textures, palette, 53, {"TEXTURE.PAL", "MAP.DAT"}},
      {"nothing at all", map, textures, palette, 53, {"TEXTURE.PAL", "MAP.DAT", "TEXTURE.DAT"}},
      {"no palette, texture file short",
       map,
       textures.substr(0, 100),
       palette,
       54,
       {"TEXTURE.PAL"}},
  };
  for (const Case& c : cases) {
    TempDir world, frames;
    WriteWorld(world, c.map, c.textures, c.palette);
    for (const char* name : c.absent) std::filesystem::remove(world.File(name));
    const auto before = Snapshot(world);
    testing::ProgramRun run = testing::RunProgram(
        TORVELD_BINARY,
        {"--headless", "-C", world.path().string(), "--frames", frames.path().string()}, "8866");
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out << run.err;
    ExpectUnchanged(before, Snapshot(world));
  }
}

// A run that fails before its first frame leaves no frames directory it
// made; one it did not make stays.
TEST(DataSafety, ARunThatFailsAtStartUpLeavesNoFramesDirectoryItMade) {
  TempDir world, out;
  WriteWorld(world, testing::ClosedMapText(8, 8), testing::PatternTextureFile(),
             testing::TestPaletteFile());
  std::filesystem::remove(world.File("MAP.DAT"));
  for (const char* frames : {"new/frames", "."}) {
    SCOPED_TRACE(frames);
    testing::ProgramRun run = testing::RunProgram(
        TORVELD_BINARY, {"--headless", "-C", world.path().string(), "--frames", out.File(frames)},
        "88");
    EXPECT_EQ(run.status, 53);
    EXPECT_TRUE(std::filesystem::is_directory(out.path()));
    EXPECT_FALSE(std::filesystem::exists(out.File("new")));
  }
}

// --- what another user, another run or a kill can do ----------------------

bool WaitFor(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A directory shared by every user, as /tmp is (world-writable, sticky),
// beside a directory only root may enter holding root's own file; the tests
// run as root, and another user, nobody, plants the links.
class SharedDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's links need the tests to run as root";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::filesystem::create_directory(pub);
    ASSERT_EQ(::chmod(pub.c_str(), 01777), 0);
    std::filesystem::create_directory(dir.File("victim"));
    ASSERT_EQ(::chmod(dir.File("victim").c_str(), 0700), 0);
    secret = dir.Write("victim/secret", "root's own");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    WriteWorld(world, testing::ClosedMapText(8, 8), testing::PatternTextureFile(),
               testing::TestPaletteFile());
  }
  // A link at `name` in the shared directory to `to`, made by nobody.
  void Plant(const std::string& name, const std::string& to) {
    const std::string link = pub + "/" + name;
    int made = testing::RunAsUnprivilegedUser([&] { return ::symlink(to.c_str(), link.c_str()); });
    ASSERT_EQ(made, 0) << "nobody could not plant " << link;
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    ASSERT_NE(info.st_uid, 0u);
  }
  std::vector<std::string> Run(std::vector<std::string> arguments, testing::ProgramRun* out) {
    arguments.insert(arguments.begin(), {"--headless", "-C", world.path().string()});
    *out = testing::RunProgram(TORVELD_BINARY, arguments);
    return arguments;
  }
  TempDir dir, world;
  const std::string pub = dir.File("pub");
  std::string secret;
};

// Links planted before the run, every output: a link to nothing is refused
// and nothing is created where it points; another user's link to root's file
// is not followed, with --force too. A refused output stops the run at once
// (status 2); a frame stops it where it comes (status 1) with the frames
// before it written.
TEST_F(SharedDirectory, PlantedLinksAreNeverWrittenThrough) {
  const std::string created = dir.File("victim/new.txt");
  struct Case {
    const char* name;
    std::string link, to;
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {"a frame's name, to nothing",
       "frame-00002.png",
       "../victim/new.txt",
       {"--keys", "8888", "--frames", pub},
       1,
       "torveld: cannot write the frame " + pub + "/frame-00002.png: is a symbolic link to " + pub +
           "/../victim/new.txt, which does not exist; nothing is created through a link\n"},
      {"the GIF, to nothing, with --force",
       "walk.gif",
       created,
       {"--keys", "88", "--gif", pub + "/walk.gif", "--force"},
       2,
       "torveld: --gif: " + pub + "/walk.gif: is a symbolic link to " + created +
           ", which does not exist; nothing is created through a link\n"},
      {"the recording, to root's file, with --force",
       "walk.keys",
       secret,
       {"--keys", "88", "--record-keys", pub + "/walk.keys", "--force"},
       2,
       "torveld: --record-keys: " + pub +
           "/walk.keys: is a symbolic link of another user; not followed\n"},
      {"the frames directory, to root's",
       "frames",
       dir.File("victim"),
       {"--keys", "88", "--frames", pub + "/frames"},
       1,
       "torveld: --frames: " + pub + "/frames: is a symbolic link of another user; not followed\n"},
      {"the GIF, to root's file",
       "out.gif",
       secret,
       {"--keys", "88", "--gif", pub + "/out.gif"},
       2,
       "torveld: --gif: " + pub + "/out.gif: is a symbolic link of another user; not followed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(pub)) {
      std::filesystem::remove(entry.path());
    }
    Plant(c.link, c.to);
    testing::ProgramRun run;
    Run(c.arguments, &run);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(std::filesystem::exists(created));
    EXPECT_EQ(dir.Read("victim/secret"), "root's own");
    EXPECT_TRUE(std::filesystem::is_symlink(pub + "/" + c.link));
  }
}

// The kernel's rule for links in shared directories, set for a test and
// put back as it was found; Set answers false where the test may not set it.
class ProtectedSymlinks {
 public:
  ProtectedSymlinks() {
    std::ifstream in(kPath);
    found_ = (in >> original_) ? true : false;
  }
  ~ProtectedSymlinks() {
    if (found_) Set(original_);
  }
  bool Set(int value) {
    std::ofstream out(kPath);
    out << value << "\n";
    out.close();
    int now = -1;
    std::ifstream in(kPath);
    return found_ && (in >> now) && now == value;
  }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
  bool found_ = false;
  int original_ = 0;
};

// A directory link on the way to an output, for every writer of both
// programs: nobody's link (pub/dir -> root's victim) is refused, and so is a
// chain through root's own link to it (pub/own -> pub/dir); root's own link
// straight to the directory (pub/mine -> victim) is followed. Whatever the
// kernel's rule for links in shared directories, nothing of root's is
// replaced or made through another user's link, and the message names it.
TEST_F(SharedDirectory, NoDirectoryLinkOfAnotherUserOnAnOutputsWay) {
  const std::string victim = dir.File("victim");
  const std::string w = world.path().string();
  Plant("dir", victim);
  ASSERT_EQ(::symlink((pub + "/dir").c_str(), (pub + "/own").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (pub + "/mine").c_str()), 0);
  struct Writer {
    const char* name;
    bool tool;
    std::vector<std::string> arguments;  // "@" is the directory on the way
    std::string output;                  // what it writes in that directory
  } writers[] = {
      {"--gif", false, {"--keys", "88", "--gif", "@/x.gif", "--force"}, "x.gif"},
      {"--record-keys",
       false,
       {"--keys", "88", "--record-keys", "@/walk.keys", "--force"},
       "walk.keys"},
      {"--frames", false, {"--keys", "88", "--frames", "@/frames"}, "frames"},
      {"textures export",
       true,
       {"--force", "textures", "export", w + "/TEXTURE.DAT", w + "/TEXTURE.PAL", "@/sheet.png"},
       "sheet.png"},
      {"palette export",
       true,
       {"--force", "palette", "export", w + "/TEXTURE.PAL", "@/pal.gpl"},
       "pal.gpl"},
      {"map render", true, {"--force", "map", "render", w + "/MAP.DAT", "@/map.png"}, "map.png"},
      {"sample", true, {"sample", "@/world"}, "world"},
  };
  struct Way {
    const char* name;
    std::string directory;
    bool followed;
  } ways[] = {
      {"nobody's link", pub + "/dir", false},
      {"root's link to nobody's", pub + "/own", false},
      {"root's own link", pub + "/mine", true},
  };
  const std::string refusal =
      "the directory " + pub + "/dir on the way is a symbolic link of another user; not followed";
  // Each of the kernel's two rules where the test may set it, else the
  // rule the machine has (-1).
  ProtectedSymlinks rule;
  int tried = 0;
  for (int protect : {0, 1, -1}) {
    if (protect < 0 && tried > 0) break;
    if (protect >= 0 && !rule.Set(protect)) {
      std::cerr << "note: fs.protected_symlinks cannot be set to " << protect << " here\n";
      continue;
    }
    ++tried;
    for (const Writer& writer : writers) {
      for (const Way& way : ways) {
        SCOPED_TRACE(std::string(writer.name) + " through " + way.name + ", protected_symlinks " +
                     std::to_string(protect));
        for (const auto& entry : std::filesystem::directory_iterator(victim)) {
          std::filesystem::remove_all(entry.path());
        }
        dir.Write("victim/secret", "root's own");
        const bool directoryOutput = writer.output == "frames" || writer.output == "world";
        if (!directoryOutput) dir.Write("victim/" + writer.output, "root's own");
        std::vector<std::string> arguments;
        if (!writer.tool) arguments = {"--headless", "-C", w};
        for (std::string argument : writer.arguments) {
          if (argument.rfind("@", 0) == 0) argument = way.directory + argument.substr(1);
          arguments.push_back(argument);
        }
        testing::ProgramRun run =
            testing::RunProgram(writer.tool ? TORVELD_TOOL_BINARY : TORVELD_BINARY, arguments);
        const std::string output = victim + "/" + writer.output;
        if (way.followed) {
          EXPECT_EQ(run.status, 0) << run.err;
          if (directoryOutput) {
            EXPECT_TRUE(std::filesystem::is_directory(output));
          } else {
            EXPECT_NE(dir.Read("victim/" + writer.output), "root's own");
          }
        } else {
          EXPECT_NE(run.status, 0);
          EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
          if (directoryOutput) {
            EXPECT_FALSE(std::filesystem::exists(output));
          } else {
            EXPECT_EQ(dir.Read("victim/" + writer.output), "root's own");
          }
          size_t entries = 0;
          for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(victim)) {
            ++entries;
          }
          EXPECT_EQ(entries, directoryOutput ? 1u : 2u) << "something was made in the victim";
        }
        EXPECT_EQ(dir.Read("victim/secret"), "root's own");
      }
    }
    // Print Screen, which takes the first free number in its directory.
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string("Print Screen through ") + way.name + ", protected_symlinks " +
                   std::to_string(protect));
      for (const auto& entry : std::filesystem::directory_iterator(victim)) {
        std::filesystem::remove_all(entry.path());
      }
      const std::vector<uint8_t> pixels(320 * 200, 7);
      display::Palette palette{};
      int next = 1;
      std::string refused;
      try {
        capture::SaveNumberedScreenshot(way.directory, pixels.data(), 320, 200, palette, &next);
      } catch (const files::FileError& error) {
        refused = error.what();
      }
      size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(victim)) {
        ++entries;
      }
      EXPECT_EQ(entries, way.followed ? 1u : 0u);
      EXPECT_EQ(refused.empty(), way.followed) << refused;
    }
  }
}

// Root's frames directory, which nobody may only read: nobody's lock on it
// refuses root's run with the words that say who holds it, not as if another
// run of root's were writing there. Root's run starts once it is let go.
TEST_F(SharedDirectory, ALockHeldByAnotherUserSaysWhoHoldsIt) {
  const std::string frames = dir.File("frames");
  std::filesystem::create_directory(frames);
  ASSERT_EQ(::chmod(frames.c_str(), 0755), 0);
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  int held = -1;
  std::thread holder([&] {
    held = testing::RunAsUnprivilegedUser([&] {
      ::close(release[1]);
      int fd = ::open(frames.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
      if (::write(ready[1], "x", 1) != 1) return 2;
      char end;
      return ::read(release[0], &end, 1) >= 0 ? 0 : 3;
    });
  });
  pollfd wait{ready[0], POLLIN, 0};
  const bool holding = ::poll(&wait, 1, 10000) == 1 && (wait.revents & POLLIN);
  testing::ProgramRun refused;
  if (holding) {
    Run({"--keys", "88", "--frames", frames}, &refused);
  }
  ::close(release[1]);
  holder.join();
  ::close(ready[1]);
  ::close(ready[0]);
  ::close(release[0]);
  ASSERT_TRUE(holding) << "nobody could not hold the lock (" << held << ")";
  EXPECT_EQ(held, 0);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(refused.err, "torveld: --frames: " + frames + ": another user (nobody, uid " +
                             std::to_string(nobody->pw_uid) +
                             ") holds a lock on it; not started\n");
  EXPECT_TRUE(std::filesystem::is_empty(frames));
  testing::ProgramRun started;
  Run({"--keys", "88", "--frames", frames}, &started);
  EXPECT_EQ(started.status, 0) << started.err;
  EXPECT_FALSE(std::filesystem::is_empty(frames));
}

// A link that appears while the run writes its frames, where a later frame
// goes, to a file only root may write: the run stops there with status 1
// and the file stays as it was.
TEST_F(SharedDirectory, ALinkPlantedDuringTheRunIsNotFollowed) {
  testing::StartedProgram run(TORVELD_BINARY,
                              {"--headless", "-C", world.path().string(), "--frames", pub});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(WaitFor(pub + "/frame-00000.png")) << "the run never drew";
  Plant("frame-00003.png", secret);
  run.Send("8888");
  run.CloseInput();
  EXPECT_EQ(run.Wait(), 1);
  EXPECT_EQ(dir.Read("victim/secret"), "root's own");
  EXPECT_TRUE(std::filesystem::is_symlink(pub + "/frame-00003.png"));
  EXPECT_FALSE(std::filesystem::exists(pub + "/frame-00004.png"));
}

// A second run on a frames directory another run is writing is refused at
// once; the first one's frames are its own. The hold ends with the run,
// however it ends (a kill -9 too).
TEST(DataSafety, TwoRunsNeverShareAFramesDirectory) {
  TempDir world, out;
  WriteWorld(world, testing::ClosedMapText(8, 8), testing::PatternTextureFile(),
             testing::TestPaletteFile());
  const std::string frames = out.File("frames");
  const std::vector<std::string> arguments = {"--headless", "-C", world.path().string(), "--frames",
                                              frames};
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the first run killed" : "the first run ends");
    std::filesystem::remove_all(frames);
    testing::StartedProgram first(TORVELD_BINARY, arguments);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitFor(frames + "/frame-00000.png")) << "the first run never drew";
    std::vector<std::string> second = arguments;
    second.insert(second.end(), {"--keys", "6666", "--force"});
    testing::ProgramRun refused = testing::RunProgram(TORVELD_BINARY, second);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "torveld: --frames: " + frames +
                               ": another run is writing its frames there; not started\n");
    if (killed) {
      first.Kill(SIGKILL);
      EXPECT_EQ(first.Wait(), 128 + SIGKILL);
    } else {
      first.Send("88");
      first.CloseInput();
      EXPECT_EQ(first.Wait(), 0);
      EXPECT_EQ(Frames(frames).size(), 3u) << "the first run's frames, and only those";
    }
    testing::ProgramRun after = testing::RunProgram(TORVELD_BINARY, second);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(Frames(frames).size(), 5u);
  }
}

// A frame that cannot be written ends the run with one line that says so,
// told once.
TEST(DataSafety, AFrameThatCannotBeWrittenIsToldOnce) {
  TempDir world, out;
  WriteWorld(world, testing::ClosedMapText(8, 8), testing::PatternTextureFile(),
             testing::TestPaletteFile());
  std::filesystem::create_directories(out.File("frames/frame-00001.png"));
  testing::ProgramRun run = testing::RunProgram(
      TORVELD_BINARY, {"--headless", "-C", world.path().string(), "--frames", out.File("frames")},
      "8888");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "torveld: cannot write the frame " + out.File("frames/frame-00001.png") +
                         ": Is a directory\n");
}

// An output that is a file the run reads, or the other output, is refused
// before anything is written, with --force too: by its path, through a link
// or as a hard link. Both programs; the world stays as it was.
TEST(DataSafety, AnOutputThatIsAnInputIsRefusedEvenWithForce) {
  TempDir world, other;
  WriteWorld(world, testing::ClosedMapText(8, 8), testing::PatternTextureFile(),
             testing::TestPaletteFile());
  const std::string w = world.path().string() + "/";
  const std::string keys = other.Write("walk.keys", "88");
  ASSERT_EQ(::symlink((w + "MAP.DAT").c_str(), other.File("map-link.gif").c_str()), 0);
  ASSERT_EQ(::link((w + "TEXTURE.PAL").c_str(), other.File("palette-link.png").c_str()), 0);
  other.Write("map.dat", testing::ClosedMapText(8, 8));  // the map of a world copied from DOS
  const auto before = Snapshot(world);
  const auto beforeOther = Snapshot(other);
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {"a recording over the textures",
       TORVELD_BINARY,
       {"--headless", "-C", w, "--keys", "8", "--record-keys", w + "TEXTURE.DAT", "--force"},
       2,
       "torveld: --record-keys " + w + "TEXTURE.DAT: is the same file as the texture file " + w +
           "TEXTURE.DAT; not written, even with --force\n"},
      {"a GIF over the map through a link",
       TORVELD_BINARY,
       {"--headless", "-C", w, "--keys", "8", "--gif", other.File("map-link.gif"), "--force"},
       2,
       "torveld: --gif " + other.File("map-link.gif") + ": is the same file as the map " + w +
           "MAP.DAT; not written, even with --force\n"},
      {"a recording over the key file",
       TORVELD_BINARY,
       {"--headless", "-C", w, "--keys-file", keys, "--record-keys", keys, "--force"},
       2,
       "torveld: --record-keys " + keys + ": is the same file as --keys-file " + keys +
           "; not written, even with --force\n"},
      {"the GIF and the recording one file",
       TORVELD_BINARY,
       {"--headless", "-C", w, "--keys", "8", "--gif", other.File("x"), "--record-keys",
        other.File("./x"), "--force"},
       2,
       "torveld: --record-keys " + other.File("./x") + ": is the same file as --gif " +
           other.File("x") + "; not written, even with --force\n"},
      {"a GIF over the map in another case",
       TORVELD_BINARY,
       {"--headless", "-C", other.path().string(), "--keys", "8", "--gif", other.File("map.dat"),
        "--force"},
       2,
       "torveld: --gif " + other.File("map.dat") + ": is the same file as the map " +
           other.File("map.dat") + "; not written, even with --force\n"},
      {"a recording at a frame's name",
       TORVELD_BINARY,
       {"--headless", "-C", w, "--keys", "8", "--frames", other.path().string(), "--record-keys",
        other.File("frame-00000.png"), "--force"},
       2,
       "torveld: --record-keys " + other.File("frame-00000.png") +
           ": is a frame's name in the --frames directory; not written, even with --force\n"},
      {"the sheet over the textures",
       TORVELD_TOOL_BINARY,
       {"textures", "export", w + "TEXTURE.DAT", w + "TEXTURE.PAL", w + "TEXTURE.DAT", "--force"},
       1,
       "torveld-tool: error: the sheet " + w +
           "TEXTURE.DAT: is the same file as the texture file " + w +
           "TEXTURE.DAT; not written, even with --force\n"},
      {"the map's picture over the map",
       TORVELD_TOOL_BINARY,
       {"map", "render", w + "MAP.DAT", w + "MAP.DAT", "--force"},
       1,
       "torveld-tool: error: the picture " + w + "MAP.DAT: is the same file as the map " + w +
           "MAP.DAT; not written, even with --force\n"},
      {"swatches over a hard link of the palette",
       TORVELD_TOOL_BINARY,
       {"palette", "export", w + "TEXTURE.PAL", other.File("palette-link.png"), "--force"},
       1,
       "torveld-tool: error: the export " + other.File("palette-link.png") +
           ": is the same file as the palette " + w +
           "TEXTURE.PAL; not written, even with --force\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ProgramRun run = testing::RunProgram(c.program, c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.message);
    ExpectUnchanged(before, Snapshot(world));
    ExpectUnchanged(beforeOther, Snapshot(other));
  }
}

// An empty name is a mistake on the command line, not a run that writes
// nothing and says nothing.
TEST(DataSafety, AnEmptyNameIsAUsageError) {
  TempDir world;
  WriteWorld(world, testing::ClosedMapText(8, 8), testing::PatternTextureFile(),
             testing::TestPaletteFile());
  const std::string w = world.path().string();
  const auto before = Snapshot(world);
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {TORVELD_BINARY,
       {"--headless", "-C", w, "--gif", ""},
       "torveld: --gif: an empty name\nRun torveld --help for the options.\n"},
      {TORVELD_BINARY,
       {"--headless", "-C", w, "--gif", "", "--gif-aspect"},
       "torveld: --gif: an empty name\nRun torveld --help for the options.\n"},
      {TORVELD_BINARY,
       {"--headless", "-C", w, "--record-keys", ""},
       "torveld: --record-keys: an empty name\nRun torveld --help for the options.\n"},
      {TORVELD_BINARY,
       {"--headless", "-C", w, "--frames", ""},
       "torveld: --frames: an empty name\nRun torveld --help for the options.\n"},
      {TORVELD_BINARY,
       {"--headless", "-C", w, "--keys-file", ""},
       "torveld: --keys-file: an empty name\nRun torveld --help for the options.\n"},
      {TORVELD_TOOL_BINARY,
       {"map", "render", w + "/MAP.DAT", ""},
       "torveld-tool map render: an empty name as argument 4 (see torveld-tool map render "
       "--help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing::ProgramRun run = testing::RunProgram(c.program, c.arguments, "88", w);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    ExpectUnchanged(before, Snapshot(world));
  }
}

// Names in a directory that are not what the run means to leave there.
std::vector<std::string> Leftovers(const std::string& directory,
                                   const std::set<std::string>& expected) {
  std::vector<std::string> extra;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    bool frame =
        name.rfind("frame-", 0) == 0 && name.size() == 15 && name.compare(11, 4, ".png") == 0;
    if (!frame && !expected.count(name)) extra.push_back(name);
  }
  return extra;
}

// Runs killed with SIGKILL at moments spread over their length: no handler
// runs, and still no temporary file is left, and every file is whole. The
// viewer writing frames, a GIF and a recording that replace earlier files;
// the tool writing the sample world over an existing one.
TEST(DataSafety, AKilledRunLeavesNoTemporaryFile) {
  TempDir world, out;
  WriteWorld(world, testing::ClosedMapText(8, 8), testing::PatternTextureFile(),
             testing::TestPaletteFile());
  std::mt19937 random(21);
  constexpr int kTrials = 12;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("viewer, trial " + std::to_string(trial));
    std::filesystem::remove_all(out.File("frames"));
    out.Write("walk.gif", "an earlier GIF");
    out.Write("walk.keys", "66");
    testing::StartedProgram run(
        TORVELD_BINARY,
        {"--headless", "-C", world.path().string(), "--frames", out.File("frames"), "--gif",
         out.File("walk.gif"), "--record-keys", out.File("walk.keys"), "--force"});
    ASSERT_TRUE(run.Started());
    run.Send(std::string(200, '6'));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    run.Kill(SIGKILL);
    run.Wait();
    EXPECT_EQ(Leftovers(out.path().string(), {"frames", "walk.gif", "walk.keys"}),
              std::vector<std::string>{});
    if (std::filesystem::exists(out.File("frames"))) {
      EXPECT_EQ(Leftovers(out.File("frames"), {}), std::vector<std::string>{});
      for (const auto& entry : std::filesystem::directory_iterator(out.File("frames"))) {
        testing::IndexedPicture picture;
        EXPECT_TRUE(testing::ReadIndexedPng(entry.path().string(), picture) &&
                    picture.width == 320 && picture.height == 200)
            << entry.path() << " is not a whole frame";
      }
    }
    const std::string keys = out.Read("walk.keys");
    EXPECT_TRUE(keys == "66" || keys.find_first_not_of("6\n") == std::string::npos) << keys;
    EXPECT_EQ(out.Read("walk.gif"), "an earlier GIF") << "the GIF is put in place at the end";
  }
  const std::vector<std::string> names = {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"};
  std::map<std::string, std::string> old, sample;
  for (const std::string& name : names) old[name] = world.Read(name);
  {
    TempDir fresh;
    ASSERT_EQ(testing::RunProgram(TORVELD_TOOL_BINARY, {"sample", fresh.File("w")}).status, 0);
    for (const std::string& name : names) sample[name] = fresh.Read("w/" + name);
  }
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("tool, trial " + std::to_string(trial));
    TempDir target;
    for (const std::string& name : names) target.Write(name, old[name]);
    testing::StartedProgram run(TORVELD_TOOL_BINARY, {"sample", target.path().string(), "--force"});
    ASSERT_TRUE(run.Started());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 50000));
    run.Kill(SIGKILL);
    run.Wait();
    for (const std::string& name : target.Names()) {
      std::string base = name.substr(0, name.find(".bak"));
      ASSERT_TRUE(old.count(base)) << "left behind: " << name;
      const std::string bytes = target.Read(name);
      if (name == base) {
        EXPECT_TRUE(bytes == old[base] || bytes == sample[base]) << name << " is neither";
        if (bytes == sample[base]) {
          EXPECT_EQ(target.Read(base + ".bak"), old[base]) << "replaced without a backup";
        }
      } else {
        EXPECT_EQ(bytes, old[base]) << name;
      }
    }
  }
}

// sample --force over a world, killed at any moment (kill -9): the folder
// holds one whole world, the old one as it was or the new one with the old
// kept as its backups, never a new map beside old textures, and the user's
// other file stays. Bounded: at most 400 runs and 15 seconds.
TEST(DataSafety, AKilledSampleOverAWorldLeavesOneWholeWorld) {
  const std::vector<std::string> names = {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"};
  std::map<std::string, std::string> sample, old;
  {
    TempDir fresh;
    ASSERT_EQ(testing::RunProgram(TORVELD_TOOL_BINARY, {"sample", fresh.File("w")}).status, 0);
    for (const std::string& name : names) sample[name] = fresh.Read("w/" + name);
  }
  old = {{"MAP.DAT", testing::ClosedMapText(8, 8)},
         {"TEXTURE.DAT", testing::PatternTextureFile()},
         {"TEXTURE.PAL", testing::TestPaletteFile()}};
  {
    TempDir probe;
    std::filesystem::create_directory(probe.File("a"));
    std::filesystem::create_directory(probe.File("b"));
    if (::renameat2(AT_FDCWD, probe.File("a").c_str(), AT_FDCWD, probe.File("b").c_str(),
                    RENAME_EXCHANGE) != 0) {
      GTEST_SKIP() << "this file system cannot swap two directories";
    }
  }
  std::mt19937 random(31);
  int killed = 0, runs = 0, mixed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (; runs < 400 && std::chrono::steady_clock::now() < deadline; ++runs) {
    TempDir out;
    std::filesystem::create_directory(out.File("w"));
    for (const std::string& name : names) out.Write("w/" + name, old[name]);
    out.Write("w/notes.txt", "the user's own");
    testing::StartedProgram run(TORVELD_TOOL_BINARY, {"--force", "sample", out.File("w")});
    ASSERT_TRUE(run.Started());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
    run.Kill(SIGKILL);
    killed += run.Wait() != 0;
    int fresh = 0;
    for (const std::string& name : names) fresh += out.Read("w/" + name) == sample[name];
    if (fresh != 0 && fresh != 3) {
      ++mixed;
      continue;
    }
    std::vector<std::string> expected = {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL", "notes.txt"};
    if (fresh == 3) {
      for (const std::string& name : names) {
        EXPECT_TRUE(out.Read("w/" + name + ".bak") == old[name]) << name << ".bak is not the old";
        expected.push_back(name + ".bak");
      }
      std::sort(expected.begin(), expected.end());
    } else {
      for (const std::string& name : names) {
        EXPECT_TRUE(out.Read("w/" + name) == old[name]) << name << " is neither old nor new";
      }
    }
    std::vector<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(out.File("w"))) {
      held.push_back(entry.path().filename().string());
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, expected);
    EXPECT_EQ(out.Read("w/notes.txt"), "the user's own");
  }
  EXPECT_EQ(mixed, 0) << "of " << runs << " runs, " << killed << " killed";
  EXPECT_GT(killed, 0);
}

// Ctrl-C or SIGTERM while the tool writes: it ends by that signal (or has
// finished), and leaves no hidden temporary: a new world is there whole or
// not at all, a mended map is the old or the new one. Bounded: at most 150
// runs and 20 seconds for each case.
TEST(DataSafety, AnEndingSignalToTheToolLeavesNoTemporaryFile) {
  const std::vector<std::string> names = {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"};
  std::map<std::string, std::string> sample;
  {
    TempDir fresh;
    ASSERT_EQ(testing::RunProgram(TORVELD_TOOL_BINARY, {"sample", fresh.File("w")}).status, 0);
    for (const std::string& name : names) sample[name] = fresh.Read("w/" + name);
  }
  std::string lfOnly = testing::ClosedMapText(8, 8);
  for (size_t at; (at = lfOnly.find("\r\n")) != std::string::npos;) lfOnly.erase(at, 1);
  std::mt19937 random(30);
  for (const bool mend : {false, true}) {
    SCOPED_TRACE(mend ? "map fix --force" : "sample into a new folder");
    int killed = 0, runs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (; runs < 150 && std::chrono::steady_clock::now() < deadline; ++runs) {
      TempDir out;
      if (mend) out.Write("MAP.DAT", lfOnly);
      const int signal = runs % 2 == 0 ? SIGINT : SIGTERM;
      testing::StartedProgram run(
          TORVELD_TOOL_BINARY,
          mend ? std::vector<std::string>{"--force", "map", "fix", out.File("MAP.DAT")}
               : std::vector<std::string>{"sample", out.File("w")});
      ASSERT_TRUE(run.Started());
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
      run.Kill(signal);
      const int status = run.Wait();
      ASSERT_TRUE(status == 0 || status == 128 + signal) << "status " << status;
      killed += status != 0;
      for (const std::string& name : out.Names()) {
        ASSERT_NE(name.front(), '.') << "left behind: " << name << " (run " << runs << ")";
      }
      if (mend) {
        const std::string map = out.Read("MAP.DAT");
        EXPECT_TRUE(map == lfOnly || map == testing::ClosedMapText(8, 8)) << map;
      } else if (std::filesystem::exists(out.File("w"))) {
        for (const std::string& name : names) EXPECT_EQ(out.Read("w/" + name), sample[name]);
        EXPECT_EQ(out.Names(), std::vector<std::string>{"w"});
      }
    }
    EXPECT_GT(killed, 0) << "no run of " << runs << " was ended by the signal";
  }
}

}  // namespace
}  // namespace torveld
