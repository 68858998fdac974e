/*
 * Turns the argument list into a ProgramOptions and an answer: -1 to go on, or the exit status to
 * end with. The options are declared first and bound to fields and locals, then app.parse fills
 * them and runs their checks. Last come the tests that need the parsed line: empty names, a real
 * terminal for --terminal, the note on window options, and the key texts. An option's count,
 * reached through its pointer, tells a value that was given from a default.
 */
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "engine/real_format.h"
#include "input/key_source.h"

namespace torveld::app {

namespace {

// An option text that begins with "=" or "[=" belongs to the option's name
// with no space between: "--gif-aspect[=N]" is the form the parser takes.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string& text = option->get_option_text();
    if (text.starts_with("=") || text.starts_with("[=")) return text;
    // A flag's line is its name alone (not "Excludes: ..."): the help's
    // text says what goes with what.
    if (text.empty() && option->get_expected_max() == 0) return {};
    // A text such as FILE goes the library's own way, which puts a space before it: --gif FILE.
    return CLI::Formatter::make_option_opts(option);
  }
};

}  // namespace

int ParseCommandLine(int argc, char** argv, ProgramOptions& options) {
  CLI::App app{
      "Torveld: a textured ray-casting viewer for 16 x 16 grid worlds.\n"
      "Reads MAP.DAT, TEXTURE.PAL and TEXTURE.DAT from the current directory (or -C DIR).\n"
      "Keys: 4 and 6 turn, 8 and 2 step, Escape leaves (the cursor keys too with --arrow-keys).\n"
      "In the window: Alt+Enter toggles fullscreen, Print Screen saves torveld-NNNN.png in the\n"
      "current directory, closing the window leaves as Escape does. A gamepad walks the window\n"
      "too: the d-pad and the left stick give 8, 2, 4 and 6, B and Back give Escape (a pad SDL\n"
      "knows no mapping for is ignored, with a note). The keys come from the window (after\n"
      "--keys), or with --headless from standard input: a pipe, a file or the terminal, where\n"
      "Ctrl-C interrupts and Ctrl-D ends the keys. --terminal draws the view in the terminal\n"
      "itself, its keys as with --headless.",
      "torveld"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(
      "Exit status: 0 after Escape, the close button or the end of the keys; the run-time\n"
      "error's number after a run-time error (53 a missing file, ...); 1 when a frame cannot be\n"
      "written or --frames holds an earlier run's frames or another run's; 2 for a mistake on\n"
      "the command line;\n"
      "128 + the signal after Ctrl-C (130), SIGTERM (143) or SIGHUP (129).");
  app.set_version_flag("--version", std::string("torveld ") + TORVELD_VERSION +
                                        " (reals: " + engine::kRealArithmetic + ")");
  // Bound by reference and filled during app.parse, so it has to live in this scope. The escapes
  // are decoded after the parse, where a bad one gets a message of its own.
  std::string keyText;
  auto* headlessOption = app.add_flag(
      "--headless", options.headless,
      "Draw into memory only; no window is opened. Keys come from standard input "
      "(a pipe, a file or the terminal). With a window, standard input is never read.");
  // --- the terminal display ----------------------------------------------------
  auto* terminalOption =
      app.add_option("--terminal", options.terminalDrawing,
                     "Draw the view in the terminal it runs in (standard output), at the "
                     "terminal's size; keys as with --headless. MODE: auto (sixel or kitty "
                     "graphics where the terminal has them, else symbols), symbols, sixel or "
                     "kitty")
          ->expected(0, 1)
          ->default_str("auto")
          ->check(CLI::IsMember({"auto", "symbols", "sixel", "kitty"}))
          ->excludes(headlessOption)
          ->option_text("[=MODE]");
  auto* directoryOption =
      app.add_option(
             "-C,--directory", options.directory,
             "Read the world files from DIR (and create a missing palette there), or from a "
             "world zip: DIR names a zip holding them at its top or in one folder")
          ->option_text("DIR");
  auto* framesOption =
      app.add_option("--frames", options.framesDirectory,
                     "Write every frame as DIR/frame-00000.png, frame-00001.png, ...")
          ->option_text("DIR");
  auto* keysOption =
      app.add_option("--keys", keyText,
                     "Take the keys from TEXT (escapes: \\e \\r \\n \\t \\\\ \\0 \\xNN; "
                     "\\x00 and the next byte are one key, \\x00\\x48 the up arrow); "
                     "headless, the program ends after the last one, in a window its "
                     "keyboard goes on")
          ->option_text("TEXT");
  app.add_flag("--arrow-keys", options.arrowKeys,
               "The cursor keys act as 8, 2, 4 and 6 (step forward, step back, turn left, "
               "turn right); without it they only redraw, as on the PC");
  app.add_flag("--fullscreen", options.fullscreen, "Start in desktop fullscreen (window)");
  app.add_flag("--integer-scaling", options.integerScaling,
               "Scale the window's picture by whole multiples only");
  app.add_flag("--square-pixels", options.squarePixels,
               "Show 320 x 200 with square pixels instead of the 4:3 shape of a CRT");
  app.add_option("--scale", options.scale,
                 "Window size as a multiple of 320 x 240 (of 320 x 200 with --square-pixels), "
                 "1 to 32; capped to what fits the desktop")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // A returned text is the complaint that becomes the parse error; an empty string lets
            // the value pass.
            int value = 0;
            const char* end = text.data() + text.size();
            auto [stop, problem] = std::from_chars(text.data(), end, value);
            // from_chars reports out of range for a long number with a tail too, so the characters
            // are checked: 99999999999 is out of range, 99999999999x is not a whole number.
            const bool digits =
                !text.empty() && text.find_first_not_of("+-0123456789") == std::string::npos;
            if (problem == std::errc::result_out_of_range && digits) {
              return text + ": out of range; the scale is 1 to 32";
            }
            // Comparing stop with end catches a tail, as in 3x or 2.5. +5 fails here too, because
            // from_chars takes no plus sign, while -5 is read as a number and fails the range test
            // below.
            if (problem != std::errc() || stop != end) return text + ": not a whole number";
            if (value < 1 || value > 32) return text + ": not between 1 and 32";
            return {};
          },
          "N", "whole number 1..32"))
      ->option_text("N");
  app.add_flag("--screenshot-aspect", options.screenshotAspect,
               "Print Screen saves 1600 x 1200 pictures at the 4:3 shape");

  // --- recording and sharing a walk ------------------------------------------
  std::string keysFile;
  // The two key options exclude each other, so haveKeys below stands for one source, either
  // options.keys or options.keyFile.
  auto* keysFileOption =
      app.add_option("--keys-file", keysFile,
                     "Take the keys from FILE, written as for --keys (newlines in the file "
                     "are ignored), as --keys would")
          ->option_text("FILE")
          ->excludes(keysOption);
  auto* recordKeysOption =
      app.add_option("--record-keys", options.recordKeysPath,
                     "Write every key the run takes to FILE as it is taken, in the form "
                     "--keys-file reads")
          ->option_text("FILE");
  auto* gifOption =
      app.add_option("--gif", options.gifPath,
                     "Write the run as a looping animated GIF: every frame, one frame time a key")
          ->option_text("FILE");
  // GIF keeps a delay as a 16-bit count of hundredths of a second: 20 ms is 2, the default 150 ms
  // is 15, and the upper limit of 600000 ms is 60000, which still fits below 65535. Without --gif
  // the option is a usage error.
  app.add_option("--gif-delay", options.gifDelay,
                 "The GIF's time per key in milliseconds (default 150)")
      ->check(CLI::Range(20, 600000))
      ->needs(gifOption)
      ->option_text("MS");
  // Given without a value, the option takes its default_str, 1. N = 2 makes each of the 320 x 200
  // pixels a block of 10 x 12, so the picture is 3200 x 2400.
  app.add_option("--gif-aspect", options.gifAspect,
                 "Each pixel of the GIF a block of 5 x 6 (1600 x 1200, the 4:3 shape); "
                 "--gif-aspect=N makes it 5N x 6N (N up to 4)")
      ->expected(0, 1)
      ->default_str("1")
      ->check(CLI::Range(1, 4))
      ->needs(gifOption)
      ->option_text("[=N]");
  app.add_flag("--force", options.force,
               "Replace the --record-keys and --gif files if they exist (a link there is "
               "followed only when it is your own); with --frames, remove the frame-NNNNN.png "
               "files an earlier run left in DIR (without it such a directory is refused). An "
               "output that is a file the run reads is refused all the same");
  // The handlers go from special to general: in CLI11 the help and version requests are
  // ParseErrors too, and would end as usage errors if the last handler came first. For those two,
  // app.exit prints the text and gives status 0.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& request) {
    return app.exit(request);
  } catch (const CLI::CallForVersion& request) {
    return app.exit(request);
  } catch (const CLI::ParseError& error) {
    // Every mistake on the command line is status 2, with what was wrong.
    std::string what = error.what();
    // "--scale: 1 required INT:N missing": the value after an option is
    // missing; it is named as the help names it.
    std::smatch missing;
    // For --gif with nothing after it the message becomes "--gif needs a value after it: --gif
    // FILE", with the last word taken from the option's own help text. Messages of another shape
    // pass through unchanged.
    if (std::regex_match(what, missing, std::regex("^(-[-A-Za-z]+): 1 required \\S+ missing$"))) {
      const std::string name = missing[1];
      // The lookup must not throw inside this handler, since the exception would leave the
      // function; an unknown name gives null and the word VALUE instead.
      const CLI::Option* option = app.get_option_no_throw(name);
      const std::string value = option != nullptr ? option->get_option_text() : "VALUE";
      what = name + " needs a value after it: " + name + " " + value;
    }
    what = std::regex_replace(what, std::regex("^The following argument was not expected: "),
                              "unknown option or stray argument: ");
    std::fprintf(stderr, "torveld: %s\nRun torveld --help for the options.\n", what.c_str());
    return kUsageError;
  }
  // An empty name would write nothing and say nothing.
  for (const CLI::Option* option :
       {directoryOption, framesOption, keysFileOption, recordKeysOption, gifOption}) {
    // The count is tested first because an option that was left out has no name either. --keys is
    // not in the list: an empty text there is a valid run without keys.
    if (option->count() > 0 && option->as<std::string>().empty()) {
      std::fprintf(stderr, "torveld: %s: an empty name\nRun torveld --help for the options.\n",
                   option->get_name().c_str());
      return kUsageError;
    }
  }
  options.terminal = terminalOption->count() > 0;
  // Only standard output is tested, as the view is drawn there; standard input may still be a pipe
  // that brings the keys.
  if (options.terminal && ::isatty(STDOUT_FILENO) != 1) {
    std::fputs(
        "torveld: --terminal: standard output is not a terminal; use --headless to run "
        "without a display\nRun torveld --help for the options.\n",
        stderr);
    return kUsageError;
  }
  // The window's options do nothing without a window: one note names them.
  if (options.headless || options.terminal) {
    // This is a note and the run goes on. --headless and --terminal exclude each other, so the
    // message names the one that was given.
    std::vector<std::string> unused;
    for (const char* name : {"--fullscreen", "--integer-scaling", "--square-pixels", "--scale",
                             "--screenshot-aspect"}) {
      if (app.count(name) > 0) unused.push_back(name);
    }
    if (!unused.empty()) {
      std::string list;
      for (size_t i = 0; i < unused.size(); ++i) {
        // The first name gets no separator, the last one "and", those between a comma:
        // "--fullscreen, --square-pixels and --scale" for three, "--fullscreen and --scale" for
        // two.
        list += (i == 0 ? "" : i + 1 == unused.size() ? " and " : ", ") + unused[i];
      }
      std::fprintf(stderr, "torveld: note: %s %s for the window; with %s %s nothing\n",
                   list.c_str(), unused.size() == 1 ? "is" : "are",
                   options.terminal ? "--terminal" : "--headless",
                   unused.size() == 1 ? "it does" : "they do");
    }
  }
  // The count decides, not the text: --keys "" sets haveKeys with no keys in it, which is how the
  // start-up benchmark gets a run of a single frame.
  if (keysOption->count() > 0) {
    try {
      options.keys = input::DecodeKeyEscapes(keyText);
    } catch (const input::KeyInputError& problem) {
      std::fprintf(stderr, "torveld: --keys: %s\n", problem.what());
      return kUsageError;
    }
    options.haveKeys = true;
  }
  if (keysFileOption->count() > 0) {
    try {
      // Opened while the command line is still being checked, so a KeyInputError from it ends with
      // the usage status before the run begins.
      options.keyFile = input::OpenKeyFile(keysFile);
    } catch (const input::KeyInputError& problem) {
      std::fprintf(stderr, "torveld: --keys-file: %s\n", problem.what());
      return kUsageError;
    }
    options.haveKeys = true;
    options.keysFilePath = keysFile;
  }
  // No exit status is -1, so the caller cannot mistake it for the 0 of --help.
  return -1;
}

}  // namespace torveld::app
