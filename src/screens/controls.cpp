// Creating the windows and controls of the screens, and the message boxes.
// The procedures of the subclassed controls and of the windows are in
// window_procs.cpp.
#include "screens/controls.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "platform/fs.h"
#include "screens/layout.h"
#include "screens/screen_internal.h"
#include "screens/screen_records.h"
#include "shell/window_stack.h"
#include "storage/folders.h"

namespace {

// Item k + 1 names class k. The leading comma leaves item 1 empty, so class 0, like any index past
// the seven names, takes the name from DynStrings (0, 2).
constexpr char kClassNames[] = ",LnMant,Mant,MantDlg,Grid,Dialogx,DevSel,Progress";
// The DynStrings group that FieldControls empties when flag 1 asks for no field controls.
constexpr uint16_t kDeferredGroup = 38;

// Set by SetButtonPictureCallback and cleared by ControlsReset; while it is null, Button never
// makes an owner-drawn button.
ButtonPictureFn g_picture = nullptr;

// Type 0 is tested first because strchr also finds the terminating null, which would make a zero
// type right-aligned.
bool IsRightAligned(char type) {
  return type != 0 && std::strchr("NL123456789", type) != nullptr;
}

// The first file named label.* in the definitions folders; empty when none.
std::string ImageFileOf(StrDesc label) {
  std::string name(StrView(StrUnquote(StrTrim(label, 3))));
  // Names holding folder separators, a drive colon or wildcards give no image, so the pattern
  // stays within each listed folder.
  if (name.empty() || name.find_first_of("\\/*?:") != std::string::npos) return "";
  StrDesc folders = DynGet(0, 5);
  uint16_t count = ListCount(folders, ',');
  // With an empty folder list the loop still runs once with an empty folder, so the pattern
  // becomes just label.* in the current folder.
  for (uint16_t k = 1; k <= std::max<uint16_t>(count, 1); ++k) {
    std::string folder(StrView(StrTrim(ListItem(folders, ',', k), 3)));
    std::string pattern = folder.empty() ? name + ".*" : folder + "\\" + name + ".*";
    std::vector<FsEntry> found;
    if (FsList(pattern, &found) == FsResult::kOk) {
      for (const FsEntry& e : found) {
        // Folders and system entries are skipped; the first other match wins and is returned with
        // its folder in front.
        if (!e.folder && !e.system) return folder.empty() ? e.name : folder + "\\" + e.name;
      }
    }
  }
  return "";
}

}  // namespace

void ControlsReset() {
  g_picture = nullptr;
  ControlsForgetInput();
}

StrDesc WindowClassName(int index) {
  // ListItem counts from 1, hence index + 1.
  StrDesc name = ListItem(Lit(kClassNames), ',', static_cast<uint16_t>(index + 1));
  return name.len > 0 ? name : DynGet(0, 2);
}

uint32_t WindowClassStyle(int index) {
  const uint32_t main = kUiWsCaption | kUiWsSysMenu | kUiWsMinimizeBox;
  const uint32_t dialog = kUiWsPopup | kUiWsCaption | kUiWsSysMenu | 0x80;
  // Classes 0, 1, 2 and 8 get the captioned main style; 11 gets no base style, only the caller's
  // flags; every other index gets the popup dialog style, with 0x80 included.
  switch (index) {
    case 0:
    case 1:
    case 2:
    case 8:
      return main;
    case 11:
      return 0;
    default:
      return dialog;
  }
}

