// The renderer: draws the window model as a user sees it, onto a picture.
//
// One drawing of the whole screen (UiGetScreenRect) at a scale: the desktop,
// then every shown top-level window from the bottom of the z-order to the
// top (frame, title bar with the close box, client area, scroll bars, what
// the window procedure painted, then the controls in creation order), then
// the message box being answered, if any. Only the active window's title
// bar is lit. The built-in controls are drawn from their state in the model:
//   EDIT     sunken field, text aligned by its style (password texts as
//            stars), the selection and the caret when it has the focus, the
//            text shifted so that the caret stays in view, multi-line texts
//            from the top;
//   BUTTON   push buttons raised, pushed in while pressed, the default one
//            with a heavier border; check boxes with their box and mark;
//            buttons with an image (kUiBsBitmap and UiSetButtonImage) show
//            the image fitted inside, or their text when it cannot be read;
//            owner-drawn buttons show what was painted into them (their
//            text when nothing was); long labels wrap to the lines that fit;
//   STATIC   text aligned by its style, wrapped when the control is high
//            enough for more than one line;
//   LISTBOX  the rows from the first one shown, the selected row lit, and
//            its scroll bar.
// The control holding the focus is marked by a ring in the accent colour;
// disabled controls draw their text grey.
//
// Scaling: logical coordinate v is drawn at round(v * scale), so at scale 2
// every rectangle is exactly twice as large and a 240 x 294 screen fills
// 480 x 588 pixels; texts are drawn with the font sized for the scale (see
// ui_canvas.h), not stretched. Drawing reads the model and calls no window
// procedure, so it can happen at any time (a screenshot during a script step,
// a redraw while a procedure runs). Callers: the sdl backend, the `shot`
// step, the benchmark, the tests.
#pragma once

#include <string>

#include "platform/ui.h"
#include "platform/ui_backend.h"
#include "platform/ui_canvas.h"
#include "platform/ui_layout.h"

// Colours of the drawing (0xRRGGBB).
inline constexpr uint32_t kUiColorDesktop = 0x2F3B45;
inline constexpr uint32_t kUiColorFace = 0xF0F0F0;
inline constexpr uint32_t kUiColorFrame = 0x4A4A4A;
inline constexpr uint32_t kUiColorCaption = 0x1F5FA8;          // the active window
inline constexpr uint32_t kUiColorCaptionInactive = 0xA3ADB8;  // the others
inline constexpr uint32_t kUiColorCaptionText = 0xFFFFFF;
inline constexpr uint32_t kUiColorButton = 0xE1E4E8;
inline constexpr uint32_t kUiColorButtonPressed = 0xB3BDC8;
inline constexpr uint32_t kUiColorBorder = 0x7A7A7A;
inline constexpr uint32_t kUiColorDefaultBorder = 0x202020;
inline constexpr uint32_t kUiColorAccent = 0x1F6FD0;  // focus ring, selection
inline constexpr uint32_t kUiColorField = 0xFFFFFF;
inline constexpr uint32_t kUiColorFieldReadOnly = 0xF7F7F7;
inline constexpr uint32_t kUiColorText = 0x000000;
inline constexpr uint32_t kUiColorTextDisabled = 0x8A8A8A;
inline constexpr uint32_t kUiColorSelectionText = 0xFFFFFF;
inline constexpr uint32_t kUiColorSelectionInactive = 0xCCD6E0;
inline constexpr uint32_t kUiColorTrack = 0xE6E6E6;
inline constexpr uint32_t kUiColorThumb = 0xB4B4B4;
inline constexpr uint32_t kUiColorClose = 0xC0392B;

// The device coordinate of logical coordinate v at a scale.
int UiScaled(int v, double scale);

// Draws the screen at a scale into *out, which is resized to the screen's
// size times the scale. Returns false (and leaves *out empty) when the UI
// is down or the scale is not positive.
bool UiRenderScreen(double scale, UiPixels* out);

// Where the parts of a message box lie on the screen (logical pixels), laid
// out with the box's font as it is drawn.
UiBoxLayout UiLayoutOpenBox(const UiBoxState& box);

// Draws the screen at its logical size and writes it to a PNG file (a
// native path). Returns false when the picture cannot be made or written.
bool UiShotPng(const std::string& native_path);
