#pragma once

// The formatters that the MIPS32/MIPS64 instruction entries name, one per instruction id. Until
// the instruction texts are written each answers 4 (an id it does not handle) and prints nothing.

#include "disasm/mips32_opcode_table.h"

namespace disasm {

int FormatMips32JumpTarget(std::uint32_t id, std::uint32_t word, const char* name,
                           std::uint64_t address, std::string& encoding, std::string& disassembly,
                           std::uint64_t& nextAddress, model& memory);
int FormatMips32Immediate(std::uint32_t id, std::uint32_t word, const char* name,
                          std::uint64_t address, std::string& encoding, std::string& disassembly,
                          std::uint64_t& nextAddress, model& memory);
int FormatMips32FpuArith(std::uint32_t id, std::uint32_t word, const char* name,
                         std::uint64_t address, std::string& encoding, std::string& disassembly,
                         std::uint64_t& nextAddress, model& memory);
int FormatMips32FpuCompare(std::uint32_t id, std::uint32_t word, const char* name,
                           std::uint64_t address, std::string& encoding, std::string& disassembly,
                           std::uint64_t& nextAddress, model& memory);
int FormatMips32FpuMoveCond(std::uint32_t id, std::uint32_t word, const char* name,
                            std::uint64_t address, std::string& encoding, std::string& disassembly,
                            std::uint64_t& nextAddress, model& memory);
int FormatMips32FpuMultiplyAdd(std::uint32_t id, std::uint32_t word, const char* name,
                               std::uint64_t address, std::string& encoding,
                               std::string& disassembly, std::uint64_t& nextAddress, model& memory);
int FormatMips32Register(std::uint32_t id, std::uint32_t word, const char* name,
                         std::uint64_t address, std::string& encoding, std::string& disassembly,
                         std::uint64_t& nextAddress, model& memory);
int FormatMsaI8(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                model& memory);
int FormatMsaI5(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                model& memory);
int FormatMsaMi10(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                  std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                  model& memory);
int FormatMsaBit(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                 std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                 model& memory);
int FormatMsa3R(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                model& memory);
int FormatMsaElm(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                 std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                 model& memory);
int FormatMsa3RF(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                 std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                 model& memory);
int FormatMsaVec(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                 std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                 model& memory);
int FormatMsa2R(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                model& memory);
int FormatMsa2RF(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                 std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                 model& memory);
int FormatMsaBranch(std::uint32_t id, std::uint32_t word, const char* name, std::uint64_t address,
                    std::string& encoding, std::string& disassembly, std::uint64_t& nextAddress,
                    model& memory);
int FormatMips32R6Align(std::uint32_t id, std::uint32_t word, const char* name,
                        std::uint64_t address, std::string& encoding, std::string& disassembly,
                        std::uint64_t& nextAddress, model& memory);
int FormatMips32R6LoadStore(std::uint32_t id, std::uint32_t word, const char* name,
                            std::uint64_t address, std::string& encoding, std::string& disassembly,
                            std::uint64_t& nextAddress, model& memory);
int FormatMips32R6PcRelative(std::uint32_t id, std::uint32_t word, const char* name,
                             std::uint64_t address, std::string& encoding, std::string& disassembly,
                             std::uint64_t& nextAddress, model& memory);
int FormatMips32R6Register(std::uint32_t id, std::uint32_t word, const char* name,
                           std::uint64_t address, std::string& encoding, std::string& disassembly,
                           std::uint64_t& nextAddress, model& memory);
int FormatMips32R6CompactBranch(std::uint32_t id, std::uint32_t word, const char* name,
                                std::uint64_t address, std::string& encoding,
                                std::string& disassembly, std::uint64_t& nextAddress,
                                model& memory);
int FormatMips32SaveRestore(std::uint32_t id, std::uint32_t word, const char* name,
                            std::uint64_t address, std::string& encoding, std::string& disassembly,
                            std::uint64_t& nextAddress, model& memory);

} // namespace disasm
