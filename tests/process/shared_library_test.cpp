// The run-time library loader: a function taken by name is the library's
// own; a library that cannot be opened, or lacks a function, throws the
// message the user sees, naming the file and what is missing.
#include "process/shared_library.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace torveld::process {
namespace {

// The C library's maths, which every Debian system has.
constexpr const char kMaths[] = "libm.so.6";

TEST(SharedLibrary, TakesTheLibrarysOwnFunctions) {
  SharedLibrary library({kMaths, "the maths library"});
  double (*cosine)(double) = nullptr;
  double (*root)(double) = nullptr;
  library.Take("cos", cosine);
  library.Take("sqrt", root);
  ASSERT_NE(cosine, nullptr);
  ASSERT_NE(root, nullptr);
  volatile double zero = 0.0, nine = 9.0;
  EXPECT_EQ(cosine(zero), 1.0);
  EXPECT_EQ(root(nine), 3.0);
}

TEST(SharedLibrary, SaysWhatCannotBeLoadedOrTaken) {
  testing::TempDir work;
  const std::string notLibrary = work.Write("libnot.so.1", "not a shared library");
  const struct {
    const char* name;
    LibraryName library;
    const char* symbol;  // taken once the library is open
    std::string says;    // the whole message, or its start
    std::string alsoSays;
  } cases[] = {
      {"a library that is not installed, with the package that has it",
       {"libtorveld-none.so.9", "libnone", "libnone9"},
       nullptr,
       "libnone cannot be loaded: libtorveld-none.so.9: cannot open shared object file",
       " (Debian's package libnone9 has it)"},
      {"no package named: no hint",
       {"libtorveld-none.so.9", "libnone"},
       nullptr,
       "libnone cannot be loaded: libtorveld-none.so.9: cannot open shared object file",
       "No such file or directory"},
      {"a file that is not a library",
       {notLibrary.c_str(), "libnot", "libnot1"},
       nullptr,
       "libnot cannot be loaded: " + notLibrary + ": ",
       "(Debian's package libnot1 has it)"},
      {"a function the library lacks",
       {kMaths, "the maths library", "libc6"},
       "torveld_cosine",
       "libm.so.6 has no torveld_cosine",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    try {
      SharedLibrary library(c.library);
      if (c.symbol != nullptr) {
        void (*slot)() = nullptr;
        library.Take(c.symbol, slot);
      }
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_EQ(message.substr(0, c.says.size()), c.says) << message;
    if (!c.alsoSays.empty()) {
      EXPECT_NE(message.find(c.alsoSays), std::string::npos) << message;
    }
    if (c.library.package == nullptr) {
      EXPECT_EQ(message.find("Debian"), std::string::npos) << message;
    }
    if (c.symbol != nullptr) {
      EXPECT_EQ(message, c.says);
    }
  }
}

}  // namespace
}  // namespace torveld::process
