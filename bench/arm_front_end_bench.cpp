// The ARM front end of an ARM7 thread over the A32 code of the ARM fixture
// (testing/disasm_fixtures/src/arm_v4t.s, assembled here) repeated to 4 MB in the request buffer,
// with operand text, beside arm-none-eabi-objdump -D of the same bytes writing to /dev/null, in
// the same run; instructions per second, best of three rounds each. The goal is to be faster
// than objdump. Run by hand: build/release/bench/arm_front_end_bench

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/models/arm_disassembler.h"
#include "debug/threads/models/arm_thread.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 3;
constexpr double kGoal = 1.0;
constexpr std::size_t kBytes = 4u << 20;

std::vector<std::uint8_t> FixtureCode(const std::string& dir) {
    const std::string object = dir + "/arm_v4t.o";
    const std::string text = dir + "/arm_v4t.bin";
    xq_bench::timed_shell(std::string("arm-none-eabi-as -march=armv4t -o ") + object + " " +
                          XQ_ARM_FIXTURE_SOURCE);
    xq_bench::timed_shell("arm-none-eabi-objcopy -O binary -j .text " + object + " " + text);
    std::ifstream in(text, std::ios::binary);
    const std::vector<std::uint8_t> one(std::istreambuf_iterator<char>(in), {});
    if (one.empty()) {
        throw std::runtime_error("the fixture has no code");
    }
    std::vector<std::uint8_t> code;
    while (code.size() < kBytes) {
        code.insert(code.end(), one.begin(), one.end());
    }
    return code;
}

ProcessorEntry Arm7Entry() {
    ProcessorEntry entry;
    entry.processorType = CThreadARM7::kProcessorType;
    return entry;
}

// The best round's seconds for decoding the whole block; the texts' length as a check sum.
double FrontEnd(const std::vector<std::uint8_t>& code, std::uint64_t& instructions) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->registerBlocks[CGenericThread::kMainContext] =
        std::vector<std::uint8_t>(CThreadARM7::kContextSize);
    CThreadARM7 thread(xq_test::model_thread::DefaultId(), comms, Arm7Entry(), nullptr, nullptr);
    CGenericDisassembler& front = thread.GetDisassembler();
    DisassemblyRequest request;
    request.address = TargetAddress(0, TargetAddress::kind_32);
    request.buffer = code.data();
    request.length = static_cast<std::uint32_t>(code.size());
    request.options = disassembly_options::kOpStrings;
    return xq_bench::best_timed_run(
        [&] {
            std::uint64_t textLength = 0;
            instructions = 0;
            DisassemblyResult result;
            for (std::uint32_t at = 0; at + 4 <= code.size(); at += result.size) {
                request.offset = at;
                result.Reset();
                front.Disassemble(request, result);
                textLength += result.lines[0].mnemonic.size() + result.lines[0].operands.size();
                ++instructions;
            }
            return textLength;
        },
        kRounds);
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("arm_front_end_bench");
        const std::vector<std::uint8_t> code = FixtureCode(dir.path());
        const std::string file = dir.path() + "/code.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(code.data()),
                   static_cast<std::streamsize>(code.size()));
        std::uint64_t instructions = 0;
        const double ours = FrontEnd(code, instructions);
        const double objdump = xq_bench::best_timed_shell(
            "arm-none-eabi-objdump -D -b binary -m arm -M reg-names-raw " + file + " > /dev/null",
            kRounds);
        const double rate = instructions / ours;
        const double theirs = (code.size() / 4) / objdump;
        std::printf("%llu instructions (%zu bytes of the ARM fixture repeated)\n",
                    static_cast<unsigned long long>(instructions), code.size());
        std::printf("Dis_Arm: %.3f s, %.0f instructions/s; objdump -D: %.3f s, %.0f "
                    "instructions/s\n",
                    ours, rate, objdump, theirs);
        std::printf("ratio to objdump %.2f (goal above %.1f): %s\n", rate / theirs, kGoal,
                    rate / theirs > kGoal ? "met" : "missed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "arm_front_end_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
