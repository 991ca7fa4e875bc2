#include "screens/masks.h"

#include "core/dyn_strings.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "language/calendar.h"
#include "language/variables.h"

// Dates: the century rule, the order of day and month by language, typed
// dates and the display styles.

namespace {

bool DayFirst() {
  return ListFind(Lit("ES,FR,IT"), DynReady() ? DynGet(0, 4) : StrMake("", 0), ',') != 0;
}

// True when the text is a valid date written as eight digits.
bool IsDateText(StrDesc text) {
  if (text.len != 8) return false;
  for (uint16_t i = 0; i < 8; ++i) {
    if (text.ptr[i] < '0' || text.ptr[i] > '9') return false;
  }
  return DateIsValid(DatePart(text, kDateWhole));
}

}  // namespace

int DateCentury(int yy) {
  const int base = IntegerVar(kSysBYear);
  const int brk = IntegerVar(kSysBkYear);
  return yy < brk ? base + yy : base + yy - 100;
}

StrDesc DateOrdered(StrDesc year, StrDesc month, StrDesc day) {
  const TempMarkValue mark = TempMark();
  const StrDesc dash = Lit("-");
  StrDesc r = DayFirst() ? StrConcat(StrConcat(day, dash), StrConcat(StrConcat(month, dash), year))
                         : StrConcat(StrConcat(month, dash), StrConcat(StrConcat(day, dash), year));
  return TempKeep(mark, r);
}

StrDesc DateOrToday(StrDesc text) {
  if (StrIsError(text)) return text;
  if (text.len != 0 || TestBits(kSysAuxStat, 64)) return StrCopy(text);
  return DateText(DateToday());
}

StrDesc DateParse(StrDesc text) {
  if (StrIsError(text)) return text;
  const TempMarkValue mark = TempMark();
  StrDesc t = text;
  uint16_t at = StrFindAny(t, Lit("-./"), 0);
  if (at == kNotFound && t.len == 6) {
    // Six characters are always day, month and year.
    t = DateOrdered(StrSub(text, 4, 2), StrSub(text, 2, 2), StrSub(text, 0, 2));
    if (StrIsError(t)) return TempKeep(mark, t);
    at = StrFindChar(t, '-', 0);
  }
  if (at == kNotFound) {
    const StrDesc d = DateOrToday(t);
    if (StrIsError(d)) return TempKeep(mark, d);
    if (d.len == 0) return TempKeep(mark, StrRepeat(Lit(" "), 8));
    // Only a date already written as YYYYMMDD is taken as it stands: any
    // other text would be stored in a date field as it was typed.
    return TempKeep(mark, IsDateText(d) ? d : StrMake("", 0));
  }
  const char sep = t.ptr[at];
  // The year's length decides the century rule; blanks around it (an edit
  // text padded to its width) do not count.
  const StrDesc third = StrTrim(ListItem(t, sep, 3), 3);
  const int a = StrToInt(ListItem(t, sep, 1));
  const int b = StrToInt(ListItem(t, sep, 2));
  int c = StrToInt(third);
  if (third.len == 2) c = DateCentury(c);
  if (a == 0 || b == 0 || third.len == 0) return TempKeep(mark, StrMake("", 0));
  const int32_t n = DayFirst() ? c * 10000 + b * 100 + a : c * 10000 + a * 100 + b;
  return TempKeep(mark, DateText(n));
}

StrDesc DateFormat(StrDesc date, int style) {
  if (StrIsError(date)) return date;
  const TempMarkValue mark = TempMark();
  const StrDesc d = DateText(DatePart(DateOrToday(date), kDateWhole));
  if (StrIsError(d)) return TempKeep(mark, d);
  if (d.len != 8) {
    if (style == 1) return TempKeep(mark, StrRepeat(Lit(" "), 8));
    if (style == 2) return TempKeep(mark, StrRepeat(Lit(" "), 10));
    return TempKeep(mark, StrMake("", 0));
  }
  const StrDesc year = StrSub(d, 0, 4);
  const StrDesc month = StrSub(d, 4, 2);
  const StrDesc day = StrSub(d, 6, 2);
  switch (style) {
    case 0:
      return TempKeep(mark, d);
    case 1:
      return TempKeep(mark, DateOrdered(StrSub(year, 2, 2), month, day));
    case 2:
      return TempKeep(mark, DateOrdered(year, month, day));
    case 3:
    case 4: {
      StrDesc name = LocaleMonthName(StrToInt(month));
      if (style == 3) name = StrSub(name, 0, 3);
      const StrDesc pattern = style == 3 ? Lit("[M] [Y]") : LocaleLongDate();
      StrDesc r = StrReplace(pattern, Lit("[D]"), day, 1);
      r = StrReplace(r, Lit("[M]"), name, 1);
      r = StrReplace(r, Lit("[Y]"), year, 1);
      return TempKeep(mark, r);
    }
    default:
      return TempKeep(mark, StrMake("", 0));
  }
}
