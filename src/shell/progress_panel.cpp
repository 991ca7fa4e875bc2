/*
 * Keeps at most one panel window in g_panel, splits the text into lines, sizes the panel to them,
 * centres it on the screen and paints it directly, since no message loop runs while it is shown.
 * ProgressShow either makes the window or retitles, moves and resizes the one there is, and a
 * shown panel never shrinks. ProgressClose destroys the window, while ProgressPanelReset only
 * forgets the handle.
 */
#include "shell/progress_panel.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_stack.h"

namespace {

UiWindow g_panel = 0;

// Each CR ends a line and an LF right after it is skipped, so "A\r\nB" gives "A" and "B". A text
// with no CR is one line, an empty text is one empty line, and a trailing CR adds an empty last
// line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t cr = text.find('\r', start);
    if (cr == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, cr - start));
    start = cr + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }
}

// The panel's outer size for these lines: the longest line wide (at most the
// screen less 10 pixels), the lines plus three high.
UiRect PanelSize(const std::vector<std::string_view>& lines) {
  // Starting at 1 keeps an all-empty text one character wide instead of zero.
  size_t longest = 1;
  for (std::string_view l : lines)
    longest = std::max(longest, l.size());
  const UiRect screen = ScreenArea();
  const int width =
      std::min(static_cast<int>(longest) * CharWidth(), std::max(1, screen.Width() - 10));
  const int height = CharHeight() * (static_cast<int>(lines.size()) + 3);
  return UiRect{0, 0, width, height};
}

// Grey panel, white lines centred on it.
void Paint(const std::vector<std::string_view>& lines) {
  const UiRect client = UiGetClientRect(g_panel);
  UiPaintBegin(g_panel);
  UiFillRect(g_panel, client, 0x808080);
  const int row = CharHeight();
  // The block of lines is centred vertically; when it is taller than the client area it starts at
  // the top.
  int top = std::max(0, (client.Height() - row * static_cast<int>(lines.size())) / 2);
  for (std::string_view l : lines) {
    UiDrawText(g_panel, UiRect{0, top, client.right, top + row}, l, 0xFFFFFF, ShellFont(),
               kUiTextCenter | kUiTextVCenter);
    top += row;
  }
}

}  // namespace

void ProgressShow(StrDesc text) {
  if (!UiIsUp() || StrCheck(text) != 0) return;
  const std::vector<std::string_view> lines = Lines(StrView(text));
  UiRect want = PanelSize(lines);
  const UiRect screen = ScreenArea();
  // A shown panel keeps its present width or height when the new text needs less. Comparing right
  // and bottom with widths works because PanelSize puts left and top at 0.
  if (g_panel != 0 && UiIsWindow(g_panel)) {
    UiRect now = UiGetWindowRect(g_panel);
    want.right = std::max(want.right, now.Width());
    want.bottom = std::max(want.bottom, now.Height());
  }
  // A panel wider or taller than the screen starts at the screen's left or top edge.
  const int x = screen.left + std::max(0, (screen.Width() - want.Width()) / 2);
  const int y = screen.top + std::max(0, (screen.Height() - want.Height()) / 2);
  if (g_panel == 0 || !UiIsWindow(g_panel)) {
    UiCreateParams p;
    p.class_name = "STATIC";
    p.text = StrView(text);
    p.style = kUiWsPopup | kUiWsDlgFrame;
    p.ex_style = kUiWsExTopmost;
    p.x = x;
    p.y = y;
    p.width = want.Width();
    p.height = want.Height();
    g_panel = UiCreateWindow(p);
    // When the window cannot be made, g_panel stays 0 and nothing is painted.
    if (g_panel == 0) return;
    UiShowWindow(g_panel, kUiSwShowNoActivate);
  } else {
    UiSetText(g_panel, StrView(text));
    UiMoveWindow(g_panel, x, y, want.Width(), want.Height());
  }
  Paint(lines);
}

void ProgressClose() {
  if (g_panel != 0 && UiIsWindow(g_panel)) UiDestroyWindow(g_panel);
  g_panel = 0;
}

UiWindow ProgressPanel() {
  return g_panel != 0 && UiIsWindow(g_panel) ? g_panel : 0;
}

void ProgressPanelReset() {
  g_panel = 0;
}
