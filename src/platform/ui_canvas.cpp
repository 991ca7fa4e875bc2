// The canvas: pixels, fonts through SDL2_ttf and fontconfig, images and PNG
// files through SDL2_image.
#include "platform/ui_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/print_lib.h"
#include "platform/sdl_lib.h"

namespace {

// ---------------------------------------------------------------------------
// Caches
// ---------------------------------------------------------------------------

enum class Family : uint8_t { kSans, kMono, kSerif };

// One font file as found, with its proportions measured once: line height
// and average letter width per pixel of font size.
struct Face {
  // Set only when SDL2_ttf opened the file and measured the sample. While false, FontFor returns
  // null, so nothing is drawn or measured with this face, and Choose still divides by the default
  // proportions below.
  bool found = false;
  std::string file;
  bool fake_bold = false;    // the file is not bold: SDL2_ttf emboldens
  bool fake_italic = false;  // the file is not slanted: SDL2_ttf slants
  // Defaults used by Choose when the face could not be measured: a cell of 16 pixels then asks for
  // about 13 pixels of font size.
  double height_per_px = 1.2;
  double width_per_px = 0.6;
};

// A rasterised text: coverage per pixel.
struct Glyphs {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> alpha;
};

// Every cache of the canvas. It lives from the first call that needs it until UiCanvasShutdown.
struct CanvasState {
  bool ttf_up = false;
  bool ttf_failed = false;
  // Keys run from 0 to 11, one per family, boldness and slant.
  std::map<int, Face> faces;                             // by FaceKey
  // A failed open is stored as null, so FontFor does not try that file again at that size and
  // style.
  std::map<std::tuple<int, int, int>, TTF_Font*> fonts;  // (face, size, style)
  // Keyed by TextKey. The map is emptied whole once it reaches kMaxCachedTexts instead of dropping
  // single entries.
  std::map<std::string, Glyphs> texts;
  std::map<std::string, int> widths;                        // measured texts, same keys as texts
  // A null entry remembers that the file could not be loaded, so ImageOf does not read it again.
  std::map<std::string, std::unique_ptr<UiPixels>> images;  // null: not readable
};

CanvasState* g_canvas = nullptr;

// The limit applies separately to texts and widths; reaching it clears that map entirely.
constexpr size_t kMaxCachedTexts = 4096;
constexpr int kMinFontSize = 6;
// FaceOf measures at this size and divides by it to get proportions per pixel of font size.
constexpr int kMeasureSize = 64;
// 62 characters; their average width gives width_per_px.
constexpr const char kSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

CanvasState& State() {
  // Created on first use, so any canvas call may allocate the state.
  if (g_canvas == nullptr) g_canvas = new CanvasState;
  return *g_canvas;
}

// Initialisation is tried once. A failure is remembered, and later calls return false without
// loading SDL again.
bool TtfUp() {
  CanvasState& s = State();
  if (s.ttf_up) return true;
  if (s.ttf_failed) return false;
  if (!sdl::Load() || sdl::TTF_Init() != 0) {
    s.ttf_failed = true;
    return false;
  }
  s.ttf_up = true;
  return true;
}

// Case-insensitive substring test: both strings are upper-cased with Cp1252Upper before the
// search.
bool Contains(std::string_view face, std::string_view word) {
  std::string upper;
  for (char c : face)
    upper += Cp1252Upper(c);
  std::string w;
  for (char c : word)
    w += Cp1252Upper(c);
  return upper.find(w) != std::string::npos;
}

// Mono words are checked first. A name containing "sans" never counts as serif, so "Sans Serif"
// gives kSans while a name with only "serif" gives kSerif.
Family FamilyOf(std::string_view face) {
  for (const char* w : {"mono", "fixed", "courier", "console"}) {
    if (Contains(face, w)) return Family::kMono;
  }
  if (!Contains(face, "sans")) {
    for (const char* w : {"serif", "times", "roman"}) {
      if (Contains(face, w)) return Family::kSerif;
    }
  }
  return Family::kSans;
}

int FaceKey(Family family, bool bold, bool italic) {
  // Unique per combination: kMono (1), bold, upright gives 1*4 + 2 + 0 = 6.
  return static_cast<int>(family) * 4 + (bold ? 2 : 0) + (italic ? 1 : 0);
}

// Asks fontconfig for the DejaVu face of a kind; falls back to the folder
// Debian installs it in.
void FindFace(Family family, bool bold, bool italic, Face* out) {
  // Both arrays are indexed by Family, so their order must follow the enum.
  static const char* const kFamilies[] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
  static const char* const kFiles[] = {"DejaVuSans", "DejaVuSansMono", "DejaVuSerif"};
  const char* name = kFamilies[static_cast<int>(family)];
  // Stays regular and roman when fontconfig reports nothing, which makes the fake flags follow the
  // request alone.
  int got_weight = FC_WEIGHT_REGULAR, got_slant = FC_SLANT_ROMAN;
  if (print_lib::Load() && print_lib::FcInit()) {
    FcPattern* pattern = print_lib::FcPatternCreate();
    print_lib::FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    print_lib::FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    print_lib::FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
    print_lib::FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The configuration and default substitutions fill in the pattern before FcFontMatch, as
    // fontconfig requires.
    print_lib::FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    print_lib::FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = print_lib::FcFontMatch(nullptr, pattern, &result);
    if (match != nullptr) {
      FcChar8* file = nullptr;
      if (print_lib::FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
          file != nullptr) {
        out->file = reinterpret_cast<const char*>(file);
        // The weight and slant of the match, not the request, decide below whether SDL2_ttf has to
        // embolden or slant.
        print_lib::FcPatternGetInteger(match, FC_WEIGHT, 0, &got_weight);
        print_lib::FcPatternGetInteger(match, FC_SLANT, 0, &got_slant);
      }
      // The file string belongs to the match, so it is copied into out->file before the match is
      // destroyed.
      print_lib::FcPatternDestroy(match);
    }
    print_lib::FcPatternDestroy(pattern);
  }
  // Reached when fontconfig could not be loaded or matched no file.
  if (out->file.empty()) {
    std::string file = std::string("/usr/share/fonts/truetype/dejavu/") +
                       kFiles[static_cast<int>(family)] + (bold ? "-Bold" : "") + ".ttf";
    got_weight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    // The regular file is taken without checking that it exists. A missing bold file falls back to
    // the regular one, reported as regular so fake_bold is set.
    if (!bold || FsExists(file)) {
      out->file = file;
    } else {
      out->file = std::string("/usr/share/fonts/truetype/dejavu/") +
                  kFiles[static_cast<int>(family)] + ".ttf";
      got_weight = FC_WEIGHT_REGULAR;
    }
  }
  // A match lighter than demibold is emboldened. A match still roman is slanted, which includes
  // every italic request on the fallback path.
  out->fake_bold = bold && got_weight < FC_WEIGHT_DEMIBOLD;
  out->fake_italic = italic && got_slant == FC_SLANT_ROMAN;
}

// FindFace and the measuring run once per key. An unmeasured face is cached too, so a missing font
// is not searched for again.
const Face& FaceOf(Family family, bool bold, bool italic) {
  CanvasState& s = State();
  const int key = FaceKey(family, bold, italic);
  auto it = s.faces.find(key);
  if (it != s.faces.end()) return it->second;
  Face face;
  FindFace(family, bold, italic, &face);
  if (TtfUp()) {
    if (TTF_Font* f = sdl::TTF_OpenFont(face.file.c_str(), kMeasureSize)) {
      // The fake style is set before measuring, so the emboldened widening counts in the
      // proportions.
      int style = (face.fake_bold ? TTF_STYLE_BOLD : 0) | (face.fake_italic ? TTF_STYLE_ITALIC : 0);
      sdl::TTF_SetFontStyle(f, style);
      int w = 0, h = 0;
      if (sdl::TTF_SizeUTF8(f, kSample, &w, &h) == 0 && w > 0) {
        face.found = true;
        // For example, a font height of 75 at size 64 gives about 1.17.
        face.height_per_px = static_cast<double>(sdl::TTF_FontHeight(f)) / kMeasureSize;
        // A sample width of 2232 pixels gives 2232 / 62 / 64 = 0.5625 per pixel of size.
        face.width_per_px =
            static_cast<double>(w) / static_cast<double>(sizeof kSample - 1) / kMeasureSize;
      }
      sdl::TTF_CloseFont(f);
    }
  }
  // std::map nodes do not move, so the returned reference, which Chosen keeps as a pointer, stays
  // valid until shutdown.
  return s.faces.emplace(key, face).first->second;
}

// The result of Choose; face_key, size and style together key the font and text caches.
struct Chosen {
  const Face* face = nullptr;
  int face_key = 0;
  int size = 0;
  int style = 0;
};

// The face, size and style that draw a font description at a scale.
Chosen Choose(const UiFontDesc& desc, double scale) {
  const Family family = FamilyOf(desc.face);
  // Weights of 600 and above use the bold face.
  const bool bold = desc.weight >= 600;
  Chosen c;
  c.face_key = FaceKey(family, bold, desc.italic);
  c.face = &FaceOf(family, bold, desc.italic);
  // A height of 0 means 16 pixels; a negative height is taken by its magnitude.
  const int cell_h = desc.height != 0 ? std::abs(desc.height) : 16;
  // Without a positive width the cell is half as wide as it is high, at least 1.
  const int cell_w = desc.width > 0 ? desc.width : std::max(1, cell_h / 2);
  const double by_height = cell_h * scale / c.face->height_per_px;
  const double by_width = cell_w * scale / c.face->width_per_px;
  // The smaller size fits the cell both ways. Height 16 and width 0 give cell_w 8; at scale 1 with
  // 1.2 and 0.6 both quotients are 13.33, so the size is 13, and never below 6.
  c.size = std::max(kMinFontSize, static_cast<int>(std::floor(std::min(by_height, by_width))));
  c.style = (c.face->fake_bold ? TTF_STYLE_BOLD : 0) |
            (c.face->fake_italic ? TTF_STYLE_ITALIC : 0) |
            (desc.underline ? TTF_STYLE_UNDERLINE : 0);
  return c;
}

// Null when the face was not measured or SDL2_ttf is not up. A null from a failed open is cached
// like a font.
TTF_Font* FontFor(const Chosen& c) {
  if (c.face == nullptr || !c.face->found || !TtfUp()) return nullptr;
  CanvasState& s = State();
  const auto key = std::make_tuple(c.face_key, c.size, c.style);
  auto it = s.fonts.find(key);
  if (it != s.fonts.end()) return it->second;
  TTF_Font* f = sdl::TTF_OpenFont(c.face->file.c_str(), c.size);
  if (f != nullptr) sdl::TTF_SetFontStyle(f, c.style);
  s.fonts.emplace(key, f);
  return f;
}

// UTF-8 for drawing: control characters become blanks.
std::string Drawable(std::string_view text) {
  std::string clean(text);
  for (char& ch : clean) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
  }
  return Cp1252ToUtf8(clean);
}

