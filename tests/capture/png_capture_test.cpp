// Frame capture: the PNG read back with libpng holds the frame buffer's
// palette indices unchanged and the widened registers in its PLTE chunk.
#include "capture/png_capture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "files/file_io.h"
#include "support/temp_dir.h"

namespace torveld::capture {
namespace {

// Reads written PNG files back through libpng and compares size, indices and palette with what
// went in. ReadPng turns a file into a DecodedPng, whose ok flag has to be checked first because
// the other fields may be empty or partly filled when reading fails. The fixture loads a Display
// with a known frame and palette for the CaptureScreen tests, while the later tests hand their own
// pixels to WriteIndexedPng or to a PngEncoder.
struct DecodedPng {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  std::vector<png_color> plte;
  std::vector<uint8_t> pixels;
};

DecodedPng ReadPng(const std::string& path) {
  DecodedPng result;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return result;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports a failure by jumping back here with a non-zero
  // value. The jump point must be set before the first read call, and this branch releases the
  // structures and the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    result.ok = false;
    return result;
  }
  png_init_io(png, in);
  // The identity transform leaves samples as stored, so a palette picture yields indices rather
  // than colours.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  result.colourType = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  // The colours belong to the info structure, so they are copied before it is destroyed below.
  // Without a PLTE chunk the vector stays empty.
  if (png_get_PLTE(png, info, &colours, &count)) result.plte.assign(colours, colours + count);
  png_bytepp rows = png_get_rows(png, info);
  for (png_uint_32 y = 0; y < result.height; ++y) {
    // Takes one byte per pixel, which holds for the 8-bit palette pictures tested here.
    result.pixels.insert(result.pixels.end(), rows[y], rows[y] + result.width);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  result.ok = true;
  return result;
}

TEST(WidenComponentTest, SixBitsSpreadOverTheFullByte) {
  // The expected values equal v * 4 + v / 16, the top two bits repeated at the bottom: 16 gives 64
  // + 1 = 65 and 63 gives 252 + 3 = 255. 0x7F has a bit above the six and gives the same as 63.
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 0},    {1, 4},    {15, 60},  {16, 65},
                                               {32, 130}, {42, 170}, {63, 255}, {0x7F, 255}};
  // The cast makes a failure print the input as a number instead of a character.
  for (auto [in, out] : cases) EXPECT_EQ(display::WidenComponent(in), out) << int(in);
}

class PngCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.EnterGraphicsMode();
    // Every index 0..255 appears, in a pattern that differs row by row.
    for (int i = 0; i < display::kFrameBytes; ++i) {
      // The sum wraps at 256: row 0 starts at index 0, row 1 at 320 + 3 = 323, stored as 67.
      device.FrameBuffer()[i] = static_cast<uint8_t>(i + i / display::kScreenWidth * 3);
    }
    // A palette unlike the default, set through the ports.
    for (int e = 0; e < 256; ++e) {
      // The index is written first, then three components through the data port. Entry 70 gets 6,
      // 57 and 17; all values stay within 0..63.
      device.WritePort(display::kPortWriteIndex, static_cast<uint8_t>(e));
      device.WritePort(display::kPortPaletteData, static_cast<uint8_t>(e % 64));
      device.WritePort(display::kPortPaletteData, static_cast<uint8_t>(63 - e % 64));
      device.WritePort(display::kPortPaletteData, static_cast<uint8_t>(e / 4));
    }
  }
  testing::TempDir dir;
  display::Display device;
};

TEST_F(PngCaptureTest, PixelsAreThePaletteIndicesAndPlteIsTheWidenedRegisters) {
  std::string path = dir.File("frame.png");
  ASSERT_TRUE(capture::CaptureScreen(device, path));
  DecodedPng png = ReadPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 320u);
  EXPECT_EQ(png.height, 200u);
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(png.plte.size(), 256u);
  for (int e = 0; e < 256; ++e) {
    // The expected colours come from the device's registers, so this compares the file with the
    // state that was captured.
    const display::PaletteEntry& r = device.Registers()[e];
    EXPECT_EQ(png.plte[e].red, display::WidenComponent(r.red)) << e;
    EXPECT_EQ(png.plte[e].green, display::WidenComponent(r.green)) << e;
    EXPECT_EQ(png.plte[e].blue, display::WidenComponent(r.blue)) << e;
  }
  EXPECT_EQ(png.pixels, std::vector<uint8_t>(device.FrameBuffer(),
                                             device.FrameBuffer() + display::kFrameBytes));
}

TEST_F(PngCaptureTest, ReplacesAnEarlierPictureAndLeavesNoTemporaryFile) {
  std::string path = dir.Write("frame.png", "not a picture");
  ASSERT_TRUE(capture::CaptureScreen(device, path));
  ASSERT_TRUE(ReadPng(path).ok);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // 0044 holds the read bits for group and others; either one is enough, so the check tolerates
  // different umasks.
  EXPECT_NE(info.st_mode & 0044, 0u) << "an ordinary file, not a private temporary";
}

