// Shared libraries opened on first use, for the platform layer's optional
// libraries: the window's (sdl_lib) and the printing and font libraries
// (print_lib). A program that never needs them never loads them, nor the
// dozens of libraries they need in turn.
//
// A LazyLibraries names its libraries (sonames, opened in order with every
// symbol bound at once and visible to those opened after) and a resolver
// that fills the caller's function pointers from the handles. LoadOnce tries
// once per process: after a failure every later call fails the same way
// without trying again. Handles are never closed.
//
// Callers: sdl_lib.cpp and print_lib.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace lazy_lib {

struct LazyLibraries {
  // Fills the function pointers from handles[0..count); false, with *error
  // saying what is missing, when one cannot be found.
  using Resolver = bool (*)(void* const* handles, std::string* error);
  LazyLibraries(const char* const* sonames_in, size_t count_in, Resolver resolve_in)
      : sonames(sonames_in), count(count_in), resolve(resolve_in) {}

  const char* const* sonames;
  size_t count;
  Resolver resolve;
  // Set by LoadOnce.
  enum class State { kNotTried, kLoaded, kFailed } state = State::kNotTried;
  std::string error;
};

// Opens the libraries and resolves their functions the first time; true when
// they are loaded. False, with *error (when given) "cannot load SONAME: why"
// or what the resolver said, when they are not.
bool LoadOnce(LazyLibraries& set, std::string* error);

// The address of `function` in `handle` (the library opened as `soname`);
// null, with *error "SONAME has no FUNCTION", when it has none.
void* Find(void* handle, const char* soname, const char* function, std::string* error);

}  // namespace lazy_lib

// For a resolver: sets the pointer `fn` (named as the library names the
// function) from handles[library], or returns false. Expects `handles`,
// `error` and the sonames array `kLibraries` in scope.
#define QUILLON_LAZY_RESOLVE(library, fn)                                   \
  fn = reinterpret_cast<decltype(fn)>(                                      \
      ::lazy_lib::Find(handles[library], kLibraries[library], #fn, error)); \
  if (fn == nullptr) return false;
