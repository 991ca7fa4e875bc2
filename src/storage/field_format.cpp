/*
 * Fits text values into fixed-width fields by type letter, and checks whether fitting would change
 * a value. FieldFormat picks a branch by type: text types are cut and padded, and 6-wide dates
 * lose their first two characters. Numbers go through ParseNumber, then FitNumber, which calls
 * WriteRounded with fewer and fewer decimals until the text fits and has RightAligned pad it.
 * FieldFormatLoss checks the value for its type and, for numbers, runs FieldFormat and compares
 * the Canonical forms of input and result. Results and working copies live on the temp stack
 * between a mark and its release.
 */
#include "storage/field_format.h"

#include <cstring>
#include <string>

#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"

namespace {

// A number text taken apart: sign, whole digits, fraction digits. Leading
// zeros of the whole part are dropped; parsing stops at the first character
// that does not belong to the number.
struct NumberText {
  bool negative = false;
  char whole[64];
  uint16_t whole_len = 0;
  char fraction[64];
  uint16_t fraction_len = 0;
  bool any_digit = false;
  bool overflow = false;  // more whole digits than kept: refused as too wide
};

// For example, "-007.50x" gives negative, whole "7" and fraction "50", stopping at "x"; "-0" gives
// negative with no whole digits. Fraction digits past 64 are dropped without setting overflow.
NumberText ParseNumber(StrDesc s) {
  NumberText n;
  uint16_t i = 0;
  if (i < s.len && (s.ptr[i] == '-' || s.ptr[i] == '+')) n.negative = s.ptr[i++] == '-';
  for (; i < s.len && s.ptr[i] >= '0' && s.ptr[i] <= '9'; ++i) {
    n.any_digit = true;
    if (n.whole_len == 0 && s.ptr[i] == '0') continue;
    if (n.whole_len < sizeof n.whole) {
      n.whole[n.whole_len++] = s.ptr[i];
    } else {
      n.overflow = true;
    }
  }
  if (i < s.len && s.ptr[i] == '.') {
    for (++i; i < s.len && s.ptr[i] >= '0' && s.ptr[i] <= '9'; ++i) {
      n.any_digit = true;
      if (n.fraction_len < sizeof n.fraction) n.fraction[n.fraction_len++] = s.ptr[i];
    }
  }
  return n;
}

// Writes n rounded half away from zero to `decimals` decimals into out:
// "-" when negative and not zero, the whole digits ("0" when none), "." and
// the decimals. Returns the length.
uint16_t WriteRounded(const NumberText& n, uint16_t decimals, char* out) {
  char digits[160];
  uint16_t len = 0;
  digits[len++] = '0';  // room for a carry
  std::memcpy(digits + len, n.whole, n.whole_len);
  len = static_cast<uint16_t>(len + n.whole_len);
  uint16_t point = len;
  for (uint16_t d = 0; d < decimals; ++d)
    digits[len++] = d < n.fraction_len ? n.fraction[d] : '0';
  // Only the first dropped digit decides, and the magnitude is rounded before the sign is added,
  // which rounds half away from zero. For example, whole "99" and fraction "96" with 1 decimal
  // give digits "0999"; the dropped "6" carries through to "1000", written as "100.0".
  if (decimals < n.fraction_len && n.fraction[decimals] >= '5') {
    int i = len - 1;
    while (digits[i] == '9')
      digits[i--] = '0';
    digits[i] = static_cast<char>(digits[i] + 1);
  }
  uint16_t start = 0;
  // Leading zeros go, but at least one whole digit stays: with no whole digits, "0" comes before
  // the point.
  while (start < point - 1 && digits[start] == '0')
    ++start;
  bool zero = true;
  for (uint16_t i = start; i < len; ++i)
    zero = zero && digits[i] == '0';
  uint16_t at = 0;
  // A value that rounds to zero loses its sign: "-0.04" with 1 decimal gives "0.0".
  if (n.negative && !zero) out[at++] = '-';
  for (uint16_t i = start; i < point; ++i)
    out[at++] = digits[i];
  if (decimals > 0) {
    out[at++] = '.';
    for (uint16_t i = point; i < len; ++i)
      out[at++] = digits[i];
  }
  return at;
}

// Right-aligns bytes in width, blanks in front.
StrDesc RightAligned(const char* bytes, uint16_t len, uint16_t width) {
  char* p = TempAllocPtr(width, ' ');
  if (p == nullptr) return StrError(kStOutOfMemory);
  std::memcpy(p + (width - len), bytes, len);
  return StrMake(p, width);
}

// The number with as many decimals as fit, starting from `decimals`; 168
// when not even its whole part fits.
StrDesc FitNumber(const NumberText& n, uint16_t decimals, uint16_t width) {
  if (n.overflow) return StrError(kStDataOutBound);
  char text[200];
  // For example, "123.456" in width 5 with 2 decimals: "123.46" is 6 long, so 1 decimal is tried,
  // giving "123.5", which fits.
  for (int d = decimals; d >= 0; --d) {
    uint16_t len = WriteRounded(n, static_cast<uint16_t>(d), text);
    if (len <= width) return RightAligned(text, len, width);
  }
  return StrError(kStDataOutBound);
}

}  // namespace

