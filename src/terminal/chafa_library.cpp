#include "terminal/chafa_library.h"

#include "process/shared_library.h"

namespace torveld::terminal {
namespace {

ChafaLibrary table{};
bool loaded = false;

}  // namespace

void LoadChafa() {
  if (loaded) return;
  process::SharedLibrary library({kChafaLibraryFile, "libchafa", "libchafa0"});
  ChafaLibrary found{};
// The member's name gives the function's name, so the two cannot differ.
#define TORVELD_TAKE(member) library.Take("chafa_" #member, found.member)
  TORVELD_TAKE(term_db_get_default);
  TORVELD_TAKE(term_db_detect);
  TORVELD_TAKE(term_info_have_seq);
  TORVELD_TAKE(term_info_unref);
  TORVELD_TAKE(term_db_get_fallback_info);
  TORVELD_TAKE(term_info_supplement);
  TORVELD_TAKE(canvas_config_new);
  TORVELD_TAKE(canvas_config_unref);
  TORVELD_TAKE(canvas_config_set_geometry);
  TORVELD_TAKE(canvas_config_set_cell_geometry);
  TORVELD_TAKE(canvas_config_set_canvas_mode);
  TORVELD_TAKE(canvas_config_set_pixel_mode);
  TORVELD_TAKE(canvas_new);
  TORVELD_TAKE(canvas_unref);
  TORVELD_TAKE(canvas_draw_all_pixels);
  TORVELD_TAKE(canvas_print);
  TORVELD_TAKE(canvas_get_char_at);
  TORVELD_TAKE(canvas_get_raw_colors_at);
#undef TORVELD_TAKE
  // GLib's, which libchafa brings.
  library.Take("g_string_free", found.string_free);
  // Open for the rest of the run: chafa keeps worker threads of its own.
  library.Keep();
  table = found;
  loaded = true;
}

const ChafaLibrary& chafa() {
  return table;
}

}  // namespace torveld::terminal
