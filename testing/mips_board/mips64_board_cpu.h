#pragma once

// The board's MIPS64 release 6 CPU behind the board_cpu interface: the interpreter of
// mips64r6_cpu.h with its memory, an I6400-class CP0 profile in the board's byte order, RAM from
// physical 0 and a 64 KiB boot ROM at physical 0x1FC00000 (the reset vector 0xFFFFFFFFBFC00000)
// holding a loop, so that a core without a program of its own spins there.
//
// Exceptions are taken as the architecture says (the program's own handlers run); only SDBBP
// stops the program for the board's debug logic. A program stopped by request may stand between
// a branch and its delay slot; settle() then runs the delay slot, so debug mode always enters at
// an instruction the core can resume at.

#include "testing/mips_board/board_cpu.h"
#include "testing/mips_board/coherence_blocks.h"
#include "testing/mips_board/mips64r6_cpu.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace xq_testing {

// Whether a MIPS64 release 6 instruction word is a branch or jump with a delay slot (the legacy
// forms r6 keeps: BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ, BAL, NAL, J, JAL, JALR/JR and their .HB
// forms); compact branches have none.
bool mips64_has_delay_slot(std::uint32_t word) noexcept;

class mips64_board_cpu : public board_cpu {
public:
    static constexpr std::uint64_t boot_rom_physical = 0x1FC00000u;
    static constexpr std::uint64_t boot_rom_size = 0x10000u;
    // The boot ROM's loop: b . ; nop.
    static constexpr std::uint32_t branch_to_self = 0x1000FFFFu;

    // RAM of ram_bytes at physical 0 (throws std::invalid_argument when it would reach the boot
    // ROM or is 0), the optional features asked for (with a coherence manager: its GCR, CPC and
    // GIC blocks for this one core and VP, coherence_blocks.h). The core starts at the reset
    // vector.
    mips64_board_cpu(bool big_endian, std::uint64_t ram_bytes,
                     const mips64::core_features& features = {});
    ~mips64_board_cpu() override;
    mips64_board_cpu(const mips64_board_cpu&) = delete;
    mips64_board_cpu& operator=(const mips64_board_cpu&) = delete;

    mips64::cpu& core() noexcept { return *cpu_; }
    mips64::physical_memory& memory() noexcept { return *memory_; }
    // Null without a coherence manager.
    coherence_blocks* coherence() noexcept { return coherence_.get(); }

    // board_cpu.
    unsigned register_bits() const noexcept override { return 64; }
    bool big_endian() const noexcept override { return memory_->big_endian(); }
    std::uint64_t pc() const override { return cpu_->pc(); }
    void set_pc(std::uint64_t value) override;
    board_outcome run(std::uint64_t most = 0) override;
    board_outcome run_slice(std::uint64_t instructions) override;
    void request_stop() noexcept override { cpu_->request_stop(); }
    board_outcome step_instruction() override;
    board_outcome settle() override;
    board_debug_step step_debug(std::uint64_t pc, std::uint32_t word,
                                board_debug_handler& handler) override;
    void reset_debug_flow() noexcept override { cpu_->reset_debug_flow(); }
    bool fetch_debug_code(std::uint64_t address, std::uint32_t& word, int& exception) override;
    void reset_core() override;
    std::uint32_t asid() override {
        return static_cast<std::uint32_t>(cpu_->cp0().read(10, 0).value_or(0) & 0xFFu);
    }

private:
    // The word a normal-mode fetch at address would get, without side effects; nullopt when
    // the fetch would fail.
    std::optional<std::uint32_t> peek(std::uint64_t address);
    // One step of the interpreter; a stop request left over from a run does not count.
    mips64::run_result step_once();
    board_outcome stopped_at_sdbbp(const mips64::run_result& result) const;
    // What a run of the program that ended so means to the board.
    board_outcome outcome_of_run(const mips64::run_result& result);

    std::shared_ptr<mips64::physical_memory> memory_;
    std::unique_ptr<mips64::cpu> cpu_;
    std::unique_ptr<coherence_blocks> coherence_;
    // The program ran freely since the PC was last set: it may stand in a delay slot.
    bool ran_ = false;
};

} // namespace xq_testing
