// The texture file: header and data into the image, the length rules, the
// failures, and the texel addressing with its edges.
#include "world/texture_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "format/world_format.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace torveld::world {
namespace {

// A header with type byte, load segment and offset, and length `length`.
std::string Header(unsigned length, uint8_t type = 0xFD, uint16_t segment = 0x1234,
                   uint16_t offset = 0x0000) {
  std::string h(7, '\0');
  h[0] = static_cast<char>(type);
  h[1] = static_cast<char>(segment & 0xFF);
  h[2] = static_cast<char>(segment >> 8);
  h[3] = static_cast<char>(offset & 0xFF);
  h[4] = static_cast<char>(offset >> 8);
  h[5] = static_cast<char>(length & 0xFF);
  h[6] = static_cast<char>((length >> 8) & 0xFF);
  return h;
}

// `count` data bytes none of which is 0, so loaded bytes are told from the
// zero-filled store.
std::string Data(size_t count, int seed = 0) {
  std::string d(count, '\0');
  for (size_t i = 0; i < count; ++i) d[i] = static_cast<char>(1 + (i * 7 + seed) % 255);
  return d;
}

class TextureFileTest : public ::testing::Test {
 protected:
  void SetUp() override { world_ = std::make_unique<engine::World>(); }

  int LoadFailure(const std::string& path) {
    try {
      world::LoadTextures(path, *world_);
    } catch (const engine::RunTimeError& error) {
      return error.number();
    }
    return 0;
  }
  // Store bytes from `first` on are still 0.
  void ExpectStoreZeroFrom(size_t first) {
    for (size_t i = first; i < static_cast<size_t>(format::kTextureStoreBytes); ++i) {
      ASSERT_EQ(world_->textureStore()[i], 0) << "store byte " << i;
    }
  }
  void ExpectStoreHolds(const std::string& data) {
    for (size_t i = 0; i < data.size(); ++i) {
      ASSERT_EQ(world_->textureStore()[i], static_cast<uint8_t>(data[i])) << "store byte " << i;
    }
  }

  testing::TempDir dir;
  std::unique_ptr<engine::World> world_;
};

TEST_F(TextureFileTest, FullFileFillsTheStoreAndTexelsFollowTheFileOffsets) {
  std::string header = Header(format::kTextureStoreBytes);
  std::string data = Data(format::kTextureStoreBytes);
  std::string file = header + data;
  world::LoadTextures(dir.Write("TEXTURE.DAT", file), *world_);
  ExpectStoreHolds(data);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(world_->textureImage[i], static_cast<uint8_t>(header[i]));
  // Texel (t, c, r) is file byte (t - 1) * 4096 + 64c + r.
  for (int t : {1, 2, 7, 14}) {
    for (int c : {0, 1, 31, 63}) {
      for (int r : {0, 6, 7, 63}) {
        size_t offset = (t - 1) * 4096 + 64 * c + r;
        ASSERT_EQ(world::TexelAt(*world_, t, c, r), static_cast<uint8_t>(file[offset]))
            << t << "," << c << "," << r;
      }
    }
  }
  // The seven texels in front of the store show the header.
  for (int r = 0; r < 7; ++r)
    EXPECT_EQ(world::TexelAt(*world_, 1, 0, r), static_cast<uint8_t>(header[r]));
  // The last texel a map value 1..8 can show is store byte 57,336.
  EXPECT_EQ(world::TexelAt(*world_, 14, 63, 63), world_->textureStore()[57336]);
}

struct LengthCase {
  const char* name;
  unsigned length;     // L in the header
  size_t dataBytes;    // data bytes actually in the file
  size_t storeFilled;  // store bytes that must hold file data
};

class TextureLengthTest : public TextureFileTest,
                          public ::testing::WithParamInterface<LengthCase> {};

TEST_P(TextureLengthTest, TheHeadersLengthDecidesWhatIsLoaded) {
  const LengthCase& c = GetParam();
  std::string data = Data(c.dataBytes, 3);
  world::ParseTextures(Header(c.length) + data, "TEXTURE.DAT", *world_);
  ExpectStoreHolds(data.substr(0, c.storeFilled));
  ExpectStoreZeroFrom(c.storeFilled);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, TextureLengthTest,
    ::testing::Values(LengthCase{"ZeroLoadsNothing", 0, 0, 0},
                      LengthCase{"ZeroIgnoresFollowingBytes", 0, 300, 0},
                      LengthCase{"OneTexture", 4096, 4096, 4096},
                      LengthCase{"ExcessAfterTheDataIsNotRead", 100, 5000, 100},
                      LengthCase{"LongerThanTheStoreLoadsOnlyTheStore", 65535,
                                 format::kTextureStoreBytes, format::kTextureStoreBytes},
                      LengthCase{"LongerThanTheStoreWithExtraBytes", 60000, 60000,
                                 format::kTextureStoreBytes}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST_F(TextureFileTest, LengthOf4096CoversTextureOneAndTheHeadOfTextureTwo) {
  std::string data = Data(4096);
  world::ParseTextures(Header(4096) + data, "TEXTURE.DAT", *world_);
  EXPECT_EQ(world::TexelAt(*world_, 1, 0, 7), static_cast<uint8_t>(data[0]));
  EXPECT_EQ(world::TexelAt(*world_, 1, 63, 63), static_cast<uint8_t>(data[4088]));
  for (int r = 0; r < 7; ++r)
    EXPECT_EQ(world::TexelAt(*world_, 2, 0, r), static_cast<uint8_t>(data[4089 + r]));
  EXPECT_EQ(world::TexelAt(*world_, 2, 0, 7), 0);
  EXPECT_EQ(world::TexelAt(*world_, 3, 0, 0), 0);
}

TEST_F(TextureFileTest, TypeByteAndLoadAddressAreNotExamined) {
  std::string data = Data(2000, 11);
  world::ParseTextures(Header(2000, 0xFD, 0xA000, 0x0000) + data, "A.DAT", *world_);
  std::string first(reinterpret_cast<const char*>(world_->textureStore()),
                    format::kTextureStoreBytes);
  world_ = std::make_unique<engine::World>();
  world::ParseTextures(Header(2000, 0x00, 0xFFFF, 0x1234) + data, "B.DAT", *world_);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(world_->textureStore()),
                        format::kTextureStoreBytes),
            first);
  EXPECT_EQ(world_->textureImage[0], 0x00) << "the header itself is kept in the image";
}

struct ShortCase {
  const char* name;
  std::string file;
  size_t storeFilled;  // bytes that were read stay in the store
};

class ShortTextureTest : public TextureFileTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortTextureTest, ShortFileIsError54) {
  const ShortCase& c = GetParam();
  EXPECT_EQ(LoadFailure(dir.Write("TEXTURE.DAT", c.file)), engine::kBadFileMode);
  if (c.file.size() > 7) ExpectStoreHolds(c.file.substr(7, c.storeFilled));
  ExpectStoreZeroFrom(c.storeFilled);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShortTextureTest,
    ::testing::Values(ShortCase{"Empty", "", 0}, ShortCase{"SixBytes", Header(0).substr(0, 6), 0},
                      ShortCase{"HalfTheData", Header(100) + Data(50), 50},
                      ShortCase{"OneByteMissing", Header(4096) + Data(4095), 4095},
                      ShortCase{"LongLengthShortOfTheStore", Header(60000) + Data(57000), 57000}),
    [](const ::testing::TestParamInfo<ShortCase>& info) { return info.param.name; });

