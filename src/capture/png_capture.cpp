/*
 * Builds an 8-bit indexed PNG in memory and, where a file is wanted, hands the finished bytes to
 * the atomic writer. CaptureScreen passes the display's frame buffer and registers to
 * WriteIndexedPng, which sets up a PngEncoder for that one picture. Encode filters the rows into
 * `filtered_`, then appends the signature and the IHDR, PLTE, IDAT and IEND chunks to `file_` in
 * that order, each between OpenChunk and CloseChunk.
 */
#include "capture/png_capture.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "files/file_io.h"

namespace torveld::capture {

namespace {

// zlib's fastest level, looking for runs only; the window and memory level
// are zlib's defaults.
constexpr int kDeflateLevel = 1;
constexpr int kDeflateStrategy = Z_RLE;
constexpr int kDeflateWindowBits = 15;
constexpr int kDeflateMemoryLevel = 8;

// PNG row filter types.
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterUp = 2;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypeIndexed = 3;

void Append(std::vector<uint8_t>& out, const uint8_t* bytes, size_t size) {
  const size_t at = out.size();
  out.resize(at + size);
  std::memcpy(out.data() + at, bytes, size);
}

void PutBigEndian32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  PutBigEndian32(bytes, value);
  Append(out, bytes, sizeof bytes);
}

// A chunk is its data's length, its four-letter type, the data, and the CRC
// of type and data. The data is already in `out` from `start` (just past the
// type); this writes the length in front and the CRC behind.
void CloseChunk(std::vector<uint8_t>& out, size_t start) {
  // `start` is just past the type, so the type begins at start - 4 and the length slot at start -
  // 8. For IHDR, behind the 8-byte signature, start is 16; its 13 data bytes bring the size to 29,
  // so 13 goes into bytes 8 to 11 and the CRC into bytes 29 to 32.
  const size_t length = out.size() - start;
  PutBigEndian32(out.data() + start - 8, static_cast<uint32_t>(length));
  // The CRC leaves out the length field; the 4 extra bytes are the type.
  const uLong crc = crc32(0L, out.data() + start - 4, static_cast<uInt>(length + 4));
  AppendBigEndian32(out, static_cast<uint32_t>(crc));
}

// Room for the length, then the type; returns where the data begins.
size_t OpenChunk(std::vector<uint8_t>& out, const char (&type)[5]) {
  // The zero holds the place until CloseChunk knows the length. An offset is returned rather than
  // a pointer because later appends may reallocate the vector.
  AppendBigEndian32(out, 0);
  Append(out, reinterpret_cast<const uint8_t*>(type), 4);
  return out.size();
}

}  // namespace

PngEncoder::PngEncoder() : stream_(new z_stream{}) {
  if (deflateInit2(stream_, kDeflateLevel, Z_DEFLATED, kDeflateWindowBits, kDeflateMemoryLevel,
                   kDeflateStrategy) != Z_OK) {
    // The destructor does not run when a constructor throws, so the stream is freed here.
    delete stream_;
    throw std::bad_alloc();
  }
}

PngEncoder::~PngEncoder() {
  deflateEnd(stream_);
  delete stream_;
}

const std::vector<uint8_t>& PngEncoder::Encode(const uint8_t* pixels, int width, int height,
                                               const display::Palette& palette) {
  // The limit also keeps the sizes given to zlib within 32 bits: the largest picture filters to
  // 16385 x 16384 = 268,451,840 bytes.
  if (pixels == nullptr || width < 1 || height < 1 || width > kMaxPngSide || height > kMaxPngSide) {
    throw std::invalid_argument("a PNG of " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
  }
  const size_t rowBytes = static_cast<size_t>(width);
  filtered_.resize((rowBytes + 1) * static_cast<size_t>(height));
  uint8_t* row = filtered_.data();
  row[0] = kFilterNone;
  std::copy(pixels, pixels + rowBytes, row + 1);
  for (int y = 1; y < height; ++y) {
    row += rowBytes + 1;
    const uint8_t* above = pixels + (static_cast<size_t>(y) - 1) * rowBytes;
    const uint8_t* current = above + rowBytes;
    row[0] = kFilterUp;
    // The difference wraps modulo 256 and a decoder undoes it the same way: 3 below 5 is stored as
    // 254, and 254 + 5 = 259 gives 3 again. Both operands come from the unfiltered pixels.
    for (size_t x = 0; x < rowBytes; ++x) row[x + 1] = static_cast<uint8_t>(current[x] - above[x]);
  }

  file_.clear();
  Append(file_, kPngSignature, sizeof kPngSignature);

  size_t start = OpenChunk(file_, "IHDR");
  AppendBigEndian32(file_, static_cast<uint32_t>(width));
  AppendBigEndian32(file_, static_cast<uint32_t>(height));
  // Bit depth, colour type, compression (deflate), filtering (adaptive),
  // interlace (none).
  const uint8_t format[] = {kBitDepth, kColourTypeIndexed, 0, 0, 0};
  Append(file_, format, sizeof format);
  CloseChunk(file_, start);

  start = OpenChunk(file_, "PLTE");
  uint8_t colours[3 * std::tuple_size_v<display::Palette>];
  for (size_t i = 0; i < palette.size(); ++i) {
    colours[3 * i] = display::WidenComponent(palette[i].red);
    colours[3 * i + 1] = display::WidenComponent(palette[i].green);
    colours[3 * i + 2] = display::WidenComponent(palette[i].blue);
  }
  Append(file_, colours, sizeof colours);
  CloseChunk(file_, start);

  // The compressed rows, in one IDAT chunk deflated straight into the file.
  deflateReset(stream_);
  start = OpenChunk(file_, "IDAT");
  const uLong bound = deflateBound(stream_, static_cast<uLong>(filtered_.size()));
  file_.resize(start + bound);
  stream_->next_in = filtered_.data();
  stream_->avail_in = static_cast<uInt>(filtered_.size());
  stream_->next_out = file_.data() + start;
  stream_->avail_out = static_cast<uInt>(bound);
  // Within deflateBound's room one call finishes the stream.
  if (deflate(stream_, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  // total_out counts from the last deflateReset, so it is this picture's size alone. The unused
  // part of the bound must go before CloseChunk, which takes the chunk's length from the vector's
  // size.
  file_.resize(start + stream_->total_out);
  CloseChunk(file_, start);

  start = OpenChunk(file_, "IEND");
  CloseChunk(file_, start);
  return file_;
}

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const display::Palette& palette) {
  // Checked here as well so that a bad size comes back as false with EINVAL, not as the exception
  // Encode would throw.
  if (pixels == nullptr || width < 1 || height < 1 || width > kMaxPngSide || height > kMaxPngSide) {
    errno = EINVAL;
    return false;
  }
  PngEncoder encoder;
  const std::vector<uint8_t>& file = encoder.Encode(pixels, width, height, palette);
  files::WriteOptions options;
  options.replace = true;
  options.sync = false;
  try {
    files::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), options);
    return true;
  } catch (const files::FileError& error) {
    // Only a FileError becomes a false return; one that carries no errno is given as EINVAL, so
    // errno is not left at 0.
    errno = error.errnoValue() != 0 ? error.errnoValue() : EINVAL;
    return false;
  }
}

bool CaptureScreen(const display::Display& display, const std::string& path) {
  return WriteIndexedPng(path, display.FrameBuffer(), display::kScreenWidth, display::kScreenHeight,
                         display.Registers());
}

}  // namespace torveld::capture
