// The canvas: a picture in memory and the few ways the renderer paints on it
// (filled rectangles, frames, thick lines, arrows, text in a font, image
// files), plus reading and writing PNG files.
//
// A picture is plain memory (UiPixels) that any caller can read; only this
// module's source touches the libraries behind it: SDL2_ttf rasterises text
// with the DejaVu fonts (found through fontconfig), SDL2_image decodes image
// files and writes PNG files. Coordinates are device pixels of the picture;
// every drawing call is clipped to the canvas's clip rectangle and to the
// picture. Texts are Windows-1252 and converted to UTF-8 here; control
// characters are drawn as blanks.
//
// Fonts. A UiFontDesc names a character cell (its width by its height, as the
// window model's metrics do) and a face; the canvas draws it with the DejaVu
// face of the same kind (a face name holding "mono", "fixed", "courier" or
// "console" gives DejaVu Sans Mono, one holding "serif", "times" or "roman"
// DejaVu Serif, anything else DejaVu Sans), bold from weight 600, at the
// largest size whose line height fits the cell's height and whose average
// letter fits its width, times the scale. So a text laid out in cells by
// the model fits its cells when drawn, at any scale.
//
// State: caches of opened fonts, rasterised texts and decoded images, built
// on first use and dropped by UiCanvasShutdown (reached from UiShutdown), so
// tests can bring the UI up and down in one process. Single thread. Callers:
// the renderer (ui_render.cpp), the sdl backend, the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

// A picture: width x height pixels, row by row from the top, each 0xAARRGGBB
// (the canvas paints opaque pixels: alpha 0xFF).
struct UiPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> data;

  // Resizes to w x h, every pixel the colour 0xRRGGBB (opaque).
  void Reset(int w, int h, uint32_t rgb);
  // The colour 0xRRGGBB at (x, y); 0 outside the picture.
  uint32_t At(int x, int y) const;
};

// Where drawing goes: a picture and a clip rectangle (device pixels).
struct UiCanvas {
  UiPixels* pixels = nullptr;
  UiRect clip;
};

// A canvas over the whole picture.
UiCanvas UiCanvasOver(UiPixels* pixels);

// The intersection of two rectangles (empty: width or height 0 or less).
UiRect UiIntersect(UiRect a, UiRect b);
bool UiRectEmpty(UiRect r);
bool UiRectContains(UiRect r, int x, int y);

// Fills a rectangle with 0xRRGGBB.
void UiCanvasFill(const UiCanvas& c, UiRect r, uint32_t rgb);
// The inside border of a rectangle, `thickness` pixels wide.
void UiCanvasFrame(const UiCanvas& c, UiRect r, int thickness, uint32_t rgb);
// A line from (x0, y0) to (x1, y1), `thickness` pixels wide.
void UiCanvasLine(const UiCanvas& c, int x0, int y0, int x1, int y1, int thickness, uint32_t rgb);
// A solid triangle pointing up (0), down (1), left (2) or right (3), centred
// in the rectangle.
void UiCanvasArrow(const UiCanvas& c, UiRect r, int direction, uint32_t rgb);

// Text. Width of a one-line text and the height of a line, in device pixels,
// for the font at a scale (0 when no font file can be found).
int UiTextWidth(const UiFontDesc& font, double scale, std::string_view text);
int UiTextLineHeight(const UiFontDesc& font, double scale);
// Draws a one-line text with the top of its line at (x, y). Returns false
// when no font file can be found (nothing is drawn).
bool UiCanvasText(const UiCanvas& c, int x, int y, std::string_view text, const UiFontDesc& font,
                  double scale, uint32_t rgb);

// Draws an image file (a runtime path, see fs.h) centred in the rectangle,
// at the scale or smaller so that it fits, its aspect kept; transparent
// pixels show what is under them. Returns false, drawing nothing, when the
// file cannot be read as an image.
bool UiCanvasImage(const UiCanvas& c, UiRect r, std::string_view path, double scale);

// Writes a picture to a PNG file (native path) / reads a PNG (or any image
// SDL2_image reads) into a picture. False when the file cannot be written or
// read; *out is then left empty.
bool UiSavePng(const UiPixels& pixels, const std::string& native_path);
bool UiLoadImage(const std::string& native_path, UiPixels* out);

// Drops the caches (fonts, texts, images) and the libraries' state.
void UiCanvasShutdown();
