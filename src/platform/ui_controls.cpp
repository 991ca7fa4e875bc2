// The procedures of the built-in control classes "EDIT", "BUTTON", "STATIC"
// and "LISTBOX": what a control does with keys and clicks on its own, before
// any subclassing. They keep their state through the public control calls.
#include "platform/ui_backend.h"

#include <algorithm>
#include <string>

#include "platform/cp1252.h"
#include "platform/ui.h"

namespace {

// Sends kUiMsgCommand to the parent, packing the control's dialog id and the notification code
// into wparam and passing the control's handle as lparam. A control with no parent sends nothing.
void Notify(UiWindow w, uint16_t code) {
  const UiWindow parent = UiGetParent(w);
  if (parent == 0) return;
  UiSendMessage(parent, kUiMsgCommand, UiMakeWparam(static_cast<uint16_t>(UiGetDlgCtrlId(w)), code),
                static_cast<intptr_t>(w));
}

// The point comes in client coordinates. The max with 1 keeps a zero-sized client area answering
// true for (0, 0), so a release on such a control still counts as inside.
bool PointInClient(UiWindow w, intptr_t lparam) {
  const UiRect c = UiGetClientRect(w);
  const int x = UiLparamX(lparam), y = UiLparamY(lparam);
  return x >= 0 && y >= 0 && x < std::max(c.right, 1) && y < std::max(c.bottom, 1);
}

// ---------------------------------------------------------------------------
// EDIT
// ---------------------------------------------------------------------------

// Moves the caret; with shift held the selection's anchor stays.
void EditMoveCaret(UiWindow w, int caret) {
  // The anchor is read before the caret moves. It is the end the selection grows from when shift
  // is held.
  int anchor = 0, old_caret = 0;
  UiEditGetAnchor(w, &anchor, &old_caret);
  caret = std::clamp(caret, 0, static_cast<int>(UiGetText(w).size()));
  // Without shift the anchor follows the caret, so any selection collapses to an empty one at the
  // new caret.
  UiEditSetSel(w, UiKeyState(kUiVkShift) ? anchor : caret, caret);
}

int EditCaret(UiWindow w) {
  int anchor = 0, caret = 0;
  UiEditGetAnchor(w, &anchor, &caret);
  return caret;
}

bool Multiline(UiWindow w) {
  return (UiGetStyle(w) & kUiEsMultiline) != 0;
}

// The line holding a text offset.
int LineOf(const std::vector<UiTextLine>& lines, int offset) {
  // Returns the last line whose start is at or before the offset. This relies on the lines being
  // in ascending order of start, as UiEditLines builds them. For "abc\r\nde" (starts 0 and 5),
  // offset 3 gives 0 and offset 6 gives 1. With no line matching, the answer is 0.
  int at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].start <= offset) at = static_cast<int>(i);
  }
  return at;
}

// Sets a multi-line edit control's scroll ranges from its text and keeps the
// positions in them.
void EditScrollRanges(UiWindow w, const std::vector<UiTextLine>& lines) {
  int longest = 0;
  for (const UiTextLine& l : lines)
    longest = std::max(longest, l.length);
  // The vertical range is the lines the view cannot hold. For example, 10 lines in 4 rows gives
  // 0..6, and a text that fits gives 0..0.
  UiSetScrollRange(w, kUiSbVert, 0, std::max(0, static_cast<int>(lines.size()) - UiEditRows(w)));
  // One character more than the longest line: room for the caret after it.
  UiSetScrollRange(w, kUiSbHorz, 0, std::max(0, longest + 1 - UiEditColumns(w)));
}

