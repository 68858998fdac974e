// What the fuzz targets share: a scratch directory for the files they hand
// the loaders, the engine started afresh, and a failure that libFuzzer
// reports as a crash when a property of the system does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "display/display.h"

namespace torveld::fuzz {

// A directory of this process's own (in /dev/shm when there is one), made on
// first use and removed at exit.
const std::string& ScratchDirectory();

// The path of `name` in the scratch directory.
std::string ScratchFile(std::string_view name);

// Write `bytes` as the whole content of `path`; aborts when that fails, since
// then the target tests nothing.
void WriteWholeFile(const std::string& path, std::string_view bytes);
std::string ReadWholeFile(const std::string& path);

// The in-memory display every target draws on, in graphics mode.
display::Display& FreshScreen();

// A property that must hold for every input: print what broke and abort, so
// libFuzzer keeps the input as a crash.
void Require(bool holds, const char* what);

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace torveld::fuzz
