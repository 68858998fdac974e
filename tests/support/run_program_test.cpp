// The tests' own way of running a program as the unprivileged user: a
// program that user cannot reach where it is (a build under /root, mode
// 0700) is run from a copy it reaches, as that user, not skipped.
#include "support/run_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace torveld {
namespace {

TEST(RunProgram, AsTheUnprivilegedUserAProgramOnlyRootReachesRunsFromACopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hide a directory from nobody";
  testing::TempDir dir;
  const std::filesystem::path hidden = dir.path() / "root-only" / "build";
  std::filesystem::create_directories(hidden);
  ASSERT_EQ(::chmod((dir.path() / "root-only").c_str(), 0700), 0);
  struct {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    std::string output;  // what its standard output starts with
  } cases[] = {
      {"who runs it", "/usr/bin/id", {"-u"}, "65534\n"},
      {"the project's own program", TORVELD_TOOL_BINARY, {"--version"}, "torveld-tool "},
      // A wrapper script, as a cross build hands its programs to the
      // emulator, whose program is out of reach too.
      {"a wrapper of a program out of reach", "", {"-u"}, "65534\n"},
  };
  for (const auto& c : cases) {
    std::string copy;
    if (c.program.empty()) {
      const std::string wrapped = (hidden / "wrapped-id").string();
      std::filesystem::copy_file("/usr/bin/id", wrapped,
                                 std::filesystem::copy_options::overwrite_existing);
      copy = (hidden / "wrapper").string();
      std::ofstream(copy) << "#!/bin/sh\nexec '" << wrapped << "' \"$@\"\n";
      ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    } else {
      copy = (hidden / std::filesystem::path(c.program).filename()).string();
      std::filesystem::copy_file(c.program, copy,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // Out of the unprivileged user's reach, as the test shows first.
    EXPECT_NE(
        testing::RunAsUnprivilegedUser([&] { return ::access(copy.c_str(), X_OK) == 0 ? 0 : 1; }),
        0)
        << c.name;
    testing::RunOptions asUser;
    asUser.unprivileged = true;
    asUser.timeoutSeconds = 60;
    const testing::ProgramRun run = testing::RunProgram(copy, c.arguments, asUser);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out.substr(0, c.output.size()), c.output) << c.name << ": " << run.out;
    // The same program run again uses the same copy.
    EXPECT_EQ(testing::ReachableByUnprivilegedUser(copy),
              testing::ReachableByUnprivilegedUser(copy));
    EXPECT_NE(testing::ReachableByUnprivilegedUser(copy), copy) << c.name;
  }
}

}  // namespace
}  // namespace torveld
