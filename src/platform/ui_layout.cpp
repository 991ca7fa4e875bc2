// Geometry of the drawn parts of windows and message boxes, and hit testing.
#include "platform/ui_layout.h"

#include <algorithm>

#include "platform/ui_canvas.h"

namespace {

// The thumb's shortest length in pixels, unless the track itself is shorter.
constexpr int kMinThumb = 8;
// Message-box measures in logical pixels: margin, icon side, button height, gap between buttons,
// and the narrowest button.
constexpr int kBoxMargin = 8;
constexpr int kBoxIcon = 24;
constexpr int kBoxButtonHeight = 28;
constexpr int kBoxButtonGap = 6;
constexpr int kBoxMinButton = 64;

bool Shown(UiWindow w) {
  // Checks only the window's own visible style, not its ancestors'. It is used for children, whose
  // parent is already known to be shown.
  return (UiGetStyle(w) & kUiWsVisible) != 0;
}

UiPart BarPart(const UiBarParts& p, int x, int y) {
  // The arrows are tested first, then the thumb, then the tracks. A point in the bar but in none
  // of them, as when there is no range to scroll, counts as the frame.
  if (UiRectContains(p.line_up, x, y)) return UiPart::kLineUp;
  if (UiRectContains(p.line_down, x, y)) return UiPart::kLineDown;
  if (UiRectContains(p.thumb, x, y)) return UiPart::kThumb;
  if (UiRectContains(p.page_up, x, y)) return UiPart::kPageUp;
  if (UiRectContains(p.page_down, x, y)) return UiPart::kPageDown;
  return UiPart::kFrame;
}

UiHit HitIn(UiWindow w, int x, int y) {
  const UiWindowParts parts = UiLayoutWindow(w);
  UiHit hit;
  hit.window = w;
  hit.enabled = UiIsEnabled(w);
  // Client coordinates are filled in whatever the part, so a hit on the frame or caption can have
  // negative x or y.
  hit.x = x - parts.client.left;
  hit.y = y - parts.client.top;
  if (UiRectContains(parts.client, x, y)) {
    const std::vector<UiWindow> kids = UiGetChildren(w);
    // Children are searched from last to first, because later children lie above earlier ones.
    // Recursing into the child yields the deepest window under the point.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (Shown(*it) && UiRectContains(UiGetWindowRect(*it), x, y)) return HitIn(*it, x, y);
    }
    hit.part = UiPart::kClient;
    return hit;
  }
  for (int bar : {kUiSbVert, kUiSbHorz}) {
    const UiRect r = bar == kUiSbVert ? parts.vbar : parts.hbar;
    if (!UiRectContains(r, x, y)) continue;
    hit.bar = bar;
    hit.part = BarPart(UiLayoutBar(r, bar == kUiSbVert, UiLayoutScroll(w, bar)), x, y);
    return hit;
  }
  // The close box lies inside the caption, so it must be tested before it.
  if (UiRectContains(parts.close_box, x, y)) {
    hit.part = UiPart::kCloseBox;
  } else if (UiRectContains(parts.caption, x, y)) {
    hit.part = UiPart::kCaption;
  } else {
    hit.part = UiPart::kFrame;
  }
  return hit;
}

}  // namespace

UiWindowParts UiLayoutWindow(UiWindow w) {
  UiWindowParts p;
  // A handle that is not a window gets all-empty parts.
  if (!UiIsWindow(w)) return p;
  const uint32_t style = UiGetStyle(w);
  p.outer = UiGetWindowRect(w);
  p.client = UiClientToScreen(w, UiGetClientRect(w));
  p.edge = (UiGetExStyle(w) & kUiWsExClientEdge) ? UiGetMetric(UiMetric::kClientEdge) : 0;
  // The frame is derived from the gap between the outer and client left edges, less the sunken
  // edge. With outer left 100, client left 105 and edge 2, the frame is 3.
  p.frame = std::max(0, p.client.left - p.outer.left - p.edge);
  if (style & kUiWsVScroll) {
    // The scroll bars lie outside the client rectangle, to its right and below it.
    p.vbar = UiRect{p.client.right, p.client.top,
                    p.client.right + UiGetMetric(UiMetric::kVScrollWidth), p.client.bottom};
  }
  if (style & kUiWsHScroll) {
    p.hbar = UiRect{p.client.left, p.client.bottom, p.client.right,
                    p.client.bottom + UiGetMetric(UiMetric::kHScrollHeight)};
  }
  // All caption bits must be set, because the test uses ==. A style holding only part of them gets
  // no title bar.
  if ((style & kUiWsCaption) == kUiWsCaption) {
    const int h = UiGetMetric(UiMetric::kCaptionHeight);
    p.caption = UiRect{p.outer.left + p.frame, p.outer.top + p.frame, p.outer.right - p.frame,
                       p.outer.top + p.frame + h};
    if (style & kUiWsSysMenu) {
      // The close box is a square 4 pixels shorter than the caption, inset 2 pixels from its top
      // and right. An 18-pixel caption gives a 14-pixel box.
      const int side = std::max(0, h - 4);
      p.close_box = UiRect{p.caption.right - 2 - side, p.caption.top + 2, p.caption.right - 2,
                           p.caption.top + 2 + side};
    }
  }
  return p;
}

