#include "input/page_keys.h"

namespace torveld::input {
namespace {

// The first character of UTF-8 text, and whether it is the text's only one:
// a key name ("Shift", "Dead", "Unidentified") is longer than one character.
bool SingleCharacter(std::string_view utf8, char32_t* character) {
  if (utf8.empty()) return false;
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (utf8.size() != length) return false;
  char32_t c = length == 1   ? lead
               : length == 2 ? lead & 0x1F
               : length == 3 ? lead & 0x0F
                             : lead & 0x07;
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
  *character = c;
  return true;
}

}  // namespace

std::vector<std::string> PageKeys::KeyDown(const BrowserKeyDown& down,
                                           input::WindowCommand* command) {
  const uint16_t usage = input::UsageOfCode(down.code);
  if (usage == input::kUsageLeftAlt) leftAltDown_ = true;
  char32_t typed = 0;
  const bool typesOne = SingleCharacter(down.key, &typed);

  input::KeyEvent event;
  event.key = input::KeyAtUsage(usage);
  event.letter = input::LetterAt(usage, typesOne ? typed : 0);
  event.shift = down.shift;
  // Only the left Alt is Alt; AltGr (reported by some systems as Ctrl + Alt)
  // is neither Alt nor Ctrl.
  event.alt = down.alt && leftAltDown_ && !down.altGraph;
  event.ctrl = down.ctrl && !down.altGraph;
  event.numLock = down.numLock;
  if (command != nullptr) *command = input::CommandFor(event);

  // The browser's key down carries its typed character with it: the key down
  // first, then that character as the typed text that follows.
  assembler_.KeyDown(event, usage, 0);
  if (typesOne) {
    const std::string utf8(down.key);
    assembler_.TypedText(utf8, 0);
  }
  // The browser repeats held keys itself.
  assembler_.StopRepeat();
  std::vector<std::string> texts;
  while (assembler_.HasText()) texts.push_back(assembler_.Take());
  return texts;
}

void PageKeys::KeyUp(std::string_view code) {
  const uint16_t usage = input::UsageOfCode(code);
  if (usage == input::kUsageLeftAlt) leftAltDown_ = false;
  assembler_.KeyUp(usage, 0);
}

}  // namespace torveld::input
