#pragma once

// A VP of the simulated DBU cluster in debug mode under the DBU comms' monitor, with the MIPS64r6
// memory model (and, on request, its address translation) over the real comms. The model sees
// the VP's CP0 registers, 64 bits wide, taken from the VP's own CP0 under the chain's lock, so
// that the model's memory traffic is all that goes through the comms.

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/dbu/target_comms_dbu.h"
#include "cores/mips/model/memory_mips64r6.h"
#include "cores/mips/model/translation_mips64r6.h"
#include "probe_server/probe/settings_record.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace xq_testing {
namespace vp_model {

constexpr std::uint32_t cp0_base = 72; // CP0 r select s: cp0_base + 32 * s + r
constexpr std::uint32_t no_asid = 0xFFFFFFFFu;
constexpr std::uint64_t status_kx = 1u << 7;

// The core as the model sees it: its CP0 registers, 64 bits wide, taken from the VP's own
// CP0 under the chain's lock, so that the model's memory traffic is all that goes through the
// comms.
class vp_core_view : public mips_memory::core_view {
public:
    explicit vp_core_view(dbu_board::tap_board& board, bool big) : board_(board), big_(big) {
        settings_.mips.allow_mapped_accesses = true;
    }
    int soc_number() const override { return 0; }
    int core_number() const override { return 0; }
    std::uint32_t config(unsigned n) const override {
        return n < 8 ? static_cast<std::uint32_t>(
                           board_.cluster()->core().cpu().cp0().read(16, n).value_or(0))
                     : 0;
    }
    std::uint32_t prid() const override { return 0; }
    core_part& settings() override { return settings_; }
    bool mt_present() const override { return false; }
    int bound_tc(std::uint32_t) const override { return -1; }
    bool uses_guest_id(std::uint32_t) override { return false; }
    bool is_big_endian() override { return big_; }
    std::uint32_t read_register(std::uint32_t thread, std::uint32_t index) override {
        return static_cast<std::uint32_t>(read_register64(thread, index));
    }
    void write_register(std::uint32_t thread, std::uint32_t index, std::uint32_t value) override {
        write_register64(thread, index, value);
    }
    std::uint64_t read_register64(std::uint32_t, std::uint32_t index) override {
        const std::optional<std::uint64_t> value =
            board_.cluster()->core().cpu().cp0().read(cp0_number(index), cp0_select(index));
        if (!value) {
            throw std::runtime_error("no such CP0 register");
        }
        return *value;
    }
    void write_register64(std::uint32_t, std::uint32_t index, std::uint64_t value) override {
        if (!board_.cluster()->core().cpu().cp0().write(cp0_number(index), cp0_select(index),
                                                        value)) {
            throw std::runtime_error("no such CP0 register");
        }
    }

private:
    static unsigned cp0_number(std::uint32_t index) { return (index - cp0_base) % 32; }
    static unsigned cp0_select(std::uint32_t index) { return (index - cp0_base) / 32; }

    dbu_board::tap_board& board_;
    bool big_;
    core_part settings_{};
};

// The VP in debug mode under its monitor, and the model over the DBU comms.
struct vp_under_model {
    // with_translation: the model gets the core's address translation; else it has none.
    explicit vp_under_model(bool big, bool with_translation = false)
        : board(dbu_board::front_end::in_process,
                dbu_board::cluster_config(big ? cpu_byte_order::big : cpu_byte_order::little)) {
        {
            // The VP runs no-ops in ckseg0 until the debug interrupt takes it, with the 64-bit
            // kernel segments enabled (Status.KX) as a 64-bit kernel runs.
            const dbu_board::locked_cluster c = board.cluster();
            c->core().cpu().set_pc(0xFFFFFFFF80002000u);
            auto& cp0 = c->core().cpu().cp0();
            cp0.write(12, 0, cp0.read(12, 0).value_or(0) | status_kx);
        }
        regs = std::make_shared<dbu_regs_tap_impl>(board.jtag, board.position);
        comms = std::make_shared<target_comms_dbu>(
            target_comms_dbu::setup{regs, 0, 0, &settings, &chain, &clock});
        comms->monitor().load(false);
        regs->assert_dint(true);
        regs->assert_dint(false);
        // The VP runs on at every scan until the monitor has taken it (entry level 1).
        int scans_left = 100;
        while (!in_debug && scans_left-- > 0) {
            in_debug = comms->window().read64(dmxseg_base + 0x18) == 1;
        }
        if (in_debug) {
            auto view = std::make_unique<vp_core_view>(board, big);
            core = view.get();
            if (with_translation) {
                auto made = std::make_unique<translation_mips64r6>(*view, comms);
                translation = made.get();
                model = std::make_unique<memory_mips64r6>(std::move(view), comms, std::move(made));
            } else {
                model = std::make_unique<memory_mips64r6>(std::move(view), comms, nullptr);
            }
        }
    }
    ~vp_under_model() {
        model.reset();
        comms.reset();
        regs.reset();
    }

    std::vector<std::uint32_t> read(std::uint8_t type, std::uint64_t address, std::size_t words) {
        std::vector<std::uint32_t> out(words, 0xEEEEEEEEu);
        EXPECT_TRUE(model->read(0, 0, 0, type, no_asid, 4, static_cast<std::uint32_t>(words),
                                at(address), out.data()));
        return out;
    }
    void write(std::uint8_t type, std::uint64_t address, const std::vector<std::uint32_t>& words) {
        EXPECT_TRUE(model->write(0, 0, 0, type, no_asid, 4,
                                 static_cast<std::uint32_t>(words.size()), at(address),
                                 words.data()));
    }
    static mips_address at(std::uint64_t address) {
        mips_address a;
        a.address = address;
        a.kind = TargetAddress::kind_64;
        return a;
    }
    // A word of the VP's physical memory as its core holds it.
    std::uint64_t physical_word(std::uint64_t physical) {
        std::uint64_t value = 0;
        EXPECT_TRUE(board.cluster()->core().cpu().memory().load(physical, 4, value));
        return value;
    }

    dbu_board::tap_board board;
    core_part settings = default_settings().core;
    comms::scan_chain_state chain;
    dbu_board::polling_clock clock;
    std::shared_ptr<dbu_regs_tap_impl> regs;
    std::shared_ptr<target_comms_dbu> comms;
    bool in_debug = false;
    vp_core_view* core = nullptr;
    translation_mips64r6* translation = nullptr;
    std::unique_ptr<memory_mips64r6> model;
};

} // namespace vp_model
} // namespace xq_testing
