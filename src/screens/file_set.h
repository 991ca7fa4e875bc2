// File sets: which data files are open, and how, while a screen or a report
// runs.
//
// A file set is a text of comma items, each a data file (name or number)
// optionally followed by ";" and an open-flags byte (data_file.h); or the
// word "RESTORE". A set opens the file of each item with its flags (default
// 1, read-only) and the file of the last item with its flags (default 0)
// plus 0x08, so that it becomes the current file; every file it does not
// name is closed. Sets are stacked in DynStrings group 33 (one flags byte per
// data file, newest last); "RESTORE" removes the newest and applies the one
// below it again. Below the first set lies the empty set: the "RESTORE" that
// removes the last set closes every data file, whatever was open before the
// first set (start-up opens them all). A screen or report therefore names in
// its set every file it needs, and finds none open that it did not name.
//
// Callers: the report engine (OPEN$ of a report) and the runs of screens.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

constexpr uint16_t kFileSetGroup = 33;

// Applies a file set or "RESTORE" (above). Returns the outcome of opening
// the set's current file (0, or 2 when it is empty; 0 when it was open with
// those flags already), or a status: 141 for "RESTORE" with no set to remove
// (the text as detail); 166 for an item naming a file the dictionary does not
// define (the name as detail), before anything changes; 159 when the set
// cannot be stacked; the first open or close failure (128 or more), which
// stops applying the rest.
Status FileSet(StrDesc text);
