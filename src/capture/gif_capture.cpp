#include "capture/gif_capture.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "capture/png_capture.h"
#include "files/quoted.h"

namespace torveld::capture {

namespace {

// The most a GIF delay can hold, in hundredths of a second.
constexpr uint32_t kLongestDelay = 65535;

// The registers as a colour table of 256 entries, widened to 8 bits.
struct ColourTable {
  explicit ColourTable(const display::Palette& palette) {
    GifColorType colours[256];
    for (size_t i = 0; i < palette.size(); ++i) {
      colours[i] = GifColorType{display::WidenComponent(palette[i].red),
                                display::WidenComponent(palette[i].green),
                                display::WidenComponent(palette[i].blue)};
    }
    map = GifMakeMapObject(256, colours);
  }
  ~ColourTable() { GifFreeMapObject(map); }
  ColourTable(const ColourTable&) = delete;
  ColourTable& operator=(const ColourTable&) = delete;
  ColorMapObject* map;
};

}  // namespace

// giflib's output goes through the stdio stream of the temporary file, so a
// failed write (a full disk) surfaces as a short count here, with its reason
// kept for the message.
int GifRecorder::Write(GifFileType* gif, const uint8_t* bytes, int count) {
  auto* recorder = static_cast<GifRecorder*>(gif->UserData);
  size_t written = std::fwrite(bytes, 1, static_cast<size_t>(count), recorder->file_);
  if (written != static_cast<size_t>(count) && recorder->writeError_ == 0) {
    recorder->writeError_ = errno != 0 ? errno : EIO;
  }
  return static_cast<int>(written);
}

std::string GifRecorder::GifReason(int error) const {
  if (writeError_ != 0) return std::string("cannot write: ") + std::strerror(writeError_);
  const char* text = GifErrorString(error);
  return text != nullptr ? text : "GIF encoder error " + std::to_string(error);
}

std::unique_ptr<GifRecorder> GifRecorder::Open(const std::string& path, const GifOptions& options) {
  if (options.pixelWidth < 1 || options.pixelHeight < 1 ||
      display::kScreenWidth * options.pixelWidth > 65535 ||
      display::kScreenHeight * options.pixelHeight > 65535) {
    throw std::runtime_error(files::Quoted(path) + ": a GIF cannot be that large");
  }
  files::WriteOptions fileOptions;
  fileOptions.replace = options.overwrite;
  files::StagedFile staged;
  try {
    staged = files::StagedFile(path, fileOptions);
    staged.Stream();
  } catch (const files::FileError& refusal) {
    throw files::FileError(
        refusal.kind(), refusal.errnoValue(),
        files::Quoted(path) + ": " + files::DescribeRefusal(refusal, "cannot create a file there"));
  }
  std::unique_ptr<GifRecorder> recorder(new GifRecorder(path, std::move(staged), options));
  int gifError = 0;
  recorder->gif_ = EGifOpen(recorder.get(), &GifRecorder::Write, &gifError);
  if (recorder->gif_ == nullptr) {
    // The destructor removes the temporary file.
    throw std::runtime_error(files::Quoted(path) + ": " + recorder->GifReason(gifError));
  }
  return recorder;
}

GifRecorder::GifRecorder(std::string path, files::StagedFile staged, const GifOptions& options)
    : path_(std::move(path)),
      staged_(std::move(staged)),
      file_(staged_.Stream()),
      options_(options) {
  line_.resize(static_cast<size_t>(display::kScreenWidth) * options_.pixelWidth);
}

GifRecorder::~GifRecorder() {
  Discard();
}

void GifRecorder::Discard() {
  if (gif_ != nullptr) {
    int ignored;
    EGifCloseFile(gif_, &ignored);
    gif_ = nullptr;
  }
  file_ = nullptr;
  staged_.Discard();
}

bool GifRecorder::Fail(const std::string& what) {
  if (problem_.empty()) problem_ = files::Quoted(path_) + ": " + what;
  Discard();
  return false;
}

bool GifRecorder::AddFrame(const uint8_t* indices, const display::Palette& registers) {
  if (!problem_.empty() || finished_) return false;
  ++framesAdded_;
  if (havePending_ && registers == pending_.palette &&
      std::equal(indices, indices + display::kFrameBytes, pending_.indices.begin())) {
    ++pendingCount_;
    return true;
  }
  if (havePending_ && !StorePending()) return false;
  pending_.indices.assign(indices, indices + display::kFrameBytes);
  pending_.palette = registers;
  pendingStart_ = framesAdded_ - 1;
  pendingCount_ = 1;
  havePending_ = true;
  return true;
}

uint64_t GifRecorder::AppearsAt(uint64_t n) const {
  return (n * static_cast<uint64_t>(options_.frameMilliseconds) + 5) / 10;
}

// The logical screen, its global colour table, and the application block
// that makes viewers loop the animation for ever.
bool GifRecorder::StartFile() {
  GifFileType* gif = gif_;
  EGifSetGifVersion(gif, true);
  ColourTable table(global_);
  if (EGifPutScreenDesc(gif, display::kScreenWidth * options_.pixelWidth,
                        display::kScreenHeight * options_.pixelHeight, 8, 0,
                        table.map) == GIF_ERROR) {
    return Fail(GifReason(gif->Error));
  }
  static const GifByteType kLoopForever[3] = {1, 0, 0};  // sub-block 1: loop count 0
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 3, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif) == GIF_ERROR) {
    return Fail(GifReason(gif->Error));
  }
  return true;
}

