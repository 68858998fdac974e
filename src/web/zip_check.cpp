// The rules of a world zip (world/zip_members.h) for the page, which lists a
// zip's members itself and unpacks them with its zip library: each member is
// asked about here before a byte of it is unpacked, so that the page takes
// and refuses what the program does, in the program's words.
#include <emscripten.h>

#include <string>
#include <vector>

#include "world/zip_members.h"

using namespace torveld;

namespace {
std::string zipProblem;  // why the last zip's world files could not be found
}  // namespace

extern "C" {

// Why the member described must not be taken, or "" when it may: its name
// and kind always; with `read` set (a world file the page would unpack),
// also its packing against `bound`, the most read of that file. Sizes come
// as doubles, which hold every size a zip can state exactly.
EMSCRIPTEN_KEEPALIVE const char* torveld_zip_member_refusal(const char* name, int method, int flags,
                                                            int madeBy, double attributes,
                                                            double packedSize, double size,
                                                            int read, double bound) {
  static std::string reason;
  world::ZipMember member;
  member.name = name;
  member.method = method;
  member.flags = flags;
  member.madeBy = madeBy;
  member.attributes = static_cast<uint32_t>(attributes);
  member.packedSize = static_cast<uint64_t>(packedSize);
  member.size = static_cast<uint64_t>(size);
  reason = world::ZipMemberNameRefusal(member);
  if (reason.empty() && read)
    reason = world::ZipMemberReadRefusal(member, static_cast<uint64_t>(bound));
  return reason.c_str();
}

// The folder the world's files are taken from, of the member names in
// `names` (one a line): "" for the top. When they lie in several folders,
// the reason is in torveld_zip_problem() and "" is returned.
EMSCRIPTEN_KEEPALIVE const char* torveld_zip_world_folder(const char* names) {
  static std::string folder;
  std::vector<std::string> list;
  std::string text(names);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    list.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  zipProblem.clear();
  folder = world::ZipWorldFolder(list, &zipProblem);
  return folder.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* torveld_zip_problem() {
  return zipProblem.c_str();
}

}  // extern "C"
