#pragma once

// DBU registers in front of a MIPS64 release 6 core that runs the real debug monitor in debug
// mode: the DMXSEG of fake_dbu_regs is the memory the core's debug code fetches, loads and
// stores, so whatever the host writes through the exchange registers or the transfer engine is
// what the monitor sees. Once the host posts a command (the command word written with ready
// set), the core runs the monitor until it has answered; the host never sees a half-done
// command, as on hardware with a fast core.
//
// Faults on request: a monitor that is asleep (never touches the command word), one that takes
// a command and never finishes it, a scripted answer in place of the monitor's own, and a
// DMXSEG word that does not keep what is written to it.

#include "cores/access/tests/support/fake_dbu_regs.h"

#include "mips64r6_cpu.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace access_testing {

class monitor_dbu_regs : public fake_dbu_regs, private xq_testing::mips64::debug_handler {
public:
    static constexpr std::uint64_t dmxseg_base = 0xFFFFFFFFFF200000ull;
    static constexpr std::uint64_t dmxseg_bytes = 0x8000;

    // size_code: the DMXSEG size code the control register reports (bits 14..12).
    monitor_dbu_regs(bool big_endian, std::uint32_t size_code);
    ~monitor_dbu_regs() override;

    xq_testing::mips64::cpu& cpu() noexcept { return *cpu_; }
    // Physical RAM of the core from address 0.
    static constexpr std::uint64_t ram_bytes = 1u << 20;

    // A debug interrupt: the thread enters the monitor at the debug vector, which saves the
    // thread's state and waits for commands. False when the entry never completes.
    bool enter();
    bool in_debug_mode() const noexcept { return in_debug_; }
    // The thread's VC control word (the monitor clears it to throttle itself).
    std::uint32_t vc_control1() const noexcept { return vc_control1_; }
    // Lets a throttled thread go on and runs it until it leaves debug mode; false when it does
    // not.
    bool release();
    // Runs the thread until it throttles itself or stops; false when it does neither.
    bool settle();

    // The monitor never runs: posted commands stay ready and never become busy.
    bool asleep = false;
    // The monitor sets busy on the next command posted and never finishes it.
    bool stuck = false;
    // The low byte the monitor answers commands with, from the answer_from-th on (counting
    // from 0), instead of carrying them out; busy is left set as a monitor that worked on it.
    std::optional<std::uint32_t> answer;
    unsigned answer_from = 0;
    // A DMXSEG word that keeps this value whatever is written to it (offset, value).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> stuck_word;
    // Commands the monitor has answered.
    unsigned commands_served = 0;

    std::uint64_t write_dxdata(std::uint32_t low, std::uint32_t high, std::uint32_t command,
                               std::uint32_t& status) override;
    bool dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                        std::uint32_t count) override;
    void dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                  std::uint32_t count) override;

private:
    // debug_handler
    bool claims(std::uint64_t address) override;
    std::optional<std::uint64_t> load(std::uint64_t address, unsigned size) override;
    bool store(std::uint64_t address, unsigned size, std::uint64_t value) override;
    std::optional<std::uint64_t> read_cp0(unsigned reg, unsigned sel) override;
    bool write_cp0(unsigned reg, unsigned sel, std::uint64_t value) override;

    // Puts the stuck word back, then serves the command posted, if one is.
    void after_write();
    // Serves the command posted, if one is.
    void serve_posted();
    bool step();
    void exception_in_debug_mode(int code);
    std::uint8_t byte_at(std::uint32_t offset) const;
    void set_byte(std::uint32_t offset, std::uint8_t value);

    bool big_;
    std::shared_ptr<xq_testing::mips64::physical_memory> memory_;
    std::unique_ptr<xq_testing::mips64::cpu> cpu_;
    bool in_debug_ = false;
    bool serving_ = false;
    std::uint64_t pc_ = 0;
    std::uint64_t depc_ = 0;
    std::uint64_t desave_ = 0;
    std::uint64_t debug_;
    std::uint32_t vc_control1_ = 1;
};

} // namespace access_testing
