// The open-orders file "lins_session.bin" in the working folder: what brings
// the open orders back after a restart, a crash or a power cut.
//
// Layout, for each open order in order of number:
//   36 bytes               the order's line table record as held in memory
//                          (screens/line_table.h, little-endian); the block
//                          handles in it mean nothing in a file; a reader
//                          uses the column capacity (offset 12), the row
//                          width (14), the row capacity (20) and the row
//                          count n (24)
//   6 x column capacity    the column table: offsets, widths, data fields
//   row width x (n + 1)    the rows: the n lines, then the name row
//
// Every change to an order rewrites the whole file: the bytes go to
// "lins_session.tmp" beside it, are flushed to the disk, and the temporary
// file is renamed over the old one (the folder flushed too), so a crash or a
// power cut at any moment leaves the old file or the new one, never a mix.
// No open order: the file is removed.
//
// A file that is short or damaged gives back the orders before the damage;
// the damaged file itself is kept aside under a new name
// ("lins_session-YYYYMMDD-hhmmss.bin") so that the next save does not write
// over what it still holds. When it can be neither read nor moved aside, the
// open orders are not saved at all (every save says why) rather than
// replacing it.
//
// One program at a time owns the open orders of a folder: the first load
// takes the lock file "lins_session.lock" beside them and holds it (an
// advisory lock the kernel lets go however the program ends) until
// OrdersUnlock. A second program started in the same folder while the first
// runs neither loads nor saves them (175 with a detail saying so), so that
// neither writes over the other's orders; a lock file no running program
// holds is taken over with a note on stderr.
//
// Process-wide state: whether saving is blocked, and the lock (OrdersFileReset
// forgets both). Callers: the application callback (load at start, save at exit), every
// change to an order, the fuzz target of the parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/str_desc.h"

constexpr char kOrdersFileName[] = "lins_session.bin";
constexpr char kOrdersTempName[] = "lins_session.tmp";
constexpr char kOrdersLockName[] = "lins_session.lock";

// Reads the orders held in `bytes` and adds each one, whole, as the next
// open order. Returns 0 when every byte was read; 131 (detail: which order,
// at which byte, and why) when the bytes end inside an order or an order's
// sizes cannot be right (the orders before it stay added); 154 when memory
// runs out. *read (may be null) gets the number of orders added.
Status OrdersParse(std::string_view bytes, uint16_t* read);

// The bytes of the open-orders file for the open orders as they are.
std::string OrdersImage();

// Loads the open-orders file of the working folder (nothing happens when it
// is missing): the orders are added after any open ones. Takes the folder's
// lock first (once per run): 175 and nothing loaded when another running
// program holds it. A short or damaged
// file gives 131 with a detail naming the file, how many orders were read
// and the name it was kept under; a file that cannot be read, 131 with the
// reason.
Status OrdersLoad();

// Writes the open-orders file for the open orders (see above). 0, or 131 with
// a detail naming the file and the step that failed (the old file is then as
// it was); while another program owns the folder's orders, 0 with no open
// order and 175 with some (nothing written).
Status OrdersSave();

// Lets the folder's lock go and removes its file (end of a run). 0, or 131
// when the file could not be removed (the lock is let go in any case).
Status OrdersUnlock();

// Reads the open orders back from the file, after something other than this
// module may have replaced it (a restore of the working folder's files): the
// orders in memory are freed first, so a caller saves them before. Nothing
// while the folder's orders are another program's or saving is blocked.
// Returns 0 or OrdersLoad's status.
Status OrdersReload();

// After a change to an order: saves, and shows a failure (the change stays
// in memory). Returns the save's status.
Status OrdersChanged();

// Forgets a blocked save and lets the lock go (start of a run, tests).
void OrdersFileReset();
