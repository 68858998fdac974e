// libzip, opened only when a world zip is (world/world_zip.h). The programs
// do not link the library: a run from a world folder, --version and the
// tool's other commands never load it, nor libbz2, liblzma and libcrypto
// with it. zip.h gives the types and constants; the functions come through
// this table, each member named after its libzip function.
#pragma once

#include <zip.h>

namespace torveld::world {

struct ZipLibrary {
  // The zip and its errors.
  decltype(&zip_fdopen) fdopen;
  decltype(&zip_discard) discard;
  decltype(&zip_strerror) strerror;
  decltype(&zip_error_init_with_code) error_init_with_code;
  decltype(&zip_error_strerror) error_strerror;
  decltype(&zip_error_fini) error_fini;
  // Its members, as the central directory lists them.
  decltype(&zip_get_num_entries) get_num_entries;
  decltype(&zip_stat_init) stat_init;
  decltype(&zip_stat_index) stat_index;
  decltype(&zip_file_get_external_attributes) file_get_external_attributes;
  // A member unpacked.
  decltype(&zip_fopen_index) fopen_index;
  decltype(&zip_fread) fread;
  decltype(&zip_fclose) fclose;
  decltype(&zip_file_strerror) file_strerror;
};

// The file opened: libzip's run-time name, as Debian's libzip4 installs it.
inline constexpr const char kZipLibraryFile[] = "libzip.so.4";
// The package named when it cannot be loaded.
inline constexpr const char kZipLibraryPackage[] = "libzip4";

// Opens libzip from `file` and takes every function of the table from it,
// the first time it is asked; later calls for the same file return at once.
// A failure (the library missing, or a function it lacks) throws
// std::runtime_error saying which and which package has the library, and
// leaves the table as it was. Another `file` is for tests: one that is not
// there shows what a system without libzip says.
void LoadZip(const char* file = kZipLibraryFile);

// The table; its functions may be called only after LoadZip returned.
const ZipLibrary& libzip();

}  // namespace torveld::world
