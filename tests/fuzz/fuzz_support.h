// What the fuzz targets share: a scratch folder to work in and the runtime
// brought up and down around each input, so that every input starts from the
// same state and a crash reproduces from its input alone.
//
// A target is one file fuzz_NAME.cpp holding LLVMFuzzerTestOneInput (see
// CMakeLists.txt beside it). Targets that read files write the input into
// the scratch folder first: a fresh folder under the system's temporary
// folder, made at the first call and the working folder from then on, so
// nothing an input does (logs, traces, data files) lands anywhere else. It is
// removed when the process ends normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/str_desc.h"

namespace fuzz {

// The scratch folder (native path), made and entered at the first call.
const std::string& Scratch();

// Writes bytes to a file of the scratch folder (replaced); its native path.
std::string WriteScratch(const std::string& name, std::string_view bytes);

// Brings the runtime up as the tools do (core, variables, the command line
// "/DPATH=<scratch>", language, identity QO0001, folders), without the
// dictionary. Returns false when it failed (the input is then skipped).
bool RuntimeUp();
// Shuts it down again. A block left over at shutdown is a fault of the code
// under test: it aborts, so the fuzzer reports the input.
void RuntimeDown();

// Brings the headless UI up as the screen tests do (no script, no
// transcript), with the terminal's geometry: a 240 x 294 screen and a grid of
// 26 x 8 cells of the 9 x 26 "System" font. Call after RuntimeUp.
void UiUp();
// Shuts the UI down and forgets the window stack and the layouts; call
// before RuntimeDown.
void UiDown();

// The input as a string (bytes kept); at most `max` bytes.
std::string Text(const uint8_t* data, size_t size, size_t max = 0xFFFF);

// Splits a text at each occurrence of a separator line ("\n@@\n"): the
// pieces, as many as `count` (missing ones empty, extra text in the last).
std::vector<std::string> Pieces(const std::string& text, size_t count);

// A descriptor of a std::string (at most 65,535 bytes).
StrDesc Desc(const std::string& s);

// Runs `body` with a budget of CPU time: when it runs out a stop is noted
// (as a stop signal would be), so runs that look at the stop answer end
// with status 122. The stop is forgotten afterwards.
void WithStopAfter(unsigned milliseconds, void (*body)(void*), void* context);

}  // namespace fuzz
