// The TLB operations of both engines: each sequence saves the TLB registers it changes, runs the
// TLB instruction and restores them. On a 64-bit core EntryHi, EntryLo0, EntryLo1 and PageMask
// move whole (DMFC0/DMTC0, 64-bit constants), the others as 32-bit registers, and the save area
// and results are doublewords.

#include "cores/access/ejtag/ejtag_engine.h"

#include "cores/framework/log_numbers.h"
#include "foundation/log/server_log.h"

#include <optional>

namespace {

using debug_gpr::data_base;
using debug_gpr::r8;

// CP0 registers of the TLB sequences (register, select, whether 64 bits wide on a 64-bit core).
struct tlb_cp0_reg {
    unsigned reg;
    unsigned select;
    bool doubleword;
};
constexpr tlb_cp0_reg cp0_index{0, 0, false};
constexpr tlb_cp0_reg cp0_entry_lo0{2, 0, true};
constexpr tlb_cp0_reg cp0_entry_lo1{3, 0, true};
constexpr tlb_cp0_reg cp0_memory_map_id{4, 5, false};
constexpr tlb_cp0_reg cp0_page_mask{5, 0, true};
constexpr tlb_cp0_reg cp0_entry_hi{10, 0, true};
constexpr tlb_cp0_reg cp0_guest_ctl1{10, 4, false};

// Moves from and to CP0 (or the guest's CP0), and through the save area and the data region,
// in the width of the engine.
struct cp0_moves {
    bool guest;
    bool wide;
    debug_context_mips& context;

