// The raw printer: a job on a spooler queue whose bytes reach the printer
// unchanged (text and the printer's own control sequences), for receipt and
// line printers that have a queue. One job per process.
//
// The spooler is reached through platform/print. The job is started by
// RawprnOpen and handed to the spooler as a whole by RawprnClose; until then
// its bytes are kept in memory, so a cancelled or failed report leaves no
// half job on the queue. Callers: the raw printer kind of the devices
// (device.h).
#pragma once

#include "core/str_desc.h"

// Starts a job on the printer `printer` (empty: the spooler's default
// printer) named `document` (the application title). 0; 141 when no default
// printer is known; 163 with the printer name as detail when the spooler
// does not know the printer; 124 when a job is open already (it is kept).
Status RawprnOpen(StrDesc printer, StrDesc document);

// Adds bytes to the open job. 0, or 172 ("DEVICEIOERROR") when no job is
// open or the bytes cannot be kept.
Status RawprnWrite(StrDesc bytes);

// Ends the open job and hands it to the spooler. 0 (also when no job is
// open); 172 with the printer name as detail when the spooler refuses it.
Status RawprnClose();

// Drops the open job without printing it (shutdown after a failure).
void RawprnAbandon();

// 0 when the spooler knows a printer of that name, else 163 (nothing is
// recorded: it is a question, not a failure).
Status PrinterExists(StrDesc name);
