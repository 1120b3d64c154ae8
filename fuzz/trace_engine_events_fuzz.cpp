// Event sequences of any bytes into the trace-driven profiling engine, then the terminating
// event: no task's stack ever holds more than 255 frames, the only error is the stack limit's,
// and after the terminating event every frame of every task is closed.
//
// Six bytes an event: the kind (its value modulo 10 picks 0 to 7, 100 or 126), the task (four
// of them, the initial task among them), the address (one of sixteen functions), the return
// address (0 for none, else one of the functions' return points), and the counter's step
// (16 bits, so that it also runs backwards when the sum wraps at 16 bits).

#include "fuzz/fuzz_input.h"

#include "debug/profilers/trace_profile/profiler_trace_engine.h"
#include "debug/profilers/trace_profile/profiler_trace_profile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

constexpr std::uint32_t kKinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 126};
constexpr std::uint32_t kTasks[] = {1, 2, 7, 0xFFFFFFFDu};

void CheckStacks(const CProfilerTraceProfile& profile, bool closed) {
    for (const auto& context : profile.tasks.All()) {
        const std::size_t frames = context.second->stack.Frames().size();
        fuzz::check(frames <= CProfilerKorvaTraceEngine::kFrameLimit, "a stack above 255 frames");
        fuzz::check(!closed || frames == 0, "a frame left open after the terminating event");
        fuzz::check(context.second->stack.Path().size() <= frames,
                    "a call path longer than its stack");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CProfilerTraceProfile profile;
    CProfilerKorvaTraceEngine engine(profile);
    fuzz::byte_reader in(data, size);
    std::uint16_t counter = 0;
    CProfilerTraceEvent last;
    while (!in.empty()) {
        CProfilerTraceEvent event;
        event.kind = kKinds[in.byte() % 10];
        event.task = kTasks[in.byte() % 4];
        const std::uint8_t function = in.byte();
        const std::uint8_t returnTo = in.byte();
        counter = static_cast<std::uint16_t>(counter + (in.byte() | in.byte() << 8));
        const std::uint64_t address = 0x1000 + 0x100 * (function % 16);
        if (event.kind == 1 || event.kind == 2) {
            event.recordAddress = address + 0x20;
            if (function >= 0x80) {
                event.address = 0x1000 + 0x100 * (returnTo % 16) + 8;
            }
        } else if (event.kind != 126) {
            event.address = address;
        }
        if (returnTo != 0 && event.kind == 0) {
            event.returnAddress = 0x1000 + 0x100 * (returnTo % 16) + 8;
        }
        event.framePointer = 0x8000 - 0x10 * (function % 8);
        event.counters[1] = counter;
        event.valid = 1;
        try {
            engine.ProcessEvent(event);
        } catch (const std::runtime_error& error) {
            fuzz::check(std::string(error.what()) == CProfilerKorvaTraceEngine::kFrameLimitText,
                        "an engine error other than the stack limit");
            CheckStacks(profile, false);
            break;
        }
        CheckStacks(profile, false);
        last = event;
    }
    last.kind = CProfilerTraceEvent::kFinish;
    last.endMark = 3;
    engine.ProcessEvent(last);
    CheckStacks(profile, true);
    return 0;
}
