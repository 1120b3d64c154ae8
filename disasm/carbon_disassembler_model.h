#pragma once

// What the class-based MIPS disassembler asks of the target: instruction bytes, the mode word
// at an address, register values and the text of a target address.

#include "disasm/mips32_opcode_table.h"

#include <array>
#include <cstdint>
#include <string>

namespace disasm {

class CarbonDisassemblerModelIF {
public:
    CarbonDisassemblerModelIF() = default;
    CarbonDisassemblerModelIF(const CarbonDisassemblerModelIF&) = delete;
    CarbonDisassemblerModelIF& operator=(const CarbonDisassemblerModelIF&) = delete;
    virtual ~CarbonDisassemblerModelIF();

    // Copies byteCount bytes of target memory, in memory order, into buffer and stores how
    // many were delivered; anything but byteCount is a failed read.
    virtual void ReadMemory(std::uint64_t address, std::uint32_t byteCount,
                            std::uint32_t& bytesRead, std::uint8_t* buffer) = 0;
    // The mode word in effect at address.
    virtual std::uint32_t GetIsaMode(std::uint64_t address) = 0;
    // Whether the instruction bytes are big-endian; callers pass it on as an argument.
    virtual bool IsBigEndian() = 0;
    // Does nothing; kept for the slot.
    virtual void Reserved();
    // The target's mode word without reference to an address.
    virtual std::uint32_t GetDefaultIsaMode() = 0;
    // General register 0 to 31.
    virtual std::uint64_t ReadGpr(std::uint32_t index) = 0;
    // The same, sign-extended from the register's width.
    virtual std::int64_t ReadGprSigned(std::uint32_t index) = 0;
    // Floating-point register 0 to 31.
    virtual long double ReadFpr(std::uint32_t index) = 0;
    // Condition code 0 to 7 (0 is FCSR bit 23, n is bit 24 + n): 0 or 1.
    virtual int ReadFpConditionCode(std::uint32_t cc) = 0;
    virtual std::uint32_t ReadDspControl() = 0;
    virtual std::uint64_t ReadCp0Register(const Cp0RegisterRef& reg) = 0;
    // Empty when the register has no name (or is not of coprocessor 0).
    virtual std::string GetCp0RegisterName(const Cp0RegisterRef& reg) = 0;
    // MSA vector register 0 to 31, byte 0 first.
    virtual std::array<std::uint8_t, 16> ReadMsaRegister(std::uint32_t index) = 0;
    // The text printed for a branch, jump or PC-relative target; compressedCode when the
    // address holds microMIPS or MIPS16e code.
    virtual std::string GetAddressText(std::uint64_t address, bool compressedCode) = 0;
};

} // namespace disasm
