// What the parts of the screens module share and no caller needs.
#pragma once

#include <cstdint>

// Makes screen s current (the loader, after building or finding a screen).
void ScrSetCurrentScreen(uint16_t s);
// Makes window record w current (and its screen) without saving the record
// images of the window left; kScrNone or an index out of range: none.
void ScrMakeCurrent(uint16_t w);
// Forgets the Shift and Ctrl state and any open scanner sequence.
void ControlsForgetInput();
