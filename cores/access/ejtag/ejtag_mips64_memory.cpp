// The 64-bit engine's memory and cache operations. Addresses are loaded as 64-bit constants and
// every loop over lines steps its address with DADDU, so that an address outside the 32-bit
// compatibility space (xkphys, xkseg, xuseg) reaches the lines asked for.

#include "cores/access/ejtag/ejtag_mips64.h"

#include "cores/access/ejtag/ejtag_cache_lines.h"
#include "cores/access/ejtag/ejtag_memory_code.h"
#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <optional>

namespace {

using debug_gpr::data_base;
using debug_gpr::r8;
using debug_gpr::r9;

// The address a record names on this core (32-bit addressing is sign-extended).
std::uint64_t memory_core_address(const address_record& record) {
    return ejtag_memory_code::frame_address({true, debug_segment::code_start_64, true},
                                            record.address, record.size_kind);
}

} // namespace

// --- single accesses ---

std::uint32_t ejtag_mips64::read32(std::uint32_t thread, std::uint32_t address) {
    log_message(log_id(soc_), log_id(core_), 5, "read32", "\n");
    auto code = new_instruction_buffer();
    code->lui(r8, address >> 16);
    code->ori(r8, r8, address & 0xFFFFu);
    code->lw(r8, 0, r8);
    code->sw(r8, 0, data_base);
    code->sync();
    ejtag_mips32::close_sequence(*code);
    run_sequence(thread, *code);
    return context_->data_word(0);
}

void ejtag_mips64::write32(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                           bool sync_icache) {
    log_message(log_id(soc_), log_id(core_), 5, "write32", "\n");
    auto code = new_instruction_buffer();
    // The core sign-extends a 32-bit address, as for read32.
    code->load_immediate(r8, address);
    code->lui(r9, value >> 16);
    code->ori(r9, r9, value & 0xFFFFu);
    code->sw(r9, 0, r8);
    if (sync_icache) {
        code->synci(r8, 0);
    }
    code->sync();
    ejtag_mips32::close_sequence(*code);
    run_sequence(thread, *code);
}

std::uint64_t ejtag_mips64::read64(std::uint32_t thread, std::uint64_t address) {
    log_message(log_id(soc_), log_id(core_), 5, "read64", "\n");
    auto code = new_instruction_buffer();
    code->load_immediate(r8, address, false, 0, true);
    code->ld(r8, 0, r8);
    code->sd(r8, 0, data_base);
    code->sync();
    ejtag_mips32::close_sequence(*code);
    run_sequence(thread, *code);
    return context_->data_dword(0);
}

void ejtag_mips64::write64(std::uint32_t thread, std::uint64_t address, std::uint64_t value) {
    write64(thread, address, value, false);
}

void ejtag_mips64::write64(std::uint32_t thread, std::uint64_t address, std::uint64_t value,
                           bool sync_icache) {
    log_message(log_id(soc_), log_id(core_), 5, "write64", "\n");
    auto code = new_instruction_buffer();
    code->load_immediate(r8, address, false, 0, true);
    code->load_immediate(r9, value, false, 0, true);
    code->sd(r9, 0, r8);
    if (sync_icache) {
        code->synci(r8, 0);
    }
    code->sync();
    ejtag_mips32::close_sequence(*code);
    run_sequence(thread, *code);
}

// --- block transfers ---

void ejtag_mips64::run_chunk(std::uint32_t thread, const char* name, std::uint32_t* destination,
                             std::uint32_t count,
                             const std::function<void(Mips32InstructionBuffer&)>& emit) {
    log_message(log_id(soc_), log_id(core_), 5, name, "\n");
    auto code = new_instruction_buffer();
    emit(*code);
    if (destination == nullptr) {
        run_sequence(thread, *code);
        return;
    }
    data_pointer_scope pointer(*context_, destination, count);
    // A read's stores through $1 all reach the data region, so they may go queued.
    const data_region_stores_scope stores(*this);
    run_sequence(thread, *code);
}

void ejtag_mips64::block_read32_(std::uint32_t thread, const address_record& address,
                                 std::uint32_t* destination, std::uint32_t count) {
    const std::uint64_t first = memory_core_address(address);
    const queued_block_scope block(*this, first, count);
    run_chunk(thread, "block_read32_", destination, count, [&](Mips32InstructionBuffer& code) {
        ejtag_memory_code::block_read_chunk(code, first, count, memory_frame());
    });
}

