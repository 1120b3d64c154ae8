#pragma once

// One instruction set's decoder behind MipsDisassembler: MIPS32/MIPS64, microMIPS or MIPS16e.

#include "disasm/carbon_disassembler.h"

#include <cstdint>
#include <string>

namespace disasm {

class MipsIsaDisassemblerIF {
public:
    using Status = CarbonDisassemblerIF::Status;
    using FlowKind = CarbonDisassemblerIF::FlowKind;
    using TargetKind = CarbonDisassemblerIF::TargetKind;

    // unitSize: 0 for fixed 32-bit instructions, 2 for 16-bit units.
    MipsIsaDisassemblerIF(std::uint32_t unitSize, std::uint32_t decoderId);
    MipsIsaDisassemblerIF(const MipsIsaDisassemblerIF&) = delete;
    MipsIsaDisassemblerIF& operator=(const MipsIsaDisassemblerIF&) = delete;
    virtual ~MipsIsaDisassemblerIF();

    // Appends the banner and extension markers and answers true when the mode's instruction
    // set is this decoder's; appends nothing and answers false otherwise.
    virtual bool GetIsaDescription(const std::uint32_t& isaMode, std::string& text) = 0;
    virtual std::uint32_t GetUnitSize();
    // Whether this decoder serves the mode word, extension bits included.
    virtual bool IsSupported(std::uint32_t isaMode) = 0;
    virtual int GetNumSupportedModes() = 0;
    // For 16-bit units: whether the instruction that starts with firstUnit is 32 bits long.
    virtual bool IsLongInstruction(std::uint16_t firstUnit) = 0;
    virtual std::uint32_t GetDecoderId();
    // Formats one instruction; on OK nextAddress is that of the following instruction. The
    // opcode text is handed on to the formatters, which leave it alone.
    virtual Status Disassemble32(std::uint32_t isaMode, std::uint32_t word, std::uint64_t address,
                                 std::uint64_t& nextAddress, std::string& opcodeText,
                                 std::string& instructionText,
                                 CarbonDisassemblerModelIF& model) = 0;
    virtual Status Disassemble16(std::uint32_t isaMode, std::uint16_t unit, std::uint64_t address,
                                 std::uint64_t& nextAddress, std::string& opcodeText,
                                 std::string& instructionText,
                                 CarbonDisassemblerModelIF& model) = 0;
    // fallThrough is written only for a transfer of control.
    virtual Status GetFlowInfo32(std::uint32_t isaMode, std::uint32_t word, FlowKind& flowKind,
                                 std::uint64_t address, std::uint64_t& fallThrough) = 0;
    virtual Status GetFlowInfo16(std::uint32_t isaMode, std::uint16_t unit, FlowKind& flowKind,
                                 std::uint64_t address, std::uint64_t& fallThrough) = 0;
    virtual Status SetRegisterNames(std::uint32_t gprScheme, std::uint32_t fprScheme) = 0;
    // target comes in as the fall-through address and is overwritten when the transfer is
    // taken.
    virtual Status GetBranchTarget32(std::uint32_t isaMode, std::uint32_t word,
                                     std::uint64_t address, CarbonDisassemblerModelIF& model,
                                     std::uint64_t& target, TargetKind& targetKind) = 0;
    virtual Status GetBranchTarget16(std::uint32_t isaMode, std::uint16_t unit,
                                     std::uint64_t address, CarbonDisassemblerModelIF& model,
                                     std::uint64_t& target, TargetKind& targetKind) = 0;

protected:
    std::uint32_t unitSize_;
    std::uint32_t decoderId_;
};

} // namespace disasm
