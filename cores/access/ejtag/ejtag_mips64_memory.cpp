// The 64-bit engine's memory and cache operations. Addresses are loaded as 64-bit constants and
// every loop over lines steps its address with DADDU, so that an address outside the 32-bit
// compatibility space (xkphys, xkseg, xuseg) reaches the lines asked for.

#include "cores/access/ejtag/ejtag_mips64.h"

#include "cores/access/ejtag/ejtag_memory_code.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"

namespace {

using namespace debug_gpr;

constexpr const char* not_available_text = "not available on the 64-bit EJTAG engine";

int log_id(std::uint32_t value) {
    return static_cast<int>(value);
}

[[noreturn]] void not_available(const char* what) {
    exceptions::raise_category_error(exceptions::code::not_available,
                                     zel::format_text("%s: %s", what, not_available_text));
}

// The address a record names on this core (32-bit addressing is sign-extended).
std::uint64_t core_address(const address_record& record) {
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
    run_sequence(thread, *code);
}

void ejtag_mips64::block_read32_(std::uint32_t thread, const address_record& address,
                                 std::uint32_t* destination, std::uint32_t count) {
    run_chunk(thread, "block_read32_", destination, count, [&](Mips32InstructionBuffer& code) {
        ejtag_memory_code::block_read_chunk(code, core_address(address), count, memory_frame());
    });
}

void ejtag_mips64::block_write32_(std::uint32_t thread, const address_record& address,
                                  const std::uint32_t* source, std::uint32_t count,
                                  bool sync_icache) {
    run_chunk(thread, "block_write32_", nullptr, count, [&](Mips32InstructionBuffer& code) {
        ejtag_memory_code::block_write_chunk(code, core_address(address), source, count,
                                             sync_icache, memory_frame());
    });
}

void ejtag_mips64::block_read32_eva_user_(std::uint32_t thread, const address_record& address,
                                          std::uint32_t* destination, std::uint32_t count) {
    run_chunk(
        thread, "block_read32_eva_user_", destination, count, [&](Mips32InstructionBuffer& code) {
            ejtag_memory_code::eva_read_chunk(code, core_address(address), count, memory_frame());
        });
}

void ejtag_mips64::block_write32_eva_user_(std::uint32_t thread, const address_record& address,
                                           const std::uint32_t* source, std::uint32_t count) {
    run_chunk(thread, "block_write32_eva_user_", nullptr, count,
              [&](Mips32InstructionBuffer& code) {
                  ejtag_memory_code::eva_write_chunk(code, core_address(address), source, count,
                                                     memory_frame());
              });
}

bool ejtag_mips64::fast_mode_read(std::uint32_t, const address_record&, const address_record&,
                                  std::uint32_t*) {
    return false;
}

bool ejtag_mips64::fast_mode_write(std::uint32_t, const address_record&, const address_record&,
                                   const std::uint32_t*) {
    return false;
}

// --- caches ---

bool ejtag_mips64::read_cache_line(std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t,
                                   std::vector<std::uint64_t>&, std::uint32_t,
                                   const std::vector<std::uint32_t>&,
                                   const std::vector<std::uint32_t>&, std::uint32_t) {
    not_available("read_cache_line");
}

bool ejtag_mips64::write_cache_line(std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t,
                                    const std::vector<std::uint32_t>&,
                                    const std::vector<std::uint64_t>&, std::uint32_t,
                                    const std::vector<std::uint32_t>&,
                                    const std::vector<std::uint64_t>&, std::uint32_t,
                                    std::uint32_t) {
    not_available("write_cache_line");
}
