// A directory reached one part of its path at a time, so that no link on
// the way is followed unless it may be.
//
// The kernel follows every symbolic link on a path's way to its last part,
// whoever made it: a link planted by another user in a shared directory
// (pub/dir -> a directory of the victim's) would take a write there. This
// walk opens each part on its own, never following a link by the kernel,
// and follows a link itself only when it belongs to the user running the
// program, or to root (whose links, /var/run or /lib, no other user can
// plant). A link of anyone else is refused, with a message naming it.
//
// The walk ends on an open directory: what is then done with names in it
// goes through that descriptor (AtDirectory), so the directory cannot be
// swapped for a link between the walk and the write.
#pragma once

#include <sys/stat.h>

#include <string>

#include "files/descriptor.h"

namespace torveld::files {

// A link on the way that the walk follows: the user's own or root's.
bool MayFollowDirectoryLink(const struct stat& link);

// The walk's end: the directory, open (O_PATH), or the errno of the part
// that stopped it (ENOENT: missing, ENOTDIR: a file on the way, EACCES).
struct WalkedDirectory {
  FileDescriptor directory;
  int error = 0;
  std::string stopped;  // the path up to the part that stopped the walk
  bool Reached() const { return directory.valid(); }
};

// Walks `directory` ("" is the working directory) from the working
// directory or the root. `forPath` names the path a refusal is about.
// With `create`, missing directories are made (the usual mode of a new
// directory) and the outermost one made is kept in `*outermostMade`.
// Throws FileError (kLink) for a link that may not be followed, or a loop.
WalkedDirectory WalkDirectory(const std::string& directory, const std::string& forPath,
                              bool create = false, std::string* outermostMade = nullptr);

// A path through which the system reaches `name` in the walked directory
// without walking the path again: /proc/self/fd/N/NAME. Where /proc is not
// mounted, `fallback` (the path as given).
std::string AtDirectory(int directory, const std::string& name, const std::string& fallback);

}  // namespace torveld::files
