#include "terminal/chafa_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace torveld::terminal {
namespace {

ChafaLibrary table{};
bool loaded = false;

// One function from the library (or GLib, which it brings) into its slot;
// false names what is missing.
template <typename Function>
bool Take(void* library, const char* name, Function& slot, std::string* why) {
  slot = reinterpret_cast<Function>(dlsym(library, name));
  if (slot != nullptr) return true;
  *why = std::string(kChafaLibraryFile) + " has no " + name;
  return false;
}

bool TakeAll(void* library, ChafaLibrary* found, std::string* why) {
// The member's name gives the function's name, so the two cannot differ.
#define TORVELD_TAKE(member) Take(library, "chafa_" #member, found->member, why)
  return TORVELD_TAKE(term_db_get_default) && TORVELD_TAKE(term_db_detect) &&
         TORVELD_TAKE(term_info_have_seq) && TORVELD_TAKE(term_info_unref) &&
         TORVELD_TAKE(term_db_get_fallback_info) && TORVELD_TAKE(term_info_supplement) &&
         TORVELD_TAKE(canvas_config_new) && TORVELD_TAKE(canvas_config_unref) &&
         TORVELD_TAKE(canvas_config_set_geometry) &&
         TORVELD_TAKE(canvas_config_set_cell_geometry) &&
         TORVELD_TAKE(canvas_config_set_canvas_mode) &&
         TORVELD_TAKE(canvas_config_set_pixel_mode) && TORVELD_TAKE(canvas_new) &&
         TORVELD_TAKE(canvas_unref) && TORVELD_TAKE(canvas_draw_all_pixels) &&
         TORVELD_TAKE(canvas_print) && TORVELD_TAKE(canvas_get_char_at) &&
         TORVELD_TAKE(canvas_get_raw_colors_at) &&
         Take(library, "g_string_free", found->string_free, why);
#undef TORVELD_TAKE
}

}  // namespace

void LoadChafa() {
  if (loaded) return;
  // Local: chafa's and GLib's names stay out of the program's own lookup.
  void* library = dlopen(kChafaLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    throw std::runtime_error(std::string("libchafa cannot be loaded: ") +
                             (error != nullptr ? error : kChafaLibraryFile) +
                             " (Debian's package libchafa0 has it)");
  }
  ChafaLibrary found{};
  std::string why;
  if (!TakeAll(library, &found, &why)) {
    dlclose(library);
    throw std::runtime_error(why);
  }
  // Open for the rest of the run: chafa keeps worker threads of its own.
  table = found;
  loaded = true;
}

const ChafaLibrary& chafa() {
  return table;
}

}  // namespace torveld::terminal
