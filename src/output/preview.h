// The preview window: what a report printed to the screen device, shown in
// a read-only scrolling text box once the report is finished.
//
// The window (class "Report", title "ReportWin") is a pop-up with caption
// and close box owned by the top window of the window stack, which is
// disabled while it is open; it is as wide as the device width plus 5
// characters (plus 24 pixels) and as high as the page length in lines (plus
// 48 pixels), each limited by the screen (a width or page length of 0 takes
// the whole screen). A row of buttons at the top carries the captions of
// the comma list DynStrings (0, 9), or "Cancelar" (message 0020) when that
// is empty; their identifiers start at 3,000. Below them the text box
// (identifier kPreviewEditId) holds the whole file. Pressing a button stores
// its index (identifier - 3,000) in _CUREDFLD and closes the window; Escape
// in the text box, or the close box, closes it without touching _CUREDFLD.
// The window runs modally; when it closes, the window below is enabled
// again.
//
// Callers: DeviceFinish of the screen kind.
#pragma once

#include <cstdint>

#include "core/str_desc.h"
#include "output/device.h"

constexpr uint32_t kPreviewMaxBytes = 67108863;
constexpr int kPreviewFirstButtonId = 3000;
constexpr int kPreviewEditId = 2999;
extern const char kPreviewClass[];  // "Report"
extern const char kPreviewTitle[];  // "ReportWin"

// Shows the screen device's temporary file (ctx->handle), then closes its
// stream (the handle becomes 0; the file itself is removed by DeviceClose).
// 0 when the window was shown and closed; 146 when the file is larger than
// kPreviewMaxBytes; 130 when it cannot be read; 145 when no memory can be
// had for it; 179 when the window cannot be made (the UI is not up). On every
// failure the stream is closed too and the detail names the file.
Status PreviewShow(DeviceContext* ctx);
