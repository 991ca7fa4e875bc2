/*
 * Reads Accept texts without evaluating anything. AcceptTextRead and AcceptSpecRead first check
 * that quotes, braces and parentheses balance, then scan with a Nesting state so that separators
 * count only at the top level. AcceptTextRead cuts the text into field list and switches and the
 * list into entries; AcceptSpecRead takes one entry apart into markers, ":"-parts and a label
 * prefix. AcceptOperandRead and AcceptOperatorWord split a target into operand and comparison
 * operator. The splitting helpers rely on CheckNesting having passed, so it must run before them.
 */
#include "screens/accept_text.h"

#include <cstring>

#include "core/status.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "core/token_list.h"

namespace {

// Where a scan stands: inside a quote (its character) and how deep in
// braces and parentheses.
struct Nesting {
  // The quote character that is open, or 0; while set, braces and parentheses are not counted.
  char quote = 0;
  int braces = 0;
  int parens = 0;
  bool Top() const { return quote == 0 && braces == 0 && parens == 0; }
};

// Takes character c into the nesting; false when it closes nothing.
bool Step(Nesting* n, char c) {
  // Inside a quote only the same character closes it, so in 'a"b' the double quote is plain text.
  if (n->quote != 0) {
    if (c == n->quote) n->quote = 0;
    return true;
  }
  switch (c) {
    case '\'':
    case '"':
      n->quote = c;
      return true;
    case '{':
      ++n->braces;
      return true;
    case '}':
      // The count is decremented before the test, so a stray "}" leaves it negative; hence texts
      // are checked by CheckNesting before any other scan.
      return --n->braces >= 0;
    case '(':
      ++n->parens;
      return true;
    case ')':
      return --n->parens >= 0;
    default:
      return true;
  }
}

Status Malformed(StrDesc text, uint16_t at, const char* what) {
  ErrSet(1, kModScreens, kStSyntax, 0);
  // At most 200 characters of the text go into the detail, and positions are shown 1-based.
  const int shown = text.len > 200 ? 200 : text.len;
  ErrDetail(kStSyntax,
            StrFormat(400, "Accept: %s (position %u): %.*s", what, static_cast<unsigned>(at + 1),
                      shown, text.ptr),
            false);
  return kStSyntax;
}

// Checks that every quote, brace and parenthesis of text is closed.
Status CheckNesting(StrDesc text) {
  Nesting n;
  uint16_t opened_at = 0;
  for (uint16_t i = 0; i < text.len; ++i) {
    const char c = text.ptr[i];
    const bool was_open = n.quote != 0;
    if (!Step(&n, c)) {
      return Malformed(text, i,
                       c == '}' ? "a brace closes nothing" : "a parenthesis closes nothing");
    }
    // Remembers where the latest quote opened, so an unclosed quote is reported at its opening
    // character rather than at the end.
    if (!was_open && n.quote != 0) opened_at = i;
  }
  if (n.quote != 0) return Malformed(text, opened_at, "a quote is not closed");
  // Unclosed brackets have no single culprit and are reported at text.len, shown as len+1.
  if (n.braces != 0) return Malformed(text, text.len, "a brace is not closed");
  if (n.parens != 0) return Malformed(text, text.len, "a parenthesis is not closed");
  return 0;
}

// Splits text at sep where the nesting is at the top; the pieces are trimmed
// views. The text must be well nested.
std::vector<StrDesc> SplitTop(StrDesc text, char sep) {
  std::vector<StrDesc> out;
  Nesting n;
  uint16_t from = 0;
  for (uint16_t i = 0; i < text.len; ++i) {
    const char c = text.ptr[i];
    if (c == sep && n.Top()) {
      out.push_back(StrTrim(StrSub(text, from, static_cast<uint16_t>(i - from)), 3));
      from = static_cast<uint16_t>(i + 1);
      continue;
    }
    Step(&n, c);
  }
  // The last piece is always pushed: an empty text gives one empty piece, and "a," gives "a" and
  // "".
  out.push_back(StrTrim(StrSub(text, from, 0xFFFF), 3));
  return out;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A marker "/ROW" or "/COL" at position i, followed by blanks and a number:
// its value in *value and the position after the number in *end.
bool MarkerAt(StrDesc text, uint16_t i, uint16_t* value, uint16_t* end) {
  // Checking i+4 first keeps the memcmp inside the text. Example: "/ROW 12" at 0 gives value 12
  // and end 7.
  if (i + 4 > text.len || text.ptr[i] != '/') return false;
  if (std::memcmp(text.ptr + i + 1, "ROW", 3) != 0 && std::memcmp(text.ptr + i + 1, "COL", 3) != 0)
    return false;
  uint16_t j = static_cast<uint16_t>(i + 4);
  // At least one blank must follow, so "/ROW12" is no marker.
  if (j >= text.len || text.ptr[j] != ' ') return false;
  while (j < text.len && text.ptr[j] == ' ')
    ++j;
  if (j >= text.len || !IsDigit(text.ptr[j])) return false;
  uint32_t v = 0;
  while (j < text.len && IsDigit(text.ptr[j])) {
    v = v * 10 + static_cast<uint32_t>(text.ptr[j] - '0');
    // Large numbers are clamped to 0xFFFF instead of wrapping.
    if (v > 0xFFFF) v = 0xFFFF;
    ++j;
  }
  *value = static_cast<uint16_t>(v);
  *end = j;
  return true;
}

// The text with every ";" outside quotes turned into ":", pushed.
StrDesc SemicolonsToColons(StrDesc text) {
  // Works on a copy so the caller's text stays untouched; a failed copy is returned as the error
  // descriptor.
  StrDesc copy = StrCopy(text);
  if (StrIsError(copy)) return copy;
  Nesting n;
  for (uint16_t i = 0; i < copy.len; ++i) {
    // Only quotes protect a ";": one inside braces or parentheses is turned too. Example: "A;B;C"
    // becomes "A:B:C".
    if (copy.ptr[i] == ';' && n.quote == 0) {
      copy.ptr[i] = ':';
    } else {
      Step(&n, copy.ptr[i]);
    }
  }
  return copy;
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_' || c == '$' ||
         c == '%' || c == '#' || c == '.' || static_cast<unsigned char>(c) >= 0xC0;
}

// The position after the bracketed group that opens at i (i itself when
// text[i] is not `open`).
uint16_t SkipGroup(StrDesc text, uint16_t i, char open) {
  if (i >= text.len || text.ptr[i] != open) return i;
  Nesting n;
  for (uint16_t j = i; j < text.len; ++j) {
    Step(&n, text.ptr[j]);
    // Step sees the opening character first, so Top is reached only when the group closes; an
    // unclosed group runs to text.len.
    if (n.Top()) return static_cast<uint16_t>(j + 1);
  }
  return text.len;
}

}  // namespace

Status AcceptTextRead(StrDesc text, AcceptText* out) {
  *out = AcceptText{};
  Status st = StrCheck(text);
  if (st != 0) return st;
  st = CheckNesting(text);
  if (st != 0) return st;
  // The conversion applies only to a text without ":" whose ";" give two or more items.
  if (StrFindChar(text, ':', 0) == kNotFound && ListCount(text, ';') > 1) {
    text = SemicolonsToColons(text);
    st = StrCheck(text);
    if (st != 0) return st;
  }
  // The switches start after the first " /" at the top that is no marker.
  Nesting n;
  uint16_t split = kNotFound;
  for (uint16_t i = 0; i + 1 < text.len; ++i) {
    const char c = text.ptr[i];
    // A " /" that starts a marker is stepped over and the scan goes on to the next one.
    if (c == ' ' && text.ptr[i + 1] == '/' && n.Top()) {
      uint16_t value = 0;
      uint16_t end = 0;
      if (!MarkerAt(text, static_cast<uint16_t>(i + 1), &value, &end)) {
        split = i;
        break;
      }
    }
    Step(&n, c);
  }
  if (split == kNotFound) {
    out->fields = StrTrim(text, 3);
  } else {
    out->fields = StrTrim(StrSub(text, 0, split), 3);
    // split + 2 skips the blank and the slash.
    out->switches = StrTrim(StrSub(text, split + 2, 0xFFFF), 3);
  }
  // An empty field list leaves specs empty instead of holding one empty entry.
  if (out->fields.len > 0) out->specs = SplitTop(out->fields, ',');
  return 0;
}

Status AcceptSpecRead(StrDesc entry, AcceptSpec* out) {
  *out = AcceptSpec{};
  Status st = StrCheck(entry);
  if (st != 0) return st;
  st = CheckNesting(entry);
  if (st != 0) return st;
  // The markers, outside quotes; the text ends before the earlier one.
  uint16_t cut = entry.len;
  Nesting n;
  for (uint16_t i = 0; i < entry.len; ++i) {
    uint16_t value = 0;
    uint16_t end = 0;
    if (n.quote == 0 && MarkerAt(entry, i, &value, &end)) {
      // MarkerAt already matched ROW or COL, so the letter after "/" tells them apart.
      if (entry.ptr[i + 1] == 'R') {
        out->row = value;
      } else {
        out->column = value;
      }
      // The entry's text ends at the earliest marker: "'A':'L1':X /ROW 3 /COL 5" gives row 3,
      // column 5 and text "'A':'L1':X".
      if (i < cut) cut = i;
      // Jumps to the last digit, so the loop's ++i lands just after the number.
      i = static_cast<uint16_t>(end - 1);
      continue;
    }
    Step(&n, entry.ptr[i]);
  }
  out->text = StrTrim(StrSub(entry, 0, cut), 3);
  if (out->text.len == 0) return 0;
  std::vector<StrDesc> parts = SplitTop(out->text, ':');
  // Parts beyond five are counted but not stored, so the form can reject such an entry.
  out->part_count = static_cast<uint16_t>(parts.size() > 0xFFFF ? 0xFFFF : parts.size());
  for (size_t k = 0; k < parts.size() && k < kAccMaxParts; ++k)
    out->parts[k] = parts[k];
  // The position prefix "{row,column}" of the label.
  StrDesc label = out->parts[0];
  out->label = label;
  if (label.len > 0 && label.ptr[0] == '{') {
    uint16_t close = SkipGroup(label, 0, '{');
    // For "{2,5}Kgs" close is 5 and close - 2 is 3, giving inside "2,5".
    StrDesc inside = StrSub(label, 1, static_cast<uint16_t>(close - 2));
    uint16_t comma = StrFindChar(inside, ',', 1);
    if (close > 2 && comma != kNotFound) {
      StrDesc row = StrTrim(StrSub(inside, 0, comma), 3);
      StrDesc column = StrTrim(StrSub(inside, comma + 1, 0xFFFF), 3);
      // Row and column must both be nonempty digit runs; otherwise the label keeps its braces as
      // written.
      bool numbers = row.len > 0 && column.len > 0;
      for (StrDesc s : {row, column}) {
        for (uint16_t i = 0; i < s.len; ++i)
          numbers = numbers && IsDigit(s.ptr[i]);
      }
      if (numbers) {
        out->prefixed = true;
        out->prefix_row = static_cast<uint16_t>(StrToInt(row));
        out->prefix_column = static_cast<uint16_t>(StrToInt(column));
        out->label = StrTrim(StrSub(label, close, 0xFFFF), 3);
      }
    }
  }
  return 0;
}

AcceptOperand AcceptOperandRead(StrDesc text) {
  AcceptOperand out;
  if (StrIsError(text)) return out;
  text = StrTrim(text, 3);
  if (text.len == 0) return out;
  uint16_t end = 0;
  const char first = text.ptr[0];
  if (first == '\'' || first == '"') {
    // An unclosed quote makes the operand run to the end of the text.
    const char* close = static_cast<const char*>(std::memchr(text.ptr + 1, first, text.len - 1));
    end = close != nullptr ? static_cast<uint16_t>(close - text.ptr + 1) : text.len;
    out.quoted = true;
  } else if (IsNameChar(first)) {
    while (end < text.len && IsNameChar(text.ptr[end]))
      ++end;
    uint16_t after_name = end;
    end = SkipGroup(text, end, '{');
    // A field reference only when a brace group directly follows the name.
    out.field_reference = end > after_name;
    end = SkipGroup(text, end, '(');
    // Names starting with a digit or "." are numbers, not variables.
    out.variable = !IsDigit(first) && first != '.';
  } else {
    while (end < text.len && text.ptr[end] != ' ' && text.ptr[end] != 0 &&
           std::strchr("<>=!&|+-*/", text.ptr[end]) == nullptr)
      ++end;
    // When the first character is itself an operator character, the whole text is taken as the
    // operand.
    if (end == 0) end = text.len;
  }
  out.operand = StrSub(text, 0, end);
  out.rest = StrTrim(StrSub(text, end, 0xFFFF), 3);
  return out;
}

uint16_t AcceptOperatorWord(StrDesc op) {
  static const char* const kOperators[] = {">", "<", "==", ">=", "<=", "<>"};
  if (StrIsError(op)) return 0;
  const StrDesc t = StrTrim(op, 3);
  // Returns the 1-based table index on the trimmed text, so " >= " gives 4.
  for (uint16_t k = 0; k < 6; ++k) {
    if (StrEq(t, kOperators[k])) return static_cast<uint16_t>(k + 1);
  }
  return 0;
}
