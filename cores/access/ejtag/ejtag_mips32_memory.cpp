// The MIPS32 engine's memory, cache and TLB operations: each builds a short sequence that the
// core runs in debug mode. Sequences use $8 and $9 freely; $1 holds the data region's address;
// any other register they touch is pushed to the save area first and popped afterwards.

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_memory_code.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/target_address.h"
#include "foundation/text/strings.h"
#include "targets/cache_reader.h"
#include "targets/mips_register_naming.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace {

using namespace debug_gpr;

// CP0 registers of the TLB sequences (register, select).
struct cp0_reg {
    unsigned reg;
    unsigned select;
};
constexpr cp0_reg cp0_index{0, 0};
constexpr cp0_reg cp0_entry_lo0{2, 0};
constexpr cp0_reg cp0_entry_lo1{3, 0};
constexpr cp0_reg cp0_memory_map_id{4, 5};
constexpr cp0_reg cp0_page_mask{5, 0};
constexpr cp0_reg cp0_entry_hi{10, 0};
constexpr cp0_reg cp0_guest_ctl1{10, 4};
constexpr cp0_reg cp0_err_ctl{26, 0};

// Index Load Tag, Index Store Tag and Index Store Data, added to a cache's number.
constexpr std::uint32_t index_load_tag = 4;
constexpr std::uint32_t index_store_tag = 8;
constexpr std::uint32_t index_store_data = 12;

// The cache kinds whose lines also take data in write_cache_line.
constexpr std::uint32_t data_writable_kinds[] = {149, 151, 153, 154, 160, 161,
                                                 162, 163, 164, 167, 168, 171};

// Filler of a cache line whose tag says it holds nothing.
constexpr std::uint64_t invalid_line_filler = 0xCAFEF00DDEADBEEFull;

int log_id(std::uint32_t value) {
    return static_cast<int>(value);
}

std::int32_t data_offset(std::uint32_t word) {
    return static_cast<std::int32_t>(4 * word);
}

// Moves from and to CP0, or to the guest's CP0.
struct cp0_moves {
    bool guest;
    void from(Mips32InstructionBuffer& code, unsigned rt, cp0_reg r) const {
        if (guest) {
            code.mfgc0(rt, r.reg, r.select);
        } else {
            code.mfc0(rt, r.reg, r.select);
        }
    }
    void to(Mips32InstructionBuffer& code, unsigned rt, cp0_reg r) const {
        if (guest) {
            code.mtgc0(rt, r.reg, r.select);
        } else {
            code.mtc0(rt, r.reg, r.select);
        }
    }
};

// The data pointer aimed at a caller's buffer for one run.
class data_pointer_at {
public:
    data_pointer_at(debug_context_mips32& context, std::uint32_t* words, std::size_t count)
        : context_(context) {
        context_.point_data_at(words, count);
    }
    ~data_pointer_at() { context_.reset_data_pointer(); }
    data_pointer_at(const data_pointer_at&) = delete;
    data_pointer_at& operator=(const data_pointer_at&) = delete;

private:
    debug_context_mips32& context_;
};

cp0_reg cp0_of(std::uint32_t index) {
    try {
        const targets::mips::cp0_location location = targets::mips::cp0_register(index);
        return {location.reg, location.select};
    } catch (const std::exception&) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text("register %u is not a CP0 register", index));
    }
}

void check_buffer(const void* pointer, std::uint32_t count, const char* what) {
    if (pointer == nullptr && count != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text("%s: no buffer", what));
    }
}

// Reads one CP0 register through the data region.
std::uint32_t read_cp0(ejtag_mips32& engine, std::uint32_t thread, cp0_reg r) {
    auto code = engine.new_instruction_buffer();
    code->mfc0(r8, r.reg, r.select);
    code->sw(r8, 0, data_base);
    code->sync();
    ejtag_mips32::close_sequence(*code);
    engine.run_sequence(thread, *code);
    return engine.get_debug_context().data_word(0);
}

void write_cp0(ejtag_mips32& engine, std::uint32_t thread, cp0_reg r, std::uint32_t value) {
    auto code = engine.new_instruction_buffer();
    code->load_immediate(r8, value);
    code->mtc0(r8, r.reg, r.select);
    code->sync();
    ejtag_mips32::close_sequence(*code);
    engine.run_sequence(thread, *code);
}

