#pragma once

// The builder of the code sequences through which the EJTAG engines reach every register that
// is not an EJTAG register. One builder serves one sequence: it appends, register by register,
// the code that moves the register to or from a general register and stores it to, or loads it
// from, the data region; it remembers where each stored value lies so that the values can be
// picked out of the data region once the sequence has run. The code uses only $0, $1 (which
// holds 0xFF280000, the data region), $8 and $9, whose program values sit in the save area.
//
// The register code emitters below are free functions over a builder so that the same code
// serves the 32-bit and the 64-bit engine; the builder carries the facts they need.

#include "cores/access/ejtag/debug_context.h"
#include "cores/mips/code/instruction_buffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ejtag_mips;
struct register_run;

// Where one stored value lies in the data region.
struct sequence_result {
    // The first data word (32-bit word index).
    std::uint16_t first_word = 0;
    // 1: 32-bit words, 2: 64-bit words.
    std::uint8_t width = 1;
    // Elements stored; 0 for a value the emitter put into the caller's buffer directly.
    std::uint8_t count = 0;
};

// What the emitters need to know about the core besides the builder's own state.
struct register_code_facts {
    // The core is release 6 (no HI/LO, no accumulators, no FCCR).
    bool release6 = false;
    // The engine is 64-bit.
    bool wide = false;
    // Config5.MVH: the 32-bit core moves the high words of 64-bit CP0 registers.
    bool mvh = false;
};

class sequence_builder {
public:
    // Words of the data region a value may need at most (a 128-bit value, or a 64-bit value in
    // a 64-bit builder after rounding up to an even word).
    static constexpr std::uint32_t max_words_per_value = 4;

    sequence_builder(std::unique_ptr<Mips32InstructionBuffer> code, debug_context_mips& context,
                     const register_code_facts& facts);

    Mips32InstructionBuffer& code() noexcept { return *code_; }
    const Mips32InstructionBuffer& code() const noexcept { return *code_; }
    debug_context_mips& context() noexcept { return context_; }
    const register_code_facts& facts() const noexcept { return facts_; }
    bool wide() const noexcept { return facts_.wide; }
    bool empty() const noexcept { return code_->words().empty(); }
    std::uint32_t next_word() const noexcept { return next_; }
    const std::vector<sequence_result>& results() const noexcept { return results_; }
    // Whether a further value of up to max_words_per_value words still fits the data region.
    bool has_room() const noexcept;

    // sw (sd in a 64-bit builder) of r to the next data word(s), as a new result.
    void store_result(unsigned r);
    // sw of r to the next data word, as a further element of the last result.
    void append_result(unsigned r);
    // A result whose value the emitter put into the caller's buffer directly.
    void known_result();
    // Loads value into r and remembers it.
    void load_constant(unsigned r, std::uint64_t value);
    // $0 for 0; otherwise r, loaded with value unless it already holds it.
    unsigned reg_for(unsigned r, std::uint64_t value);
    // r was changed by other code: its constant is no longer known.
    void forget(unsigned r);
    std::uint64_t known_constant(unsigned r) const { return constants_.at(r); }

    // SRSCtl.PSS = s and CSS = 0, bits 31..10 kept. Uses $8.
    void select_shadow_set(unsigned s);
    // VPEControl.TargTC = tc; the old VPEControl is kept in $9.
    void select_tc(unsigned tc);
    void restore_vpecontrol();
    // $9 to and from the context's push slots.
    void push9();
    void pop9();
    // The shadow set last selected (PSS), as the shadow code keeps track of it; -1: none yet.
    int current_shadow_set = -1;

    // The sequence ending (a branch back to entry 0 and a NOP).
    void close_sequence();
    // Makes the words the context's code block and runs them.
    void run_sequence(ejtag_mips& engine, std::uint32_t thread);
    // Walks the results and run's entries together, times times over the entries, and writes
    // each stored value into its value words cut to the entry's size. The values of repeated
    // walks follow each other in run.values.
    void collect_results(const register_run& run, std::uint32_t times);

private:
    std::unique_ptr<Mips32InstructionBuffer> code_;
    debug_context_mips& context_;
    register_code_facts facts_;
    std::uint32_t next_ = 0;
    std::vector<sequence_result> results_;
    std::array<std::uint64_t, 32> constants_{};
};

