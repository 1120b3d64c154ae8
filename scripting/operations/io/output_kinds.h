#pragma once

// The kinds of text a target produces, one bit each; a target has at most one script writer per
// kind. Channel n (1 to 16) has the kind 0x10000 shifted left by n - 1, channel 1 being LogF.

#include <cstdint>

namespace Scripting {
namespace output_kind {

constexpr std::uint32_t breakpoint_messages = 1;
constexpr std::uint32_t standard_output = 2;
constexpr std::uint32_t standard_error = 4;
constexpr std::uint32_t thread_exit = 8;
constexpr std::uint32_t verbose_file_server = 16;
constexpr std::uint32_t file_server = 32;
constexpr std::uint32_t shared_libraries = 64;
constexpr std::uint32_t logf = 0x10000;

constexpr std::uint32_t first_channel = 1;
constexpr std::uint32_t last_channel = 16;

// The kind of a channel's text.
constexpr std::uint32_t OfChannel(std::uint32_t channel) {
    return logf << (channel - 1);
}

// The channel (1 to 16) of the lowest set bit from bit 16 up; 0 for the kinds below channel 1.
constexpr std::uint32_t ChannelOf(std::uint32_t kind) {
    for (std::uint32_t channel = first_channel; channel <= last_channel; ++channel) {
        if ((kind & OfChannel(channel)) != 0) {
            return channel;
        }
    }
    return 0;
}

} // namespace output_kind
} // namespace Scripting
