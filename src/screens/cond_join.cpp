#include "screens/masks.h"

#include "core/str_lib.h"
#include "core/temp_stack.h"

// Joining two conditions of a record selection. A condition written as
// "1&&..." stands alone: it replaces whatever it would be joined with.

namespace {

bool Overrides(StrDesc c) {
  return c.len >= 3 && c.ptr[0] == '1' && c.ptr[1] == '&' && c.ptr[2] == '&';
}

}  // namespace

StrDesc CondJoin(StrDesc a, StrDesc joiner, StrDesc b) {
  if (StrIsError(a)) return a;
  if (StrIsError(joiner)) return joiner;
  if (StrIsError(b)) return b;
  const TempMarkValue mark = TempMark();
  if (Overrides(a)) {
    a = StrSub(a, 3, 0xFFFF);
    b = StrMake("", 0);
  } else if (Overrides(b)) {
    b = StrSub(b, 3, 0xFFFF);
    a = StrMake("", 0);
  }
  if (a.len == 0) return TempKeep(mark, StrCopy(b));
  if (b.len == 0) return TempKeep(mark, StrCopy(a));
  StrDesc r = StrConcat(StrWrap(a, '('), joiner);
  return TempKeep(mark, StrConcat(r, StrWrap(b, '(')));
}
