// UTF-8 text as the code page the display's font draws: the report's text on
// the screen.
#include "display/code_page_437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace torveld::display {
namespace {

TEST(CodePage437, TextAsTheFontsCodes) {
  struct {
    const char* name;
    std::string utf8;
    std::string codes;
  } cases[] = {
      {"AsciiAndLineEndsAsTheyAre", "Adresse 0003:005D\r\n", "Adresse 0003:005D\r\n"},
      {"GermanLetters", "Überlauf drücken ä ö ß Ä Ö",
       "\x9A"
       "berlauf dr\x81"
       "cken \x84 \x94 \xE1 \x8E \x99"},
      {"BeyondTheLetters", "½ ° µ é ñ", "\xAB \xF8 \xE6 \x82 \xA4"},
      {"MissingFromTheCodePageIsAQuestionMark", "\xE2\x82\xAC 5", "? 5"},
      {"MalformedBytesAreSkipped", "a\x80\xC3", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToCodePage437(c.utf8), c.codes) << c.name;
}

// Every code of the upper half from its character, checked against the C
// library's own table, through UTF-8 as the report's text comes.
TEST(CodePage437, TheWholeUpperHalfAgreesWithTheCLibrary) {
  iconv_t convert = iconv_open("UTF-8", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* inPointer = &in;
    char* outPointer = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1));
    EXPECT_EQ(ToCodePage437(std::string(out, outPointer)), std::string(1, in)) << "byte " << byte;
  }
  iconv_close(convert);
}

}  // namespace
}  // namespace torveld::display
