/*
 * Defines one null function pointer for each entry of QUILLON_SDL_FUNCTIONS and gives lazy_lib the
 * three SDL sonames with a resolver that fills them. Load hands the work to lazy_lib::LoadOnce,
 * and Loaded only compares the shared state with kLoaded.
 */
#include "platform/sdl_lib.h"

#include <iterator>

#include "platform/lazy_lib.h"

namespace sdl {

#define QUILLON_SDL_DEFINE(library, name) decltype(&::name) name = nullptr;
QUILLON_SDL_FUNCTIONS(QUILLON_SDL_DEFINE)
#undef QUILLON_SDL_DEFINE

namespace {

// The sonames of the Debian packages' runtime libraries (libsdl2-2.0-0,
// libsdl2-ttf-2.0-0, libsdl2-image-2.0-0).
constexpr const char* kLibraries[] = {"libSDL2-2.0.so.0", "libSDL2_ttf-2.0.so.0",
                                      "libSDL2_image-2.0.so.0"};

bool Resolve(void* const* handles, std::string* error) {
  // One QUILLON_LAZY_RESOLVE expansion per listed function; true only once every expansion has
  // passed.
  QUILLON_SDL_FUNCTIONS(QUILLON_LAZY_RESOLVE)
  return true;
}

lazy_lib::LazyLibraries g_libraries(kLibraries, std::size(kLibraries), Resolve);

}  // namespace

bool Load(std::string* error) {
  return lazy_lib::LoadOnce(g_libraries, error);
}

bool Loaded() {
  return g_libraries.state == lazy_lib::LazyLibraries::State::kLoaded;
}

}  // namespace sdl