// The key holds face, size and style, so one text in two fonts gets two entries. The text is
// appended as given, before Drawable.
std::string TextKey(const Chosen& c, std::string_view text) {
  std::string key = std::to_string(c.face_key) + ":" + std::to_string(c.size) + ":" +
                    std::to_string(c.style) + ":";
  key.append(text);
  return key;
}

// Null only when there is no font. Empty text or a failed render is cached as 0 by 0 glyphs.
const Glyphs* Rasterise(const Chosen& c, std::string_view text) {
  TTF_Font* font = FontFor(c);
  if (font == nullptr) return nullptr;
  CanvasState& s = State();
  std::string key = TextKey(c, text);
  auto it = s.texts.find(key);
  if (it != s.texts.end()) return &it->second;
  // Clearing drops glyphs whose pointers were returned earlier. UiCanvasText reads its pointer
  // before any further Rasterise.
  if (s.texts.size() >= kMaxCachedTexts) s.texts.clear();
  Glyphs g;
  const std::string utf8 = Drawable(text);
  if (!utf8.empty()) {
    // Rendered in white so only the coverage matters; the colour is applied when blending.
    SDL_Surface* raw =
        sdl::TTF_RenderUTF8_Blended(font, utf8.c_str(), SDL_Color{255, 255, 255, 255});
    if (raw != nullptr) {
      // Conversion puts coverage in the top byte of each 32-bit pixel, whatever format TTF
      // returned.
      SDL_Surface* argb = sdl::SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
      sdl::SDL_FreeSurface(raw);
      if (argb != nullptr) {
        g.width = argb->w;
        g.height = argb->h;
        g.alpha.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
        sdl::SDL_LockSurface(argb);
        for (int y = 0; y < g.height; ++y) {
          // Rows are found by pitch, which may exceed width * 4.
          const auto* row = reinterpret_cast<const uint32_t*>(
              static_cast<const uint8_t*>(argb->pixels) + static_cast<size_t>(y) * argb->pitch);
          for (int x = 0; x < g.width; ++x) {
            g.alpha[static_cast<size_t>(y) * g.width + x] = static_cast<uint8_t>(row[x] >> 24);
          }
        }
        sdl::SDL_UnlockSurface(argb);
        sdl::SDL_FreeSurface(argb);
      }
    }
  }
  return &s.texts.emplace(std::move(key), std::move(g)).first->second;
}

