#pragma once

// PC-sampling profilers of the core models. A core runs its profiler from every monitoring
// step; while the "sampling duration" setting is non-zero and the sampling settings name the
// core, the driver samples the selected threads once per period and the profiler kind turns
// each sample into a record in the core's profiler channel.

#include "cores/access/channel_manager.h"
#include "cores/mips/model/pc_sample_decoder.h"
#include "foundation/os/elapsed_timer.h"

#include <cstdint>
#include <functional>
#include <vector>

struct core_part;
struct probe_settings;
class mips_core;

class tprofiler {
public:
    // Microseconds of a monotonic clock.
    using clock = std::function<std::uint64_t()>;

    // settings: the probe settings that steer sampling; without them the profiler never
    // samples. channels: the core's channel manager, whose channel 4 takes the records.
    tprofiler(const probe_settings* settings, channels::channel_manager* channels,
              std::uint32_t thread_count, clock now = &elapsed_timer::now_us);
    tprofiler(const tprofiler&) = delete;
    tprofiler& operator=(const tprofiler&) = delete;
    virtual ~tprofiler();

    // Writes the restart marker when the channel has room, and starts a fresh sampling run.
    virtual void restart();
    // Takes up to count samples of the thread; true when no data was lost.
    virtual bool sample(std::uint32_t thread, std::uint32_t count) = 0;

    // One profiling step of the core (SoC number, core number).
    void run(std::uint32_t soc, std::uint32_t core);

    bool restart_pending() const noexcept { return restart_pending_; }
    bool data_lost() const noexcept { return data_lost_; }

protected:
    channels::channel_manager* channel_manager() const noexcept { return channels_; }
    void set_restart_pending(bool pending) noexcept { restart_pending_ = pending; }
    void set_data_lost(bool lost) noexcept { data_lost_ = lost; }
    // Free bytes of the profiler channel, and a write of whole records (true when all written).
    std::uint32_t channel_space() const;
    bool write_records(const std::uint8_t* data, std::uint32_t length);
    // Logs that the channel had no room for the samples of a call.
    void log_buffer_full(std::uint32_t space) const;

private:
    elapsed_timer timer_;
    std::uint32_t thread_count_;
    bool restart_pending_ = true;
    bool data_lost_ = false;
    std::uint32_t last_duration_ = 0;
    const probe_settings* settings_;
    channels::channel_manager* channels_;
    clock now_;
    int soc_ = 255;
    int core_ = 255;
};

// Korva cores write a marker record per sample that tells the host how sampling goes.
class korva_tprofiler : public tprofiler {
public:
    static constexpr std::uint32_t marker_lost = 0xBAD1BAD1;
    static constexpr std::uint32_t marker_low_space = 0xDEAFBABE;
    static constexpr std::uint32_t marker_ok = 0xACE1FACE;

    korva_tprofiler(const probe_settings* settings, channels::channel_manager* channels,
                    std::uint32_t thread_count, clock now = &elapsed_timer::now_us);
    bool sample(std::uint32_t thread, std::uint32_t count) override;
};

// What EJTAG PC sampling reads from a core.
class ejtag_sample_source {
public:
    virtual ~ejtag_sample_source();
    // The layouts of the thread's samples, from its debug and configuration registers.
    virtual std::vector<pc_sampling::sample_layout> layouts(std::uint32_t thread) = 0;
    // One read of the sample register: count samples of width bits each, laid end to end from
    // bit 0 of the zeroed buffer.
    virtual void read_samples(std::uint32_t thread, std::uint32_t width, std::uint32_t count,
                              std::uint8_t* buffer, std::size_t size) = 0;
};

// EJTAG PC sampling of MIPS cores.
class mips_tprofiler : public tprofiler {
public:
    // Bytes of the buffer one sample-register read fills.
    static constexpr std::size_t sample_buffer_size = 4096;

    mips_tprofiler(const probe_settings* settings, channels::channel_manager& channels,
                   ejtag_sample_source& source, clock now = &elapsed_timer::now_us);
    // A profiler that is not given the sampling settings and never samples.
    // channel: the host channel that receives the samples; flag kept for the sampler.
    mips_tprofiler(core_part& settings, mips_core& core, channels::channel_manager& channels,
                   std::uint32_t channel, std::uint32_t flag);
    bool sample(std::uint32_t thread, std::uint32_t count) override;

    std::uint32_t channel() const noexcept { return channel_; }
    std::uint32_t record_size_estimate() const noexcept { return estimate_; }

private:
    ejtag_sample_source* source_ = nullptr;
    std::vector<pc_sampling::sample_layout> layouts_;
    std::uint32_t estimate_ = 0;
    std::uint32_t channel_ = channels::profiler_channel;
    std::uint32_t flag_ = 0;
};
