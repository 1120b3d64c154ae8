/*
 * Samples the PC of one running thread from a background thread and passes each sample to a sink
 * as a small byte record. The sink comes from a maker installed for the whole process. The
 * background thread starts in the constructor and ends on stop() or on the first exception; one
 * mutex guards the stop and finished flags, and one condition variable announces both.
 */
#include "cores/korva/korva_sim/statistical_profiler.h"

#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/text/strings.h"

#include <exception>
#include <utility>

namespace korva_sim {

namespace {

constexpr std::uint8_t sample_kind = 0x3D;
constexpr std::uint32_t sample_marker = 0xACE1FACEu;
constexpr char sampling_failed_format[] = "Sampling of thread %d ended: %s";

std::mutex& maker_mutex() {
    static std::mutex m;
    return m;
}

sample_sink_maker& installed_maker() {
    static sample_sink_maker maker;
    return maker;
}

// Writes the most significant byte first whatever the host's byte order: 0x12345678 becomes 12 34
// 56 78.
void put_big_endian(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

} // namespace

void set_sample_sink_maker(sample_sink_maker maker) {
    std::lock_guard<std::mutex> guard(maker_mutex());
    installed_maker() = std::move(maker);
}

std::unique_ptr<sample_sink> make_sample_sink(simulator::virtual_vrell_utilities& utilities,
                                              std::uint32_t thread) {
    sample_sink_maker maker;
    {
        // The maker is copied under the lock and called after its release, so a slow maker holds
        // nobody up and may itself install another one. With none installed the result is null.
        std::lock_guard<std::mutex> guard(maker_mutex());
        maker = installed_maker();
    }
    return maker ? maker(utilities, thread) : nullptr;
}

// The thread may run sample() before the constructor returns. Members are initialised in
// declaration order, so sampler_ must be declared after all that sample() uses.
statistical_profiler::statistical_profiler(simulator::processor& processor, std::uint32_t thread,
                                           std::uint32_t period_ms,
                                           std::unique_ptr<sample_sink> sink)
    : processor_(processor), thread_(thread), period_(period_ms), sink_(std::move(sink)),
      sampler_([this] { sample(); }) {}

statistical_profiler::~statistical_profiler() {
    stop();
}

void statistical_profiler::stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stop_requested_) {
            return;
        }
        stop_requested_ = true;
    }
    // Notifying and joining happen without the mutex, which the sampler needs in order to see the
    // request and to set finished_. Later calls return above without joining.
    wake_.notify_all();
    if (sampler_.joinable()) {
        sampler_.join();
    }
}

bool statistical_profiler::wait_finished(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Does not ask the sampler to stop; it returns false if the bound passes first. An end caused
    // by an exception counts as finished too.
    return wake_.wait_for(lock, bound, [this] { return finished_; });
}

void statistical_profiler::sample() {
    std::uint8_t record[statistical_sample_size] = {sample_kind,
                                                    static_cast<std::uint8_t>(thread_)};
    // Byte 0 is the kind, byte 1 the thread, bytes 2 to 5 the PC filled in per sample, and bytes 6
    // to 9 the marker.
    put_big_endian(record + 6, sample_marker);
    try {
        const std::uint32_t pc_index = processor_.pc_register_index();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_requested_) {
            // The mutex is free during the register read and the sink call, so stop() can set its
            // flag meanwhile.
            lock.unlock();
            if (!processor_.is_stopped(thread_)) {
                const auto pc = static_cast<std::uint32_t>(
                    processor_.read_register(thread_, pc_index).to_uint64());
                put_big_endian(record + 2, pc);
                sink_->add_sample(record, sizeof record);
            }
            lock.lock();
            // The period counts from the end of a sample, so the sampling time adds to it. The
            // predicate catches a stop requested during the sample and ends the wait at once.
            wake_.wait_until(lock, std::chrono::steady_clock::now() + period_,
                             [this] { return stop_requested_; });
        }
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would terminate the program, so both handlers
        // report it and sampling ends. Unwinding has already released the lock taken inside the
        // try block, so the mutex can be locked again below.
        processor_.utilities().error(
            zel::format_text(sampling_failed_format, static_cast<int>(thread_), e.what()));
    } catch (...) {
        processor_.utilities().error(
            zel::format_text(sampling_failed_format, static_cast<int>(thread_), "unknown error"));
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
}

} // namespace korva_sim
