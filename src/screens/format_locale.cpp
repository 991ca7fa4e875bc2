#include "screens/masks.h"

#include <cstring>

#include "core/dyn_strings.h"
#include "core/messages.h"
#include "core/str_lib.h"
#include "core/token_list.h"

// The locale text of the formatting module: which text is the locale, and
// the pieces read from it. The pieces are read from the text on every call;
// the text is short and the reads are scans of a few dozen bytes.

const char kDefaultLocale[] = ".,'0123456789.-D',' NY','  ,NO,YES'";

namespace {

bool g_locale_refreshed = false;

// The item (0, 0) when LocaleRefresh made it the locale; else empty.
StrDesc StoredLocale() {
  if (!g_locale_refreshed || !DynReady()) return StrMake("", 0);
  return DynGet(0, 0);
}

// The number part of the locale text (up to the first NUL byte); the built-in
// default when the stored one is too short to name its two characters.
StrDesc NumberLocale() {
  StrDesc l = StoredLocale();
  if (l.len != 0) {
    const void* nul = std::memchr(l.ptr, '\0', l.len);
    if (nul != nullptr) l.len = static_cast<uint16_t>(static_cast<const char*>(nul) - l.ptr);
    if (l.len >= 2) return l;
  }
  return Lit(kDefaultLocale);
}

// The date part of the locale text (after the first NUL, up to the next one),
// or message 0117 when there is none.
StrDesc DateLocale() {
  const StrDesc l = StoredLocale();
  if (l.len != 0) {
    const void* nul = std::memchr(l.ptr, '\0', l.len);
    if (nul != nullptr) {
      const char* start = static_cast<const char*>(nul) + 1;
      uint16_t n = static_cast<uint16_t>(l.ptr + l.len - start);
      const void* end = std::memchr(start, '\0', n);
      if (end != nullptr) n = static_cast<uint16_t>(static_cast<const char*>(end) - start);
      if (n != 0) return StrMake(start, n);
    }
  }
  return MsgGet("0117");
}

// Quoted comma item n of the number part after its two leading characters.
StrDesc NumberItem(uint16_t n) {
  return StrNormalize(ListItem(StrSub(NumberLocale(), 2, 0xFFFF), ',', n));
}

}  // namespace

void LocaleRefresh() {
  g_locale_refreshed = true;
}
void LocaleReset() {
  g_locale_refreshed = false;
}

char LocaleDecimal() {
  return NumberLocale().ptr[0];
}
char LocaleThousands() {
  return NumberLocale().ptr[1];
}

StrDesc LocaleNumericInput() {
  return NumberItem(1);
}

StrDesc LocaleLogicalLetters() {
  return NumberItem(2);
}

StrDesc LocaleLogicalWord(int n) {
  if (n < 1 || n > 3) return StrMake("", 0);
  return ListItem(NumberItem(3), ',', static_cast<uint16_t>(n));
}

StrDesc LocaleMonthName(int month) {
  if (month < 1 || month > 12) return StrMake("", 0);
  const StrDesc names = StrNormalize(ListItem(DateLocale(), ',', 1));
  return ListItem(names, ',', static_cast<uint16_t>(month));
}

StrDesc LocaleLongDate() {
  return StrNormalize(ListItem(DateLocale(), ',', 2));
}
