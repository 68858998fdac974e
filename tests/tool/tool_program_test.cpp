// torveld-tool as a program: what every command shares. No file is replaced
// without --force, and with it the file a link names is replaced, its mode
// and owner kept, a world file kept as NAME.bak; nothing but a regular file
// is read or replaced, and no input is read past what its format uses.
// Usage mistakes end with status 2 and say what was wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sample/sample_world.h"
#include "support/tool_fixtures.h"

namespace torveld::tool {
namespace {

using testing::ProgramRun;
using testing::TempDir;
using testing::Tool;

// A hang would be a fault: every run here ends in moments.
constexpr int kHang = 20;

ProgramRun ToolWithin(const std::vector<std::string>& arguments) {
  testing::RunOptions options;
  options.timeoutSeconds = kHang;
  return Tool(arguments, options);
}

struct stat Stat(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

struct stat LStat(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

// A world whose directory name has a quote and a space in it, as a shell
// would trip over.
struct QuotedWorld {
  TempDir dir;
  std::string d = dir.File("Bob's world") + "/";
  QuotedWorld() {
    std::filesystem::create_directory(d);
    for (const sample::WorldFile& file : sample::SampleWorld())
      dir.Write("Bob's world/" + file.name, file.bytes);
  }
  std::string Read(const std::string& name) const { return dir.Read("Bob's world/" + name); }
  void Write(const std::string& name, const std::string& bytes) const {
    dir.Write("Bob's world/" + name, bytes);
  }
};

TEST(ToolProgram, EveryWritingCommandRefusesToOverwrite) {
  QuotedWorld world;
  const std::string& d = world.d;
  struct Command {
    std::vector<std::string> arguments;
    std::string output;
  } commands[] = {
      {{"textures", "export", d + "TEXTURE.DAT", d + "TEXTURE.PAL"}, "sheet.png"},
      {{"palette", "export", d + "TEXTURE.PAL"}, "colours.gpl"},
      {{"map", "render", d + "MAP.DAT"}, "map.png"},
      {{"map", "render", d + "MAP.DAT", d + "TEXTURE.DAT", d + "TEXTURE.PAL"}, "map2.png"},
  };
  for (const Command& command : commands) {
    world.Write(command.output, "keep me");
    std::vector<std::string> arguments = command.arguments;
    arguments.push_back(d + command.output);
    ProgramRun refused = Tool(arguments);
    EXPECT_EQ(refused.status, 1) << arguments[0];
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(world.Read(command.output), "keep me");
    arguments.push_back("--force");
    EXPECT_EQ(Tool(arguments).status, 0) << arguments[0];
    EXPECT_NE(world.Read(command.output), "keep me");
  }
  // Import into an existing texture or palette file, and the round trip
  // through the program, byte for byte.
  EXPECT_EQ(
      Tool({"textures", "import", d + "sheet.png", d + "TEXTURE.PAL", d + "TEXTURE.DAT"}).status,
      1);
  ASSERT_EQ(Tool({"textures", "import", d + "sheet.png", d + "TEXTURE.PAL", d + "BACK.DAT"}).status,
            0);
  EXPECT_TRUE(world.Read("BACK.DAT") == sample::SampleTextures());
  EXPECT_EQ(Tool({"palette", "import", d + "colours.gpl", d + "TEXTURE.PAL"}).status, 1);
}

// --force is taken wherever it stands: before the command, between its
// words, after it.
TEST(ToolProgram, ForceIsTakenBeforeTheCommandToo) {
  QuotedWorld world;
  const std::string& d = world.d;
  const std::vector<std::vector<std::string>> commands = {
      {"--force", "sample", d},
      {"--force", "palette", "export", d + "TEXTURE.PAL", d + "colours.gpl"},
      {"palette", "--force", "export", d + "TEXTURE.PAL", d + "colours.gpl"},
      {"map", "--force", "render", d + "MAP.DAT", d + "map.png"},
      {"--force", "textures", "export", d + "TEXTURE.DAT", d + "TEXTURE.PAL", d + "sheet.png"},
  };
  world.Write("colours.gpl", "keep me?");
  world.Write("map.png", "keep me?");
  world.Write("sheet.png", "keep me?");
  for (const std::vector<std::string>& arguments : commands) {
    ProgramRun run = Tool(arguments);
    EXPECT_EQ(run.status, 0) << arguments[0] << " " << arguments[1] << "\n" << run.err;
  }
  for (const char* name : {"colours.gpl", "map.png", "sheet.png"}) {
    EXPECT_NE(world.Read(name), "keep me?") << name;
  }
  EXPECT_TRUE(world.Read("TEXTURE.DAT") == sample::SampleTextures());
}

// Each command that writes, aimed with --force at a link to a file of mode
// 0600 elsewhere: the link stays, the file it names gets the new content
// with its mode and owner, and a world file's old content is kept beside it.
TEST(ToolProgram, ForceReplacesTheFileALinkNamesKeepingModeOwnerAndAWorldFilesBackup) {
  TempDir dir;
  testing::WriteSample(dir);
  std::string d = dir.path().string() + "/";
  Tool({"textures", "export", d + "TEXTURE.DAT", d + "TEXTURE.PAL", d + "sheet.png"});
  Tool({"palette", "export", d + "TEXTURE.PAL", d + "colours.gpl"});
  std::filesystem::create_directory(d + "elsewhere");
  struct Command {
    std::vector<std::string> arguments;  // the target comes last
    bool worldFile;
  } commands[] = {
      {{"textures", "export", d + "TEXTURE.DAT", d + "TEXTURE.PAL"}, false},
      {{"palette", "export", d + "TEXTURE.PAL"}, false},
      {{"map", "render", d + "MAP.DAT"}, false},
      {{"textures", "import", d + "sheet.png", d + "TEXTURE.PAL"}, true},
      {{"palette", "import", d + "colours.gpl"}, true},
  };
  int n = 0;
  for (const Command& command : commands) {
    std::string extension = command.arguments[0] == "palette" && !command.worldFile ? ".gpl"
                            : command.worldFile                                     ? ".DAT"
                                                                                    : ".png";
    std::string real = d + "elsewhere/real" + std::to_string(++n) + extension;
    std::string link = d + "link" + std::to_string(n) + extension;
    dir.Write("elsewhere/real" + std::to_string(n) + extension, "old content");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // As root, give the file to another user: the replacement must keep it.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    }
    struct stat before = Stat(real);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

    std::vector<std::string> arguments = command.arguments;
    arguments.push_back(link);
    arguments.push_back("--force");
    ProgramRun run = Tool(arguments);
    ASSERT_EQ(run.status, 0) << arguments[0] << " " << arguments[1] << "\n" << run.err;
    EXPECT_TRUE(S_ISLNK(LStat(link).st_mode)) << "the link was replaced: " << link;
    std::string content = dir.Read("elsewhere/real" + std::to_string(n) + extension);
    EXPECT_NE(content, "old content") << link;
    struct stat after = Stat(real);
    EXPECT_EQ(after.st_mode & 07777, 0600u) << link;
    EXPECT_EQ(after.st_uid, before.st_uid) << link;
    EXPECT_EQ(after.st_gid, before.st_gid) << link;
    if (command.worldFile) {
      EXPECT_EQ(dir.Read("elsewhere/real" + std::to_string(n) + extension + ".bak"), "old content");
      EXPECT_NE(run.out.find(real + ".bak"), std::string::npos) << run.out;
    } else {
      EXPECT_FALSE(std::filesystem::exists(real + ".bak")) << real;
    }
  }
}

// A FIFO, a directory, a device (through a link) in the target's place:
// refused even with --force, left as it was, nothing written beside it.
TEST(ToolProgram, ATargetThatIsNotARegularFileIsRefusedEvenWithForce) {
  TempDir dir;
  testing::WriteSample(dir);
  std::string d = dir.path().string() + "/";
  ASSERT_EQ(::mkfifo((d + "fifo.gpl").c_str(), 0644), 0);
  std::filesystem::create_directory(d + "folder.gpl");
  ASSERT_EQ(::symlink("/dev/null", (d + "device.gpl").c_str()), 0);
  for (const char* name : {"fifo.gpl", "folder.gpl", "device.gpl"}) {
    ProgramRun run = ToolWithin({"palette", "export", d + "TEXTURE.PAL", d + name, "--force"});
    EXPECT_FALSE(run.timedOut) << name;
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
  }
  EXPECT_TRUE(S_ISFIFO(LStat(d + "fifo.gpl").st_mode));
  EXPECT_TRUE(S_ISDIR(LStat(d + "folder.gpl").st_mode));
  EXPECT_TRUE(S_ISCHR(Stat("/dev/null").st_mode));

  // sample refuses before it writes any of the three files.
  TempDir world;
  ASSERT_EQ(::mkfifo(world.File("TEXTURE.PAL").c_str(), 0644), 0);
  ProgramRun sample = ToolWithin({"sample", "--force", world.path().string()});
  EXPECT_EQ(sample.status, 1);
  EXPECT_NE(sample.err.find("TEXTURE.PAL: is a FIFO"), std::string::npos) << sample.err;
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(world.path())) ++entries;
  EXPECT_EQ(entries, 1);

  // Entries beside the targets: only what the test made.
  entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 6);
}

// Each command with a FIFO or a directory for one of its inputs: told at
// once, never waiting for a writer.
TEST(ToolProgram, AnInputThatIsNotARegularFileIsRefusedAtOnce) {
  TempDir dir;
  testing::WriteSample(dir);
  std::string d = dir.path().string() + "/";
  ASSERT_EQ(::mkfifo((d + "fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(d + "folder");
  for (const std::string input : {"fifo", "folder"}) {
    std::string in = d + input;
    std::vector<std::vector<std::string>> commands = {
        {"textures", "export", in, d + "TEXTURE.PAL", d + "out.png"},
        {"textures", "export", d + "TEXTURE.DAT", in, d + "out.png"},
        {"textures", "import", in, d + "TEXTURE.PAL", d + "OUT.DAT"},
        {"palette", "export", in, d + "out.gpl"},
        {"palette", "import", in, d + "OUT.PAL"},
        {"map", "render", in, d + "out.png"},
        {"map", "render", d + "MAP.DAT", in, d + "TEXTURE.PAL", d + "out.png"},
        {"map", "fix", in},
    };
    for (const std::vector<std::string>& command : commands) {
      ProgramRun run = ToolWithin(command);
      EXPECT_FALSE(run.timedOut) << command[0] << " " << command[1] << " on " << input;
      EXPECT_EQ(run.status, 1) << command[0] << " " << command[1] << " on " << input;
      EXPECT_NE(run.err.find(in + ": is a " + (input == "fifo" ? "FIFO" : "directory")),
                std::string::npos)
          << run.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(d + "out.png"));
}

// A texture file of 2 GiB (sparse, so it takes no disk): the tool reads the
// part the viewer uses, within an address space far smaller than the file.
TEST(ToolProgram, AHugeInputIsReadInBoundedMemory) {
  if (testing::BuiltWithSanitizer()) GTEST_SKIP() << "the sanitizers need the address space";
  TempDir dir;
  testing::WriteSample(dir);
  std::string textures = dir.File("TEXTURE.DAT");
  ASSERT_EQ(::truncate(textures.c_str(), off_t{2} << 30), 0);
  testing::RunOptions options;
  options.addressSpaceLimit = size_t{512} << 20;
  ProgramRun run = Tool(
      {"textures", "export", textures, dir.File("TEXTURE.PAL"), dir.File("sheet.png")}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("bytes after offset 57350 are not part of the sheet"), std::string::npos)
      << run.err;
}

TEST(ToolProgram, VersionAndHelp) {
  ProgramRun version = Tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("torveld-tool ") + TORVELD_VERSION + "\n");
  for (std::vector<std::string> command : {std::vector<std::string>{"sample"},
                                           {"check"},
                                           {"textures", "export"},
                                           {"textures", "import"},
                                           {"palette", "export"},
                                           {"palette", "import"},
                                           {"map", "render"},
                                           {"map", "fix"}}) {
    std::string words = command[0] + (command.size() > 1 ? " " + command[1] : "");
    command.push_back("--help");
    ProgramRun help = Tool(command);
    EXPECT_EQ(help.status, 0) << words;
    EXPECT_NE(help.out.find("Usage: torveld-tool " + words), std::string::npos) << help.out;
  }
  // map render's two forms.
  ProgramRun render = Tool({"map", "render", "--help"});
  EXPECT_NE(render.out.find("torveld-tool map render [--force] MAP.DAT MAP.png\n"),
            std::string::npos)
      << render.out;
  EXPECT_NE(
      render.out.find("torveld-tool map render [--force] MAP.DAT TEXTURE.DAT TEXTURE.PAL MAP.png"),
      std::string::npos)
      << render.out;
}

TEST(ToolProgram, UsageMistakesEndWithStatusTwoAndSayWhatWasWrong) {
  struct Mistake {
    std::vector<std::string> arguments;
    std::string says;
  } mistakes[] = {
      {{}, "torveld-tool: which command? sample, check, unpack, textures, palette or map"},
      {{"frobnicate"}, "torveld-tool: frobnicate: no such command; the commands are sample,"},
      {{"map", "frob"}, "torveld-tool: map frob: no such command; map takes render or fix"},
      {{"map"}, "torveld-tool: map: which one? render or fix"},
      {{"textures", "--force"}, "torveld-tool: textures: which one? export or import"},
      {{"map", "render", "a", "b", "c"}, "map render takes MAP.DAT MAP.png, or"},
      {{"check", "a", "b"}, "torveld-tool check: The following argument was not expected: b"},
      {{"textures", "export", "x"}, "torveld-tool textures export: TEXTURE.PAL is required"},
      {{"sample", "--forse", "x"},
       "torveld-tool sample: The following argument was not expected: --forse"},
      {{"palette", "export", "P", "colours.txt"}, "colours.txt: the format comes from the name"},
  };
  for (const Mistake& mistake : mistakes) {
    ProgramRun run = Tool(mistake.arguments);
    std::string words;
    for (const std::string& word : mistake.arguments) words += " " + word;
    EXPECT_EQ(run.status, 2) << words << "\n" << run.err;
    EXPECT_NE(run.err.find(mistake.says), std::string::npos) << words << "\n" << run.err;
  }
  // A missing input is not a usage mistake: status 1, naming the file.
  ProgramRun missing =
      Tool({"textures", "export", "/nonexistent/T.DAT", "/nonexistent/T.PAL", "out.png"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("/nonexistent/T.DAT: no such file"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace torveld::tool