bool FieldTypeIsNumber(char type) {
  // Type 0 is excluded first, because strchr would find the string's own terminator for it.
  return type != 0 && std::strchr("NL123456789", type) != nullptr;
}

StrDesc FieldFormat(char type, uint16_t width, StrDesc value) {
  if (StrIsError(value)) return value;
  TempMarkValue mark = TempMark();
  StrDesc result;
  if (type == 'V') {
    result = StrRepeat(Lit(" "), width);
  } else if (type == 'A' || type == 'B' || type == 'C' || type == 'P') {
    char* p = TempAllocPtr(width, ' ');
    // Text types keep leading blanks and are cut at the width without rounding.
    uint16_t n = value.len < width ? value.len : width;
    if (p != nullptr) std::memcpy(p, value.ptr, n);
    result = p ? StrMake(p, width) : StrError(kStOutOfMemory);
  } else if ((type == 'D' || type == 'F') && width == 6 && value.len == 8) {
    result = StrCopy(StrSub(value, 2, 6));
  } else if (type >= '1' && type <= '9') {
    NumberText n = ParseNumber(StrTrim(value, 3));
    uint16_t decimals = static_cast<uint16_t>(type - '0');
    // For example, type '2' in width 3 leaves no room for a digit, a point and two decimals, so
    // the value is written without decimals: "1.5" becomes "  2".
    if (decimals + 1 >= width) decimals = 0;
    result = n.any_digit ? FitNumber(n, decimals, width) : StrRepeat(Lit(" "), width);
  } else {
    StrDesc trimmed = StrTrim(value, 3);
    if (trimmed.len <= width) {
      result = RightAligned(trimmed.ptr, trimmed.len, width);
    } else {
      // Too long: only a number with decimals can be made to fit, by giving
      // up decimals.
      uint16_t point = StrFindChar(trimmed, '.', 1);
      if (point == kNotFound || width < point) {
        result = StrError(kStDataOutBound);
      } else {
        NumberText n = ParseNumber(trimmed);
        uint16_t decimals = width > point ? static_cast<uint16_t>(width - point - 1) : 0;
        result = FitNumber(n, decimals, width);
      }
    }
  }
  return TempKeep(mark, result);
}

namespace {

// An empty text is not all digits.
bool AllDigits(StrDesc s) {
  for (uint16_t i = 0; i < s.len; ++i)
    if (s.ptr[i] < '0' || s.ptr[i] > '9') return false;
  return s.len > 0;
}

// Expects n digits already checked by AllDigits.
int Digits(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i)
    v = v * 10 + (p[i] - '0');
  return v;
}

bool Leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Years below 1 are refused, and February 29 passes only in years Leap accepts under the Gregorian
// rule.
bool RealDate(int year, int month, int day) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  return day <= days[month - 1] + (month == 2 && Leap(year) ? 1 : 0);
}

