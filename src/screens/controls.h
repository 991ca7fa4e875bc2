// Windows and controls of the screens: top-level windows of the screen
// classes, the field controls, fixed texts, the Ok button and menu buttons,
// the subclassed edit, list and check-box controls that turn keys and focus
// into events, the window procedures of forms, Accept forms and menus, and
// the standard message boxes.
//
// Control identifiers:
//   1500..1699  menu buttons (shell/menus.h)
//   2000 + i-1  the control of field i
//   3100        the "Ok" button
//   3350..3499  list boxes of selection pop-ups (shell/window_stack.h)
//   4000 + row x columns + column   the fixed text at (row, column)
//
// Events reach the screens through navigation.h: a subclassed control sends
// control events (91 focus arrives, 92 focus leaves, the key map's actions,
// 24 for a finished scanner sequence); the window procedures send the
// actions of the close box (28, menus 17), of commands (the command table),
// and the focus events of the window itself (95 first field, 91 pending
// assignment).
//
// Scanner sequences: the character 29 (GS) typed into a field control starts
// one; the characters that follow are typed into the control and collected,
// at most 19 of them (later ones are typed but not collected), until a
// character below 32 ends it: the collected text goes onto DynStrings group
// 30 and action 24 is sent. While a sequence is open keys are not turned into
// actions.
//
// Process-wide state: the Shift and Ctrl tracking, the scanner buffer, the
// picture callback. ControlsReset forgets them (start-up, tests).
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "platform/ui.h"

constexpr int kMenuButtonId = 1500;
constexpr int kFieldControlId = 2000;
constexpr int kOkButtonId = 3100;
constexpr int kFixedTextId = 4000;
constexpr int kScannerMax = 19;

// Window classes 0..11 (class 0 and 8..11 are named by the application
// code, DynStrings (0, 2)).
enum WindowClass : int {
  kClassApplication = 0,  // menus
  kClassLnMant = 1,
  kClassMant = 2,
  kClassMantDlg = 3,  // data windows
  kClassGrid = 4,
  kClassDialogx = 5,  // Accept forms
  kClassDevSel = 6,
  kClassProgress = 7,
};

void ControlsReset();

// --- windows ---

// The class name of a class index (the application code where the list has
// none) and its base style.
StrDesc WindowClassName(int index);
uint32_t WindowClassStyle(int index);
// Creates a top-level window of a class: the client size is the grid's
// (GridWindowSize(columns, rows), -1 the layout's), clipped to the screen
// with scroll bars for the rest; the style is the class's base style with
// the flags (0x80: modal, the window below is disabled) added; the window is
// registered in the window stack and placed (centred). It is created hidden:
// MenuOpen shows it, and the first message loop on it shows a form
// (WindowShow(-1)); class 11 is shown maximised. Returns 0 when it cannot be
// created (32 windows open, or the platform refuses): callers report 179.
UiWindow WindowOfClass(int index, uint8_t flags, StrDesc title, int menu, int columns, int rows,
                       UiWndProc procedure);

// --- controls ---

// A right-aligned static text at (CellX(column), CellY(row)), as wide as the
// text and one cell high, in the current font, with the identifier 4000 +
// row x grid columns + column (an existing control of that identifier is
// destroyed first). Returns the control (0 on failure).
UiWindow FixedText(UiWindow window, int row, int column, StrDesc text);

// Creates the controls of the current screen's fields in the top window of
// its current window record: with flag 1 none (and DynStrings group 38
// emptied); otherwise every field outside the bounds range (fields 1 to
// bounds first - 1 and bounds last + 1 to the count; all fields without
// bounds). The flags are kept in the screen record. Without a current
// screen and window this is an assertion failure ("ScreenSetWin"); 179
// when a control cannot be created.
Status FieldControls(uint8_t flags);
// Creates the control of field i of the current screen in the current
// window (an edit control, or a check box for type L while _AUXSTAT bit 16
// is set): what FieldControls does for each field, for callers that show the
// bounded fields themselves. A hidden field's control is created invisible.
// 0, 168 for a field out of range, 179 when the control cannot be created.
Status FieldControlCreate(uint16_t i);

// The "Ok" button (command 3100), 12 cells wide, at the bottom right of the
// grid, when the window has none; Escape and F1 pressed on it go to the
// window (see SubclassMenuButton).
void OkButton(UiWindow window);

// Button flags.
enum ButtonFlag : int { kButtonImage = 2 };
// The application's picture callback: answers -1 when it draws no picture
// for the button.
using ButtonPictureFn = int (*)(UiWindow window, int id, int picture);
void SetButtonPictureCallback(ButtonPictureFn callback);
// A button: with kButtonImage an image button showing the file named by the
// label; otherwise (or when the image cannot be had) an owner-drawn button
// when a picture number other than 65,535 is given and the picture callback
// does not answer -1; otherwise a plain push button with the label
// unquoted. Returns the control or 0.
UiWindow Button(UiWindow window, int x, int y, int width, int height, StrDesc label, int id,
                int picture, int flags);

// --- subclassing (nothing when _COMPAT bit 512 is set) ---

void SubclassEdit(UiWindow edit);
void SubclassList(UiWindow list);
void SubclassCheckBox(UiWindow box);
// Menu buttons pass Escape and F1 on to their window.
void SubclassMenuButton(UiWindow button);

// --- window procedures ---

// Data windows and forms (class "MantDlg"), Accept forms (class
// "Dialogx"), menu windows (class 0).
intptr_t FormWindowProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam);
intptr_t AcceptWindowProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam);
intptr_t MenuWindowProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Private messages: 0x88E0 (parameter w: action 23 with w) and 0x88E1
// (action 18).
constexpr uint32_t kMsgScreenAction23 = 0x88E0;
constexpr uint32_t kMsgScreenAction18 = 0x88E1;
// Called by the menu window procedure when a menu window is destroyed
// (shell/menus.h installs it to release the window's commands).
using MenuClosedFn = void (*)(UiWindow window);
void SetMenuClosedCallback(MenuClosedFn callback);

// --- message boxes ---

// Kinds 0..6 as in core/messages.h (MsgBox); the answer is the first letter
// of item 1 of message 0011 for OK, Yes and Retry, of item 2 for No, 3 for
// Cancel.
char MessageBox(StrDesc text, StrDesc caption, int kind);
// Kind 5 with the default caption: true when answered yes.
bool AskYesNo(StrDesc text);