UiScrollState UiLayoutScroll(UiWindow w, int bar) {
  UiScrollState s;
  const uint32_t style = UiGetStyle(w);
  s.shown = (style & (bar == kUiSbVert ? kUiWsVScroll : kUiWsHScroll)) != 0;
  const UiRect client = UiGetClientRect(w);
  if (UiKindOf(w) == UiKind::kListBox && bar == kUiSbVert) {
    // With 20 items and 6 visible rows, max is 14. The top index is clamped into 0..14 and the
    // page is 6.
    const int rows = std::max(1, client.Height() / std::max(1, UiListGetItemHeight(w)));
    s.min = 0;
    s.max = std::max(0, UiListCount(w) - rows);
    s.pos = std::clamp(UiListGetTopIndex(w), s.min, s.max);
    s.page = rows;
    return s;
  }
  if (UiKindOf(w) == UiKind::kEdit && (style & kUiEsMultiline)) {
    // Lines and characters of the text against those the client area holds.
    const std::string text = UiGetText(w);
    const std::vector<UiTextLine> lines = UiEditLines(text);
    int longest = 0;
    for (const UiTextLine& l : lines)
      longest = std::max(longest, l.length);
    s.page = bar == kUiSbVert ? UiEditRows(w) : UiEditColumns(w);
    s.min = 0;
    // Horizontally one character more: room for the caret after the longest
    // line.
    s.max = std::max(0, (bar == kUiSbVert ? static_cast<int>(lines.size()) : longest + 1) - s.page);
    s.pos = std::clamp(UiGetScrollPos(w, bar), s.min, s.max);
    return s;
  }
  // Other windows report their stored range and position unclamped, and the page is the client
  // size in pixels.
  UiGetScrollRange(w, bar, &s.min, &s.max);
  s.pos = UiGetScrollPos(w, bar);
  s.page = bar == kUiSbVert ? client.Height() : client.Width();
  return s;
}

UiBarParts UiLayoutBar(UiRect bar, bool vertical, const UiScrollState& s) {
  UiBarParts p;
  const int start = vertical ? bar.top : bar.left;
  const int end = vertical ? bar.bottom : bar.right;
  const int length = end - start;
  // Each arrow is a square of the bar's thickness, but never more than half the length, so the two
  // arrows never overlap.
  const int arrow = std::min(vertical ? bar.Width() : bar.Height(), length / 2);
  auto span = [&](int a, int b) {
    return vertical ? UiRect{bar.left, a, bar.right, b} : UiRect{a, bar.top, b, bar.bottom};
  };
  p.line_up = span(start, start + arrow);
  p.line_down = span(end - arrow, end);
  const int track_start = start + arrow, track_end = end - arrow;
  const int track = track_end - track_start;
  const int range = s.max - s.min;
  // Without a range or a track, only the arrows are laid out; the thumb and tracks stay empty.
  if (range <= 0 || track <= 0) return p;
  const int page = std::max(0, s.page);
  int thumb =
      page > 0 ? static_cast<int>(static_cast<int64_t>(track) * page / (range + page)) : track / 8;
  thumb = std::clamp(thumb, std::min(kMinThumb, track), track);
  // 64-bit products keep large tracks times large ranges from overflowing. In the example above,
  // position 7 puts the thumb 70 * 7 / 14 = 35 pixels into the track.
  const int at = track_start + static_cast<int>(static_cast<int64_t>(track - thumb) *
                                                (std::clamp(s.pos, s.min, s.max) - s.min) / range);
  p.page_up = span(track_start, at);
  p.thumb = span(at, at + thumb);
  p.page_down = span(at + thumb, track_end);
  return p;
}