// Scrolls a multi-line edit control so that the caret is in view.
void EditReveal(UiWindow w) {
  // Single-line edit controls keep no scroll state here, so nothing is revealed for them.
  if (!Multiline(w)) return;
  const std::string text = UiGetText(w);
  // UiEditLines always returns at least one line, so the line found below is always a valid index.
  const std::vector<UiTextLine> lines = UiEditLines(text);
  // The ranges are refreshed first, because the text may just have changed.
  EditScrollRanges(w, lines);
  const int caret = EditCaret(w);
  const int line = LineOf(lines, caret);
  const int column = caret - lines[static_cast<size_t>(line)].start;
  const int rows = UiEditRows(w), columns = UiEditColumns(w);
  const int top = UiGetScrollPos(w, kUiSbVert), left = UiGetScrollPos(w, kUiSbHorz);
  if (line < top) UiSetScrollPos(w, kUiSbVert, line);
  if (line >= top + rows) UiSetScrollPos(w, kUiSbVert, line - rows + 1);
  if (column < left) UiSetScrollPos(w, kUiSbHorz, column);
  // For example, with 20 columns and left 0, a caret in column 25 sets left to 6, which puts
  // column 25 in the view's last column.
  if (column > left + columns - 1) UiSetScrollPos(w, kUiSbHorz, column - columns + 1);
}

// Moves the caret of a multi-line edit control by whole lines, keeping its
// column where the line is long enough.
void EditMoveLines(UiWindow w, int delta) {
  const std::string text = UiGetText(w);
  const std::vector<UiTextLine> lines = UiEditLines(text);
  const int caret = EditCaret(w);
  const int line = LineOf(lines, caret);
  const int column = caret - lines[static_cast<size_t>(line)].start;
  // The target line is clamped to the first and last line, so paging past either end stops there.
  const int to = std::clamp(line + delta, 0, static_cast<int>(lines.size()) - 1);
  const UiTextLine& target = lines[static_cast<size_t>(to)];
  // The column is cut to the target line's length: moving from column 8 onto a 3-character line
  // lands at that line's end. Going through EditMoveCaret lets shift extend the selection.
  EditMoveCaret(w, target.start + std::min(column, target.length));
}

// Scroll-bar codes applied to a position: (new position, false) for codes
// that do not move it.
bool ScrollBy(uintptr_t wparam, int page, int last, int* pos) {
  // Thumb codes take the new position from wparam's high word. The result is clamped to 0..last,
  // and a negative last is treated as 0. Unknown codes return false, so the caller leaves the
  // position alone.
  switch (UiLoWord(wparam)) {
    case kUiSbLineUp:
      --*pos;
      break;
    case kUiSbLineDown:
      ++*pos;
      break;
    case kUiSbPageUp:
      *pos -= page;
      break;
    case kUiSbPageDown:
      *pos += page;
      break;
    case kUiSbThumbPosition:
    case kUiSbThumbTrack:
      *pos = UiHiWord(wparam);
      break;
    case kUiSbTop:
      *pos = 0;
      break;
    case kUiSbBottom:
      *pos = last;
      break;
    default:
      return false;
  }
  *pos = std::clamp(*pos, 0, std::max(0, last));
  return true;
}

void EditType(UiWindow w, char c) {
  const uint32_t style = UiGetStyle(w);
  // With the number style only the digits '0' to '9' get in. Any other character is dropped
  // without notice.
  if (style & kUiEsNumber) {
    if (c < '0' || c > '9') return;
  }
  if (style & kUiEsUppercase) c = Cp1252Upper(c);
  // Uppercase is applied before lowercase, so with both styles set the letter ends up lower case.
  if (style & kUiEsLowercase) c = Cp1252Lower(c);
  const std::string before = UiGetText(w);
  UiEditReplaceSel(w, std::string_view(&c, 1));
  // EN_CHANGE goes out only when the replacement really changed the text.
  if (UiGetText(w) != before) Notify(w, kUiEnChange);
}

void EditDelete(UiWindow w, bool backwards) {
  const std::string before = UiGetText(w);
  int start = 0, end = 0;
  UiEditGetSel(w, &start, &end);
  // An empty selection is first widened by one character on the side being deleted. An existing
  // selection is deleted as it stands.
  if (start == end) {
    if (backwards) {
      if (start == 0) return;
      // A CR LF pair goes as a unit. In "a\r\nb" with the caret at 3, backspace widens to 1..3 and
      // removes both bytes.
      start -= (start >= 2 && before[start - 2] == '\r' && before[start - 1] == '\n') ? 2 : 1;
    } else {
      // Delete at the end of the text does nothing.
      if (end >= static_cast<int>(before.size())) return;
      end += (before[end] == '\r' && end + 1 < static_cast<int>(before.size()) &&
              before[end + 1] == '\n')
                 ? 2
                 : 1;
    }
    UiEditSetSel(w, start, end);
  }
  UiEditReplaceSel(w, "");
  if (UiGetText(w) != before) Notify(w, kUiEnChange);
}

}  // namespace