void cache_instruction(Mips32InstructionBuffer& code, bool eva, std::uint32_t op,
                       std::int32_t offset, unsigned base) {
    if (eva) {
        code.cachee(op, offset, base);
    } else {
        code.cache(op, offset, base);
    }
}

// A line whose offsets the CACHE instruction reaches (9 bits with EVA or on release 6).
void check_line_size(const char* what, std::uint32_t line_size, bool short_offsets) {
    const std::uint32_t limit = short_offsets ? 256u : 0x8000u;
    if (line_size > limit) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text("%s: line size %u beyond the reach of the cache instruction", what,
                             line_size));
    }
}

// Stores each register of a list to the data region from word `word` on; returns the next word.
std::uint32_t store_cp0_list(Mips32InstructionBuffer& code, const std::vector<cp0_reg>& regs,
                             std::uint32_t word) {
    for (const cp0_reg& r : regs) {
        code.mfc0(r8, r.reg, r.select);
        code.sw(r8, data_offset(word++), data_base);
    }
    return word;
}

std::vector<cp0_reg> cp0_list(const std::vector<std::uint32_t>& indices) {
    std::vector<cp0_reg> regs;
    regs.reserve(indices.size());
    for (std::uint32_t index : indices) {
        regs.push_back(cp0_of(index));
    }
    return regs;
}

void push_reg(Mips32InstructionBuffer& code, debug_context_mips32& context, unsigned reg) {
    code.sw(reg, context.push_slot(), data_base);
}

void pop_reg(Mips32InstructionBuffer& code, debug_context_mips32& context, unsigned reg) {
    code.lw(reg, context.pop_slot(), data_base);
}

// Saves a CP0 register on the push area through $8; restore_cp0 undoes it (in reverse order).
void save_cp0(Mips32InstructionBuffer& code, debug_context_mips32& context, const cp0_moves& moves,
              cp0_reg r) {
    moves.from(code, r8, r);
    push_reg(code, context, r8);
}

void restore_cp0(Mips32InstructionBuffer& code, debug_context_mips32& context,
                 const cp0_moves& moves, cp0_reg r) {
    pop_reg(code, context, r8);
    moves.to(code, r8, r);
}

void load_cp0(Mips32InstructionBuffer& code, const cp0_moves& moves, cp0_reg r,
              std::uint64_t value) {
    code.load_immediate(r8, static_cast<std::uint32_t>(value));
    moves.to(code, r8, r);
}

void store_cp0(Mips32InstructionBuffer& code, const cp0_moves& moves, cp0_reg r,
               std::uint32_t word) {
    moves.from(code, r8, r);
    code.sw(r8, data_offset(word), data_base);
}

} // namespace

std::uint32_t ejtag_mips32::read32(std::uint32_t thread, std::uint32_t address) {
    log_message(log_id(soc_), log_id(core_), 5, "read32", "\n");
    auto code = new_instruction_buffer();
    code->load_immediate(r8, address);
    code->lw(r8, 0, r8);
    code->sw(r8, 0, data_base);
    code->sync();
    close_sequence(*code);
    run_sequence(thread, *code);
    return get_debug_context().data_word(0);
}

void ejtag_mips32::write32(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                           bool sync_icache) {
    log_message(log_id(soc_), log_id(core_), 5, "write32", "\n");
    auto code = new_instruction_buffer();
    code->load_immediate(r8, address);
    code->load_immediate(r9, value);
    code->sw(r9, 0, r8);
    if (sync_icache) {
        code->synci(r8, 0);
    }
    code->sync();
    close_sequence(*code);
    run_sequence(thread, *code);
}

void ejtag_mips32::block_read32_(std::uint32_t thread, const address_record& address,
                                 std::uint32_t* destination, std::uint32_t count) {
    log_message(log_id(soc_), log_id(core_), 5, "block_read32_", "\n");
    check_buffer(destination, count, "block read");
    auto code = new_instruction_buffer();
    ejtag_memory_code::block_read_chunk(*code, address.low(), count, start_address());
    data_pointer_at pointer(get_debug_context(), destination, count);
    run_sequence(thread, *code);
}

