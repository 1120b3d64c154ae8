#pragma once

// An in-process connection for device tests: a probe model that answers each request it is sent
// as the test scripts it (a reply, silence, a busy reply, a reply to another command, two
// replies, a dropped connection), over a reply stream that keeps whatever was not yet read, so
// that late and duplicate replies meet the requests that follow. Tamsel framing.

#include "protocol/client/device_transport.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// What the probe model does with one request.
enum class probe_action {
    answer,        // one reply echoing the request
    answer_twice,  // the same reply twice
    silent,        // nothing: the request was lost
    busy,          // one reply carrying the busy error (CON code 8)
    wrong_command, // one reply echoing another command id
    drop,          // the connection goes: 0x10003, the stream is emptied
    time_out,      // the connection reports a time-out (0x20003) at once
};

class scripted_transport : public Nail::DeviceTransport {
public:
    // counter_name: a request counter of the test's own.
    scripted_transport(zel::logger& logger, const Nail::OptionMap& options,
                       const std::string& counter_name, const std::string& lock_directory);

    // The actions for the requests to come, in order; once used up every request is answered.
    std::deque<probe_action> script;
    // The reply payload (after the 16-byte header) for each request answered; empty: none.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)> payload;
    // Called on every Transact and AwaitReply before anything else (e.g. to stop the caller).
    std::function<void()> on_exchange;
    // Replies waiting in the stream, read before any new one.
    std::deque<std::vector<uint8_t>> stream;
    // Every request sent, in order.
    std::vector<std::vector<uint8_t>> sent;
    int await_calls = 0;
    int recover_calls = 0;
    // Microseconds the clock moves on each exchange.
    uint64_t step_us = 0;
    uint64_t now_us = 0;

    uint32_t transmit_limit = 1024;
    uint32_t receive_limit = 1024;
    VrellSerialNum identifier{VrellSerialNum::XqSim, "sim"};

    uint64_t clock() const { return now_us; }

    // A reply to the request: header echoed with the total length set, then the payload.
    static std::vector<uint8_t> reply_to(const std::vector<uint8_t>& request,
                                         const std::vector<uint8_t>& payload, uint8_t category = 0,
                                         uint8_t code = 0);

    zel::ip_address GetAddress() override { return zel::ip_address(127, 0, 0, 1); }
    std::string GetName() override { return "127.0.0.1"; }
    uint64_t GetTimeout() override;
    void SetTimeout(uint64_t microseconds) override;
    VrellSerialNum GetIdentifier() override { return identifier; }
    uint32_t MaxTransmitPayload(uint32_t) override { return transmit_limit; }
    uint32_t MaxReceivePayload(uint32_t) override { return receive_limit; }
    void Open(Nail::IDevice&) override {}
    void WaitForReboot(Nail::IDevice&, zel::progress& progress) override {
        ++reboot_waits;
        if (reboot_percentage >= 0)
            progress.set_percentage(reboot_percentage);
    }
    Nail::MessageBuffer Transact(Nail::IDevice& device, Nail::CommandBase& command,
                                 uint32_t& retries, zel::logger& logger,
                                 zel::progress& progress) override;
    Nail::MessageBuffer AwaitReply(Nail::IDevice& device, Nail::CommandBase& command,
                                   uint32_t& retries, zel::logger& logger,
                                   zel::progress& progress) override;
    void RecoverAfterTimeout(Nail::IDevice&) override { ++recover_calls; }

    int reboot_waits = 0;
    // What the reboot wait reports on its progress; nothing when negative.
    double reboot_percentage = -1;

private:
    Nail::MessageBuffer next_reply();
};

} // namespace test_support
