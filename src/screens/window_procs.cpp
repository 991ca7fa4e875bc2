// The window procedures of the screens: the subclassed field, list and
// check-box controls, and the windows of forms, Accept forms and menus.
#include <algorithm>
#include <string>

#include "core/dyn_strings.h"
#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "language/variables.h"
#include "screens/controls.h"
#include "screens/field_values.h"
#include "screens/layout.h"
#include "screens/masks.h"
#include "screens/navigation.h"
#include "screens/screen_internal.h"
#include "screens/screen_records.h"
#include "shell/window_stack.h"

namespace {

// Shift and Ctrl as the field controls saw them go down and up.
bool g_shift = false;
// Set by key-down and cleared by key-up of Shift or Ctrl in field edits and check boxes;
// ControlsForgetInput clears both.
bool g_ctrl = false;

// The scanner sequence being collected: at most kScannerMax characters and
// a terminating NUL, never more.
struct Scanner {
  // While active, the characters typed go into text instead of being treated as keys; length never
  // passes kScannerMax.
  bool active = false;
  int length = 0;
  char text[kScannerMax + 1] = {};
};
Scanner g_scanner;

// Called with a menu window while it is being destroyed, before its window records are closed.
MenuClosedFn g_menu_closed = nullptr;

// The procedure is looked up from the control's class, so a subclassed control gets the behaviour
// it had before subclassing.
intptr_t Standard(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  UiWndProc procedure = nullptr;
  UiClassInfo(UiGetClassName(w), &procedure);
  return UiCallWindowProc(procedure, w, msg, wparam, lparam);
}

bool Subclassing() {
  // Bit 512 of the compatibility variable turns off subclassing of field edits, lists and check
  // boxes; menu buttons are subclassed regardless.
  return !TestBits(kSysCompat, 512);
}

// The runtime key code of a key pressed in a field control.
int FieldKeyCode(uint32_t vk) {
  // Shift+Tab and Ctrl+End have codes of their own only without the other modifier;
  // Shift+Ctrl+Tab, for example, goes through KeyCode.
  if (vk == kUiVkTab && g_shift && !g_ctrl) return kKeyShiftTab;
  if (vk == kUiVkEnd && g_ctrl && !g_shift) return kKeyCtrlEnd;
  return KeyCode(vk);
}

void TrackModifiers(uint32_t msg, uintptr_t vk) {
  // Only key-down sets a flag; any other message clears it.
  bool down = msg == kUiMsgKeyDown;
  if (vk == kUiVkShift) g_shift = down;
  if (vk == kUiVkControl) g_ctrl = down;
}

void ScannerStart() {
  g_scanner = Scanner{};
  g_scanner.active = true;
}

// Ends the sequence: its text goes onto group 30 and action 24 is sent.
void ScannerEnd(UiWindow control) {
  // The length may be 0 when the sequence ended at once; an empty text is still pushed and the
  // action still sent.
  StrDesc text = StrMake(g_scanner.text, static_cast<uint16_t>(g_scanner.length));
  DynPush(kScannerGroup, text);
  g_scanner = Scanner{};
  ScrControlEvent(control, kActScanner);
}

intptr_t FieldEditProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kUiMsgKeyDown: {
      TrackModifiers(msg, wparam);
      // Modifier keys, and every key while a scanner sequence is collected, go to the standard
      // procedure unchanged.
      if (wparam == kUiVkShift || wparam == kUiVkControl || g_scanner.active) break;
      int code = FieldKeyCode(static_cast<uint32_t>(wparam));
      SetIntegerVar(kSysLastKey, static_cast<int16_t>(code));
      // Only kKeyNone reaches the standard procedure; any other code is swallowed, whether or not
      // the key map gives it an action.
      if (code == kKeyNone) break;
      uint16_t action = KeyMapAction(code);
      if (action != 0) {
        // Ctrl is forgotten before the action runs, so it does not count for the next key even if
        // its key-up is never seen here.
        g_ctrl = false;
        ScrControlEvent(w, action);
      }
      return 0;
    }
    case kUiMsgKeyUp:
      TrackModifiers(msg, wparam);
      break;
    case kUiMsgChar: {
      unsigned char c = static_cast<unsigned char>(wparam & 0xFF);
      if (g_scanner.active) {
        // A control character ends the sequence. Character 29 then starts a new one, provided the
        // action has not destroyed the control.
        if (c < 32) {
          ScannerEnd(w);
          if (c == 29 && UiIsWindow(w)) ScannerStart();
          return 0;
        }
        if (g_scanner.length < kScannerMax)
          g_scanner.text[g_scanner.length++] = static_cast<char>(c);
        break;
      }
      // Outside a sequence, character 29 starts one and is itself swallowed.
      if (c == 29) {
        ScannerStart();
        return 0;
      }
      break;
    }
    case kUiMsgSetFocus:
      // When the focus-in reports bad data, the standard procedure never sees the focus message.
      if (ScrControlEvent(w, kActFocusIn) == kStBadData) return 0;
      break;
    case kUiMsgKillFocus: {
      // The focus goes to another field edit of this window (the window
      // parameter): its arrival checks this field and says why it is kept.
      const UiWindow to = static_cast<UiWindow>(wparam);
      const int to_id = UiIsWindow(to) ? UiGetDlgCtrlId(to) : 0;
      const bool arrival_checks =
          to != w && UiIsWindow(to) && UiGetTopLevel(to) == UiGetTopLevel(w) &&
          UiGetWindowProc(to) == FieldEditProc && to_id >= 2000 && to_id < 3100;
      ScrControlEvent(w, kActFocusOut, arrival_checks);
      break;
    }
    case kMsgScreenAction18:
      ScrControlEvent(w, kActMessage18);
      return 0;
    default:
      break;
  }
  // An event may have destroyed the control, so the standard procedure is called only for a live
  // window.
  return UiIsWindow(w) ? Standard(w, msg, wparam, lparam) : 0;
}