// Lines are split only at LF. A CR directly before it is left out of the line's length, but a lone
// CR stays inside the line. "ab\r\ncd" gives {0,2} and {4,2}. A final LF leaves an empty last
// line, and an empty text gives the single line {0,0}.
std::vector<UiTextLine> UiEditLines(std::string_view text) {
  std::vector<UiTextLine> lines;
  int start = 0;
  const int n = static_cast<int>(text.size());
  for (int i = 0; i < n; ++i) {
    if (text[static_cast<size_t>(i)] != '\n') continue;
    const bool crlf = i > start && text[static_cast<size_t>(i) - 1] == '\r';
    lines.push_back(UiTextLine{start, i - start - (crlf ? 1 : 0)});
    start = i + 1;
  }
  lines.push_back(UiTextLine{start, n - start});
  return lines;
}

// Rows are the client height over the font's cell height, never below 1: 100 pixels with a
// 16-pixel cell gives 6.
int UiEditRows(UiWindow edit) {
  const int cell = std::max(1, UiGetTextMetrics(UiGetFont(edit)).height);
  return std::max(1, UiGetClientRect(edit).Height() / cell);
}

int UiEditColumns(UiWindow edit) {
  const int cell = std::max(1, UiGetTextMetrics(UiGetFont(edit)).average_width);
  return std::max(1, UiGetClientRect(edit).Width() / cell);
}

