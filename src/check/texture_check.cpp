// The texture file's checks: its header, the data length L and what the
// viewer loads of the data.
#include <algorithm>
#include <cstdio>

#include "check/check_findings.h"
#include "format/world_format.h"

namespace torveld::check {

std::vector<Diagnostic> CheckTextures(const files::FileHead& file, const std::string& name) {
  Findings out(name);
  const std::string& bytes = file.bytes;
  // Sizes are compared through file.size, as bytes may hold only the start of the file. Returning
  // here also keeps the header reads below in range.
  if (file.size < format::kTextureHeaderBytes) {
    out.Error(Plural(file.size, "byte", "bytes") +
              ", shorter than the 7-byte header; the viewer stops with " + ViewerError(54));
    return out.Take();
  }
  uint8_t type = static_cast<uint8_t>(bytes[0]);
  // Low byte first: bytes 0x00 and 0xE0 make 0xE000, which is 57344.
  size_t length = static_cast<uint8_t>(bytes[format::kTextureLengthAt]) |
                  (static_cast<uint8_t>(bytes[format::kTextureLengthAt + 1]) << 8);
  size_t loaded = std::min(length, static_cast<size_t>(format::kTextureStoreBytes));
  // Cannot wrap, since a file shorter than the header has already returned.
  uint64_t present = file.size - format::kTextureHeaderBytes;
  // Compared with the capped length, not with L: if L is 60000, 57344 data bytes are enough to go
  // on to the warning below. With L = 300 and a 207-byte file, 200 bytes are present and 307 were
  // promised.
  if (present < loaded) {
    out.Error("the file holds " + Plural(file.size, "byte", "bytes") +
              ", but its header promises 7 + L = " +
              std::to_string(format::kTextureHeaderBytes + loaded) +
              " (the data length L = " + std::to_string(length) + ", and only " +
              Plural(present, "byte follows", "bytes follow") + "); the viewer stops with " +
              ViewerError(54));
    out.Note("a complete texture file has L = 57344 and is 57351 bytes long");
    return out.Take();
  }
  if (length > format::kTextureStoreBytes) {
    out.Warning("L = " + std::to_string(length) +
                " is more than the 57344 bytes of the fourteen textures; the viewer loads "
                "57344 and ignores the rest");
  } else if (length < format::kTextureStoreBytes) {
    // Texel (t, c, r) is file byte (t - 1) * 4096 + 64c + r; the first one
    // not loaded is file byte 7 + L.
    size_t first = format::kTextureHeaderBytes + length;
    int texture = static_cast<int>(first / format::kTextureBytes) + 1;
    int column = static_cast<int>(first % format::kTextureBytes) / format::kTextureSide;
    int step = static_cast<int>(first % format::kTextureSide);
    out.Warning("L = " + std::to_string(length) + " is less than 57344: from texture " +
                std::to_string(texture) + ", column " + std::to_string(column) + ", step " +
                std::to_string(step) +
                " on, the textures are not in the file and show palette colour 0");
  }
  // Only a note, because the viewer runs with any type byte. Two hex digits hold any uint8_t, so
  // the text has a fixed length and fits the buffer.
  if (type != format::kTextureTypeByte) {
    char text[80];
    std::snprintf(text, sizeof text,
                  "the type byte is 0x%02X, not 0xFD; the viewer does not examine it", type);
    out.Note(text);
  }
  // Counts from the end of the L bytes; what lies between 57344 and a larger L belongs to the
  // warning above.
  if (present > length) {
    out.Note(Plural(present - length, "byte", "bytes") + " after the data are not read");
  }
  return out.Take();
}

}  // namespace torveld::check
