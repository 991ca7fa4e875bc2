// Procedure files: loaded and prepared from a file, then each of the first
// entry points run (and the file from its first line) with a small budget of
// CPU time, since a procedure may loop for ever; running out acts as Stop.
#include "core/status.h"
#include "core/temp_stack.h"
#include "core/token_list.h"
#include "fuzz_support.h"
#include "procedures/procedure.h"

namespace {

struct Run {
  StrDesc entry;
  StrDesc file;
};

void RunOne(void* context) {
  const Run* run = static_cast<const Run*>(context);
  const TempMarkValue mark = TempMark();
  RunProcedure(run->entry, run->file, 0);
  TempRelease(mark);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteScratch("FUZZ.PRC", fuzz::Text(data, size, 1 << 16));
  if (!fuzz::RuntimeUp()) return 0;
  const TempMarkValue mark = TempMark();
  const uint16_t index = LoadProcedure(Lit("FUZZ.PRC"));
  if (index < kStCancelled) {
    if (const ProcedureRecord* record = ProcedureAt(index)) {
      const StrDesc names = StrCopy(ProcedureEntryNames(*record));
      for (uint16_t n = 1; n <= 3; ++n) {
        const StrDesc entry = ListItem(names, ',', n);
        if (StrIsError(entry) || entry.len == 0) break;
        Run run{entry, Lit("")};
        fuzz::WithStopAfter(20, RunOne, &run);
      }
    }
  }
  Run whole{Lit(""), Lit("FUZZ.PRC")};
  fuzz::WithStopAfter(20, RunOne, &whole);
  TempRelease(mark);
  ProceduresShutdown();
  fuzz::RuntimeDown();
  return 0;
}
