// The SDL2 libraries (SDL2, SDL2_ttf, SDL2_image), loaded on first use.
//
// A run that opens no window and draws no picture (the tools, a headless
// run that takes no screenshot) never loads them: linked directly, they and
// the forty-odd libraries they need were loaded at every start of every
// program, half of what `quillon-eval` spent on a short input.
//
// Every function the platform layer calls is a pointer of its own type in
// namespace sdl, named as the library names it (sdl::SDL_CreateWindow,
// sdl::TTF_OpenFont ...), filled by Load. Nothing may be called before Load
// has returned true; after a failed Load every later Load fails the same way
// without trying again. The libraries stay loaded until the process ends.
//
// Callers: ui_canvas.cpp and ui_sdl.cpp, the only files that use SDL.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <string>

// X(library, function) for every function used; library 0 is SDL2, 1 is
// SDL2_ttf, 2 is SDL2_image.
#define QUILLON_SDL_FUNCTIONS(X)           \
  X(0, SDL_AllocRW)                        \
  X(0, SDL_ConvertSurfaceFormat)           \
  X(0, SDL_CreateRGBSurfaceWithFormatFrom) \
  X(0, SDL_CreateWindow)                   \
  X(0, SDL_DestroyWindow)                  \
  X(0, SDL_FillRect)                       \
  X(0, SDL_FreeRW)                         \
  X(0, SDL_FreeSurface)                    \
  X(0, SDL_GetDisplayUsableBounds)         \
  X(0, SDL_GetCurrentVideoDriver)          \
  X(0, SDL_GetError)                       \
  X(0, SDL_GetMouseState)                  \
  X(0, SDL_GetNumVideoDisplays)            \
  X(0, SDL_GetTicks64)                     \
  X(0, SDL_GetWindowDisplayIndex)          \
  X(0, SDL_GetWindowSurface)               \
  X(0, SDL_InitSubSystem)                  \
  X(0, SDL_LockSurface)                    \
  X(0, SDL_MapRGB)                         \
  X(0, SDL_PeepEvents)                     \
  X(0, SDL_PollEvent)                      \
  X(0, SDL_Quit)                           \
  X(0, SDL_RaiseWindow)                    \
  X(0, SDL_SetHint)                        \
  X(0, SDL_SetSurfaceBlendMode)            \
  X(0, SDL_SetWindowPosition)              \
  X(0, SDL_SetWindowSize)                  \
  X(0, SDL_SetWindowTitle)                 \
  X(0, SDL_StartTextInput)                 \
  X(0, SDL_UnlockSurface)                  \
  X(0, SDL_UpdateWindowSurface)            \
  X(0, SDL_UpperBlit)                      \
  X(0, SDL_WaitEventTimeout)               \
  X(1, TTF_CloseFont)                      \
  X(1, TTF_FontHeight)                     \
  X(1, TTF_Init)                           \
  X(1, TTF_OpenFont)                       \
  X(1, TTF_Quit)                           \
  X(1, TTF_RenderUTF8_Blended)             \
  X(1, TTF_SetFontStyle)                   \
  X(1, TTF_SizeUTF8)                       \
  X(2, IMG_Load)                           \
  X(2, IMG_Quit)                           \
  X(2, IMG_SavePNG_RW)

namespace sdl {

#define QUILLON_SDL_DECLARE(library, name) extern decltype(&::name) name;
QUILLON_SDL_FUNCTIONS(QUILLON_SDL_DECLARE)
#undef QUILLON_SDL_DECLARE

// Loads the three libraries and every function above, once. True when all
// are there; false, with *error (when given) naming the library or function
// that is missing and why, when any is not.
bool Load(std::string* error = nullptr);

// True once Load has succeeded.
bool Loaded();

}  // namespace sdl
