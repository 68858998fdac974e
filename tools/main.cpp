// torveld-tool: the sample world, a checker for worlds, and conversions of
// the texture, palette and map files to and from pictures.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "files/exit_cleanup.h"
#include "files/quoted.h"
#include "format/world_format.h"
#include "process/signals.h"
#include "tool/map_fix.h"
#include "tool/map_render.h"
#include "tool/palette_convert.h"
#include "tool/png_io.h"
#include "tool/sample_writer.h"
#include "tool/texture_sheet.h"
#include "tool/tool_error.h"
#include "tool/tool_files.h"
#include "tool/world_probe.h"
#include "tool/world_unpack.h"

namespace {

using namespace torveld::tool;
namespace format = torveld::format;
namespace files = torveld::files;
namespace check = torveld::check;
namespace process = torveld::process;

constexpr const char* kProgram = "torveld-tool";
// Kept apart from 1, which a failed command returns and which check returns for a world the viewer
// will not run on, so a script can tell a mistyped command from a bad file.
constexpr int kUsageStatus = 2;

// Warnings go to stderr, which leaves stdout to the lines that tell what was written.
void PrintWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings)
    std::cerr << kProgram << ": warning: " << files::Quoted(warning) << "\n";
}

// "wrote PATH (what)", and where the file it replaced was kept.
void ReportWritten(const std::string& path, const files::WriteResult& result,
                   const std::string& what = "") {
  std::cout << "wrote " << files::Quoted(path);
  if (!what.empty()) std::cout << " (" << what << ")";
  // An empty backup name means no previous file was kept, so that clause is left out of the line.
  if (!result.backup.empty()) {
    std::cout << "; the previous file is kept as " << files::Quoted(result.backup);
  }
  std::cout << "\n";
}

// The last extension in lower case, so "World.PNG" gives ".png" and "a.b.gpl" gives ".gpl". A name
// without an extension gives an empty string, and so does a bare ".png", which counts as a hidden
// file's whole name.
std::string Extension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, hence the cast to unsigned char first.
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return extension;
}

// The texture and palette files as the viewer reads them: their first bytes,
// one more than it uses, so that a longer file can be told.
files::FileHead ReadTextureHead(const std::string& path) {
  return files::ReadFileHead(path, format::kTextureFileBytes + 1);
}
files::FileHead ReadPaletteHead(const std::string& path) {
  return files::ReadFileHead(path, format::kPaletteBytes + 1);
}
// For callers that need only the bytes. The extra byte of a longer file is still in them, so
// PaletteAsShown can see from the size that the file goes on.
std::string ReadPaletteFile(const std::string& path) {
  return ReadPaletteHead(path).bytes;
}

int RunSample(const std::string& directory, bool force) {
  // The whole world is written before the first line is printed, so when WriteSampleWorld throws,
  // no "wrote" line appears.
  for (const SampleFileWritten& file : WriteSampleWorld(directory, WorldFileOptions(force)))
    ReportWritten(file.path, file.result);
  return 0;
}

int RunCheck(const std::string& directory) {
  check::CheckReport report = CheckWorld(directory);
  // Notes go to stderr, while the diagnostics and the summary go to stdout as the result of the
  // command.
  for (const std::string& note : report.notes) {
    std::cerr << kProgram << ": check: " << files::Quoted(note) << "\n";
  }
  for (const check::Diagnostic& d : report.diagnostics) {
    std::cout << files::Quoted(check::FormatDiagnostic(d)) << "\n";
  }
  std::cout << "check: " << report.Summary() << "\n";
  // The status follows from whether the viewer runs, not from the number of diagnostics: a world
  // can have some listed and still give 0.
  return report.ViewerRuns() ? 0 : 1;
}

int RunUnpack(const std::string& zip, const std::string& directory, bool force) {
  for (const UnpackedFile& file : UnpackWorldZip(zip, directory, force)) {
    // A file that was not written has no write result worth reporting, so it gets a line of its
    // own instead of "wrote".
    if (file.written) {
      ReportWritten(file.path, file.result);
    } else {
      std::cout << files::Quoted(file.path) << ": unchanged\n";
    }
  }
  return 0;
}

