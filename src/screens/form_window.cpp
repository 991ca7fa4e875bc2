/*
 * Sets up the layout override that forms use and sizes a form's window to it. FormFitWindow
 * measures the layout in force, so margins set by FormLayoutMargins beforehand are part of the
 * size.
 */
#include "screens/form_window.h"

#include <algorithm>

#include "screens/layout.h"
#include "shell/window_stack.h"

void FormLayoutMargins(int left, int top, int extra, int spacing) {
  // Copying the base grid into the override puts it in force, so the margins below land on the
  // override and not on the base.
  if (!LayoutOverrideInForce()) {
    const LayoutRecord base = LayoutBase();
    LayoutSetGrid(base.columns, base.rows, false);
  }
  LayoutSetMargins(left, top, extra, spacing);
}

void FormFitWindow(UiWindow window) {
  if (!UiIsWindow(window)) return;
  const CellSize grid = GridWindowSize(-1, -1);
  const UiRect area = ScreenArea();
  const uint32_t style = UiGetStyle(window);
  const int frame = 2 * UiGetMetric(UiMetric::kDialogFrame);
  const int caption = (style & kUiWsCaption) ? UiGetMetric(UiMetric::kCaptionHeight) : 0;
  const int client_w = std::max(1, std::min(grid.width, area.Width() - frame));
  const int client_h = std::max(1, std::min(grid.height, area.Height() - frame - caption));
  WindowPlace(window, kUiDefault, kUiDefault, client_w, client_h, grid.width, grid.height);
}
