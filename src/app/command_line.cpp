#include <CLI/CLI.hpp>

#include "app/key_source.h"
#include "app/program.h"

namespace torveld::app {

int ParseCommandLine(int argc, char** argv, ProgramOptions& options) {
  CLI::App app{
      "Torveld: a textured ray-casting viewer for 16 x 16 grid worlds.\n"
      "Reads MAP.DAT, TEXTURE.PAL and TEXTURE.DAT from the current directory (or -C DIR).\n"
      "Keys: 4 and 6 turn, 8 and 2 step, Escape leaves.",
      "torveld"};
  app.set_version_flag("--version", std::string("torveld ") + TORVELD_VERSION);
  std::string keyText;
  app.add_flag("--headless", options.headless,
               "Draw into memory only; no window is opened. Keys come from standard input.");
  app.add_option("-C,--directory", options.directory,
                 "Read the world files from DIR (and create a missing palette there)")
      ->option_text("DIR");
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
  app.add_flag("--fullscreen", options.fullscreen, "Start in desktop fullscreen (window)");
  app.add_flag("--integer-scaling", options.integerScaling,
               "Scale the window's picture by whole multiples only");
  app.add_flag("--square-pixels", options.squarePixels,
               "Show 320 x 200 with square pixels instead of the 4:3 shape of a CRT");
  app.add_option("--scale", options.scale,
                 "Window size as a multiple of 320 x 240 (of 320 x 200 with --square-pixels)")
      ->check(CLI::Range(1, 32))
      ->option_text("N");
  app.add_flag("--screenshot-aspect", options.screenshotAspect,
               "Print Screen saves 1600 x 1200 pictures at the 4:3 shape");

  // --- recording and sharing a walk ------------------------------------------
  std::string keysFile;
  auto* keysFileOption =
      app.add_option("--keys-file", keysFile,
                     "Take the keys from FILE, written as for --keys (newlines in the file "
                     "are ignored), as --keys would")
          ->option_text("FILE")
          ->excludes(keysOption);
  app.add_option("--record-keys", options.recordKeysPath,
                 "Write every key the run takes to FILE as it is taken, in the form "
                 "--keys-file reads")
      ->option_text("FILE");
  auto* gifOption =
      app.add_option("--gif", options.gifPath,
                     "Write the run as a looping animated GIF: every frame, one frame time a key")
          ->option_text("FILE");
  app.add_option("--gif-delay", options.gifDelay,
                 "The GIF's time per key in milliseconds (default 150)")
      ->check(CLI::Range(20, 600000))
      ->needs(gifOption)
      ->option_text("MS");
  app.add_option("--gif-aspect", options.gifAspect,
                 "Each pixel of the GIF a block of 5 x 6 (1600 x 1200, the 4:3 shape), or "
                 "with =N of 5N x 6N (N up to 4)")
      ->expected(0, 1)
      ->default_str("1")
      ->check(CLI::Range(1, 4))
      ->needs(gifOption)
      ->option_text("[=N]");
  app.add_flag("--force", options.force, "Replace the --record-keys and --gif files if they exist");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  if (keysOption->count() > 0) {
    std::string problem;
    std::optional<std::vector<std::string>> keys = DecodeKeyEscapes(keyText, &problem);
    if (!keys) {
      std::fprintf(stderr, "torveld: --keys: %s\n", problem.c_str());
      return 2;
    }
    options.haveKeys = true;
    options.keys = std::move(*keys);
  }
  if (keysFileOption->count() > 0) {
    std::string problem;
    std::optional<std::vector<std::string>> keys = ReadKeyFile(keysFile, &problem);
    if (!keys) {
      std::fprintf(stderr, "torveld: --keys-file: %s\n", problem.c_str());
      return 2;
    }
    options.haveKeys = true;
    options.keys = std::move(*keys);
  }
  return -1;
}

}  // namespace torveld::app
