// Every frame of a run as DIR/frame-NNNNN.png, numbered from 0.
//
// The frames are encoded on a few worker threads while the program goes on
// drawing, so a long run is not held up by compression. The files still
// appear strictly in frame order: a frame is renamed into place only after
// every frame before it, and the first frame that cannot be written stops the
// capture there. That failure is the one reported (at the next frame handed
// in, or at Finish), no later frame file is left behind, and a capture with a
// hole in it never exists.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"

namespace torveld::capture {

class PngEncoder;

// A frame that could not be written, or a frames directory that cannot be
// made; the message names the file and the reason.
struct FrameCaptureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file name of frame `number`: frame-00000.png, frame-00001.png, ...
std::string FrameFileName(unsigned long long number);

class PngFrameSink {
 public:
  // The worker threads of a sink made without a count: the processors,
  // at most four.
  static int DefaultWorkers();

  // Creates `directory` when it is missing; throws FrameCaptureError when it
  // cannot. Starts up to `workers` threads: as many as the system gives, and
  // with none the frames are written on the caller's thread.
  explicit PngFrameSink(std::string directory, int workers = DefaultWorkers());
  // Waits for the frames handed in; a failure not yet reported stays
  // unreported (call Finish to hear of it).
  ~PngFrameSink();
  PngFrameSink(const PngFrameSink&) = delete;
  PngFrameSink& operator=(const PngFrameSink&) = delete;

  // Hand in the next frame: 320 x 200 indices and the palette registers,
  // copied before this returns. A frame equal to the one before (indices
  // and palette) is written from that frame's bytes, without encoding again.
  // Throws FrameCaptureError once some frame has failed.
  void Add(const uint8_t* pixels, const display::Palette& palette);
  void Add(const display::Display& display) { Add(display.FrameBuffer(), display.Registers()); }

  // Wait until every frame handed in is written; throws FrameCaptureError for
  // the first frame that failed, unless Add has thrown it already (a failure
  // is told once). No frame can be added afterwards.
  void Finish();

  // The frames handed in so far.
  unsigned long long Frames() const { return next_; }

 private:
  struct Picture {
    std::vector<uint8_t> pixels;
    display::Palette palette;
  };
  using EncodedFile = std::shared_ptr<const std::vector<uint8_t>>;
  struct Job {
    unsigned long long number = 0;
    std::string path;
    // The picture to encode, with the promise of its bytes for the equal
    // frames after it; or, for a frame equal to the one before, only the
    // future bytes of the frame that was encoded.
    std::shared_ptr<const Picture> picture;
    std::promise<EncodedFile> encoded;
    std::shared_future<EncodedFile> reused;
  };

  void Work(PngEncoder& encoder);
  void Process(Job& job, PngEncoder& encoder);
  void Stop();
  [[noreturn]] void ThrowFailure();

  std::string directory_;
  unsigned long long next_ = 0;  // the number of the next frame handed in
  std::shared_ptr<const Picture> previous_;
  std::shared_future<EncodedFile> previousEncoded_;

  // The queue between Add and the workers, bounded to a few frames so that a
  // slow disk holds the drawing back instead of filling memory.
  std::mutex queueMutex_;
  std::condition_variable queueNotEmpty_;
  std::condition_variable queueNotFull_;
  std::deque<Job> queue_;
  size_t queueLimit_;
  bool closed_ = false;

  // Frames are renamed into place in order: the frame numbered committed_
  // goes next. The first failure ends the capture.
  mutable std::mutex commitMutex_;
  std::condition_variable commitTurn_;
  unsigned long long committed_ = 0;
  bool failed_ = false;
  bool reported_ = false;  // the failure has been thrown
  std::string failure_;

  // One encoder for each worker, reused from frame to frame.
  std::vector<std::unique_ptr<PngEncoder>> encoders_;
  std::vector<std::thread> workers_;
  // No worker could be started: Add writes each frame itself.
  std::unique_ptr<PngEncoder> inlineEncoder_;
};

}  // namespace torveld::capture
