// torveld-tool: the sample world, a checker for worlds, and conversions of
// the texture, palette and map files to and from pictures.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "map_fix.h"
#include "map_render.h"
#include "palette_convert.h"
#include "png_io.h"
#include "sample_world.h"
#include "texture_sheet.h"
#include "tool_error.h"
#include "world_check.h"

namespace {

using namespace torveld::tool;

void PrintWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings)
    std::cerr << "torveld-tool: warning: " << warning << "\n";
}

std::string Extension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return extension;
}

int RunSample(const std::string& directory, bool force) {
  for (const std::string& path : WriteSampleWorld(directory, force))
    std::cout << "wrote " << path << "\n";
  return 0;
}

int RunCheck(const std::string& directory) {
  CheckReport report = CheckWorld(directory);
  for (const Diagnostic& d : report.diagnostics) std::cout << FormatDiagnostic(d) << "\n";
  std::cout << "check: " << report.Summary() << "\n";
  return report.ViewerRuns() ? 0 : 1;
}

int RunTexturesExport(const std::string& textures, const std::string& palette,
                      const std::string& sheet, bool force) {
  // Read in order, so a missing file is reported as the first one missing.
  std::string textureBytes = ReadFile(textures);
  std::string paletteBytes = ReadFile(palette);
  std::vector<std::string> warnings;
  std::string png = ExportTextureSheet(textureBytes, paletteBytes, textures, palette, warnings);
  PrintWarnings(warnings);
  WriteFileSafely(sheet, png, force);
  std::cout << "wrote " << sheet << " (14 textures, 448 x 128)\n";
  return 0;
}

int RunTexturesImport(const std::string& sheet, const std::string& palette,
                      const std::string& textures, bool force) {
  std::string sheetBytes = ReadFile(sheet);
  std::string paletteBytes = ReadFile(palette);
  std::vector<std::string> warnings;
  std::string file = ImportTextureSheet(sheetBytes, paletteBytes, sheet, palette, warnings);
  PrintWarnings(warnings);
  WriteFileSafely(textures, file, force);
  std::cout << "wrote " << textures << " (" << file.size() << " bytes)\n";
  return 0;
}

int RunPaletteExport(const std::string& palette, const std::string& output, bool force) {
  std::string extension = Extension(output);
  if (extension != ".gpl" && extension != ".png") {
    throw ToolError(output +
                    ": the format comes from the name: .gpl for a GIMP palette, .png "
                    "for a swatch picture");
  }
  std::vector<std::string> warnings;
  auto colours = PaletteAsShown(ReadFile(palette), palette, warnings);
  PrintWarnings(warnings);
  std::string bytes =
      extension == ".gpl"
          ? PaletteToGpl(colours, std::filesystem::path(palette).filename().string())
          : PaletteToSwatchPng(colours);
  WriteFileSafely(output, bytes, force);
  std::cout << "wrote " << output << "\n";
  return 0;
}

int RunPaletteImport(const std::string& input, const std::string& palette, bool force) {
  std::string bytes = ReadFile(input);
  std::vector<std::string> warnings;
  std::string result;
  if (bytes.rfind("\x89PNG", 0) == 0) {
    result = SwatchPngToPalette(bytes, input);
  } else if (bytes.rfind("GIMP Palette", 0) == 0) {
    result = GplToPalette(bytes, input, warnings);
  } else {
    throw ToolError(input + ": neither a GIMP palette (.gpl) nor a PNG picture");
  }
  PrintWarnings(warnings);
  WriteFileSafely(palette, result, force);
  std::cout << "wrote " << palette << " (768 bytes)\n";
  return 0;
}

int RunMapRender(const std::vector<std::string>& files, bool force) {
  if (files.size() != 2 && files.size() != 4) {
    throw ToolError("map render takes MAP.DAT MAP.png, or MAP.DAT TEXTURE.DAT TEXTURE.PAL MAP.png");
  }
  std::string mapBytes = ReadFile(files[0]);
  std::optional<std::string> textures, palette;
  std::string textureName, paletteName;
  if (files.size() == 4) {
    textureName = files[1];
    paletteName = files[2];
    textures = ReadFile(textureName);
    palette = ReadFile(paletteName);
  }
  std::string png = RenderMap(mapBytes, files[0], textures, textureName, palette, paletteName);
  WriteFileSafely(files.back(), png, force);
  std::cout << "wrote " << files.back() << "\n";
  return 0;
}

