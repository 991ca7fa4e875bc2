// Where the drawn parts of windows lie: frames and title bars, the close box,
// client areas, scroll bars with their arrows and thumbs, and the message
// box with its wrapped text and buttons; and which window and part lies
// under a point of the screen.
//
// Shared by the renderer (which draws the parts where this module says they
// are) and the sdl backend (which turns a click or a touch into the window
// and part under it), so that what is drawn and what is hit never disagree.
// Coordinates are logical screen pixels (those of the window model), before
// any scaling to a display. Plain C++ over the model's public interface
// (ui.h): no state, no device. Texts are measured through a function the
// caller gives (the canvas's, at scale 1).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_backend.h"

// The parts of a window on the screen. Empty rectangles for parts the window
// does not have.
struct UiWindowParts {
  UiRect outer;      // the whole window
  UiRect caption;    // the title bar (kUiWsCaption)
  UiRect close_box;  // the close box at the right of the title bar (kUiWsSysMenu)
  UiRect client;     // the client area
  UiRect vbar;       // the vertical scroll bar, right of the client area
  UiRect hbar;       // the horizontal scroll bar, below the client area
  int frame = 0;     // width of the outer frame (border or dialog frame)
  int edge = 0;      // width of the sunken edge inside it (kUiWsExClientEdge)
};
UiWindowParts UiLayoutWindow(UiWindow window);

// A scroll bar's state. A list box's vertical bar follows its items (range
// 0 .. items - rows, position the first item shown, page the rows shown); a
// multi-line edit control's bars follow its lines and their characters the
// same way; other windows' bars follow their scroll range and position, with
// the client area's size as the page.
struct UiScrollState {
  bool shown = false;
  int min = 0, max = 0, pos = 0, page = 0;
};
UiScrollState UiLayoutScroll(UiWindow window, int bar);

// A bar cut into its parts: the arrow at the top (left), the track before
// the thumb, the thumb, the track after it, the arrow at the bottom (right).
// Without a range to scroll (max == min) the thumb and tracks are empty.
struct UiBarParts {
  UiRect line_up, page_up, thumb, page_down, line_down;
};
UiBarParts UiLayoutBar(UiRect bar, bool vertical, const UiScrollState& state);

// The scroll position that puts the thumb's leading edge at `thumb_start`
// (a coordinate along the bar), clamped to the range.
int UiLayoutThumbPosition(UiRect bar, bool vertical, const UiScrollState& state, int thumb_start);

enum class UiPart : uint8_t {
  kNowhere,  // the desktop
  kClient,
  kFrame,
  kCaption,
  kCloseBox,
  kLineUp,  // scroll-bar parts (`bar` says which bar)
  kPageUp,
  kThumb,
  kPageDown,
  kLineDown,
};

// What lies under a point: the deepest visible window (top-level window or
// control) whose part holds the point, in the z-order of the model (later
// children above earlier ones). `x` and `y` are the point in that window's
// client coordinates (whatever the part); `enabled` says whether the window
// and all its ancestors are enabled.
struct UiHit {
  UiWindow window = 0;
  UiPart part = UiPart::kNowhere;
  int bar = -1;  // kUiSbVert or kUiSbHorz for scroll-bar parts
  int x = 0, y = 0;
  bool enabled = false;
};
UiHit UiHitTest(int x, int y);

// Fonts of the drawn frame: title bars, message boxes.
UiFontDesc UiCaptionFont();
UiFontDesc UiBoxFont();

// Splits a text into lines no wider than `width`: at line breaks (CR LF, LF
// or CR), then at blanks, and inside a word only when the word alone is
// wider than the line.
std::vector<std::string> UiWrapText(std::string_view text, int width,
                                    const std::function<int(std::string_view)>& text_width);

// The label of a message box's button (Windows-1252): "Aceptar", "Cancelar",
// "Sí", "No", "Reintentar".
std::string UiAnswerLabel(UiAnswer answer);

// A message box centred on the screen: frame, title bar, icon, the text
// wrapped to fit the screen's width, and its buttons in a row at the bottom,
// in the order of UiBoxAnswers.
struct UiBoxLayout {
  UiRect outer, caption, icon, text;
  std::vector<std::string> lines;
  int line_height = 0;
  std::vector<UiRect> buttons;
};
UiBoxLayout UiLayoutBox(const UiBoxState& box, UiRect screen,
                        const std::function<int(std::string_view)>& text_width, int line_height);

// The index of the box's button under a point, -1 for none.
int UiBoxButtonAt(const UiBoxLayout& layout, int x, int y);
