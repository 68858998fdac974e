/*
 * Resolves a directory path part by part, keeping an open descriptor on the directory reached so
 * far and a queue of the parts still to open. Each part is opened relative to that descriptor with
 * O_NOFOLLOW, so a symbolic link fails to open and is examined here, its text going into the same
 * queue. Ordinary failures come back as an errno with the path reached, while a refused link or
 * too many links throws FileError. AtDirectory then turns the final descriptor into a path, which
 * works only while that descriptor stays open.
 */
#include "files/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "files/file_io.h"
#include "files/quoted.h"

namespace torveld::files {
namespace {

constexpr int kMostLinks = 40;  // as the kernel allows on one path

// The parts of a path between its slashes, empty ones and "." left out.
void PushParts(const std::string& path, std::deque<std::string>& parts) {
  std::deque<std::string> found;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") found.push_back(std::move(part));
    start = end + 1;
  }
  // The new parts go in front, in order, because a link's text must be walked before what followed
  // the link: with "c" waiting, a link to "x/y" leaves x, y, c. A ".." is kept as a part, so the
  // kernel resolves it from the directory really reached.
  parts.insert(parts.begin(), found.begin(), found.end());
}

std::string Joined(const std::string& shown, const std::string& part) {
  std::string joined = shown;
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined.append(part);
  return joined;
}

int OpenStart(bool absolute) {
  return OpenRetrying(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool MayFollowDirectoryLink(const struct stat& link) {
  return link.st_uid == ::geteuid() || link.st_uid == 0;
}

WalkedDirectory WalkDirectory(const std::string& directory, const std::string& forPath, bool create,
                              std::string* outermostMade) {
  WalkedDirectory walked;
  const bool absolute = !directory.empty() && directory.front() == '/';
  FileDescriptor here(OpenStart(absolute));
  if (!here.valid()) {
    walked.error = errno;
    walked.stopped.push_back(absolute ? '/' : '.');
    return walked;
  }
  std::string shown;
  if (absolute) shown.push_back('/');
  std::deque<std::string> parts;
  PushParts(directory, parts);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    const std::string next = Joined(shown, part);
    int fd = RetryOnInterrupt([&] {
      return ::openat(here.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd >= 0) {
      here.Reset(fd);
      shown = next;
      continue;
    }
    int error = errno;
    if (error == ENOENT && create) {
      if (::mkdirat(here.get(), part.c_str(), 0777) == 0) {
        // Only the first directory made is recorded, so the caller's string must be empty at the
        // start.
        if (outermostMade != nullptr && outermostMade->empty()) *outermostMade = next;
      } else if (errno != EEXIST) {
        walked.error = errno;
        walked.stopped = next;
        return walked;
      }
      parts.push_front(part);  // opened again, as whatever is there now
      continue;
    }
    struct stat info {};
    // O_DIRECTORY with O_NOFOLLOW fails on a link and on a plain file alike, so the type is read
    // without following to tell them apart; a plain file ends the walk with the open's error.
    if ((error == ENOTDIR || error == ELOOP) &&
        ::fstatat(here.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      if (!MayFollowDirectoryLink(info)) {
        std::string reason = "the directory ";
        reason.append(Quoted(next))
            .append(" on the way is a symbolic link of another user; not followed");
        throw FileError(FileError::Kind::kLink, EPERM, forPath, reason);
      }
      // The count covers the whole walk, nested links included: the 40th is followed, the 41st
      // throws, which ends a loop.
      if (++links > kMostLinks) {
        throw FileError(FileError::Kind::kLink, ELOOP, forPath, std::strerror(ELOOP));
      }
      // Some links, as in /proc, report a size of 0, hence the 4096 fallback.
      std::string text(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
      ssize_t n = ::readlinkat(here.get(), part.c_str(), text.data(), text.size());
      if (n <= 0) {
        walked.error = n < 0 ? errno : ENOENT;
        walked.stopped = next;
        return walked;
      }
      text.resize(static_cast<size_t>(n));
      PushParts(text, parts);
      // A relative text needs no reset, since `here` is still the directory holding the link. The
      // text is not empty at this point, so front() is valid.
      if (text.front() == '/') {
        here.Reset(OpenStart(true));
        if (!here.valid()) {
          walked.error = errno;
          walked.stopped.push_back('/');
          return walked;
        }
        shown.clear();
        shown.push_back('/');
      }
      continue;
    }
    walked.error = error;
    walked.stopped = next;
    return walked;
  }
  walked.directory = std::move(here);
  return walked;
}

std::string AtDirectory(int directory, const std::string& name, const std::string& fallback) {
  // Tested once per process; the answer is kept for later calls.
  static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
  if (!proc || directory < 0) return fallback;
  std::string at = "/proc/self/fd/" + std::to_string(directory);
  if (!name.empty()) at += "/" + name;
  return at;
}

}  // namespace torveld::files