// One entry of a register list as the emitters see it: the index, its size in bytes, and its
// value words (one for sizes up to 4, two for 8, four for 16; low word first).
struct register_slot {
    std::uint32_t index = 0;
    std::uint32_t size = 4;
    std::uint32_t* value = nullptr;

    // The value's low 64 bits (zero-extended from the slot's size).
    std::uint64_t value64() const noexcept;
    std::uint32_t word(unsigned k) const noexcept;
    // Stores v cut to the slot's size.
    void set(std::uint64_t v) noexcept;
};

// The register classes by index range.
namespace register_class {
constexpr int general = 0;
constexpr int fpr32 = 1;
constexpr int hilo = 2;
constexpr int pc = 3;
constexpr int fcr = 4;
constexpr int cp0 = 5;
constexpr int dsp = 6;
constexpr int fpr64 = 7;
constexpr int msa_vector = 8;
constexpr int msa_control = 9;
constexpr int guest_cp0 = 10;
constexpr int mapped = 12;
constexpr int shadow = 26;
constexpr int mapped_wide = 27;
constexpr int none = -1;
} // namespace register_class
int classify_register(std::uint32_t index) noexcept;

// Register indices the sequences treat specially.
namespace register_index {
constexpr std::uint32_t hi = 64;
constexpr std::uint32_t lo = 65;
constexpr std::uint32_t pc = 66;
constexpr std::uint32_t badvaddr = 80;
constexpr std::uint32_t entryhi = 82;
constexpr std::uint32_t status = 84;
constexpr std::uint32_t cause = 85;
constexpr std::uint32_t epc = 86;
constexpr std::uint32_t config = 88;
constexpr std::uint32_t debug = 95;
constexpr std::uint32_t depc = 96;
constexpr std::uint32_t desave = 103;
constexpr std::uint32_t tcbind = 138;
constexpr std::uint32_t srsctl = 148;
constexpr std::uint32_t dspcontrol = 334;
constexpr std::uint32_t shadow_first = 0xA000;
} // namespace register_index

// The register code emitters: each appends the code of one register to the builder.
void emit_general_read(sequence_builder& b, register_slot& slot);
void emit_general_write(sequence_builder& b, const register_slot& slot);
// set and reg: the shadow set and the register in it.
void emit_shadow_read(sequence_builder& b, unsigned set, unsigned reg);
void emit_shadow_write(sequence_builder& b, unsigned set, unsigned reg, std::uint64_t value);
void emit_fpr_read(sequence_builder& b, register_slot& slot);
void emit_fpr_write(sequence_builder& b, const register_slot& slot);
void emit_hilo_dsp_read(sequence_builder& b, register_slot& slot);
void emit_hilo_dsp_write(sequence_builder& b, const register_slot& slot);
void emit_fcr_read(sequence_builder& b, register_slot& slot);
void emit_fcr_write(sequence_builder& b, const register_slot& slot);
// PC, CP0 and guest CP0.
void emit_cp0_read(sequence_builder& b, register_slot& slot);
void emit_cp0_write(sequence_builder& b, const register_slot& slot);
void emit_fpr64_read(sequence_builder& b, register_slot& slot);
void emit_fpr64_write(sequence_builder& b, const register_slot& slot);
void emit_msa_vector_read(sequence_builder& b, register_slot& slot);
void emit_msa_vector_write(sequence_builder& b, const register_slot& slot);
void emit_msa_control_read(sequence_builder& b, register_slot& slot);
void emit_msa_control_write(sequence_builder& b, const register_slot& slot);
// Registers of the debug register segment (0xFF300000 + the register's offset).
void emit_mapped_read(sequence_builder& b, register_slot& slot);
void emit_mapped_write(sequence_builder& b, const register_slot& slot);

// The mftr/mttr operands of a thread-context register: uh holds u in bit 1 and h in bit 0.
struct tc_register {
    unsigned uh = 0;
    unsigned reg = 0;
    unsigned select = 0;
};
// Fails with "Register Index out of range\n" (code 3) for a register no thread context
// operation can address (logged with the SoC and core numbers given).
tc_register get_tc_reg(std::uint32_t index, int soc = 255, int core = 255);
