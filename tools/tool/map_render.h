// A top-down picture of the map: one square per cell, walls in the colours
// of their textures (or of their values when no textures are given), each
// wall face edged in the colour of the texture it shows, the start cell
// marked with the direction the player first faces (south, down the
// picture).
#pragma once

#include <optional>
#include <string>

namespace torveld::tool {

inline constexpr int kRenderCell = 32;  // pixels per cell side

// `textures` and `palette` are the texture and palette files' bytes, both
// or neither. Throws ToolError (naming `mapName`) when the viewer could not
// read the map. Returns the PNG's bytes.
std::string RenderMap(const std::string& mapBytes, const std::string& mapName,
                      const std::optional<std::string>& textures, const std::string& textureName,
                      const std::optional<std::string>& palette, const std::string& paletteName);

}  // namespace torveld::tool
