// The palette file: 768 bytes, red, green, blue (0..63) for entries 0..255.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "display/display.h"
#include "format/world_format.h"
#include "world/file_access.h"

namespace torveld::world {

// A file this run created, known by its device and inode so that it is never
// mistaken for a file of the same name that someone else wrote meanwhile.
struct CreatedFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

// Remove `file` if it is still the one created, a regular file, and still
// empty. Returns whether it was removed.
bool RemoveIfStillEmpty(const CreatedFile& file);

// Read the palette file (creating it empty when missing, never truncating or
// changing an existing one) and program all 256 registers of `screen`
// through its ports, after the file is closed. `createdPalette` is the file
// it created because it was missing, nothing when it found one.
void LoadPalette(const std::string& fileName, display::Display& screen,
                 std::optional<CreatedFile>& createdPalette);
// The same from any input (world/file_access.h). Bytes are read as the
// file's would be (the first 768; what they do not reach is 0). A missing
// input reads as the empty palette the program creates in a folder, and
// nothing is created: a world zip is not written to.
void LoadPalette(const WorldInput& input, display::Display& screen,
                 std::optional<CreatedFile>& createdPalette);
// The same on the palette's bytes, `name` naming them.
void ParsePalette(std::string_view bytes, const std::string& name, display::Display& screen);

// An existing palette file is opened for reading and writing, else for
// writing only, else for reading only: the first access granted. This tells
// an access the file refuses, after which the next, narrower one is tried.
bool PaletteAccessRefused(int errnoValue);

// The run-time error for a failed open of an existing palette file: out of
// descriptors 67, a missing directory 76, a lock conflict 70, anything else
// (permission, a directory in the file's place, ...) 75.
int PaletteOpenError(int errnoValue, const std::string& path);
// The run-time error for a failed creation of a missing palette file: no room
// (no space, quota, out of descriptors) 67, a missing directory 76, anything
// else 75.
int PaletteCreateError(int errnoValue, const std::string& path);

}  // namespace torveld::world
