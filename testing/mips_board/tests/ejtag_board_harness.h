#pragma once

// One simulated MIPS core on an in-process chain, with the EJTAG debug engine over it: the
// board's EJTAG TAP on a chain model, a model TAP scanning that chain, the TAP form of the EJTAG
// register access at position 0 and a 32-bit engine with a target description of one SoC row
// (EJTAG access) holding the core's descriptor as the board reports it.
//
// The program does not run by itself unless the config says so: tests own every step. The
// engine counts time on the harness clock, which moves on by tick_us at every reading and by
// every sleep asked for, so time-outs expire after a bounded number of polls and nothing
// sleeps.

#include "cores/access/access_clock.h"
#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_regs_tap_impl.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_record.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/mips_core.h"
#include "testing/mips_board/tests/board_table.h"
#include "testing/test_main/test_file_paths.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ejtag_board {

// A clock that only moves when read or slept on.
class harness_clock : public access_clock {
public:
    std::uint64_t now_us() override {
        now_ += tick_us;
        return now_;
    }
    void sleep_us(std::uint64_t microseconds) override { now_ += microseconds; }

    // Every reading moves the clock on by this much.
    std::uint64_t tick_us = 100;

private:
    std::uint64_t now_ = 1000000;
};

inline std::string programs_dir() {
    const char* folder = xq_test_file_path("XQ_MIPS_BOARD_PROGRAMS");
    return folder == nullptr ? "" : folder;
}

// The demo program of the board in a byte order (runs forever, counting in demo_counter).
inline std::string demo_program(xq_testing::cpu_byte_order order) {
    return programs_dir() + (order == xq_testing::cpu_byte_order::big ? "/mips_board_demo_be.elf"
                                                                      : "/mips_board_demo_le.elf");
}

// The board core a harness makes by default: the demo program, not running by itself.
inline xq_testing::mips_core_config
board_config(xq_testing::cpu_byte_order order = xq_testing::cpu_byte_order::big,
             const std::string& profile = "24Kf") {
    xq_testing::mips_core_config config;
    config.profile = profile;
    config.byte_order = order;
    config.elf = demo_program(order);
    config.free_running = false;
    return config;
}

class harness {
public:
    // between, when given, stands between the register access and the model TAP (a TAP that
    // counts or logs what passes, say).
    // ::tap, since the class names its own tap() below.
    using tap_wrapper = std::function<std::shared_ptr<::tap>(std::shared_ptr<::tap>)>;

    explicit harness(const xq_testing::mips_core_config& config = board_config(),
                     const tap_wrapper& between = {})
        : config_(config), settings_(default_settings().core) {
        device_ = xq_testing::mips_core::make_tap(config_);
        core_ = std::static_pointer_cast<xq_testing::mips_core>(device_->target());
        chain_ = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{device_});
        tap_ = std::make_shared<xq_testing::model_tap>(chain_);

        table_ = board_table(config_);
        table_.rows[0].jtag_id = device_->tap_config().idcode;

        regs_ =
            std::make_shared<ejtag_regs_tap_impl>(between ? between(tap_) : tap_, 0, &settings_);
        ejtag_engine_setup setup;
        setup.regs = regs_;
        setup.soc = 0;
        setup.core = 0;
        setup.settings = &settings_;
        setup.targets = &table_;
        std::shared_ptr<xq_testing::model_tap> clock_tap = tap_;
        setup.jtag_clock = [clock_tap] { return clock_tap->jtag_clock(); };
        setup.clock = &clock_;
        engine_ = std::make_unique<ejtag_mips32>(setup);
    }
    ~harness() { engine_.reset(); }
    harness(const harness&) = delete;
    harness& operator=(const harness&) = delete;

    ejtag_mips32& engine() { return *engine_; }
    // The settings the engine and the register access read on every use.
    core_part& settings() { return settings_; }
    xq_testing::mips_core& core() { return *core_; }
    xq_testing::model_tap& tap() { return *tap_; }
    ejtag_regs& regs() { return *regs_; }
    harness_clock& clock() { return clock_; }
    tdd::chain_table& table() { return table_; }
    const xq_testing::mips_core_config& config() const { return config_; }

    // Takes the core into debug mode, parked at 0xFF200204 with the default registers saved.
    bool halt(std::uint32_t thread = 0) {
        const bool entered = engine_->enter_debug(thread);
        engine_->cache_target_info();
        return entered;
    }

    // The CPU's view of the core, with the program stopped.
    std::uint32_t cpu_pc() {
        return core_->with_core(
            [](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) { return cpu.pc(); });
    }
    bool in_debug_mode() {
        return core_->with_core([](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
            return unit.in_debug_mode();
        });
    }
    std::uint32_t debug_register() {
        return core_->with_core([](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
            return unit.debug_register_value();
        });
    }
    std::uint32_t depc() {
        return core_->with_core([](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
            return static_cast<std::uint32_t>(unit.depc());
        });
    }
    // A word of memory at a kseg0/kseg1 address (nullopt outside memory).
    std::optional<std::uint32_t> memory_word(std::uint32_t virtual_address) {
        const std::optional<std::uint32_t> physical =
            xq_testing::unicorn_cpu::unmapped_physical(virtual_address);
        if (!physical) {
            return std::nullopt;
        }
        return core_->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.read_word(*physical);
        });
    }

private:
    xq_testing::mips_core_config config_;
    core_part settings_;
    harness_clock clock_;
    std::shared_ptr<xq_testing::ejtag_tap> device_;
    std::shared_ptr<xq_testing::mips_core> core_;
    std::shared_ptr<xq_testing::chain_model> chain_;
    std::shared_ptr<xq_testing::model_tap> tap_;
    tdd::chain_table table_;
    std::shared_ptr<ejtag_regs> regs_;
    std::unique_ptr<ejtag_mips32> engine_;
};

} // namespace ejtag_board
