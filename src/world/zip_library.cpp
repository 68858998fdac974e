#include "world/zip_library.h"

#include <string>

#include "process/shared_library.h"

namespace torveld::world {
namespace {

ZipLibrary table{};
std::string loaded;  // the file the table came from; empty before

}  // namespace

void LoadZip(const char* file) {
  if (!loaded.empty() && loaded == file) return;
  process::SharedLibrary library({file, "libzip", kZipLibraryPackage});
  ZipLibrary found{};
// The member's name gives the libzip function's name, so the two cannot differ.
#define TORVELD_TAKE(member) library.Take("zip_" #member, found.member)
  TORVELD_TAKE(fdopen);
  TORVELD_TAKE(discard);
  TORVELD_TAKE(strerror);
  TORVELD_TAKE(error_init_with_code);
  TORVELD_TAKE(error_strerror);
  TORVELD_TAKE(error_fini);
  TORVELD_TAKE(get_num_entries);
  TORVELD_TAKE(stat_init);
  TORVELD_TAKE(stat_index);
  TORVELD_TAKE(file_get_external_attributes);
  TORVELD_TAKE(fopen_index);
  TORVELD_TAKE(fread);
  TORVELD_TAKE(fclose);
  TORVELD_TAKE(file_strerror);
#undef TORVELD_TAKE
  // Open for the rest of the process: the next zip needs it again.
  library.Keep();
  table = found;
  loaded = file;
}

const ZipLibrary& libzip() {
  return table;
}

}  // namespace torveld::world