// This is the inverse of UiLayoutBar, rounded to the nearest position. Continuing the example (70
// free pixels, range 14), a thumb 35 pixels into the track gives (35 * 14 + 35) / 70 = 7.
int UiLayoutThumbPosition(UiRect bar, bool vertical, const UiScrollState& s, int thumb_start) {
  const UiBarParts p = UiLayoutBar(bar, vertical, s);
  const int range = s.max - s.min;
  // With no range or no thumb, every drag maps to the minimum.
  if (range <= 0 || UiRectEmpty(p.thumb)) return s.min;
  const int track_start = vertical ? p.line_up.bottom : p.line_up.right;
  const int track_end = vertical ? p.line_down.top : p.line_down.left;
  const int thumb = vertical ? p.thumb.Height() : p.thumb.Width();
  const int free = track_end - track_start - thumb;
  if (free <= 0) return s.min;
  const int offset = std::clamp(thumb_start - track_start, 0, free);
  return s.min + static_cast<int>((static_cast<int64_t>(offset) * range + free / 2) / free);
}

UiHit UiHitTest(int x, int y) {
  const std::vector<UiWindow> z = UiGetTopLevelWindows();
  // Top-level windows are searched from last to first, the last being topmost, and only visible
  // ones count.
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    if (UiIsVisible(*it) && UiRectContains(UiGetWindowRect(*it), x, y)) return HitIn(*it, x, y);
  }
  // With no window under the point, the hit has window 0, part kNowhere, and the point in screen
  // coordinates.
  UiHit none;
  none.x = x;
  none.y = y;
  return none;
}

UiFontDesc UiCaptionFont() {
  UiFontDesc f;
  // "System" holds none of the canvas's face keywords, so it is drawn in DejaVu Sans, and weight
  // 700 makes it bold.
  f.face = "System";
  f.height = 16;
  f.width = 8;
  f.weight = 700;
  return f;
}

UiFontDesc UiBoxFont() {
  UiFontDesc f;
  f.face = "System";
  f.height = 16;
  f.width = 8;
  return f;
}

std::vector<std::string> UiWrapText(std::string_view text, int width,
                                    const std::function<int(std::string_view)>& text_width) {
  std::vector<std::string> lines;
  // Paragraphs at CR LF, LF or CR.
  std::vector<std::string_view> paragraphs;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      paragraphs.push_back(text.substr(start, i - start));
      // A CR followed by LF ends only one paragraph.
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  for (std::string_view para : paragraphs) {
    std::vector<std::string_view> words;
    // Words are split at spaces only, and runs of spaces collapse into one blank when lines are
    // joined. Tabs stay inside words.
    for (size_t i = 0; i < para.size();) {
      if (para[i] == ' ') {
        ++i;
        continue;
      }
      const size_t e = std::min(para.find(' ', i), para.size());
      words.push_back(para.substr(i, e - i));
      i = e;
    }
    std::string line;
    for (std::string_view word : words) {
      if (!line.empty()) {
        const std::string longer = line + " " + std::string(word);
        if (text_width(longer) <= width) {
          line = longer;
          continue;
        }
        lines.push_back(line);
        line.clear();
      }
      // A word wider than a line is cut: as many letters as fit, at least one.
      while (word.size() > 1 && text_width(word) > width) {
        size_t n = 1;
        while (n + 1 < word.size() && text_width(word.substr(0, n + 1)) <= width)
          ++n;
        lines.emplace_back(word.substr(0, n));
        word.remove_prefix(n);
      }
      line = std::string(word);
    }
    lines.push_back(line);
  }
  return lines;
}

std::string UiAnswerLabel(UiAnswer a) {
  switch (a) {
    case UiAnswer::kOk:
      return "Aceptar";
    case UiAnswer::kCancel:
      return "Cancelar";
    case UiAnswer::kRetry:
      return "Reintentar";
    case UiAnswer::kYes:
      return "S\xED";
    case UiAnswer::kNo:
      return "No";
    case UiAnswer::kNone:
      break;
  }
  // kNone has no label and gives an empty string.
  return "";
}

