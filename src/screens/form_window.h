// Helpers shared by the Accept forms and the data windows: the layout they
// lay their fields out in, and fitting their window to it.
//
// Forms and data windows set margins and a grid of their own. They do it on
// the layout override (layout.h), never on the base layout, which the menus
// and every later window keep using; closing the form's window record resets
// the override (ScrClose).
#pragma once

#include "platform/ui.h"

// Makes the override the layout in force (a copy of the base when it is not
// in force yet) and sets its margins; -1 leaves a value as it is.
void FormLayoutMargins(int left, int top, int extra, int spacing);

// Resizes and re-centres a top-level window so that its client area shows
// the grid of the layout in force (clipped to the screen, with scroll bars
// for the rest), as WindowOfClass sizes a new one.
void FormFitWindow(UiWindow window);
