#pragma once

// A Quv system on the chain model behind a Korva debug port, reached through the real JTAG
// layers: the chain server on a thread of its own and the socket TAP, the polled-transfer
// adaptor and the Korva comms, with the chain table the SoC handler would hold for one Jov core.
// Time runs on the Korva rig's stepping clock, so poll timers and resets pass without waiting.

#include "cores/korva/tests/support/korva_rig.h"
#include "jtag/chain/chain_table.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/quv_system_model.h"

#include <cstdint>
#include <memory>
#include <mutex>

class tap;

namespace quv {
class quv_core;
} // namespace quv

namespace xq_testing {
class chain_model;
class chain_server;
} // namespace xq_testing

namespace quv_test {

class quv_rig {
public:
    // generation 1 (Quv 220) to 5; core_status: the status nibble the Jov's port starts with (3
    // ready, 2 clocks gated off).
    explicit quv_rig(std::uint32_t generation = 3, std::uint32_t core_status = 3);
    ~quv_rig();

    // The models under the chain's lock (the server's thread clocks them).
    template <typename F>
    auto inspect(F f) {
        auto hold = chain_lock();
        return f(*system, *port);
    }
    std::unique_lock<std::recursive_mutex> chain_lock() const;
    tdd::korva_core& descriptor() const;
    // Stops the chain server: every later transfer fails.
    void stop_server();

    korva_test::stepping_clock clock;
    std::shared_ptr<xq_testing::quv_system_model> system;
    std::shared_ptr<xq_testing::korva_port_model> port;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::unique_ptr<xq_testing::chain_server> server;
    std::shared_ptr<tap> jtag;
    tdd::chain_table table;
};

// A Quv core over the rig's chain, connected.
std::unique_ptr<quv::quv_core> make_core(quv_rig& rig);

} // namespace quv_test