void ejtag_mips64::block_write32_(std::uint32_t thread, const address_record& address,
                                  const std::uint32_t* source, std::uint32_t count,
                                  bool sync_icache) {
    if (sync_icache && fast_monitor_state_ == ejtag_fast_monitor::locked &&
        ejtag_fast_monitor::may_reach_monitor(memory_core_address(address), count, fast_monitor_at_,
                                              icache_line_size(), true)) {
        // Synchronising the instruction cache over the monitor's lines frees them, and the core
        // would then run what memory holds there: the monitor is taken out first (memory
        // already holds its own words) and loaded again by the next fast transfer.
        restore_fast_stub_ram(thread);
    }
    const queued_block_scope block(*this, memory_core_address(address), count);
    run_chunk(thread, "block_write32_", nullptr, count, [&](Mips32InstructionBuffer& code) {
        ejtag_memory_code::block_write_chunk(code, memory_core_address(address), source, count,
                                             sync_icache, memory_frame());
    });
}

void ejtag_mips64::block_read32_eva_user_(std::uint32_t thread, const address_record& address,
                                          std::uint32_t* destination, std::uint32_t count) {
    run_chunk(thread, "block_read32_eva_user_", destination, count,
              [&](Mips32InstructionBuffer& code) {
                  ejtag_memory_code::eva_read_chunk(code, memory_core_address(address), count,
                                                    memory_frame());
              });
}

void ejtag_mips64::block_write32_eva_user_(std::uint32_t thread, const address_record& address,
                                           const std::uint32_t* source, std::uint32_t count) {
    run_chunk(thread, "block_write32_eva_user_", nullptr, count,
              [&](Mips32InstructionBuffer& code) {
                  ejtag_memory_code::eva_write_chunk(code, memory_core_address(address), source,
                                                     count, memory_frame());
              });
}

// --- caches ---

namespace {

using ejtag_cache_lines::cp0_location;

// A line read or written by index, as the register lists describe it: the tag-only registers
// (those of the tag list that are not data registers), and the data registers that carry the
// line: DataLo (CP0 28) and, when listed, DataHi (CP0 29). The tag list holds the data
// registers too; their values there are the line's first position.
struct line_layout {
    std::vector<std::size_t> tag_only;
    std::vector<cp0_location> all;
    std::optional<std::size_t> data_lo;
    std::optional<std::size_t> data_hi;
};

constexpr unsigned data_hi_register = 29;

line_layout layout_of(const std::vector<std::uint32_t>& tag_registers,
                      const std::vector<std::uint32_t>& data_registers) {
    line_layout layout;
    for (std::size_t i = 0; i < tag_registers.size(); ++i) {
        const cp0_location r = ejtag_cache_lines::cache_register(tag_registers[i]);
        layout.all.push_back(r);
        if (std::find(data_registers.begin(), data_registers.end(), tag_registers[i]) ==
            data_registers.end()) {
            layout.tag_only.push_back(i);
        } else if (r.reg == data_hi_register) {
            layout.data_hi = i;
        } else {
            layout.data_lo = i;
        }
    }
    if (layout.tag_only.empty()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "cache line: no tag register");
    }
    return layout;
}

// The registers that carry a line's data at each index position, `step` bytes apart: DataLo
// alone when a position holds a word; DataLo and (when listed) DataHi when it holds a
// doubleword.
struct carriers {
    bool words;
    cp0_location lo;
    std::optional<cp0_location> hi;
};

carriers carriers_of(const line_layout& layout, std::uint32_t step) {
    carriers c{step == 4, layout.all[*layout.data_lo], std::nullopt};
    if (layout.data_hi && !c.words) {
        c.hi = layout.all[*layout.data_hi];
    }
    return c;
}

std::uint64_t swap_words(std::uint64_t value) {
    return (value >> 32) | (value << 32);
}

std::uint32_t low_word(std::uint64_t value) {
    return static_cast<std::uint32_t>(value);
}

// The 64-bit address of a line's index address: a 32-bit one is a compatibility-space address,
// sign-extended as the core sees it.
std::uint64_t line_address(std::uint64_t address) {
    if ((address >> 32) != 0) {
        return address;
    }
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
}

// Makes the line's data in address order (the word at the lower address in the low half of
// each doubleword, in either byte order) from what each index position gives.
class line_assembler {
public:
    line_assembler(bool words, bool big_endian, std::vector<std::uint64_t>& out)
        : words_(words), big_endian_(big_endian), out_(out) {}

