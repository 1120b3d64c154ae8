#include "cores/access/ejtag/ejtag_memory_code.h"

#include "cores/access/ejtag/address_record.h"
#include "cores/access/ejtag/debug_context.h"
#include "cores/access/ejtag/ejtag_engine.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"

#include <algorithm>

namespace ejtag_memory_code {
namespace {

using debug_gpr::data_base;
constexpr unsigned address_reg = 8;
constexpr unsigned value_reg = 9;

void check_count(const char* what, std::uint32_t count, std::uint32_t limit) {
    if (count > limit) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text("%s: %u words do not fit one sequence (at most %u)", what, count,
                             limit));
    }
}

std::int32_t word_offset(std::uint32_t word) {
    return static_cast<std::int32_t>(4 * word);
}

} // namespace

std::uint32_t block_chunk_limit(debug_isa isa) noexcept {
    return isa == debug_isa::nanomips ? nanomips_block_chunk_words : block_chunk_words;
}

std::vector<chunk> split_words(std::uint32_t count, std::uint32_t limit) {
    std::vector<chunk> chunks;
    if (limit == 0) {
        return chunks;
    }
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t words = count - done < limit ? count - done : limit;
        chunks.push_back({done, words});
        done += words;
    }
    return chunks;
}

namespace {

// The most instructions before a MIPS32 branch that reaches back to the first word: its offset
// counts instructions from the delay slot in 16 signed bits.
constexpr std::int32_t branch_back_reach = 32767;

// Whether the chunk's way back can be a branch to its own first word: a MIPS32 core's chunk,
// run from code_start, that goes back there, with the branch in reach. The engine feeds the
// branch and its delay slot in one wait, where a constant loaded and a jump through it take
// two.
bool branches_back(const Mips32InstructionBuffer& code, const chunk_frame& frame) {
    return !frame.wide && !frame.hazard_barrier && code.isa() == debug_isa::mips32 &&
           frame.start_address == debug_segment::code_start && code.position() < branch_back_reach;
}

void jump_back(Mips32InstructionBuffer& code, const chunk_frame& frame) {
    if (branches_back(code, frame)) {
        ejtag_mips32::close_sequence(code);
        return;
    }
    code.load_immediate(address_reg, frame.start_address);
    if (frame.hazard_barrier) {
        code.jr_hb(address_reg);
    } else {
        code.jr(address_reg);
    }
    code.nop();
}

// Registers a loop needs beyond $8 and $9 go to the save area (doublewords on a 64-bit core).
void push(Mips32InstructionBuffer& code, debug_context_mips& context, unsigned reg,
          const chunk_frame& frame) {
    if (frame.wide) {
        code.sd(reg, context.push_slot(), data_base);
    } else {
        code.sw(reg, context.push_slot(), data_base);
    }
}

void pop(Mips32InstructionBuffer& code, debug_context_mips& context, unsigned reg,
         const chunk_frame& frame) {
    if (frame.wide) {
        code.ld(reg, context.pop_slot(), data_base);
    } else {
        code.lw(reg, context.pop_slot(), data_base);
    }
}

void cache_line_op(Mips32InstructionBuffer& code, bool eva, std::uint32_t op, unsigned base) {
    if (eva) {
        code.cachee(op, 0, base);
    } else {
        code.cache(op, 0, base);
    }
}

constexpr unsigned step_reg = 10;
constexpr unsigned more_reg = 11;
constexpr unsigned tag_lo_reg = 12;
constexpr unsigned data_lo_reg = 13;
constexpr std::uint32_t hit_writeback_d = 25;
constexpr std::uint32_t hit_invalidate_i = 16;
constexpr std::uint32_t index_store_tag_i = 8;
constexpr std::uint32_t index_store_tag_d = 9;
// TagLo and DataLo (CP0 28 selects 0 and 2).
constexpr unsigned tag_lo = 28;
constexpr unsigned tag_lo_select = 0;
constexpr unsigned data_lo_select = 2;

constexpr std::uint32_t special_daddu = 0x2Du;

} // namespace

