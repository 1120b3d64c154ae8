#pragma once

// A Korva core on the chain model, reached through the real JTAG layers: the chain server on a
// thread of its own and the socket TAP (or, for what only the in-process TAP can do, such as
// cutting the target's power, the model TAP), the polled-transfer adaptor and the Korva comms,
// with the debug port, MCM port, register context and execution model over it. Time runs on a
// clock of the rig's own, which each look at it moves on a little and each sleep moves on by
// the sleep, so that time-outs and quiet times pass without waiting.

#include "cores/access/access_clock.h"
#include "cores/korva/context_korva.h"
#include "cores/korva/execution_korva.h"
#include "cores/korva/korva_debug_port.h"
#include "cores/korva/korva_description.h"
#include "cores/korva/mcm.h"
#include "cores/korva/register_memory.h"
#include "jtag/chain/chain_table.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class tap;
class target_comms_korva;

namespace xq_testing {
class chain_model;
class chain_server;
class model_tap;
} // namespace xq_testing

namespace korva_test {

class stepping_clock : public access_clock {
public:
    std::uint64_t now_us() override { return now_ += step_us; }
    void sleep_us(std::uint64_t microseconds) override { now_ += microseconds; }
    std::uint64_t now() const noexcept { return now_; }

    std::uint64_t step_us = 1000;

private:
    std::uint64_t now_ = 1000000;
};

enum class front_end { socket, in_process };
std::string name_of(front_end f);

struct rig_options {
    front_end via = front_end::socket;
    unsigned threads = 1;
    bool negotiate_lock2 = false;
    bool use_interlock = false;
    std::uint32_t thread_code = korva::thread_code::general;
    bool fpu = false;
    bool trace = false;
    // The chain entry names a fast access select (block transfers the socket TAP cannot do).
    bool fast_select = true;
};

class korva_rig {
public:
    explicit korva_rig(const rig_options& options = {});
    ~korva_rig();

    // The model under the chain's lock (the server's thread clocks it).
    template <typename F>
    auto inspect(F f) {
        auto hold = lock();
        return f(*model);
    }
    std::unique_lock<std::recursive_mutex> lock() const;
    // Cuts or restores the target's power (in-process only).
    void set_power(bool on);

    rig_options options;
    stepping_clock clock;
    std::shared_ptr<xq_testing::korva_port_model> model;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::unique_ptr<xq_testing::chain_server> server;
    std::shared_ptr<tap> jtag;
    tdd::chain_table table;
    korva::description description;
    std::unique_ptr<target_comms_korva> comms;
    std::unique_ptr<korva::korva_debug_port> port;
    std::unique_ptr<korva::mcm> mcm_port;
    std::unique_ptr<korva::port_register_memory> memory;
    std::unique_ptr<korva::context_korva> context;
    korva::execution_hooks hooks;
    std::unique_ptr<korva::execution_korva> execution;
};

} // namespace korva_test
