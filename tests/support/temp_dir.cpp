/*
 * Creates a uniquely named directory, offers reading, writing and listing of files in it, and
 * deletes the tree on destruction. The methods take names relative to `path_`, which the
 * constructor sets once.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace torveld::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torveld-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in `pattern` itself, so `path_` can only be taken after the
  // call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only files or directories behind; make them removable.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::string file = File(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // `out` is destroyed, and so flushed and closed, before the caller gets the path.
  return file;
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting lets a test compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace torveld::testing
