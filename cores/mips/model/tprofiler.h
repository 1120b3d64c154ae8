#pragma once

// PC-sampling profilers of the core models. A core runs its profiler from every monitoring
// step; sampling itself is not offered yet, so a run does nothing.

#include <cstdint>

struct core_part;
class mips_core;
namespace channels {
class channel_manager;
} // namespace channels

class tprofiler {
public:
    virtual ~tprofiler();
    // One profiling step of the core (SoC number, core number).
    virtual void run(std::uint32_t soc, std::uint32_t core) = 0;
};

class mips_tprofiler : public tprofiler {
public:
    // channel: the host channel that receives the samples; flag kept for the sampler.
    mips_tprofiler(core_part& settings, mips_core& core, channels::channel_manager& channels,
                   std::uint32_t channel, std::uint32_t flag);
    void run(std::uint32_t soc, std::uint32_t core) override;

    std::uint32_t channel() const noexcept { return channel_; }

private:
    core_part& settings_;
    mips_core& core_;
    channels::channel_manager& channels_;
    std::uint32_t channel_;
    std::uint32_t flag_;
};
