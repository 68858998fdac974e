// Names and lines shown safely: what a terminal would take for a command is
// shown as an escape, the rest as it is, and the shell reads the quoted form
// back as the very bytes.
#include "files/quoted.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tool_fixtures.h"
#include "support/world.h"

namespace torveld::files {
namespace {

// True when no byte of `text` but the line ends (the report's are CR LF) is
// one a terminal acts on.
bool Inert(const std::string& text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F) return false;
  }
  return text.find("\xC2\x9B") == std::string::npos;  // CSI, the C1 control
}

TEST(Quoted, ControlsDelAndInvalidUtf8AreEscapesAndTheShellReadsThemBack) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"/tmp/world/MAP.DAT", "/tmp/world/MAP.DAT"},
      {"it's a world", "it's a world"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8D", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8D"},
      {"dir\x1B[2J", "$'dir\\033[2J'"},
      {"\x1B]0;owned\x07", "$'\\033]0;owned\\007'"},
      {"del\x7F", "$'del\\177'"},
      {"tab\there\nline\r", "$'tab\\there\\nline\\r'"},
      {"bad\xFF", "$'bad\\377'"},
      {"overlong\xC0\x80", "$'overlong\\300\\200'"},
      {"csi\xC2\x9B"
       "2J",
       "$'csi\\302\\2332J'"},
      {"surrogate\xED\xA0\x80", "$'surrogate\\355\\240\\200'"},
      {"cut\xE2\x82", "$'cut\\342\\202'"},
      {"quote' and \\ \x01", "$'quote\\' and \\\\ \\001'"},
      {"caf\xC3\xA9\x1B", "$'caf\xC3\xA9\\033'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string shown = Quoted(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(Inert(shown));
    // The shell reads the quoted word back as the very bytes.
    if (shown != c.text) {
      testing::ProgramRun back = testing::RunProgram("/bin/bash", {"-c", "printf %s " + shown});
      EXPECT_EQ(back.out, c.text);
    }
  }
}

// Both programs, a directory named with escape sequences and a palette whose
// line sets the terminal's title: every message says what is there, with
// nothing a terminal would act on.
TEST(Quoted, NoMessageOfEitherProgramCarriesATerminalCommand) {
  testing::TempDir dir;
  const std::string hostile = dir.File("w\x1B[2J\x1B]0;owned\x07");
  const std::string gpl = dir.Write("bad.gpl", "GIMP Palette\n\x1B]0;owned\x07\n");
  struct Case {
    const char* what;
    bool tool;
    std::vector<std::string> arguments;
  } cases[] = {
      {"a missing world", false, {"--headless", "-C", hostile, "--keys", "8"}},
      {"a GIF in a missing directory",
       false,
       {"--headless", "-C", dir.path().string(), "--keys", "8", "--gif", hostile + "/x.gif"}},
      {"check", true, {"check", hostile}},
      {"a .gpl line", true, {"palette", "import", gpl, dir.File("TEXTURE.PAL")}},
      {"sample under a file", true, {"sample", gpl + "/w\x1B[2J"}},
  };
  testing::WriteSample(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ProgramRun run =
        testing::RunProgram(c.tool ? TORVELD_TOOL_BINARY : TORVELD_BINARY, c.arguments);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(Inert(run.output())) << run.output();
    EXPECT_NE(run.output().find("\\033"), std::string::npos) << run.output();
  }
}

}  // namespace
}  // namespace torveld::files