int RunTexturesExport(const std::string& textures, const std::string& palette,
                      const std::string& sheet, bool force) {
  // Read in order, so a missing file is reported as the first one missing.
  files::FileHead textureHead = ReadTextureHead(textures);
  files::FileHead paletteHead = ReadPaletteHead(palette);
  // Runs on the bytes just read, before any conversion. The last argument spells out the order of
  // names this command takes, which differs from that of import.
  CheckFileRoles(&textureHead, textures, &paletteHead, palette,
                 "textures export TEXTURE.DAT TEXTURE.PAL SHEET.png");
  std::vector<std::string> warnings;
  // Must come before the write: with --force, a sheet named like one of the inputs would otherwise
  // replace that input.
  files::RefuseSameFiles({{"the texture file", textures}, {"the palette", palette}},
                         {{"the sheet", sheet}});
  // The picture is made completely in memory, so a conversion that throws leaves an existing sheet
  // as it was.
  std::string png =
      ExportTextureSheet(textureHead.bytes, paletteHead.bytes, textures, palette, warnings);
  // Printed before the write, so the user sees them even when writing the sheet then fails. If the
  // conversion itself throws, the warnings gathered so far are not shown.
  PrintWarnings(warnings);
  ReportWritten(sheet, files::WriteFileAtomically(sheet, png, ExportOptions(force)),
                "14 textures, 448 x 128");
  return 0;
}

int RunTexturesImport(const std::string& sheet, const std::string& palette,
                      const std::string& textures, bool byIndex, bool force) {
  std::string sheetBytes = ReadWholeFile(sheet, kPictureReadBytes, "a texture sheet");
  files::FileHead paletteHead = ReadPaletteHead(palette);
  // The texture file is the output here and may not exist yet, so there is no head to pass for it,
  // only its name. The palette is still an input and is passed with its bytes.
  CheckFileRoles(nullptr, textures, &paletteHead, palette,
                 "textures import SHEET.png TEXTURE.PAL TEXTURE.DAT (the texture file is written)");
  std::vector<std::string> warnings;
  files::RefuseSameFiles({{"the sheet", sheet}, {"the palette", palette}},
                         {{"the texture file", textures}});
  // By default a pixel is matched by its colour; --by-index takes the sheet's own indices instead.
  SheetReading reading = byIndex ? SheetReading::kByIndex : SheetReading::kByColour;
  std::string file =
      ImportTextureSheet(sheetBytes, paletteHead.bytes, sheet, palette, warnings, reading);
  PrintWarnings(warnings);
  ReportWritten(textures, files::WriteFileAtomically(textures, file, WorldFileOptions(force)),
                std::to_string(file.size()) + " bytes");
  return 0;
}

int RunPaletteExport(const std::string& palette, const std::string& output, bool force) {
  // The format is settled before the palette is read, so a wrong name is reported as a usage
  // mistake even when the palette is missing too.
  std::string extension = Extension(output);
  if (extension != ".gpl" && extension != ".png") {
    throw UsageError(output +
                     ": the format comes from the name: .gpl for a GIMP palette, .png "
                     "for a swatch picture");
  }
  files::RefuseSameFiles({{"the palette", palette}}, {{"the export", output}});
  std::vector<std::string> warnings;
  auto colours = check::PaletteAsShown(ReadPaletteFile(palette), palette, warnings);
  PrintWarnings(warnings);
  // Only two extensions get past the test at the top, so anything other than .gpl here is .png.
  // The GIMP palette is given the file name without its directories as its name.
  std::string bytes =
      extension == ".gpl"
          ? PaletteToGpl(colours, std::filesystem::path(palette).filename().string())
          : PaletteToSwatchPng(colours);
  ReportWritten(output, files::WriteFileAtomically(output, bytes, ExportOptions(force)));
  return 0;
}

// Tells the two input formats apart by their first bytes, not by the file's extension, so a swatch
// picture under any name is accepted. Export does the opposite, as its file does not exist yet.
int RunPaletteImport(const std::string& input, const std::string& palette, bool force) {
  std::string bytes = ReadWholeFile(input, kPictureReadBytes, "a GIMP palette or a swatch picture");
  files::RefuseSameFiles({{"the input", input}}, {{"the palette", palette}});
  std::vector<std::string> warnings;
  std::string result;
  // rfind with position 0 can match only at the start, so this is a prefix test that does not
  // search the rest of the file. The hex escape ends before the P, which is no hex digit.
  if (bytes.rfind("\x89PNG", 0) == 0) {
    result = SwatchPngToPalette(bytes, input, warnings);
  } else if (WithoutByteOrderMark(bytes).rfind("GIMP Palette", 0) == 0) {
    // The read above used the limit for pictures. Once the input is known to be text, the GIMP
    // palette's own limit applies, before the text is parsed.
    if (bytes.size() > kGplReadBytes) {
      throw ToolError(files::Quoted(input) + ": " + std::to_string(bytes.size()) +
                      " bytes, too long for a GIMP palette of 256 colours");
    }
    result = GplToPalette(bytes, input, warnings);
  } else {
    throw ToolError(files::Quoted(input) + ": neither a GIMP palette (.gpl) nor a PNG picture");
  }
  PrintWarnings(warnings);
  ReportWritten(palette, files::WriteFileAtomically(palette, result, WorldFileOptions(force)),
                "768 bytes");
  return 0;
}