void ejtag_mips32::block_read32(std::uint32_t thread, const address_record& address,
                                std::uint32_t* destination, std::uint32_t count) {
    check_buffer(destination, count, "block read");
    const std::uint32_t limit = ejtag_memory_code::block_chunk_limit(isa());
    for (const auto& run : ejtag_memory_code::split_words(count, limit)) {
        block_read32_(thread, address.advanced(4ull * run.first), destination + run.first,
                      run.count);
    }
}

void ejtag_mips32::block_write32_(std::uint32_t thread, const address_record& address,
                                  const std::uint32_t* source, std::uint32_t count,
                                  bool sync_icache) {
    log_message(log_id(soc_), log_id(core_), 5, "block_write32_", "\n");
    check_buffer(source, count, "block write");
    auto code = new_instruction_buffer();
    ejtag_memory_code::block_write_chunk(*code, address.low(), source, count, sync_icache,
                                         start_address());
    run_sequence(thread, *code);
}

void ejtag_mips32::block_write32(std::uint32_t thread, const address_record& address,
                                 const std::uint32_t* source, std::uint32_t count,
                                 bool sync_icache) {
    check_buffer(source, count, "block write");
    const std::uint32_t limit = ejtag_memory_code::block_chunk_limit(isa());
    for (const auto& run : ejtag_memory_code::split_words(count, limit)) {
        block_write32_(thread, address.advanced(4ull * run.first), source + run.first, run.count,
                       sync_icache);
    }
}

void ejtag_mips32::block_read32_eva_user_(std::uint32_t thread, const address_record& address,
                                          std::uint32_t* destination, std::uint32_t count) {
    log_message(log_id(soc_), log_id(core_), 5, "block_read32_eva_user_", "\n");
    check_buffer(destination, count, "EVA block read");
    auto code = new_instruction_buffer();
    ejtag_memory_code::eva_read_chunk(*code, address.low(), count);
    data_pointer_at pointer(get_debug_context(), destination, count);
    run_sequence(thread, *code);
}

void ejtag_mips32::block_read32_eva_user(std::uint32_t thread, const address_record& address,
                                         std::uint32_t* destination, std::uint32_t count) {
    check_buffer(destination, count, "EVA block read");
    for (const auto& run :
         ejtag_memory_code::split_words(count, ejtag_memory_code::eva_chunk_words)) {
        block_read32_eva_user_(thread, address.advanced(4ull * run.first), destination + run.first,
                               run.count);
    }
}

void ejtag_mips32::block_write32_eva_user_(std::uint32_t thread, const address_record& address,
                                           const std::uint32_t* source, std::uint32_t count) {
    log_message(log_id(soc_), log_id(core_), 5, "block_write32_eva_user_", "\n");
    check_buffer(source, count, "EVA block write");
    auto code = new_instruction_buffer();
    ejtag_memory_code::eva_write_chunk(*code, address.low(), source, count);
    run_sequence(thread, *code);
}

void ejtag_mips32::block_write32_eva_user(std::uint32_t thread, const address_record& address,
                                          const std::uint32_t* source, std::uint32_t count) {
    check_buffer(source, count, "EVA block write");
    for (const auto& run :
         ejtag_memory_code::split_words(count, ejtag_memory_code::eva_chunk_words)) {
        block_write32_eva_user_(thread, address.advanced(4ull * run.first), source + run.first,
                                run.count);
    }
}

void ejtag_mips32::read_drseg(std::uint32_t thread, const address_record& address,
                              std::uint32_t* destination, std::uint32_t count) {
    log_message(log_id(soc_), log_id(core_), 5, "read_drseg", "read_drseg\n");
    block_read32(thread, address, destination, count);
}

void ejtag_mips32::write_drseg(std::uint32_t thread, const address_record& address,
                               const std::uint32_t* source, std::uint32_t count) {
    log_message(log_id(soc_), log_id(core_), 5, "write_drseg", "write_drseg\n");
    block_write32(thread, address, source, count, false);
}

