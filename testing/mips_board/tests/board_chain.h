#pragma once

// The simulated board core alone on an in-process JTAG chain, with the chain table and settings
// an EJTAG transport is made from. Members are open so that a test can adjust the settings or
// reach the board core before it asks for the transport.

#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/mips_core.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include <memory>
#include <vector>

struct board_chain {
    explicit board_chain(xq_testing::cpu_byte_order order)
        : config(ejtag_board::board_config(order)), table(ejtag_board::board_table(config)),
          device(xq_testing::mips_core::make_tap(config)),
          chain(std::make_shared<xq_testing::chain_model>(
              std::vector<std::shared_ptr<xq_testing::device>>{device})),
          jtag(std::make_shared<xq_testing::model_tap>(chain)) {}

    transport_request request() {
        return ejtag_comms_scenario::board_request(jtag, table, settings);
    }
    std::shared_ptr<xq_testing::mips_core> board_core() const {
        return std::static_pointer_cast<xq_testing::mips_core>(device->target());
    }

    xq_testing::mips_core_config config;
    tdd::chain_table table;
    settings_manager settings;
    std::shared_ptr<xq_testing::ejtag_tap> device;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> jtag;
};
