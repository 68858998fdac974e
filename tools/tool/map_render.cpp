/*
 * Turns a map's text into the bytes of a PNG. RenderMap splits the text into lines, builds the
 * grid from them, fills a Look when both picture files are given, and has DrawWall or DrawFloor
 * paint each cell's square into one shared Picture. Start markers follow once the squares are
 * down, because they cover part of their cell. Grid rows and columns count from 1 and pixels from
 * 0, so the drawing functions all subtract 1 and add the frame. The finished pixels are moved, not
 * copied, into the encoder's image.
 */
#include "tool/map_render.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "check/map_grid.h"
#include "files/quoted.h"
#include "format/world_format.h"
#include "tool/palette_convert.h"
#include "tool/png_io.h"
#include "tool/texture_sheet.h"
#include "tool/tool_error.h"
#include "world/map_file.h"

namespace torveld::tool {
namespace {

constexpr int kFrame = 4;
// With 16 cells of 32 pixels and a 4-pixel frame at both ends, the picture is 520 pixels a side.
constexpr int kSide = format::kMapSide * kRenderCell + 2 * kFrame;
constexpr int kFaceStrip = 3;

// Without textures, a colour per wall value; 9 stands out, as it should.
constexpr check::Rgb kValueColours[10] = {
    {0, 0, 0},      {150, 150, 150}, {170, 80, 55},  {150, 105, 60}, {120, 135, 155},
    {80, 160, 160}, {180, 160, 110}, {190, 140, 90}, {200, 110, 80}, {230, 0, 200}};
constexpr check::Rgb kPlainFloor = {92, 80, 66};
constexpr check::Rgb kMarker = {255, 204, 64};
constexpr check::Rgb kOutline = {20, 16, 10};

struct Picture {
  // Starts all black; the cells never reach the frame, so it stays that way.
  std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(kSide) * kSide * 3, 0);
  void Put(int x, int y, check::Rgb c) {
    if (x < 0 || y < 0 || x >= kSide || y >= kSide) return;
    size_t at = (static_cast<size_t>(y) * kSide + x) * 3;
    rgb[at] = c.r;
    rgb[at + 1] = c.g;
    rgb[at + 2] = c.b;
  }
};

check::Rgb Scale(check::Rgb c, double f) {
  // Adding 0.5 before the cut to a whole number rounds to the nearest: 170 * 0.74 = 125.8 becomes
  // 126. The limit of 255 keeps a factor above 1 from wrapping round.
  auto s = [f](uint8_t v) { return static_cast<uint8_t>(std::min(255.0, v * f + 0.5)); };
  return {s(c.r), s(c.g), s(c.b)};
}

// What the viewer draws walls with, when the files are given.
struct Look {
  // While this is false, colours is empty, so Texel and Average must not be called.
  bool textured = false;
  std::array<uint8_t, format::kTextureFileBytes> image{};
  std::vector<check::Rgb> colours;

