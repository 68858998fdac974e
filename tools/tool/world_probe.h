// Checking a world where it lies: the directory, each file opened the way
// the viewer's start-up opens it, then the checks of world_check.h on what
// it holds.
#pragma once

#include <string>

#include "check/world_check.h"

namespace torveld::tool {

// Check MAP.DAT, TEXTURE.DAT and TEXTURE.PAL in `directory`, and predict
// every run-time error the viewer's start-up would end with, run by this
// user: files it would not find, could not open, read or create, or finds
// locked. A name missing in the directory stands for the one file whose name
// is that in another case, as the viewer finds it. Nothing is created,
// written or waited for; each file is read only as far as its format goes.
// A path that names a world zip (world/world_zip.h) is checked as one.
check::CheckReport CheckWorld(const std::string& directory);

// The same for a world zip (world/world_zip.h): a zip the viewer refuses is
// the one error, else each file as the viewer reads it from the zip.
check::CheckReport CheckWorldZip(const std::string& path);

}  // namespace torveld::tool
