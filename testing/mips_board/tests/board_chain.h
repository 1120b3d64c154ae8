#pragma once

// The simulated board core alone on an in-process JTAG chain, with the chain table and settings
// an EJTAG transport is made from. Members are open so that a test can adjust the settings or
// reach the board core before it asks for the transport.

#include "cores/mips/model/mips32_core.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/mips_core.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The MIPS32 core model of the table's first core over comms, connected, with the probe's
// resets immediate. The model reads the core's identity itself: nothing stays cached in the
// table.
inline std::unique_ptr<mips32_core>
connect_mips32_model(tdd::chain_table& table, settings_manager& settings, std::shared_ptr<tap> jtag,
                     const std::shared_ptr<target_comms>& comms,
                     std::shared_ptr<const core_tap_description> tap_description = nullptr) {
    settings.probe_values().probe.reset_duration = 0;
    settings.probe_values().probe.post_reset_delay = 0;
    auto& record = static_cast<tdd::mips_core&>(*table.rows[0].cores[0]);
    record = tdd::mips_core();
    mips_core_setup setup;
    setup.comms = comms;
    setup.config_record = &record;
    setup.jtag = jtag;
    setup.settings = &settings;
    setup.system = &table;
    setup.tap_description = std::move(tap_description);
    auto core = std::make_unique<mips32_core>(setup);
    ejtag_comms_scenario::configure(core->settings(), 0);
    core->on_connect_target(0);
    return core;
}

struct board_chain {
    // tcb_config: the core gets a trace control block with this TCBCONFIG.
    explicit board_chain(xq_testing::cpu_byte_order order,
                         std::optional<std::uint32_t> tcb_config = std::nullopt)
        : board_chain(with_tcb(ejtag_board::board_config(order), tcb_config)) {}
    explicit board_chain(const xq_testing::mips_core_config& core_config)
        : config(core_config), table(ejtag_board::board_table(config)),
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
    // The MIPS32 core model over the board core through comms (connect_mips32_model).
    std::unique_ptr<mips32_core> connect_model(const std::shared_ptr<target_comms>& comms) {
        return connect_mips32_model(table, settings, jtag, comms);
    }

    static xq_testing::mips_core_config with_tcb(xq_testing::mips_core_config config,
                                                 std::optional<std::uint32_t> tcb_config) {
        config.tap.tcb_config = tcb_config;
        return config;
    }

    xq_testing::mips_core_config config;
    tdd::chain_table table;
    settings_manager settings;
    std::shared_ptr<xq_testing::ejtag_tap> device;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> jtag;
};

// The board core on its chain with the MIPS32 core model connected to it over the EJTAG
// transport the core creation makes (no model when that makes no transport).
struct connected_board_core {
    explicit connected_board_core(const xq_testing::mips_core_config& config)
        : bench(config), comms(make_ejtag_transport(bench.request())),
          core(comms ? bench.connect_model(comms) : nullptr) {}
    ~connected_board_core() {
        core.reset();
        comms.reset();
    }
    connected_board_core(const connected_board_core&) = delete;
    connected_board_core& operator=(const connected_board_core&) = delete;

    board_chain bench;
    std::shared_ptr<target_comms> comms;
    std::unique_ptr<mips32_core> core;
};