// A plain decimal number: [+|-]digits[.digits], with a digit somewhere.
bool PlainNumber(StrDesc s) {
  // For example, "5." and ".5" pass, while ".", "1e3" and " 5" fail.
  uint16_t i = 0;
  bool digit = false;
  if (i < s.len && (s.ptr[i] == '+' || s.ptr[i] == '-')) ++i;
  for (; i < s.len && s.ptr[i] >= '0' && s.ptr[i] <= '9'; ++i)
    digit = true;
  if (i < s.len && s.ptr[i] == '.') {
    for (++i; i < s.len && s.ptr[i] >= '0' && s.ptr[i] <= '9'; ++i)
      digit = true;
  }
  return digit && i == s.len;
}

// A number's value as text: sign, whole digits without leading zeros,
// decimals without trailing zeros ("0" for zero, whatever its sign).
std::string Canonical(StrDesc s) {
  // For example, "+007.50" gives "7.5", "-.5" gives "-0.5", and "-0.00" gives "0".
  std::string whole, fraction;
  bool negative = false;
  uint16_t i = 0;
  if (i < s.len && (s.ptr[i] == '+' || s.ptr[i] == '-')) negative = s.ptr[i++] == '-';
  for (; i < s.len && s.ptr[i] >= '0' && s.ptr[i] <= '9'; ++i)
    if (!whole.empty() || s.ptr[i] != '0') whole += s.ptr[i];
  if (i < s.len && s.ptr[i] == '.')
    for (++i; i < s.len && s.ptr[i] >= '0' && s.ptr[i] <= '9'; ++i)
      fraction += s.ptr[i];
  while (!fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  if (whole.empty() && fraction.empty()) return "0";
  return (negative ? "-" : "") + (whole.empty() ? "0" : whole) +
         (fraction.empty() ? "" : "." + fraction);
}

}  // namespace

const char* FieldFormatLoss(char type, uint16_t width, StrDesc value) {
  if (StrIsError(value)) return "is not a value";
  // A NUL byte anywhere is refused before any type is looked at.
  if (std::memchr(value.ptr, 0, value.len) != nullptr) return "holds a NUL character";
  TempMarkValue mark = TempMark();
  StrDesc trimmed = StrTrim(value, 3);
  StrDesc right = StrTrim(value, 2);  // trailing blanks only
  const char* why = nullptr;
  if (type == 'V') {
    if (trimmed.len > 0) why = "goes into a field that holds nothing";
  } else if (type == 'A' || type == 'B' || type == 'C' || type == 'P') {
    // Leading blanks count toward the length because text types store them; trailing blanks do
    // not.
    if (right.len > width) why = "is longer than the field";
  } else if (type == 'D' || type == 'F') {
    // An empty or blank date is accepted.
    if (trimmed.len == 0) {
    } else if (!AllDigits(trimmed) || (trimmed.len != 8 && !(trimmed.len == 6 && width == 6))) {
      why = "is not a date (YYYYMMDD)";
    } else if (trimmed.len == 8 && width < 8 && width != 6) {
      why = "is longer than the field";
    } else if (trimmed.len == 8) {
      if (!RealDate(Digits(trimmed.ptr, 4), Digits(trimmed.ptr + 4, 2), Digits(trimmed.ptr + 6, 2)))
        why = "is not a real date";
    } else {
      // Six digits pass if the date is real in either century: "000229" is no date in 1900 but is
      // one in 2000.
      int yy = Digits(trimmed.ptr, 2), mm = Digits(trimmed.ptr + 2, 2),
          dd = Digits(trimmed.ptr + 4, 2);
      if (!RealDate(1900 + yy, mm, dd) && !RealDate(2000 + yy, mm, dd)) why = "is not a real date";
    }
  } else if (type == 'N' || type == 'L' || (type >= '1' && type <= '9')) {
    if (trimmed.len == 0) {
    } else if (!PlainNumber(trimmed)) {
      why = "is not a number";
    } else {
      // The value is formatted and compared. "1.55" in type '1' width 4 becomes "1.6" and loses
      // digits, while "1.50" becomes "1.5" and passes, since Canonical drops trailing zeros.
      StrDesc stored = FieldFormat(type, width, trimmed);
      if (StrIsError(stored)) {
        why = "is too large for the field";
      } else if (Canonical(StrTrim(stored, 3)) != Canonical(trimmed)) {
        why = "would lose digits in the field";
      }
    }
  } else if (trimmed.len > width) {
    why = "is longer than the field";
  }
  TempRelease(mark);
  return why;
}
