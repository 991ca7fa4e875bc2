// Pieces of the formatting module shared between its sources (masks.cpp and
// field_display.cpp); not for other modules.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// FmtNumericMask that also says whether value digits (or the sign) found no
// place in the mask and were dropped (a non-empty value and a mask without
// "#" or "0" count as dropped); *dropped is always written.
StrDesc NumericMaskChecked(StrDesc mask, StrDesc value, bool plain, bool* dropped);

// `width` copies of placeholder, with `point` before the last `decimals`
// places when 0 < decimals and decimals + 1 < width (pushed).
StrDesc NumberMaskOf(char placeholder, uint16_t width, int decimals, char point);

// True when every character of value is one of ".-1234567890,D" or a blank:
// the values FmtApplyMask lays into a numeric mask.
bool LooksNumeric(StrDesc value);

// FmtCleanNumber that also says whether the number took the whole trimmed
// text (*whole false when a character ended it early or the 20-character
// limit cut it); *whole is always written.
StrDesc CleanNumberRead(StrDesc text, bool* whole);
