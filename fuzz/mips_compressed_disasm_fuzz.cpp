// Halfword streams through MipsDisassembler's three queries in the compressed instruction sets:
// microMIPS32, microMIPS64 and their release 6 editions, MIPS16e and MIPS16e2, over a model whose
// registers take their values from the input. Checks the promises a listing walks code by: every
// status is one of 0 to 4; Disassemble moves 2 or 4 bytes on, a failed one ending its text in
// "-"; no query reads outside the instruction's 4 bytes (a flow query also the delay slot it
// measures, up to its fall-through); a fall-through lies 2 to 8 bytes on; a target never keeps
// bit 0; nothing throws.
//
// Input: a flags byte (bits 0-2 the mode: 0-3 microMIPS, 4 MIPS16e, 5 MIPS16e2, 6 and 7 again
// MIPS16e2 and microMIPS64 release 6; bit 3 the DSP flag for microMIPS, the copy flag for
// MIPS16e2; bit 4 little-endian code; bits 5-6 the general-register naming scheme 1 to 4), 8
// bytes the registers are made of, then the halfwords (big-endian as written, stored in the
// chosen byte order).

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

constexpr std::uint64_t code_base = 0xFFFFFFFF80002000u;

class halfword_model : public disasm::CarbonDisassemblerModelIF {
public:
    halfword_model(std::vector<std::uint8_t> bytes, std::uint32_t mode, std::uint64_t seed)
        : bytes_(std::move(bytes)), mode_(mode), seed_(seed) {}

    void ReadMemory(std::uint64_t address, std::uint32_t byteCount, std::uint32_t& bytesRead,
                    std::uint8_t* buffer) override {
        fuzz::check(byteCount == 2 || byteCount == 4, "a read asks for neither 2 nor 4 bytes");
        fuzz::check(address >= low && address + byteCount <= high,
                    "a read outside the instruction and its delay slot");
        bytesRead = 0;
        for (std::uint32_t i = 0; i < byteCount; ++i) {
            const std::uint64_t offset = address + i - code_base;
            if (address + i < code_base || offset >= bytes_.size())
                return;
            buffer[i] = bytes_[offset];
            bytesRead = i + 1;
        }
    }
    std::uint32_t GetIsaMode(std::uint64_t) override { return mode_; }
    bool IsBigEndian() override { return true; }
    std::uint32_t GetDefaultIsaMode() override { return mode_; }
    std::uint64_t ReadGpr(std::uint32_t index) override {
        fuzz::check(index < 32, "a register past 31");
        return (seed_ * (index + 1)) ^ (seed_ >> (index & 31));
    }
    std::int64_t ReadGprSigned(std::uint32_t index) override {
        return static_cast<std::int64_t>(ReadGpr(index));
    }
    long double ReadFpr(std::uint32_t index) override {
        return static_cast<long double>(static_cast<std::int64_t>(ReadGpr(index))) / 7;
    }
    int ReadFpConditionCode(std::uint32_t cc) override {
        fuzz::check(cc < 8, "a condition code past 7");
        return static_cast<int>(ReadGpr(cc) & 1);
    }
    std::uint32_t ReadDspControl() override { return static_cast<std::uint32_t>(ReadGpr(5)); }
    std::uint64_t ReadCp0Register(const disasm::Cp0RegisterRef& reg) override {
        return ReadGpr(reg.number & 31);
    }
    std::string GetCp0RegisterName(const disasm::Cp0RegisterRef& reg) override {
        return reg.registerClass == 0 && (reg.number & 2) != 0 ? "Cp0Named" : "";
    }
    std::array<std::uint8_t, 16> ReadMsaRegister(std::uint32_t index) override {
        fuzz::check(index < 32, "an MSA register past 31");
        std::array<std::uint8_t, 16> bytes{};
        for (unsigned i = 0; i < 16; ++i)
            bytes[i] = static_cast<std::uint8_t>(ReadGpr(index) >> (8 * (i % 8)));
        return bytes;
    }
    std::string GetAddressText(std::uint64_t address, bool compressed) override {
        return (compressed ? "c" : "d") + std::to_string(address);
    }

