// Instruction words through the class-based MIPS disassembler under any mode word, over a model
// whose memory holds the words and whose registers take values from them. Checks the promises
// the callers walk memory by: a failed Disassemble ends its text in "-" and moves 4 bytes on, a
// successful one moves exactly 4 bytes on; a flow query's fall-through is 4 or 8 bytes on; a
// branch target never has bit 0 set; nothing throws.
//
// Input: pairs of 4-byte little-endian words, the instruction word then the mode word (the mode
// words of the compressed instruction sets are passed over).

#include "fuzz/fuzz_input.h"

#include "disasm/carbon_disassembler_model.h"
#include "disasm/mips_disassembler.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using disasm::CarbonDisassemblerIF;

constexpr std::uint64_t base = 0xFFFFFFFF80001000u;

class word_model : public disasm::CarbonDisassemblerModelIF {
public:
    word_model(const std::vector<std::uint32_t>& words, std::uint32_t mode)
        : words_(words), mode_(mode) {}

    void ReadMemory(std::uint64_t address, std::uint32_t byteCount, std::uint32_t& bytesRead,
                    std::uint8_t* buffer) override {
        fuzz::check(byteCount == 2 || byteCount == 4, "a read asks for neither 2 nor 4 bytes");
        bytesRead = 0;
        for (std::uint32_t i = 0; i < byteCount; ++i) {
            const std::uint64_t offset = address + i - base;
            if (address + i < base || offset / 4 >= words_.size())
                return;
            buffer[i] = static_cast<std::uint8_t>(words_[offset / 4] >> (24 - 8 * (offset % 4)));
            bytesRead = i + 1;
        }
    }
    std::uint32_t GetIsaMode(std::uint64_t address) override {
        return (address & 8) != 0 ? mode_ ^ 0x3000000 : mode_;
    }
    bool IsBigEndian() override { return true; }
    std::uint32_t GetDefaultIsaMode() override { return mode_; }
    std::uint64_t ReadGpr(std::uint32_t index) override { return Value(index) | (index & 1); }
    std::int64_t ReadGprSigned(std::uint32_t index) override {
        return static_cast<std::int64_t>(ReadGpr(index));
    }
    long double ReadFpr(std::uint32_t index) override {
        return static_cast<long double>(static_cast<std::int64_t>(Value(index))) / 3;
    }
    int ReadFpConditionCode(std::uint32_t cc) override {
        fuzz::check(cc < 8, "a condition code past 7");
        return static_cast<int>(Value(cc) & 1);
    }
    std::uint32_t ReadDspControl() override { return static_cast<std::uint32_t>(Value(3)); }
    std::uint64_t ReadCp0Register(const disasm::Cp0RegisterRef& reg) override {
        return Value(reg.number) | 1;
    }
    std::string GetCp0RegisterName(const disasm::Cp0RegisterRef& reg) override {
        return reg.registerClass == 0 && (reg.number & 1) != 0 ? "Cp0" : "";
    }
    std::array<std::uint8_t, 16> ReadMsaRegister(std::uint32_t index) override {
        fuzz::check(index < 32, "an MSA register past 31");
        std::array<std::uint8_t, 16> bytes{};
        const std::uint64_t value = Value(index);
        for (unsigned i = 0; i < 16; ++i)
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * (i % 8)));
        return bytes;
    }
    std::string GetAddressText(std::uint64_t address, bool) override {
        return std::to_string(address);
    }

private:
    std::uint64_t Value(std::uint32_t index) {
        fuzz::check(index < 32, "a register past 31");
        if (words_.empty())
            return 0;
        const std::uint32_t word = words_[index % words_.size()];
        return (std::uint64_t{word} << 32 | word) * (index + 1);
    }

    std::vector<std::uint32_t> words_;
    std::uint32_t mode_;
};

void CheckOne(disasm::MipsDisassembler& disassembler, word_model& model, std::uint32_t mode,
              std::uint64_t address) {
    std::string opcode, text;
    std::uint64_t next = 0;
    const auto status = disassembler.Disassemble(model, mode, true, address, next, opcode, text);
    fuzz::check(status >= CarbonDisassemblerIF::OK && status <= CarbonDisassemblerIF::ERROR,
                "Disassemble answers a status without a name");
    fuzz::check(next == address + 4, "Disassemble does not move 4 bytes on");
    if (status != CarbonDisassemblerIF::OK)
        fuzz::check(!text.empty() && text.back() == '-', "a failed Disassemble has no dash");

    CarbonDisassemblerIF::FlowKind kind = CarbonDisassemblerIF::NOT_FLOW;
    std::uint64_t fallThrough = 1;
    if (disassembler.GetFlowInfo(model, mode, true, address, kind, fallThrough) ==
            CarbonDisassemblerIF::OK &&
        kind != CarbonDisassemblerIF::NOT_FLOW)
        fuzz::check(fallThrough == address + 4 || fallThrough == address + 8,
                    "a fall-through is neither 4 nor 8 bytes on");

    std::uint64_t target = 0;
    CarbonDisassemblerIF::TargetKind targetKind = CarbonDisassemblerIF::TARGET_KNOWN;
    disassembler.GetBranchTarget(model, mode, true, address, target, targetKind);
    fuzz::check((target & 1) == 0, "a branch target keeps bit 0");
    fuzz::check(targetKind >= CarbonDisassemblerIF::TARGET_KNOWN &&
                    targetKind <= CarbonDisassemblerIF::TARGET_ISA_SWITCH,
                "a target kind without a name");

    std::string opcodeText;
    disassembler.DisassembleOpcode(model, mode, static_cast<std::uint32_t>(address >> 2), 8,
                                   address, opcodeText);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> modes;
    // Bounded: the fuzzer's inputs are small, and each pair costs a handful of queries.
    while (!input.empty() && words.size() < 256) {
        words.push_back(input.word());
        modes.push_back(input.word());
    }
    disasm::MipsDisassembler disassembler;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Code of 16-bit units moves on by 2 or 4 bytes: mips_compressed_disasm_fuzz's part.
        const std::uint32_t set = modes[i] >> 24;
        if ((set >= 3 && set <= 5) || (set >= 8 && set <= 10))
            continue;
        word_model model(words, modes[i]);
        disassembler.SetRegisterNames(modes[i] & 7, (modes[i] >> 3) & 7);
        CheckOne(disassembler, model, modes[i], base + 4 * i);
    }
    return 0;
}
