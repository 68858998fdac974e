// The palette file: 768 bytes, red, green, blue (0..63) for entries 0..255.
#pragma once

#include <string>

namespace torveld::render {

// Read the palette file (creating it empty when missing, never truncating or
// changing an existing one) and program all 256 registers of the display
// through its ports, after the file is closed.
void LoadPalette(const std::string& fileName);

}  // namespace torveld::render
