/*
 * Reports a run-time error on a stream and on the display if one exists, then, when neither
 * standard input nor that stream is redirected, asks for a key and waits before returning the
 * error's number.
 */
#include "app/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "display/code_page_437.h"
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

namespace {

void Show(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  if (display::screen != nullptr) {
    // The stream gets the text as it is, but the display takes code page 437, where "ü" is one
    // byte.
    display::screen->ConsoleWrite(display::ToCodePage437(text));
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
      // Drops keys pressed before or during the pause, so they cannot answer the prompt.
      display::keyboard->DiscardPendingKeys();
      display::keyboard->WaitForAnyKey();
    }
    Show(out, "\r\n");
  }
  return error.number();
}

}  // namespace torveld::app
