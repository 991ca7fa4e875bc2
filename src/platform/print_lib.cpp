/*
 * Defines one null function pointer for each entry of QUILLON_PRINT_FUNCTIONS and gives lazy_lib
 * the three sonames with a resolver that fills those pointers. Load and Loaded only forward to
 * that single library set or read its state.
 */
#include "platform/print_lib.h"

#include <iterator>

#include "platform/lazy_lib.h"

namespace print_lib {

#define QUILLON_PRINT_DEFINE(library, name) decltype(&::name) name = nullptr;
QUILLON_PRINT_FUNCTIONS(QUILLON_PRINT_DEFINE)
#undef QUILLON_PRINT_DEFINE

namespace {

// The sonames of the Debian packages' runtime libraries (libcups2,
// libcairo2, libfontconfig1).
constexpr const char* kLibraries[] = {"libcups.so.2", "libcairo.so.2", "libfontconfig.so.1"};

bool Resolve(void* const* handles, std::string* error) {
  // Expands QUILLON_LAZY_RESOLVE once per listed function, in the list's order.
  QUILLON_PRINT_FUNCTIONS(QUILLON_LAZY_RESOLVE)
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

}  // namespace print_lib