void block_read_chunk(Mips32InstructionBuffer& code, std::uint32_t address, std::uint32_t count,
                      std::uint32_t start_address) {
    block_read_chunk(code, std::uint64_t{address}, count, chunk_frame{false, start_address, false});
}

void block_write_chunk(Mips32InstructionBuffer& code, std::uint32_t address,
                       const std::uint32_t* source, std::uint32_t count, bool sync_icache,
                       std::uint32_t start_address) {
    block_write_chunk(code, std::uint64_t{address}, source, count, sync_icache,
                      chunk_frame{false, start_address, false});
}

void eva_read_chunk(Mips32InstructionBuffer& code, std::uint32_t address, std::uint32_t count) {
    eva_read_chunk(code, std::uint64_t{address}, count, chunk_frame{});
}

void eva_write_chunk(Mips32InstructionBuffer& code, std::uint32_t address,
                     const std::uint32_t* source, std::uint32_t count) {
    eva_write_chunk(code, std::uint64_t{address}, source, count, chunk_frame{});
}

namespace {

// The largest offset of a load or store in the MIPS32 encoding.
constexpr std::int64_t largest_offset = 0x7FFF;

// A base that one LUI loads (the block's address rounded to its nearest 64 KiB) and the offset
// of the block's first word from it, where every word of the block is in reach of that base:
// a MIPS32-encoded chunk. The engine queues such a constant with the loads after it, where a LUI
// and an ORI take a wait of their own. False where the address needs its own constant.
bool upper_half_base(const Mips32InstructionBuffer& code, std::uint64_t address,
                     std::uint32_t count, const chunk_frame& frame, std::uint64_t& base,
                     std::int32_t& first) {
    if (code.isa() != debug_isa::mips32 || (address & 0xFFFFu) == 0) {
        return false;
    }
    base = (address + 0x8000u) & ~std::uint64_t{0xFFFFu};
    // A 32-bit core's constant is 32 bits; a 64-bit core's LUI sign-extends its 32 bits.
    const std::uint64_t held =
        frame.wide ? static_cast<std::uint64_t>(static_cast<std::int64_t>(
                         static_cast<std::int32_t>(static_cast<std::uint32_t>(base))))
                   : (base & 0xFFFFFFFFu);
    if (held != base) {
        return false;
    }
    const auto offset = static_cast<std::int64_t>(address - base);
    if (offset + 4 * (static_cast<std::int64_t>(count) - 1) > largest_offset) {
        return false;
    }
    first = static_cast<std::int32_t>(offset);
    return true;
}

} // namespace

void block_read_chunk(Mips32InstructionBuffer& code, std::uint64_t address, std::uint32_t count,
                      const chunk_frame& frame) {
    check_count("block read", count, block_chunk_limit(code.isa()));
    std::uint64_t base = address;
    std::int32_t first = 0;
    if (!upper_half_base(code, address, count, frame, base, first)) {
        base = address;
        first = 0;
    }
    load_address(code, address_reg, base, frame);
    for (std::uint32_t i = 0; i < count; ++i) {
        code.lw(value_reg, first + word_offset(i), address_reg);
        code.sw(value_reg, word_offset(i), data_base);
    }
    code.sync();
    jump_back(code, frame);
}

