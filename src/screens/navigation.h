// Actions, validation and navigation of the screens: the key maps and the
// command table that turn keys and buttons into action codes, the ALARM$
// check of a field, moving between fields in edit order, the default
// handling of an action, the form action function of Accept forms and data
// windows, and the control events that the controls send.
//
// An action code is 16 bits: the low byte the action, the high byte its
// parameter (ActionCode). Actions: 1 / 31 next field, 2 / 32 previous field,
// 15 menu command 1700.., 16 menu button, 17 menu window closed, 18 message
// 0x88E1, 19 help, 20 reload field, 21 cancel, 22 past the bounds, 23 message
// 0x88E0, 24 scanner sequence done, 25 action word (parameter: the word; 100
// confirm), 28 form window closed, 29 close the top window, 30 show the
// failed check, 38 a field was entered, 43 / 44 application buttons, 91 focus
// arrives (on a window: apply the pending assignment), 92 focus leaves, 94
// Accept notification, 95 the first editable field.
//
// Results of actions: statuses with their usual meaning, plus the action result
// bits: a result below 122 with bit 8 closes a form window (bits 4, 8 and 16
// are then cleared); a result of 122 or more is shown and closes nothing.
//
// Everything works on the current window record (screen_records.h); the
// event entry points select the record of the window they come from first.
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "platform/ui.h"
#include "screens/screen_records.h"

enum ScreenAction : uint8_t {
  kActNext = 1,
  kActPrevious = 2,
  kActMenuCommand = 15,
  kActMenuButton = 16,
  kActMenuClosed = 17,
  kActMessage18 = 18,
  kActHelp = 19,
  kActReload = 20,
  kActCancel = 21,
  kActPastBounds = 22,
  kActMessage23 = 23,
  kActScanner = 24,
  kActWord = 25,
  kActFormClosed = 28,
  kActCloseTop = 29,
  kActShowError = 30,
  kActDown = 31,
  kActUp = 32,
  kActFieldEntered = 38,
  kActKeypad = 43,
  kActAppButton = 44,
  kActFocusIn = 91,
  kActFocusOut = 92,
  kActAcceptNotify = 94,
  kActFirstField = 95,
};

// Words of action 25 (1-based positions in "NEW,TOP,PRV,RLD,NXT,BOT,FND,
// SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL"), plus the confirmation.
constexpr uint8_t kWordConfirm = 100;
constexpr uint8_t kWordCommand3101 = 101;
// The result that asks for the confirmation.
constexpr Status kConfirmRequest = 64;

constexpr uint16_t ActionCode(uint8_t action, uint8_t parameter) {
  return static_cast<uint16_t>(action | (parameter << 8));
}

// Runtime key codes (window_stack.h KeyCode) with the two of the edit
// controls: 8 Shift+Tab, 32 Ctrl+End.
constexpr int kKeyEscape = 3;
constexpr int kKeyShiftTab = 8;
constexpr int kKeyCtrlEnd = 32;
constexpr int kKeyNone = 4;

// The action of a key code by the key map of _KEYMAP (0 or 1; a larger
// value reads as 0); 0 for none.
uint16_t KeyMapAction(int key_code);
// The action of a command identifier (1500.. menu buttons, 3100 Ok, ...); 0
// for identifiers without one.
uint16_t CommandAction(int id);
// True for the key codes that move between fields (Enter, Shift+Tab, Tab,
// F9, Up, Page Up, Down, Page Down, Ctrl+End).
bool IsNavigationKey(int key_code);

// The next editable field from field c in edit order (direction +1 or -1),
// or kScrNone. Inside the bounds range the candidates are the fields whose
// edit order lies in the bounds, and moving past an end wraps (and sets
// _SCRSTAT bit 16); elsewhere every editable field, without wrapping. c 0
// gives the first field going forward. Hidden fields are never candidates.
uint16_t FldNext(uint16_t c, int direction);
// Makes field i current. When moving forward (the current field is below i)
// the current field's ALARM$ is checked first; a failure runs action 30 and
// keeps the current field (the result is then the check's status).
// _CUREDFLD becomes i in both cases.
Status FldSetCurrent(uint16_t i);
// Evaluates field i's ALARM$ item as a condition: 0 when true (or absent);
// 126 when false, with the item's leading text operand (when one is
// followed by a separator and more) evaluated and bracket-expanded as the
// error detail; a status of 2 or more from the evaluation with its message as
// the detail. The field record's status for a bad field.
Status FldCheck(uint16_t i);
// Runs an action through the current window: its action function, or the
// default handling when it has none. 163 without a current window.
Status FldAction(uint16_t code);
// The default handling: next / previous field, reload, past the bounds; 64
// asks for the confirmation; 163 for actions it does not handle.
Status FldDefaultAction(uint16_t code);

// The form action function of Accept forms and data windows (install it
// with ScrSetActions). Confirmation (25 with 100, or 64 from the default
// handling): _LASTKEY 0, ON_CONFIRM$ evaluated (a text "SCRBACK=V$" copies
// the current values into V$), the hook called with 25; cancel (21, and 28
// for the close box): ON_CANCEL$, the hook with 21 or 28. Their result: the
// evaluation's status, else the hook's result, else 24 (4 for 28). A failing
// ON_CONFIRM$ (128 or more) stops the confirmation before the hook runs.
Status FormAction(uint16_t code);

// Shows the failure of the last check: the ALARM$ message in the error
// detail, else the text of status 126.
void ShowCheckFailure();
// Shows a failed store of typed text (FldStoreFromControl): a refused text
// (126) as ShowCheckFailure does, any other status of 122 or more as an
// error; nothing below 122.
void ShowStoreFailure(Status st);

// The help of the screens (action 19) when hook 22 is empty: called with the
// HELP$ value, "," and the current field number. Until help is installed the
// action answers 163 ("Proceso no definido").
using HelpTopicFn = Status (*)(StrDesc reference);
void SetHelpTopicHandler(HelpTopicFn handler);
// Hook 22: called with the window record and a function that gives the
// screen rectangle of the current field's control.
using HelpKeyHook = Status (*)(const WindowRecord* window, UiRect (*field_rect)());

// --- events from windows and controls ---

// Runs action `code` for the window record shown in `window` (made current
// first) and treats the result: under form rules a result below 122 with
// bit 8 closes the window and loses bits 4, 8 and 16; a result of 122 or
// more is shown (ErrShow) and the window stays. Returns the action's own result (the close box
// closes a window whose result is nonzero); 0 when the window has no record.
Status ScrWindowAction(UiWindow window, uint16_t code, bool form_rules);
// A control event: 91 focus arrives (the field left is checked; the new
// field becomes current and action 38 runs), 92 focus leaves (the control's
// text is stored unless the last key was a navigation key or Escape), any
// other action (the control's text stored first after a navigation key,
// then the action runs). Returns 126 when focus arrived after a failed
// check, else the action's result. With `arrival_checks` (for 92, set when
// the focus goes to another field control of the same window, whose arrival
// checks the field left) a text the field left refuses is kept out of its
// value without a message: the arrival says it, once.
Status ScrControlEvent(UiWindow control, uint16_t event, bool arrival_checks = false);
