#pragma once

// A probe comms whose channel 3 is served by a stub engine: what is written there is a request,
// and the engine's replies queue behind whatever the channel already holds.

#include "debug/tests/support/model_comms.h"
#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

namespace xq_test {

class stub_channel_comms : public model_comms {
public:
    static constexpr std::uint32_t kChannel = 3;

    stub_channel_comms() { channels[kChannel]; }

    bool WriteChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                      std::uint32_t& count, void* buffer, bool useTimeout,
                      std::uint32_t timeoutMs) override {
        if (!model_comms::WriteChannel(target, channel, size, count, buffer, useTimeout,
                                       timeoutMs)) {
            return false;
        }
        if (channel == kChannel) {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            for (const auto& reply : engine.Answer(linux_stub_engine::Bytes(bytes, bytes + size))) {
                channels[kChannel].insert(channels[kChannel].end(), reply.begin(), reply.end());
            }
        }
        return true;
    }

    linux_stub_engine engine;
};

} // namespace xq_test
