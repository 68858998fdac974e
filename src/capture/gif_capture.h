// A run as an animated GIF: every frame handed in becomes part of one looping
// animation of 320 x 200 palette indices, each pixel enlarged to a block of
// pixelWidth x pixelHeight.
//
// The first frame's palette is the global colour table (each 6-bit component
// widened as the PNG capture widens it); a frame whose palette differs from
// it carries its own local table. A frame equal to the one before it (the
// same indices and the same palette) is not stored again: the earlier one is
// shown for longer. Otherwise only the rectangle around the pixels that
// changed since the last stored frame is stored, drawn over it; a frame whose
// palette differs from the last stored one's is stored whole.
//
// The animation goes to a hidden temporary file beside the target and is put
// in place by Finish, so the target is never half written: a run that stops
// early (with Finish still called) leaves a valid animation of what it drew,
// one that fails leaves nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"
#include "files/file_io.h"

struct GifFileType;  // giflib's encoder

namespace torveld::capture {

struct GifOptions {
  // How long one frame is shown, in milliseconds. GIF delays count
  // hundredths of a second; the delays are rounded so that the time at which
  // each frame appears stays within 5 ms of its exact time.
  int frameMilliseconds = 150;
  // Each screen pixel becomes a block this many pixels wide and high.
  int pixelWidth = 1;
  int pixelHeight = 1;
  // Replace an existing target; without it an existing target is refused,
  // when the recorder opens and again when the file is put in place.
  bool overwrite = false;
};

class GifRecorder {
 public:
  // Creates the temporary file beside `path`, so a target that cannot be
  // written is found before any frame is drawn. Throws (files::FileError,
  // or std::runtime_error for a size the format cannot hold), saying which
  // file and why, when the target exists (without `overwrite`), is not
  // a regular file, or its directory cannot take a new file.
  static std::unique_ptr<GifRecorder> Open(const std::string& path, const GifOptions& options);
  // An animation never finished is removed.
  ~GifRecorder();
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // One frame: kFrameBytes palette indices, row by row, and the 256 palette
  // registers. False (and Problem() set) when the file cannot be written.
  bool AddFrame(const uint8_t* indices, const display::Palette& registers);
  // The frame buffer and the registers of `screen`.
  bool AddFrame(const display::Display& screen) {
    return AddFrame(screen.FrameBuffer(), screen.Registers());
  }

  // Stores the last frame, ends the animation and puts the file in place.
  // An animation with no frame at all is not written. False (and Problem()
  // set) on failure, and the temporary file is removed.
  bool Finish();

  const std::string& Problem() const { return problem_; }
  const std::string& Path() const { return path_; }
  // The temporary file the animation is written to until Finish.
  const std::string& TemporaryPath() const { return staged_.TemporaryPath(); }
  // Frames handed in, and images stored in the file (after merging).
  uint64_t FramesAdded() const { return framesAdded_; }
  uint64_t ImagesStored() const { return imagesStored_; }

 private:
  struct Frame {
    std::vector<uint8_t> indices;
    display::Palette palette{};
  };
  struct Rectangle {
    int left, top, width, height;
  };

  GifRecorder(std::string path, files::StagedFile staged, const GifOptions& options);
  bool Fail(const std::string& what);
  bool StartFile();
  // The pending frame into the file, shown from key `pendingStart_` for
  // `pendingCount_` frame times.
  bool StorePending();
  bool PutImage(const Rectangle& area, const Frame& frame, uint32_t hundredths);
  // The hundredths of a second at which frame number `n` appears.
  uint64_t AppearsAt(uint64_t n) const;
  void Discard();
  // giflib's output function, and the reason for a failure it reports.
  static int Write(GifFileType* gif, const uint8_t* bytes, int count);
  std::string GifReason(int error) const;

  std::string path_;  // as the user named it, for messages
  files::StagedFile staged_;
  std::FILE* file_;  // the staged file's stream
  GifOptions options_;
  GifFileType* gif_ = nullptr;
  std::string problem_;
  int writeError_ = 0;  // errno of the first failed write

  display::Palette global_{};
  Frame stored_;   // what the animation shows after its last stored image
  Frame pending_;  // the newest frame, not yet stored: its duration is open
  bool haveStored_ = false;
  bool havePending_ = false;
  uint64_t pendingStart_ = 0;
  uint64_t pendingCount_ = 0;
  uint64_t framesAdded_ = 0;
  uint64_t imagesStored_ = 0;
  std::vector<uint8_t> line_;
  bool finished_ = false;
};

}  // namespace torveld::capture
