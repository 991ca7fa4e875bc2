// The CSV reader of quillon-data load: one record at a time from a text held
// in memory.
//
// Cells are separated by commas; a cell in double quotes may hold commas,
// line breaks and doubled quotes ("" for one). A record ends at CR LF, LF or
// CR outside quotes, or at the end of the text. Bytes are passed through as
// they are (the caller converts them). No process-wide state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads the record starting at *at into *cells and moves *at past it. *line
// is the current line number (counted on, also for line breaks inside
// quotes) and *start_line receives the line the record starts on. Returns
// false at the end of the text (nothing read); *error is set when the text
// ends inside a quoted cell.
bool NextRow(const std::string& text, size_t* at, int* line, std::vector<std::string>* cells,
             int* start_line, bool* error);
