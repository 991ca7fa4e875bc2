/*
 * Runs the print dialog modally and returns the printer and orientation chosen, or a cancel
 * status. PrintDialogRun keeps a Dialog on its own stack and points g_dialog at it for the length
 * of the message loop, so that Accept can read the list and the check box. The previous pointer is
 * restored afterwards, which allows a nested run. DialogProc maps OK, a double click on the list
 * and Enter to Accept, and maps Cancel and Escape to closing the window. Destroying the window
 * without Accept leaves the preset status 122.
 */
#include "output/print_dialog.h"

#include <algorithm>

#include "core/messages.h"
#include "core/temp_stack.h"
#include "platform/ui.h"
#include "shell/window_stack.h"

const char kPrintDialogClass[] = "PrintDlg";

namespace {

constexpr char kTitle[] = "Imprimir";
constexpr char kPrinterLabel[] = "Impresora:";
constexpr char kLandscapeLabel[] = "Horizontal";

struct Dialog {
  UiWindow window = 0;
  UiWindow list = 0;
  UiWindow landscape = 0;
  bool done = false;
  PrintChoice choice;
};
Dialog* g_dialog = nullptr;

void Accept() {
  // The done flag keeps a second Accept, for example Enter after a double click, from acting on a
  // window that is already destroyed.
  if (!g_dialog || g_dialog->done) return;
  int sel = UiListGetSel(g_dialog->list);
  // With no row selected, Accept does nothing and the dialog stays open.
  if (sel < 0) return;
  g_dialog->choice.status = 0;
  g_dialog->choice.printer = UiListText(g_dialog->list, sel);
  g_dialog->choice.landscape = UiGetCheck(g_dialog->landscape) == 1;
  g_dialog->done = true;
  UiDestroyWindow(g_dialog->window);
}

UiWndProc g_list_previous = nullptr;

// Enter and Escape in the list answer the dialog.
intptr_t ListProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (msg == kUiMsgKeyDown && (wparam == kUiVkEscape || wparam == kUiVkReturn)) {
    // Hands Enter and Escape to the dialog window, whose procedure accepts or cancels. Without
    // this the list box would keep the keys to itself.
    return UiSendMessage(UiGetTopLevel(w), msg, wparam, lparam);
  }
  // Swallows the matching characters that follow those keys.
  if (msg == kUiMsgChar && (wparam == 27 || wparam == 13)) return 0;
  return UiCallWindowProc(g_list_previous, w, msg, wparam, lparam);
}

intptr_t DialogProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kUiMsgCommand: {
      int id = UiLoWord(wparam);
      uint16_t code = UiHiWord(wparam);
      if (id == kPrintDialogOkId && code == kUiBnClicked) {
        Accept();
        return 0;
      }
      if (id == kPrintDialogListId && code == kUiLbnDblClk) {
        Accept();
        return 0;
      }
      if (id == kPrintDialogCancelId && code == kUiBnClicked) {
        UiDestroyWindow(w);
        return 0;
      }
      break;
    }
    case kUiMsgKeyDown:
      if (wparam == kUiVkEscape) {
        UiDestroyWindow(w);
        return 0;
      }
      if (wparam == kUiVkReturn) {
        Accept();
        return 0;
      }
      break;
    case kUiMsgDestroy: {
      UiWindow owner = UiGetOwner(w);
      WindowUnregister(w);
      if (owner) EnableAndFocus(owner);
      return 0;
    }
    default:
      break;
  }
  return UiDefWindowProc(w, msg, wparam, lparam);
}

UiWindow Child(UiWindow parent, const char* cls, std::string_view text, uint32_t style, int id,
               int x, int y, int width, int height) {
  UiCreateParams p;
  p.class_name = cls;
  p.text = text;
  p.style = kUiWsChild | kUiWsVisible | style;
  p.x = x;
  p.y = y;
  p.width = width;
  p.height = height;
  p.parent = parent;
  p.id = id;
  return UiCreateWindow(p);
}

}  // namespace

