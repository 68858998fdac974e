// What the tests of torveld-tool share: the program run without a shell,
// small maps to break in one place, texture and palette files of arbitrary
// bytes, and the sample world written into a directory.
#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace torveld::testing {

// torveld-tool with `arguments`, in `directory` when one is given.
ProgramRun Tool(const std::vector<std::string>& arguments, const std::string& directory = "");
// The same with the options of RunProgram (as an unprivileged user, say).
ProgramRun Tool(const std::vector<std::string>& arguments, const RunOptions& options);

// Sixteen CR LF lines: a closed room with the marker at (2, 2), then `edits`
// applied to single characters.
struct Edit {
  int line, column;
  char ch;
};
std::string Room(const std::vector<Edit>& edits = {});

// `text` with every `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to);
// The map with LF-only line ends.
std::string LfOnly(const std::string& map);

// A texture file: the header with data length `length`, then `dataBytes`
// bytes of a pattern.
std::string TextureFile(unsigned length, size_t dataBytes);
// A complete texture file of arbitrary bytes: another header's segment and
// offset, texels everywhere, and seven non-zero bytes after the last texture.
std::string ArbitraryTextures();
// A palette whose components run through every value 0..63.
std::string EveryComponentPalette();

// The sample world's three files written into `dir`.
void WriteSample(const TempDir& dir);

}  // namespace torveld::testing
