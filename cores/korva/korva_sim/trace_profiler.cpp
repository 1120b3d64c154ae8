#include "cores/korva/korva_sim/trace_profiler.h"

#include "cores/framework/simulator_target_view.h"

#include <cstring>

namespace korva_sim {

namespace {

constexpr std::uint32_t read_trace_record = 15;
constexpr std::uint32_t trace_record_words = 6;
constexpr std::uint8_t trace_kind = 0x44;

} // namespace

trace_profiler::trace_profiler(simulator::processor& processor, simulator::target_view& view,
                               std::uint32_t thread, std::unique_ptr<sample_sink> sink)
    : view_(view), thread_(thread), sink_(std::move(sink)) {
    bool resume = false;
    if (!processor.is_stopped(thread)) {
        processor.halt(thread);
        resume = processor.stop_reason(thread, integer_variant(), 0) == simulator::stop_kind::none;
    }
    drain(false, true);
    if (resume) {
        processor.resume(thread, false);
    }
}

void trace_profiler::drain(bool flush_all, bool discard) {
    auto link = view_.lock_link();
    std::size_t count = 0;
    bool empty_once = false;
    while (flush_all || discard || count < trace_poll_limit) {
        std::uint32_t w[trace_record_words] = {thread_};
        view_.ioctl(thread_, read_trace_record, trace_record_words, w);
        if (w[3] != 0) {
            empty_once = false;
            if (discard) {
                continue;
            }
            std::uint8_t sample[trace_sample_size] = {trace_kind, 1};
            const std::uint32_t order[] = {w[4], w[5], w[3], w[1], w[2]};
            std::memcpy(sample + 2, order, sizeof order);
            sink_->add_sample(sample, sizeof sample);
            ++count;
        } else if (w[1] != 0 || w[2] != 0) {
            empty_once = false;
        } else if (empty_once) {
            return;
        } else {
            empty_once = true;
        }
    }
}

} // namespace korva_sim
