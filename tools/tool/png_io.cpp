/*
 * Turns a picture held in memory into PNG bytes and back through libpng, without touching the file
 * system. Each call keeps its error record, buffers and stream state in its own locals and hands
 * libpng pointers to them, so calls share nothing. A libpng error runs the error callback, which
 * jumps back to the setjmp of that call; the code there frees the libpng structs and throws a
 * ToolError. The setjmp therefore has to come before the first read or write.
 */
#include "tool/png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "files/quoted.h"
#include "tool/tool_error.h"

namespace torveld::tool {
namespace {

// libpng reports errors through a callback that must not return; it jumps
// back to the setjmp of the call in progress after keeping the message.
struct PngErrorState {
  char message[256] = {};
};

// Copies at most 255 characters; message starts out zeroed, so a longer text is cut but stays
// terminated.
void OnPngError(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::strncpy(state->message, text ? text : "unknown error", sizeof state->message - 1);
  png_longjmp(png, 1);
}

// An empty callback rather than null, because libpng would otherwise print warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

struct MemoryReader {
  const std::string* bytes;
  size_t position;
};

void ReadFromMemory(png_structp png, png_bytep into, png_size_t count) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // The subtraction cannot wrap, because position never passes the size. png_error does not
  // return, so the copy below is not reached with too few bytes.
  if (reader->bytes->size() - reader->position < count) png_error(png, "the file ends early");
  std::memcpy(into, reader->bytes->data() + reader->position, count);
  reader->position += count;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), count);
}

// A null flush function would make libpng flush the io pointer as a stdio FILE, and here that
// pointer is a std::string.
void FlushNothing(png_structp) {}

// Large enough for any picture the tool reads (a sheet is 448 x 128), small
// enough to keep a decoded picture within a few tens of megabytes.
constexpr int kLargestSide = 4096;

}  // namespace

// The first match wins when a keyword occurs twice, and a chunk with empty text looks the same as
// a missing one.
std::string PngImage::Text(const std::string& keyword) const {
  for (const auto& [key, text] : texts) {
    if (key == keyword) return text;
  }
  return {};
}

std::string EncodePng(const PngImage& image) {
  std::string out;
  PngErrorState state;
  std::vector<png_color> colours;
  std::vector<png_text> texts;
  std::vector<png_bytep> rows;
  for (const check::Rgb& c : image.palette) colours.push_back({c.r, c.g, c.b});
  // Rows lie back to back without padding: 448 pixels take 448 bytes indexed and 1344 as RGB.
  size_t rowBytes = static_cast<size_t>(image.width) * (image.indexed ? 1 : 3);
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(const_cast<png_bytep>(image.pixels.data()) + rowBytes * y);
  }
  for (const auto& [key, text] : image.texts) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(key.c_str());
    chunk.text = const_cast<char*>(text.c_str());
    chunk.text_length = text.size();
    texts.push_back(chunk);
  }

  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  if (!png) throw ToolError("cannot start the PNG encoder");
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first and nonzero when OnPngError jumps back here. The vectors are filled
  // before this point, as a jump runs no destructors; the throw destroys them normally.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw ToolError(std::string("cannot encode the PNG: ") + state.message);
  }
  png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               image.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.indexed) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

PngImage DecodePng(const std::string& bytes, const std::string& name) {
  // The length is tested first, as png_sig_cmp reads eight bytes. This only peeks: the reader
  // starts at 0, so libpng reads the signature again itself.
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8)) {
    throw ToolError(files::Quoted(name) + ": not a PNG file");
  }
  PngImage image;
  PngErrorState state;
  MemoryReader reader{&bytes, 0};
  std::vector<png_bytep> rows;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  if (!png) throw ToolError("cannot start the PNG decoder");
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw ToolError(files::Quoted(name) + ": cannot read the PNG: " + state.message);
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  // Must precede png_read_info, which checks the header against these limits. The pixels below
  // then need at most 4096 * 4096 * 3 = 50331648 bytes, and both sides fit an int.
  png_set_user_limits(png, kLargestSide, kLargestSide);
  png_read_info(png, info);

  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  int colourType = png_get_color_type(png, info);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
  if (image.indexed) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i) {
      image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
    png_set_packing(png);  // 1, 2 and 4-bit indices widened to one byte each
  } else {
    // This also turns a transparency chunk into alpha, which png_set_strip_alpha then drops.
    png_set_expand(png);  // low-depth grey to 8 bits
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  png_set_interlace_handling(png);
  // Puts the conversions chosen above into effect, so they must be set before it; png_get_rowbytes
  // then gives the size of a converted row.
  png_read_update_info(png, info);

  size_t rowBytes = png_get_rowbytes(png, info);
  size_t expected = static_cast<size_t>(width) * (image.indexed ? 1 : 3);
  if (rowBytes != expected) png_error(png, "unexpected row layout");
  image.pixels.resize(rowBytes * height);
  for (png_uint_32 y = 0; y < height; ++y) rows.push_back(image.pixels.data() + rowBytes * y);
  png_read_image(png, rows.data());
  png_read_end(png, info);

  png_textp texts = nullptr;
  int textCount = 0;
  // Asked for after png_read_end, which also gathers text chunks placed behind the pixels. The
  // array belongs to info, so its strings are copied before the structs are destroyed.
  png_get_text(png, info, &texts, &textCount);
  for (int i = 0; i < textCount; ++i) {
    image.texts.emplace_back(
        texts[i].key ? texts[i].key : "",
        texts[i].text ? std::string(texts[i].text, texts[i].text_length) : std::string());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace torveld::tool
