// The name index: where a variable name stands in its kind's name list,
// found by hashing instead of by a scan of the list.
//
// The name lists themselves stay the truth: the four comma lists of
// DynStrings group 12 (item = kind number), split at every comma. The index
// holds, per kind, the names in list order and a hash table from name to its
// first position, and remembers the version of group 12 (DynVersion) it was
// built for. Whenever the group's version differs (a list changed by anything
// but the variable table's own calls below: a `_$` assignment, a fresh store,
// a test), the next question rebuilds the index from the lists. So a lookup
// gives exactly what a scan of the list would give: the first item that
// equals the name, byte for byte.
//
// The variable table tells the index about its own changes, made with one
// DynSet of a list each, so that creating a variable or cutting the lists
// back to a snapshot does not cost a rebuild: it passes the group's version
// taken just before its DynSet. Memory is the C++ heap (a side structure of
// the table, freed by NameIndexReset). Single thread; caller: variables.cpp.
#pragma once

#include <cstdint>

#include "core/str_desc.h"

// Position of name in list `kind` (0..3), or 0xFFFF when absent (also for an
// empty name).
uint16_t NameIndexFind(uint8_t kind, StrDesc name);
// Number of items in list `kind` (the comma items; 0 for an empty list).
uint16_t NameIndexCount(uint8_t kind);

// The list `kind` was just set, with one DynSet, to its former text followed
// (after a comma when it was not empty) by `name`. version_before is
// DynVersion(12) taken before that DynSet.
void NameIndexAppended(uint8_t kind, StrDesc name, uint32_t version_before);
// The list `kind` was just cut, with one DynSet, to its first `length` bytes.
void NameIndexCut(uint8_t kind, uint16_t length, uint32_t version_before);

// Forgets everything (language start-up and shutdown).
void NameIndexReset();
