#include "simulators/target/sim_handler.h"

#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <exception>
#include <utility>

// The profilers of a simulator target. The host profiles the threads of the "sampling threads"
// mask at the period "sampling duration" gives, in milliseconds (0 ends profiling); the processor
// makes a profiler per thread, which delivers its samples to the target's sample channel 4. The
// handler polls them on every idle step and stops them, so that they deliver what they still
// hold, whenever the settings change, the target is reset hard or the connection ends.

namespace simulator {

namespace {

const char* const no_profiler_format =
    "The target has no profiler of thread %u for a sampling duration of %u";
const char* const profiler_stop_failed_format = "Profiler of thread %u failed to stop: %s";
const char* const profiler_poll_failed_format = "Profiler of thread %u ended: %s";

// Threads beyond the mask's width are never profiled.
constexpr std::uint32_t mask_bits = 32;

} // namespace

std::vector<std::uint32_t> sim_handler::profiled_threads() const {
    std::vector<std::uint32_t> threads;
    for (const auto& entry : profilers_) {
        threads.push_back(entry.first);
    }
    return threads;
}

void sim_handler::apply_sampling() {
    stop_profilers();
    if (sampling_duration_ == 0 || sampling_threads_ == 0 || !processor_ || core_disabled_) {
        return;
    }
    const std::uint32_t count = std::min(processor_->thread_count(), mask_bits);
    try {
        for (std::uint32_t thread = 0; thread < count; ++thread) {
            if ((sampling_threads_ >> thread & 1u) == 0) {
                continue;
            }
            std::shared_ptr<profiler> made =
                processor_->create_profiler(thread, sampling_duration_);
            if (!made) {
                exceptions::raise_category_error(
                    exceptions::code::bad_parameter,
                    zel::format_text(no_profiler_format, thread, sampling_duration_));
            }
            profilers_.emplace(thread, std::move(made));
        }
    } catch (...) {
        stop_profilers();
        throw;
    }
}

void sim_handler::stop_profilers() {
    std::map<std::uint32_t, std::shared_ptr<profiler>> stopping;
    stopping.swap(profilers_);
    for (const auto& entry : stopping) {
        try {
            entry.second->stop();
        } catch (const std::exception& e) {
            utilities_->error(zel::format_text(profiler_stop_failed_format, entry.first, e.what()));
        }
    }
}

void sim_handler::poll_profilers() {
    for (auto it = profilers_.begin(); it != profilers_.end();) {
        try {
            it->second->poll();
            ++it;
        } catch (const std::exception& e) {
            utilities_->error(zel::format_text(profiler_poll_failed_format, it->first, e.what()));
            it = profilers_.erase(it);
        }
    }
}

} // namespace simulator