bool GifRecorder::StorePending() {
  Rectangle area{0, 0, display::kScreenWidth, display::kScreenHeight};
  if (!haveStored_) {
    global_ = pending_.palette;
    if (!StartFile()) return false;
  } else if (pending_.palette == stored_.palette) {
    // The rectangle around every pixel that differs from what is shown.
    const uint8_t* now = pending_.indices.data();
    const uint8_t* shown = stored_.indices.data();
    int top = display::kScreenHeight, bottom = -1, left = display::kScreenWidth, right = -1;
    for (int y = 0; y < display::kScreenHeight; ++y) {
      const uint8_t* a = now + y * display::kScreenWidth;
      const uint8_t* b = shown + y * display::kScreenWidth;
      if (std::memcmp(a, b, display::kScreenWidth) == 0) continue;
      top = std::min(top, y);
      bottom = y;
      int first = 0;
      while (a[first] == b[first]) ++first;
      int last = display::kScreenWidth - 1;
      while (a[last] == b[last]) --last;
      left = std::min(left, first);
      right = std::max(right, last);
    }
    // Equal frames were merged before they got here; an image must have at
    // least one pixel all the same.
    if (bottom < 0) top = bottom = left = right = 0;
    area = Rectangle{left, top, right - left + 1, bottom - top + 1};
  }
  // (A new palette recolours the whole picture, so such a frame is stored
  // whole: the pixels shown before keep the colours they were drawn in.)

  uint64_t remaining = AppearsAt(pendingStart_ + pendingCount_) - AppearsAt(pendingStart_);
  uint32_t delay = static_cast<uint32_t>(std::min<uint64_t>(remaining, kLongestDelay));
  if (!PutImage(area, pending_, delay)) return false;
  remaining -= delay;
  // Longer than one delay can say: one unchanged pixel more for the rest.
  while (remaining > 0) {
    delay = static_cast<uint32_t>(std::min<uint64_t>(remaining, kLongestDelay));
    if (!PutImage(Rectangle{0, 0, 1, 1}, pending_, delay)) return false;
    remaining -= delay;
  }
  std::swap(stored_, pending_);
  haveStored_ = true;
  havePending_ = false;
  return true;
}

bool GifRecorder::PutImage(const Rectangle& area, const Frame& frame, uint32_t hundredths) {
  GifFileType* gif = gif_;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // each image is drawn over the last
  control.UserInputFlag = false;
  control.DelayTime = static_cast<int>(hundredths);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
      GIF_ERROR) {
    return Fail(GifReason(gif->Error));
  }
  const int pw = options_.pixelWidth, ph = options_.pixelHeight;
  int status;
  if (frame.palette == global_) {
    // giflib keeps its own copy of the last local table and, given none,
    // forgets that copy without freeing it: free it here.
    if (gif->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
    status = EGifPutImageDesc(gif, area.left * pw, area.top * ph, area.width * pw, area.height * ph,
                              false, nullptr);
  } else {
    ColourTable local(frame.palette);
    status = EGifPutImageDesc(gif, area.left * pw, area.top * ph, area.width * pw, area.height * ph,
                              false, local.map);
  }
  if (status == GIF_ERROR) return Fail(GifReason(gif->Error));
  for (int y = area.top; y < area.top + area.height; ++y) {
    const uint8_t* row = frame.indices.data() + y * display::kScreenWidth + area.left;
    GifPixelType* out = line_.data();
    for (int x = 0; x < area.width; ++x) out = std::fill_n(out, pw, row[x]);
    for (int copy = 0; copy < ph; ++copy) {
      if (EGifPutLine(gif, line_.data(), area.width * pw) == GIF_ERROR) {
        return Fail(GifReason(gif->Error));
      }
    }
  }
  ++imagesStored_;
  return true;
}

bool GifRecorder::Finish() {
  if (finished_ || !problem_.empty()) return problem_.empty();
  finished_ = true;
  if (!havePending_) {
    Discard();  // no frame: no animation
    return true;
  }
  if (!StorePending()) return false;
  int gifError = 0;
  int closed = EGifCloseFile(gif_, &gifError);  // writes the trailer
  gif_ = nullptr;
  if (closed == GIF_ERROR) return Fail(GifReason(gifError));
  // Flushed to the disk and closed before it takes the target's place.
  try {
    staged_.Close();
    file_ = nullptr;
    staged_.Commit();
  } catch (const files::FileError& failure) {
    return Fail(files::DescribeRefusal(failure, "cannot put the file in place"));
  }
  return true;
}

}  // namespace torveld::capture
