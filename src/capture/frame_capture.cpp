#include "capture/frame_capture.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "capture/png_capture.h"
#include "files/exit_cleanup.h"
#include "files/file_io.h"
#include "files/path_walk.h"
#include "files/quoted.h"

namespace torveld::capture {

namespace {

// The reason for an errno value; strerror_r, as the workers ask at once.
std::string Reason(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);
}

// Why a frame file was not written, after the frame's name.
std::string Reason(const files::FileError& error) {
  switch (error.kind()) {
    case files::FileError::Kind::kExists:
      return "a file of that name appeared during the run; not replaced";
    case files::FileError::Kind::kLink:
      return error.reason();
    default:
      if (error.errnoValue() != 0) return Reason(error.errnoValue());
      return "not a regular file";
  }
}

// A frame never replaces a file, nor follows a link: the run holds the
// directory, which an earlier run's frames have left (or, with --force, been
// removed from), so a name that is taken appeared during the run, put there
// by someone else. And it goes without a flush to the disk: thousands of
// them a run, each as cheap to make again as to keep.
files::WriteOptions FrameWriteOptions() {
  files::WriteOptions options;
  options.replace = false;
  options.sync = false;
  return options;
}

}  // namespace

std::string FrameFileName(unsigned long long number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05llu.png", number);
  return name;
}

int PngFrameSink::DefaultWorkers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(processors, 1u, 4u));
}

PngFrameSink::PngFrameSink(std::string directory, int workers)
    : directory_(std::move(directory)), queueLimit_(2 * static_cast<size_t>(std::max(workers, 1))) {
  // Made part by part: no link of another user on the way is followed.
  files::WalkedDirectory walked = files::WalkDirectory(directory_, directory_, /*create=*/true);
  if (!walked.Reached()) {
    throw FrameCaptureError("cannot create the frames directory " + files::Quoted(directory_) +
                            ": " + std::strerror(walked.error));
  }
  // The workers take no signal meant for the program: those reach the
  // thread that draws and reads the keys, and interrupt its waits. They
  // inherit the mask they are started with.
  sigset_t all, before;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    sigdelset(&all, fault);
  }
  pthread_sigmask(SIG_BLOCK, &all, &before);
  // A thread that cannot be started (too little memory for its stack, too
  // many threads) means fewer workers; with none at all the frames are
  // written by the thread that hands them in.
  for (int i = 0; i < std::max(workers, 1); ++i) {
    try {
      auto encoder = std::make_unique<PngEncoder>();
      workers_.emplace_back([this, coder = encoder.get()] { Work(*coder); });
      encoders_.push_back(std::move(encoder));
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (workers_.empty()) inlineEncoder_ = std::make_unique<PngEncoder>();
}

PngFrameSink::~PngFrameSink() {
  Stop();
}

void PngFrameSink::Add(const uint8_t* pixels, const display::Palette& palette) {
  {
    std::lock_guard lock(commitMutex_);
    if (failed_) ThrowFailure();
  }
  if (closed_) throw std::logic_error("a frame handed to a finished capture");

  Job job;
  job.number = next_;
  job.path = (std::filesystem::path(directory_) / FrameFileName(next_)).string();
  const bool sameAsBefore =
      previous_ != nullptr &&
      std::equal(pixels, pixels + display::kFrameBytes, previous_->pixels.begin()) &&
      palette == previous_->palette;
  if (sameAsBefore) {
    job.reused = previousEncoded_;
  } else {
    auto picture = std::make_shared<Picture>();
    picture->pixels.assign(pixels, pixels + display::kFrameBytes);
    picture->palette = palette;
    job.picture = picture;
    previous_ = std::move(picture);
    previousEncoded_ = job.encoded.get_future().share();
  }
  ++next_;
  if (inlineEncoder_) {
    Process(job, *inlineEncoder_);
    return;
  }
  {
    std::unique_lock lock(queueMutex_);
    queueNotFull_.wait(lock, [this] { return queue_.size() < queueLimit_; });
    queue_.push_back(std::move(job));
  }
  queueNotEmpty_.notify_one();
}

void PngFrameSink::Finish() {
  Stop();
  std::lock_guard lock(commitMutex_);
  if (failed_ && !reported_) ThrowFailure();
}

void PngFrameSink::Stop() {
  {
    std::lock_guard lock(queueMutex_);
    closed_ = true;
  }
  queueNotEmpty_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void PngFrameSink::ThrowFailure() {
  reported_ = true;
  throw FrameCaptureError(failure_);
}

void PngFrameSink::Work(PngEncoder& encoder) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(queueMutex_);
      queueNotEmpty_.wait(lock, [this] { return !queue_.empty() || closed_; });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    queueNotFull_.notify_one();
    Process(job, encoder);
  }
}

// Encoding and the temporary file happen side by side with the other
// workers; only the rename waits for the frames before it. Every frame
// before this one is already with some worker (the queue is first in, first
// out), and none of them waits for a later frame, so the turn always comes.
void PngFrameSink::Process(Job& job, PngEncoder& encoder) {
  bool abandoned;
  {
    std::lock_guard lock(commitMutex_);
    abandoned = failed_;  // a frame after a failure needs no encoding
  }
  std::string problem;
  EncodedFile file;
  if (job.picture) {
    if (!abandoned) {
      try {
        file = std::make_shared<const std::vector<uint8_t>>(
            encoder.Encode(job.picture->pixels.data(), display::kScreenWidth,
                           display::kScreenHeight, job.picture->palette));
      } catch (const std::bad_alloc&) {
        problem = "out of memory";
      } catch (const std::exception& error) {
        problem = error.what();
      }
    }
    job.encoded.set_value(file);  // none for the equal frames after a failure
  } else {
    file = job.reused.get();
  }
  files::StagedFile staged;
  // Until it is in place (or gone), a signal that ends the program at once
  // takes the frame's temporary file with it.
  files::TemporaryRegistration temporary;
  if (file != nullptr) {
    try {
      staged = files::StagedFile(job.path, FrameWriteOptions());
      temporary = files::TemporaryRegistration(staged.TemporaryPath());
      staged.Write(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
      staged.Close();
    } catch (const files::FileError& error) {
      problem = Reason(error);
    }
  }

  std::unique_lock lock(commitMutex_);
  commitTurn_.wait(lock, [&] { return committed_ == job.number; });
  // A frame without bytes either failed to encode (and says why) or comes
  // after a failure.
  if (!failed_) {
    if (problem.empty() && file == nullptr) problem = "the frame was not encoded";
    if (problem.empty()) {
      try {
        staged.Commit();
      } catch (const files::FileError& error) {
        problem = Reason(error);
      }
    }
    if (!problem.empty()) {
      failed_ = true;
      failure_ = "cannot write the frame " + files::Quoted(job.path) + ": " + problem;
    }
  }
  ++committed_;
  commitTurn_.notify_all();
}

}  // namespace torveld::capture
