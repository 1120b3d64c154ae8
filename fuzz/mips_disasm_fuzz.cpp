// Code through the MIPS disassembly engine under any mode word, option word, ABI, address size
// and byte order, over a block model whose registers take values from the input (and some of
// which fail to read), and the class-based disassembler's three queries through the engine's
// adaptor over the same model. Checks what the engine's callers walk memory by: every result has
// a size above 0 and no more bytes than its size, one line, and only the engine's own failures
// (or the model's) come out; the class-based disassembler answers statuses 0 to 4 and never
// throws but for the model's failures.
//
// Input: the mode word, the option word and 8 register bytes (little-endian), then a byte of
// ABI, address size and byte order bits, then the code.

#include "fuzz/disasm_block_model.h"
#include "fuzz/fuzz_input.h"

#include "disasm/carbon_mips_dis_model.h"
#include "disasm/isa_mode_text.h"
#include "disasm/mips_disasm.h"
#include "disasm/mips_disassembler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using disasm::CarbonDisassemblerIF;
using fuzz::block_model;
using fuzz::register_failure;

constexpr std::size_t header_size = 17;
// At most this many instructions of one input, so that a run stays short.
constexpr std::size_t most_instructions = 512;

bool EngineFailure(const std::string& text) {
    return text == "ISA Mode is not supported by disassembler" ||
           text == "The disassembler failed with an unspecified error" ||
           text.rfind("Disassembler has returned address_after_instruction(", 0) == 0;
}

std::uint32_t Word(const std::uint8_t* data) {
    return std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
           std::uint32_t{data[3]} << 24;
}

void CheckQueries(block_model& memory, std::uint32_t mode, std::uint32_t options,
                  std::uint64_t address) {
    disasm::MipsDisassembler mips;
    disasm::carbon_mips_dis_model adaptor(memory, options);
    const bool bigEndian = memory.big_endian() == 1;
    const std::uint32_t isa = disasm::NormalizeIsaMode(mode);
    std::uint64_t next = 0;
    std::string opcode, text;
    const int status = mips.Disassemble(adaptor, isa, bigEndian, address, next, opcode, text);
    fuzz::check(status >= CarbonDisassemblerIF::OK && status <= CarbonDisassemblerIF::ERROR,
                "Disassemble answers a status without a name");
    CarbonDisassemblerIF::FlowKind kind = CarbonDisassemblerIF::NOT_FLOW;
    std::uint64_t fallThrough = 0;
    const int flow = mips.GetFlowInfo(adaptor, isa, bigEndian, address, kind, fallThrough);
    fuzz::check(flow >= CarbonDisassemblerIF::OK && flow <= CarbonDisassemblerIF::ERROR,
                "GetFlowInfo answers a status without a name");
    std::uint64_t target = 0;
    CarbonDisassemblerIF::TargetKind targetKind = CarbonDisassemblerIF::TARGET_KNOWN;
    const int branch = mips.GetBranchTarget(adaptor, isa, bigEndian, address, target, targetKind);
    fuzz::check(branch >= CarbonDisassemblerIF::OK && branch <= CarbonDisassemblerIF::ERROR,
                "GetBranchTarget answers a status without a name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) {
        return 0;
    }
    const std::uint32_t mode = Word(data);
    const std::uint32_t options = Word(data + 4);
    const std::uint64_t seed = std::uint64_t{Word(data + 8)} | std::uint64_t{Word(data + 12)} << 32;
    const std::uint8_t shape = data[16];
    const std::uint64_t base = (shape & 0x20) != 0 ? 0xFFFFFFFF80001000ull : 0x80001000ull;
    block_model memory(base, std::vector<std::uint8_t>(data + header_size, data + size), mode, seed,
                       shape);
    const boost::shared_ptr<disasm::disassembler> engine = disasm::CreateMipsDisassembler();
    const std::uint32_t kind =
        (shape & 0x20) != 0 ? TargetAddress::kind_64 : TargetAddress::kind_32;
    std::uint64_t offset = 0;
    const std::uint64_t end = size - header_size;
    for (std::size_t i = 0; i < most_instructions && offset <= end; ++i) {
        const TargetAddress at(base + offset, kind);
        try {
            CheckQueries(memory, mode, options, at.value);
        } catch (const register_failure&) {
        }
        try {
            const disasm::instruction result = engine->disassemble(memory, at, options);
            fuzz::check(result.size > 0, "an instruction of size 0");
            fuzz::check(result.bytes.size() <= result.size, "more bytes than the size");
            fuzz::check(result.lines.size() == 1, "not one line");
            fuzz::check((result.flags & disasm::DISASM_NOT_INSTRUCTION) == 0 ||
                            result.target.value == 0,
                        "a target for no instruction");
            offset += result.size;
        } catch (const disasm::disassembler_failure& failure) {
            fuzz::check(EngineFailure(failure.what()), failure.what());
            break;
        } catch (const register_failure&) {
            break;
        }
    }
    return 0;
}
