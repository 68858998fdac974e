// A walk written down as it is walked: every key text the run takes, in the
// escaped form a key file is read in (--record-keys, --keys-file).
//
// The file is written as the keys come, each key with one write of its own,
// so a run that is killed, or a window that is closed, leaves a file of all
// the keys taken until then, every one of them whole. Keys go 64 to a line;
// the line in progress is ended when the recording is finished.
//
// The name is claimed when the recording is created, before the run: a new
// file is created there at once (never replacing one that appears
// meanwhile); a file being replaced (--force) stays as it was until the first
// key, which renames the new recording over it. A run that fails before it
// takes a key leaves neither an empty recording nor a lost earlier file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "files/file_io.h"

namespace torveld::input {

class KeyRecorder {
 public:
  // Creates `path`, or with `overwrite` a file beside it that will replace
  // it (the file a symbolic link names, keeping its permissions). An existing
  // file is refused without `overwrite`, a directory or other non-regular
  // file always. A failure throws files::FileError saying which file and why.
  static std::unique_ptr<KeyRecorder> Create(const std::string& path, bool overwrite);
  ~KeyRecorder();
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  // The key text, written out at once. False (and Problem() set) when it
  // cannot be; the file then ends with the last key written whole.
  bool Record(std::string_view keyText);
  // Ends the line in progress and closes the file. A recording without keys
  // is kept (it replaces an earlier file) only when `keepEmpty`: a run that
  // ended normally, not one that failed. False (and Problem() set) on a
  // write error.
  bool Finish(bool keepEmpty);

  const std::string& Problem() const { return problem_; }
  // The file beside the target that replaces it at the first key; empty
  // when there is none (no --force, or placed already).
  const std::string& TemporaryPath() const { return file_.TemporaryPath(); }
  static constexpr int kKeysPerLine = 64;

 private:
  KeyRecorder(std::string path, files::StagedFile file)
      : path_(std::move(path)), file_(std::move(file)) {}
  bool WriteWhole(std::string_view bytes);
  // The recording in place of the file it replaces.
  bool Place();

  std::string path_;  // as the user named it, for messages
  // Committed at once when a new file is made; when replacing a file, at the
  // first key. Written on after the commit.
  files::StagedFile file_;
  long long keys_ = 0;
  long long length_ = 0;  // bytes written whole
  int onLine_ = 0;        // keys on the line in progress
  std::string problem_;
};

}  // namespace torveld::input
