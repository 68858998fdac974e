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
check::CheckReport CheckWorld(const std::string& directory);

}  // namespace torveld::tool
