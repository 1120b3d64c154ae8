#pragma once

// The decoder of MIPS16e and MIPS16e2 code behind MipsDisassembler: 16-bit units, JAL/JALX and
// instructions widened by the EXTEND prefix, with the 64-bit instructions and the MIPS16e2
// additions.

#include "disasm/mips32_register_names.h"
#include "disasm/mips_isa_disassembler.h"

namespace disasm {

class Mips16eIsaDisassembler : public MipsIsaDisassemblerIF {
public:
    Mips16eIsaDisassembler();

    bool GetIsaDescription(const std::uint32_t& isaMode, std::string& text) override;
    bool IsSupported(std::uint32_t isaMode) override;
    // 1 when MIPS16e or MIPS16e2 is served, else 0: a yes or no rather than a count.
    int GetNumSupportedModes() override;
    bool IsLongInstruction(std::uint16_t firstUnit) override;
    std::uint32_t GetDecoderId() override;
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
    // gprScheme 1 to 4 (1 numeric, which also names the hardware registers by number); any
    // other value answers ERROR and changes nothing. Then fprScheme 1 to 4, else ERROR with the
    // general choice staying. The choice is this instance's, as the other decoders keep theirs.
    Status SetRegisterNames(std::uint32_t gprScheme, std::uint32_t fprScheme) override;
    Status GetBranchTarget32(std::uint32_t isaMode, std::uint32_t word, std::uint64_t address,
                             CarbonDisassemblerModelIF& model, std::uint64_t& target,
                             TargetKind& targetKind) override;
    Status GetBranchTarget16(std::uint32_t isaMode, std::uint16_t unit, std::uint64_t address,
                             CarbonDisassemblerModelIF& model, std::uint64_t& target,
                             TargetKind& targetKind) override;

private:
    Status Format(std::uint32_t isaMode, std::uint32_t value, bool is32, std::uint64_t address,
                  std::uint64_t& nextAddress, std::string& opcodeText, std::string& instructionText,
                  CarbonDisassemblerModelIF& model);
    Status FlowInfo(std::uint32_t isaMode, std::uint32_t value, bool is32, FlowKind& flowKind,
                    std::uint64_t address, std::uint64_t& fallThrough);
    Status BranchTarget(std::uint32_t isaMode, std::uint32_t value, bool is32,
                        std::uint64_t address, CarbonDisassemblerModelIF& model,
                        std::uint64_t& target, TargetKind& targetKind);

    Mips32RegisterNaming naming_;
    // The instruction in hand carries the EXTEND prefix.
    bool extended_ = false;
};

} // namespace disasm
