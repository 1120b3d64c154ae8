#include "cores/access/ejtag/ejtag_memory_code.h"

#include "cores/access/ejtag/ejtag_engine.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"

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

void block_read_chunk(Mips32InstructionBuffer& code, std::uint32_t address, std::uint32_t count,
                      std::uint32_t start_address) {
    check_count("block read", count, block_chunk_limit(code.isa()));
    code.load_immediate(address_reg, address);
    for (std::uint32_t i = 0; i < count; ++i) {
        code.lw(value_reg, word_offset(i), address_reg);
        code.sw(value_reg, word_offset(i), data_base);
    }
    code.sync();
    code.load_immediate(address_reg, start_address);
    code.jr(address_reg);
    code.nop();
}

void block_write_chunk(Mips32InstructionBuffer& code, std::uint32_t address,
                       const std::uint32_t* source, std::uint32_t count, bool sync_icache,
                       std::uint32_t start_address) {
    check_count("block write", count, block_chunk_limit(code.isa()));
    // Words one base register reaches.
    std::uint32_t reach = static_cast<std::uint32_t>(code.signed_offset_limit()) / 4;
    if (reach == 0) {
        reach = 1;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i % reach == 0) {
            code.load_immediate(address_reg, static_cast<std::uint32_t>(address + 4 * i));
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
    code.load_immediate(address_reg, start_address);
    if (sync_icache) {
        code.sync();
    }
    code.jr(address_reg);
    code.nop();
}

void eva_read_chunk(Mips32InstructionBuffer& code, std::uint32_t address, std::uint32_t count) {
    check_count("EVA block read", count, eva_chunk_words);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i % eva_base_words == 0) {
            code.load_immediate(address_reg, static_cast<std::uint32_t>(address + 4 * i));
        }
        code.lwe(value_reg, word_offset(i % eva_base_words), address_reg);
        code.sw(value_reg, word_offset(i), data_base);
    }
    code.sync();
    ejtag_mips32::close_sequence(code);
}

void eva_write_chunk(Mips32InstructionBuffer& code, std::uint32_t address,
                     const std::uint32_t* source, std::uint32_t count) {
    check_count("EVA block write", count, eva_chunk_words);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i % eva_base_words == 0) {
            code.load_immediate(address_reg, static_cast<std::uint32_t>(address + 4 * i));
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

} // namespace ejtag_memory_code