void ejtag_mips32::sync_code_writes(std::uint32_t thread, std::uint64_t start, std::uint64_t end,
                                    bool eva) {
    log_message(log_id(soc_), log_id(core_), 5, "sync_code_writes", "\n");
    const std::uint32_t line = icache_line_size();
    if (!(start < end) || line == 0) {
        return;
    }
    auto& context = get_debug_context();
    auto code = new_instruction_buffer();
    push_reg(*code, context, r10);
    push_reg(*code, context, r11);
    code->load_immediate(r8, static_cast<std::uint32_t>(start) & (0u - line));
    code->load_immediate(r9, static_cast<std::uint32_t>(end));
    code->ori(r10, 0, line);
    if (eva) {
        code->cachee(25, 0, r8); // Hit Writeback D
        code->cachee(16, 0, r8); // Hit Invalidate I
        code->addu(r8, r8, r10);
        code->sltu(r11, r8, r9);
        code->bne(r11, 0, -5);
    } else {
        code->synci(r8, 0);
        code->addu(r8, r8, r10);
        code->sltu(r11, r8, r9);
        code->bne(r11, 0, -4);
    }
    code->nop();
    pop_reg(*code, context, r11);
    pop_reg(*code, context, r10);
    jump_to_start(*code);
    quiet_jumps_scope quiet(*this);
    run_sequence(thread, *code);
}

void ejtag_mips32::cache_op(std::uint32_t thread, const address_record& address,
                            std::uint32_t line_size, std::uint32_t op, std::uint32_t count,
                            std::uint32_t flags) {
    if (count == 0) {
        return;
    }
    if (line_size == 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, "cache_op: line size 0");
    }
    const bool eva = (flags & 1u) != 0;
    const std::uint32_t limit = (eva || release6()) ? 255u : 0x7FFFu;
    const TargetAddress start(address.address, address.size_kind, address.type, address.flag);
    for (const auto& run : targets::mips::split_cache_operation(start, line_size, count, limit)) {
        const std::uint32_t run_address = static_cast<std::uint32_t>(run.first.value);
        log_message(log_id(soc_), log_id(core_), 4, "cache_op",
                    "addr %08x, line_size %u, op %u, count %u, flags %u\n", run_address, line_size,
                    op, run.second, flags);
        auto code = new_instruction_buffer();
        code->load_immediate(r8, run_address);
        for (std::uint32_t k = 0; k < run.second; ++k) {
            cache_instruction(*code, eva, op & 0x1Fu, static_cast<std::int32_t>(k * line_size), r8);
        }
        close_sequence(*code);
        run_sequence(thread, *code);
    }
}

bool ejtag_mips32::read_cache_line(std::uint32_t thread, std::uint64_t address,
                                   std::uint32_t line_size, std::uint32_t cache,
                                   std::vector<std::uint64_t>& results, std::uint32_t flags,
                                   const std::vector<std::uint32_t>& tag_registers,
                                   const std::vector<std::uint32_t>& data_registers,
                                   std::uint32_t /*kind*/) {
    const std::uint32_t op = cache | index_load_tag;
    const bool eva = (flags & 0xFFu) != 0;
    const std::vector<cp0_reg> tags = cp0_list(tag_registers);
    const std::vector<cp0_reg> data = cp0_list(data_registers);
    check_line_size("read_cache_line", line_size, eva || release6());
    if (tags.size() > debug_segment::data_words) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "read_cache_line: too many tag registers");
    }
    auto& context = get_debug_context();

    auto collect = [&](std::size_t words) {
        for (std::size_t i = 0; i < words; ++i) {
            results.push_back(context.data_word(static_cast<std::uint32_t>(i)));
        }
    };

    auto code = new_instruction_buffer();
    code->load_immediate(r9, static_cast<std::uint32_t>(address));
    cache_instruction(*code, eva, op, 0, r9);
    store_cp0_list(*code, tags, 0);
    code->sync();
    close_sequence(*code);
    run_sequence(thread, *code);
    const std::size_t first = results.size();
    collect(tags.size());

    // Tag-only registers: those of the tag list that are not data registers too.
    std::vector<std::uint64_t> tag_only_values;
    for (std::size_t i = 0; i < tag_registers.size(); ++i) {
        if (std::find(data_registers.begin(), data_registers.end(), tag_registers[i]) ==
            data_registers.end()) {
            tag_only_values.push_back(results[first + i]);
        }
    }

    const bool validity_check = ((flags >> 8) & 0xFFu) != 0 && ((flags >> 16) & 0xFFu) == 0;
    if (validity_check && !tag_registers.empty()) {
        const std::size_t which = (is_big_endian() && tag_only_values.size() > 1) ? 1 : 0;
        const std::uint64_t tag = results[first + which];
        if ((tag & 0x80u) == 0) {
            results.resize(first);
            results.insert(results.end(), tag_only_values.begin(), tag_only_values.end());
            results.insert(results.end(), line_size / 4, invalid_line_filler);
            return true;
        }
    }
    if (((flags >> 16) & 0xFFu) != 0) {
        return true;
    }

    const std::uint32_t group = register_list_size(data_registers);
    if (group == 0 || data.empty() || line_size <= group) {
        return true;
    }
    auto full = new_instruction_buffer();
    full->load_immediate(r9, static_cast<std::uint32_t>(address));
    if (static_cast<std::uint64_t>(line_size / group - 1) * data.size() >
        debug_segment::data_words) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "read_cache_line: too many data registers");
    }
    std::uint32_t word = 0;
    for (std::uint32_t offset = group; offset + group <= line_size; offset += group) {
        cache_instruction(*full, eva, op, static_cast<std::int32_t>(offset), r9);
        word = store_cp0_list(*full, data, word);
    }
    full->sync();
    close_sequence(*full);
    run_sequence(thread, *full);
    collect(word);
    return true;
}

