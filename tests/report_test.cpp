#include "app/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "display/code_page_437.h"
#include "engine/runtime_error.h"
#include "support/temp_dir.h"

namespace torveld::app {
namespace {

TEST(Report, ExactBytesOnTheConsole) {
  testing::TempDir dir;
  std::string path = dir.File("out");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  int status = ReportRunTimeError(engine::RunTimeError(engine::kOverflow, {0x0001, 0x002A}), out);
  std::fclose(out);
  EXPECT_EQ(status, 6);
  EXPECT_EQ(dir.Read("out"),
            "\r\n\xC3\x9C"
            "berlauf in Modul TORVELD2 an Adresse 0001:002A\r\n");
}

// Each number the system raises has a message of its own, and the display's
// code page holds every letter of it, so the report on the screen reads as
// it does on the console. (The exact texts are pinned where the failures
// really happen: the end-to-end and window tests.)
TEST(Report, EveryNumberHasItsOwnMessageTheScreenCanShow) {
  const int numbers[] = {5, 6, 7, 11, 53, 54, 62, 67, 70, 75, 76};
  const std::string unknown = engine::ErrorMessage(0);
  std::set<std::string> messages;
  for (int number : numbers) {
    const std::string message = engine::ErrorMessage(number);
    EXPECT_NE(message, unknown) << number;
    EXPECT_TRUE(messages.insert(message).second) << number << " shares its message";
    EXPECT_EQ(display::ToCodePage437(message).find('?'), std::string::npos) << message;
  }
}

TEST(Report, LocationNamesTheModuleAndLine) {
  engine::RunTimeError error(engine::kDivisionByZero);
  EXPECT_EQ(error.location().offset, __LINE__ - 1);
  EXPECT_EQ(error.location().segment, 0xFFFF);  // a test file is not one of the modules
  EXPECT_EQ(error.Describe().substr(0, 19), "Division durch Null");
}

// The module table names the source files whose steps can fail: each name
// is a file of the program, and every file that raises an error (or reaches
// the numbers' checks) has a number, so its reports lead to it.
TEST(Report, ModulesAreTheSourceFilesThatCanFail) {
  namespace fs = std::filesystem;
  std::set<std::string> stems;
  std::set<std::string> failing;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(TORVELD_SOURCE_DIR) / "src")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    stems.insert(path.stem().string());
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // A run-time error is raised by Fail with one of the error numbers, or
    // by the numeric operations.
    static const std::regex kRaise(R"(\bFail\((engine::)?k[A-Z])");
    const bool raises = std::regex_search(text, kRaise) ||
                        text.find("#include \"engine/numeric.h\"") != std::string::npos;
    if (raises && path.stem() != "runtime_error") failing.insert(path.stem().string());
  }
  std::set<std::string> modules;
  for (std::string_view name : engine::Modules()) {
    EXPECT_TRUE(stems.count(std::string(name))) << name << " is no source file";
    modules.insert(std::string(name));
  }
  for (const std::string& stem : failing)
    EXPECT_TRUE(modules.count(stem)) << stem << " has no number";
  EXPECT_EQ(modules.size(), engine::Modules().size()) << "a name is listed twice";
}

TEST(Report, RedirectedMeansFilePipeOrSocket) {
  testing::TempDir dir;
  int file = ::open(dir.Write("f", "x").c_str(), O_RDONLY);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int null = ::open("/dev/null", O_RDONLY);
  EXPECT_TRUE(IsRedirected(file));
  EXPECT_TRUE(IsRedirected(pipeEnds[0]));
  EXPECT_TRUE(IsRedirected(sockets[0]));
  EXPECT_FALSE(IsRedirected(null));  // a character device counts as the console
  for (int fd : {file, pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], null}) ::close(fd);
}

}  // namespace
}  // namespace torveld::app
