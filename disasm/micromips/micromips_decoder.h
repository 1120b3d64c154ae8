#pragma once

// The decoder of microMIPS code: microMIPS32 and microMIPS64, before release 6 and release 6,
// with the DSP ASE. It walks the microMIPS opcode tree for 16- and 32-bit instructions, hands
// the entry to its formatter, classifies control transfers and evaluates their targets from the
// registers the model reads.

#include "disasm/mips32_register_names.h"
#include "disasm/mips_isa_disassembler.h"

namespace disasm {

class MicroMipsDisassembler : public MipsIsaDisassemblerIF {
public:
    MicroMipsDisassembler();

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
    // Chooses the names this decoder prints (the three-bit registers of the 16-bit forms follow
    // the general registers' scheme); other instances keep theirs.
    Status SetRegisterNames(std::uint32_t gprScheme, std::uint32_t fprScheme) override;
    Status GetBranchTarget32(std::uint32_t isaMode, std::uint32_t word, std::uint64_t address,
                             CarbonDisassemblerModelIF& model, std::uint64_t& target,
                             TargetKind& targetKind) override;
    Status GetBranchTarget16(std::uint32_t isaMode, std::uint16_t unit, std::uint64_t address,
                             CarbonDisassemblerModelIF& model, std::uint64_t& target,
                             TargetKind& targetKind) override;

private:
    Status Format(std::uint32_t isaMode, std::uint32_t value, bool is16, std::uint64_t address,
                  std::uint64_t& nextAddress, std::string& opcodeText, std::string& instructionText,
                  CarbonDisassemblerModelIF& model);

    Mips32RegisterNaming naming_;
};

} // namespace disasm