bool ejtag_mips32::write_cache_line(
    std::uint32_t thread, std::uint64_t address, std::uint32_t line_size, std::uint32_t cache,
    const std::vector<std::uint32_t>& tag_registers, const std::vector<std::uint64_t>& tag_values,
    std::uint32_t flags, const std::vector<std::uint32_t>& data_registers,
    const std::vector<std::uint64_t>& data_values, std::uint32_t kind, std::uint32_t index_kind) {
    if (tag_values.size() < tag_registers.size()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "write_cache_line: fewer tag values than registers");
    }
    const bool eva = (flags & 0xFFu) != 0;
    check_line_size("write_cache_line", line_size, eva || release6());
    const std::uint32_t line_address = static_cast<std::uint32_t>(address);

    std::vector<std::pair<cp0_reg, std::uint64_t>> tag_only;
    for (std::size_t i = 0; i < tag_registers.size(); ++i) {
        if (std::find(data_registers.begin(), data_registers.end(), tag_registers[i]) ==
            data_registers.end()) {
            tag_only.emplace_back(cp0_of(tag_registers[i]), tag_values[i]);
        }
    }

    // ErrCtl is set for the store and given back its value whatever happens.
    auto with_err_ctl = [&](auto&& value_of_old, auto&& body) {
        const std::uint32_t old = read_cp0(*this, thread, cp0_err_ctl);
        write_cp0(*this, thread, cp0_err_ctl, value_of_old(old));
        try {
            body();
        } catch (...) {
            try {
                write_cp0(*this, thread, cp0_err_ctl, old);
            } catch (...) {
            }
            throw;
        }
        write_cp0(*this, thread, cp0_err_ctl, old);
    };

    with_err_ctl([](std::uint32_t old) { return old & ~(1u << 30); },
                 [&] {
                     auto code = new_instruction_buffer();
                     code->load_immediate(r9, line_address);
                     for (const auto& [reg, value] : tag_only) {
                         code->load_immediate(r8, static_cast<std::uint32_t>(value));
                         code->mtc0(r8, reg.reg, reg.select);
                     }
                     cache_instruction(*code, eva, cache | index_store_tag, 0, r9);
                     code->sync();
                     close_sequence(*code);
                     run_sequence(thread, *code);
                 });

    const bool tags_only = ((flags >> 16) & 0xFFu) != 0;
    const bool data_kind = std::find(std::begin(data_writable_kinds), std::end(data_writable_kinds),
                                     kind) != std::end(data_writable_kinds);
    if (tags_only || !data_kind || index_kind >= 2 || data_registers.empty()) {
        return true;
    }
    const std::uint32_t group = register_list_size(data_registers);
    if (group == 0) {
        return true;
    }
    const std::vector<cp0_reg> data = cp0_list(data_registers);
    const std::uint32_t groups = line_size / group;
    if (data_values.size() < static_cast<std::size_t>(groups) * data.size()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "write_cache_line: fewer data values than the line holds");
    }
    with_err_ctl([](std::uint32_t old) { return (old & ~(7u << 27)) | (1u << 29); },
                 [&] {
                     auto code = new_instruction_buffer();
                     code->load_immediate(r9, line_address);
                     for (std::uint32_t k = 0; k < groups; ++k) {
                         for (std::size_t d = 0; d < data.size(); ++d) {
                             code->load_immediate(
                                 r8, static_cast<std::uint32_t>(data_values[k * data.size() + d]));
                             code->mtc0(r8, data[d].reg, data[d].select);
                         }
                         cache_instruction(*code, eva, cache | index_store_data,
                                           static_cast<std::int32_t>(k * group), r9);
                     }
                     close_sequence(*code);
                     run_sequence(thread, *code);
                 });
    return true;
}

