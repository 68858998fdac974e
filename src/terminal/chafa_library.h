// libchafa, opened only when the view is drawn on a terminal. The program
// does not link the library: a headless run, a window and the world tool
// never load it, nor GLib with it. The chafa headers give the types and
// constants; the functions come through this table, each member named
// after its chafa (or GLib) function.
#pragma once

#include <chafa.h>

namespace torveld::terminal {

struct ChafaLibrary {
  // The terminal database.
  decltype(&chafa_term_db_get_default) term_db_get_default;
  decltype(&chafa_term_db_detect) term_db_detect;
  decltype(&chafa_term_info_have_seq) term_info_have_seq;
  decltype(&chafa_term_info_unref) term_info_unref;
  decltype(&chafa_term_db_get_fallback_info) term_db_get_fallback_info;
  decltype(&chafa_term_info_supplement) term_info_supplement;
  // The canvas and its configuration.
  decltype(&chafa_canvas_config_new) canvas_config_new;
  decltype(&chafa_canvas_config_unref) canvas_config_unref;
  decltype(&chafa_canvas_config_set_geometry) canvas_config_set_geometry;
  decltype(&chafa_canvas_config_set_cell_geometry) canvas_config_set_cell_geometry;
  decltype(&chafa_canvas_config_set_canvas_mode) canvas_config_set_canvas_mode;
  decltype(&chafa_canvas_config_set_pixel_mode) canvas_config_set_pixel_mode;
  decltype(&chafa_canvas_new) canvas_new;
  decltype(&chafa_canvas_unref) canvas_unref;
  decltype(&chafa_canvas_draw_all_pixels) canvas_draw_all_pixels;
  decltype(&chafa_canvas_print) canvas_print;
  decltype(&chafa_canvas_get_char_at) canvas_get_char_at;
  decltype(&chafa_canvas_get_raw_colors_at) canvas_get_raw_colors_at;
  // GLib's string, which the printed canvas comes in.
  decltype(&g_string_free) string_free;
};

// The file opened: libchafa's run-time name, as Debian's libchafa0 installs it.
inline constexpr const char kChafaLibraryFile[] = "libchafa.so.0";

// Opens libchafa and takes every function of the table from it, the first
// time it is asked; later calls return at once. A failure (the library
// missing, or a function it lacks) throws std::runtime_error saying which,
// and leaves the table empty, so a later call tries again.
void LoadChafa();

// The table; its functions may be called only after LoadChafa returned.
const ChafaLibrary& chafa();

}  // namespace torveld::terminal
