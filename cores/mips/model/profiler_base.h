#pragma once

// The base of the simulator-side profilers. They share the core's profiler channel with the
// target profilers and mark the end of their own runs with a restart marker of their own.
//
// The profiler keeps a space notification on the channel: once the channel has at least
// space_threshold bytes free, check_channel_space calls on_channel_space, so a profiler that
// stopped for want of room carries on when the host has drained enough. The channel manager
// has no notifications of its own; the profiler's owner checks from its monitoring step.

#include "cores/access/channel_manager.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class profiler_base {
public:
    // Free bytes of the profiler channel that trigger on_channel_space.
    static constexpr std::uint32_t space_threshold = 8192;
    static constexpr std::size_t restart_marker_size = 26;

    // owner: the SoC-side value of the profiler's owner; option: its option value. Both are
    // kept for the derived profiler.
    profiler_base(std::uint64_t owner, channels::channel_manager& channels, std::uint64_t option);
    profiler_base(const profiler_base&) = delete;
    profiler_base& operator=(const profiler_base&) = delete;
    virtual ~profiler_base();

    // Ends the derived profiler's sampling.
    virtual void stop() = 0;
    // The profiler channel has space_threshold or more bytes free (space of them).
    virtual void on_channel_space(std::uint32_t space) = 0;

    // Stops, then writes the restart marker into the profiler channel. False when the channel
    // had no room for the whole marker: then nothing is written.
    bool finish();
    // The space notification: calls on_channel_space when the channel has at least
    // space_threshold bytes free; true when it did.
    bool check_channel_space();

    std::uint64_t owner() const noexcept { return owner_; }
    std::uint64_t option() const noexcept { return option_; }

protected:
    channels::channel_manager& channel_manager() const noexcept { return *channels_; }

private:
    std::uint64_t owner_;
    std::uint64_t option_;
    channels::channel_manager* channels_;
    std::shared_ptr<channels::p_channel> channel_;
};