// A decoded image, or null when the file is not one.
const UiPixels* ImageOf(std::string_view path) {
  CanvasState& s = State();
  const std::string key(path);
  auto it = s.images.find(key);
  if (it != s.images.end()) return it->second.get();
  auto px = std::make_unique<UiPixels>();
  if (!UiLoadImage(FsResolve(path), px.get())) px.reset();
  return s.images.emplace(key, std::move(px)).first->second.get();
}

// Rounded mix per channel. A channel of 255 over 0 at alpha 128 gives (32640 + 127) / 255 = 128.
// The result is always opaque.
uint32_t Blend(uint32_t under, uint32_t rgb, unsigned alpha) {
  if (alpha >= 255) return 0xFF000000u | rgb;
  const unsigned inv = 255 - alpha;
  auto ch = [&](int shift) {
    const unsigned a = (rgb >> shift) & 0xFF, b = (under >> shift) & 0xFF;
    return ((a * alpha + b * inv + 127) / 255) << shift;
  };
  return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// The clip cut to the picture; without pixels the rect is empty, so drawing does nothing.
UiRect Bounds(const UiCanvas& c) {
  if (c.pixels == nullptr) return UiRect{};
  return UiIntersect(c.clip, UiRect{0, 0, c.pixels->width, c.pixels->height});
}

}  // namespace

