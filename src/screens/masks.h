// Formatting masks and dates (module FormatStrings): every conversion between
// the stored form of a field value and the text a user sees or types. It knows
// the field type letters, fits values to a field width, lays values into
// numeric and text masks, parses and formats dates, and reads the locale text.
//
// Stored values are text: numbers right-aligned with "." as decimal point and
// "-" in front of the digits, dates as YYYYMMDD, logical values as one
// character (blank undecided, "0" false, "1" true). What the user sees follows
// the locale text.
//
// Locale text. Until LocaleRefresh it is the built-in default
// ".,'0123456789.-D',' NY','  ,NO,YES'" with the month names and long-date
// template of message 0117; afterwards DynStrings (0, 0), which start-up fills
// with message 0019, a NUL byte, message 0117, a NUL byte and a blank. The part
// before the first NUL describes numbers and logical values: byte 0 the
// decimal character shown, byte 1 the thousands separator shown, then three
// quoted comma items: the characters accepted in numeric input, the letters
// typed for a logical value (blank, false, true) and the words shown for one
// (a quoted comma list). The part after it describes dates: the twelve month
// names (a quoted comma list) and the long-date template, in which "[D]",
// "[M]" and "[Y]" stand for day, month name and year. The language
// (DynStrings (0, 4)) decides the order of dates: day first for "ES,FR,IT",
// month first for every other.
//
// Field type letters:
//   A text, P password text: left-aligned, blank-padded; shown and typed as is
//   B digit code: only digits and blanks kept, left-aligned
//   C zero-filled code: as B, then every blank becomes "0" (unless all blank)
//   D date, F optional date: YYYYMMDD; shown day-month-year (two-digit year at
//     width 8, four-digit at width 10); an empty D shows today, an empty F
//     blanks (both blanks while _AUXSTAT bit 64 is set)
//   L logical: one character; shown as the locale word, typed as its letter
//   N whole number, 1..9 number with that many decimals: right-aligned, "."
//     before the decimals; shown with the locale decimal character
//   V a field whose real type comes from a variable: holds blanks here
//   T accepted as a type code, handled as text
// A letter below "A" other than "1".."9" is handled as N.
//
// Mask characters: "#" digit (blank when there is none), "0" digit ("0" when
// there is none), "." decimal point, "," thousands separator, "\" the next
// unused value character, "?" the value character at the same position; every
// other character is copied.
//
// Conventions: results are pushed on the TempStack (a locale accessor may give
// a view instead); an error descriptor given as an argument is returned
// unchanged; failures are error descriptors (168 DATAOUTBOUND when a number's
// whole part does not fit a field). Widths of 65,535 mean "do not fit". The
// only state is whether LocaleRefresh was called (LocaleReset forgets it).
//
// Callers: start-up (LocaleRefresh), the evaluator's typed input and the
// built-ins (FmtCleanNumber, FmtApplyMask, DateParse, DateFormat), the caption
// date, screens, fields and controls (FmtDisplay, FmtParseInput, FmtFit,
// FmtNumberMask), the report engine (FmtMask, FmtExpandGrouping) and record
// loops (CondJoin).
//
// Sources: format_locale.cpp (locale text), masks.cpp (masks and short
// mask forms), field_display.cpp (type letters: fit, display, input,
// typed numbers), date_format.cpp (dates), cond_join.cpp (conditions).
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// ---------------------------------------------------------------------------
// Locale text (format_locale.cpp)

// The built-in locale text (number part only).
extern const char kDefaultLocale[];

// Makes DynStrings (0, 0) the locale text (an empty item falls back to the
// built-in default). LocaleReset goes back to the built-in default.
void LocaleRefresh();
void LocaleReset();

// The decimal point and thousands separator shown to the user.
char LocaleDecimal();
char LocaleThousands();
// The characters accepted in numeric input ("0123456789.-D" by default).
StrDesc LocaleNumericInput();
// The three letters typed for a logical value: blank, false, true (" NY").
StrDesc LocaleLogicalLetters();
// Word n (1 blank, 2 false, 3 true) shown for a logical value ("  ", "NO",
// "YES"); empty for any other n.
StrDesc LocaleLogicalWord(int n);
// Month name m (1..12) of the date locale ("Enero" ...); empty otherwise.
StrDesc LocaleMonthName(int month);
// The long-date template of the date locale ("[D] de [M] de [Y]").
StrDesc LocaleLongDate();

