// The printing and font libraries (libcups, cairo, fontconfig), loaded on
// first use.
//
// A run that prints nothing through the spooler, draws no page and looks up
// no font for the window never loads them: linked directly, they and the
// libraries they need were loaded at every start of every program, a tenth
// of what `quillon-eval` spent on a short input.
//
// Every function the platform layer calls is a pointer of its own type in
// namespace print_lib, named as the library names it
// (print_lib::cupsDoRequest, print_lib::cairo_create, print_lib::FcInit ...),
// filled by Load. Nothing may be called before Load has returned true; after
// a failed Load every later Load fails the same way without trying again.
// The libraries stay loaded until the process ends.
//
// Callers: print.cpp (spooler and drawn pages) and ui_canvas.cpp (fontconfig
// finds the window's fonts).
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <cups/pwg.h>
#include <fontconfig/fontconfig.h>

#include <string>

// X(library, function) for every function used; library 0 is libcups, 1 is
// cairo, 2 is fontconfig.
#define QUILLON_PRINT_FUNCTIONS(X)    \
  X(0, cupsCancelJob2)                \
  X(0, cupsDoRequest)                 \
  X(0, cupsEncryption)                \
  X(0, cupsFinishDocument)            \
  X(0, cupsFreeDests)                 \
  X(0, cupsGetNamedDest)              \
  X(0, cupsLastError)                 \
  X(0, cupsLastErrorString)           \
  X(0, cupsServer)                    \
  X(0, cupsSetPasswordCB2)            \
  X(0, cupsSetServer)                 \
  X(0, cupsStartDocument)             \
  X(0, cupsUser)                      \
  X(0, cupsWriteRequestData)          \
  X(0, httpAssembleURIf)              \
  X(0, httpClose)                     \
  X(0, httpConnect2)                  \
  X(0, httpSetTimeout)                \
  X(0, ippAddString)                  \
  X(0, ippDelete)                     \
  X(0, ippFindAttribute)              \
  X(0, ippFindNextAttribute)          \
  X(0, ippGetInteger)                 \
  X(0, ippGetString)                  \
  X(0, ippNewRequest)                 \
  X(0, ippPort)                       \
  X(0, pwgMediaForLegacy)             \
  X(0, pwgMediaForPPD)                \
  X(0, pwgMediaForPWG)                \
  X(1, cairo_create)                  \
  X(1, cairo_debug_reset_static_data) \
  X(1, cairo_destroy)                 \
  X(1, cairo_fill)                    \
  X(1, cairo_get_current_point)       \
  X(1, cairo_has_current_point)       \
  X(1, cairo_matrix_init_scale)       \
  X(1, cairo_move_to)                 \
  X(1, cairo_pdf_surface_create)      \
  X(1, cairo_rectangle)               \
  X(1, cairo_scale)                   \
  X(1, cairo_select_font_face)        \
  X(1, cairo_set_font_matrix)         \
  X(1, cairo_set_font_size)           \
  X(1, cairo_set_source_rgb)          \
  X(1, cairo_show_page)               \
  X(1, cairo_show_text)               \
  X(1, cairo_status)                  \
  X(1, cairo_surface_destroy)         \
  X(1, cairo_surface_finish)          \
  X(1, cairo_surface_status)          \
  X(1, cairo_text_extents)            \
  X(2, FcConfigSubstitute)            \
  X(2, FcDefaultSubstitute)           \
  X(2, FcFini)                        \
  X(2, FcFontMatch)                   \
  X(2, FcInit)                        \
  X(2, FcPatternAddBool)              \
  X(2, FcPatternAddInteger)           \
  X(2, FcPatternAddString)            \
  X(2, FcPatternCreate)               \
  X(2, FcPatternDestroy)              \
  X(2, FcPatternGetInteger)           \
  X(2, FcPatternGetString)

namespace print_lib {

#define QUILLON_PRINT_DECLARE(library, name) extern decltype(&::name) name;
QUILLON_PRINT_FUNCTIONS(QUILLON_PRINT_DECLARE)
#undef QUILLON_PRINT_DECLARE

// Loads the three libraries and every function above, once. True when all
// are there; false, with *error (when given) naming the library or function
// that is missing and why, when any is not.
bool Load(std::string* error = nullptr);

// True once Load has succeeded.
bool Loaded();

}  // namespace print_lib
