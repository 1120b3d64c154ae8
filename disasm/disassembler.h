#pragma once

// A disassembler engine: decodes one instruction at an address of a memory model into an
// instruction record of text lines, bytes, flow flags and, under the tracing option, its flow
// target. Engines are made by their factories and held in boost shared pointers; the program
// that builds one registers it by name ("mips_disasm", "jov_disasm").

#include "disasm/model.h"
#include "foundation/numbers/target_address.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace disasm {

// Flow and status flags of an instruction. The kind bits, the unknown target and the flow
// control bit mean what they mean in a thread's disassembly result; 0x10000 does not mean a
// delay slot here (delay_slot_size gives that) but a target in another instruction set.
constexpr std::uint32_t DISASM_BRANCH = 0x1;
constexpr std::uint32_t DISASM_CALL = 0x2;
constexpr std::uint32_t DISASM_RETURN = 0x4;
constexpr std::uint32_t DISASM_EXCEPTION_RETURN = 0x8;
constexpr std::uint32_t DISASM_TRAP = 0x10;
constexpr std::uint32_t DISASM_TARGET_UNKNOWN = 0x8000;
constexpr std::uint32_t DISASM_TARGET_ISA_SWITCH = 0x10000;
constexpr std::uint32_t DISASM_FLOW_CONTROL = 0x20000;
// No instruction was decoded: the line is a data word or the model's read-failure text.
constexpr std::uint32_t DISASM_NOT_INSTRUCTION = 0x80000000u;

// One line of text of an instruction.
struct line {
    line() = default;
    explicit line(std::string separator) : separator(std::move(separator)) {}

    // The mnemonic, or the whole text of a line without operands.
    std::string mnemonic;
    std::vector<std::string> operands;
    // What goes between operands when the line is shown.
    std::string separator;
};

// What an engine tells of one instruction.
struct instruction {
    instruction() = default;
    // n zero bytes of size n, no lines, no target.
    instruction(const TargetAddress& address, std::uint32_t n, std::uint32_t flags,
                std::uint32_t delaySlotSize)
        : address(address), bytes(n, 0), flags(flags), delay_slot_size(delaySlotSize), size(n) {}

    TargetAddress address;
    std::vector<line> lines;
    // The instruction's bytes in memory order, as the model delivered them.
    std::vector<std::uint8_t> bytes;
    std::uint32_t flags = 0;
    // Bytes of the delay-slot instruction that follows, 0 when none.
    std::uint32_t delay_slot_size = 0;
    // Length in the model's address units; the caller advances the address by it.
    std::uint32_t size = 0;
    // The flow target, filled only when tracing was asked and the target evaluated.
    TargetAddress target;
};

// The failure of an engine: an unsupported mode or an internal error.
class disassembler_failure : public std::runtime_error {
public:
    explicit disassembler_failure(const std::string& message) : std::runtime_error(message) {}
};

class disassembler {
public:
    // Decodes the instruction at address under the option word (ParseDisassemblerOptions).
    virtual instruction disassemble(model& memory, const TargetAddress& address,
                                    std::uint32_t options) = 0;
    virtual ~disassembler();
};

// Engine names.
extern const char* const mips_disasm;
extern const char* const jov_disasm;

// Makes an engine available under its name, replacing any engine registered before under it;
// a null engine removes the name.
void RegisterDisassembler(const std::string& name, boost::shared_ptr<disassembler> engine);
// The engine of the name; std::runtime_error "No disassembler is available for <name>" when
// none is registered.
boost::shared_ptr<disassembler> FindDisassembler(const std::string& name);

} // namespace disasm