intptr_t FieldListProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (msg == kUiMsgKeyDown) {
    int code = KeyCode(static_cast<uint32_t>(wparam));
    // Key code 0 sends the parent the OK button's command, with the list as sender; code 3 runs
    // the key map's action. The key then goes on to the standard procedure in both cases.
    if (code == 0) {
      UiSendMessage(UiGetParent(w), kUiMsgCommand, UiMakeWparam(kOkButtonId, 0),
                    static_cast<intptr_t>(w));
    } else if (code == 3) {
      ScrControlEvent(w, KeyMapAction(3));
    }
  }
  return UiIsWindow(w) ? Standard(w, msg, wparam, lparam) : 0;
}

void ShowCheck(UiWindow box, bool set) {
  UiSetCheck(box, set ? 1 : 0);
  TempMarkValue mark = TempMark();
  // A set box shows the display form of logical value 1, trimmed; a cleared box shows no text.
  StrDesc word = set ? StrTrim(FmtDisplay('L', Lit("1"), 8), 3) : Lit("");
  UiSetText(box, StrView(word));
  TempRelease(mark);
}

intptr_t FieldCheckBoxProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kUiMsgKillFocus:
      ScrControlEvent(w, kActFocusOut);
      break;
    case kUiMsgKeyDown: {
      TrackModifiers(msg, wparam);
      if (wparam == kUiVkReturn || wparam == kUiVkEscape || wparam == kUiVkTab) {
        int code = FieldKeyCode(static_cast<uint32_t>(wparam));
        SetIntegerVar(kSysLastKey, static_cast<int16_t>(code));
        uint16_t action = KeyMapAction(code);
        if (action != 0) ScrControlEvent(w, action);
      } else if (wparam == kUiVkSpace) {
        // Space and a left click both toggle the check and its text; the message then still goes
        // to the standard procedure.
        ShowCheck(w, UiGetCheck(w) != 1);
      }
      break;
    }
    case kUiMsgKeyUp:
      TrackModifiers(msg, wparam);
      break;
    case kUiMsgLButtonDown:
      ShowCheck(w, UiGetCheck(w) != 1);
      break;
    default:
      break;
  }
  return UiIsWindow(w) ? Standard(w, msg, wparam, lparam) : 0;
}

