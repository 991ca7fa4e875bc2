/*
 * Loads a LazyLibraries set on the first LoadOnce: it opens each soname in order, runs the set's
 * resolver on the handles, and stores the outcome in the set's state so that later calls only
 * report it. Find serves resolvers one symbol at a time.
 */
#include "platform/lazy_lib.h"

#include <dlfcn.h>

#include <vector>

namespace lazy_lib {

namespace {

bool OpenAndResolve(LazyLibraries& set) {
  std::vector<void*> handles(set.count, nullptr);
  for (size_t i = 0; i < set.count; ++i) {
    handles[i] = dlopen(set.sonames[i], RTLD_NOW | RTLD_GLOBAL);
    if (handles[i] == nullptr) {
      // This is read at once, since dlerror reports the latest failure and then clears it.
      const char* why = dlerror();
      set.error = std::string("cannot load ") + set.sonames[i] +
                  (why ? std::string(": ") + why : std::string());
      return false;
    }
  }
  return set.resolve(handles.data(), &set.error);
}

}  // namespace

bool LoadOnce(LazyLibraries& set, std::string* error) {
  using State = LazyLibraries::State;
  if (set.state == State::kNotTried) {
    set.state = OpenAndResolve(set) ? State::kLoaded : State::kFailed;
  }
  if (set.state == State::kFailed && error != nullptr) *error = set.error;
  return set.state == State::kLoaded;
}

void* Find(void* handle, const char* soname, const char* function, std::string* error) {
  void* address = dlsym(handle, function);
  if (address == nullptr && error != nullptr) {
    *error = std::string(soname) + " has no " + function;
  }
  return address;
}

}  // namespace lazy_lib
