// How the tool reads its inputs and writes its outputs: every file goes
// through the program's file functions (a bounded read, an atomic write). What
// differs between files is written here once: how much of each kind of input
// is read, and how each kind of output may replace a file.
#pragma once

#include <cstddef>
#include <string>

#include "check/world_check.h"
#include "files/file_io.h"

namespace torveld::tool {

// A GIMP palette of 256 colours is a few kilobytes of text.
inline constexpr size_t kGplReadBytes = size_t{1} << 20;
// PNG pictures the tool reads: a sheet or a swatch picture, compressed.
inline constexpr size_t kPictureReadBytes = size_t{64} << 20;

// The whole of a file that must be read whole, up to `maxBytes`: a larger
// file is refused with a message that names it, `what` it was taken for and
// the bound (ToolError).
std::string ReadWholeFile(const std::string& path, size_t maxBytes, const std::string& what);

// A picture, a GIMP palette: an existing file is replaced only with --force.
inline files::WriteOptions ExportOptions(bool force) {
  files::WriteOptions options;
  options.replace = force;
  return options;
}

// MAP.DAT, TEXTURE.DAT, TEXTURE.PAL: replaced only with --force, and the
// replaced file is kept as NAME.bak, or beside an older backup as the next
// NAME.bak.N (a backup is never replaced).
inline files::WriteOptions WorldFileOptions(bool force) {
  files::WriteOptions options;
  options.replace = force;
  options.keepBackup = true;
  options.numberBackups = true;
  return options;
}

}  // namespace torveld::tool
