/*
 * Reads one CSV record per call from a text in memory, advancing the caller's offset and line
 * counter so that successive calls walk the whole text.
 */
#include "csv_rows.h"

bool NextRow(const std::string& text, size_t* at, int* line, std::vector<std::string>* cells,
             int* start_line, bool* error) {
  cells->clear();
  *error = false;
  // A trailing line break therefore yields no extra empty record.
  if (*at >= text.size()) return false;
  *start_line = *line;
  std::string cell;
  bool quoted = false;
  for (;;) {
    if (*at >= text.size()) {
      // The partial cell is still returned as the last cell, with *error set.
      if (quoted) *error = true;
      cells->push_back(cell);
      return true;
    }
    char c = text[(*at)++];
    if (quoted) {
      // A doubled quote adds one literal quote; a single one ends quoting, and later bytes join
      // the same cell, so a"b"c reads as abc.
      if (c == '"') {
        if (*at < text.size() && text[*at] == '"') {
          cell += '"';
          ++*at;
        } else {
          quoted = false;
        }
      } else {
        // Only LF counts here, so a CR LF inside quotes advances the line once.
        if (c == '\n') ++*line;
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells->push_back(cell);
      cell.clear();
    } else if (c == '\n' || c == '\r') {
      // CR LF is consumed as one break; a lone CR also ends the record.
      if (c == '\r' && *at < text.size() && text[*at] == '\n') ++*at;
      ++*line;
      cells->push_back(cell);
      return true;
    } else {
      cell += c;
    }
  }
}
