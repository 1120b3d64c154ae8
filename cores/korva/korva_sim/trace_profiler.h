#pragma once

// The trace profiler of a Korva simulator thread: the simulator keeps trace records of the
// thread, read one at a time with control call 15 (six words: w0 the thread, w3 zero when no
// record is there); each becomes a 22-byte sample (0x44, 1, then w4, w5, w3, w1, w2 in host byte
// order). poll delivers at most 744 records so the command thread is not held for long; stop
// delivers all. Both run on the caller's thread under the link's lock; link errors propagate.

#include "cores/framework/simulator_processor.h"
#include "cores/korva/korva_sim/statistical_profiler.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace simulator {
class target_view;
} // namespace simulator

namespace korva_sim {

constexpr std::size_t trace_sample_size = 22;
// The records one poll delivers at most.
constexpr std::size_t trace_poll_limit = 744;

class trace_profiler : public simulator::profiler {
public:
    // Records already pending are dropped; a running thread is halted for that and resumed
    // when it had not stopped of its own. Nothing is owned but the sink; the processor and the
    // view outlive the profiler.
    trace_profiler(simulator::processor& processor, simulator::target_view& view,
                   std::uint32_t thread, std::unique_ptr<sample_sink> sink);

    void poll() override { drain(false, false); }
    void stop() override { drain(true, false); }

private:
    void drain(bool flush_all, bool discard);

    simulator::target_view& view_;
    const std::uint32_t thread_;
    const std::unique_ptr<sample_sink> sink_;
};

} // namespace korva_sim
