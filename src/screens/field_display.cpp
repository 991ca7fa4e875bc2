#include "screens/masks.h"

#include <cstring>

#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "screens/masks_internal.h"

// Type letters: fitting values to a field, the text shown for a stored value,
// the stored value of typed text, and typed numbers.

namespace {

constexpr uint16_t kNoFit = 0xFFFF;

bool IsDigitType(char type) {
  return type >= '1' && type <= '9';
}

// The letter that decides the handling: letters below "A" other than the
// digit types are whole numbers.
char Handling(char type) {
  return type < 'A' && !IsDigitType(type) ? 'N' : type;
}

bool IsTextFit(char type) {
  return type != '\0' && std::strchr("ABCPT", type) != nullptr;
}

StrDesc Blanks(uint16_t n) {
  return StrRepeat(Lit(" "), n);
}

// The value followed by blanks, cut to width (pushed).
StrDesc PadText(StrDesc value, uint16_t width) {
  if (StrIsError(value)) return value;
  char* p = TempAllocPtr(width, ' ');
  if (p == nullptr) return StrError(kStOutOfMemory);
  std::memcpy(p, value.ptr, value.len < width ? value.len : width);
  return StrMake(p, width);
}

// The decimals of a number type (0 for N).
int TypeDecimals(char type) {
  return IsDigitType(type) ? type - '0' : 0;
}

// A width that holds every digit of a number text of length n with d
// decimals, for the "do not fit" width.
uint16_t RoomFor(uint16_t n, int d) {
  const uint32_t w = static_cast<uint32_t>(n) + static_cast<uint32_t>(d) + 2u;
  return static_cast<uint16_t>(w > 0xFFFE ? 0xFFFE : w);
}

// True for a text of asterisks (blanks around them allowed): the display of
// a number its field cannot hold.
bool ShowsTooWide(StrDesc text) {
  const StrDesc t = StrTrim(text, 3);
  if (t.len == 0) return false;
  for (uint16_t i = 0; i < t.len; ++i) {
    if (t.ptr[i] != '*') return false;
  }
  return true;
}

}  // namespace

bool FmtTypeHoldsText(char type) {
  return type != '\0' && std::strchr("ABCDF", type) != nullptr;
}

bool FmtTypeEmptyIsZero(char type) {
  return type != '\0' && std::strchr("NL123456789", type) != nullptr;
}

int FmtTypeCode(char type) {
  static const char kCodes[] = "123456789ABCDFLNTV";
  const char* at = type != '\0' ? std::strchr(kCodes, type) : nullptr;
  return at == nullptr ? 0 : static_cast<int>(at - kCodes) + 1;
}

StrDesc FmtFit(char type, StrDesc value, uint16_t width) {
  if (StrIsError(value)) return value;
  const TempMarkValue mark = TempMark();
  if (type == 'V') return TempKeep(mark, Blanks(width));
  if (IsTextFit(type)) return TempKeep(mark, PadText(value, width));
  if ((type == 'D' || type == 'F') && width == 6 && value.len == 8) {
    return TempKeep(mark, StrCopy(StrSub(value, 2, 6)));
  }
  const StrDesc t = StrTrim(value, 3);
  if (t.len <= width) {
    char* p = TempAllocPtr(width, ' ');
    if (p == nullptr) return TempKeep(mark, StrError(kStOutOfMemory));
    std::memcpy(p + (width - t.len), t.ptr, t.len);
    return TempKeep(mark, StrMake(p, width));
  }
  // Too long: only a number with a point can be made to fit, by giving up
  // decimals. Its whole part (sign included) needs k places, and one at least
  // for the zero shown before the point; the decimals get what is left
  // after the point.
  const uint16_t k = StrFindChar(t, '.', 1);
  if (k == kNotFound || width < k) return TempKeep(mark, StrError(kStDataOutBound));
  const int whole = k == 0 ? 1 : k;
  const int decimals = width - whole - 1;
  const StrDesc mask = NumberMaskOf('#', width, decimals > 0 ? decimals : 0, '.');
  bool dropped = false;
  const StrDesc r = NumericMaskChecked(mask, t, true, &dropped);
  // Rounding may carry the whole part beyond the width ("99.6" in 2).
  if (dropped) return TempKeep(mark, StrError(kStDataOutBound));
  return TempKeep(mark, r);
}