// ---------------------------------------------------------------------------
// Masks (masks.cpp)

// A typed number as a number text with "." as decimal point (at most 20
// characters): trimmed; characters copied from the left until one is neither
// in the locale's numeric-input set nor "."; a "-" after the first character
// stops it; leading zeros are skipped unless last or before the decimal
// character; the locale decimal character becomes ".". Thousands separators
// typed before the locale decimal character are left out ("1.234,5" in the
// Spanish locale is 1234.5, not 1.234); so is a separator that is never part
// of a number ("," in the default locale) where it stands after a digit and
// before exactly three ("1,234" is 1234, while "12,5" stops at the comma).
StrDesc FmtCleanNumber(StrDesc text);

// The value laid into the mask. mode 1: numeric with "." and ","; any other
// nonzero mode: numeric when the first placeholder is "#" or "0" and the value
// holds only ".-1234567890,D" and blanks (locale characters then); otherwise a
// text mask. A mask without placeholders ("\", "?", "#", "0") is returned
// unchanged, and so is a numeric-looking mask with a value that is not.
StrDesc FmtApplyMask(StrDesc mask, StrDesc value, int mode);
// FmtApplyMask(mask, value, 255).
StrDesc FmtMask(StrDesc mask, StrDesc value);
// FmtMask for printed columns: a number the mask has no room for (digits or
// its sign that find no place, also after rounding carried into one more
// digit) shows "*" in every position from the mask's first "#" or "0" to its
// last, never a number with digits missing; text around them stays.
StrDesc FmtMaskOrStars(StrDesc mask, StrDesc value);
// The numeric half: digits right-aligned on the decimal point, grouping
// separators, the value rounded half away from zero to the mask's decimals,
// whole digits beyond the mask's places taking decimal places (the
// separators first, then one decimal at a time until the point's own place
// holds a digit: "1234567" in "#,###.##" is " 1234567"). A value without
// whole digits gets a "0" before the point when the sign, if any, still has
// a place ("-.5" is "-0.50" in "##.##", "-.50" in "#.##"). The sign of a
// negative value goes before any "0" places left of it ("-012" in "0000").
// Digits that still find no place are dropped. plain: "." and "," instead of the locale
// characters.
StrDesc FmtNumericMask(StrDesc mask, StrDesc value, bool plain);
// The text half: "\" takes the next unused value character; "?" the character
// at the same position when the first placeholder (index `first` in "\?#0")
// is "?" or "0", else the next one. A "\ ... \" group of blanks counts as that
// many "\".
StrDesc FmtTextMask(StrDesc mask, StrDesc value, int first);

// A mask of `width` characters for a type: "\" for A, B, D and L; "#" for N
// and 1..9, where a digit type d gets a decimal point ("." when plain, else
// the locale decimal character) before its last d places when d + 1 < width.
// Any other type gives the empty text.
StrDesc FmtNumberMask(char type, uint16_t width, bool plain);
// A mask from a short form: a first character other than "\", "#"
// and "0" followed by a nonzero number w gives FmtNumberMask(first, w, plain);
// anything else is FmtExpandGrouping(form).
StrDesc FmtMaskFromSpec(StrDesc form);
// A grouping form: ",." followed by a decimal count n (outside
// quotes, not at position 0) is rewritten in place into a mask with n decimals
// ("#,###,.2" becomes "#,###.##"): the placeholder just before ",." fills the
// decimals and the place before the point, the first placeholder the other
// places, and, when the form has a "," of its own before ",.", a ","
// every three places. With DynStrings (0, 10) non-empty, n is replaced by item
// n + 1 of that comma list. A form without ",." is returned as is.
StrDesc FmtExpandGrouping(StrDesc form);

// ---------------------------------------------------------------------------
// Type letters (field_display.cpp)

// "ABCDF": types whose field variable is a text variable (the others hold
// numbers).
bool FmtTypeHoldsText(char type);
// "NL123456789": types whose empty value counts as zero.
bool FmtTypeEmptyIsZero(char type);
// 1-based position of the type in "123456789ABCDFLNTV"; 0 for no type code.
int FmtTypeCode(char type);

