#pragma once

// An ELF core file of a stopped MIPS32 (o32) program, as gdb reads a Linux core: one PT_NOTE with
// an NT_PRSTATUS note (the Linux o32 register layout: 32 general registers from word 6, then lo,
// hi, the PC as EPC, BadVAddr, Status and Cause) and one PT_LOAD per block of memory. The tests
// write the simulated board's RAM and registers at a stop into one, so that gdb-multiarch, given
// the board's ELF and the core, answers from exactly the state the board held.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace elf_core {

// A block of memory at its address as the program sees it (kseg0 on the board).
struct memory_block {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// The registers of the stop, as the note carries them.
struct o32_registers {
    std::array<std::uint32_t, 32> gpr{};
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::uint32_t pc = 0;
    std::uint32_t badvaddr = 0;
    std::uint32_t status = 0;
    std::uint32_t cause = 0;
};

// The core's bytes: big- or little-endian, e_flags copied from the program (its ABI and ISA
// flags, which gdb reads the ABI from). Throws std::invalid_argument when blocks overlap or one
// is empty, or when the file would pass 4 GiB.
std::vector<std::uint8_t> o32_core_image(bool bigEndian, std::uint32_t flags,
                                         const o32_registers& registers,
                                         const std::vector<memory_block>& blocks);

// Writes the core to the path; throws std::runtime_error when the file cannot be written.
void write_o32_core(const std::string& path, bool bigEndian, std::uint32_t flags,
                    const o32_registers& registers, const std::vector<memory_block>& blocks);

// The e_flags word and byte order of a 32-bit MIPS ELF file; throws std::runtime_error when the
// file is no 32-bit MIPS ELF.
struct program_header_facts {
    bool bigEndian = true;
    std::uint32_t flags = 0;
};
program_header_facts read_program_facts(const std::string& path);

} // namespace elf_core
