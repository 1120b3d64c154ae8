#pragma once

// The decoder of fixed 32-bit MIPS code: MIPS32 and MIPS64, releases 2 and 6, with the MT,
// SmartMIPS, DSP, MIPS-3D and MSA extensions and the save/restore macros.

#include "disasm/mips32_register_names.h"
#include "disasm/mips_isa_disassembler.h"

namespace disasm {

class Mips32IsaDisassembler : public MipsIsaDisassemblerIF {
public:
    Mips32IsaDisassembler();

    bool GetIsaDescription(const std::uint32_t& isaMode, std::string& text) override;
    bool IsSupported(std::uint32_t isaMode) override;
    int GetNumSupportedModes() override;
    bool IsLongInstruction(std::uint16_t firstUnit) override;
    Status Disassemble32(std::uint32_t isaMode, std::uint32_t word, std::uint64_t address,
                         std::uint64_t& nextAddress, std::string& opcodeText,
                         std::string& instructionText, CarbonDisassemblerModelIF& model) override;
    Status Disassemble16(std::uint32_t isaMode, std::uint16_t unit, std::uint64_t address,
                         std::uint64_t& nextAddress, std::string& opcodeText,
                         std::string& instructionText, CarbonDisassemblerModelIF& model) override;
    Status GetFlowInfo32(std::uint32_t isaMode, std::uint32_t word, FlowKind& flowKind,
                         std::uint64_t address, std::uint64_t& fallThrough) override;
    Status GetFlowInfo16(std::uint32_t isaMode, std::uint16_t unit, FlowKind& flowKind,
                         std::uint64_t address, std::uint64_t& fallThrough) override;
    // Chooses the names this decoder prints; other instances keep theirs.
    Status SetRegisterNames(std::uint32_t gprScheme, std::uint32_t fprScheme) override;
    Status GetBranchTarget32(std::uint32_t isaMode, std::uint32_t word, std::uint64_t address,
                             CarbonDisassemblerModelIF& model, std::uint64_t& target,
                             TargetKind& targetKind) override;
    Status GetBranchTarget16(std::uint32_t isaMode, std::uint16_t unit, std::uint64_t address,
                             CarbonDisassemblerModelIF& model, std::uint64_t& target,
                             TargetKind& targetKind) override;

private:
    Mips32RegisterNaming naming_;
};

} // namespace disasm
