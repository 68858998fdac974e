#include "input/key_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/descriptor.h"
#include "files/quoted.h"
#include "input/key_source.h"

namespace torveld::input {

std::unique_ptr<KeyRecorder> KeyRecorder::Create(const std::string& path, bool overwrite) {
  // Each key is one write of its own, not flushed to the disk.
  files::WriteOptions options;
  options.replace = overwrite;
  options.sync = false;
  try {
    files::StagedFile file(path, options);
    // A new file takes its name at once, never over a file that appeared
    // since the check; a file being replaced stays until the first key.
    if (!overwrite) file.Commit();
    return std::unique_ptr<KeyRecorder>(new KeyRecorder(path, std::move(file)));
  } catch (const files::FileError& refusal) {
    throw files::FileError(
        refusal.kind(), refusal.errnoValue(),
        files::Quoted(path) + ": " + files::DescribeRefusal(refusal, "cannot create the file"));
  }
}

KeyRecorder::~KeyRecorder() {
  if (file_.Descriptor() >= 0) Finish(false);
}

bool KeyRecorder::Place() {
  if (file_.Committed()) return true;
  try {
    file_.Commit();
    return true;
  } catch (const files::FileError& failure) {
    problem_ =
        files::Quoted(path_) + ": " + files::DescribeRefusal(failure, "cannot replace the file");
    return false;
  }
}

bool KeyRecorder::WriteWhole(std::string_view bytes) {
  const int fd = file_.Descriptor();
  if (fd < 0 || !problem_.empty()) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = files::WriteRetrying(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      problem_ = files::Quoted(path_) + ": cannot write: " + std::strerror(n < 0 ? errno : ENOSPC);
      // What got out of this key is cut off again: the file keeps whole keys.
      if (::ftruncate(fd, length_) != 0) {
        problem_ += " (and the last key is left incomplete)";
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  length_ += static_cast<long long>(bytes.size());
  return true;
}

bool KeyRecorder::Record(std::string_view keyText) {
  if (keys_ == 0 && problem_.empty() && !Place()) return false;
  ++keys_;
  std::string text = EscapeKeyText(keyText);
  if (++onLine_ == kKeysPerLine) {
    text += '\n';
    onLine_ = 0;
  }
  return WriteWhole(text);
}

bool KeyRecorder::Finish(bool keepEmpty) {
  if (file_.Descriptor() < 0) return problem_.empty();
  bool written = true;
  if (keys_ == 0 && !keepEmpty) {
    // No key, no recording: a new file goes again, a file being replaced
    // stays as it was.
    if (file_.Committed()) ::unlink(file_.Target().c_str());
    file_.Discard();
    return problem_.empty();
  }
  if (keys_ == 0) written = Place();
  if (onLine_ > 0) written = WriteWhole("\n") && written;
  onLine_ = 0;
  try {
    file_.Close();
  } catch (const files::FileError& failure) {
    if (written)
      problem_ = files::Quoted(path_) + ": cannot write: " + std::strerror(failure.errnoValue());
    written = false;
  }
  return written && problem_.empty();
}

}  // namespace torveld::input