intptr_t UiEditProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  const bool read_only = (UiGetStyle(w) & kUiEsReadOnly) != 0;
  const bool multiline = (UiGetStyle(w) & kUiEsMultiline) != 0;
  switch (msg) {
    case kUiMsgChar: {
      // Only wparam's low byte is used, as a Windows-1252 character.
      const char c = static_cast<char>(wparam & 0xFF);
      if (read_only) return 0;
      if (c == '\b') {
        EditDelete(w, true);
      } else if (c == '\r') {
        if (multiline) {
          const std::string before = UiGetText(w);
          UiEditReplaceSel(w, "\r\n");
          if (UiGetText(w) != before) Notify(w, kUiEnChange);
        }
      } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
        EditType(w, c);
      }
      // The caret is revealed after every character, including refused ones.
      EditReveal(w);
      return 0;
    }
    case kUiMsgKeyDown:
      switch (wparam) {
        case kUiVkUp:
        case kUiVkDown:
        case kUiVkPrior:
        case kUiVkNext:
          if (multiline) {
            // Page Up and Page Down move by the rows in view, and the arrow keys by one line.
            // Single-line controls ignore all four.
            const int step = (wparam == kUiVkPrior || wparam == kUiVkNext) ? UiEditRows(w) : 1;
            EditMoveLines(w, (wparam == kUiVkUp || wparam == kUiVkPrior) ? -step : step);
          }
          break;
        case kUiVkLeft:
          EditMoveCaret(w, EditCaret(w) - 1);
          break;
        case kUiVkRight:
          EditMoveCaret(w, EditCaret(w) + 1);
          break;
        case kUiVkHome:
          // Home and End go to the start and end of the whole text, not of the caret's line.
          EditMoveCaret(w, 0);
          break;
        case kUiVkEnd:
          EditMoveCaret(w, static_cast<int>(UiGetText(w).size()));
          break;
        // Read-only controls refuse only deletion; caret moves still work.
        case kUiVkDelete:
          if (!read_only) EditDelete(w, false);
          break;
        default:
          break;
      }
      EditReveal(w);
      return 0;
    case kUiMsgLButtonDown: {
      UiSetFocus(w);
      const UiTextMetrics m = UiGetTextMetrics(UiGetFont(w));
      const int cell = std::max(1, m.average_width);
      // Adding half a cell rounds to the nearest boundary between characters. With 8-pixel cells,
      // x = 13 gives (13 + 4) / 8 = column 2.
      int column = (UiLparamX(lparam) + cell / 2) / cell;
      int pos = column;
      if (multiline) {
        // The line under the point, among those scrolled into view.
        const std::string text = UiGetText(w);
        const std::vector<UiTextLine> lines = UiEditLines(text);
        // Points above the client area count as row 0. The line is then taken from the scrolled
        // top and clamped to the last line.
        const int row = std::max(0, UiLparamY(lparam)) / std::max(1, m.height);
        const int line =
            std::min(static_cast<int>(lines.size()) - 1, UiGetScrollPos(w, kUiSbVert) + row);
        column += UiGetScrollPos(w, kUiSbHorz);
        const UiTextLine& l = lines[static_cast<size_t>(line)];
        pos = l.start + std::min(column, l.length);
      }
      // In a single-line control the column is the offset itself, cut to the text's length.
      pos = std::min(pos, static_cast<int>(UiGetText(w).size()));
      // A click always leaves an empty selection at the caret, whatever keys are held.
      UiEditSetSel(w, pos, pos);
      EditReveal(w);
      return 0;
    }
    case kUiMsgVScroll:
    case kUiMsgHScroll: {
      if (!multiline) return 0;
      const std::string text = UiGetText(w);
      // The ranges are rebuilt before being read, so `last` matches the current text.
      EditScrollRanges(w, UiEditLines(text));
      const int bar = msg == kUiMsgVScroll ? kUiSbVert : kUiSbHorz;
      int min = 0, last = 0;
      UiGetScrollRange(w, bar, &min, &last);
      int pos = UiGetScrollPos(w, bar);
      const int page = bar == kUiSbVert ? UiEditRows(w) : UiEditColumns(w);
      if (ScrollBy(wparam, page, last, &pos)) UiSetScrollPos(w, bar, pos);
      return 0;
    }
    default:
      return UiDefWindowProc(w, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------
// BUTTON
// ---------------------------------------------------------------------------

namespace {

void ButtonClick(UiWindow w) {
  // An auto check box toggles: a check state of 1 becomes 0, and any other state becomes 1. Every
  // button type then notifies BN_CLICKED.
  if ((UiGetStyle(w) & kUiBsTypeMask) == kUiBsAutoCheckBox) {
    UiSetCheck(w, UiGetCheck(w) == 1 ? 0 : 1);
  }
  Notify(w, kUiBnClicked);
}

}  // namespace

intptr_t UiButtonProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kUiMsgLButtonDown:
    case kUiMsgLButtonDblClk: {
      // Taking the focus may open a box (a field left with text it refuses):
      // the box then took the release, and the button is not held down.
      const uint64_t boxes = UiBoxesOpened();
      UiSetFocus(w);
      // The button can be destroyed while focus moves. It is pressed only if it still exists and
      // no box opened in between.
      if (UiIsWindow(w) && UiBoxesOpened() == boxes) UiSetPressed(w, true);
      return 0;
    }
    case kUiMsgLButtonUp:
      // A click needs both the press and the release on this button. Releasing outside the client
      // area after pressing cancels it.
      if (UiGetPressed(w)) {
        UiSetPressed(w, false);
        if (PointInClient(w, lparam)) ButtonClick(w);
      }
      return 0;
    case kUiMsgKeyDown:
      // Space presses on key down and clicks on key up, mirroring the mouse.
      if (wparam == kUiVkSpace) UiSetPressed(w, true);
      return 0;
    case kUiMsgKeyUp:
      if (wparam == kUiVkSpace && UiGetPressed(w)) {
        UiSetPressed(w, false);
        ButtonClick(w);
      }
      return 0;
    case kUiMsgKillFocus:
      // Losing focus cancels a pending press, so a later release or space-up does not click.
      UiSetPressed(w, false);
      return 0;
    default:
      return UiDefWindowProc(w, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------
// STATIC
// ---------------------------------------------------------------------------

intptr_t UiStaticProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // A static control reports a click on release only when it has the notify style; every other
  // message goes to the default procedure.
  if (msg == kUiMsgLButtonUp && (UiGetStyle(w) & kUiSsNotify)) {
    Notify(w, kUiStnClicked);
    return 0;
  }
  return UiDefWindowProc(w, msg, wparam, lparam);
}

// ---------------------------------------------------------------------------
// LISTBOX
// ---------------------------------------------------------------------------

namespace {

int ListRows(UiWindow w) {
  // Visible rows are the client height over the item height, at least 1: 100 pixels with 16-pixel
  // items gives 6.
  return std::max(1, UiGetClientRect(w).bottom / std::max(1, UiListGetItemHeight(w)));
}

void ListEnsureVisible(UiWindow w, int index) {
  const int top = UiListGetTopIndex(w);
  const int rows = ListRows(w);
  if (index < top) UiListSetTopIndex(w, index);
  // Scrolls as little as it can, so the index becomes the first or last visible row.
  if (index >= top + rows) UiListSetTopIndex(w, index - rows + 1);
}

// Selects an item after user input; notifies a change when the list asks.
void ListUserSelect(UiWindow w, int index) {
  // Out-of-range indexes, such as -1 from a click below the items, leave the selection as it was.
  if (index < 0 || index >= UiListCount(w)) return;
  const bool changed = UiListGetSel(w) != index;
  UiListSetSel(w, index);
  ListEnsureVisible(w, index);
  // Selecting the item already selected still scrolls it into view but sends no LBN_SELCHANGE.
  if (changed && (UiGetStyle(w) & kUiLbsNotify)) Notify(w, kUiLbnSelChange);
}

int ListItemAt(UiWindow w, intptr_t lparam) {
  const int y = UiLparamY(lparam);
  if (y < 0) return -1;
  // With top index 3 and 16-pixel items, y = 40 gives item 3 + 2 = 5. Points past the last item
  // give -1.
  const int index = UiListGetTopIndex(w) + y / std::max(1, UiListGetItemHeight(w));
  return index < UiListCount(w) ? index : -1;
}

}  // namespace

intptr_t UiListBoxProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kUiMsgVScroll: {
      // The scroll bar moves the rows shown; the selection stays.
      const int rows = ListRows(w);
      int top = UiListGetTopIndex(w);
      // The last top index is the count minus the rows in view: 20 items in 6 rows scroll from 0
      // to 14.
      if (ScrollBy(wparam, rows, std::max(0, UiListCount(w) - rows), &top)) {
        UiListSetTopIndex(w, top);
      }
      return 0;
    }
    case kUiMsgLButtonDown:
      UiSetFocus(w);
      ListUserSelect(w, ListItemAt(w, lparam));
      return 0;
    case kUiMsgLButtonDblClk: {
      const int index = ListItemAt(w, lparam);
      // A double click below the items does nothing. On an item, any LBN_SELCHANGE goes out before
      // LBN_DBLCLK.
      if (index < 0) return 0;
      ListUserSelect(w, index);
      if (UiGetStyle(w) & kUiLbsNotify) Notify(w, kUiLbnDblClk);
      return 0;
    }
    case kUiMsgKeyDown: {
      const int count = UiListCount(w);
      // An empty list ignores keys.
      if (count == 0) return 0;
      const int sel = UiListGetSel(w);
      int next = sel;
      switch (wparam) {
        case kUiVkUp:
          // With nothing selected, Up and Down both pick the first item.
          next = sel < 0 ? 0 : std::max(0, sel - 1);
          break;
        case kUiVkDown:
          next = sel < 0 ? 0 : std::min(count - 1, sel + 1);
          break;
        case kUiVkHome:
          next = 0;
          break;
        case kUiVkEnd:
          next = count - 1;
          break;
        case kUiVkPrior:
          next = std::max(0, (sel < 0 ? 0 : sel) - ListRows(w));
          break;
        case kUiVkNext:
          next = std::min(count - 1, (sel < 0 ? 0 : sel) + ListRows(w));
          break;
        default:
          // Keys other than these return without touching the selection.
          return 0;
      }
      ListUserSelect(w, next);
      return 0;
    }
    default:
      return UiDefWindowProc(w, msg, wparam, lparam);
  }
}
