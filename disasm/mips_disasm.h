#pragma once

// The disassembly engine of every MIPS instruction set: nanoMIPS modes go to the table-driven
// nanoMIPS decoder, every other mode to the class-based MIPS disassembler through an adaptor
// over the request's model. Each engine owns its MIPS disassembler, whose register naming is its
// own, so engines made for different requests never disturb each other's names.

#include "disasm/disassembler.h"
#include "disasm/mips_disassembler.h"

namespace disasm {

// (The engine's name, disasm::mips_disasm, hides the class name; refer to it as
// "class mips_disasm".)
class mips_disasm : public disassembler {
public:
    instruction disassemble(model& memory, const TargetAddress& address,
                            std::uint32_t options) override;

private:
    instruction DisassembleNanoMips(model& memory, const TargetAddress& address,
                                    std::uint32_t isaMode, std::uint32_t options);
    instruction DisassembleMips(model& memory, const TargetAddress& address, std::uint32_t options);

    MipsDisassembler mips_;
    // The general-register scheme mips_ names with, 0 before the first request.
    std::uint32_t namedScheme_ = 0;
    std::string opcodeText_;
    std::string instructionText_;
};

// A new engine.
boost::shared_ptr<disassembler> CreateMipsDisassembler();

// The general-register naming scheme of an ABI: 6 and 7 give 2, 8 gives 3, 9 gives 4, any
// other 1.
std::uint32_t MipsGprScheme(targets::abi::type abi);

// The flow flags of a flow kind: the flow-control flag with branch (for both branch kinds),
// call, return, exception return or trap; 0 for no flow and kinds beyond those.
std::uint32_t MipsFlowFlags(CarbonDisassemblerIF::FlowKind kind);

} // namespace disasm