int RunMapRender(const std::vector<std::string>& paths, bool force) {
  // The parser accepts two to four names, so three get this far. They are refused here, because a
  // texture file without a palette, or the reverse, fits neither form.
  if (paths.size() != 2 && paths.size() != 4) {
    throw UsageError(
        "map render takes MAP.DAT MAP.png, or MAP.DAT TEXTURE.DAT TEXTURE.PAL MAP.png");
  }
  std::string mapBytes = ReadWholeFile(paths[0], check::kMapReadBytes, "a map");
  // In the form with two names these stay without a value and the names stay empty, which tells
  // RenderMap that no textures were given.
  std::optional<std::string> textures, palette;
  std::string textureName, paletteName;
  if (paths.size() == 4) {
    textureName = paths[1];
    paletteName = paths[2];
    files::FileHead textureHead = ReadTextureHead(textureName);
    files::FileHead paletteHead = ReadPaletteHead(paletteName);
    CheckFileRoles(&textureHead, textureName, &paletteHead, paletteName,
                   "map render MAP.DAT TEXTURE.DAT TEXTURE.PAL MAP.png");
    textures = textureHead.bytes;
    palette = paletteHead.bytes;
  }
  std::vector<files::RunFile> inputs = {{"the map", paths[0]}};
  if (paths.size() == 4) {
    inputs.push_back({"the texture file", textureName});
    inputs.push_back({"the palette", paletteName});
  }
  // The picture is the last name in both forms, paths[1] of two or paths[3] of four, so back()
  // fits both. The inputs grow with the form, so each file that was read is compared with it.
  files::RefuseSameFiles(inputs, {{"the picture", paths.back()}});
  std::string png = RenderMap(mapBytes, paths[0], textures, textureName, palette, paletteName);
  ReportWritten(paths.back(), files::WriteFileAtomically(paths.back(), png, ExportOptions(force)));
  return 0;
}

int RunMapFix(const std::string& map, bool force) {
  // The flag has another meaning here than in the other commands: it concerns an existing backup,
  // as the map itself is replaced whenever it needs mending.
  MapFixResult result = FixMapFile(map, force);
  // Nothing was written in this case, so there is no backup to name, and a map already in order
  // counts as success.
  if (!result.changed) {
    std::cout << files::Quoted(map)
              << ": nothing to fix, no line end is LF only and no byte order mark\n";
    return 0;
  }
  // The line is put together from clauses that each end in "; ", so the backup's name can follow
  // whichever of them were printed. With one line end mended it has "1 line end", with two "2 line
  // ends".
  std::cout << files::Quoted(map) << ": ";
  if (result.byteOrderMarkRemoved) std::cout << "the UTF-8 byte order mark removed; ";
  if (result.lineEndsFixed > 0) {
    std::cout << result.lineEndsFixed << " line end" << (result.lineEndsFixed == 1 ? "" : "s")
              << " rewritten as CR LF; ";
  }
  std::cout << "the original is " << files::Quoted(result.backupPath) << "\n";
  return 0;
}

// The one report of a failed command: the message on stderr, and the exit
// status, 2 for a usage mistake, 1 for anything else.
int ReportFailure(const std::exception& error) {
  // The casts are on pointers, so a failure of another type gives null and falls through to the
  // next test. This one leaves out the word "error", since the command line is at fault and not a
  // file.
  if (dynamic_cast<const UsageError*>(&error)) {
    std::cerr << kProgram << ": " << files::Quoted(error.what()) << "\n";
    return kUsageStatus;
  }
  // The text of bad_alloc's own what() depends on the library, so a fixed message is used.
  if (dynamic_cast<const std::bad_alloc*>(&error)) {
    std::cerr << kProgram << ": error: out of memory\n";
    return 1;
  }
  // Each name in it is quoted where it is made; a message that still holds
  // a byte a terminal would take for a command is shown quoted whole.
  std::cerr << kProgram << ": error: " << files::Quoted(error.what());
  // The hint is added only when the target exists already, the one failure that --force can
  // overcome. It stands outside the quoted text, so quoting the message does not touch it.
  auto* file = dynamic_cast<const files::FileError*>(&error);
  if (file && file->kind() == files::FileError::Kind::kExists) {
    std::cerr << " (use --force to replace it)";
  }
  std::cerr << "\n";
  return 1;
}