UiWindow WindowOfClass(int index, uint8_t flags, StrDesc title, int menu, int columns, int rows,
                       UiWndProc procedure) {
  TempMarkValue mark = TempMark();
  // The name is copied into a std::string before the mark is released, because the descriptor may
  // point into TempStack memory that the release frees.
  std::string class_name(StrView(WindowClassName(index)));
  TempRelease(mark);
  if (class_name.empty()) return 0;
  uint32_t style = WindowClassStyle(index) | flags;
  CellSize grid = GridWindowSize(columns, rows);
  // What does not fit the screen scrolls.
  UiRect area = ScreenArea();
  int frame = 2 * UiGetMetric(UiMetric::kDialogFrame);
  int caption = (style & kUiWsCaption) ? UiGetMetric(UiMetric::kCaptionHeight) : 0;
  // The client is clipped to the screen area less two dialog frames and, with a caption, the
  // caption height. With a 768-pixel area, 4 pixels of frames and a 20-pixel caption, a 900-pixel
  // grid gets 744; it is never below 1.
  int client_w = std::max(1, std::min(grid.width, area.Width() - frame));
  int client_h = std::max(1, std::min(grid.height, area.Height() - frame - caption));
  UiWindow w = WindowCreate(class_name.c_str(), title, style, kUiDefault, kUiDefault, client_w,
                            client_h, menu, procedure);
  if (w == 0) return 0;
  // The procedure is installed again when the created window does not report it as its own.
  if (procedure != nullptr && UiGetWindowProc(w) != procedure) UiSetWindowProc(w, procedure);
  // WindowPlace gets both the clipped client size and the full grid size.
  WindowPlace(w, kUiDefault, kUiDefault, client_w, client_h, grid.width, grid.height);
  if (index == 11) UiShowWindow(w, kUiSwShowMaximized);
  return w;
}

UiWindow FixedText(UiWindow window, int row, int column, StrDesc text) {
  if (!UiIsWindow(window) || StrIsError(text)) return 0;
  // With an 80-column layout, row 2, column 5 gives 4000 + 160 + 5 = 4165.
  int id = kFixedTextId + row * LayoutGet().columns + column;
  // Calling again for the same cell replaces the control instead of stacking a second one.
  if (UiWindow old = UiGetDlgItem(window, id)) UiDestroyWindow(old);
  CellSize cell = Cell();
  UiCreateParams p;
  p.class_name = "STATIC";
  p.text = StrView(text);
  p.style = kUiWsChild | kUiWsVisible | kUiSsRight;
  p.x = CellX(column);
  p.y = CellY(row);
  // One cell width per character of the text.
  p.width = text.len * cell.width;
  p.height = cell.height;
  p.parent = window;
  p.id = id;
  UiWindow control = UiCreateWindow(p);
  if (control != 0) FontApply(control, 2);
  return control;
}

Status FieldControlCreate(uint16_t i) {
  WindowRecord* win = ScrCurrentWindow();
  ScreenRecord* screen = ScrCurrentScreen();
  FieldRecord* f = ScrFieldPtr(i);
  if (win == nullptr || screen == nullptr || f == nullptr) return kStDataOutBound;
  const UiWindow parent = win->window;
  const CellSize cell = Cell();
  // The screen's first_field is always read-only, as is any field with kEditNone.
  const bool read_only = f->edit_order == kEditNone || i == screen->first_field;
  const bool check_box = f->type == 'L' && TestBits(kSysAuxStat, 16);
  uint32_t style = kUiWsChild | kUiWsTabStop | 0x80;
  if (f->edit_order != kEditHidden) style |= kUiWsVisible;
  if (f->type == 'L') style |= 2;
  if (read_only) {
    style |= kUiEsReadOnly;
  } else if (f->type == 'P' && !check_box) {
    style |= kUiEsPassword;
    // The field record's type is rewritten to 'A' once the password style is chosen.
    f->type = 'A';
  } else if (IsRightAligned(f->type)) {
    style |= kUiEsRight;
  }
  UiCreateParams p;
  p.parent = parent;
  // Field 1 gets 2000; the window procedures find field controls by this offset.
  p.id = kFieldControlId + i - 1;
  p.y = CellY(f->row);
  p.height = cell.height;
  if (check_box) {
    p.class_name = "BUTTON";
    p.style = style;
    p.x = CellX(f->column);
    p.width = 4 * cell.width;
  } else {
    p.class_name = "EDIT";
    p.style = style;
    p.ex_style = kUiWsExClientEdge;
    // With 8-pixel cells the edit starts 2 pixels left of the cell, never left of x 0.
    p.x = std::max(0, CellX(f->column) - std::max(cell.width / 4, 1));
    p.width = std::max(WidthOf(f->display_width), 15);
  }
  UiWindow control = UiCreateWindow(p);
  if (control == 0) return ErrSet(1, kModScreens, kStWindowsControl, kStWindowsControl);
  // Fetched again instead of reusing f; when it comes back null, neither the handle nor the input
  // limit is set.
  f = ScrFieldPtr(i);
  if (f != nullptr) f->control = control;
  FontApply(control, 2);
  if (check_box) {
    SubclassCheckBox(control);
  } else {
    if (f != nullptr) UiEditSetLimit(control, f->input_length);
    SubclassEdit(control);
  }
  return 0;
}

