// The MIPS disassembly engine over the .text of the MIPS cross C library as a block of memory,
// beside mips-linux-gnu-objdump -d -j .text of the library writing to /dev/null, in the same run;
// instructions per second, best of three rounds each. The goal is at least three times
// objdump's rate. Run by hand: build/release/bench/mips_disasm_bench

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "disasm/isa_mode_text.h"
#include "disasm/mips_disasm.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kLibrary = "/usr/mips-linux-gnu/lib/libc.so.6";
constexpr int kRounds = 3;
constexpr double kGoal = 3.0;

class block_model : public disasm::model {
public:
    explicit block_model(std::vector<std::uint8_t> code) : code_(std::move(code)) {}
    variant read_register(std::uint32_t) override {
        throw std::runtime_error("No registers are available when disassembling in-memory");
    }
    int big_endian() override { return 1; }
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length, std::uint32_t,
                              std::uint8_t* buffer, std::uint32_t) override {
        if (address.value >= code_.size()) {
            return 0;
        }
        const std::uint64_t take = std::min<std::uint64_t>(length, code_.size() - address.value);
        std::memcpy(buffer, code_.data() + address.value, take);
        return take;
    }
    targets::abi::type abi() override { return targets::abi::o32; }
    std::uint32_t isa_mode(const TargetAddress&) override { return disasm::IsaMips32; }
    std::uint32_t address_size() override { return TargetAddress::kind_32; }
    std::string symbol_text(const std::string& text, std::uint32_t, std::uint32_t) override {
        return text;
    }
    const targets::cpu_info* cpu_info() override { return nullptr; }

private:
    std::vector<std::uint8_t> code_;
};

std::vector<std::uint8_t> LibraryText(const std::string& dir) {
    const std::string out = dir + "/text.bin";
    xq_bench::timed_shell(std::string("mips-linux-gnu-objcopy -O binary -j .text ") + kLibrary +
                          " " + out);
    std::ifstream in(out, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The best round's seconds for decoding the whole block; the line texts' length as a check sum.
double Engine(const std::vector<std::uint8_t>& code, std::uint64_t& instructions) {
    block_model memory(code);
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const boost::shared_ptr<disasm::disassembler> engine = disasm::CreateMipsDisassembler();
        std::uint64_t textLength = 0;
        instructions = 0;
        for (std::uint64_t at = 0; at < code.size();) {
            const disasm::instruction result =
                engine->disassemble(memory, TargetAddress(at, TargetAddress::kind_32), 0);
            textLength += result.lines[0].mnemonic.size() + result.lines[0].operands.size();
            at += result.size;
            ++instructions;
        }
        best = std::min(best, xq_bench::seconds_since(start));
        if (textLength == 0) {
            throw std::runtime_error("no text");
        }
    }
    return best;
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("mips_disasm_bench");
        const std::vector<std::uint8_t> code = LibraryText(dir.path());
        std::uint64_t instructions = 0;
        const double engine = Engine(code, instructions);
        const double objdump = xq_bench::best_timed_shell(
            std::string("mips-linux-gnu-objdump -d -j .text ") + kLibrary + " > /dev/null",
            kRounds);
        const double ours = instructions / engine;
        const double theirs = (code.size() / 4) / objdump;
        std::printf("%llu instructions of %s .text\n",
                    static_cast<unsigned long long>(instructions), kLibrary);
        std::printf("mips_disasm: %.3f s, %.0f instructions/s; objdump -d: %.3f s, %.0f "
                    "instructions/s\n",
                    engine, ours, objdump, theirs);
        std::printf("ratio to objdump %.2f (goal at least %.1f): %s\n", ours / theirs, kGoal,
                    ours / theirs >= kGoal ? "met" : "missed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mips_disasm_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