int RunMapFix(const std::string& map, bool force) {
  MapFixResult result = FixMapFile(map, force);
  if (!result.changed) {
    std::cout << map << ": nothing to fix, no line end is LF only\n";
    return 0;
  }
  std::cout << map << ": " << result.lineEndsFixed << " line end"
            << (result.lineEndsFixed == 1 ? "" : "s") << " rewritten as CR LF; the original is "
            << result.backupPath << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"torveld-tool: make, check and convert Torveld worlds"};
  app.set_version_flag("--version", std::string("torveld-tool ") + TORVELD_VERSION);
  app.require_subcommand(1);

  bool force = false;
  std::string directory = ".";
  auto* sample = app.add_subcommand(
      "sample", "Write the sample world (MAP.DAT, TEXTURE.PAL, TEXTURE.DAT) into DIR");
  sample->add_option("DIR", directory, "Directory to write into (created when missing)")
      ->required();
  sample->add_flag("--force", force, "Replace files that exist already");

  std::string checkDirectory = ".";
  auto* check = app.add_subcommand(
      "check", "Diagnose the world in DIR; exit status 0 when the viewer will run on it, 1 if not");
  check->add_option("DIR", checkDirectory,
                    "Directory holding the world (default: the current one)");

  auto* textures = app.add_subcommand("textures", "Convert TEXTURE.DAT to and from a picture");
  textures->require_subcommand(1);
  std::string texFile, palFile, sheetFile;
  auto* texExport = textures->add_subcommand(
      "export", "Write the textures as an indexed 448 x 128 PNG sheet (7 x 2 textures, upright)");
  texExport->add_option("TEXTURE.DAT", texFile, "Texture file to read")->required();
  texExport->add_option("TEXTURE.PAL", palFile, "Palette file to read")->required();
  texExport->add_option("SHEET.png", sheetFile, "Sheet to write")->required();
  texExport->add_flag("--force", force, "Replace the sheet if it exists");
  auto* texImport = textures->add_subcommand(
      "import",
      "Write a complete texture file from a 448 x 128 sheet (indexed: indices as they "
      "are; RGB: nearest palette colour)");
  texImport->add_option("SHEET.png", sheetFile, "Sheet to read")->required();
  texImport->add_option("TEXTURE.PAL", palFile, "Palette file to read")->required();
  texImport->add_option("TEXTURE.DAT", texFile, "Texture file to write")->required();
  texImport->add_flag("--force", force, "Replace the texture file if it exists");

  auto* palette =
      app.add_subcommand("palette", "Convert TEXTURE.PAL to and from a GIMP palette or swatches");
  palette->require_subcommand(1);
  std::string otherFile;
  auto* palExport = palette->add_subcommand(
      "export", "Write the palette as a GIMP palette (FILE.gpl) or 16 x 16 swatches (FILE.png)");
  palExport->add_option("TEXTURE.PAL", palFile, "Palette file to read")->required();
  palExport->add_option("FILE", otherFile, "File to write, .gpl or .png")->required();
  palExport->add_flag("--force", force, "Replace FILE if it exists");
  auto* palImport = palette->add_subcommand(
      "import", "Write the palette from a GIMP palette or a 16 x 16 swatch picture");
  palImport->add_option("FILE", otherFile, "GIMP palette or PNG to read")->required();
  palImport->add_option("TEXTURE.PAL", palFile, "Palette file to write")->required();
  palImport->add_flag("--force", force, "Replace the palette file if it exists");

  auto* map = app.add_subcommand("map", "Picture or mend a map");
  map->require_subcommand(1);
  std::vector<std::string> renderFiles;
  auto* render = map->add_subcommand(
      "render", "Draw the map from above: MAP.DAT [TEXTURE.DAT TEXTURE.PAL] MAP.png");
  render
      ->add_option("FILES", renderFiles,
                   "MAP.DAT, optionally TEXTURE.DAT and TEXTURE.PAL, then MAP.png")
      ->required()
      ->expected(2, 4);
  render->add_flag("--force", force, "Replace MAP.png if it exists");
  std::string mapFile;
  auto* fix = map->add_subcommand(
      "fix", "Rewrite LF-only line ends as CR LF, keeping the original as MAP.DAT.bak");
  fix->add_option("MAP.DAT", mapFile, "Map file to mend")->required();
  fix->add_flag("--force", force, "Replace an existing backup");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int status = app.exit(error);
    return status == 0 ? 0 : 2;
  }

  try {
    if (*sample) return RunSample(directory, force);
    if (*check) return RunCheck(checkDirectory);
    if (*texExport) return RunTexturesExport(texFile, palFile, sheetFile, force);
    if (*texImport) return RunTexturesImport(sheetFile, palFile, texFile, force);
    if (*palExport) return RunPaletteExport(palFile, otherFile, force);
    if (*palImport) return RunPaletteImport(otherFile, palFile, force);
    if (*render) return RunMapRender(renderFiles, force);
    if (*fix) return RunMapFix(mapFile, force);
  } catch (const ToolError& error) {
    std::cerr << "torveld-tool: error: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "torveld-tool: error: " << error.what() << "\n";
    return 1;
  }
  return 2;
}