// The value fitted to a field: V gives blanks; A, B, C, P and T the value
// padded with blanks or cut; D and F of width 6 take an 8-character date
// without its century; anything else is trimmed and right-aligned, and a
// number too long for the width gives up decimals (rounded half away from
// zero), keeping those that fit after its whole part and the point ("1.2345"
// in 4 is "1.23"; ".125" in 3 is "0.1"). 168 when a number's whole part does
// not fit (also when rounding carries it beyond the width), or when a text
// without "." is too long.
StrDesc FmtFit(char type, StrDesc value, uint16_t width);
// The text shown for a stored value at a width (see the type letters). Dates
// use DateFormat style 1 at width 8 and style 2 at width 10 (any other width
// shows blanks); L shows the locale word of its first character that is not
// a blank (a wider field holds the value right-aligned), fitted as text;
// numbers go through FmtNumberMask in the locale characters, and a number
// whose whole part does not fit is shown as `width` asterisks rather than
// with digits missing; other types are fitted unless the width is the
// value's length or 65,535.
StrDesc FmtDisplay(char type, StrDesc value, uint16_t width);
// The stored value for typed text: B and C keep digits and blanks (C then
// zero-filled); D and F go through DateParse; L is looked up by its first
// letter (upper-cased) in the locale letters (blank when not found); numbers
// are cleaned and laid into FmtNumberMask, rounded to the type's decimals;
// other types are taken as typed. Unless the width is 65,535 the result is
// then fitted (FmtFit), and a number whose whole part does not fit gives 168
// (so does any number at width 0). A number typed as asterisks alone, which
// is how FmtDisplay shows a number too wide for its field, gives 168 rather
// than an empty number.
StrDesc FmtParseInput(char type, StrDesc text, uint16_t width);
// Whether FmtParseInput reads the whole of a typed text for the type, so
// that storing it keeps what the user typed: blank text always reads; a date
// must be a valid date; a logical value must begin with one of the locale's
// letters or be one of its words; a number must hold a digit and every
// character must be part of it ("+5", "5-", "12abc" and "12,5" where "," is
// not the decimal character do not read). Asterisks (a number too wide for
// its field) do not read. Other types always read.
bool FmtInputReadable(char type, StrDesc text);
// A stored number of a digit type laid into its mask (the type followed by
// the width, plain), giving up decimals when the whole part needs them; 168
// when it does not fit at all (any number at width 0). Any other type is
// fitted with FmtFit.
StrDesc FmtTyped(char type, StrDesc value, uint16_t width);

// ---------------------------------------------------------------------------
// Dates (date_format.cpp)

// Four-digit year of a two-digit year: below _BKYEAR (default 80) it is
// _BYEAR + yy (default 2000), else _BYEAR + yy - 100.
int DateCentury(int two_digit_year);
// "d-m-y" for the languages "ES,FR,IT", else "m-d-y" (texts as given).
StrDesc DateOrdered(StrDesc year, StrDesc month, StrDesc day);
// The text, or today's date (YYYYMMDD) when it is empty and bit 64 of
// _AUXSTAT is clear.
StrDesc DateOrToday(StrDesc text);
// A typed date as YYYYMMDD: three items separated by "-", "." or "/" (day
// first or month first by language; a two-digit year through DateCentury);
// six characters without separator as DDMMYY in every language; any other
// text without separator is DateOrToday's answer (8 blanks when that is
// empty), kept only when it is a valid YYYYMMDD date. An invalid date gives
// the empty text.
StrDesc DateParse(StrDesc text);
// A date (empty: today unless _AUXSTAT bit 64) in a style: 0 YYYYMMDD, 1 and
// 2 ordered with a two- or four-digit year, 3 "Mon YYYY" (month name cut to
// three letters), 4 the long-date template of the locale. An invalid date
// gives 8 blanks (style 1), 10 blanks (style 2) or the empty text; any other
// style the empty text.
StrDesc DateFormat(StrDesc date, int style);

// ---------------------------------------------------------------------------
// Conditions (cond_join.cpp)

// Two conditions joined: a condition starting with "1&&" overrides the other
// (the prefix is removed and the other discarded; a is examined first); when
// one side is then empty the result is the other; else "(a)joiner(b)".
StrDesc CondJoin(StrDesc a, StrDesc joiner, StrDesc b);
