#pragma once

// The hardware probe's DBU path over the simulated engine: a simulated DBU cluster's TAP
// between two plain TAPs on one chain, the QB34 engine clocking that chain, the probe's TAP
// over the engine, and the DBU registers and DMXSEG access of the cluster's core over that TAP
// with the core's "fpga fast read" and "fpga fast write" on, so that DMXSEG transfers go
// through the engine. Header only: whoever includes it links the board model and the debug
// access library as well as the engine.

#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "jtag/tap/j_tap.h"
#include "probe_server/probe/settings_record.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/mips_board/dbu_tap.h"
#include "testing/qb34_engine/qb34_engine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace xq_testing {

struct dbu_engine_rig {
    // The DBU TAP's place on the chain, and the IR lengths of the chain's TAPs.
    static constexpr unsigned dbu_position = 1;
    static std::vector<std::uint8_t> ir_lengths() { return {4, dbu_ir_length, 7}; }

    explicit dbu_engine_rig(const dbu_cluster_config& config)
        : dbu(dbu_tap::make_tap(config)), chain(make_chain(dbu)), engine(chain) {
        auto nodes = engine.nodes();
        tap = std::make_shared<j3_tap>(link, *nodes);
        tap->set_ir_lengths(ir_lengths());
        regs = std::make_unique<dbu_regs_tap_impl>(tap, dbu_position);
        core_settings.ejtag.fpga_fast_read = true;
        core_settings.ejtag.fpga_fast_write = true;
        // The board's VPs run their monitor only while the chain is scanned: on a loaded machine
        // a command takes far longer than the engine's default wait for it.
        core_settings.dbu.monitor_command_timeout = 20000;
        access = std::make_unique<dmxseg_access>(*regs, &core_settings);
    }

    dbu_cluster& cluster() { return *dbu->cluster(); }

    static std::shared_ptr<chain_model> make_chain(std::shared_ptr<dbu_tap> dbu) {
        const std::vector<std::uint8_t> lengths = ir_lengths();
        std::vector<std::shared_ptr<device>> devices;
        for (std::size_t position = 0; position < lengths.size(); ++position) {
            if (position == dbu_position) {
                devices.push_back(dbu);
                continue;
            }
            device_config plain;
            plain.ir_length = lengths[position];
            plain.idcode = 0x10000001u | static_cast<std::uint32_t>(position << 12);
            devices.push_back(std::make_shared<device>(plain));
        }
        return std::make_shared<chain_model>(devices);
    }

    fixed_link_settings link;
    std::shared_ptr<dbu_tap> dbu;
    std::shared_ptr<chain_model> chain;
    qb34_engine engine;
    std::shared_ptr<j3_tap> tap;
    std::unique_ptr<dbu_regs_tap_impl> regs;
    core_part core_settings = default_settings().core;
    std::unique_ptr<dmxseg_access> access;
};

} // namespace xq_testing