TEST_F(TextureFileTest, OpenFailuresMapToTheirErrors) {
  EXPECT_EQ(LoadFailure(dir.File("TEXTURE.DAT")), engine::kFileNotFound);
  EXPECT_EQ(LoadFailure(dir.File("absent/TEXTURE.DAT")), engine::kPathNotFound);
  std::filesystem::create_directory(dir.File("ADIR"));
  EXPECT_EQ(LoadFailure(dir.File("ADIR")), engine::kPathFileAccessError);
  ExpectStoreZeroFrom(0);
}

TEST_F(TextureFileTest, FileWithoutReadPermissionIs75) {
  std::string path = dir.Write("TEXTURE.DAT", Header(10) + Data(10));
  ASSERT_EQ(::chmod(path.c_str(), 0222), 0);
  // Run by an unprivileged user, whose opens the file modes govern (root's
  // they do not).
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  int result = testing::RunAsUnprivilegedUser([&] { return LoadFailure(path); });
  ASSERT_NE(result, testing::kCannotRunUnprivileged) << "cannot run as a user";
  EXPECT_EQ(result, engine::kPathFileAccessError);
}

TEST_F(TextureFileTest, FileLockedForWritingByAnotherIs70) {
  std::string path = dir.Write("TEXTURE.DAT", Header(10) + Data(10));
  int other = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_EQ(LoadFailure(path), engine::kPermissionDenied);
  ::close(other);
  ExpectStoreZeroFrom(0);
}

TEST_F(TextureFileTest, TexelsOutsideTheImageReadIndexZero) {
  std::string data(format::kTextureStoreBytes, '\x5A');
  world::LoadTextures(dir.Write("TEXTURE.DAT", Header(format::kTextureStoreBytes, 0x77) + data),
                      *world_);
  // Texture 0, the texture of a column without any hit, lies before the image.
  EXPECT_EQ(world::TexelAt(*world_, 0, 0, 0), 0);
  EXPECT_EQ(world::TexelAt(*world_, 0, 63, 63), 0);
  // Texture 15 (a map value 9 on a vertical face) starts with the last seven
  // loaded bytes and runs out of the image after them.
  for (int r = 0; r < 7; ++r) EXPECT_EQ(world::TexelAt(*world_, 15, 0, r), 0x5A);
  EXPECT_EQ(world::TexelAt(*world_, 15, 0, 7), 0);
  EXPECT_EQ(world::TexelAt(*world_, 15, 63, 63), 0);
  EXPECT_EQ(world::TexelAt(*world_, -3, 0, 0), 0);
  EXPECT_EQ(world::TexelAt(*world_, 32767, 32767, 32767), 0);
  EXPECT_EQ(world::TexelAt(*world_, 1, 0, 0), 0x77);
  EXPECT_EQ(world::TexelAt(*world_, 1, 0, format::kTextureFileBytes - 1), 0x5A);
  EXPECT_EQ(world::TexelAt(*world_, 1, 0, format::kTextureFileBytes), 0);
}

}  // namespace
}  // namespace torveld::world