UiBoxLayout UiLayoutBox(const UiBoxState& box, UiRect screen,
                        const std::function<int(std::string_view)>& text_width, int line_height) {
  UiBoxLayout l;
  l.line_height = std::max(1, line_height);
  const int frame = UiGetMetric(UiMetric::kDialogFrame);
  const int caption_h = UiGetMetric(UiMetric::kCaptionHeight);
  const int icon_w = box.icon == UiMsgBoxIcon::kNone ? 0 : kBoxIcon + kBoxMargin;
  const std::vector<UiAnswer> answers = UiBoxAnswers(box.buttons);
  std::vector<int> widths;
  int buttons_w = 0;
  for (UiAnswer a : answers) {
    // Each button is its label plus 16 pixels of padding, at least 64 wide.
    widths.push_back(std::max(kBoxMinButton, text_width(UiAnswerLabel(a)) + 16));
    buttons_w += widths.back();
  }
  buttons_w += kBoxButtonGap * (static_cast<int>(answers.size()) - 1);

  // The box never gets wider than the screen less a margin on each side, and never narrower than
  // 120 pixels.
  const int max_outer = std::max(120, screen.Width() - 2 * kBoxMargin);
  const int max_text = std::max(20, max_outer - 2 * frame - 2 * kBoxMargin - icon_w);
  int natural = 0;
  // Wrapping at a huge width breaks only at paragraphs, so `natural` is the widest paragraph
  // unwrapped.
  for (const std::string& para : UiWrapText(box.text, 1 << 30, text_width))
    natural = std::max(natural, text_width(para));
  const int text_w = std::min(natural, max_text);
  l.lines = UiWrapText(box.text, std::max(1, text_w), text_width);
  // The inner width is the widest of: the icon with the text, the button row, a 124-pixel minimum,
  // and the caption text plus one caption height.
  const int inner_w = std::max({icon_w + text_w, buttons_w, 140 - 2 * kBoxMargin,
                                text_width(box.caption) + caption_h - 2 * kBoxMargin});
  const int outer_w = std::min(max_outer, inner_w + 2 * kBoxMargin + 2 * frame);
  const int text_h = static_cast<int>(l.lines.size()) * l.line_height;
  const int body_h = std::max(text_h, icon_w ? kBoxIcon : 0);
  // For example, frame 3, caption 18 and two 16-pixel lines give 6 + 18 + 8 + 32 + 8 + 28 + 8 =
  // 108.
  const int outer_h =
      2 * frame + caption_h + kBoxMargin + body_h + kBoxMargin + kBoxButtonHeight + kBoxMargin;
  // Centred on the screen; a box wider or taller than the screen starts at its left or top edge.
  const int left = screen.left + std::max(0, (screen.Width() - outer_w) / 2);
  const int top = screen.top + std::max(0, (screen.Height() - outer_h) / 2);
  l.outer = UiRect{left, top, left + outer_w, top + outer_h};
  l.caption = UiRect{left + frame, top + frame, l.outer.right - frame, top + frame + caption_h};
  const int body_top = l.caption.bottom + kBoxMargin;
  const int body_left = left + frame + kBoxMargin;
  if (icon_w) l.icon = UiRect{body_left, body_top, body_left + kBoxIcon, body_top + kBoxIcon};
  l.text =
      UiRect{body_left + icon_w, body_top, l.outer.right - frame - kBoxMargin, body_top + body_h};
  const int buttons_top = body_top + body_h + kBoxMargin;
  // The button row is centred in the box, in the order of UiBoxAnswers.
  int x = left + (outer_w - buttons_w) / 2;
  for (int w : widths) {
    l.buttons.push_back(UiRect{x, buttons_top, x + w, buttons_top + kBoxButtonHeight});
    x += w + kBoxButtonGap;
  }
  return l;
}

// Returns the button's index in the layout's order, which is also the order of UiBoxAnswers.
int UiBoxButtonAt(const UiBoxLayout& layout, int x, int y) {
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    if (UiRectContains(layout.buttons[i], x, y)) return static_cast<int>(i);
  }
  return -1;
}