// Scrolls the client area: lines by 2 pixels, pages by a cell.
void Scroll(UiWindow w, int bar, uintptr_t wparam) {
  int code = UiLoWord(wparam);
  int min = 0;
  int max = 0;
  UiGetScrollRange(w, bar, &min, &max);
  int old = UiGetScrollPos(w, bar);
  // For example, a vertical line-down from position 10 gives 12, while page-down adds one cell
  // height.
  int page = bar == kUiSbVert ? Cell().height : Cell().width;
  int pos = old;
  switch (code) {
    case kUiSbLineUp:
      pos -= 2;
      break;
    case kUiSbLineDown:
      pos += 2;
      break;
    case kUiSbPageUp:
      pos -= page;
      break;
    case kUiSbPageDown:
      pos += page;
      break;
    case kUiSbThumbTrack:
    case kUiSbThumbPosition:
      // The thumb position is read as a signed 16-bit value.
      pos = static_cast<int16_t>(UiHiWord(wparam));
      break;
    case kUiSbTop:
      pos = min;
      break;
    case kUiSbBottom:
      pos = max;
      break;
    default:
      // Other codes leave the position and the contents unchanged.
      return;
  }
  pos = std::clamp(pos, min, max);
  int delta = old - pos;
  if (delta == 0) return;
  // The delta is old minus new, so moving down by 2 scrolls the contents by -2.
  UiScrollWindow(w, bar == kUiSbHorz ? delta : 0, bar == kUiSbVert ? delta : 0);
  UiSetScrollPos(w, bar, pos);
}

// Closes every window record shown in the window.
void CloseRecordsOf(UiWindow w) {
  // Each record is found again after a close, because closing moves the later indexes down.
  // ScrClose needs a current window, so the record is selected first. An error stops the loop, so
  // it cannot repeat on the same record.
  for (uint16_t rec = ScrFindWindow(w); rec != kScrNone; rec = ScrFindWindow(w)) {
    if (ScrCurrent(2) != rec) ScrSelect(rec);
    if (ScrClose(rec) == kStScreenStruct) break;
  }
}

// What every screen window does: destroy, focus, Escape, message 0x88E0.
intptr_t CommonPart(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam, bool menu) {
  switch (msg) {
    case kUiMsgDestroy: {
      // Only menu windows close their window records here.
      if (menu) {
        if (g_menu_closed != nullptr) g_menu_closed(w);
        CloseRecordsOf(w);
      }
      // A quit is posted when WindowUnregister returns 1.
      if (WindowUnregister(w) == 1) PostQuit(w);
      break;
    }
    case kUiMsgSetFocus: {
      uint16_t record = ScrFindWindow(w);
      if (record == kScrNone) break;
      // A value of -1 means the window is not yet registered: it is registered with its record
      // index and goes to its first field. Any other value sends a focus-in. Forms are handled
      // with form rules, menus without.
      if (WindowValue(w) != -1) {
        ScrWindowAction(w, kActFocusIn, !menu);
      } else {
        WindowRegister(w, static_cast<int16_t>(record));
        ScrWindowAction(w, kActFirstField, !menu);
      }
      return 0;
    }
    case kUiMsgKeyDown:
      if (wparam == kUiVkEscape) {
        // Escape posts a close, so the window goes through CloseBox like its close box.
        UiPostMessage(w, kUiMsgClose, 0, 0);
        return 0;
      }
      break;
    case kMsgScreenAction23:
      ScrWindowAction(w, ActionCode(kActMessage23, static_cast<uint8_t>(wparam & 0xFF)), !menu);
      return 0;
    default:
      break;
  }
  return UiDefWindowProc(w, msg, wparam, lparam);
}

// The close box: the window closes when the action's result is nonzero (or
// when it shows no screen at all).
intptr_t CloseBox(UiWindow w, uint8_t action, bool form_rules) {
  // A window showing no screen is destroyed at once. Otherwise the window is destroyed only on a
  // nonzero result, and only if the action has not already destroyed it. The value 0 is always
  // returned, so the default close handling never runs.
  if (ScrFindWindow(w) == kScrNone) {
    UiDestroyWindow(w);
    return 0;
  }
  Status result = ScrWindowAction(w, action, form_rules);
  if (result != 0 && UiIsWindow(w)) UiDestroyWindow(w);
  return 0;
}

}  // namespace

