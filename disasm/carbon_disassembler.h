#pragma once

// The class-based MIPS disassembler as its callers see it: one instruction at a time, read
// through a model that the caller passes with every request. Failures are status codes, never
// exceptions.

#include <cstdint>
#include <ostream>
#include <string>

namespace disasm {

class CarbonDisassemblerModelIF;

class CarbonDisassemblerIF {
public:
    enum Status : int {
        OK = 0,
        // No decoder serves the mode word, or the decoder has no instruction of the mode there.
        UNSUPPORTED_MODE = 1,
        // A reserved encoding, or any decoder failure seen through Disassemble.
        NO_INSTRUCTION = 2,
        // The model did not deliver the instruction bytes.
        ILLEGAL_ADDRESS = 3,
        // A decoder's own failure: a table entry without formatter or mnemonic, a formatter
        // handed an id it does not serve, a naming scheme out of range.
        ERROR = 4,
    };

    enum FlowKind : int {
        NOT_FLOW = 0,
        BRANCH = 1,
        // A branch whose delay-slot length the decoder cannot know: the address reported is
        // that of the delay-slot instruction.
        BRANCH_WITH_SLOT = 2,
        CALL = 3,
        RETURN = 4,
        EXCEPTION_RETURN = 5,
        // break and the software debug breakpoint.
        BREAK = 6,
    };

    enum TargetKind : int {
        TARGET_KNOWN = 0,
        // The condition cannot be evaluated from the model; the address is the fall-through.
        TARGET_UNKNOWN = 1,
        // Execution continues in another instruction set.
        TARGET_ISA_SWITCH = 2,
    };

    CarbonDisassemblerIF() = default;
    CarbonDisassemblerIF(const CarbonDisassemblerIF&) = delete;
    CarbonDisassemblerIF& operator=(const CarbonDisassemblerIF&) = delete;
    virtual ~CarbonDisassemblerIF();

    // How many representative mode words the decoders accept, together.
    virtual int GetNumSupportedModes() = 0;
    // Appends every decoder's description of the mode; OK when one of them knows it.
    virtual Status GetIsaDescription(std::uint32_t isaMode, std::string& text) = 0;
    // Reads the instruction at address and appends its opcode digits and its text. On failure
    // the text ends in "-" and nextAddress still moves past the place.
    virtual Status Disassemble(CarbonDisassemblerModelIF& model, std::uint32_t isaMode,
                               bool bigEndian, std::uint64_t address, std::uint64_t& nextAddress,
                               std::string& opcodeText, std::string& instructionText) = 0;
    // Formats an instruction given as a number (opcodeDigits 4 for a 16-bit unit, 8 for a
    // 32-bit instruction); 0 on success, 1 on failure.
    virtual int DisassembleOpcode(CarbonDisassemblerModelIF& model, std::uint32_t isaMode,
                                  std::uint32_t opcode, int opcodeDigits, std::uint64_t address,
                                  std::string& instructionText) = 0;
    // Classifies the instruction at address; for a transfer of control, fallThrough is where
    // execution goes on when it is not taken.
    virtual Status GetFlowInfo(CarbonDisassemblerModelIF& model, std::uint32_t isaMode,
                               bool bigEndian, std::uint64_t address, FlowKind& flowKind,
                               std::uint64_t& fallThrough) = 0;
    // Where the instruction at address transfers control to, from register values read
    // through the model.
    virtual Status GetBranchTarget(CarbonDisassemblerModelIF& model, std::uint32_t isaMode,
                                   bool bigEndian, std::uint64_t address, std::uint64_t& target,
                                   TargetKind& targetKind) = 0;
    // The register naming schemes (each 1 numeric, 2 o32, 3 n32, 4 n64) for what this
    // disassembler prints from now on.
    virtual Status SetRegisterNames(std::uint32_t gprScheme, std::uint32_t fprScheme) = 0;
};

// "OK", " CarbonDisassemblerIF::UNSUPPORTED_MODE " and so on, blanks included; "error" for a
// value without a name.
const char* StatusText(CarbonDisassemblerIF::Status status);
std::ostream& operator<<(std::ostream& out, CarbonDisassemblerIF::Status status);

} // namespace disasm
