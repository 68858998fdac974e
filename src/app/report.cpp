#include "app/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "display/display.h"
#include "display/keyboard.h"

namespace torveld::app {

bool IsRedirected(int fileDescriptor) {
  struct stat info {};
  if (::fstat(fileDescriptor, &info) != 0) return false;  // closed: nothing to redirect to
  return S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

std::string ReportText(const engine::RunTimeError& error) {
  return "\r\n" + error.Describe() + "\r\n";
}

std::string ToCodePage437(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The two-byte sequences of Latin-1 letters the messages use.
    unsigned code = 0;
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (length == 2 && i + 1 < utf8.size()) {
      code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
    }
    switch (code) {
      case 0xFC:
        out += '\x81';
        break;  // ü
      case 0xE4:
        out += '\x84';
        break;  // ä
      case 0xF6:
        out += '\x94';
        break;  // ö
      case 0xDC:
        out += '\x9A';
        break;  // Ü
      case 0xC4:
        out += '\x8E';
        break;  // Ä
      case 0xD6:
        out += '\x99';
        break;  // Ö
      case 0xDF:
        out += '\xE1';
        break;  // ß
      default:
        out += '?';
        break;
    }
    i += length;
  }
  return out;
}

namespace {

void Show(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  if (display::screen != nullptr) {
    display::screen->ConsoleWrite(ToCodePage437(text));
    display::screen->TextDrawn();
  }
}

}  // namespace

int ReportRunTimeError(const engine::RunTimeError& error, std::FILE* out) {
  Show(out, ReportText(error));
  if (!IsRedirected(STDIN_FILENO) && !IsRedirected(fileno(out))) {
    Show(out, "\r\nBeliebige Taste zum Fortsetzen drücken");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (display::keyboard != nullptr) {
      display::keyboard->DiscardPendingKeys();
      display::keyboard->WaitForAnyKey();
    }
    Show(out, "\r\n");
  }
  return error.number();
}

}  // namespace torveld::app
