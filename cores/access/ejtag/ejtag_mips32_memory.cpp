// The MIPS32 engine's memory, cache and TLB operations: each builds a short sequence that the
// core runs in debug mode. Sequences use $8 and $9 freely; $1 holds the data region's address;
// any other register they touch is pushed to the save area first and popped afterwards.

#include "cores/access/ejtag/ejtag_cache_lines.h"
#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_memory_code.h"
#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/target_address.h"
#include "foundation/text/strings.h"
#include "targets/cache_reader.h"
#include "targets/mips_register_naming.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

namespace {

using debug_gpr::data_base;
using debug_gpr::r8;
using debug_gpr::r9;

using ejtag_cache_lines::cache_instruction;
using ejtag_cache_lines::cache_register;
using ejtag_cache_lines::check_line_size;
using ejtag_cache_lines::index_load_tag;
using ejtag_cache_lines::index_store_data;
using ejtag_cache_lines::index_store_tag;
using ejtag_cache_lines::invalid_line_filler;
using cp0_reg = ejtag_cache_lines::cp0_location;

std::int32_t data_offset(std::uint32_t word) {
    return static_cast<std::int32_t>(4 * word);
}

void check_buffer(const void* pointer, std::uint32_t count, const char* what) {
    if (pointer == nullptr && count != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text("%s: no buffer", what));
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
        regs.push_back(cache_register(index));
    }
    return regs;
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
    const data_region_stores_scope stores(*this);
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
    data_pointer_scope pointer(get_debug_context(), destination, count);
    const data_region_stores_scope stores(*this);
    // The read goes through $8 and $9 alone, which no kept value is.
    const kept_registers_scope keeping(get_debug_context());
    const queued_block_scope block(*this, address.low(), count);
    run_sequence(thread, *code);
}

void ejtag_mips32::block_write32_(std::uint32_t thread, const address_record& address,
                                  const std::uint32_t* source, std::uint32_t count,
                                  bool sync_icache) {
    log_message(log_id(soc_), log_id(core_), 5, "block_write32_", "\n");
    check_buffer(source, count, "block write");
    auto code = new_instruction_buffer();
    ejtag_memory_code::block_write_chunk(*code, address.low(), source, count, sync_icache,
                                         start_address());
    const queued_block_scope block(*this, address.low(), count);
    run_sequence(thread, *code);
}

void ejtag_mips32::block_read32_eva_user_(std::uint32_t thread, const address_record& address,
                                          std::uint32_t* destination, std::uint32_t count) {
    log_message(log_id(soc_), log_id(core_), 5, "block_read32_eva_user_", "\n");
    check_buffer(destination, count, "EVA block read");
    auto code = new_instruction_buffer();
    ejtag_memory_code::eva_read_chunk(*code, address.low(), count);
    data_pointer_scope pointer(get_debug_context(), destination, count);
    const data_region_stores_scope stores(*this);
    run_sequence(thread, *code);
}

void ejtag_mips32::block_write32_eva_user_(std::uint32_t thread, const address_record& address,
                                           const std::uint32_t* source, std::uint32_t count) {
    log_message(log_id(soc_), log_id(core_), 5, "block_write32_eva_user_", "\n");
    check_buffer(source, count, "EVA block write");
    auto code = new_instruction_buffer();
    ejtag_memory_code::eva_write_chunk(*code, address.low(), source, count);
    run_sequence(thread, *code);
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
            tag_only.emplace_back(cache_register(tag_registers[i]), tag_values[i]);
        }
    }

    // ErrCtl is set for the store and given back its value whatever happens.
    auto with_err_ctl = [&](std::uint32_t (*value_of_old)(std::uint32_t),
                            const std::function<void()>& body) {
        ejtag_cache_lines::with_err_ctl(*this, thread, value_of_old, body);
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
    const bool data_kind = ejtag_cache_lines::data_writable_kind(kind);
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
