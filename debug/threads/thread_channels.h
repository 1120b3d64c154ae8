#pragma once

// Who hears a thread's probe channels: scripts register listeners per channel, and each poll
// hands them the text the target wrote there.

#include "debug/targets/stpid.h"

#include <cstdint>
#include <string>

class ChannelListener {
public:
    virtual ~ChannelListener() = default;
    // code is 0x10000 shifted left by (channel - 1).
    virtual void OnChannelText(const STPID& thread, std::uint32_t code,
                               const std::string& text) = 0;
};

// The event code of a channel's text.
std::uint32_t ChannelEventCode(std::uint32_t channel);