void block_write_chunk(Mips32InstructionBuffer& code, std::uint64_t address,
                       const std::uint32_t* source, std::uint32_t count, bool sync_icache,
                       const chunk_frame& frame) {
    check_count("block write", count, block_chunk_limit(code.isa()));
    // Words one base register reaches.
    std::uint32_t reach = static_cast<std::uint32_t>(code.signed_offset_limit()) / 4;
    if (reach == 0) {
        reach = 1;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i % reach == 0) {
            load_address(code, address_reg, address + 4ull * i, frame);
        }
        const std::int32_t offset = word_offset(i % reach);
        if (source[i] != 0) {
            code.load_immediate(value_reg, source[i]);
            code.sw(value_reg, offset, address_reg);
        } else {
            code.sw(0, offset, address_reg);
        }
        if (sync_icache) {
            code.synci(address_reg, offset);
        }
    }
    if (branches_back(code, frame)) {
        if (sync_icache) {
            code.sync();
        }
        ejtag_mips32::close_sequence(code);
        return;
    }
    code.load_immediate(address_reg, frame.start_address);
    if (sync_icache) {
        code.sync();
    }
    if (frame.hazard_barrier) {
        code.jr_hb(address_reg);
    } else {
        code.jr(address_reg);
    }
    code.nop();
}

void eva_read_chunk(Mips32InstructionBuffer& code, std::uint64_t address, std::uint32_t count,
                    const chunk_frame& frame) {
    check_count("EVA block read", count, eva_chunk_words);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i % eva_base_words == 0) {
            load_address(code, address_reg, address + 4ull * i, frame);
        }
        code.lwe(value_reg, word_offset(i % eva_base_words), address_reg);
        code.sw(value_reg, word_offset(i), data_base);
    }
    code.sync();
    ejtag_mips32::close_sequence(code);
}

void eva_write_chunk(Mips32InstructionBuffer& code, std::uint64_t address,
                     const std::uint32_t* source, std::uint32_t count, const chunk_frame& frame) {
    check_count("EVA block write", count, eva_chunk_words);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i % eva_base_words == 0) {
            load_address(code, address_reg, address + 4ull * i, frame);
        }
        const std::int32_t offset = word_offset(i % eva_base_words);
        if (source[i] != 0) {
            code.load_immediate(value_reg, source[i]);
            code.swe(value_reg, offset, address_reg);
        } else {
            code.swe(0, offset, address_reg);
        }
    }
    code.sync();
    ejtag_mips32::close_sequence(code);
}

std::uint64_t frame_address(const chunk_frame& frame, std::uint64_t address,
                            std::uint32_t size_kind) {
    if (!frame.wide) {
        return static_cast<std::uint32_t>(address);
    }
    if (size_kind == ejtag_addressing::size_64) {
        return address;
    }
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(address))));
}

void load_address(Mips32InstructionBuffer& code, unsigned reg, std::uint64_t value,
                  const chunk_frame& frame) {
    if (frame.wide) {
        code.load_immediate(reg, value, false, 0, true);
    } else {
        code.load_immediate(reg, static_cast<std::uint32_t>(value));
    }
}

std::int32_t daddu(Mips32InstructionBuffer& code, unsigned rd, unsigned rs, unsigned rt) {
    if (code.isa() != debug_isa::mips32) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "daddu: only in the MIPS32 encoding");
    }
    return code.emit(((rs & 31u) << 21) | ((rt & 31u) << 16) | ((rd & 31u) << 11) | special_daddu);
}

std::int32_t add_address(Mips32InstructionBuffer& code, bool wide, unsigned rd, unsigned rs,
                         unsigned rt) {
    return wide ? daddu(code, rd, rs, rt) : code.addu(rd, rs, rt);
}

void sync_lines(Mips32InstructionBuffer& code, debug_context_mips& context, const line_loop& lines,
                const chunk_frame& frame) {
    push(code, context, step_reg, frame);
    push(code, context, more_reg, frame);
    load_address(code, address_reg, lines.first, frame);
    load_address(code, value_reg, lines.end, frame);
    code.ori(step_reg, 0, lines.line);
    if (lines.eva) {
        code.cachee(hit_writeback_d, 0, address_reg);
        code.cachee(hit_invalidate_i, 0, address_reg);
        add_address(code, frame.wide, address_reg, address_reg, step_reg);
        code.sltu(more_reg, address_reg, value_reg);
        code.bne(more_reg, 0, -5);
    } else {
        code.synci(address_reg, 0);
        add_address(code, frame.wide, address_reg, address_reg, step_reg);
        code.sltu(more_reg, address_reg, value_reg);
        code.bne(more_reg, 0, -4);
    }
    code.nop();
    pop(code, context, more_reg, frame);
    pop(code, context, step_reg, frame);
    jump_back(code, frame);
}

