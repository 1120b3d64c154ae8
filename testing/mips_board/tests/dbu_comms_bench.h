#pragma once

// The DBU comms on the simulated cluster (dbu_board_fixture.h's tap_board), for the tests that
// drive the real monitor in a VP's DMXSEG: in process or over the socket TAP, in either byte
// order, with the parameter names those tests share.

#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "probe_server/probe/settings_record.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

namespace xq_testing::dbu_board {

struct comms_bench {
    comms_bench(front_end front, bool big)
        : board(front, cluster_config(big ? cpu_byte_order::big : cpu_byte_order::little)) {
        regs = std::make_shared<dbu_regs_tap_impl>(board.jtag, board.position);
        target_comms_dbu::setup s;
        s.regs = regs;
        s.settings = &settings;
        s.chain_state = &chain;
        s.clock = &clock;
        comms = std::make_unique<target_comms_dbu>(s);
    }
    ~comms_bench() {
        comms.reset();
        regs.reset();
    }
    comms_bench(const comms_bench&) = delete;
    comms_bench& operator=(const comms_bench&) = delete;

    // The monitor loaded and the VP taken into it by the debug interrupt.
    bool enter_debug() {
        comms->monitor().load(false);
        regs->assert_dint(true);
        regs->assert_dint(false);
        // Every read lets the VP run on; the monitor's entry is done at entry level 1.
        for (int i = 0; i < 100; ++i) {
            if (comms->window().read64(dmxseg_base + 0x18) == 1) {
                return true;
            }
        }
        return false;
    }

    tap_board board;
    core_part settings = default_settings().core;
    comms::scan_chain_state chain;
    polling_clock clock;
    std::shared_ptr<dbu_regs_tap_impl> regs;
    std::unique_ptr<target_comms_dbu> comms;
};

// Tests over both front ends and both byte orders (true: big-endian).
using front_and_order = std::tuple<front_end, bool>;

inline auto every_front_and_order() {
    return ::testing::Combine(::testing::Values(front_end::in_process, front_end::socket),
                              ::testing::Values(false, true));
}

inline std::string front_and_order_name(const ::testing::TestParamInfo<front_and_order>& info) {
    return std::string(std::get<0>(info.param) == front_end::in_process ? "in_process" : "socket") +
           (std::get<1>(info.param) ? "_big" : "_little");
}

} // namespace xq_testing::dbu_board
