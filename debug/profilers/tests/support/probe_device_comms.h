#pragma once

// Comms of the tests whose channel, memory and trace requests go to a real probe device (the
// protocol client connected to a probe), for core 0 of SoC 0 whatever thread or probe asks;
// everything else is the model comms'. A request the device refuses fails, as the probe comms
// answer one.

#include "debug/tests/support/model_comms.h"
#include "protocol/client/device.h"
#include "protocol/errors/error.h"

#include <cstdint>
#include <functional>
#include <tuple>

namespace xq_test {

class probe_device_comms : public model_comms {
public:
    explicit probe_device_comms(Nail::IDevice& device) : device_(device) {}

    bool ChannelDataReady(const STPID&, std::uint32_t channel, bool& ready) override {
        return Passes([&] { ready = device_.GetChannelStatus(kCore, channel); });
    }
    bool ReadChannel(const STPID&, std::uint32_t channel, std::uint32_t size, std::uint32_t& count,
                     void* buffer, bool useTimeout, std::uint32_t timeoutMs) override {
        count = 0;
        return Passes([&] {
            count = device_.ReadChannel(kCore, channel, size, static_cast<std::uint8_t*>(buffer),
                                        useTimeout ? std::uint64_t{timeoutMs} * 1000 : 0, nullptr);
        });
    }
    bool ReadDataBuffer(const STPID&, std::uint32_t memoryType, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t accessSize,
                        std::uint64_t& transferred, std::uint32_t) override {
        return Transfers(size, accessSize, transferred,
                         [&](std::uint32_t element, std::uint32_t& done) {
                             device_.ReadMemory(kCore, memoryType, address, element,
                                                static_cast<std::uint32_t>(size / element), data,
                                                done, std::nullopt, nullptr, std::nullopt);
                         });
    }
    bool WriteDataBuffer(const STPID&, std::uint32_t memoryType, const TargetAddress& address,
                         std::uint64_t size, const void* data, std::uint32_t accessSize,
                         std::uint64_t& transferred, std::uint32_t) override {
        return Transfers(size, accessSize, transferred,
                         [&](std::uint32_t element, std::uint32_t& done) {
                             device_.WriteMemory(kCore, memoryType, address, element,
                                                 static_cast<std::uint32_t>(size / element), data,
                                                 done, std::nullopt, nullptr, std::nullopt);
                         });
    }
    bool ReadTraceConfig(const VrellSerialNum&, Nail::TraceConfig& config) override {
        return Passes([&] { config = device_.ReadTraceConfig(); });
    }
    bool WriteTraceConfig(const VrellSerialNum&, const Nail::TraceConfig& config) override {
        return Passes([&] { device_.WriteTraceConfig(config); });
    }
    bool PollXQTrace(const VrellSerialNum&, std::uint32_t& state, std::uint32_t& count) override {
        return Passes([&] { std::tie(state, count) = device_.PollXQTrace(); });
    }
    bool DumpXQTraceData(const VrellSerialNum&, std::uint32_t channel, std::uint32_t start,
                         std::uint32_t length) override {
        return Passes([&] { device_.DumpXQTraceData(channel, start, length, 0); });
    }

private:
    // A memory transfer of size bytes in elements of the access size (bytes when 0), as the
    // device moves it; whole only when every byte was moved.
    static bool Transfers(std::uint64_t size, std::uint32_t accessSize, std::uint64_t& transferred,
                          const std::function<void(std::uint32_t, std::uint32_t&)>& transfer) {
        const std::uint32_t element = accessSize == 0 ? 1 : accessSize;
        std::uint32_t done = 0;
        const bool passed = Passes([&] { transfer(element, done); });
        transferred = std::uint64_t{done} * element;
        return passed && transferred == size;
    }
    static bool Passes(const std::function<void()>& request) {
        try {
            request();
        } catch (const Nail::Error::any&) {
            return false;
        }
        return true;
    }

    const Nail::TargetSelector kCore{0, 0, 0, -1};
    Nail::IDevice& device_;
};

} // namespace xq_test
