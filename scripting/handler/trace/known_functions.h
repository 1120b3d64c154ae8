#pragma once

// The functions of a sampled thread's program, listed before samples are charged to them: the
// function scopes of the debug information, then the sized symbols of the ELF symbol table that
// the debug information does not already start a function at. Assembler-local labels count only
// where no other symbol holds them.

#include "scripting/handler/trace/sample_attribution.h"

#include <cstdint>
#include <stdexcept>
#include <string>

class ProgramFileContext;

namespace zel {
class progress;
}

namespace Scripting {

// The user answered that the operation is not to go on.
class cancelled_progress : public std::runtime_error {
public:
    cancelled_progress();
};

// Reports a run of items over a span of percentages, at most once a percent, asking then
// whether to go on.
struct ProgressSteps {
    // N items over [from, to]: N / (to - from) items a percent, none for an empty span.
    ProgressSteps(std::uint64_t items, double from, double to);
    // One item done; throws cancelled_progress when the progress answers that it is to stop.
    void Step(zel::progress& progress);

    std::uint64_t step = 0;
    std::uint64_t counter = 0;
    std::uint64_t threshold = 0;
    double percentage = 0;
};

// Whether an ELF symbol's name marks an assembler-local label: "$...", ".L" and a digit, "..".
bool IsLocalLabelName(const std::string& name);

// Fills the table (emptied first) with the context's functions, every entry of frame -1 with
// count 0 and nested entries linked to the one enclosing them. The caller holds the context
// locked. Progress goes from `from` to `to` percent, half of it the debug information's.
void BuildKnownFunctions(FunctionRangeTable& known, ProgramFileContext& context,
                         zel::progress& progress, double from, double to);

} // namespace Scripting