    // The bytes a query may read.
    std::uint64_t low = 0;
    std::uint64_t high = 0;

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t mode_;
    std::uint64_t seed_;
};

bool IsStatus(CarbonDisassemblerIF::Status status) {
    return status >= CarbonDisassemblerIF::OK && status <= CarbonDisassemblerIF::ERROR;
}

// One instruction's three queries; answers where the next instruction starts.
std::uint64_t CheckOne(disasm::MipsDisassembler& disassembler, halfword_model& model,
                       std::uint32_t mode, bool bigEndian, std::uint64_t address) {
    model.low = address;
    model.high = address + 4;
    std::string opcode, text;
    std::uint64_t next = 0;
    const auto status =
        disassembler.Disassemble(model, mode, bigEndian, address, next, opcode, text);
    fuzz::check(IsStatus(status), "Disassemble answers a status without a name");
    fuzz::check(next == address + 2 || next == address + 4,
                "Disassemble moves neither 2 nor 4 bytes on");
    if (status != CarbonDisassemblerIF::OK)
        fuzz::check(!text.empty() && text.back() == '-', "a failed Disassemble has no dash");

    // A branch with a delay slot measures the slot, up to 4 bytes past the instruction's 4.
    model.high = address + 8;
    CarbonDisassemblerIF::FlowKind kind = CarbonDisassemblerIF::NOT_FLOW;
    std::uint64_t fallThrough = 1;
    const auto flow = disassembler.GetFlowInfo(model, mode, bigEndian, address, kind, fallThrough);
    fuzz::check(IsStatus(flow), "GetFlowInfo answers a status without a name");
    if (flow == CarbonDisassemblerIF::OK && kind != CarbonDisassemblerIF::NOT_FLOW)
        fuzz::check(fallThrough >= address + 2 && fallThrough <= address + 8,
                    "a fall-through is not 2 to 8 bytes on");

    std::uint64_t target = 0;
    CarbonDisassemblerIF::TargetKind targetKind = CarbonDisassemblerIF::TARGET_KNOWN;
    const auto traced =
        disassembler.GetBranchTarget(model, mode, bigEndian, address, target, targetKind);
    fuzz::check(IsStatus(traced), "GetBranchTarget answers a status without a name");
    fuzz::check((target & 1) == 0, "a branch target keeps bit 0");
    fuzz::check(targetKind >= CarbonDisassemblerIF::TARGET_KNOWN &&
                    targetKind <= CarbonDisassemblerIF::TARGET_ISA_SWITCH,
                "a target kind without a name");
    return next;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) {
        return 0;
    }
    static const std::uint32_t modes[8] = {0x3000000, 0x4000000, 0x8000000, 0x9000000,
                                           0x5000000, 0xA000000, 0xA000000, 0x9000000};
    const std::uint8_t flags = data[0];
    std::uint32_t mode = modes[flags & 7];
    if ((flags & 8) != 0)
        mode |= (mode >> 24) == 0xA ? 0x40 : (mode >> 24) == 5 ? 0 : 0x8;
    const bool bigEndian = (flags & 0x10) == 0;
    std::uint64_t seed = 0;
    for (int i = 1; i <= 8; ++i)
        seed = seed << 8 | data[i];
    std::vector<std::uint8_t> bytes;
    // Bounded: each halfword costs a handful of queries.
    for (std::size_t i = 9; i + 1 < size && bytes.size() < 1024; i += 2) {
        bytes.push_back(bigEndian ? data[i] : data[i + 1]);
        bytes.push_back(bigEndian ? data[i + 1] : data[i]);
    }
    halfword_model model(bytes, mode, seed);
    disasm::MipsDisassembler disassembler;
    disassembler.SetRegisterNames(1 + ((flags >> 5) & 3), 1);
    std::uint64_t address = code_base;
    for (int n = 0; n < 512 && address < code_base + bytes.size(); ++n)
        address = CheckOne(disassembler, model, mode, bigEndian, address);
    return 0;
}