void SetMenuClosedCallback(MenuClosedFn callback) {
  g_menu_closed = callback;
}

void SubclassEdit(UiWindow edit) {
  if (Subclassing()) UiSetWindowProc(edit, FieldEditProc);
}

void SubclassList(UiWindow list) {
  if (Subclassing()) UiSetWindowProc(list, FieldListProc);
}

void SubclassCheckBox(UiWindow box) {
  if (Subclassing()) UiSetWindowProc(box, FieldCheckBoxProc);
}

// Menu buttons hand Escape and F1 to their window, which closes or asks for
// help whichever button has the focus.
intptr_t MenuButtonProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (msg == kUiMsgKeyDown && (wparam == kUiVkEscape || wparam == kUiVkF1)) {
    // The parent then handles these keys as if its own window had the focus.
    UiSendMessage(UiGetParent(w), msg, wparam, lparam);
    return 0;
  }
  return Standard(w, msg, wparam, lparam);
}

void SubclassMenuButton(UiWindow button) {
  UiSetWindowProc(button, MenuButtonProc);
}

void ControlsForgetInput() {
  g_shift = false;
  g_ctrl = false;
  // Any scanner sequence being collected is dropped without being pushed or sent.
  g_scanner = Scanner{};
}

intptr_t FormWindowProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kUiMsgClose:
      return CloseBox(w, kActFormClosed, true);
    case kUiMsgCommand:
      if (UiHiWord(wparam) == 0) {
        // Only notification 0 is handled; a command with no mapped action does nothing. The last
        // key is set to kKeyNone because the action comes from a command, not a key.
        uint16_t code = CommandAction(UiLoWord(wparam));
        if (code != 0) {
          SetIntegerVar(kSysLastKey, kKeyNone);
          ScrWindowAction(w, code, true);
        }
      }
      return 0;
    case kUiMsgHScroll:
      Scroll(w, kUiSbHorz, wparam);
      return 0;
    case kUiMsgVScroll:
      Scroll(w, kUiSbVert, wparam);
      return 0;
    default:
      return CommonPart(w, msg, wparam, lparam, false);
  }
}

intptr_t AcceptWindowProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (msg == kUiMsgCommand) {
    uint16_t notification = UiHiWord(wparam);
    // Notification 2 is sent back to the window as the OK button's command with notification 0.
    // Notification 9 runs the Accept action. Anything else goes to the form procedure.
    if (notification == 2) {
      UiSendMessage(w, kUiMsgCommand, UiMakeWparam(kOkButtonId, 0), 0);
      return 0;
    }
    if (notification == 9) {
      SetIntegerVar(kSysLastKey, kKeyNone);
      ScrWindowAction(w, kActAcceptNotify, true);
      return 0;
    }
  }
  return FormWindowProc(w, msg, wparam, lparam);
}

intptr_t MenuWindowProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kUiMsgClose:
      return CloseBox(w, kActMenuClosed, false);
    case kUiMsgCommand:
      if (UiHiWord(wparam) == 0) {
        // The parameter is the button's offset from kMenuButtonId; for example, id kMenuButtonId +
        // 3 gives parameter 3.
        int n = UiLoWord(wparam) - kMenuButtonId;
        ScrWindowAction(w, ActionCode(kActMenuButton, static_cast<uint8_t>(n & 0xFF)), false);
      }
      return 0;
    case kUiMsgKeyDown:
      // Key code 11 asks for help. Any other key goes to the common part, where Escape closes the
      // window.
      if (KeyCode(static_cast<uint32_t>(wparam)) == 11) {
        ScrWindowAction(w, kActHelp, false);
        return 0;
      }
      return CommonPart(w, msg, wparam, lparam, true);
    default:
      return CommonPart(w, msg, wparam, lparam, true);
  }
}
