// World zips: made here with libzip, read by the viewer (-C world.zip),
// `torveld-tool check` and `torveld-tool unpack`. A good zip gives the frames
// of its folder; a hostile or broken one gets the error of the file
// concerned, naming the member, from all three, and unpack writes nothing.
#include "world/world_zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "engine/failing_steps.h"
#include "engine/runtime_error.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

// A member of a zip to make: its name, bytes, and how it is stored.
struct Member {
  std::string name;
  std::string bytes;
  uint32_t unixMode = 0;  // 0: as libzip sets it (a regular file)
  bool encrypt = false;
  int32_t method = ZIP_CM_DEFLATE;
};

// Write the zip `path` holding `members`, in order.
void MakeZip(const std::string& path, const std::vector<Member>& members) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr) << error;
  for (const Member& member : members) {
    zip_source_t* source = zip_source_buffer(zip, member.bytes.data(), member.bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index =
        member.name.back() == '/'
            ? zip_dir_add(zip, member.name.substr(0, member.name.size() - 1).c_str(), 0)
            : zip_file_add(zip, member.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (member.name.back() == '/') zip_source_free(source);
    ASSERT_GE(index, 0) << member.name << ": " << zip_strerror(zip);
    ASSERT_EQ(zip_set_file_compression(zip, index, member.method, 9), 0) << zip_strerror(zip);
    if (member.unixMode != 0) {
      ASSERT_EQ(
          zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, member.unixMode << 16),
          0);
    }
    if (member.encrypt) {
      ASSERT_EQ(zip_file_set_encryption(zip, index, ZIP_EM_AES_128, "secret"), 0)
          << zip_strerror(zip);
    }
  }
  ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

// The three files of a small world.
std::vector<Member> World(const std::string& folder = "", const std::string& mapName = "MAP.DAT") {
  return {{folder + mapName, testing::ClosedMapText(8, 8, {{5, 5, 3}, {10, 6, 7}})},
          {folder + "TEXTURE.DAT", testing::PatternTextureFile()},
          {folder + "TEXTURE.PAL", testing::TestPaletteFile()}};
}

std::vector<Member> Without(std::vector<Member> members, const std::string& name) {
  std::erase_if(members, [&](const Member& m) { return m.name == name; });
  return members;
}

std::vector<Member> With(std::vector<Member> members, const Member& extra) {
  members.push_back(extra);
  return members;
}

// The frames of a headless run, as bytes, in order; empty when none.
std::vector<std::string> Frames(const std::filesystem::path& directory) {
  std::vector<std::string> frames;
  if (!std::filesystem::exists(directory)) return frames;
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::ifstream file(name, std::ios::binary);
    frames.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return frames;
}

const std::string kKeys = "8888664422";

ProgramRun View(const std::string& world, const std::string& frames) {
  return RunProgram(TORVELD_BINARY,
                    {"--headless", "-C", world, "--frames", frames, "--keys", kKeys});
}

// A zip at the top, in one folder, with names in another case: the frames
// are those of the same files in a folder.
TEST(WorldZip, GivesTheFramesOfItsFolder) {
  TempDir work;
  std::filesystem::create_directory(work.File("folder"));
  for (const Member& member : World()) work.Write("folder/" + member.name, member.bytes);
  const ProgramRun reference = View(work.File("folder"), work.File("frames-folder"));
  ASSERT_EQ(reference.status, 0) << reference.output();
  const std::vector<std::string> expected = Frames(work.File("frames-folder"));
  ASSERT_EQ(expected.size(), kKeys.size() + 1);

  const struct {
    const char* name;
    std::vector<Member> members;
    const char* note;  // on standard error, or empty
  } cases[] = {
      {"at the top", World(), ""},
      {"in one folder", World("my world/"), ""},
      {"in a folder with its own entry", With(World("w/"), {"w/", ""}), ""},
      {"a map in another case", World("", "map.dat"), "no MAP.DAT; using "},
      {"other files beside", With(World("w/"), {"w/README.txt", "hello"}), ""},
      {"stored, not deflated",
       [] {
         auto members = World();
         for (Member& m : members) m.method = ZIP_CM_STORE;
         return members;
       }(),
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = work.File("world-" + std::to_string(n) + ".zip");
    const std::string frames = work.File("frames-" + std::to_string(n++));
    MakeZip(zip, c.members);
    const ProgramRun run = View(zip, frames);
    EXPECT_EQ(run.status, 0) << run.output();
    EXPECT_EQ(Frames(frames), expected);
    if (*c.note) {
      EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    const ProgramRun check = RunProgram(TORVELD_TOOL_BINARY, {"check", zip});
    EXPECT_EQ(check.status, 0) << check.output();
    // Nothing is created beside the zip, nor in it.
    EXPECT_FALSE(std::filesystem::exists(work.File("TEXTURE.PAL")));
  }
}

// A zip the viewer must not read, or cannot: the viewer's report, the same
// error from check, and unpack refusing with nothing written.
TEST(WorldZip, RefusesHostileAndBrokenZipsByName) {
  const bool bzip2 = zip_compression_method_supported(ZIP_CM_BZIP2, 1) != 0;
  const bool aes = zip_encryption_method_supported(ZIP_EM_AES_128, 1) != 0;
  // The rules are the page's too (world/zip_members.h): the words here are
  // the words it gives.
  const struct {
    const char* name;
    std::function<std::vector<Member>()> members;
    int status;           // the viewer's, the error's number
    std::string message;  // the classic report's message
    engine::Step step;    // the failing step, as in a folder
    std::string says;     // in the viewer's standard error, check's and unpack's output
    bool skip = false;
  } cases[] = {
      {"a member above the zip's folder",
       [] {
         return With(World(), {"../MAP.DAT", "x"});
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member ../MAP.DAT: a path that climbs above its own folder; nothing is read"},
      {"a member above, inside a folder",
       [] {
         return With(World("w/"), {"w/a/../../../etc/x", "x"});
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member w/a/../../../etc/x: a path that climbs above its own folder"},
      {"a member named with a terminal command",
       [] {
         return With(World(), {"../\x1b[2JMAP.DAT", "x"});
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member $'../\\033[2JMAP.DAT': a name with a control character in it"},
      {"an absolute member",
       [] {
         return With(World(), {"/tmp/MAP.DAT", "x"});
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member /tmp/MAP.DAT: an absolute path, outside the zip's own folders"},
      {"a link as the map",
       [] {
         auto members = Without(World(), "MAP.DAT");
         members.push_back({"MAP.DAT", "/etc/passwd", S_IFLNK | 0777});
         return members;
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member MAP.DAT: a symbolic link"},
      {"a device beside the world",
       [] {
         return With(World(), {"zero", "", S_IFCHR | 0666});
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member zero: a device or other special file"},
      {"a FIFO beside the world",
       [] {
         return With(World(), {"pipe", "", S_IFIFO | 0666});
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member pipe: a device or other special file"},
      {"an encrypted palette",
       [] {
         auto members = World();
         members[2].encrypt = true;
         return members;
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member TEXTURE.PAL: encrypted; the program reads no encrypted member", !aes},
      {"a map packed with bzip2",
       [] {
         auto members = World();
         members[0].method = ZIP_CM_BZIP2;
         return members;
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member MAP.DAT: packed with method 12; only stored and deflated members are read",
       !bzip2},
      {"a texture file longer than the program reads",
       [] {
         auto members = World();
         members[1].bytes += "padding";
         return members;
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the member TEXTURE.DAT: 57358 bytes unpacked, more than the 57351 the program reads of it"},
      {"a map packed past the ratio of a zip bomb",
       [] {
         auto members = World();
         members[0].bytes = std::string(1 << 20, '\0');
         return members;
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "past the 1000 to 1 of a zip bomb"},
      {"world files in two folders",
       [] {
         auto members = World("a/");
         members[1].name = "b/TEXTURE.DAT";
         return members;
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kWorldZipOpen,
       "the world's files are in 2 folders (a/ and b/); a world zip holds them at its top or in "
       "one folder"},
      {"no map", [] { return Without(World(), "MAP.DAT"); }, 53, "Datei nicht gefunden",
       engine::Step::kMapOpen, "MAP.DAT: not in the zip"},
      {"no textures in the folder", [] { return Without(World("w/"), "w/TEXTURE.DAT"); }, 53,
       "Datei nicht gefunden", engine::Step::kTextureOpen,
       "TEXTURE.DAT: not in the zip's folder w/"},
      {"the map in two other cases",
       [] {
         return With(World("", "map.dat"), {"Map.Dat", "x"});
       },
       53, "Datei nicht gefunden", engine::Step::kWorldFileAmbiguous,
       "missing, and 2 files match the name in another case (Map.Dat and map.dat)"},
      {"a 15-line map",
       [] {
         auto members = World();
         members[0].bytes = members[0].bytes.substr(0, 15 * 18);
         return members;
       },
       62, "Eingabe nach Dateiende", engine::Step::kMapShort, "the map ends after 15 lines"},
      {"a texture file shorter than its header says",
       [] {
         auto members = World();
         members[1].bytes = members[1].bytes.substr(0, 7 + 4000);
         return members;
       },
       54, "Falscher Dateimodus", engine::Step::kTextureShort,
       "the file holds 4007 bytes, its header promises 7 + L = 57351"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.skip) {
      std::printf("skipped (libzip cannot make it here): %s\n", c.name);
      continue;
    }
    TempDir work;
    const std::string zip = work.File("world.zip");
    MakeZip(zip, c.members());
    const ProgramRun run = View(zip, work.File("frames"));
    const engine::StepEntry& step = engine::EntryOf(c.step);
    char location[16];
    std::snprintf(location, sizeof location, "%04X:%04X", step.module, step.offset);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "\r\n" + c.message + " in Modul TORVELD2 an Adresse " + location + "\r\n");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(Frames(work.File("frames")).empty());
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a terminal command reached the terminal";
    // A file's own error is the one the same files give in a folder: the
    // same report, at the same step.
    if (c.status != 75) {
      std::filesystem::create_directory(work.File("folder"));
      for (const Member& member : c.members()) {
        const std::string base = member.name.substr(member.name.find_last_of('/') + 1);
        work.Write("folder/" + base, member.bytes);
      }
      const ProgramRun folder = View(work.File("folder"), work.File("frames-folder"));
      EXPECT_EQ(folder.status, run.status);
      EXPECT_EQ(folder.out, run.out);
    }

    // check predicts the error; unpack refuses by name a zip that is unsafe
    // or ambiguous (one only broken, a short map, is written as it is: what
    // it holds is check's business).
    const bool refused = c.status == 75 || c.says.find("match the name") != std::string::npos;
    const ProgramRun check = RunProgram(TORVELD_TOOL_BINARY, {"check", zip});
    EXPECT_EQ(check.status, 1) << check.output();
    if (refused) {
      EXPECT_NE(check.out.find(c.says), std::string::npos) << check.out;
    }
    EXPECT_NE(check.out.find("run-time error " + std::to_string(c.status)), std::string::npos)
        << check.out;
    if (refused) {
      const ProgramRun unpack =
          RunProgram(TORVELD_TOOL_BINARY, {"unpack", "--force", zip, work.File("out")});
      EXPECT_EQ(unpack.status, 1) << unpack.output();
      EXPECT_NE(unpack.err.find(c.says), std::string::npos) << unpack.err;
      EXPECT_FALSE(std::filesystem::exists(work.File("out")));
    }
  }
}

// The zip `path` with the size its member `name` states (in its local
// header and in the central directory) set to `size`, its bytes unchanged.
void StateSize(const std::string& path, const std::string& name, uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto field16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  int patched = 0;
  // Local header: its name's length at 26, the name at 30, the size at 22;
  // the central directory's: at 28, 46 and 24.
  for (const auto& [signature, lengthAt, nameAt, sizeAt] :
       {std::tuple{std::string("PK\3\4", 4), 26, 30, 22},
        std::tuple{std::string("PK\1\2", 4), 28, 46, 24}}) {
    for (size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 1)) {
      if (at + nameAt + name.size() > bytes.size() || field16(at + lengthAt) != name.size() ||
          bytes.compare(at + nameAt, name.size(), name) != 0) {
        continue;
      }
      for (int i = 0; i < 4; ++i) bytes[at + sizeAt + i] = static_cast<char>(size >> (8 * i));
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A member is read no further than the size it states, whatever it unpacks
// to: a header stating less, or more, than the member holds is refused by
// name, and nothing is drawn.
TEST(WorldZip, ReadsNoFurtherThanAMemberStates) {
  const std::string map = World()[0].bytes;
  const struct {
    uint32_t stated;
    std::string says;
  } cases[] = {
      {16, "the member MAP.DAT: it unpacks to more than the 16 bytes it states; nothing is read"},
      {static_cast<uint32_t>(map.size() + 40), "the member MAP.DAT: it unpacks to " +
                                                   std::to_string(map.size()) + " bytes, not the " +
                                                   std::to_string(map.size() + 40) + " it states"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stated);
    TempDir work;
    const std::string zip = work.File("world.zip");
    MakeZip(zip, World());
    StateSize(zip, "MAP.DAT", c.stated);
    const ProgramRun run = View(zip, work.File("frames"));
    EXPECT_EQ(run.status, 75) << run.output();
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(Frames(work.File("frames")).empty());
  }
}

// Without libzip a zip is refused with run-time error 75 naming the zip,
// the library and the package that has it; the table already loaded stays,
// and the next zip opens as ever.
TEST(WorldZip, WithoutLibzipSaysWhichPackageHasIt) {
  TempDir work;
  const std::string zip = work.File("world.zip");
  MakeZip(zip, World());
  std::string reason;
  try {
    world::WorldZip::Open(zip, engine::Step::kWorldZipOpen, "libtorveld-no-zip.so.4");
  } catch (const engine::RunTimeError& error) {
    EXPECT_EQ(error.number(), 75);
    EXPECT_EQ(error.cause().path, zip);
    reason = error.cause().reason;
  }
  EXPECT_EQ(reason.rfind("libzip cannot be loaded: libtorveld-no-zip.so.4: cannot open shared "
                         "object file",
                         0),
            0u)
      << reason;
  EXPECT_NE(reason.find("(Debian's package libzip4 has it)"), std::string::npos) << reason;

  const world::WorldZip opened = world::WorldZip::Open(zip, engine::Step::kWorldZipOpen);
  const world::WorldInput input = opened.Input("MAP.DAT", nullptr, 53, engine::Step::kWorldZipOpen);
  EXPECT_EQ(input.bytes, World()[0].bytes);
}

// A file that is not a zip, or not there.
TEST(WorldZip, TellsWhatIsNotAZip) {
  TempDir work;
  const struct {
    const char* name;
    std::function<std::string()> make;
    int status;
    std::string says;
  } cases[] = {
      {"text", [&] { return work.Write("world.zip", "not a zip at all\n"); }, 75,
       "not a zip that can be read (Not a zip archive)"},
      {"an empty file", [&] { return work.Write("empty.zip", ""); }, 75, "is empty, not a zip"},
      {"a FIFO",
       [&] {
         const std::string path = work.File("fifo.zip");
         ::mkfifo(path.c_str(), 0600);
         return path;
       },
       75, "is a FIFO (named pipe), not a world zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    const ProgramRun run = View(path, work.File("frames"));
    EXPECT_EQ(run.status, c.status) << run.output();
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    const ProgramRun check = RunProgram(TORVELD_TOOL_BINARY, {"check", path});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(c.says), std::string::npos) << check.out;
  }
}

// unpack writes what the zip holds through the safe writer: a new folder
// whole; into an existing one only with --force, keeping numbered backups
// of what it replaces, leaving unchanged files and files the zip lacks as
// they are, and writing to a name the viewer finds in another case.
TEST(WorldZip, UnpackKeepsBackupsAndLeavesWhatIsTheSame) {
  TempDir work;
  const std::string zip = work.File("world.zip");
  const std::vector<Member> world = World("w/");
  MakeZip(zip, world);
  const std::string out = work.File("out");
  auto unpack = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"unpack"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(zip);
    arguments.push_back(out);
    return RunProgram(TORVELD_TOOL_BINARY, arguments);
  };
  ProgramRun first = unpack({});
  ASSERT_EQ(first.status, 0) << first.output();
  for (const Member& member : world) {
    EXPECT_EQ(work.Read("out/" + member.name.substr(2)), member.bytes) << member.name;
  }
  // Changed on disk: without --force refused and nothing written.
  work.Write("out/MAP.DAT", "edited elsewhere");
  ProgramRun refused = unpack({});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("already exist"), std::string::npos) << refused.err;
  EXPECT_EQ(work.Read("out/MAP.DAT"), "edited elsewhere");
  // With --force twice: MAP.DAT.bak, then MAP.DAT.bak.1; the other two are
  // unchanged and keep no backup.
  for (const char* backup : {"MAP.DAT.bak", "MAP.DAT.bak.1"}) {
    work.Write("out/MAP.DAT", std::string("edited for ") + backup);
    ProgramRun forced = unpack({"--force"});
    ASSERT_EQ(forced.status, 0) << forced.output();
    EXPECT_NE(forced.out.find("the previous file is kept as " + out + "/" + backup),
              std::string::npos)
        << forced.out;
    EXPECT_NE(forced.out.find(out + "/TEXTURE.DAT: unchanged"), std::string::npos) << forced.out;
    EXPECT_EQ(work.Read(std::string("out/") + backup), std::string("edited for ") + backup);
    EXPECT_EQ(work.Read("out/MAP.DAT"), world[0].bytes);
  }
  EXPECT_EQ(work.Names().size(), 2u);  // the zip and out
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MAP.DAT", "MAP.DAT.bak", "MAP.DAT.bak.1",
                                             "TEXTURE.DAT", "TEXTURE.PAL"}));
  // A folder whose palette has another case: written under that name, no
  // second palette made; a zip without a palette leaves it alone.
  std::filesystem::rename(out + "/TEXTURE.PAL", out + "/texture.pal");
  work.Write("out/texture.pal", "old palette");
  MakeZip(zip, World("w/"));
  ASSERT_EQ(unpack({"--force"}).status, 0);
  EXPECT_EQ(work.Read("out/texture.pal"), world[2].bytes);
  EXPECT_FALSE(std::filesystem::exists(out + "/TEXTURE.PAL"));
  MakeZip(zip, Without(World(), "TEXTURE.PAL"));
  work.Write("out/texture.pal", "kept");
  ASSERT_EQ(unpack({"--force"}).status, 0);
  EXPECT_EQ(work.Read("out/texture.pal"), "kept");
}

}  // namespace
}  // namespace torveld
