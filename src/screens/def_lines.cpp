/*
 * Opens a definition file as a read-only stream, retrying a bare name in the folder list from
 * DynStrings (0, 5), then reads it line by line, counting every line read and yielding only the
 * text of lines whose identifier matches the reader's kind and id. Callers open, call DefLinesNext
 * until it answers false, then close. DefNameKeyFailure uses that loop to find the first line of a
 * layout-parameter definition that starts with a key, and puts the file and line, or the
 * definition number, in front of the recorded error detail.
 */
#include "screens/def_lines.h"

#include <cstring>

#include "core/dyn_strings.h"
#include "core/str_lib.h"
#include "core/temp_stack.h"
#include "screens/def_file.h"
#include "storage/folders.h"

bool DefLinesOpen(DefLineReader* reader, StrDesc file, uint16_t kind, uint16_t id) {
  *reader = DefLineReader{};
  if (StrIsError(file) || file.len == 0) return false;
  TempMarkValue mark = TempMark();
  const uint16_t read_only = kStreamReadOnly | kStreamQuiet;
  uint16_t n = StreamOpen(file, read_only);
  // The second attempt is made only when the first open failed and the name has no parent folder
  // part; a name with a folder is never looked for elsewhere.
  if (n >= kStreamCount && PathPart(file, kPathParent).len == 0) {
    StrDesc in_default = PathJoin(DynGet(0, 5), file);
    if (!StrIsError(in_default)) n = StreamOpen(in_default, read_only);
  }
  TempRelease(mark);
  // The console ("CON") is never a definition file.
  if (n >= kStreamCount) return false;
  if (n < kStreamFirstFile) return false;
  reader->stream = n;
  reader->kind = kind;
  reader->id = id;
  return true;
}

bool DefLinesNext(DefLineReader* reader, StrDesc* text) {
  if (reader->stream >= kStreamCount) return false;
  TempMarkValue mark = TempMark();
  for (;;) {
    StrDesc line = StreamReadText(reader->stream, kStreamHere, kStreamLine);
    if (StrIsError(line)) {
      TempRelease(mark);
      return false;
    }
    // Counted for every line read, matching or not, so line_number is the line's position in the
    // file and not a count of matches.
    ++reader->line_number;
    if (DefLineId(reader->kind, line) == reader->id) {
      *text = TempKeep(mark, DefLineText(reader->kind, line));
      return !StrIsError(*text);
    }
    // Lines that do not match are released on each pass, so the TempStack does not grow with the
    // file; only the text returned is kept above the mark.
    TempRelease(mark);
  }
}

void DefLinesClose(DefLineReader* reader) {
  if (reader->stream < kStreamCount) StreamClose(reader->stream);
  // Resetting to kStreamCount makes a second close, or a later DefLinesNext, act on a closed
  // reader.
  reader->stream = kStreamCount;
}

void DefNameKeyFailure(Status st, StrDesc file, uint16_t id, const char* key) {
  TempMarkValue mark = TempMark();
  const uint16_t key_len = static_cast<uint16_t>(std::strlen(key));
  uint32_t line = 0;
  DefLineReader reader;
  if (DefLinesOpen(&reader, file, kLayoutParams, id)) {
    StrDesc text;
    TempMarkValue line_mark = TempMark();
    // The loop ends at the first line whose leading key_len characters, left-trimmed and
    // case-converted, equal the key; later lines of the definition are not read.
    while (line == 0 && DefLinesNext(&reader, &text)) {
      const StrDesc name = StrCase(StrSub(StrTrim(text, 1), 0, key_len), 1);
      if (StrEq(name, key)) line = reader.line_number;
      TempRelease(line_mark);
    }
    DefLinesClose(&reader);
  }
  // The detail already recorded is copied before StrFormat pushes more text; when it is empty, the
  // location alone becomes the detail.
  const StrDesc detail = StrCopy(ErrDetailText());
  const StrDesc where =
      line != 0
          ? StrFormat(300, "%s line %u (%s)", StrCstr(file), static_cast<unsigned>(line), key)
          : StrFormat(300, "%s definition %u (%s)", StrCstr(file), static_cast<unsigned>(id), key);
  ErrDetail(st, detail.len > 0 ? StrFormat(1200, "%s: %s", StrCstr(where), StrCstr(detail)) : where,
            false);
  TempRelease(mark);
}
