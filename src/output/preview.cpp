/*
 * Shows what a report wrote to the screen device. PreviewShow reads the device's temporary stream
 * into one memory block. ShowText then builds a pop-up with a button row and a read-only multiline
 * text box holding that block, and runs a modal message loop until the window closes. PreviewProc
 * handles button clicks and destruction, and EditProc subclasses the text box so that Escape
 * closes the window. The stream is closed and the handle cleared on every path.
 */
#include "output/preview.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/dyn_strings.h"
#include "core/mem_pool.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/variables.h"
#include "platform/ui.h"
#include "shell/window_stack.h"
#include "storage/streams.h"

const char kPreviewClass[] = "Report";
const char kPreviewTitle[] = "ReportWin";

namespace {

constexpr uint16_t kReadPiece = 1024;

// The text box's own procedure, to which EditProc passes every message it does not handle.
UiWndProc g_edit_previous = nullptr;

Status Fail(Status code, StrDesc detail) {
  ErrSet(1, kModDevices, code, 0);
  return ErrDetail(code, detail, false);
}

// Escape in the text box closes the preview.
intptr_t EditProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (msg == kUiMsgKeyDown && wparam == kUiVkEscape) {
    UiPostMessage(UiGetTopLevel(w), kUiMsgClose, 0, 0);
    return 0;
  }
  // Swallows the Escape character so that the text box does not act on it after the key-down has
  // closed the window.
  if (msg == kUiMsgChar && wparam == 27) return 0;
  return UiCallWindowProc(g_edit_previous, w, msg, wparam, lparam);
}

intptr_t PreviewProc(UiWindow w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case kUiMsgCommand: {
      int id = UiLoWord(wparam);
      // Only the buttons have identifiers of 3000 or more; the text box (2999) and its
      // notifications never match.
      if (id >= kPreviewFirstButtonId && UiHiWord(wparam) == kUiBnClicked) {
        SetIntegerVar(kSysCurEdFld, static_cast<int16_t>(id - kPreviewFirstButtonId));
        UiDestroyWindow(w);
        return 0;
      }
      break;
    }
    case kUiMsgDestroy: {
      UiWindow owner = UiGetOwner(w);
      WindowUnregister(w);
      // Re-enables the window that was disabled while the preview was open.
      if (owner) EnableAndFocus(owner);
      return 0;
    }
    default:
      break;
  }
  return UiDefWindowProc(w, msg, wparam, lparam);
}

// Reads the whole file into a NUL-terminated block of owner 21.
Status ReadWhole(uint16_t stream, StrDesc file, char** out, uint32_t* size) {
  // Flushes the stream first so that its size and contents include everything written so far.
  StreamFlush(stream, false);
  uint32_t total = StreamSize(stream);
  // kPreviewMaxBytes + 1 still fits in 32 bits, so the allocation size below cannot overflow.
  if (total > kPreviewMaxBytes) return Fail(kStStringTooLong, file);
  char* block = static_cast<char*>(MemAlloc(kOwnerDevices, total + 1));
  if (block == nullptr) return Fail(kStOutOfMemory, file);
  uint32_t at = 0;
  while (at < total) {
    uint16_t want = static_cast<uint16_t>(std::min<uint32_t>(kReadPiece, total - at));
    uint16_t got = StreamRead(stream, at, want, block + at, want);
    // A zero-byte read is treated as failure as well, so a short file cannot make the loop spin
    // forever.
    if (got == kStreamFail || got == 0) {
      MemFree(kOwnerDevices, block);
      return Fail(kStDiskIo, file);
    }
    at += got;
  }
  block[total] = '\0';
  *out = block;
  *size = total;
  return 0;
}

UiWindow MakeButton(UiWindow parent, std::string_view caption, int id, int x, int height) {
  UiCreateParams p;
  p.class_name = "BUTTON";
  p.text = caption;
  p.style = kUiWsChild | kUiWsVisible | kUiWsTabStop | kUiBsPushButton;
  p.x = x;
  p.y = 0;
  // Each button is four characters wider than its caption.
  p.width = (static_cast<int>(caption.size()) + 4) * CharWidth();
  p.height = height;
  p.parent = parent;
  p.id = id;
  return UiCreateWindow(p);
}