// ---------------------------------------------------------------------------
// Pictures and rectangles
// ---------------------------------------------------------------------------

void UiPixels::Reset(int w, int h, uint32_t rgb) {
  // Negative sizes become 0, and every pixel starts opaque.
  width = std::max(0, w);
  height = std::max(0, h);
  data.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u | rgb);
}

// The colour without alpha. Outside the picture it returns 0, the same value as black.
uint32_t UiPixels::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return data[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] &
         0xFFFFFF;
}

// Without pixels the clip is zero-sized.
UiCanvas UiCanvasOver(UiPixels* pixels) {
  UiCanvas c;
  c.pixels = pixels;
  c.clip = UiRect{0, 0, pixels ? pixels->width : 0, pixels ? pixels->height : 0};
  return c;
}

// An empty overlap collapses to zero width or height instead of going negative: {0,0,10,10} with
// {20,0,30,10} gives {20,0,20,10}.
UiRect UiIntersect(UiRect a, UiRect b) {
  UiRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Counts the collapsed results of UiIntersect as empty.
bool UiRectEmpty(UiRect r) {
  return r.Width() <= 0 || r.Height() <= 0;
}

// Right and bottom edges are exclusive.
bool UiRectContains(UiRect r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

void UiCanvasFill(const UiCanvas& c, UiRect r, uint32_t rgb) {
  const UiRect d = UiIntersect(r, Bounds(c));
  if (UiRectEmpty(d)) return;
  // The alpha byte of rgb is discarded; filled pixels are opaque.
  const uint32_t px = 0xFF000000u | (rgb & 0xFFFFFF);
  for (int y = d.top; y < d.bottom; ++y) {
    uint32_t* row = c.pixels->data.data() + static_cast<size_t>(y) * c.pixels->width;
    std::fill(row + d.left, row + d.right, px);
  }
}

void UiCanvasFrame(const UiCanvas& c, UiRect r, int thickness, uint32_t rgb) {
  // Thickness is clamped to the rect, so a thick frame on a small rect fills it. The side bars
  // span only between the bands, so no pixel is filled twice.
  if (UiRectEmpty(r) || thickness <= 0) return;
  const int t = std::min({thickness, r.Width(), r.Height()});
  UiCanvasFill(c, UiRect{r.left, r.top, r.right, r.top + t}, rgb);
  UiCanvasFill(c, UiRect{r.left, r.bottom - t, r.right, r.bottom}, rgb);
  UiCanvasFill(c, UiRect{r.left, r.top + t, r.left + t, r.bottom - t}, rgb);
  UiCanvasFill(c, UiRect{r.right - t, r.top + t, r.right, r.bottom - t}, rgb);
}

// Steps along the longer axis so each step moves at most one pixel, stamping a t by t square
// around each point; t = 3 covers x-1 to x+1.
void UiCanvasLine(const UiCanvas& c, int x0, int y0, int x1, int y1, int thickness, uint32_t rgb) {
  const int t = std::max(1, thickness);
  const int steps = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
  for (int i = 0; i <= steps; ++i) {
    const int x = x0 + (x1 - x0) * i / steps;
    const int y = y0 + (y1 - y0) * i / steps;
    UiCanvasFill(c, UiRect{x - t / 2, y - t / 2, x - t / 2 + t, y - t / 2 + t}, rgb);
  }
}

// Direction 0 points up, 1 down, 2 left, and any other value right.
void UiCanvasArrow(const UiCanvas& c, UiRect r, int direction, uint32_t rgb) {
  const bool vertical = direction <= 1;
  const int along = vertical ? r.Height() : r.Width();
  const int across = vertical ? r.Width() : r.Height();
  // A triangle whose base is about half the shorter side.
  const int half = std::max(1, std::min(across, along * 2) / 4);
  const int depth = half;
  const int cx = r.left + r.Width() / 2, cy = r.top + r.Height() / 2;
  // Row i spans 2i + 1 pixels, starting from the tip at i = 0.
  for (int i = 0; i < depth; ++i) {
    const int w = i;  // half-width of the row, from the tip
    switch (direction) {
      case 0:
        UiCanvasFill(c, UiRect{cx - w, cy - depth / 2 + i, cx + w + 1, cy - depth / 2 + i + 1},
                     rgb);
        break;
      case 1:
        UiCanvasFill(c, UiRect{cx - w, cy + depth / 2 - i, cx + w + 1, cy + depth / 2 - i + 1},
                     rgb);
        break;
      case 2:
        UiCanvasFill(c, UiRect{cx - depth / 2 + i, cy - w, cx - depth / 2 + i + 1, cy + w + 1},
                     rgb);
        break;
      default:
        UiCanvasFill(c, UiRect{cx + depth / 2 - i, cy - w, cx + depth / 2 - i + 1, cy + w + 1},
                     rgb);
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

int UiTextWidth(const UiFontDesc& font, double scale, std::string_view text) {
  // Empty text is 0 without any font work. Without a font it returns 0 and caches nothing.
  if (text.empty()) return 0;
  const Chosen c = Choose(font, scale);
  TTF_Font* f = FontFor(c);
  if (f == nullptr) return 0;
  CanvasState& s = State();
  std::string key = TextKey(c, text);
  auto it = s.widths.find(key);
  if (it != s.widths.end()) return it->second;
  // Cleared whole, like the text cache, when the limit is reached.
  if (s.widths.size() >= kMaxCachedTexts) s.widths.clear();
  int w = 0, h = 0;
  // A failed measurement is cached as width 0.
  if (sdl::TTF_SizeUTF8(f, Drawable(text).c_str(), &w, &h) != 0) w = 0;
  s.widths.emplace(std::move(key), w);
  return w;
}

int UiTextLineHeight(const UiFontDesc& font, double scale) {
  TTF_Font* f = FontFor(Choose(font, scale));
  // 0 when no font can be opened.
  return f ? sdl::TTF_FontHeight(f) : 0;
}

// False only when there is no font; clipped-away or empty text still returns true.
bool UiCanvasText(const UiCanvas& c, int x, int y, std::string_view text, const UiFontDesc& font,
                  double scale, uint32_t rgb) {
  const Glyphs* g = Rasterise(Choose(font, scale), text);
  if (g == nullptr) return false;
  const UiRect d = UiIntersect(UiRect{x, y, x + g->width, y + g->height}, Bounds(c));
  for (int py = d.top; py < d.bottom; ++py) {
    uint32_t* row = c.pixels->data.data() + static_cast<size_t>(py) * c.pixels->width;
    // The glyph row is offset by py - y, since the clipped area may start below y.
    const uint8_t* a = g->alpha.data() + static_cast<size_t>(py - y) * g->width;
    for (int px = d.left; px < d.right; ++px) {
      const unsigned alpha = a[px - x];
      // Uncovered pixels are skipped, and the alpha byte of rgb is ignored.
      if (alpha != 0) row[px] = Blend(row[px], rgb & 0xFFFFFF, alpha);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

bool UiCanvasImage(const UiCanvas& c, UiRect r, std::string_view path, double scale) {
  const UiPixels* img = ImageOf(path);
  // False when the image is unreadable, has no pixels, or r is empty.
  if (img == nullptr || img->width <= 0 || img->height <= 0 || UiRectEmpty(r)) return false;
  // The factor never exceeds scale and keeps the aspect ratio inside r. A 100 by 50 image in 40 by
  // 40 at scale 1 gives k = 0.4, drawn 40 by 20 and 10 pixels down.
  const double k = std::min({scale, static_cast<double>(r.Width()) / img->width,
                             static_cast<double>(r.Height()) / img->height});
  const int w = std::max(1, static_cast<int>(img->width * k));
  const int h = std::max(1, static_cast<int>(img->height * k));
  const int left = r.left + (r.Width() - w) / 2, top = r.top + (r.Height() - h) / 2;
  const UiRect d = UiIntersect(UiRect{left, top, left + w, top + h}, Bounds(c));
  for (int y = d.top; y < d.bottom; ++y) {
    // Nearest-neighbour sampling, clamped to the last source row.
    const int sy = std::min(img->height - 1, (y - top) * img->height / h);
    uint32_t* row = c.pixels->data.data() + static_cast<size_t>(y) * c.pixels->width;
    for (int x = d.left; x < d.right; ++x) {
      const int sx = std::min(img->width - 1, (x - left) * img->width / w);
      const uint32_t src = img->data[static_cast<size_t>(sy) * img->width + sx];
      // The source alpha drives the blend, so transparent pixels leave the canvas unchanged.
      row[x] = Blend(row[x], src & 0xFFFFFF, src >> 24);
    }
  }
  return true;
}

namespace {

// A stream into memory for the image library to write a picture into.
struct MemorySink {
  // Writes land at pos, overwriting bytes and growing the string past its end.
  std::string bytes;
  size_t pos = 0;
};

MemorySink* SinkOf(SDL_RWops* rw) {
  // data1 holds the sink; the stream does not own it.
  return static_cast<MemorySink*>(rw->hidden.unknown.data1);
}

// Fills every operation of a stream made by SDL_AllocRW (which sets none of
// them), so that whatever the library calls is defined.
void SinkInto(SDL_RWops* rw, MemorySink* sink) {
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = sink;
  rw->hidden.unknown.data2 = nullptr;
  rw->size = [](SDL_RWops* r) -> Sint64 { return static_cast<Sint64>(SinkOf(r)->bytes.size()); };
  rw->seek = [](SDL_RWops* r, Sint64 offset, int whence) -> Sint64 {
    MemorySink* m = SinkOf(r);
    const Sint64 base = whence == RW_SEEK_SET   ? 0
                        : whence == RW_SEEK_CUR ? static_cast<Sint64>(m->pos)
                        : whence == RW_SEEK_END ? static_cast<Sint64>(m->bytes.size())
                                                : -1;
    const Sint64 to = base + offset;
    // Unknown whence values and seeks before the start or past the end fail with -1.
    if (base < 0 || to < 0 || to > static_cast<Sint64>(m->bytes.size())) return -1;
    m->pos = static_cast<size_t>(to);
    return to;
  };
  rw->read = [](SDL_RWops* r, void* into, size_t size, size_t count) -> size_t {
    MemorySink* m = SinkOf(r);
    if (size == 0) return 0;
    // Only whole items are read; a partial trailing item is left unread.
    const size_t whole = std::min(count, (m->bytes.size() - m->pos) / size);
    std::memcpy(into, m->bytes.data() + m->pos, whole * size);
    m->pos += whole * size;
    return whole;
  };
  rw->write = [](SDL_RWops* r, const void* from, size_t size, size_t count) -> size_t {
    MemorySink* m = SinkOf(r);
    const size_t n = size * count;
    // Grows on demand. A write after a seek back overwrites the existing bytes.
    if (m->pos + n > m->bytes.size()) m->bytes.resize(m->pos + n);
    std::memcpy(m->bytes.data() + m->pos, from, n);
    m->pos += n;
    // Always reports every item written.
    return count;
  };
  rw->close = [](SDL_RWops* r) -> int {
    // Close frees the stream itself but not the sink.
    sdl::SDL_FreeRW(r);
    return 0;
  };
}

}  // namespace

// False for an empty picture, SDL unavailable, or any failure in encoding or writing.
bool UiSavePng(const UiPixels& pixels, const std::string& native_path) {
  if (pixels.width <= 0 || pixels.height <= 0 || !sdl::Load()) return false;
  // The surface is built over the picture's own buffer in ARGB8888, the layout UiPixels uses.
  SDL_Surface* s = sdl::SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(pixels.data.data()), pixels.width, pixels.height, 32, pixels.width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (s == nullptr) return false;
  // Encoded in memory, then written by us: the library's own file writer
  // does not look at a failed close, so a full disk came back as success.
  MemorySink sink;
  SDL_RWops* out = sdl::SDL_AllocRW();
  bool ok = out != nullptr;
  if (ok) {
    SinkInto(out, &sink);
    // An encoder that reports success but wrote nothing counts as failure.
    ok = sdl::IMG_SavePNG_RW(s, out, 0) == 0 && !sink.bytes.empty();
    // Freed directly, without calling close.
    sdl::SDL_FreeRW(out);
  }
  const std::string& png = sink.bytes;
  sdl::SDL_FreeSurface(s);
  if (!ok) return false;
  FILE* f = std::fopen(native_path.c_str(), "wb");
  if (f == nullptr) return false;
  ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // The flush and close results are checked too, so a write error reported only there still
  // returns false.
  ok = std::fflush(f) == 0 && ok;
  return std::fclose(f) == 0 && ok;
}

bool UiLoadImage(const std::string& native_path, UiPixels* out) {
  *out = UiPixels{};
  if (!sdl::Load()) return false;
  SDL_Surface* raw = sdl::IMG_Load(native_path.c_str());
  if (raw == nullptr) return false;
  // Converted to ARGB8888 so the data matches the layout that At and Blend read.
  SDL_Surface* argb = sdl::SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  sdl::SDL_FreeSurface(raw);
  if (argb == nullptr) return false;
  out->width = argb->w;
  out->height = argb->h;
  out->data.resize(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
  sdl::SDL_LockSurface(argb);
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                        static_cast<size_t>(y) * argb->pitch);
    // Copied row by row because the surface pitch may exceed w * 4.
    std::copy(row, row + argb->w, out->data.begin() + static_cast<ptrdiff_t>(y) * argb->w);
  }
  sdl::SDL_UnlockSurface(argb);
  sdl::SDL_FreeSurface(argb);
  return true;
}

// Closes every cached font, quits SDL2_ttf only if it was initialised, and drops all caches. A
// later call creates fresh state and tries SDL2_ttf again.
void UiCanvasShutdown() {
  if (g_canvas == nullptr) return;
  for (auto& [key, font] : g_canvas->fonts) {
    if (font != nullptr) sdl::TTF_CloseFont(font);
  }
  if (g_canvas->ttf_up) sdl::TTF_Quit();
  if (sdl::Loaded()) sdl::IMG_Quit();
  delete g_canvas;
  g_canvas = nullptr;
}
