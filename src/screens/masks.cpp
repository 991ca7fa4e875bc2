#include "screens/masks.h"

#include <cstring>

#include "core/dyn_strings.h"
#include "core/fixed_point.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "screens/masks_internal.h"

// Masks: cleaning typed numbers, laying values into numeric and text masks,
// and building masks from type letters and short mask forms.

namespace {

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsPlaceholderDigit(char c) {
  return c == '#' || c == '0';
}

// The layout of a numeric mask's placeholders from `start` to `last` (the
// last '#' or '0', fixed once found: giving up decimals moves the point
// towards it, and a point that reaches it is a place like any other).
struct MaskShape {
  int last = -1;   // the last '#' or '0'
  int point = -1;  // the last '.' from start to last
  int decimals = 0;
  int commas = 0;
};

int LastPlaceholder(const char* m, int start, int len) {
  for (int k = len - 1; k >= start; --k) {
    if (IsPlaceholderDigit(m[k])) return k;
  }
  return -1;
}

MaskShape Shape(const char* m, int start, int last) {
  MaskShape s;
  s.last = last;
  if (last < 0) return s;
  for (int k = last; k >= start; --k) {
    if (m[k] == '.') {
      s.point = k;
      break;
    }
  }
  s.decimals = s.point >= 0 ? last - s.point : 0;
  for (int k = start; k <= last; ++k) {
    if (m[k] == ',') ++s.commas;
  }
  return s;
}

// Places for whole digits (the sign included): those before the point, or
// all of them without one.
int WholePlaces(const MaskShape& s, int start) {
  return s.point >= 0 ? s.point - start - s.commas : s.last + 1 - start - s.commas;
}

// A number text measured: sign, decimals (characters after the first "."),
// whole length (sign included, point and decimals excluded).
struct ValueShape {
  bool negative = false;
  int decimals = 0;
  int whole = 0;
};

ValueShape Measure(StrDesc v) {
  ValueShape s;
  s.negative = v.len != 0 && v.ptr[0] == '-';
  const void* dot = v.len ? std::memchr(v.ptr, '.', v.len) : nullptr;
  const int d = dot ? static_cast<int>(static_cast<const char*>(dot) - v.ptr) : -1;
  s.decimals = d >= 0 ? v.len - d - 1 : 0;
  s.whole = d >= 0 ? d : v.len;
  return s;
}

// True for [-]digits[.digits].
bool IsPlainNumber(StrDesc v) {
  uint16_t i = v.len != 0 && v.ptr[0] == '-' ? 1 : 0;
  bool point = false;
  for (; i < v.len; ++i) {
    if (v.ptr[i] == '.' && !point) {
      point = true;
    } else if (!IsDigit(v.ptr[i])) {
      return false;
    }
  }
  return true;
}

// The number text rounded half away from zero to `decimals` decimals, written
// without trailing fraction zeros and without zeros before the point ("0"
// for zero). Plain number texts are rounded digit by digit, so no precision
// is lost whatever their length; others ("1.5D2") are read as numbers.
StrDesc RoundText(StrDesc v, int decimals) {
  if (!IsPlainNumber(v)) {
    const StrDesc r = NumFormat(NumParseDecimals(v, decimals), decimals);
    return !StrIsError(r) && r.len == 0 ? StrChar('0') : r;
  }
  const bool negative = v.len != 0 && v.ptr[0] == '-';
  const StrDesc body = StrSub(v, negative ? 1 : 0, 0xFFFF);
  const uint16_t dot = StrFindChar(body, '.', 1);
  const StrDesc whole = dot == kNotFound ? body : StrSub(body, 0, dot);
  const StrDesc fraction = dot == kNotFound ? StrMake("", 0) : StrSub(body, dot + 1, 0xFFFF);
  const uint16_t kept = static_cast<uint16_t>(decimals < fraction.len ? decimals : fraction.len);
  // A carry place, the whole digits, the kept decimals.
  const uint32_t n = 1u + whole.len + kept;
  if (n > 0xFFFF) return StrError(146);
  char* digits = TempAllocPtr(static_cast<uint16_t>(n), '0');
  if (digits == nullptr) return StrError(145);
  std::memcpy(digits + 1, whole.ptr, whole.len);
  std::memcpy(digits + 1 + whole.len, fraction.ptr, kept);
  if (kept < fraction.len && fraction.ptr[kept] >= '5') {
    uint32_t i = n - 1;
    while (digits[i] == '9')
      digits[i--] = '0';
    digits[i] = static_cast<char>(digits[i] + 1);
  }
  const uint32_t point = 1u + whole.len;
  uint32_t first = 0;
  while (first < point && digits[first] == '0')
    ++first;
  uint32_t end = n;
  while (end > point && digits[end - 1] == '0')
    --end;
  if (first == point && end == point) return StrChar('0');
  StrDesc r = StrConcat(negative ? Lit("-") : StrMake("", 0),
                        StrMake(digits + first, static_cast<uint16_t>(point - first)));
  if (end > point) {
    r = StrConcat(StrConcat(r, Lit(".")),
                  StrMake(digits + point, static_cast<uint16_t>(end - point)));
  }
  return r;
}

// True when exactly three digits start at `at` (no digit follows them).
bool GroupOfThree(StrDesc t, uint16_t at) {
  if (t.len < 3 || at > t.len - 3) return false;
  for (uint16_t k = at; k < at + 3; ++k) {
    if (!IsDigit(t.ptr[k])) return false;
  }
  return at + 3 == t.len || !IsDigit(t.ptr[at + 3]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces

bool LooksNumeric(StrDesc value) {
  for (uint16_t k = 0; k < value.len; ++k) {
    const char c = value.ptr[k];
    if (c == '\0' || std::strchr(".-1234567890,D ", c) == nullptr) return false;
  }
  return true;
}

StrDesc NumberMaskOf(char placeholder, uint16_t width, int decimals, char point) {
  char* p = TempAllocPtr(width, static_cast<uint8_t>(placeholder));
  if (p == nullptr) return StrError(145);
  if (decimals > 0 && decimals + 1 < width) p[width - decimals - 1] = point;
  return StrMake(p, width);
}

// ---------------------------------------------------------------------------
// Typed numbers

StrDesc FmtCleanNumber(StrDesc text) {
  bool whole = false;
  return CleanNumberRead(text, &whole);
}

StrDesc CleanNumberRead(StrDesc text, bool* whole) {
  *whole = false;
  if (StrIsError(text)) return text;
  const TempMarkValue mark = TempMark();
  const StrDesc t = StrTrim(text, 3);
  const StrDesc set = LocaleNumericInput();
  const char dec = LocaleDecimal();
  const char thousands = LocaleThousands();
  // Thousands separators are left out before a decimal character typed
  // after them: "1.234,5" is 1234.5 in the Spanish locale, while a lone "."
  // stays a decimal point there ("12.5" typed on a keypad). A separator that
  // is never part of a number ("," in the default locale) is also left out
  // where it groups digits, after a digit and before exactly three: "1,234"
  // is 1234, not 1; anywhere else it ends the number ("12,5" is 12).
  const uint16_t last_dec = dec == thousands ? kNotFound : StrFindLastChar(t, dec, 1);
  const bool separator_only = thousands != dec && thousands != '.' &&
                              (set.len == 0 || std::memchr(set.ptr, thousands, set.len) == nullptr);
  char out[20];
  uint16_t n = 0;
  uint16_t i = 0;
  for (; i < t.len && n < 20; ++i) {
    const char c = t.ptr[i];
    if (c == thousands && last_dec != kNotFound && i < last_dec) continue;
    if (c == thousands && separator_only && n != 0 && IsDigit(out[n - 1]) &&
        GroupOfThree(t, i + 1)) {
      continue;
    }
    if (c != '.' && (set.len == 0 || std::memchr(set.ptr, c, set.len) == nullptr)) break;
    if (c == '-' && n != 0) break;
    if (n == 0 && c == '0' && i + 1 < t.len && t.ptr[i + 1] != dec) continue;
    out[n++] = c == dec ? '.' : c;
  }
  *whole = i == t.len;
  return TempKeep(mark, StrMake(out, n));
}

// ---------------------------------------------------------------------------
// Numeric masks

StrDesc NumericMaskChecked(StrDesc mask, StrDesc value, bool plain, bool* dropped) {
  *dropped = false;
  if (StrIsError(mask)) return mask;
  if (StrIsError(value)) return value;
  const TempMarkValue mark = TempMark();
  const char dec = plain ? '.' : LocaleDecimal();
  const char sep = plain ? ',' : LocaleThousands();
  const StrDesc r = StrCopy(mask);
  if (StrIsError(r)) return TempKeep(mark, r);
  char* m = r.ptr;
  const int len = r.len;

  // The value trimmed, without trailing characters that are not digits.
  StrDesc original = StrTrim(value, 3);
  while (original.len != 0 && !IsDigit(original.ptr[original.len - 1]))
    --original.len;
  const bool value_empty = original.len == 0;

  // Anything before the first '#' or '0' is a literal prefix.
  int start = -1;
  for (int k = 0; k < len; ++k) {
    if (IsPlaceholderDigit(m[k])) {
      start = k;
      break;
    }
  }
  if (start < 0) {
    // No place at all: a value is lost whole.
    *dropped = !value_empty;
    return TempKeep(mark, r);
  }

  const int last = LastPlaceholder(m, start, len);
  MaskShape s = Shape(m, start, last);
  const ValueShape given = Measure(original);
  bool group_digits = s.commas > 0;
  StrDesc v = original;
  ValueShape vs = given;
  int need = given.whole;
  // Whole digits beyond the mask's places take the separators' places, then
  // decimal places one by one: the places up to the last are moved one to
  // the right, the first staying, until the point has left the mask. Rounding
  // may carry into one more whole digit ("9.996" in "#.##"), which then takes
  // a further decimal place.
  for (;;) {
    if (WholePlaces(s, start) < need) {
      for (int k = s.last; k >= start; --k) {
        if (m[k] == ',') m[k] = m[k + 1];
      }
      group_digits = false;
      s = Shape(m, start, last);
      while (s.point >= 0 && WholePlaces(s, start) < need) {
        std::memmove(m + start + 1, m + start, static_cast<size_t>(last - start));
        s = Shape(m, start, last);
      }
    }
    v = original;
    if (s.decimals < given.decimals) {
      v = RoundText(original, s.decimals);
      if (StrIsError(v)) return TempKeep(mark, v);
    }
    vs = Measure(v);
    if (vs.whole <= WholePlaces(s, start) || s.point < 0 || vs.whole <= need) break;
    need = vs.whole;
  }

  // Missing decimals are zeros; without decimals in the value the mask's
  // point is written after them. A point left at the last place (every
  // decimal given up) is taken by the value's last digit.
  int pos = s.last;
  for (int i = s.decimals; i > vs.decimals && pos >= start; --i)
    m[pos--] = '0';
  if (s.decimals > 0 && vs.decimals == 0 && pos >= start && m[pos] == '.') m[pos--] = dec;

  // The value's characters from the right, leftwards to the numeric part's
  // start.
  int vi = v.len;
  bool taking = true;
  const int no_whole = vs.negative ? 1 : 0;
  for (int k = pos; k >= start; --k) {
    const char mc = m[k];
    if (mc == '.') m[k] = dec;
    if (mc == ',') m[k] = sep;
    if (taking && vi > 0) {
      if (vi == 1 && vs.negative) {
        // Zero places left of the sign would print as digits before it
        // ("0-12"): the sign takes the first of them, and every place from
        // there to here, a separator's too, shows a zero ("-012").
        int sign_at = k;
        for (int z = start; z < k; ++z) {
          if (m[z] == '0') {
            sign_at = z;
            break;
          }
        }
        for (int z = sign_at + 1; z <= k; ++z)
          m[z] = '0';
        m[sign_at] = '-';
        k = sign_at;
        taking = false;
        vi = 0;
        continue;
      }
      if (mc == ',' && group_digits) continue;
      const char c = v.ptr[--vi];
      if (c == '.') {
        m[k] = dec;
        // A zero before the point when the value has no whole digits, if
        // the sign still finds its place before it.
        if (vs.whole == no_whole && k - 1 - no_whole >= start) {
          m[k - 1] = '0';
          --k;
        }
      } else {
        m[k] = c;
      }
      continue;
    }
    taking = false;
    const bool after_hash = k > start && m[k - 1] == '#';
    if (mc == '#') {
      m[k] = ' ';
    } else if (mc == '.' && after_hash && value_empty) {
      m[k] = ' ';
    } else if (mc == ',' && after_hash) {
      m[k] = ' ';
    }
  }
  *dropped = taking && vi > 0;
  return TempKeep(mark, r);
}

StrDesc FmtNumericMask(StrDesc mask, StrDesc value, bool plain) {
  bool dropped = false;
  return NumericMaskChecked(mask, value, plain, &dropped);
}

// ---------------------------------------------------------------------------
// Text masks and the choice between the two

StrDesc FmtTextMask(StrDesc mask, StrDesc value, int first) {
  if (StrIsError(mask)) return mask;
  if (StrIsError(value)) return value;
  const TempMarkValue mark = TempMark();
  const StrDesc r = StrCopy(mask);
  if (StrIsError(r)) return TempKeep(mark, r);
  char* m = r.ptr;
  const uint16_t len = r.len;
  // "\   \" groups of blanks count as that many text places.
  for (uint16_t k = 0; k < len;) {
    const char c = m[k];
    if (IsQuoteChar(c)) {
      const void* close = std::memchr(m + k + 1, c, len - k - 1);
      k = close ? static_cast<uint16_t>(static_cast<const char*>(close) - m + 1) : len;
      continue;
    }
    if (c != '\\') {
      ++k;
      continue;
    }
    const void* close = std::memchr(m + k + 1, '\\', len - k - 1);
    if (close == nullptr) break;
    const uint16_t j = static_cast<uint16_t>(static_cast<const char*>(close) - m);
    bool blanks = j > k + 1;
    for (uint16_t q = k + 1; q < j && blanks; ++q)
      blanks = m[q] == ' ';
    if (blanks) std::memset(m + k, '\\', j - k + 1);
    k = static_cast<uint16_t>(j + 1);
  }
  uint16_t next = 0;
  for (uint16_t k = 0; k < len; ++k) {
    const char c = m[k];
    if (c != '\\' && c != '?') continue;
    const int code = c == '?' ? 1 : 0;
    if ((first & code) == 0) {
      m[k] = next < value.len ? value.ptr[next] : ' ';
      ++next;
    } else {
      m[k] = k < value.len ? value.ptr[k] : ' ';
    }
  }
  return TempKeep(mark, r);
}

StrDesc FmtApplyMask(StrDesc mask, StrDesc value, int mode) {
  if (StrIsError(mask)) return mask;
  if (StrIsError(value)) return value;
  const TempMarkValue mark = TempMark();
  const uint16_t at = StrFindAny(mask, Lit("\\?#0"), 0);
  if (at == kNotFound) return TempKeep(mark, StrCopy(mask));
  const char fc = mask.ptr[at];
  const int first = static_cast<int>(std::strchr("\\?#0", fc) - "\\?#0");
  const bool numeric = mode == 1 || (mode != 0 && IsPlaceholderDigit(fc) && LooksNumeric(value));
  if (numeric) return TempKeep(mark, FmtNumericMask(mask, StrTrim(value, 3), mode == 1));
  if (IsPlaceholderDigit(fc) && std::memchr(mask.ptr, '\\', mask.len) == nullptr &&
      std::memchr(mask.ptr, '?', mask.len) == nullptr) {
    return TempKeep(mark, StrCopy(mask));
  }
  return TempKeep(mark, FmtTextMask(mask, value, first));
}

StrDesc FmtMask(StrDesc mask, StrDesc value) {
  return FmtApplyMask(mask, value, 255);
}

StrDesc FmtMaskOrStars(StrDesc mask, StrDesc value) {
  if (StrIsError(mask)) return mask;
  if (StrIsError(value)) return value;
  const TempMarkValue mark = TempMark();
  const uint16_t at = StrFindAny(mask, Lit("\\?#0"), 0);
  const StrDesc trimmed = StrTrim(value, 3);
  if (at == kNotFound || !IsPlaceholderDigit(mask.ptr[at]) || !LooksNumeric(trimmed)) {
    return TempKeep(mark, FmtMask(mask, value));
  }
  bool dropped = false;
  const StrDesc r = NumericMaskChecked(mask, trimmed, false, &dropped);
  if (StrIsError(r) || !dropped) return TempKeep(mark, r);
  const int last = LastPlaceholder(mask.ptr, at, mask.len);
  for (int k = at; k <= last; ++k)
    r.ptr[k] = '*';
  return TempKeep(mark, r);
}

// ---------------------------------------------------------------------------
// Masks from types and short forms

StrDesc FmtNumberMask(char type, uint16_t width, bool plain) {
  static const char kTypes[] = "ABDLNN123456789";
  const char* at = type != '\0' ? std::strchr(kTypes, type) : nullptr;
  if (at == nullptr) return StrCopy(StrMake("", 0));
  const bool digit = type >= '1' && type <= '9';
  const char placeholder = digit || type == 'N' ? '#' : '\\';
  return NumberMaskOf(placeholder, width, digit ? type - '0' : 0, plain ? '.' : LocaleDecimal());
}

StrDesc FmtMaskFromSpec(StrDesc form) {
  if (StrIsError(form)) return form;
  if (form.len >= 2 && std::strchr("\\#0", form.ptr[0]) == nullptr) {
    // The rest as a width: blanks, then digits only.
    const StrDesc rest = StrTrim(StrSub(form, 1, 0xFFFF), 3);
    uint32_t w = 0;
    bool digits = rest.len != 0;
    for (uint16_t i = 0; i < rest.len && digits; ++i) {
      digits = IsDigit(rest.ptr[i]);
      if (digits && w <= 0xFFFF) w = w * 10 + static_cast<uint32_t>(rest.ptr[i] - '0');
    }
    if (digits && w > 0 && w <= 0xFFFF) {
      return FmtNumberMask(form.ptr[0], static_cast<uint16_t>(w), true);
    }
  }
  return FmtExpandGrouping(form);
}

StrDesc FmtExpandGrouping(StrDesc form) {
  if (StrIsError(form)) return form;
  const TempMarkValue mark = TempMark();
  const uint16_t at = StrFind(form, Lit(",."), 0);
  if (at == kNotFound || at == 0) return TempKeep(mark, StrCopy(form));

  // The decimal count written after ",.", or taken from the mask parameters.
  int p = at + 2;
  uint32_t count = 0;
  while (p < form.len && IsDigit(form.ptr[p])) {
    if (count < 100000) count = count * 10 + static_cast<uint32_t>(form.ptr[p] - '0');
    ++p;
  }
  const int end = p - 1;  // the last digit, or the "." when there is none
  const StrDesc parameters = DynReady() ? DynGet(0, 10) : StrMake("", 0);
  if (parameters.len != 0) {
    count = count < 0xFFFF ? static_cast<uint32_t>(ListItemInt(parameters, ',', count + 1)) : 0;
    if (static_cast<int16_t>(count) < 0) count = 0;
  }

  int e = -1;
  for (int k = 0; k < at; ++k) {
    if (IsPlaceholderDigit(form.ptr[k])) {
      e = k;
      break;
    }
  }
  if (e < 0) return TempKeep(mark, StrCopy(form));
  const char fill = form.ptr[e];
  const char decimal_fill = form.ptr[at - 1];
  const bool comma = std::memchr(form.ptr + e, ',', static_cast<size_t>(at - e)) != nullptr;

  const StrDesc r = StrCopy(form);
  if (StrIsError(r)) return TempKeep(mark, r);
  // From the right: the decimals, the point, one place before it, then the
  // whole places with a separator every three.
  int64_t v = count > 0 ? static_cast<int64_t>(count) : -1;
  bool after_point = false;
  for (int k = end; k > e; --k) {
    const int64_t was = v--;
    if (was == 0) {
      r.ptr[k] = '.';
      after_point = true;
    } else if (v >= 0 || after_point) {
      r.ptr[k] = decimal_fill;
      after_point = false;
    } else {
      r.ptr[k] = comma && (v + 1) % 4 == 0 ? ',' : fill;
    }
  }
  return TempKeep(mark, r);
}