Status FieldControls(uint8_t flags) {
  ScreenRecord* screen = ScrCurrentScreen();
  AssertTrue(screen != nullptr && ScrCurrentWindow() != nullptr, Lit("ScreenSetWin"));
  if (screen == nullptr || ScrCurrentWindow() == nullptr) return kStScreenStruct;
  screen->control_flags = flags;
  // The flags are stored before this return, so a screen without controls still records them.
  if (flags & 1) {
    DynTruncate(kDeferredGroup, 0);
    return 0;
  }
  const uint16_t count = screen->field_count;
  const uint16_t first = screen->bounds_first;
  const uint16_t last = screen->bounds_last;
  for (uint16_t i = 1; i <= count; ++i) {
    // A bounds_first of 0 means no range; otherwise the fields first through last are skipped. The
    // loop stops at the first failure, and controls already created stay.
    if (first != 0 && i >= first && i <= last) continue;
    Status st = FieldControlCreate(i);
    if (st != 0) return st;
  }
  return 0;
}

void OkButton(UiWindow window) {
  // Nothing is done when the window already has a control with the Ok identifier.
  if (!UiIsWindow(window) || UiGetDlgItem(window, kOkButtonId) != 0) return;
  LayoutRecord l = LayoutGet();
  CellSize cell = Cell();
  UiCreateParams p;
  p.class_name = "BUTTON";
  p.text = "Ok";
  p.style = kUiWsChild | kUiWsVisible | kUiWsTabStop | kUiBsPushButton;
  // The button starts 14 columns from the right edge, or at column 0 when the grid has fewer than
  // 14 columns; its top sits half a cell above row rows + extra.
  p.x = CellX(l.columns - std::min<int>(14, l.columns));
  p.y = CellY(l.rows + l.extra) - cell.height / 2;
  p.width = WidthOf(12);
  p.height = cell.height;
  p.parent = window;
  p.id = kOkButtonId;
  UiWindow button = UiCreateWindow(p);
  if (button == 0) return;
  FontApply(button, 2);
  // Escape and F1 with Ok focused reach the window, as they do from a field.
  SubclassMenuButton(button);
}

void SetButtonPictureCallback(ButtonPictureFn callback) {
  g_picture = callback;
}

UiWindow Button(UiWindow window, int x, int y, int width, int height, StrDesc label, int id,
                int picture, int flags) {
  if (!UiIsWindow(window) || StrIsError(label)) return 0;
  UiCreateParams p;
  p.class_name = "BUTTON";
  p.x = x;
  p.y = y;
  p.width = width;
  p.height = height;
  p.parent = window;
  p.id = id;
  TempMarkValue mark = TempMark();
  std::string text(StrView(StrUnquote(StrTrim(label, 3))));
  TempRelease(mark);
  p.text = text;
  // When the image cannot be set, the new button is destroyed and creation falls through to the
  // picture and plain kinds.
  if (flags & kButtonImage) {
    std::string image = ImageFileOf(label);
    if (!image.empty()) {
      p.style = kUiWsChild | kUiWsVisible | kUiWsTabStop | kUiBsBitmap;
      UiWindow button = UiCreateWindow(p);
      if (button != 0 && UiSetButtonImage(button, image)) return button;
      if (button != 0) UiDestroyWindow(button);
    }
  }
  // 65,535 means no picture. The callback is asked before any control exists, and an answer of -1
  // declines.
  if (picture != 0xFFFF && g_picture != nullptr && g_picture(window, id, picture) != -1) {
    p.style = kUiWsChild | kUiWsVisible | kUiWsTabStop | kUiBsOwnerDraw;
    // The owner-drawn button is returned without FontApply, unlike the plain button below.
    return UiCreateWindow(p);
  }
  p.style = kUiWsChild | kUiWsVisible | kUiWsTabStop | kUiBsPushButton;
  UiWindow button = UiCreateWindow(p);
  if (button != 0) FontApply(button, 2);
  return button;
}

char MessageBox(StrDesc text, StrDesc caption, int kind) {
  return MsgBox(text, caption, kind);
}

bool AskYesNo(StrDesc text) {
  return MsgConfirm(text);
}
