#pragma once

// For the unwinding fuzz programs: a processor's call stack whose frames' functions start at the
// highest of the input's function starts at or below the frame's pc (the frame's own pc when none
// is), as an ELF symbol would give them.

#include "debug/callstack/stack_frame.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <utility>
#include <vector>

template <typename Stack>
class TFunctionStartStack : public Stack {
public:
    template <typename... Arguments>
    explicit TFunctionStartStack(std::vector<std::uint32_t> starts, Arguments&&... arguments)
        : Stack(std::forward<Arguments>(arguments)...), starts_(std::move(starts)) {}

    void Unwind(CStackFrame& frame) override {
        const std::uint64_t pc = frame.GetFrameInfo()->PCValue().value;
        std::uint64_t start = pc;
        std::uint64_t best = 0;
        bool found = false;
        for (std::uint32_t candidate : starts_) {
            if (candidate <= pc && (!found || candidate > best)) {
                best = candidate;
                found = true;
            }
        }
        if (found) {
            start = best;
        }
        frame.functionStart = TargetAddress(start, TargetAddress::kind_32);
        frame.symbolSource = CStackFrame::kFromElfSymbolWithPrologue;
        Stack::Unwind(frame);
    }

private:
    std::vector<std::uint32_t> starts_;
};
