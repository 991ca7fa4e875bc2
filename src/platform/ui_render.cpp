// The renderer: the window model drawn onto a picture.
#include "platform/ui_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui_backend.h"
#include "platform/ui_layout.h"

namespace {

// One drawing in progress.
struct Ctx {
  UiCanvas canvas;
  double scale = 1;
  UiRect screen;
  UiWindow focus = 0;
  UiWindow active = 0;
};

// ---------------------------------------------------------------------------
// Coordinates
// ---------------------------------------------------------------------------

UiRect Dev(const Ctx& c, UiRect r) {
  // Each edge is moved by the screen origin and scaled on its own, so rectangles that share an
  // edge in logical units still share it on the device. At scale 1.5 with the screen at the
  // origin, a rect from 3 to 5 becomes 5 to 8, because lround(4.5) is 5 and lround(7.5) is 8.
  return UiRect{UiScaled(r.left - c.screen.left, c.scale), UiScaled(r.top - c.screen.top, c.scale),
                UiScaled(r.right - c.screen.left, c.scale),
                UiScaled(r.bottom - c.screen.top, c.scale)};
}

// A thickness of n logical pixels, at least one device pixel.
int Thick(const Ctx& c, int n) {
  // Rounded like UiScaled, then raised to 1 so lines never vanish at small scales. At scale 0.4,
  // n=1 gives lround(0.4)=0, which becomes 1. At scale 1.25, n=2 gives lround(2.5)=3.
  return std::max(1, static_cast<int>(std::lround(n * c.scale)));
}

// Positive dx and dy shrink the rectangle on both sides; negative values grow it, as the sunken
// edge in DrawTopLevel does.
UiRect Inset(UiRect r, int dx, int dy) {
  return UiRect{r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
}

// Draws with the clip limited to a logical rectangle (and what was there).
struct ClipScope {
  // The new clip is intersected with the one already in force, so nested scopes can only narrow
  // it. The destructor restores the saved clip, so scopes unwind in reverse order at the end of
  // each block or loop pass.
  ClipScope(Ctx* c, UiRect logical) : ctx(c), saved(c->canvas.clip) {
    c->canvas.clip = UiIntersect(saved, Dev(*c, logical));
  }
  ~ClipScope() { ctx->canvas.clip = saved; }
  // Copying is deleted so that only one object can restore the saved clip.
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;
  Ctx* ctx;
  UiRect saved;
};

UiFontDesc FontOf(UiFont font) {
  UiFontDesc d;
  // The system font is tried only when the window's own font cannot be described. The fixed
  // description is used only when both lookups fail.
  if (!UiGetFontDesc(font, &d) && !UiGetFontDesc(kUiFontSystem, &d)) {
    d.face = "System";
    d.height = 16;
    d.width = 8;
  }
  return d;
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

// Draws one line in a device rectangle with the kUiText* alignment.
void TextIn(Ctx& c, UiRect dev, std::string_view text, const UiFontDesc& font, uint32_t rgb,
            uint32_t align) {
  const int w = UiTextWidth(font, c.scale, text);
  const int h = UiTextLineHeight(font, c.scale);
  int x = dev.left;
  // The low two bits pick the horizontal placement, and left is the default. A text wider than the
  // rectangle gets a negative offset when centred, or starts left of it when right-aligned; the
  // canvas clip cuts off what falls outside.
  if ((align & 3) == kUiTextCenter) x = dev.left + (dev.Width() - w) / 2;
  if ((align & 3) == kUiTextRight) x = dev.right - w;
  // Centred vertically only when kUiTextVCenter is set; otherwise the line sits at the top.
  const int y = (align & kUiTextVCenter) ? dev.top + (dev.Height() - h) / 2 : dev.top;
  UiCanvasText(c.canvas, x, y, text, font, c.scale, rgb);
}

// Draws a text wrapped to a device rectangle when it is high enough for more
// than one line, centred vertically as a block; one line otherwise.
void WrappedText(Ctx& c, UiRect dev, std::string_view text, const UiFontDesc& font, uint32_t rgb,
                 uint32_t align) {
  // Held at 1 or more so the division that counts visible lines below can never divide by zero.
  const int h = std::max(1, UiTextLineHeight(font, c.scale));
  // A text that already fits on one line and holds no line break needs no wrapping.
  const bool fits = UiTextWidth(font, c.scale, text) <= dev.Width() &&
                    text.find_first_of("\r\n") == std::string_view::npos;
  // A rectangle lower than two lines shows a single line even when the text is too wide; the clip
  // cuts off the overflow.
  if (fits || dev.Height() < 2 * h) {
    TextIn(c, dev, text, font, rgb, align | kUiTextVCenter);
    return;
  }
  const std::vector<std::string> lines = UiWrapText(
      text, dev.Width(), [&](std::string_view t) { return UiTextWidth(font, c.scale, t); });
  // Lines that do not fit are dropped from the end. With a height of 50 and h of 16, at most 3
  // lines show, even if wrapping gives 5, and at least 1 always shows.
  const int shown = std::min(static_cast<int>(lines.size()), std::max(1, dev.Height() / h));
  // The block is centred as a whole: 3 lines of 16 in a height of 50 start 1 pixel down.
  int y = dev.top + (dev.Height() - shown * h) / 2;
  for (int i = 0; i < shown; ++i, y += h) {
    // The vertical bit is masked off because each row is exactly one line high.
    TextIn(c, UiRect{dev.left, y, dev.right, y + h}, lines[static_cast<size_t>(i)], font, rgb,
           align & 3);
  }
}

// ---------------------------------------------------------------------------
// Pieces
// ---------------------------------------------------------------------------

void RaisedBox(Ctx& c, UiRect dev, bool pressed, int border, uint32_t border_rgb) {
  // The fill comes first and the frame last, so the frame is drawn over the pressed shadow.
  UiCanvasFill(c.canvas, dev, pressed ? kUiColorButtonPressed : kUiColorButton);
  if (pressed) {
    // A shadow along the top and left edges: pushed in.
    const int t = Thick(c, 1);
    UiCanvasFill(c.canvas, UiRect{dev.left, dev.top, dev.right, dev.top + 2 * t}, 0x98A4B0);
    UiCanvasFill(c.canvas, UiRect{dev.left, dev.top, dev.left + 2 * t, dev.bottom}, 0x98A4B0);
  }
  UiCanvasFrame(c.canvas, dev, border, border_rgb);
}

void ScrollBar(Ctx& c, UiRect bar, bool vertical, const UiScrollState& state) {
  // An empty rectangle means the window has no bar on this side.
  if (UiRectEmpty(bar)) return;
  // The parts are laid out in logical units and are converted with Dev only when drawn.
  const UiBarParts p = UiLayoutBar(bar, vertical, state);
  UiCanvasFill(c.canvas, Dev(c, bar), kUiColorTrack);
  // The arrows are greyed when the range is empty, meaning there is nothing to scroll.
  const bool can_scroll = state.max > state.min;
  const uint32_t arrow = can_scroll ? 0x404040 : kUiColorTextDisabled;
  // Pass 0 draws the line-up box and pass 1 the line-down box. Vertical bars give UiCanvasArrow 0
  // and 1, horizontal bars 2 and 3.
  for (int i = 0; i < 2; ++i) {
    const UiRect r = Dev(c, i == 0 ? p.line_up : p.line_down);
    RaisedBox(c, r, false, Thick(c, 1), kUiColorBorder);
    UiCanvasArrow(c.canvas, r, vertical ? i : 2 + i, arrow);
  }
  // The layout can leave the thumb empty, and then no thumb is drawn.
  if (!UiRectEmpty(p.thumb)) {
    UiCanvasFill(c.canvas, Dev(c, p.thumb), kUiColorThumb);
    UiCanvasFrame(c.canvas, Dev(c, p.thumb), Thick(c, 1), kUiColorBorder);
  }
}

void Bars(Ctx& c, UiWindow w, const UiWindowParts& parts) {
  ScrollBar(c, parts.vbar, true, UiLayoutScroll(w, kUiSbVert));
  ScrollBar(c, parts.hbar, false, UiLayoutScroll(w, kUiSbHorz));
  // When both bars are shown, the square where they meet belongs to neither. It takes the vertical
  // bar's columns and the horizontal bar's rows, and is filled with the face colour.
  if (!UiRectEmpty(parts.vbar) && !UiRectEmpty(parts.hbar)) {
    UiCanvasFill(
        c.canvas,
        Dev(c, UiRect{parts.vbar.left, parts.hbar.top, parts.vbar.right, parts.hbar.bottom}),
        kUiColorFace);
  }
}

// What a window procedure painted: filled rectangles and texts, in client
// coordinates, each clipped to its rectangle.
void PaintItems(Ctx& c, UiWindow w, UiRect client) {
  for (const UiPaintItem& item : UiGetPaintItems(w)) {
    // Item rectangles are relative to the client area and are moved here to logical screen
    // coordinates.
    const UiRect r{client.left + item.rect.left, client.top + item.rect.top,
                   client.left + item.rect.right, client.top + item.rect.bottom};
    // Each item has its own clip scope, undone at the end of the pass, so text never spills into
    // the next item.
    ClipScope clip(&c, r);
    if (item.is_text) {
      TextIn(c, Dev(c, r), item.text, FontOf(item.font), item.color, item.align);
    } else {
      UiCanvasFill(c.canvas, Dev(c, r), item.color);
    }
  }
}

// The frame of a control with a border or a sunken edge: one line, in the
// accent colour (and twice as thick) when it has the focus.
void ControlBorder(Ctx& c, const UiWindowParts& parts, bool focused) {
  // The band is the logical width of border plus edge; zero means the control draws no frame at
  // all.
  const int band = parts.frame + parts.edge;
  if (band <= 0) return;
  if (focused) {
    // The focus line is 2 thick, or 1 when the band is only 1 wide, so it never grows past the
    // band.
    UiCanvasFrame(c.canvas, Dev(c, parts.outer), Thick(c, std::min(2, band)), kUiColorAccent);
  } else {
    UiCanvasFrame(c.canvas, Dev(c, parts.outer), Thick(c, 1), kUiColorBorder);
  }
}

void FocusRing(Ctx& c, const UiWindowParts& parts) {
  // Drawn over the outer rectangle, on top of whatever was painted there.
  UiCanvasFrame(c.canvas, Dev(c, parts.outer), Thick(c, 2), kUiColorAccent);
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

void DrawEdit(Ctx& c, UiWindow w, const UiWindowParts& parts) {
  const uint32_t style = UiGetStyle(w);
  const bool enabled = UiIsEnabled(w);
  const bool focused = c.focus == w;
  // Read-only and disabled fields share one background.
  UiCanvasFill(c.canvas, Dev(c, parts.outer),
               (style & kUiEsReadOnly) || !enabled ? kUiColorFieldReadOnly : kUiColorField);
  ControlBorder(c, parts, focused);
  Bars(c, w, parts);

  const std::string text = UiShownText(w);
  const UiFontDesc font = FontOf(UiGetFont(w));
  const bool multiline = (style & kUiEsMultiline) != 0;
  std::vector<UiTextLine> lines;
  int first = 0, shift = 0;
  // Cell metrics are in logical units. The cell height spaces the rows, and the average width
  // turns the horizontal scroll position into pixels.
  const UiTextMetrics cell = UiGetTextMetrics(UiGetFont(w));
  if (multiline) {
    // From the line and character the scroll positions name, one line per
    // cell of height.
    lines = UiEditLines(text);
    // The vertical scroll position is used as the index of the first line shown.
    first = UiLayoutScroll(w, kUiSbVert).pos;
    // For example, a position of 3 with an average width of 7 at scale 2 shifts the text 42 device
    // pixels left.
    shift = UiScaled(UiLayoutScroll(w, kUiSbHorz).pos * cell.average_width, c.scale);
  } else {
    // A single-line edit treats the whole text as one line.
    lines.push_back(UiTextLine{0, static_cast<int>(text.size())});
  }
  int sel_start = 0, sel_end = 0, anchor = 0, caret = 0;
  UiEditGetSel(w, &sel_start, &sel_end);
  UiEditGetAnchor(w, &anchor, &caret);

  // The text area is inset 2 logical pixels on the left and right only.
  const UiRect area = Dev(c, Inset(parts.client, 2, 0));
  ClipScope clip(&c, parts.client);
  const int lh = std::max(1, UiTextLineHeight(font, c.scale));
  const uint32_t ink = enabled ? kUiColorText : kUiColorTextDisabled;
  for (int i = first; i < static_cast<int>(lines.size()); ++i) {
    const UiTextLine& line = lines[static_cast<size_t>(i)];
    // This default, vertically centred, serves the single-line case; multiline rows override it
    // below.
    int y = area.top + (area.Height() - lh) / 2;
    if (multiline) {
      const int row = i - first;
      // Each row is cell.height logical pixels tall, counted from the client top. With the client
      // top at 100, the screen top at 0, row 2, a height of 15 and scale 1, the row spans 130 to
      // 145.
      const int top = UiScaled(parts.client.top + row * cell.height - c.screen.top, c.scale);
      const int bottom =
          UiScaled(parts.client.top + (row + 1) * cell.height - c.screen.top, c.scale);
      // Rows are in order, so the first row starting below the area ends the loop.
      if (top >= area.bottom) break;
      y = top + (bottom - top - lh) / 2;
    }
    const std::string_view shown = std::string_view(text).substr(static_cast<size_t>(line.start),
                                                                 static_cast<size_t>(line.length));
    const int width = UiTextWidth(font, c.scale, shown);
    int x = area.left - shift;
    // Centred and right-aligned text ignores the horizontal scroll shift.
    if ((style & 3) == kUiEsCenter) x = area.left + (area.Width() - width) / 2;
    if ((style & 3) == kUiEsRight) x = area.right - width;
    // Gives the device width of this line's text up to an absolute offset. Offsets before the line
    // give 0, and offsets past its end give the full width.
    auto at = [&](int offset) {
      const int n = std::clamp(offset - line.start, 0, line.length);
      return UiTextWidth(font, c.scale, shown.substr(0, static_cast<size_t>(n)));
    };
    const int line_end = line.start + line.length;
    // The end is inclusive, so a caret just after the last character is still drawn on this line.
    const bool caret_here = focused && caret >= line.start && caret <= line_end;
    if (caret_here && !multiline && (style & 3) == kUiEsLeft) {
      // Keep the caret in view: shift a long text left.
      const int cx = at(caret);
      // For example, with an area 200 wide and a margin of 2, a caret measured at 250 moves the
      // text 52 pixels left, to 198.
      if (cx > area.Width() - Thick(c, 2)) x -= cx - (area.Width() - Thick(c, 2));
    }
    UiCanvasText(c.canvas, x, y, shown, font, c.scale, ink);
    // The selection is cut to this line's range; when nothing remains, s0 is not below e0 and no
    // highlight is drawn.
    const int s0 = std::max(sel_start, line.start), e0 = std::min(sel_end, line_end);
    if (focused && s0 < e0) {
      // The highlight is filled over the text already drawn, then the selected part is drawn again
      // in the selection colour.
      const int x0 = x + at(s0), x1 = x + at(e0);
      UiCanvasFill(c.canvas, UiRect{x0, y, x1, y + lh}, kUiColorAccent);
      UiCanvasText(c.canvas, x0, y,
                   shown.substr(static_cast<size_t>(s0 - line.start), static_cast<size_t>(e0 - s0)),
                   font, c.scale, kUiColorSelectionText);
    }
    if (caret_here) {
      // Held inside the right edge so the caret stays visible at the end of a long line.
      const int cx = std::min(x + at(caret), area.right - Thick(c, 1));
      UiCanvasFill(c.canvas, UiRect{cx, y, cx + Thick(c, 1), y + lh}, kUiColorText);
    }
  }
}

void DrawCheckBox(Ctx& c, UiWindow w, const UiWindowParts& parts, const UiFontDesc& font,
                  uint32_t ink) {
  const UiRect client = parts.client;
  // The side is the client height less 2, capped at 13 and raised to at least 4. A height of 20
  // gives 13, and a height of 10 gives 8.
  const int side = std::max(4, std::min(client.Height() - 2, 13));
  const UiRect box{client.left + 1, client.top + (client.Height() - side) / 2,
                   client.left + 1 + side, client.top + (client.Height() - side) / 2 + side};
  const UiRect d = Dev(c, box);
  UiCanvasFill(c.canvas, d, kUiColorField);
  UiCanvasFrame(c.canvas, d, Thick(c, 1), kUiColorFrame);
  const int check = UiGetCheck(w);
  // State 1 draws a tick as two strokes inside a box inset by a fifth. State 2 fills a square
  // inset by a quarter. Any other value leaves the box empty.
  if (check == 1) {
    const int t = Thick(c, 2);
    const UiRect m = Inset(d, d.Width() / 5, d.Height() / 5);
    UiCanvasLine(c.canvas, m.left, m.top + m.Height() / 2, m.left + m.Width() / 3, m.bottom - t / 2,
                 t, ink);
    UiCanvasLine(c.canvas, m.left + m.Width() / 3, m.bottom - t / 2, m.right - t / 2, m.top + t / 2,
                 t, ink);
  } else if (check == 2) {
    UiCanvasFill(c.canvas, Inset(d, d.Width() / 4, d.Height() / 4), kUiColorThumb);
  }
  // The label starts 4 logical pixels right of the box and fills the rest of the client area.
  const UiRect label{box.right + 4, client.top, client.right, client.bottom};
  TextIn(c, Dev(c, label), UiGetText(w), font, ink, kUiTextLeft | kUiTextVCenter);
}

void DrawButton(Ctx& c, UiWindow w, const UiWindowParts& parts) {
  const uint32_t style = UiGetStyle(w);
  const uint32_t type = style & kUiBsTypeMask;
  const bool enabled = UiIsEnabled(w);
  const bool focused = c.focus == w;
  const uint32_t ink = enabled ? kUiColorText : kUiColorTextDisabled;
  const UiFontDesc font = FontOf(UiGetFont(w));
  // Check boxes are drawn separately, with no raised face.
  if (type == kUiBsCheckBox || type == kUiBsAutoCheckBox) {
    DrawCheckBox(c, w, parts, font, ink);
    if (focused) FocusRing(c, parts);
    return;
  }
  const bool pressed = UiGetPressed(w);
  const UiRect dev = Dev(c, parts.outer);
  // The focused button gets a 2-thick accent border, the default push button a 2-thick border in
  // its own colour, and the rest a 1-thick plain border.
  if (focused) {
    RaisedBox(c, dev, pressed, Thick(c, 2), kUiColorAccent);
  } else if (type == kUiBsDefPushButton) {
    RaisedBox(c, dev, pressed, Thick(c, 2), kUiColorDefaultBorder);
  } else {
    RaisedBox(c, dev, pressed, Thick(c, 1), kUiColorBorder);
  }
  // The content, one pixel down and right while pushed in.
  const int shift = pressed ? Thick(c, 1) : 0;
  // Inset from the device rectangle, 3 across and 2 down, then moved by the pressed shift.
  UiRect inner = Inset(dev, Thick(c, 3), Thick(c, 2));
  inner = UiRect{inner.left + shift, inner.top + shift, inner.right + shift, inner.bottom + shift};
  // The whole canvas is saved because the clip set below is already a device rectangle, which
  // ClipScope would convert again. It is restored at the end.
  const UiCanvas saved = c.canvas;
  // Content is clipped inside the border so it cannot paint over it.
  c.canvas.clip = UiIntersect(c.canvas.clip, Inset(dev, Thick(c, 1), Thick(c, 1)));
  bool drawn = false;
  const std::string image = UiGetButtonImage(w);
  // An image is tried first; if it cannot be drawn, the code falls through to the next choice.
  if (!image.empty()) drawn = UiCanvasImage(c.canvas, inner, image, c.scale);
  // Owner-drawn buttons use their painted items only when there are any; otherwise the label is
  // drawn.
  if (!drawn && type == kUiBsOwnerDraw && !UiGetPaintItems(w).empty()) {
    PaintItems(c, w, parts.client);
    drawn = true;
  }
  if (!drawn) WrappedText(c, inner, UiGetText(w), font, ink, kUiTextCenter);
  c.canvas = saved;
}

void DrawStatic(Ctx& c, UiWindow w, const UiWindowParts& parts) {
  const uint32_t style = UiGetStyle(w);
  const uint32_t ink = UiIsEnabled(w) ? kUiColorText : kUiColorTextDisabled;
  uint32_t align = kUiTextLeft;
  // The low two style bits are mapped to text alignment, with left as the default.
  if ((style & 3) == kUiSsCenter) align = kUiTextCenter;
  if ((style & 3) == kUiSsRight) align = kUiTextRight;
  WrappedText(c, Dev(c, parts.client), UiGetText(w), FontOf(UiGetFont(w)), ink, align);
}

void DrawListBox(Ctx& c, UiWindow w, const UiWindowParts& parts) {
  const bool focused = c.focus == w;
  const bool enabled = UiIsEnabled(w);
  UiCanvasFill(c.canvas, Dev(c, parts.outer), kUiColorField);
  ControlBorder(c, parts, focused);
  const UiFontDesc font = FontOf(UiGetFont(w));
  // Raised to 1 so the loop below always moves down.
  const int item_h = std::max(1, UiListGetItemHeight(w));
  const int sel = UiListGetSel(w);
  {
    ClipScope clip(&c, parts.client);
    int y = parts.client.top;
    // The loop starts at the top index and stops when the items run out or a row would start below
    // the client area. The last row may be partly visible and is cut by the clip.
    for (int i = UiListGetTopIndex(w); i < UiListCount(w) && y < parts.client.bottom;
         ++i, y += item_h) {
      const UiRect row{parts.client.left, y, parts.client.right, y + item_h};
      uint32_t ink = enabled ? kUiColorText : kUiColorTextDisabled;
      if (i == sel) {
        // Only a focused list uses the accent colour and the selection ink for its selected row.
        UiCanvasFill(c.canvas, Dev(c, row), focused ? kUiColorAccent : kUiColorSelectionInactive);
        if (focused) ink = kUiColorSelectionText;
      }
      TextIn(c, Dev(c, Inset(row, 3, 0)), UiListText(w, i), font, ink,
             kUiTextLeft | kUiTextVCenter);
    }
  }
  // Bars are drawn after the client clip scope ends, because they lie outside the client area.
  Bars(c, w, parts);
  // A control with a border shows focus through ControlBorder, so the ring is drawn only for a
  // control without one.
  if (focused && parts.frame + parts.edge <= 0) FocusRing(c, parts);
}

void DrawChild(Ctx& c, UiWindow w, UiRect clip_to) {
  // A hidden window is skipped together with all of its children.
  if (!(UiGetStyle(w) & kUiWsVisible)) return;
  // An empty clip area ends the recursion, since nothing further down could show.
  if (UiRectEmpty(clip_to)) return;
  const UiWindowParts parts = UiLayoutWindow(w);
  // Drawing is limited to the window's own outer rectangle within what its ancestors allow.
  ClipScope clip(&c, UiIntersect(clip_to, parts.outer));
  switch (UiKindOf(w)) {
    case UiKind::kEdit:
      DrawEdit(c, w, parts);
      break;
    case UiKind::kButton:
      DrawButton(c, w, parts);
      break;
    case UiKind::kStatic:
      DrawStatic(c, w, parts);
      PaintItems(c, w, parts.client);
      break;
    case UiKind::kListBox:
      DrawListBox(c, w, parts);
      break;
    case UiKind::kOther:
      UiCanvasFill(c.canvas, Dev(c, parts.outer), kUiColorFace);
      ControlBorder(c, parts, false);
      Bars(c, w, parts);
      PaintItems(c, w, parts.client);
      break;
  }
  // Children are clipped to this window's client area as well as to every ancestor's.
  const UiRect inside = UiIntersect(clip_to, parts.client);
  // Children are drawn after their parent, so they appear on top; later children in the list cover
  // earlier ones.
  for (UiWindow k : UiGetChildren(w))
    DrawChild(c, k, inside);
}

// ---------------------------------------------------------------------------
// Top-level windows and the message box
// ---------------------------------------------------------------------------

// The close box: a square with a cross.
void CloseBox(Ctx& c, UiRect box, bool lit) {
  if (UiRectEmpty(box)) return;
  const UiRect d = Dev(c, box);
  UiCanvasFill(c.canvas, d, lit ? kUiColorClose : 0xBAC2CA);
  const int t = Thick(c, 2);
  // The inset includes half the stroke width so the thick cross stays inside the square.
  const UiRect m = Inset(d, d.Width() / 4 + t / 2, d.Height() / 4 + t / 2);
  UiCanvasLine(c.canvas, m.left, m.top, m.right - 1, m.bottom - 1, t, kUiColorCaptionText);
  UiCanvasLine(c.canvas, m.right - 1, m.top, m.left, m.bottom - 1, t, kUiColorCaptionText);
}

void TitleBar(Ctx& c, UiRect caption, UiRect close_box, std::string_view text, bool lit) {
  if (UiRectEmpty(caption)) return;
  UiCanvasFill(c.canvas, Dev(c, caption), lit ? kUiColorCaption : kUiColorCaptionInactive);
  UiRect room = Inset(caption, 4, 0);
  // The title stops 2 logical pixels before the close box.
  if (!UiRectEmpty(close_box)) room.right = close_box.left - 2;
  {
    // The clip keeps a long title from running under the close box.
    ClipScope clip(&c, room);
    TextIn(c, Dev(c, room), text, UiCaptionFont(), kUiColorCaptionText,
           kUiTextLeft | kUiTextVCenter);
  }
  CloseBox(c, close_box, lit);
}

void DrawTopLevel(Ctx& c, UiWindow w) {
  const UiWindowParts parts = UiLayoutWindow(w);
  ClipScope clip(&c, parts.outer);
  const UiRect dev = Dev(c, parts.outer);
  UiCanvasFill(c.canvas, dev, kUiColorFace);
  if (parts.frame > 0) UiCanvasFrame(c.canvas, dev, Thick(c, 1), kUiColorFrame);
  // The caption is lit only for the active window.
  TitleBar(c, parts.caption, parts.close_box, UiGetText(w), w == c.active);
  if (parts.edge > 0) {
    // The client area is grown by the edge width on every side, so the line sits at the outer rim
    // of the edge band.
    const UiRect sunken = Inset(parts.client, -parts.edge, -parts.edge);
    UiCanvasFrame(c.canvas, Dev(c, sunken), Thick(c, 1), kUiColorBorder);
  }
  Bars(c, w, parts);
  {
    ClipScope inside(&c, parts.client);
    PaintItems(c, w, parts.client);
  }
  for (UiWindow k : UiGetChildren(w))
    DrawChild(c, k, parts.client);
}

void DrawIcon(Ctx& c, UiRect r, UiMsgBoxIcon icon) {
  if (UiRectEmpty(r) || icon == UiMsgBoxIcon::kNone) return;
  uint32_t rgb = 0x2F6FD0;
  const char* mark = "i";
  // The comma operator sets both the colour and the mark in one statement.
  if (icon == UiMsgBoxIcon::kWarning) rgb = 0xD89B00, mark = "!";
  if (icon == UiMsgBoxIcon::kError) rgb = 0xC62828, mark = "X";
  const UiRect d = Dev(c, r);
  // Two fills overlap, one narrowed across and one narrowed down. Together they make a square with
  // notched corners.
  UiCanvasFill(c.canvas, Inset(d, Thick(c, 2), 0), rgb);
  UiCanvasFill(c.canvas, Inset(d, 0, Thick(c, 2)), rgb);
  UiFontDesc font = UiCaptionFont();
  // A fixed height and width override the caption font for the mark.
  font.height = 20;
  font.width = 11;
  TextIn(c, d, mark, font, 0xFFFFFF, kUiTextCenter | kUiTextVCenter);
}

void DrawBox(Ctx& c, const UiBoxState& box) {
  const UiFontDesc font = UiBoxFont();
  // Layout is recomputed on every draw through the same function callers use.
  const UiBoxLayout l = UiLayoutOpenBox(box);
  ClipScope clip(&c, l.outer);
  const UiRect dev = Dev(c, l.outer);
  UiCanvasFill(c.canvas, dev, kUiColorFace);
  UiCanvasFrame(c.canvas, dev, Thick(c, 1), kUiColorFrame);
  // An empty close box rectangle makes TitleBar skip the close box, and the caption is always lit.
  TitleBar(c, l.caption, UiRect{}, box.caption, true);
  DrawIcon(c, l.icon, box.icon);
  {
    ClipScope text_clip(&c, l.text);
    for (size_t i = 0; i < l.lines.size(); ++i) {
      // Lines are stacked line_height apart from the top of the text area and clipped to it.
      const int top = l.text.top + static_cast<int>(i) * l.line_height;
      TextIn(c, Dev(c, UiRect{l.text.left, top, l.text.right, top + l.line_height}), l.lines[i],
             font, kUiColorText, kUiTextLeft | kUiTextVCenter);
    }
  }
  const std::vector<UiAnswer> answers = UiBoxAnswers(box.buttons);
  // The loop stops at the shorter of the laid-out buttons and the answers.
  for (size_t i = 0; i < l.buttons.size() && i < answers.size(); ++i) {
    const UiRect d = Dev(c, l.buttons[i]);
    // The indexes are compared with the box state, and an index that matches no button highlights
    // none.
    const bool focused = static_cast<int>(i) == box.focused;
    const bool pressed = static_cast<int>(i) == box.pressed;
    RaisedBox(c, d, pressed, Thick(c, focused ? 2 : 1), focused ? kUiColorAccent : kUiColorBorder);
    const int shift = pressed ? Thick(c, 1) : 0;
    TextIn(c, UiRect{d.left + shift, d.top + shift, d.right + shift, d.bottom + shift},
           UiAnswerLabel(answers[i]), font, kUiColorText, kUiTextCenter | kUiTextVCenter);
  }
}

}  // namespace

UiBoxLayout UiLayoutOpenBox(const UiBoxState& box) {
  const UiFontDesc font = UiBoxFont();
  return UiLayoutBox(
      box, UiGetScreenRect(), [&](std::string_view t) { return UiTextWidth(font, 1, t); },
      UiTextLineHeight(font, 1));
}

int UiScaled(int v, double scale) {
  // lround rounds halves away from zero: 3 at 1.5 gives 5, and -3 at 1.5 gives -5.
  return static_cast<int>(std::lround(v * scale));
}

bool UiRenderScreen(double scale, UiPixels* out) {
  *out = UiPixels{};
  // The picture is cleared first, so a failed call leaves it empty. Writing !(scale > 0) also
  // rejects NaN.
  if (!UiIsUp() || !(scale > 0)) return false;
  Ctx c;
  c.scale = scale;
  c.screen = UiGetScreenRect();
  c.focus = UiGetFocus();
  c.active = UiGetActiveWindow();
  // The picture is the scaled screen size, filled with the desktop colour before any window is
  // drawn.
  out->Reset(UiScaled(c.screen.Width(), scale), UiScaled(c.screen.Height(), scale),
             kUiColorDesktop);
  c.canvas = UiCanvasOver(out);
  // Windows are painted in list order, so later ones cover earlier ones.
  for (UiWindow w : UiGetTopLevelWindows()) {
    if (UiIsVisible(w)) DrawTopLevel(c, w);
  }
  // The open message box is drawn last, over every window.
  if (const UiBoxState* box = UiOpenBox()) DrawBox(c, *box);
  return true;
}

bool UiShotPng(const std::string& native_path) {
  UiPixels picture;
  // At scale 1 the picture matches the logical screen size, and nothing is saved when rendering
  // fails.
  return UiRenderScreen(1, &picture) && UiSavePng(picture, native_path);
}