void invalidate_lines(Mips32InstructionBuffer& code, debug_context_mips& context,
                      const line_loop& lines, std::uint32_t sets, std::uint32_t ways,
                      const chunk_frame& frame) {
    for (unsigned r : {step_reg, more_reg, tag_lo_reg, data_lo_reg}) {
        push(code, context, r, frame);
    }
    code.ori(step_reg, 0, lines.line);
    if (frame.wide) {
        code.dmfc0(tag_lo_reg, tag_lo, tag_lo_select);
        code.dmfc0(data_lo_reg, tag_lo, data_lo_select);
        code.dmtc0(0, tag_lo, tag_lo_select);
        code.dmtc0(0, tag_lo, data_lo_select);
    } else {
        code.mfc0(tag_lo_reg, tag_lo, tag_lo_select);
        code.mfc0(data_lo_reg, tag_lo, data_lo_select);
        code.mtc0(0, tag_lo, tag_lo_select);
        code.mtc0(0, tag_lo, data_lo_select);
    }
    const std::uint64_t span = lines.end - lines.first;
    const std::uint64_t way_size = std::uint64_t{lines.line} * sets;
    for (std::uint32_t w = 0; w < ways; ++w) {
        const std::uint64_t way_start = lines.first + w * way_size;
        load_address(code, address_reg, way_start, frame);
        load_address(code, value_reg, way_start + span, frame);
        cache_line_op(code, lines.eva, index_store_tag_d, address_reg);
        cache_line_op(code, lines.eva, index_store_tag_i, address_reg);
        add_address(code, frame.wide, address_reg, address_reg, step_reg);
        code.sltu(more_reg, address_reg, value_reg);
        code.bne(more_reg, 0, -5);
        code.nop();
    }
    if (frame.wide) {
        code.dmtc0(tag_lo_reg, tag_lo, tag_lo_select);
        code.dmtc0(data_lo_reg, tag_lo, data_lo_select);
    } else {
        code.mtc0(tag_lo_reg, tag_lo, tag_lo_select);
        code.mtc0(data_lo_reg, tag_lo, data_lo_select);
    }
    for (unsigned r : {data_lo_reg, tag_lo_reg, more_reg, step_reg}) {
        pop(code, context, r, frame);
    }
    jump_back(code, frame);
}

namespace {

// The lines a loop over lines visits (at least one), or 0 where they are more than
// most_few_lines.
std::uint32_t few_lines(const line_loop& lines) {
    if (lines.line == 0 || lines.end < lines.first) {
        return 0;
    }
    const std::uint64_t count =
        std::max<std::uint64_t>(1, (lines.end - lines.first + lines.line - 1) / lines.line);
    return count <= most_few_lines ? static_cast<std::uint32_t>(count) : 0;
}

// Whether offset fits the offset field of a cache operation (and SYNCI) in code: 16 bits in the
// MIPS32 encoding before release 6, 9 bits in release 6 and in the EVA forms; the compressed
// encodings keep their loops.
bool offset_fits(const Mips32InstructionBuffer& code, bool eva, std::uint64_t offset) {
    constexpr std::uint64_t short_limit = 0x100u;
    constexpr std::uint64_t long_limit = 0x8000u;
    if (code.isa() != debug_isa::mips32) {
        return false;
    }
    return offset < (code.release6() || eva ? short_limit : long_limit);
}

void cache_line_op_at(Mips32InstructionBuffer& code, bool eva, std::uint32_t op,
                      std::int32_t offset) {
    if (eva) {
        code.cachee(op, offset, address_reg);
    } else {
        code.cache(op, offset, address_reg);
    }
}

// Moves TagLo or DataLo (select) into reg (from_cp0) or reg into it, whole on a 64-bit core.
void move_cache_register(Mips32InstructionBuffer& code, bool wide, bool from_cp0, unsigned reg,
                         unsigned select) {
    if (from_cp0) {
        wide ? code.dmfc0(reg, tag_lo, select) : code.mfc0(reg, tag_lo, select);
    } else {
        wide ? code.dmtc0(reg, tag_lo, select) : code.mtc0(reg, tag_lo, select);
    }
}

// Stores $9 to the data region at offset, or loads it from there, whole on a 64-bit core.
void data_slot(Mips32InstructionBuffer& code, bool wide, bool store, std::int32_t offset) {
    if (store) {
        wide ? code.sd(value_reg, offset, data_base) : code.sw(value_reg, offset, data_base);
    } else {
        wide ? code.ld(value_reg, offset, data_base) : code.lw(value_reg, offset, data_base);
    }
}

} // namespace