TEST_F(PngCaptureTest, UnwritableTargetFailsWithoutLeavingAFile) {
  // errno says why, for the message of the caller.
  EXPECT_FALSE(capture::CaptureScreen(device, dir.File("absent/frame.png")));
  // errno is checked right after the capture, before the filesystem calls below can change it.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent")));
  std::filesystem::create_directory(dir.File("taken"));
  EXPECT_FALSE(capture::CaptureScreen(device, dir.File("taken")));
  // A directory already at the target name is refused and left in place.
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("taken")));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1) << "only the directory that was in the way";
}

TEST(WriteIndexedPngTest, OtherSizesKeepTheirIndices) {
  testing::TempDir dir;
  std::vector<uint8_t> pixels = {0, 1, 2, 255, 254, 253};
  std::string path = dir.File("small.png");
  // A width of 3 shows that rows are packed without padding: the second row starts at the fourth
  // byte.
  ASSERT_TRUE(capture::WriteIndexedPng(path, pixels.data(), 3, 2, display::DefaultPalette()));
  DecodedPng png = ReadPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 3u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.pixels, pixels);
  EXPECT_EQ(png.plte[15].red, 255);
  // A zero width is reported by a false return here, whereas PngEncoder::Encode throws for one.
  EXPECT_FALSE(capture::WriteIndexedPng(path, pixels.data(), 0, 2, display::DefaultPalette()));
}

// One compressor, reset between pictures, serves any sequence of sizes and
// palettes; the same picture again gives the same bytes.
TEST(PngEncoderTest, OneEncoderServesPicturesOfEverySizeInTurn) {
  struct Picture {
    int width, height;
    std::vector<uint8_t> pixels;
    display::Palette palette;
  };
  // Builds a picture that depends on the arguments alone, so equal arguments give equal pixels and
  // palettes. A longer run length repeats each index more often, giving data that compresses
  // better.
  auto make = [](int width, int height, unsigned seed, int runLength) {
    Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height)),
                    display::DefaultPalette()};
    uint32_t state = seed;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      // Unsigned arithmetic wraps at 32 bits, as the generator needs. With a run length of 40 a
      // new value is drawn at pixels 0, 40, 80 and so on.
      if (i % static_cast<size_t>(runLength) == 0) state = state * 1664525u + 1013904223u;
      picture.pixels[i] = static_cast<uint8_t>(state >> 24);
    }
    for (display::PaletteEntry& entry : picture.palette) {
      state = state * 1664525u + 1013904223u;
      // Each component is cut to six bits: the shift by 26 leaves just six, the other two are
      // masked with 63.
      entry = {static_cast<uint8_t>(state >> 26), static_cast<uint8_t>(state >> 20 & 63),
               static_cast<uint8_t>(state >> 10 & 63)};
    }
    return picture;
  };
  // Sizes shrink and grow between calls, so state kept from a larger or smaller picture would
  // show. The first and last entries are the same picture.
  const std::vector<Picture> pictures = {
      make(320, 200, 1, 40), make(1, 1, 2, 1),     make(3, 2, 3, 1),
      make(7, 300, 4, 1),    make(320, 200, 5, 1), make(320, 200, 1, 40),
  };
  testing::TempDir dir;
  capture::PngEncoder encoder;
  std::vector<std::vector<uint8_t>> files;
  for (size_t n = 0; n < pictures.size(); ++n) {
    const Picture& picture = pictures[n];
    SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height));
    files.push_back(
        encoder.Encode(picture.pixels.data(), picture.width, picture.height, picture.palette));
    const std::string path = dir.File("picture-" + std::to_string(n) + ".png");
    torveld::files::WriteFileAtomically(
        path,
        std::string_view(reinterpret_cast<const char*>(files.back().data()), files.back().size()));
    DecodedPng png = ReadPng(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, static_cast<png_uint_32>(picture.width));
    EXPECT_EQ(png.height, static_cast<png_uint_32>(picture.height));
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_TRUE(png.pixels == picture.pixels) << "the indices differ";
    ASSERT_EQ(png.plte.size(), 256u);
    for (int e = 0; e < 256; ++e) {
      EXPECT_EQ(png.plte[e].green, display::WidenComponent(picture.palette[e].green)) << e;
    }
  }
  // Equal bytes after four different pictures in between show that nothing from them leaks into
  // the last encoding.
  EXPECT_EQ(files.front(), files.back());
}

TEST(PngEncoderTest, SidesOutsideTheLimitsAreRefused) {
  // Zero width, zero height, a negative width, and a width one past the largest side.
  const std::pair<int, int> sizes[] = {{0, 1}, {1, 0}, {-1, 5}, {capture::kMaxPngSide + 1, 1}};
  capture::PngEncoder encoder;
  std::vector<uint8_t> pixels(16);
  for (auto [width, height] : sizes) {
    EXPECT_THROW(encoder.Encode(pixels.data(), width, height, display::DefaultPalette()),
                 std::invalid_argument)
        << width << " x " << height;
  }
}

}  // namespace
}  // namespace torveld::capture
