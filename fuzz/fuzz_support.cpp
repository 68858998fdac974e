/*
 * Gives the fuzz targets their files, their display and their property check. The scratch
 * directory and the display are function-local statics, built on first use and shared by the later
 * inputs of the process, so a target has to rewrite a file that varies and ask for a fresh screen
 * per input. A failed write or a broken property ends in abort, not in an exception.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace torveld::fuzz {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/torveld-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("torveld fuzz: cannot make a scratch directory");
      std::abort();
    }
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& ScratchDirectory() {
  static Scratch scratch;
  return scratch.path;
}

std::string ScratchFile(std::string_view name) {
  return ScratchDirectory() + "/" + std::string(name);
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so an error such as a full disk shows in the stream's state
  // tested next.
  out.close();
  if (!out) {
    std::fprintf(stderr, "torveld fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

// A file that cannot be opened reads as an empty string.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

display::Display& FreshScreen() {
  static auto screen = std::make_unique<display::Display>();
  screen->EnterGraphicsMode();
  return *screen;
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "torveld fuzz: property broken: %s\n", what);
  std::abort();
}

}  // namespace torveld::fuzz