    // One position's DataLo and (when listed) DataHi.
    void add(std::uint64_t lo, std::optional<std::uint64_t> hi) {
        if (words_) {
            if (carrying_) {
                out_.push_back(carry_ | (std::uint64_t{low_word(lo)} << 32));
                carrying_ = false;
            } else {
                carry_ = low_word(lo);
                carrying_ = true;
            }
            return;
        }
        // DataLo and DataHi hold the less and the more significant half of the doubleword a
        // load sees; a DataLo read whole holds it all.
        const std::uint64_t loaded = hi ? low_word(lo) | (std::uint64_t{low_word(*hi)} << 32) : lo;
        out_.push_back(big_endian_ ? swap_words(loaded) : loaded);
    }

    // A line of an odd number of words ends with its last word alone.
    void finish() {
        if (carrying_) {
            out_.push_back(carry_);
            carrying_ = false;
        }
    }

private:
    bool words_;
    bool big_endian_;
    std::vector<std::uint64_t>& out_;
    // The first word of a doubleword whose second word has not come yet.
    std::uint32_t carry_ = 0;
    bool carrying_ = false;
};

} // namespace

std::uint32_t ejtag_mips64::register_list_size(const std::vector<std::uint32_t>& registers) const {
    if (!registers.empty() && wide_cache_data(registers.front())) {
        return registers.size() == 1 ? 4u : 8u;
    }
    return static_cast<std::uint32_t>(registers.size()) * 8u;
}

bool ejtag_mips64::wide_cache_data(std::uint32_t index) const {
    return index == data_cache_tag_register;
}

bool ejtag_mips64::read_cache_line(std::uint32_t thread, std::uint64_t address,
                                   std::uint32_t line_size, std::uint32_t cache,
                                   std::vector<std::uint64_t>& results, std::uint32_t flags,
                                   const std::vector<std::uint32_t>& tag_registers,
                                   const std::vector<std::uint32_t>& data_registers,
                                   std::uint32_t /*kind*/) {
    log_message(log_id(soc_), log_id(core_), 5, "read_cache_line", "\n");
    const std::uint32_t op = cache | ejtag_cache_lines::index_load_tag;
    const bool eva = (flags & 0xFFu) != 0;
    ejtag_cache_lines::check_line_size("read_cache_line", line_size, eva || release6());
    const line_layout layout = layout_of(tag_registers, data_registers);
    if (layout.all.size() > debug_segment::data_dwords) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "read_cache_line: too many tag registers");
    }
    const std::uint64_t base = line_address(address);

    auto code = new_instruction_buffer();
    code->load_immediate(r9, base, false, 0, true);
    ejtag_cache_lines::cache_instruction(*code, eva, op, 0, r9);
    for (std::size_t i = 0; i < layout.all.size(); ++i) {
        code->dmfc0(r8, layout.all[i].reg, layout.all[i].select);
        code->sd(r8, static_cast<std::int32_t>(8 * i), data_base);
    }
    code->sync();
    ejtag_mips32::close_sequence(*code);
    run_sequence(thread, *code);
    std::vector<std::uint64_t> first;
    for (std::size_t i = 0; i < layout.all.size(); ++i) {
        first.push_back(context_->data_dword(static_cast<std::uint32_t>(i)));
    }
    for (std::size_t i : layout.tag_only) {
        results.push_back(first[i]);
    }

    const bool tags_only = ((flags >> 16) & 0xFFu) != 0;
    const bool validity_check = ((flags >> 8) & 0xFFu) != 0 && !tags_only;
    if (validity_check) {
        const std::size_t which = (is_big_endian() && layout.tag_only.size() > 1) ? 1 : 0;
        if ((first[layout.tag_only[which]] & line_valid) == 0) {
            results.insert(results.end(), line_size / 8, ejtag_cache_lines::invalid_line_filler);
            return true;
        }
    }
    if (tags_only || !layout.data_lo) {
        return true;
    }

    // The rest of the line, one index position at a time: a word each in the data cache, a
    // doubleword each in the others.
    const std::uint32_t step = register_list_size({tag_registers[layout.tag_only.front()]});
    const carriers data = carriers_of(layout, step);
    const bool words = data.words;
    const cp0_location lo = data.lo;
    const std::optional<cp0_location> hi = data.hi;
    if (2 * (line_size / step) > debug_segment::data_dwords) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "read_cache_line: line too long for the data region");
    }
    auto rest = new_instruction_buffer();
    rest->load_immediate(r9, base, false, 0, true);
    std::uint32_t stored = 0;
    for (std::uint32_t offset = step; offset + step <= line_size; offset += step) {
        ejtag_cache_lines::cache_instruction(*rest, eva, op, static_cast<std::int32_t>(offset), r9);
        for (const std::optional<cp0_location>& r : {std::optional<cp0_location>(lo), hi}) {
            if (r) {
                rest->dmfc0(r8, r->reg, r->select);
                rest->sd(r8, static_cast<std::int32_t>(8 * stored++), data_base);
            }
        }
    }
    rest->sync();
    ejtag_mips32::close_sequence(*rest);
    run_sequence(thread, *rest);

    line_assembler line(words, is_big_endian(), results);
    auto value_at = [&](std::optional<std::size_t> i) -> std::optional<std::uint64_t> {
        if (!i || words) {
            return std::nullopt;
        }
        return first[*i];
    };
    line.add(first[*layout.data_lo], value_at(layout.data_hi));
    for (std::uint32_t k = 0; k < stored;) {
        const std::uint64_t lo_value = context_->data_dword(k++);
        std::optional<std::uint64_t> hi_value;
        if (hi) {
            hi_value = context_->data_dword(k++);
        }
        line.add(lo_value, hi_value);
    }
    line.finish();
    return true;
}