    bool whole(tlb_cp0_reg r) const { return wide && r.doubleword; }
    void from(Mips32InstructionBuffer& code, unsigned rt, tlb_cp0_reg r) const {
        if (whole(r)) {
            guest ? code.dmfgc0(rt, r.reg, r.select) : code.dmfc0(rt, r.reg, r.select);
        } else {
            guest ? code.mfgc0(rt, r.reg, r.select) : code.mfc0(rt, r.reg, r.select);
        }
    }
    void to(Mips32InstructionBuffer& code, unsigned rt, tlb_cp0_reg r) const {
        if (whole(r)) {
            guest ? code.dmtgc0(rt, r.reg, r.select) : code.dmtc0(rt, r.reg, r.select);
        } else {
            guest ? code.mtgc0(rt, r.reg, r.select) : code.mtc0(rt, r.reg, r.select);
        }
    }
    void store(Mips32InstructionBuffer& code, unsigned rt, std::int32_t offset) const {
        wide ? code.sd(rt, offset, data_base) : code.sw(rt, offset, data_base);
    }
    void load(Mips32InstructionBuffer& code, unsigned rt, std::int32_t offset) const {
        wide ? code.ld(rt, offset, data_base) : code.lw(rt, offset, data_base);
    }
    // Result k of a sequence: data word k, or data doubleword k on a 64-bit core.
    std::uint64_t result(std::uint32_t k) const {
        return wide ? context.data_dword(k) : context.data_word(k);
    }
};

// Saves a CP0 register on the push area through $8; restore_cp0 undoes it (in reverse order).
void save_cp0(Mips32InstructionBuffer& code, const cp0_moves& moves, tlb_cp0_reg r) {
    moves.from(code, r8, r);
    moves.store(code, r8, moves.context.push_slot());
}

void restore_cp0(Mips32InstructionBuffer& code, const cp0_moves& moves, tlb_cp0_reg r) {
    moves.load(code, r8, moves.context.pop_slot());
    moves.to(code, r8, r);
}

void load_cp0(Mips32InstructionBuffer& code, const cp0_moves& moves, tlb_cp0_reg r,
              std::uint64_t value) {
    if (moves.whole(r)) {
        code.load_immediate(r8, value, false, 0, true);
    } else {
        code.load_immediate(r8, static_cast<std::uint32_t>(value));
    }
    moves.to(code, r8, r);
}

void store_cp0(Mips32InstructionBuffer& code, const cp0_moves& moves, tlb_cp0_reg r,
               std::uint32_t k) {
    moves.from(code, r8, r);
    moves.store(code, r8, static_cast<std::int32_t>((moves.wide ? 8 : 4) * k));
}

// The TLB entry registers a sequence saves first and restores last (in reverse), in the order of
// each operation.
constexpr tlb_cp0_reg tlb_entry_saved[] = {cp0_entry_hi, cp0_entry_lo0, cp0_entry_lo1,
                                           cp0_page_mask, cp0_index};
constexpr tlb_cp0_reg tlb_probe_saved[] = {cp0_entry_hi, cp0_entry_lo0, cp0_entry_lo1, cp0_index,
                                           cp0_page_mask};
// What TLBR leaves, to data words 0 to 3; what a probe finds, likewise.
constexpr tlb_cp0_reg tlb_read_results[] = {cp0_entry_lo0, cp0_entry_lo1, cp0_entry_hi,
                                            cp0_page_mask};
constexpr tlb_cp0_reg tlb_probe_results[] = {cp0_index, cp0_entry_lo0, cp0_entry_lo1,
                                             cp0_page_mask};
// The data words of the optional registers' results.
constexpr std::uint32_t guest_ctl1_word = 4;
constexpr std::uint32_t memory_map_id_word = 5;

template <std::size_t N>
void save_cp0_list(Mips32InstructionBuffer& code, const cp0_moves& moves,
                   const tlb_cp0_reg (&regs)[N]) {
    for (const tlb_cp0_reg& r : regs) {
        save_cp0(code, moves, r);
    }
}

template <std::size_t N>
void restore_cp0_list(Mips32InstructionBuffer& code, const cp0_moves& moves,
                      const tlb_cp0_reg (&regs)[N]) {
    for (std::size_t i = N; i-- > 0;) {
        restore_cp0(code, moves, regs[i]);
    }
}

// The registers a TLB sequence saves first and restores last, with the options asked for.
struct tlb_options {
    bool guest_ctl1;
    bool memory_map_id;
};

// Saves the optional registers and loads each with its value where one is given.
void save_tlb_options(Mips32InstructionBuffer& code, const cp0_moves& moves, tlb_options options,
                      std::optional<std::uint64_t> guest_ctl1,
                      std::optional<std::uint64_t> memory_map_id) {
    if (options.guest_ctl1) {
        save_cp0(code, moves, cp0_guest_ctl1);
        if (guest_ctl1) {
            load_cp0(code, moves, cp0_guest_ctl1, *guest_ctl1);
        }
    }
    if (options.memory_map_id) {
        save_cp0(code, moves, cp0_memory_map_id);
        if (memory_map_id) {
            load_cp0(code, moves, cp0_memory_map_id, *memory_map_id);
        }
    }
}

void restore_tlb_options(Mips32InstructionBuffer& code, const cp0_moves& moves,
                         tlb_options options) {
    if (options.memory_map_id) {
        restore_cp0(code, moves, cp0_memory_map_id);
    }
    if (options.guest_ctl1) {
        restore_cp0(code, moves, cp0_guest_ctl1);
    }
}

// Stores the four result registers to data words 0 to 3 and the optional ones after them.
void store_tlb_results(Mips32InstructionBuffer& code, const cp0_moves& moves,
                       const tlb_cp0_reg (&results)[4], tlb_options options) {
    for (std::uint32_t word = 0; word < 4; ++word) {
        store_cp0(code, moves, results[word], word);
    }
    if (options.guest_ctl1) {
        store_cp0(code, moves, cp0_guest_ctl1, guest_ctl1_word);
    }
    if (options.memory_map_id) {
        store_cp0(code, moves, cp0_memory_map_id, memory_map_id_word);
    }
}

void read_tlb_options(const cp0_moves& moves, tlb_options options, std::uint64_t& guest_ctl1,
                      std::uint64_t& memory_map_id) {
    guest_ctl1 = options.guest_ctl1 ? moves.result(guest_ctl1_word) : 0;
    memory_map_id = options.memory_map_id ? moves.result(memory_map_id_word) : 0;
}

} // namespace

