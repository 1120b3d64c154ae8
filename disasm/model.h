#pragma once

// The disassembler engines' view of a target: code bytes, registers, byte order, instruction-set
// mode, address size, address texts and the processor description. Engines never reach a probe
// or a buffer themselves.

#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"
#include "targets/abi.h"

#include <cstdint>
#include <string>

namespace targets {
class cpu_info;
}

namespace disasm {

class model {
public:
    model() = default;
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    // The value of a register, numbered as in the target's register table.
    virtual variant read_register(std::uint32_t index) = 0;
    // The text of an address: TargetAddress::ToString.
    virtual std::string address_text(const TargetAddress& address);
    // 1 when instruction bytes are big-endian.
    virtual int big_endian() = 0;
    // Reads up to length bytes at address in accesses of unit bytes into buffer; the number of
    // bytes delivered, 0 when none. The attribute goes to the target's memory reader as it is.
    virtual std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length,
                                      std::uint32_t unit, std::uint8_t* buffer,
                                      std::uint32_t attribute) = 0;
    // What is shown in place of an instruction that could not be read.
    virtual std::string read_error_text();
    // The register-naming ABI of the target.
    virtual targets::abi::type abi() = 0;
    // The instruction-set mode word in effect at the address.
    virtual std::uint32_t isa_mode(const TargetAddress& address) = 0;
    // TargetAddress::kind_32 or kind_64.
    virtual std::uint32_t address_size() = 0;
    // The symbolic form of an address given as text; without symbols the text itself.
    virtual std::string symbol_text(const std::string& text, std::uint32_t hint,
                                    std::uint32_t count) = 0;
    virtual const targets::cpu_info* cpu_info() = 0;
    virtual ~model();
};

// The base text of an unreadable instruction.
extern const char* const memory_not_configured_text;

} // namespace disasm
