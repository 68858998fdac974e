#include "app/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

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

// The plain English line beside the classic report.
TEST(Report, EnglishLineNamesTheFileTheReasonAndTheCheck) {
  struct {
    const char* name;
    engine::RunTimeError error;
    std::string line;
  } cases[] = {
      {"the operating system's reason",
       engine::RunTimeError(53).Because({"/w/MAP.DAT", ENOENT, ""}),
       "torveld: MAP.DAT: No such file or directory (looked in /w); try: torveld-tool check /w\n"},
      {"a reason in words, a directory to quote",
       engine::RunTimeError(54).Because({"/my world/TEXTURE.DAT", 0, "too short"}),
       "torveld: TEXTURE.DAT: too short (looked in /my world); try: torveld-tool check "
       "'/my world'\n"},
      {"both", engine::RunTimeError(67).Because({"/w/TEXTURE.PAL", ENOSPC, "cannot be created"}),
       "torveld: TEXTURE.PAL: cannot be created: No space left on device (looked in /w); try: "
       "torveld-tool check /w\n"},
      {"a missing directory",
       engine::RunTimeError(76).Because({"/w/x/../TEXTURE.PAL", ENOENT, ""}),
       "torveld: TEXTURE.PAL: the directory does not exist (looked in /w); try: torveld-tool "
       "check /w\n"},
      {"no file", engine::RunTimeError(6), "torveld: a number grew too large for its format "
                                           "(run-time error 6)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExplainRunTimeError(c.error), c.line) << c.name;
}

TEST(Report, MessagesOfEveryNumber) {
  struct {
    int number;
    const char* message;
  } cases[] = {{5, "Unzulässiger Funktionsaufruf"},
               {6, "Überlauf"},
               {7, "Speicherkapazität reicht nicht aus"},
               {11, "Division durch Null"},
               {53, "Datei nicht gefunden"},
               {54, "Falscher Dateimodus"},
               {62, "Eingabe nach Dateiende"},
               {67, "Zu viele Dateien"},
               {70, "Zugriff nicht gestattet"},
               {75, "Pfad-/Datei-Zugriffsfehler"},
               {76, "Pfad nicht gefunden"}};
  for (const auto& c : cases) EXPECT_STREQ(engine::ErrorMessage(c.number), c.message);
}

TEST(Report, LocationNamesTheModuleAndLine) {
  engine::RunTimeError error(engine::kDivisionByZero);
  EXPECT_EQ(error.location().offset, __LINE__ - 1);
  EXPECT_EQ(error.location().segment, 0xFFFF);  // a test file is not one of the modules
  EXPECT_EQ(error.Describe().substr(0, 19), "Division durch Null");
}

TEST(Report, CodePage437ForTheDisplaysFont) {
  EXPECT_EQ(ToCodePage437("Überlauf drücken ä ö ß"),
            "\x9A"
            "berlauf dr\x81"
            "cken \x84 \x94 \xE1");
  EXPECT_EQ(ToCodePage437("\xE2\x82\xAC"), "?");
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