bool ejtag_mips::tlb_read(std::uint32_t thread, std::uint32_t index, std::uint64_t& entry_lo0,
                          std::uint64_t& entry_lo1, std::uint64_t& entry_hi,
                          std::uint64_t& page_mask, std::uint64_t& guest_ctl1,
                          std::uint64_t& memory_map_id, bool with_guest_ctl1, bool guest,
                          bool with_memory_map_id) {
    const cp0_moves moves{guest, is_64bit_, get_debug_context()};
    const tlb_options options{with_guest_ctl1, with_memory_map_id && !guest};
    log_message(log_id(soc_), log_id(core_), 5, guest ? "tlb_read_guest" : "tlb_read",
                guest ? "tlb_read_guest\n" : "\n");
    auto code = new_instruction_buffer();
    save_cp0_list(*code, moves, tlb_entry_saved);
    save_tlb_options(*code, moves, options, std::nullopt, std::nullopt);
    load_cp0(*code, moves, cp0_index, index);
    code->ehb();
    if (guest) {
        code->tlbgr();
    } else {
        code->tlbr();
    }
    store_tlb_results(*code, moves, tlb_read_results, options);
    restore_tlb_options(*code, moves, options);
    restore_cp0_list(*code, moves, tlb_entry_saved);
    ejtag_mips32::close_sequence(*code);
    run_sequence(thread, *code);
    entry_lo0 = moves.result(0);
    entry_lo1 = moves.result(1);
    entry_hi = moves.result(2);
    page_mask = moves.result(3);
    read_tlb_options(moves, options, guest_ctl1, memory_map_id);
    return true;
}

bool ejtag_mips::tlb_write(std::uint32_t thread, std::uint32_t index, std::uint64_t entry_lo0,
                           std::uint64_t entry_lo1, std::uint64_t entry_hi, std::uint64_t page_mask,
                           std::uint64_t guest_ctl1, std::uint64_t memory_map_id,
                           bool with_guest_ctl1, bool guest, bool with_memory_map_id) {
    const cp0_moves moves{guest, is_64bit_, get_debug_context()};
    const tlb_options options{with_guest_ctl1, with_memory_map_id && !guest};
    log_message(log_id(soc_), log_id(core_), 5, guest ? "tlb_write_guest" : "tlb_write",
                guest ? "tlb_write_guest\n" : "\n");
    auto code = new_instruction_buffer();
    save_cp0_list(*code, moves, tlb_entry_saved);
    save_tlb_options(*code, moves, options, guest_ctl1, memory_map_id);
    load_cp0(*code, moves, cp0_index, index);
    load_cp0(*code, moves, cp0_entry_lo0, entry_lo0);
    load_cp0(*code, moves, cp0_entry_lo1, entry_lo1);
    load_cp0(*code, moves, cp0_entry_hi, entry_hi);
    load_cp0(*code, moves, cp0_page_mask, page_mask);
    code->ehb();
    if (guest) {
        code->tlbgwi();
    } else {
        code->tlbwi();
    }
    restore_tlb_options(*code, moves, options);
    restore_cp0_list(*code, moves, tlb_entry_saved);
    ejtag_mips32::close_sequence(*code);
    run_sequence(thread, *code);
    return true;
}

std::uint32_t ejtag_mips::tlb_probe(std::uint32_t thread, std::uint64_t entry_hi,
                                    std::uint64_t& entry_lo0, std::uint64_t& entry_lo1,
                                    std::uint64_t& page_mask, std::uint64_t& guest_ctl1,
                                    std::uint64_t& memory_map_id, bool with_guest_ctl1, bool guest,
                                    bool with_memory_map_id) {
    const cp0_moves moves{guest, is_64bit_, get_debug_context()};
    const tlb_options options{with_guest_ctl1, with_memory_map_id && !guest};
    log_message(log_id(soc_), log_id(core_), 5, guest ? "tlb_probe_guest" : "tlb_probe",
                guest ? "tlb_probe_guest\n" : "\n");
    auto code = new_instruction_buffer();
    save_cp0_list(*code, moves, tlb_probe_saved);
    // The guest probe keeps the guest's own GuestCtl1.
    save_tlb_options(*code, moves, options,
                     guest ? std::nullopt : std::optional<std::uint64_t>(guest_ctl1),
                     memory_map_id);
    load_cp0(*code, moves, cp0_entry_hi, entry_hi);
    code->ehb();
    if (guest) {
        code->tlbgp();
        code->tlbgr();
    } else {
        code->tlbp();
        code->tlbr();
    }
    store_tlb_results(*code, moves, tlb_probe_results, options);
    restore_tlb_options(*code, moves, options);
    restore_cp0_list(*code, moves, tlb_probe_saved);
    ejtag_mips32::close_sequence(*code);
    run_sequence(thread, *code);
    entry_lo0 = moves.result(1);
    entry_lo1 = moves.result(2);
    page_mask = moves.result(3);
    read_tlb_options(moves, options, guest_ctl1, memory_map_id);
    return moves.result(0);
}