// "sample, check, textures, palette or map".
std::string CommandList(const CLI::App& app) {
  // An empty filter makes CLI11 return the defined subcommands, in the order they were added, and
  // not just those found on the command line.
  std::vector<const CLI::App*> commands = app.get_subcommands({});
  std::string list;
  for (size_t i = 0; i < commands.size(); ++i) {
    // The separator goes before a name, and the last one is " or ". With three names, i = 1 gives
    // ", " and i = 2 gives " or ", as i + 1 is then 3; with two names only " or " is used.
    if (i > 0) list += i + 1 == commands.size() ? " or " : ", ";
    list += commands[i]->get_name();
  }
  return list;
}

// Walk the words of the command line down the tree of commands before CLI11
// parses them, so that a missing or unknown command is named as such.
// Returns the message of the mistake, or nothing when the words name a
// command. `path` gets the command's words ("textures import").
std::optional<std::string> CommandMistake(CLI::App& app, int argc, char** argv, std::string& path) {
  CLI::App* level = &app;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Words are taken from left to right, so "textures --help" goes on to the parser with path
    // "textures", while in "bogus --help" the unknown word is met first and reported.
    if (word == "--help" || word == "-h" || word == "--version") return std::nullopt;
    if (!word.empty() && word[0] == '-') continue;  // a flag: the tool's options take no values
    // A level without subcommands is a complete command, so the walk stops here and file names are
    // never looked up as commands.
    if (level->get_subcommands({}).empty()) return std::nullopt;  // an argument of the command
    CLI::App* next = nullptr;
    // CLI11 throws for an unknown name. The exception is swallowed so that next stays null and the
    // message below can list what is possible at this level.
    try {
      next = level->get_subcommand(word);
    } catch (const CLI::OptionNotFound&) {
    }
    if (!next) {
      // For "textures foo" this gives "textures foo: no such command; textures takes export or
      // import". At the top level path is empty, and the message lists the main commands.
      return (path.empty() ? "" : path + " ") + word + ": no such command; " +
             (path.empty() ? std::string("the commands are ") : path + " takes ") +
             CommandList(*level);
    }
    path += (path.empty() ? "" : " ") + word;
    level = next;
  }
  // The words ran out. A complete command that lacks its arguments is left to the parser, which
  // knows what is required. A bare "map" gives "map: which one? render or fix".
  if (level->get_subcommands({}).empty()) return std::nullopt;
  return path.empty() ? "which command? " + CommandList(*level)
                      : path + ": which one? " + CommandList(*level);
}

// The usage lines of `map render`, which takes two forms.
class ToolFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    // The parent is tested too, so only a "render" directly under "map" gets the two forms. Other
    // commands keep CLI11's usage line.
    if (app->get_name() == "render" && app->get_parent() &&
        app->get_parent()->get_name() == "map") {
      return "Usage: " + name + " [--force] MAP.DAT MAP.png\n   or: " + name +
             " [--force] MAP.DAT TEXTURE.DAT TEXTURE.PAL MAP.png\n";
    }
    return CLI::Formatter::make_usage(app, std::move(name));
  }
};

}  // namespace

