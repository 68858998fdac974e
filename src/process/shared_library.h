// A library the program opens at run time rather than links: SDL2 for a
// window, libchafa for the terminal display, libzip for a world zip. A run
// that needs none of them never maps them, nor what they bring (X11, GLib,
// libcrypto), at its start. Each user keeps a table of the functions it
// calls, every member named after its function and typed by the library's
// own header (decltype), and fills it here once per process.
#pragma once

#include <string>

namespace torveld::process {

// A library to open: the run-time name dlopen looks for ("libzip.so.4"),
// the name users know it by ("libzip"), and the Debian package that
// installs it, named in the message when it cannot be loaded (nullptr: no
// hint).
struct LibraryName {
  const char* file;
  const char* what;
  const char* package = nullptr;
};

// An open library, closed again when it goes out of scope unless kept: a
// table half taken is not left behind.
class SharedLibrary {
 public:
  // Opens `name.file` with dlopen (RTLD_NOW | RTLD_LOCAL: every reference
  // bound now, and the library's names kept out of the program's own
  // lookup). A failure throws std::runtime_error "WHAT cannot be loaded:
  // LOADER'S MESSAGE (Debian's package PACKAGE has it)".
  explicit SharedLibrary(const LibraryName& name);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The function `symbol` into `slot`; a library without it throws
  // std::runtime_error "FILE has no SYMBOL".
  template <typename Function>
  void Take(const char* symbol, Function& slot) const {
    slot = reinterpret_cast<Function>(Find(symbol));
  }

  // Leaves the library open for the rest of the process: the functions
  // taken stay callable (the libraries keep state and threads of their own
  // between uses).
  void Keep() { handle_ = nullptr; }

 private:
  void* Find(const char* symbol) const;
  LibraryName name_;
  void* handle_;
};

}  // namespace torveld::process
