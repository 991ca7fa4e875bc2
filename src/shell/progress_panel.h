// The progress panel of the maintenance commands: one small top-most pop-up
// (class "STATIC", dialog frame, no owner, not a window of the window stack)
// that shows a few lines of text, centred on the screen, while data files are
// unlocked, rebuilt, backed up or restored.
//
// The work runs without pumping messages, so the panel is painted by
// ProgressShow itself each time its text changes. Lines are separated by CR.
// The panel is as wide as its longest line (at most the screen's width less
// 10 pixels) and as high as its lines plus three; it grows when a later text
// needs more room. Its window text is the text shown, so a transcript lists
// each change. Without the UI (tools, unit tests) nothing is shown. At most
// one panel exists. Callers: maintenance, start-up recovery.
#pragma once

#include "core/str_desc.h"
#include "platform/ui.h"

// Shows text in the panel, making the panel when there is none.
void ProgressShow(StrDesc text);

// Removes the panel; nothing when there is none.
void ProgressClose();

// The panel's window (0 when none), for tests.
UiWindow ProgressPanel();

// Forgets the panel (runtime shutdown, tests; the UI destroys the window).
void ProgressPanelReset();
