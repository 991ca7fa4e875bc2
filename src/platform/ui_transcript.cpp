// The UI transcript: one UTF-8 line per event, flushed as it is written so
// that a run that crashes still leaves what happened before.
#include "platform/ui_backend.h"

#include <cstdio>
#include <string>

#include "platform/cp1252.h"
#include "platform/ui.h"

namespace {

FILE* g_transcript = nullptr;

}  // namespace

bool UiTranscriptOpen(const std::string& native_path) {
  UiTranscriptClose();
  g_transcript = std::fopen(native_path.c_str(), "wb");
  return g_transcript != nullptr;
}

void UiTranscriptClose() {
  if (g_transcript != nullptr) std::fclose(g_transcript);
  g_transcript = nullptr;
}

void UiTranscript(std::string_view line_cp1252) {
  if (g_transcript == nullptr) return;
  const std::string line = Cp1252ToUtf8(EscapeOneLine(line_cp1252)) + "\n";
  std::fwrite(line.data(), 1, line.size(), g_transcript);
  std::fflush(g_transcript);
}

std::string UiTranscriptQuote(std::string_view text_cp1252) {
  return "\"" + EscapeOneLine(text_cp1252, "\\\"") + "\"";
}
