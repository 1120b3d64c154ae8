#pragma once

// What Debian's tools say about the board's programs, for tests to compare a debugger's view
// with: the constants a program loads, as objdump reads its code, and the PCs that qemu-user
// runs through when it single-steps a program.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xq_testing {

// The addresses of a 32-bit program's symbols, as objdump's symbol table lists them.
std::map<std::string, std::uint32_t> symbols_of(const std::string& objdump, const std::string& elf);

// The general registers, HI and LO after a run of constant loads (lui, ori, mthi, mtlo).
struct loaded_constants {
    std::array<std::uint32_t, 32> gpr{};
    std::uint32_t hi = 0;
    std::uint32_t lo = 0;
};

// Works through the instructions objdump prints from the label `from` up to the label `to`;
// any other instruction there throws std::runtime_error.
loaded_constants constants_loaded(const std::string& objdump, const std::string& elf,
                                  const std::string& from, const std::string& to);

// The PCs that qemu-user (`-singlestep -d nochain,cpu`) logs for the program, from the first
// one at `start` on, at most `count` of them. Instructions in delay slots, which qemu logs on
// lines of their own and a core's single step runs together with their branch, are left out.
std::vector<std::uint32_t> qemu_step_pcs(const std::string& qemu, const std::string& program,
                                         std::uint32_t start, std::size_t count);

} // namespace xq_testing
