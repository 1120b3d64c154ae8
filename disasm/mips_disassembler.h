#pragma once

// The class-based MIPS disassembler: routes each request to the first of its decoders
// (MIPS32/MIPS64, microMIPS, MIPS16e) that serves the mode word, reading the instruction units
// through the caller's model.

#include "disasm/carbon_disassembler.h"
#include "disasm/mips_isa_disassembler.h"

#include <array>
#include <memory>
#include <string>

namespace disasm {

class MipsDisassembler : public CarbonDisassemblerIF {
public:
    // The MIPS32/MIPS64, microMIPS and MIPS16e decoders.
    MipsDisassembler();
    // The decoders in their fixed order; an empty place ends every search.
    MipsDisassembler(std::unique_ptr<MipsIsaDisassemblerIF> mips32,
                     std::unique_ptr<MipsIsaDisassemblerIF> microMips,
                     std::unique_ptr<MipsIsaDisassemblerIF> mips16e);
    ~MipsDisassembler() override;

    int GetNumSupportedModes() override;
    Status GetIsaDescription(std::uint32_t isaMode, std::string& text) override;
    Status Disassemble(CarbonDisassemblerModelIF& model, std::uint32_t isaMode, bool bigEndian,
                       std::uint64_t address, std::uint64_t& nextAddress, std::string& opcodeText,
                       std::string& instructionText) override;
    int DisassembleOpcode(CarbonDisassemblerModelIF& model, std::uint32_t isaMode,
                          std::uint32_t opcode, int opcodeDigits, std::uint64_t address,
                          std::string& instructionText) override;
    Status GetFlowInfo(CarbonDisassemblerModelIF& model, std::uint32_t isaMode, bool bigEndian,
                       std::uint64_t address, FlowKind& flowKind,
                       std::uint64_t& fallThrough) override;
    Status GetBranchTarget(CarbonDisassemblerModelIF& model, std::uint32_t isaMode, bool bigEndian,
                           std::uint64_t address, std::uint64_t& target,
                           TargetKind& targetKind) override;
    // The names this disassembler's decoders print; other disassemblers keep theirs.
    Status SetRegisterNames(std::uint32_t gprScheme, std::uint32_t fprScheme) override;

    // Disassemble and, when it answers OK, what GetFlowInfo answers for the same instruction,
    // from the units Disassemble read (flowKind and fallThrough untouched otherwise).
    Status DisassembleWithFlow(CarbonDisassemblerModelIF& model, std::uint32_t isaMode,
                               bool bigEndian, std::uint64_t address, std::uint64_t& nextAddress,
                               std::string& opcodeText, std::string& instructionText,
                               FlowKind& flowKind, std::uint64_t& fallThrough);

private:
    // The decoder and the units Disassemble read, as ReadInstruction reads them.
    struct read_instruction {
        MipsIsaDisassemblerIF* decoder = nullptr;
        bool isLong = false;
        std::uint32_t value = 0;
    };

    // Disassemble, telling what it read.
    Status Decode(CarbonDisassemblerModelIF& model, std::uint32_t isaMode, bool bigEndian,
                  std::uint64_t address, std::uint64_t& nextAddress, std::string& opcodeText,
                  std::string& instructionText, read_instruction& read);
    // GetFlowInfo of an instruction already read.
    Status FlowOf(CarbonDisassemblerModelIF& model, MipsIsaDisassemblerIF& decoder,
                  std::uint32_t isaMode, bool bigEndian, std::uint64_t address, bool isLong,
                  std::uint32_t value, FlowKind& flowKind, std::uint64_t& fallThrough);
    // The first decoder, up to the first empty place, that serves the mode; null when none.
    MipsIsaDisassemblerIF* DecoderFor(std::uint32_t isaMode);
    // What a flow query decides on, read with the decoder's units: the word (for a 32-bit
    // instruction) or the unit; ILLEGAL_ADDRESS when a read fails.
    Status ReadInstruction(CarbonDisassemblerModelIF& model, MipsIsaDisassemblerIF& decoder,
                           bool bigEndian, std::uint64_t address, bool& isLong,
                           std::uint32_t& value);

    std::array<std::unique_ptr<MipsIsaDisassemblerIF>, 3> decoders_;
    // The decoder DecoderFor found last and the mode it was asked for.
    MipsIsaDisassemblerIF* chosen_ = nullptr;
    std::uint32_t chosenMode_ = 0;
    bool chosenValid_ = false;
    // Room for the texts of a delay slot, decoded for its length only.
    std::string slotOpcodeText_;
    std::string slotInstructionText_;
};

} // namespace disasm
