#include "input/standard_streams.h"

#include <sys/stat.h>

namespace torveld::input {

bool IsRedirected(int fileDescriptor) {
  struct stat info {};
  if (::fstat(fileDescriptor, &info) != 0) return false;  // closed: nothing to redirect to
  return S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

}  // namespace torveld::input
