// Reading a definition file line by line, with line numbers: what the screen
// layouts, the menus and the font file use where a bad line must be named in
// the error detail, or where a file may hold more lines than the line queue of
// DefReadLines (DynStrings group 37) can take.
//
// A reader opens the file as DefReadLines does (read-only; a name without a
// folder part that cannot be opened is looked for in the definitions folder)
// and yields the text part of each line whose identifier matches (every line
// for identifier 0 with layouts 0 and 5), together with the line's 1-based
// number in the file. The reader holds one stream until it is closed.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "core/str_desc.h"
#include "storage/streams.h"

struct DefLineReader {
  uint16_t stream = kStreamCount;  // kStreamCount: not open
  uint16_t kind = 0;
  uint16_t id = 0;
  uint32_t line_number = 0;  // of the line last returned
};

// Opens the file for reading; false (and the reader stays closed) when it
// cannot be opened. Nothing is recorded in the error word.
bool DefLinesOpen(DefLineReader* reader, StrDesc file, uint16_t kind, uint16_t id);
// The text part of the next matching line, pushed on the TempStack, and its
// number in reader->line_number. False at the end of the file (the reader
// stays open until closed).
bool DefLinesNext(DefLineReader* reader, StrDesc* text);
// Closes the stream; nothing for a closed reader.
void DefLinesClose(DefLineReader* reader);

// Puts where a failure comes from in front of the recorded detail: the file
// and line of the key in definition `id` of the parameter file ("ACC.PPN
// line 2 (ACBOUND$): ..."), or the file and definition when no line of the
// definition holds the key (inherited from elsewhere, or the file gone).
// Records status st with that detail.
void DefNameKeyFailure(Status st, StrDesc file, uint16_t id, const char* key);
