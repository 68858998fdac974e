/*
 * Writes the keys of a run to a file as escaped text, one key at a time. Create opens either the
 * new file itself or, when it may overwrite, a hidden temporary beside the target, which the first
 * Record renames into place; Finish ends the last line and closes. An empty temporary_ means the
 * descriptor already writes under the final name. The first problem sticks, and later writes are
 * refused.
 */
#include "app/key_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/key_source.h"

namespace torveld::app {

std::unique_ptr<KeyRecorder> KeyRecorder::Create(const std::string& path, bool overwrite,
                                                 std::string* error) {
  auto refuse = [&](const std::string& why) {
    *error = path + ": " + why;
    return nullptr;
  };
  struct stat info;
  // lstat looks at a link itself, so a dangling link counts as existing; the stat below follows
  // the link and turns away directories and devices.
  if (::lstat(path.c_str(), &info) == 0) {
    if (!overwrite) return refuse("already exists; not overwritten (use --force to replace it)");
    struct stat target;
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
      return refuse("is not a regular file; not replaced");
    }
  }
  if (!overwrite) {
    // The check and the creation are one step: a file that appeared since is
    // not replaced either.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) {
        return refuse("already exists; not overwritten (use --force to replace it)");
      }
      return refuse(std::string("cannot create the file: ") + std::strerror(errno));
    }
    return std::unique_ptr<KeyRecorder>(new KeyRecorder(path, path, "", fd));
  }
  std::filesystem::path target(path);
  // The umask can be read only by setting it, so it is put back at once. It is needed because
  // mkstemp creates the file with mode 0600: a umask of 022 gives 0666 & ~022 = 0644, as a plain
  // open would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = 0666 & ~mask;
  if (::stat(path.c_str(), &info) == 0) {
    std::error_code ignored;
    // With links resolved, the rename replaces the file a link leads to and the link itself stays.
    std::filesystem::path resolved = std::filesystem::canonical(target, ignored);
    if (!resolved.empty()) target = resolved;
    mode = info.st_mode & 07777;
  }
  // A hidden name beside the target, so the rename stays on one file system.
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string hidden(".");
  hidden += target.filename().string();
  hidden += ".tmp-XXXXXX";
  std::string temporary = (directory / hidden).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return refuse(std::string("cannot create the file: ") + std::strerror(errno));
  ::fchmod(fd, mode);
  return std::unique_ptr<KeyRecorder>(
      new KeyRecorder(path, target.string(), std::move(temporary), fd));
}

KeyRecorder::~KeyRecorder() {
  if (fd_ >= 0) Finish(false);
}

bool KeyRecorder::Place() {
  if (temporary_.empty()) return true;
  // fd_ stays open on the same file through the rename, so later writes go on under the new name.
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    // The message is built before the unlink, which could change errno.
    problem_ = path_ + ": cannot replace the file: " + std::strerror(errno);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  temporary_.clear();
  return true;
}

bool KeyRecorder::WriteWhole(std::string_view bytes) {
  if (fd_ < 0 || !problem_.empty()) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      problem_ = path_ + ": cannot write: " + std::strerror(n < 0 ? errno : ENOSPC);
      // What got out of this key is cut off again: the file keeps whole keys.
      if (::ftruncate(fd_, length_) != 0) {
        problem_ += " (and the last key is left incomplete)";
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Grows only once a whole text is out, so the ftruncate above cuts back to the end of a key.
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
  if (fd_ < 0) return problem_.empty();
  bool written = true;
  if (keys_ == 0 && !keepEmpty) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.empty() ? target_.c_str() : temporary_.c_str());
    temporary_.clear();
    return problem_.empty();
  }
  if (keys_ == 0) written = Place();
  if (onLine_ > 0) written = WriteWhole("\n") && written;
  onLine_ = 0;
  // close can report a write error that comes late; an earlier problem keeps its own message.
  if (::close(fd_) != 0 && written) {
    problem_ = path_ + ": cannot write: " + std::strerror(errno);
    written = false;
  }
  fd_ = -1;
  return written && problem_.empty();
}

}  // namespace torveld::app