// Builds and runs the window over the text. 0 or 179.
Status ShowText(const DeviceContext* ctx, std::string_view text, StrDesc file) {
  if (!UiIsUp()) return Fail(kStWindowsControl, file);
  int cw = CharWidth();
  int ch = CharHeight();
  UiRect area = ScreenArea();
  // For example, width 80 with 8-pixel characters gives 85 x 8 + 24 = 704 pixels. Page length 72
  // with 16-pixel lines gives 72 x 16 + 48 = 1200, then both are cut to the screen area.
  int width = ctx->width == 0 ? area.Width() : (ctx->width + 5) * cw + 24;
  int height = ctx->page_length == 0 ? area.Height() : ctx->page_length * ch + 48;
  width = std::min(width, area.Width());
  height = std::min(height, area.Height());
  int x = area.left + (area.Width() - width) / 2;
  int y = area.top + (area.Height() - height) / 2;
  UiWindow window = WindowCreate(kPreviewClass, Lit(kPreviewTitle),
                                 kUiWsPopup | kUiWsCaption | kUiWsSysMenu | 0x80, x, y, width,
                                 height, 0, PreviewProc);
  if (window == 0) return Fail(kStWindowsControl, Lit(kPreviewClass));
  if (UiGetWindowProc(window) != PreviewProc) UiSetWindowProc(window, PreviewProc);

  TempMarkValue mark = TempMark();
  StrDesc captions = DynGet(0, 9);
  if (captions.len == 0) captions = MsgGet("0020");
  // Copied so that the list functions below work on a copy of their own; the copy and every
  // caption are released at TempRelease.
  captions = StrCopy(captions);
  int bar = ch + 8;
  int bx = 0;
  uint16_t count = ListCount(captions, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    StrDesc caption = ListItem(captions, ',', i);
    UiWindow b = MakeButton(window, StrView(caption), kPreviewFirstButtonId + i - 1, bx, bar);
    // Advances by the placed width, so a button that could not be made leaves no gap.
    if (b) bx += UiGetPlacement(b).Width();
  }
  TempRelease(mark);

  UiRect client = UiGetClientRect(window);
  UiCreateParams p;
  p.class_name = "EDIT";
  p.text = text;
  p.style = kUiWsChild | kUiWsVisible | kUiWsVScroll | kUiWsHScroll | kUiEsMultiline |
            kUiEsAutoVScroll | kUiEsAutoHScroll | kUiEsReadOnly;
  p.x = 0;
  // The text box starts below the button row only when there are buttons.
  p.y = count > 0 ? bar : 0;
  p.width = client.Width();
  p.height = std::max(0, client.Height() - p.y);
  p.parent = window;
  p.id = kPreviewEditId;
  UiWindow edit = UiCreateWindow(p);
  if (edit) {
    // The limit is the text length plus one, capped to a positive int.
    UiEditSetLimit(edit, static_cast<int>(std::min<size_t>(text.size() + 1, 0x7FFFFFFF)));
    UiWndProc previous = UiSetWindowProc(edit, EditProc);
    // Keeps the real text box procedure even when the text box already runs EditProc.
    if (previous != EditProc) g_edit_previous = previous;
    UiSetFocus(edit);
  }
  MessageLoop(window);
  // A run whose input ended leaves the loop with the window still open.
  if (UiIsWindow(window)) UiDestroyWindow(window);
  return 0;
}

}  // namespace

Status PreviewShow(DeviceContext* ctx) {
  if (ctx == nullptr || !(ctx->kind & kDevScreen)) return Fail(kStFileNotInit, Lit("PreviewShow"));
  TempMarkValue mark = TempMark();
  StrDesc file = DeviceScreenFile(ctx);
  Status st = 0;
  if (ctx->handle < kStreamFirstFile || !StreamIsOpen(ctx->handle)) {
    st = Fail(kStDiskIo, file);
  } else {
    char* block = nullptr;
    uint32_t size = 0;
    st = ReadWhole(ctx->handle, file, &block, &size);
    if (st == 0) {
      st = ShowText(ctx, std::string_view(block, size), file);
      MemFree(kOwnerDevices, block);
    }
  }
  // The stream is closed whatever the outcome, also when ReadWhole or ShowText failed.
  if (ctx->handle >= kStreamFirstFile && ctx->handle < kStreamCount) StreamClose(ctx->handle);
  ctx->handle = 0;
  TempRelease(mark);
  return st;
}