  // Textures count from 1 and are stored column by column: texture 2, column 3, step 5 is byte
  // 4096 + 192 + 5 = 4293. A texture number below 1 is not caught here.
  check::Rgb Texel(int texture, int column, int step) const {
    if (texture > format::kTextureCount) return colours[0];  // no such texture: colour 0
    return colours[image[static_cast<size_t>(texture - 1) * format::kTextureBytes +
                         format::kTextureSide * column + step]];
  }
  check::Rgb Average(int texture) const {
    long sum[3] = {0, 0, 0};
    for (int c = 0; c < format::kTextureSide; ++c) {
      for (int r = 0; r < format::kTextureSide; ++r) {
        check::Rgb t = Texel(texture, c, r);
        sum[0] += t.r, sum[1] += t.g, sum[2] += t.b;
      }
    }
    return {static_cast<uint8_t>(sum[0] / format::kTextureBytes),
            static_cast<uint8_t>(sum[1] / format::kTextureBytes),
            static_cast<uint8_t>(sum[2] / format::kTextureBytes)};
  }
};

void DrawWall(Picture& picture, const Look& look, const check::MapGridView& grid, int row,
              int column) {
  int v = grid.value[row][column];
  int x0 = kFrame + (column - 1) * kRenderCell, y0 = kFrame + (row - 1) * kRenderCell;
  check::Rgb alongX = look.textured ? look.Average(v) : kValueColours[v];
  // Faces along y use the texture six further on. For value 9 that is texture 15, past the last of
  // the fourteen, so Texel gives colour 0; the factor 0 gives black without textures, and 0.74
  // merely darkens the other values.
  check::Rgb alongY =
      look.textured ? look.Average(v + 6) : Scale(kValueColours[v], v == 9 ? 0 : 0.74);
  for (int u = 0; u < kRenderCell; ++u) {
    for (int w = 0; w < kRenderCell; ++w) {
      check::Rgb c = kValueColours[v];
      if (look.textured) {
        // The texture of the faces along x, halved: the average of 2 x 2 texels.
        int sum[3] = {0, 0, 0};
        // k runs through the offsets (0,0), (1,0), (0,1), (1,1). Pixel 31 reads texels 62 and 63,
        // so the whole texture just fits; a kRenderCell above half the texture side would read
        // beyond it.
        for (int k = 0; k < 4; ++k) {
          check::Rgb t = look.Texel(v, 2 * u + (k & 1), 2 * w + (k >> 1));
          sum[0] += t.r, sum[1] += t.g, sum[2] += t.b;
        }
        c = {static_cast<uint8_t>(sum[0] / 4), static_cast<uint8_t>(sum[1] / 4),
             static_cast<uint8_t>(sum[2] / 4)};
      }
      picture.Put(x0 + u, y0 + w, c);
    }
  }
  // Each face that open floor sees, edged in the colour of its texture.
  auto open = [&](int r, int c) {
    // A neighbour outside the map does not count as open, so the outer side of a border wall gets
    // no edge. The range test has to come before the grid is asked.
    return r >= 1 && r <= format::kMapSide && c >= 1 && c <= format::kMapSide && !grid.IsWall(r, c);
  };
  for (int i = 0; i < kRenderCell; ++i) {
    for (int d = 0; d < kFaceStrip; ++d) {
      // The outermost pixel of the strip is darker, which sets the wall off from the floor beside
      // it.
      check::Rgb edgeX = d == 0 ? Scale(alongX, 0.55) : alongX;
      check::Rgb edgeY = d == 0 ? Scale(alongY, 0.55) : alongY;
      if (open(row - 1, column)) picture.Put(x0 + i, y0 + d, edgeX);
      if (open(row + 1, column)) picture.Put(x0 + i, y0 + kRenderCell - 1 - d, edgeX);
      if (open(row, column - 1)) picture.Put(x0 + d, y0 + i, edgeY);
      if (open(row, column + 1)) picture.Put(x0 + kRenderCell - 1 - d, y0 + i, edgeY);
    }
  }
}

void DrawFloor(Picture& picture, check::Rgb floor, int row, int column) {
  int x0 = kFrame + (column - 1) * kRenderCell, y0 = kFrame + (row - 1) * kRenderCell;
  for (int u = 0; u < kRenderCell; ++u) {
    for (int w = 0; w < kRenderCell; ++w) {
      // Only the top row and left column are darkened, so neighbouring floor cells are parted by a
      // line one pixel wide, not two.
      bool line = u == 0 || w == 0;
      picture.Put(x0 + u, y0 + w, line ? Scale(floor, 0.82) : floor);
    }
  }
}

// A disc with an arrow pointing south, the way the player first looks.
void DrawMarker(Picture& picture, int row, int column, bool used) {
  double cx = kFrame + (column - 1) * kRenderCell + kRenderCell / 2.0;
  // Three pixels above the middle, because the arrow reaches further down than the disc reaches
  // up: the outline spans cy - 8 to cy + 17.5. In row 1 that is 9 to 34.5, within the cell's 4 to
  // 36.
  double cy = kFrame + (row - 1) * kRenderCell + kRenderCell / 2.0 - 3;
  check::Rgb fill = used ? kMarker : check::Rgb{150, 150, 150};
  for (int y = static_cast<int>(cy) - 12; y <= static_cast<int>(cy) + 18; ++y) {
    for (int x = static_cast<int>(cx) - 12; x <= static_cast<int>(cx) + 12; ++x) {
      // Measured from the pixel's centre, so the shape comes out the same on its left and right.
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double d = std::sqrt(dx * dx + dy * dy);
      // The arrow head below the disc: a triangle from y = cy + 6 to cy + 16.
      bool arrow = dy >= 6 && dy <= 16 && std::abs(dx) <= (16 - dy) * 0.7;
      // The same triangle grown by about a pixel. The fill is tested first, so only the rim beyond
      // it takes the outline colour.
      bool arrowEdge = dy >= 5 && dy <= 17.5 && std::abs(dx) <= (17.5 - dy) * 0.7 + 1;
      if (d <= 6.5 || arrow) {
        picture.Put(x, y, fill);
      } else if (d <= 8.0 || arrowEdge) {
        picture.Put(x, y, kOutline);
      }
    }
  }
}

}  // namespace

std::string RenderMap(const std::string& mapBytes, const std::string& mapName,
                      const std::optional<std::string>& textures, const std::string& textureName,
                      const std::optional<std::string>& palette, const std::string& paletteName) {
  std::vector<std::string> lines = world::SplitMapLines(mapBytes, format::kMapSide);
  if (static_cast<int>(lines.size()) < format::kMapSide) {
    throw ToolError(files::Quoted(mapName) + ": the viewer reads only " +
                    std::to_string(lines.size()) +
                    " of 16 lines and stops with \"Eingabe nach Dateiende\"; "
                    "run torveld-tool check for the reason");
  }
  check::MapGridView grid = check::GridFromLines(lines);

  Look look;
  check::Rgb floor = kPlainFloor;
  // With only one of the two files the map is drawn in the plain value colours, without an error.
  if (textures && palette) {
    std::vector<std::string> ignored;
    look.textured = true;
    look.image = check::TextureImageAsShown(*textures, textureName, ignored);
    look.colours = check::WidenPalette(check::PaletteAsShown(*palette, paletteName, ignored));
    floor = look.colours[format::kFloorColour];
  }

  Picture picture;
  for (int row = 1; row <= format::kMapSide; ++row) {
    for (int column = 1; column <= format::kMapSide; ++column) {
      if (grid.IsWall(row, column))
        DrawWall(picture, look, grid, row, column);
      else
        DrawFloor(picture, floor, row, column);
    }
  }
  // The last marker in the list gets the bright fill, the earlier ones grey: of three, only index
  // 2 satisfies i + 1 == 3.
  for (size_t i = 0; i < grid.markers.size(); ++i) {
    DrawMarker(picture, grid.markers[i].first, grid.markers[i].second,
               i + 1 == grid.markers.size());
  }

  PngImage image;
  image.width = image.height = kSide;
  image.pixels = std::move(picture.rgb);
  return EncodePng(image);
}

}  // namespace torveld::tool
