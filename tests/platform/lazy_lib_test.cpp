// The loader of optional libraries: a library or a function that is missing
// fails with a message naming it, and every later load fails the same way
// without trying again; a load that succeeds resolves once.
#include "platform/lazy_lib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using lazy_lib::LazyLibraries;

// Counts resolver calls, so the tests can check that LoadOnce resolves at most once per set.
int g_resolves = 0;
double (*g_cos)(double) = nullptr;

constexpr const char* kLibm[] = {"libm.so.6"};
constexpr const char* kMissing[] = {"libm.so.6", "libquillon-missing.so.0"};

// A resolver gets the opened handles in the order of the soname array and reports a failure
// through error via lazy_lib::Find.
bool ResolveCos(void* const* handles, std::string* error) {
  ++g_resolves;
  g_cos = reinterpret_cast<double (*)(double)>(lazy_lib::Find(handles[0], kLibm[0], "cos", error));
  return g_cos != nullptr;
}

bool ResolveMissingFunction(void* const* handles, std::string* error) {
  ++g_resolves;
  return lazy_lib::Find(handles[0], kLibm[0], "quillon_no_such_function", error) != nullptr;
}

TEST(LazyLib, ALoadThatSucceedsResolvesOnce) {
  g_resolves = 0;
  LazyLibraries set(kLibm, 1, ResolveCos);
  std::string error;
  EXPECT_TRUE(lazy_lib::LoadOnce(set, &error));
  EXPECT_TRUE(lazy_lib::LoadOnce(set, &error));
  EXPECT_EQ(g_resolves, 1);
  EXPECT_EQ(error, "");
  ASSERT_NE(g_cos, nullptr);
  EXPECT_EQ(g_cos(0.0), 1.0);
}

// A missing library means the resolver is never called (0 resolves). A missing function means it
// is called once. Either failure is remembered: the second LoadOnce fails with the same start of
// message without resolving again, and a null error pointer is accepted.
TEST(LazyLib, WhatIsMissingIsNamedAndNotTriedAgain) {
  const struct {
    const char* what;
    const char* const* sonames;
    size_t count;
    LazyLibraries::Resolver resolve;
    std::string error_starts;
    int resolves;
  } cases[] = {
      {"a library", kMissing, 2, ResolveCos, "cannot load libquillon-missing.so.0: ", 0},
      {"a function", kLibm, 1, ResolveMissingFunction, "libm.so.6 has no quillon_no_such_function",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_resolves = 0;
    LazyLibraries set(c.sonames, c.count, c.resolve);
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string error;
      EXPECT_FALSE(lazy_lib::LoadOnce(set, &error));
      EXPECT_EQ(error.rfind(c.error_starts, 0), 0u) << error;
    }
    EXPECT_EQ(g_resolves, c.resolves);
    EXPECT_FALSE(lazy_lib::LoadOnce(set, nullptr));
  }
}

}  // namespace
