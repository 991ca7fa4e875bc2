#include "platform/sdl_lib.h"

#include <dlfcn.h>

namespace sdl {

#define QUILLON_SDL_DEFINE(library, name) decltype(&::name) name = nullptr;
QUILLON_SDL_FUNCTIONS(QUILLON_SDL_DEFINE)
#undef QUILLON_SDL_DEFINE

namespace {

// The sonames of the Debian packages' runtime libraries (libsdl2-2.0-0,
// libsdl2-ttf-2.0-0, libsdl2-image-2.0-0).
constexpr const char* kLibraries[] = {"libSDL2-2.0.so.0", "libSDL2_ttf-2.0.so.0",
                                      "libSDL2_image-2.0.so.0"};

enum class State { kNotTried, kLoaded, kFailed };
State g_state = State::kNotTried;
std::string g_error;

bool LoadAll() {
  void* handles[3] = {};
  for (int i = 0; i < 3; ++i) {
    handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_GLOBAL);
    if (handles[i] == nullptr) {
      const char* why = dlerror();
      g_error = std::string("cannot load ") + kLibraries[i] + (why ? std::string(": ") + why : "");
      return false;
    }
  }
#define QUILLON_SDL_RESOLVE(library, fn)                             \
  name = #fn;                                                        \
  fn = reinterpret_cast<decltype(fn)>(dlsym(handles[library], #fn)); \
  if (fn == nullptr) {                                               \
    g_error = std::string(kLibraries[library]) + " has no " + name;  \
    return false;                                                    \
  }
  const char* name = nullptr;
  QUILLON_SDL_FUNCTIONS(QUILLON_SDL_RESOLVE)
#undef QUILLON_SDL_RESOLVE
  return true;
}

}  // namespace

bool Load(std::string* error) {
  if (g_state == State::kNotTried) g_state = LoadAll() ? State::kLoaded : State::kFailed;
  if (g_state == State::kFailed && error != nullptr) *error = g_error;
  return g_state == State::kLoaded;
}

bool Loaded() {
  return g_state == State::kLoaded;
}

}  // namespace sdl