bool sync_few_lines(Mips32InstructionBuffer& code, const line_loop& lines,
                    const chunk_frame& frame) {
    const std::uint32_t count = few_lines(lines);
    if (count == 0 || !offset_fits(code, lines.eva, std::uint64_t{count - 1} * lines.line)) {
        return false;
    }
    load_address(code, address_reg, lines.first, frame);
    for (std::uint32_t l = 0; l < count; ++l) {
        const auto offset = static_cast<std::int32_t>(l * lines.line);
        if (lines.eva) {
            cache_line_op_at(code, true, hit_writeback_d, offset);
            cache_line_op_at(code, true, hit_invalidate_i, offset);
        } else {
            code.synci(address_reg, offset);
        }
    }
    jump_back(code, frame);
    return true;
}

bool invalidate_few_lines(Mips32InstructionBuffer& code, const line_loop& lines, std::uint32_t sets,
                          std::uint32_t ways, const chunk_frame& frame) {
    const std::uint32_t count = few_lines(lines);
    const std::uint64_t way_size = std::uint64_t{lines.line} * sets;
    if (count == 0 || ways == 0 ||
        !offset_fits(code, lines.eva, std::uint64_t{count - 1} * lines.line)) {
        return false;
    }
    // One base for all ways where their offsets fit, else one a way.
    const bool one_base =
        offset_fits(code, lines.eva, (ways - 1) * way_size + std::uint64_t{count - 1} * lines.line);
    // TagLo and DataLo wait in the data region's first two slots.
    const std::int32_t slot = frame.wide ? 8 : 4;
    const auto slot_of = [&](unsigned select) { return select == tag_lo_select ? 0 : slot; };
    load_address(code, address_reg, lines.first, frame);
    for (unsigned select : {tag_lo_select, data_lo_select}) {
        move_cache_register(code, frame.wide, true, value_reg, select);
        data_slot(code, frame.wide, true, slot_of(select));
    }
    for (unsigned select : {tag_lo_select, data_lo_select}) {
        move_cache_register(code, frame.wide, false, 0, select);
    }
    for (std::uint32_t w = 0; w < ways; ++w) {
        if (!one_base && w > 0) {
            load_address(code, address_reg, lines.first + w * way_size, frame);
        }
        for (std::uint32_t l = 0; l < count; ++l) {
            const auto offset =
                static_cast<std::int32_t>((one_base ? w * way_size : 0) + l * lines.line);
            cache_line_op_at(code, lines.eva, index_store_tag_d, offset);
            cache_line_op_at(code, lines.eva, index_store_tag_i, offset);
        }
    }
    for (unsigned select : {tag_lo_select, data_lo_select}) {
        data_slot(code, frame.wide, false, slot_of(select));
        move_cache_register(code, frame.wide, false, value_reg, select);
    }
    jump_back(code, frame);
    return true;
}

} // namespace ejtag_memory_code