// Declares the commands, checks the words, parses, then runs one command. CLI11 keeps references
// to the variables bound below, so they have to outlive the parse and must not be moved into a
// narrower scope.
int Run(int argc, char** argv) {
  CLI::App app{"torveld-tool: make, check and convert Torveld worlds", kProgram};
  app.formatter(std::make_shared<ToolFormatter>());
  app.set_version_flag("--version", std::string(kProgram) + " " + TORVELD_VERSION);
  app.require_subcommand(1);

  // One variable serves each --force flag below, so it does not matter at which level the flag was
  // given. The check command takes no notice of it.
  bool force = false;
  // Taken before the command too (torveld-tool --force sample DIR), and
  // between its words (torveld-tool map --force fix MAP.DAT).
  app.add_flag("--force", force, "Replace files that exist already (see each command)");
  std::string directory = ".";
  auto* sample = app.add_subcommand(
      "sample", "Write the sample world (MAP.DAT, TEXTURE.PAL, TEXTURE.DAT) into DIR");
  sample->add_option("DIR", directory, "Directory to write into (created when missing)")
      ->required();
  sample->add_flag("--force", force,
                   "Replace files that exist already, keeping each as NAME.bak (or the next "
                   "free NAME.bak.N: a backup is never replaced)");

  // DIR is optional for this command, so the default is what gets checked when no directory is
  // named.
  std::string checkDirectory = ".";
  auto* check = app.add_subcommand(
      "check", "Diagnose the world in DIR; exit status 0 when the viewer will run on it, 1 if not");
  check->add_option("DIR", checkDirectory,
                    "Directory holding the world (default: the current one), or a world zip");

  std::string unpackZip, unpackDirectory;
  auto* unpack = app.add_subcommand(
      "unpack", "Write the world files of a world zip into DIR (created when missing)");
  unpack
      ->add_option("ZIP", unpackZip,
                   "World zip to read: the three files at its top or in one folder")
      ->required();
  unpack->add_option("DIR", unpackDirectory, "Directory to write into")->required();
  unpack->add_flag("--force", force,
                   "Replace files that exist already, keeping each as NAME.bak (or the next free "
                   "NAME.bak.N: a backup is never replaced); a file with the same bytes is left "
                   "alone");

  auto* textures = app.add_subcommand("textures", "Convert TEXTURE.DAT to and from a picture");
  textures->require_subcommand(1);
  // Lets a flag this level does not know go up to the main app. Without it "textures --force
  // export" would be refused, since textures has no --force of its own.
  textures->fallthrough();
  // Shared by export and import, which is possible because only one command runs. CLI11 fills
  // positional arguments in the order they were added, so the order of the add_option calls below
  // is the order on the command line.
  std::string texFile, palFile, sheetFile;
  auto* texExport = textures->add_subcommand(
      "export", "Write the textures as an indexed 448 x 128 PNG sheet (7 x 2 textures, upright)");
  texExport->add_option(std::string(format::kTextureFileName), texFile, "Texture file to read")
      ->required();
  texExport->add_option(std::string(format::kPaletteFileName), palFile, "Palette file to read")
      ->required();
  texExport->add_option("SHEET.png", sheetFile, "Sheet to write")->required();
  texExport->add_flag("--force", force, "Replace the sheet if it exists");
  bool byIndex = false;
  auto* texImport = textures->add_subcommand(
      "import",
      "Write a complete texture file from a 448 x 128 sheet: each pixel becomes the palette "
      "entry of its colour (an RGB sheet: the nearest colour)");
  texImport->add_option("SHEET.png", sheetFile, "Sheet to read")->required();
  texImport->add_option(std::string(format::kPaletteFileName), palFile, "Palette file to read")
      ->required();
  texImport->add_option(std::string(format::kTextureFileName), texFile, "Texture file to write")
      ->required();
  texImport->add_flag("--by-index", byIndex,
                      "Take an indexed sheet's indices as they are, whatever its colours");
  texImport->add_flag(
      "--force", force,
      "Replace the texture file if it exists, keeping it as TEXTURE.DAT.bak (or the "
      "next free TEXTURE.DAT.bak.N)");

  auto* palette =
      app.add_subcommand("palette", "Convert TEXTURE.PAL to and from a GIMP palette or swatches");
  palette->require_subcommand(1);
  palette->fallthrough();
  // The file that is not the palette: written by export, read by import.
  std::string otherFile;
  auto* palExport = palette->add_subcommand(
      "export", "Write the palette as a GIMP palette (FILE.gpl) or 16 x 16 swatches (FILE.png)");
  palExport->add_option(std::string(format::kPaletteFileName), palFile, "Palette file to read")
      ->required();
  palExport->add_option("FILE", otherFile, "File to write, .gpl or .png")->required();
  palExport->add_flag("--force", force, "Replace FILE if it exists");
  auto* palImport = palette->add_subcommand(
      "import", "Write the palette from a GIMP palette or a 16 x 16 swatch picture");
  palImport->add_option("FILE", otherFile, "GIMP palette or PNG to read")->required();
  palImport->add_option(std::string(format::kPaletteFileName), palFile, "Palette file to write")
      ->required();
  palImport->add_flag(
      "--force", force,
      "Replace the palette file if it exists, keeping it as TEXTURE.PAL.bak (or the "
      "next free TEXTURE.PAL.bak.N)");

  auto* map = app.add_subcommand("map", "Picture or mend a map");
  map->require_subcommand(1);
  map->fallthrough();
  // A list and not named variables, because what the second name means depends on how many there
  // are.
  std::vector<std::string> renderFiles;
  auto* render = map->add_subcommand(
      "render", "Draw the map from above: MAP.DAT [TEXTURE.DAT TEXTURE.PAL] MAP.png");
  // The range also lets three names through; RunMapRender turns those down with a message showing
  // both forms.
  render
      ->add_option("FILES", renderFiles,
                   "MAP.DAT, optionally TEXTURE.DAT and TEXTURE.PAL, then MAP.png")
      ->required()
      ->expected(2, 4)
      ->option_text("2 or 4 files");
  render->add_flag("--force", force, "Replace MAP.png if it exists");
  std::string mapFile;
  auto* fix = map->add_subcommand(
      "fix",
      "Rewrite LF-only line ends as CR LF and remove a UTF-8 byte order mark, keeping the "
      "original as MAP.DAT.bak");
  fix->add_option(std::string(format::kMapFileName), mapFile, "Map file to mend")->required();
  fix->add_flag("--force", force,
                "With MAP.DAT.bak there already, keep the original as the next free "
                "MAP.DAT.bak.N (a backup is never replaced)");

  std::string commandPath;
  // Has to run before the parse, whose own errors would otherwise come first. It fills commandPath
  // even when it finds no mistake, and the later messages use that to point to the right --help.
  if (std::optional<std::string> mistake = CommandMistake(app, argc, argv, commandPath)) {
    std::cerr << kProgram << ": " << *mistake << " (see " << kProgram
              << (commandPath.empty() ? "" : " " + commandPath) << " --help)\n";
    return kUsageStatus;
  }
  // An empty name is no file at all.
  for (int i = 1; i < argc; ++i) {
    // The number counts from the first word after the program, command words included: in "check
    // ''" the empty name is argument 2.
    if (argv[i][0] == '\0') {
      std::string command = std::string(kProgram) + (commandPath.empty() ? "" : " " + commandPath);
      std::cerr << command << ": an empty name as argument " << i << " (see " << command
                << " --help)\n";
      return kUsageStatus;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also ends the parse by an exception for --help and --version, with exit code 0.
    // app.exit prints the text asked for, which is no mistake and so must not return kUsageStatus.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    std::string command = std::string(kProgram) + (commandPath.empty() ? "" : " " + commandPath);
    std::cerr << command << ": " << error.what() << " (see " << command << " --help)\n";
    return kUsageStatus;
  }

  try {
    // A CLI11 command converts to true when it was parsed. The groups textures, palette and map
    // have no line here, as they require a subcommand and that one is tested instead.
    if (*sample) return RunSample(directory, force);
    if (*check) return RunCheck(checkDirectory);
    if (*unpack) return RunUnpack(unpackZip, unpackDirectory, force);
    if (*texExport) return RunTexturesExport(texFile, palFile, sheetFile, force);
    if (*texImport) return RunTexturesImport(sheetFile, palFile, texFile, byIndex, force);
    if (*palExport) return RunPaletteExport(palFile, otherFile, force);
    if (*palImport) return RunPaletteImport(otherFile, palFile, force);
    if (*render) return RunMapRender(renderFiles, force);
    if (*fix) return RunMapFix(mapFile, force);
  } catch (const std::exception& error) {
    return ReportFailure(error);
  }
  return kUsageStatus;
}

int main(int argc, char** argv) {
  // A signal that ends the tool removes its temporary files and ends it at
  // once, by that signal; a closed pipe or the file size limit fails a
  // write, which is reported.
  process::RunSignals signals(process::RunSignals::Ending::kAtOnce);
  // The signal handling is set up before this point and lasts until main returns, so it covers the
  // command and the final output as well.
  int status;
  try {
    // Run handles exceptions of the commands itself; this catches memory running out while the
    // commands are declared or the line is parsed.
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << kProgram << ": out of memory\n";
    status = 1;
  }
  // The status goes through this call, and what it returns becomes the exit status.
  return files::FinishStandardOutput(kProgram, status);
}
