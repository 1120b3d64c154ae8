#pragma once

// The statistical profiler of a Korva simulator thread: a thread of its own reads the profiled
// thread's program counter once a period while it runs and delivers each as an 11-byte sample
// record (0x3D, thread, PC big-endian, 0xACE1FACE big-endian, 0) to a sample sink; a stopped
// thread yields no records.
//
// The sampler reaches the processor only through its public entries, which serialise on the
// processor's own lock, so it never uses the per-thread state at the same time as the command
// thread. A failure of the link while sampling is logged and ends the sampling; it never
// escapes the sampling thread.

#include "cores/framework/simulator_processor.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korva_sim {

// Where sample records go: the sample channel of the profiled target. Called from the sampling
// thread only.
class sample_sink {
public:
    virtual ~sample_sink() = default;
    virtual void add_sample(const std::uint8_t* bytes, std::size_t length) = 0;
};

// Makes the sink of a thread's samples from the session utilities; the sample channels live
// above the core models, so the session installs the maker. Null when no maker is installed.
using sample_sink_maker = std::function<std::unique_ptr<sample_sink>(
    simulator::virtual_vrell_utilities& utilities, std::uint32_t thread)>;
void set_sample_sink_maker(sample_sink_maker maker);
std::unique_ptr<sample_sink> make_sample_sink(simulator::virtual_vrell_utilities& utilities,
                                              std::uint32_t thread);

constexpr std::size_t statistical_sample_size = 11;

class statistical_profiler : public simulator::profiler {
public:
    // Starts sampling at once; neither the processor nor the sink's owner may go before the
    // profiler. period_ms is 1 to 1000.
    statistical_profiler(simulator::processor& processor, std::uint32_t thread,
                         std::uint32_t period_ms, std::unique_ptr<sample_sink> sink);
    // Stops sampling first.
    ~statistical_profiler() override;

    // Nothing to do: the samples go out as they are taken.
    void poll() override {}
    // Ends sampling and waits for the sampling thread; a second call returns at once. Not to be
    // called from the sampling thread.
    void stop() override;
    // Whether the sampling thread has ended (on stop or on a failure), waiting at most bound.
    bool wait_finished(std::chrono::milliseconds bound);

private:
    void sample();

    simulator::processor& processor_;
    const std::uint32_t thread_;
    const std::chrono::milliseconds period_;
    const std::unique_ptr<sample_sink> sink_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_requested_ = false;
    bool finished_ = false;
    std::thread sampler_;
};

} // namespace korva_sim