bool ejtag_mips64::write_cache_line(
    std::uint32_t thread, std::uint64_t address, std::uint32_t line_size, std::uint32_t cache,
    const std::vector<std::uint32_t>& tag_registers, const std::vector<std::uint64_t>& tag_values,
    std::uint32_t flags, const std::vector<std::uint32_t>& data_registers,
    const std::vector<std::uint64_t>& data_values, std::uint32_t kind, std::uint32_t index_kind) {
    log_message(log_id(soc_), log_id(core_), 5, "write_cache_line", "\n");
    if (tag_values.size() < tag_registers.size()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "write_cache_line: fewer tag values than registers");
    }
    const bool eva = (flags & 0xFFu) != 0;
    ejtag_cache_lines::check_line_size("write_cache_line", line_size, eva || release6());
    const line_layout layout = layout_of(tag_registers, data_registers);
    const std::uint64_t base = line_address(address);

    ejtag_cache_lines::with_err_ctl(
        *this, thread, [](std::uint32_t old) { return old & ~(1u << 30); },
        [&] {
            auto code = new_instruction_buffer();
            code->load_immediate(r9, base, false, 0, true);
            for (std::size_t i : layout.tag_only) {
                code->load_immediate(r8, tag_values[i], false, 0, true);
                code->dmtc0(r8, layout.all[i].reg, layout.all[i].select);
            }
            ejtag_cache_lines::cache_instruction(*code, eva,
                                                 cache | ejtag_cache_lines::index_store_tag, 0, r9);
            code->sync();
            ejtag_mips32::close_sequence(*code);
            run_sequence(thread, *code);
        });

    const bool tags_only = ((flags >> 16) & 0xFFu) != 0;
    if (tags_only || !ejtag_cache_lines::data_writable_kind(kind) || index_kind >= 2 ||
        !layout.data_lo) {
        return true;
    }
    // The data, a doubleword of the line per value in address order.
    if (data_values.size() < (line_size + 7) / 8) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "write_cache_line: fewer data values than the line holds");
    }
    const std::uint32_t step = register_list_size({tag_registers[layout.tag_only.front()]});
    const carriers data = carriers_of(layout, step);
    const bool words = data.words;
    const cp0_location lo = data.lo;
    const std::optional<cp0_location> hi = data.hi;
    // WST set and the array selects cleared: Index Store Data writes the data array.
    ejtag_cache_lines::with_err_ctl(
        *this, thread, [](std::uint32_t old) { return (old & ~(7u << 27)) | (1u << 29); },
        [&] {
            auto code = new_instruction_buffer();
            code->load_immediate(r9, base, false, 0, true);
            for (std::uint32_t offset = 0; offset + step <= line_size; offset += step) {
                const std::uint64_t doubleword = data_values[offset / 8];
                if (words) {
                    const bool high_half = (offset & 4u) != 0;
                    code->load_immediate(r8, high_half ? doubleword >> 32 : low_word(doubleword));
                    code->mtc0(r8, lo.reg, lo.select);
                } else {
                    const std::uint64_t loaded =
                        is_big_endian() ? swap_words(doubleword) : doubleword;
                    code->load_immediate(r8, loaded, false, 0, true);
                    code->dmtc0(r8, lo.reg, lo.select);
                    if (hi) {
                        code->load_immediate(r8, loaded >> 32);
                        code->mtc0(r8, hi->reg, hi->select);
                    }
                }
                ejtag_cache_lines::cache_instruction(*code, eva,
                                                     cache | ejtag_cache_lines::index_store_data,
                                                     static_cast<std::int32_t>(offset), r9);
            }
            ejtag_mips32::close_sequence(*code);
            run_sequence(thread, *code);
        });
    return true;
}
