/*
 * Ties a dlopen handle to an object's lifetime, turning a failed open or symbol lookup into an
 * exception.
 */
#include "process/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace torveld::process {

SharedLibrary::SharedLibrary(const LibraryName& name)
    : name_(name), handle_(dlopen(name.file, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ != nullptr) return;
  // The loader's message names the file and what is wrong with it.
  const char* error = dlerror();
  std::string message =
      std::string(name.what) + " cannot be loaded: " + (error != nullptr ? error : name.file);
  if (name.package != nullptr)
    message += std::string(" (Debian's package ") + name.package + " has it)";
  throw std::runtime_error(message);
}

SharedLibrary::~SharedLibrary() {
  // Null here means Keep() gave the handle up; a failed open throws before any destructor could
  // run.
  if (handle_ != nullptr) dlclose(handle_);
}

void* SharedLibrary::Find(const char* symbol) const {
  // Needs the handle that Keep() clears, so functions are taken before it is called.
  void* found = dlsym(handle_, symbol);
  if (found == nullptr) throw std::runtime_error(std::string(name_.file) + " has no " + symbol);
  return found;
}

}  // namespace torveld::process