StrDesc FmtDisplay(char type, StrDesc value, uint16_t width) {
  if (StrIsError(value)) return value;
  const TempMarkValue mark = TempMark();
  const char h = Handling(type);
  if (h == 'D' || h == 'F') {
    const int style = width == 8 ? 1 : width == 10 ? 2 : 0;
    if (style != 0 && (h == 'D' || value.len != 0)) return TempKeep(mark, DateFormat(value, style));
    return TempKeep(mark, width == kNoFit ? StrCopy(StrMake("", 0)) : Blanks(width));
  }
  if (h == 'L') {
    // A logical value is one character; a wider field holds it right-aligned
    // (FmtFit), so the first character that is not a blank is the value.
    const StrDesc t = StrTrim(value, 1);
    const char c = t.len != 0 ? t.ptr[0] : ' ';
    const int word = c == ' ' ? 1 : c == '1' ? 3 : 2;
    const StrDesc w = LocaleLogicalWord(word);
    return TempKeep(mark, width == kNoFit ? StrCopy(w) : PadText(w, width));
  }
  if (h == 'N' || IsDigitType(h)) {
    const StrDesc t = StrTrim(value, 3);
    const uint16_t w = width == kNoFit ? RoomFor(t.len, TypeDecimals(h)) : width;
    const StrDesc mask = FmtNumberMask(h, w, true);
    StrDesc r;
    if (LooksNumeric(t)) {
      bool dropped = false;
      r = NumericMaskChecked(mask, t, false, &dropped);
      // A number the width cannot hold is not shown with digits missing.
      if (dropped) r = StrRepeat(Lit("*"), w);
    } else {
      r = FmtMask(mask, t);
    }
    if (width == kNoFit) r = StrTrim(r, 1);
    return TempKeep(mark, r);
  }
  if (width != value.len && width != kNoFit) return TempKeep(mark, FmtFit(h, value, width));
  return TempKeep(mark, StrCopy(value));
}

StrDesc FmtParseInput(char type, StrDesc text, uint16_t width) {
  if (StrIsError(text)) return text;
  const TempMarkValue mark = TempMark();
  const char h = Handling(type);
  StrDesc r = text;
  if (h == 'B' || h == 'C') {
    r = StrKeepChars(text, Lit("0123456789 "));
    if (width != kNoFit) r = PadText(r, width);
    if (h == 'C' && !StrIsError(r) && StrTrim(r, 3).len != 0) {
      r = StrTranslate(r, Lit(" "), Lit("0"));
    }
  } else if (h == 'D' || h == 'F') {
    r = DateParse(text);
  } else if (h == 'L') {
    r = Lit(" ");
    if (text.len != 0) {
      char c = text.ptr[0];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      const uint16_t at = StrFindChar(LocaleLogicalLetters(), c, 1);
      if (at == 1) r = Lit("0");
      if (at == 2) r = Lit("1");
    }
  } else if (h == 'N' || IsDigitType(h)) {
    // Asterisks are how a number too wide for its field is shown: reading
    // them back would store zero in its place.
    if (ShowsTooWide(text)) return TempKeep(mark, StrError(kStDataOutBound));
    const StrDesc cleaned = FmtCleanNumber(text);
    const uint16_t w = width == kNoFit ? RoomFor(cleaned.len, TypeDecimals(h)) : width;
    bool dropped = false;
    r = NumericMaskChecked(FmtNumberMask(h, w, true), cleaned, true, &dropped);
    // The whole part needs the place of the point as well: fitted as a
    // number, or refused (168) when it cannot fit at all.
    if (dropped) r = FmtFit(h, cleaned, width);
    if (width == kNoFit) r = StrTrim(r, 1);
  }
  if (width != kNoFit) r = FmtFit(h, r, width);
  return TempKeep(mark, r);
}

bool FmtInputReadable(char type, StrDesc text) {
  if (StrIsError(text)) return false;
  const TempMarkValue mark = TempMark();
  const StrDesc t = StrTrim(text, 3);
  const char h = Handling(type);
  bool readable = true;
  if (t.len == 0) {
    readable = true;
  } else if (h == 'D' || h == 'F') {
    readable = StrTrim(DateParse(t), 3).len != 0;
  } else if (h == 'L') {
    char c = t.ptr[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const uint16_t at = StrFindChar(LocaleLogicalLetters(), c, 1);
    readable = at == 1 || at == 2;
    for (int word = 2; !readable && word <= 3; ++word) {
      readable = StrView(StrCase(StrTrim(LocaleLogicalWord(word), 3), 1)) == StrView(StrCase(t, 1));
    }
  } else if (h == 'N' || IsDigitType(h)) {
    bool whole = false;
    const StrDesc cleaned = CleanNumberRead(t, &whole);
    bool digit = false;
    for (uint16_t k = 0; k < cleaned.len; ++k)
      digit = digit || (cleaned.ptr[k] >= '0' && cleaned.ptr[k] <= '9');
    readable = whole && digit;
  }
  TempRelease(mark);
  return readable;
}

StrDesc FmtTyped(char type, StrDesc value, uint16_t width) {
  if (StrIsError(value)) return value;
  if (!IsDigitType(type)) return FmtFit(type, value, width);
  const TempMarkValue mark = TempMark();
  // The mask of the short form "<type><width>".
  bool dropped = false;
  StrDesc r = NumericMaskChecked(FmtNumberMask(type, width, true), value, true, &dropped);
  if (dropped) r = FmtFit(type, value, width);
  return TempKeep(mark, r);
}