namespace {

// The TLB entry registers a sequence saves first and restores last (in reverse), in the order of
// each operation.
constexpr cp0_reg tlb_entry_saved[] = {cp0_entry_hi, cp0_entry_lo0, cp0_entry_lo1, cp0_page_mask,
                                       cp0_index};
constexpr cp0_reg tlb_probe_saved[] = {cp0_entry_hi, cp0_entry_lo0, cp0_entry_lo1, cp0_index,
                                       cp0_page_mask};
// What TLBR leaves, to data words 0 to 3; what a probe finds, likewise.
constexpr cp0_reg tlb_read_results[] = {cp0_entry_lo0, cp0_entry_lo1, cp0_entry_hi, cp0_page_mask};
constexpr cp0_reg tlb_probe_results[] = {cp0_index, cp0_entry_lo0, cp0_entry_lo1, cp0_page_mask};
// The data words of the optional registers' results.
constexpr std::uint32_t guest_ctl1_word = 4;
constexpr std::uint32_t memory_map_id_word = 5;

template <std::size_t N>
void save_cp0_list(Mips32InstructionBuffer& code, debug_context_mips32& context,
                   const cp0_moves& moves, const cp0_reg (&regs)[N]) {
    for (const cp0_reg& r : regs) {
        save_cp0(code, context, moves, r);
    }
}

template <std::size_t N>
void restore_cp0_list(Mips32InstructionBuffer& code, debug_context_mips32& context,
                      const cp0_moves& moves, const cp0_reg (&regs)[N]) {
    for (std::size_t i = N; i-- > 0;) {
        restore_cp0(code, context, moves, regs[i]);
    }
}

// The registers a TLB sequence saves first and restores last, with the options asked for.
struct tlb_options {
    bool guest_ctl1;
    bool memory_map_id;
};

// Saves the optional registers and loads each with its value where one is given.
void save_tlb_options(Mips32InstructionBuffer& code, debug_context_mips32& context,
                      const cp0_moves& moves, tlb_options options,
                      std::optional<std::uint64_t> guest_ctl1,
                      std::optional<std::uint64_t> memory_map_id) {
    if (options.guest_ctl1) {
        save_cp0(code, context, moves, cp0_guest_ctl1);
        if (guest_ctl1) {
            load_cp0(code, moves, cp0_guest_ctl1, *guest_ctl1);
        }
    }
    if (options.memory_map_id) {
        save_cp0(code, context, moves, cp0_memory_map_id);
        if (memory_map_id) {
            load_cp0(code, moves, cp0_memory_map_id, *memory_map_id);
        }
    }
}

void restore_tlb_options(Mips32InstructionBuffer& code, debug_context_mips32& context,
                         const cp0_moves& moves, tlb_options options) {
    if (options.memory_map_id) {
        restore_cp0(code, context, moves, cp0_memory_map_id);
    }
    if (options.guest_ctl1) {
        restore_cp0(code, context, moves, cp0_guest_ctl1);
    }
}

// Stores the four result registers to data words 0 to 3 and the optional ones after them.
void store_tlb_results(Mips32InstructionBuffer& code, const cp0_moves& moves,
                       const cp0_reg (&results)[4], tlb_options options) {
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

void read_tlb_options(debug_context_mips32& context, tlb_options options, std::uint64_t& guest_ctl1,
                      std::uint64_t& memory_map_id) {
    guest_ctl1 = options.guest_ctl1 ? context.data_word(guest_ctl1_word) : 0;
    memory_map_id = options.memory_map_id ? context.data_word(memory_map_id_word) : 0;
}

} // namespace

bool ejtag_mips32::tlb_read(std::uint32_t thread, std::uint32_t index, std::uint64_t& entry_lo0,
                            std::uint64_t& entry_lo1, std::uint64_t& entry_hi,
                            std::uint64_t& page_mask, std::uint64_t& guest_ctl1,
                            std::uint64_t& memory_map_id, bool with_guest_ctl1, bool guest,
                            bool with_memory_map_id) {
    const cp0_moves moves{guest};
    const tlb_options options{with_guest_ctl1, with_memory_map_id && !guest};
    log_message(log_id(soc_), log_id(core_), 5, guest ? "tlb_read_guest" : "tlb_read",
                guest ? "tlb_read_guest\n" : "\n");
    auto& context = get_debug_context();
    auto code = new_instruction_buffer();
    save_cp0_list(*code, context, moves, tlb_entry_saved);
    save_tlb_options(*code, context, moves, options, std::nullopt, std::nullopt);
    load_cp0(*code, moves, cp0_index, index);
    code->ehb();
    if (guest) {
        code->tlbgr();
    } else {
        code->tlbr();
    }
    store_tlb_results(*code, moves, tlb_read_results, options);
    restore_tlb_options(*code, context, moves, options);
    restore_cp0_list(*code, context, moves, tlb_entry_saved);
    close_sequence(*code);
    run_sequence(thread, *code);
    entry_lo0 = context.data_word(0);
    entry_lo1 = context.data_word(1);
    entry_hi = context.data_word(2);
    page_mask = context.data_word(3);
    read_tlb_options(context, options, guest_ctl1, memory_map_id);
    return true;
}

bool ejtag_mips32::tlb_write(std::uint32_t thread, std::uint32_t index, std::uint64_t entry_lo0,
                             std::uint64_t entry_lo1, std::uint64_t entry_hi,
                             std::uint64_t page_mask, std::uint64_t guest_ctl1,
                             std::uint64_t memory_map_id, bool with_guest_ctl1, bool guest,
                             bool with_memory_map_id) {
    const cp0_moves moves{guest};
    const tlb_options options{with_guest_ctl1, with_memory_map_id && !guest};
    log_message(log_id(soc_), log_id(core_), 5, guest ? "tlb_write_guest" : "tlb_write",
                guest ? "tlb_write_guest\n" : "\n");
    auto& context = get_debug_context();
    auto code = new_instruction_buffer();
    save_cp0_list(*code, context, moves, tlb_entry_saved);
    save_tlb_options(*code, context, moves, options, guest_ctl1, memory_map_id);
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
    restore_tlb_options(*code, context, moves, options);
    restore_cp0_list(*code, context, moves, tlb_entry_saved);
    close_sequence(*code);
    run_sequence(thread, *code);
    return true;
}

std::uint32_t ejtag_mips32::tlb_probe(std::uint32_t thread, std::uint64_t entry_hi,
                                      std::uint64_t& entry_lo0, std::uint64_t& entry_lo1,
                                      std::uint64_t& page_mask, std::uint64_t& guest_ctl1,
                                      std::uint64_t& memory_map_id, bool with_guest_ctl1,
                                      bool guest, bool with_memory_map_id) {
    const cp0_moves moves{guest};
    const tlb_options options{with_guest_ctl1, with_memory_map_id && !guest};
    log_message(log_id(soc_), log_id(core_), 5, guest ? "tlb_probe_guest" : "tlb_probe",
                guest ? "tlb_probe_guest\n" : "\n");
    auto& context = get_debug_context();
    auto code = new_instruction_buffer();
    save_cp0_list(*code, context, moves, tlb_probe_saved);
    // The guest probe keeps the guest's own GuestCtl1.
    save_tlb_options(*code, context, moves, options,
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
    restore_tlb_options(*code, context, moves, options);
    restore_cp0_list(*code, context, moves, tlb_probe_saved);
    close_sequence(*code);
    run_sequence(thread, *code);
    entry_lo0 = context.data_word(1);
    entry_lo1 = context.data_word(2);
    page_mask = context.data_word(3);
    read_tlb_options(context, options, guest_ctl1, memory_map_id);
    return context.data_word(0);
}
