#pragma once

// A disassembler engine: decodes one instruction at an address of a memory model. Engines are
// found by name ("mips_disasm", "jov_disasm"); the program that builds one registers it.

#include "disasm/model.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace disasm {

// One text piece of an instruction: a mnemonic and its operand texts.
struct instruction_text {
    std::string text;
    std::vector<std::string> operands;
};

// What an engine tells of one decoded instruction.
struct instruction {
    TargetAddress address;
    // Bytes taken by the instruction.
    std::uint32_t length = 0;
    std::vector<instruction_text> pieces;
    // The instruction's bytes in address order, as the model delivered them.
    std::vector<std::uint8_t> bytes;
    // Addresses the instruction may pass control to (branch and jump targets).
    std::vector<std::uint64_t> targets;
    // Addresses of the memory the instruction reads or writes, when the engine worked them out.
    std::vector<std::uint64_t> effectiveAddresses;
    // Flow-control flags (FlowControl and its companions).
    std::uint32_t flow = 0;
    // The instruction-set mode word in force after the instruction.
    std::uint32_t nextIsaMode = 0;
};

// Flow-control flags of an instruction.
constexpr std::uint32_t FlowBranch = 0x1;
constexpr std::uint32_t FlowCall = 0x2;
constexpr std::uint32_t FlowReturn = 0x4;
constexpr std::uint32_t FlowExceptionReturn = 0x8;
constexpr std::uint32_t FlowTrap = 0x10;
constexpr std::uint32_t FlowTargetIsNext = 0x800;
constexpr std::uint32_t FlowTargetUnresolved = 0x8000;
constexpr std::uint32_t FlowHasDelaySlot = 0x10000;
constexpr std::uint32_t FlowControl = 0x20000;

class disassembler {
public:
    // Decodes the instruction at address under the option word (ParseDisassemblerOptions). A
    // read that delivers fewer bytes than the instruction needs fails with the model's
    // GetReadErrorText; failures of the model pass out.
    virtual instruction Disassemble(model& memory, const TargetAddress& address,
                                    std::uint32_t options) = 0;
    virtual ~disassembler();
};

// Engine names.
extern const char* const mips_disasm;
extern const char* const jov_disasm;

// Makes an engine available under its name, replacing any engine registered before under it;
// a null engine removes the name.
void RegisterDisassembler(const std::string& name, std::shared_ptr<disassembler> engine);
// The engine of the name; std::runtime_error "No disassembler is available for <name>" when
// none is registered.
std::shared_ptr<disassembler> FindDisassembler(const std::string& name);

// Disassembler option words.
constexpr std::uint32_t OptionOpStrings = 0x1;
constexpr std::uint32_t OptionEffAddrs = 0x2;
constexpr std::uint32_t OptionTracing = 0x4;
constexpr std::uint32_t OptionMustAlign = 0x8;
constexpr std::uint32_t OptionUpperCase = 0x2000;
constexpr std::uint32_t OptionHexVals = 0x10000;
constexpr std::uint32_t OptionSymbolics = 0x40000;
constexpr std::uint32_t OptionShowIsa = 0x100000;

// The option word of a text of option keywords ("opstrings", "effaddrs", "tracing",
// "must_align", "uppercase", "hexvals", "symbolics", "show_isa") separated by ",", "+", "|" or
// blanks; empty pieces are skipped. An unknown keyword raises std::runtime_error
// "Unrecognised disassembler option <keyword> in : <text>".
std::uint32_t ParseDisassemblerOptions(const std::string& text);

// The instruction sizes in bytes that an instruction-set mode word allows, smallest first.
std::vector<std::uint32_t> IsaInstructionSizes(std::uint32_t isaMode);

} // namespace disasm
