#pragma once

// The board's MIPS64 release 6 core on a chain, with the 64-bit EJTAG engine over it: the core's
// EJTAG TAP on a chain model reached either in process (a model TAP) or over the socket TAP of a
// chain server on a loopback port, the TAP form of the EJTAG register access, and a target
// description of one SoC row holding the core's descriptor as its CP0 profile gives it.
//
// The program does not run by itself unless the config says so. The engine counts time on a
// clock that moves only when read or slept on, so time-outs expire after a bounded number of
// polls and nothing sleeps.

#include "cores/access/access_clock.h"
#include "cores/access/ejtag/ejtag_mips64.h"
#include "cores/access/ejtag/ejtag_regs_tap_impl.h"
#include "cores/access/ejtag/target_comms_ejtag.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/socket_tap.h"
#include "probe_server/probe/settings_record.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/mips64_core.h"
#include "testing/mips_board/mips64r6_cp0.h"
#include "testing/mips_board/tests/ejtag_board_harness.h"
#include "testing/test_main/test_file_paths.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ejtag64_board {

inline std::string programs_dir() {
    const char* folder = xq_test_file_path("XQ_MIPS64_BOARD_PROGRAMS");
    return folder == nullptr ? "" : folder;
}

// The counter program (64-bit values in $2 and $3, then a loop counting in $4) in a byte order.
inline std::string counter_program(xq_testing::cpu_byte_order order) {
    return programs_dir() + (order == xq_testing::cpu_byte_order::big
                                 ? "/mips64_board_counter_be.elf"
                                 : "/mips64_board_counter_le.elf");
}

inline xq_testing::mips64_core_config
board_config(xq_testing::cpu_byte_order order = xq_testing::cpu_byte_order::big) {
    xq_testing::mips64_core_config config;
    config.byte_order = order;
    config.elf = counter_program(order);
    config.free_running = false;
    return config;
}

inline bool big(const xq_testing::mips64_core_config& config) {
    return config.byte_order == xq_testing::cpu_byte_order::big;
}

// A chain table of one EJTAG row holding the core's descriptor. The DCR is left out: the engine
// learns the byte order from the core.
inline tdd::chain_table board_table(const xq_testing::mips64_core_config& config) {
    const xq_testing::mips64::cp0_profile profile =
        xq_testing::mips64::i6400_profile(big(config), config.features);
    auto descriptor = std::make_shared<tdd::mips_core>();
    descriptor->prid = profile.prid;
    for (std::size_t i = 0; i < profile.config.size(); ++i) {
        descriptor->config[i] = profile.config[i];
    }
    tdd::chain_table table;
    tdd::soc row;
    row.pos_in_chain = 0;
    row.ir_length = xq_testing::ejtag_ir_length;
    row.tap_type = tdd::tap_types::mips_ejtag;
    row.core_count = 1;
    row.cores.push_back(descriptor);
    table.header.taps_on_chain = 1;
    table.header.soc_count = 1;
    table.rows.push_back(row);
    return table;
}

// How the engine reaches the chain.
enum class link { in_process, socket };

class harness {
public:
    explicit harness(const xq_testing::mips64_core_config& config = board_config(),
                     link how = link::in_process)
        : config_(config), settings_(default_settings().core) {
        device_ = xq_testing::mips64_core::make_tap(config_);
        core_ = std::static_pointer_cast<xq_testing::mips64_core>(device_->target());
        chain_ = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{device_});
        std::shared_ptr<tap> jtag;
        if (how == link::socket) {
            server_ = std::make_unique<xq_testing::chain_server>(
                chain_, xq_testing::chain_protocol::socket_tap);
            server_->start();
            auto client =
                std::make_shared<socket_tap>("127.0.0.1:" + std::to_string(server_->port()));
            client->set_ir_lengths({static_cast<std::uint8_t>(xq_testing::ejtag_ir_length)});
            jtag = client;
        } else {
            jtag = std::make_shared<xq_testing::model_tap>(chain_);
        }
        jtag_ = jtag;
        table_ = board_table(config_);
        table_.rows[0].jtag_id = device_->tap_config().idcode;
        regs_ = std::make_shared<ejtag_regs_tap_impl>(jtag, 0, &settings_);
        ejtag_engine_setup setup;
        setup.regs = regs_;
        setup.settings = &settings_;
        setup.targets = &table_;
        setup.jtag_clock = [jtag] { return jtag->jtag_clock(); };
        setup.clock = &clock_;
        engine_ = std::make_shared<ejtag_mips64>(setup);
    }
    ~harness() {
        comms_.reset();
        engine_.reset();
    }
    harness(const harness&) = delete;
    harness& operator=(const harness&) = delete;

    ejtag_mips64& engine() { return *engine_; }
    // The EJTAG target comms over the engine, as the core creation makes them for this core.
    const std::shared_ptr<target_comms>& comms() {
        if (!comms_) {
            comms_ = std::make_shared<target_comms_ejtag>(0, 0, nullptr, engine_, true);
        }
        return comms_;
    }
    core_part& settings() { return settings_; }
    ejtag_regs& regs() { return *regs_; }
    // The waits for a reply so far (the socket link counts them; in process there are none).
    std::uint64_t round_trips() const { return jtag_->round_trips(); }
    const xq_testing::mips64_core_config& config() const { return config_; }
    // The board core, for a test that runs its program or looks at its trace blocks.
    xq_testing::mips64_core& core() { return *core_; }

    // Into debug mode, parked at 0xFF200210 with the default registers saved.
    bool halt() { return engine_->enter_debug(0); }

    template <typename F>
    auto with_cpu(F&& f) {
        return core_->with_core([&](xq_testing::mips64_board_cpu& cpu,
                                    xq_testing::debug_unit& unit) { return f(cpu, unit); });
    }
    std::uint64_t cpu_pc() {
        return with_cpu(
            [](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) { return cpu.pc(); });
    }
    bool in_debug_mode() {
        return with_cpu([](xq_testing::mips64_board_cpu&, xq_testing::debug_unit& unit) {
            return unit.in_debug_mode();
        });
    }
    std::uint64_t gpr(unsigned index) {
        return with_cpu([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.core().gpr(index);
        });
    }
    void set_gpr(unsigned index, std::uint64_t value) {
        with_cpu([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            cpu.core().set_gpr(index, value);
            return 0;
        });
    }
    // Physical memory in the core's byte order (nullopt outside RAM).
    std::optional<std::uint64_t> physical(std::uint64_t address, unsigned size) {
        return with_cpu([&](xq_testing::mips64_board_cpu& cpu,
                            xq_testing::debug_unit&) -> std::optional<std::uint64_t> {
            std::uint64_t value = 0;
            if (!cpu.memory().load(address, size, value)) {
                return std::nullopt;
            }
            return value;
        });
    }
    bool set_physical(std::uint64_t address, unsigned size, std::uint64_t value) {
        return with_cpu([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.memory().store(address, size, value);
        });
    }

private:
    xq_testing::mips64_core_config config_;
    core_part settings_;
    ejtag_board::harness_clock clock_;
    std::shared_ptr<xq_testing::ejtag_tap> device_;
    std::shared_ptr<xq_testing::mips64_core> core_;
    std::shared_ptr<xq_testing::chain_model> chain_;
    std::unique_ptr<xq_testing::chain_server> server_;
    std::shared_ptr<tap> jtag_;
    tdd::chain_table table_;
    std::shared_ptr<ejtag_regs> regs_;
    std::shared_ptr<ejtag_mips64> engine_;
    std::shared_ptr<target_comms> comms_;
};

} // namespace ejtag64_board
