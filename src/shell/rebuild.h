// Rebuilding a data file: its live records written again, one after another,
// into a new file, without the deleted ones, and its index made anew.
//
// The new file is written beside the data file (its temporary name, extension
// TMP), flushed and synced; only when it is complete is the old index removed
// and the new file renamed over the data file, one atomic step. So whenever
// the process stops (a crash, a kill, a full disk), the data file is either
// the old one or the new one, whole, and a missing index is built from it at
// the next open. The lock file is held while the rebuild runs, so a kill
// leaves it behind and the next start recovers (rebuilds again).
//
// A rewrite that an interrupted run left half done is finished first, so no
// torn record is copied. A data file whose size is not a whole number of
// records is refused (its record length does not fit the dictionary), unless
// the part at its end is an add cut short (it starts with the deleted mark),
// which is dropped. A file open in this process is closed for the rebuild and
// opened again with its flags afterwards.
//
// Callers: the maintenance commands and start-up recovery (maintenance.h).
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// Told of each record read: its key text (key 1), the number of records read
// so far and the number of records in the file.
using RebuildProgress = void (*)(void* context, StrDesc key, uint32_t done, uint32_t total);

// Rebuilds file f. 0; 168 for a file not defined; 175 (detail: the lock
// file) when another process holds the file; 137 for a rewrite that cannot be
// finished; 163 (detail: the file, its size and the record length) for a
// data file that is not made of whole records; 131 (detail: the file) when it
// cannot be read whole; 137 (detail: the new file) when the new file cannot be
// written or synced, 175 when the index or the data file cannot be replaced;
// the open's failure when the file is opened again. On every failure before
// the rename the data file is as it was and the new file is removed.
Status RebuildDataFile(uint16_t f, RebuildProgress progress, void* context);

// The points of a rebuild at which the step hook is called, for the tests
// that stop a rebuild there.
enum class RebuildStep : uint8_t {
  kRecord,        // a record was read (its number in `record`) and its batch perhaps written
  kWritten,       // the new file is complete and synced
  kIndexRemoved,  // the old index is gone, the old data file still in place
  kReplaced,      // the new file has the data file's name
  kReopened,      // the index is built; the lock is still held
};
using RebuildStepHook = void (*)(RebuildStep step, uint32_t record);
// Installs the hook (null removes it).
void SetRebuildStepHook(RebuildStepHook hook);
