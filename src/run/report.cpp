#include "run/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "display/code_page_437.h"
#include "display/display.h"
#include "files/quoted.h"
#include "format/world_format.h"
#include "input/keyboard.h"
#include "input/standard_streams.h"

namespace torveld::run {

std::string ReportText(const engine::RunTimeError& error) {
  return "\r\n" + error.Describe() + "\r\n";
}

namespace {

// A path as a shell word: quoted when it holds anything but the plain
// characters of file names.
std::string ShellWord(const std::string& text) {
  // A name with bytes a terminal would take for commands: the shell's
  // $'...' word, which shows them as escapes.
  if (files::Quoted(text) != text) return files::Quoted(text);
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789/._-+,:@%") == std::string::npos;
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Console output: to `out` when it goes there, and onto the display.
void Show(display::Display* screen, std::FILE* out, const std::string& text) {
  if (out != nullptr) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
  }
  if (screen != nullptr) {
    screen->ConsoleWrite(display::ToCodePage437(text));
    screen->TextDrawn();
  }
}

// A palette that gives the text colour the colour of the background (an
// empty palette file makes all 256 black) would hide the report in the
// window: the text colour's register then takes its start-up colour.
void MakeTextLegible(display::Display& screen) {
  const uint8_t colour = screen.TextColour();
  const display::Palette& registers = screen.Registers();
  if (registers[colour] != registers[0]) return;
  display::PaletteEntry visible = display::DefaultPalette()[colour];
  if (visible == registers[0]) visible = display::DefaultPalette()[15];
  screen.WritePort(display::kPortPixelMask, 0xFF);
  screen.WritePort(display::kPortWriteIndex, colour);
  screen.WritePort(display::kPortPaletteData, visible.red);
  screen.WritePort(display::kPortPaletteData, visible.green);
  screen.WritePort(display::kPortPaletteData, visible.blue);
}

}  // namespace

std::string FailureReason(const engine::RunTimeError& error) {
  const engine::FailureCause& cause = error.cause();
  std::string what = cause.reason;
  if (error.number() == engine::kPathNotFound && cause.osError == ENOENT && what.empty()) {
    what = "the directory does not exist";
  } else if (cause.osError != 0) {
    what += (what.empty() ? "" : ": ") + std::string(std::strerror(cause.osError));
  }
  if (what.empty()) what = engine::ErrorMeaning(error.number());
  if (cause.path.empty()) what += " (run-time error " + std::to_string(error.number()) + ")";
  return what;
}

std::string InstalledSampleWorld() {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed || program.parent_path().filename() != "bin") return "";
  const std::filesystem::path world =
      program.parent_path().parent_path() / "share" / "torveld" / "sample-world";
  if (!std::filesystem::is_regular_file(world / format::kMapFileName, failed)) return "";
  return world.string();
}

std::string ExplainRunTimeError(const engine::RunTimeError& error) {
  return ExplainRunTimeError(error, InstalledSampleWorld());
}

std::string ExplainRunTimeError(const engine::RunTimeError& error, const std::string& sampleWorld) {
  const engine::FailureCause& cause = error.cause();
  const std::string what = FailureReason(error);
  if (cause.path.empty()) return "torveld: " + what + "\n";
  std::error_code ignored;
  const std::filesystem::path tried =
      std::filesystem::absolute(cause.path, ignored).lexically_normal();
  std::string directory = tried.parent_path().string();
  if (directory.empty()) directory = "/";
  // A world zip refused as a whole is checked as it is: the tool takes a zip
  // wherever it takes a directory, and the directory around it holds no world.
  std::string name = tried.filename().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool zip = name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
  std::string line = "torveld: " + files::Quoted(tried.filename().string()) + ": " + what +
                     " (looked in " + files::Quoted(directory) + "); try: torveld-tool check " +
                     ShellWord(zip ? tried.string() : directory);
  // No map at all: most likely no world here, so where one is to be had.
  if (error.number() == engine::kFileNotFound && tried.filename() == format::kMapFileName) {
    if (!sampleWorld.empty())
      line += ", torveld -C " + ShellWord(sampleWorld) + " (the sample world)";
    line += " or torveld-tool sample DIR (a world of your own in DIR)";
  }
  return line + "\n";
}

namespace {

// The report up to its request for a key, and whether that request is made
// (at a console or on a watched screen); *copy is where the request's copy
// on standard output goes (nullptr: nowhere).
bool ShowReport(const engine::RunTimeError& error, display::Display* screen, std::FILE* out,
                std::FILE* err, std::FILE** copy, bool keyAwaited) {
  // With a window the window is the console: the report is read there and
  // its key pressed there, whatever standard input and output are.
  const bool window = screen != nullptr && screen->Watched();
  if (window) MakeTextLegible(*screen);
  Show(screen, out, ReportText(error));
  const bool outToConsole = !input::IsRedirected(fileno(out));
  const bool asks = window || (!input::IsRedirected(STDIN_FILENO) && outToConsole);
  const std::string explanation = ExplainRunTimeError(error);
  // At a console the request that follows is the program's own, in German:
  // the English line says it first. (A window's is told where to press.)
  std::string line = explanation;
  if (asks && !window && keyAwaited) line.insert(line.size() - 1, "; press a key to end");
  std::fputs(line.c_str(), err);
  std::fflush(err);
  if (screen != nullptr) screen->ShowNote(explanation);
  *copy = nullptr;
  if (!asks) return false;
  // The prompt's copy on standard output only where standard output is the
  // console; a terminal beside a window is told where the key is wanted.
  *copy = outToConsole ? out : nullptr;
  Show(screen, *copy, "\r\nBeliebige Taste zum Fortsetzen drücken");
  return true;
}

}  // namespace

void BeginReport(const engine::RunTimeError& error, display::Display& screen, std::FILE* out,
                 std::FILE* err) {
  std::FILE* copy = nullptr;
  ShowReport(error, &screen, out, err, &copy, false);
}

void EndReport(display::Display& screen, std::FILE* out) {
  Show(&screen, input::IsRedirected(fileno(out)) ? nullptr : out, "\r\n");
}

std::string CreatedPaletteNote(const std::string& path) {
  std::error_code ignored;
  return "torveld: " +
         files::Quoted(std::filesystem::absolute(path, ignored).lexically_normal().string()) +
         " was missing and has been created empty: everything will show black\n";
}

int ReportRunTimeError(const engine::RunTimeError& error, display::Display* screen,
                       input::Keyboard* keyboard, std::FILE* out, std::FILE* err) {
  std::FILE* copy = nullptr;
  if (ShowReport(error, screen, out, err, &copy, keyboard != nullptr)) {
    const bool window = screen != nullptr && screen->Watched();
    if (window && !screen->KeysWhere().empty()) {
      std::fprintf(err, "torveld: press a key in %s to end\n", screen->KeysWhere().c_str());
      std::fflush(err);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (keyboard != nullptr) {
      keyboard->DiscardPendingKeys();
      keyboard->WaitForAnyKey();
    }
    Show(screen, copy, "\r\n");
  }
  return error.number();
}

}  // namespace torveld::run