PrintChoice PrintDialogRun(const std::vector<PrintDestination>& printers, bool landscape) {
  PrintChoice cancelled;
  cancelled.status = 122;
  if (!UiIsUp()) {
    cancelled.status = 179;
    return cancelled;
  }
  int cw = CharWidth();
  int ch = CharHeight();
  size_t longest = std::string_view(kPrinterLabel).size();
  for (const PrintDestination& d : printers)
    longest = std::max(longest, d.name.size());
  UiRect area = ScreenArea();
  // The dialog is four characters wider than the longest printer name or the label. It is at least
  // 24 characters wide and never wider than the screen.
  int width = std::min(area.Width(), static_cast<int>(longest + 4) * cw);
  width = std::max(width, 24 * cw);
  int rows = std::clamp(static_cast<int>(printers.size()), 1, 6);
  int button_h = ch + 8;
  // Label row, list, check box, buttons and margins. With 16-pixel lines and 3 printers this is 20
  // + 48 + 4 + 24 + 24 + 8 = 128 pixels.
  int height = ch + 4 + rows * ch + 4 + ch + 8 + button_h + 8;
  height = std::min(height, area.Height());

  Dialog dialog;
  Dialog* outer = g_dialog;
  g_dialog = &dialog;
  dialog.choice = cancelled;
  dialog.window =
      WindowCreate(kPrintDialogClass, Lit(kTitle), kUiWsPopup | kUiWsCaption | kUiWsSysMenu | 0x80,
                   kUiDefault, kUiDefault, width, height, 0, DialogProc);
  if (dialog.window == 0) {
    g_dialog = outer;
    cancelled.status = 179;
    return cancelled;
  }
  if (UiGetWindowProc(dialog.window) != DialogProc) UiSetWindowProc(dialog.window, DialogProc);
  WindowPlace(dialog.window, kUiDefault, kUiDefault, width, height, 0, 0);
  UiRect client = UiGetClientRect(dialog.window);
  int y = 2;
  Child(dialog.window, "STATIC", kPrinterLabel, kUiSsLeft, 0, 4, y, client.Width() - 8, ch);
  y += ch + 2;
  dialog.list = Child(dialog.window, "LISTBOX", "", kUiWsVScroll | kUiLbsNotify | kUiWsTabStop,
                      kPrintDialogListId, 4, y, client.Width() - 8, rows * ch + 4);
  for (const PrintDestination& d : printers)
    UiListAdd(dialog.list, d.name);
  UiListSetSel(dialog.list, 0);
  UiWndProc previous = UiSetWindowProc(dialog.list, ListProc);
  // Keeps the list box's own procedure even when the list already runs ListProc.
  if (previous != ListProc) g_list_previous = previous;
  y += rows * ch + 8;
  dialog.landscape =
      Child(dialog.window, "BUTTON", kLandscapeLabel, kUiBsAutoCheckBox | kUiWsTabStop,
            kPrintDialogLandscapeId, 4, y, client.Width() - 8, ch + 4);
  UiSetCheck(dialog.landscape, landscape ? 1 : 0);
  y += ch + 8;
  int bw = (client.Width() - 12) / 2;
  TempMarkValue mark = TempMark();
  // Copied into a std::string before TempRelease, so that the caption outlives the TempStack
  // entry.
  std::string cancel(StrView(MsgGet("0020")));
  TempRelease(mark);
  Child(dialog.window, "BUTTON", "Aceptar", kUiBsDefPushButton | kUiWsTabStop, kPrintDialogOkId, 4,
        y, bw, button_h);
  Child(dialog.window, "BUTTON", cancel, kUiBsPushButton | kUiWsTabStop, kPrintDialogCancelId,
        8 + bw, y, bw, button_h);
  UiSetFocus(dialog.list);

  MessageLoop(dialog.window);
  // A loop that ended with the window still open is treated as a cancel.
  if (UiIsWindow(dialog.window)) UiDestroyWindow(dialog.window);
  PrintChoice result = dialog.choice;
  g_dialog = outer;
  return result;
}
