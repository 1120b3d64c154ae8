// The MIPS disassembly engine over the .text of the MIPS cross C library as a block of memory,
// beside mips-linux-gnu-objdump -d -j .text of the library writing to /dev/null, in the same run;
// instructions per second, best of three rounds each. The goal is at least three times
// objdump's rate. The same engine's nanoMIPS path over a block of every pool slot of the nanoMIPS
// tables with random fillings of their open bits (nothing else decodes nanoMIPS at speed) has the
// same goal against objdump's MIPS32 rate. The MIPS threads' front end (Dis_MIPS, over a MIPS32
// thread of a model target) decodes the same .text handed in as its request buffer, each
// instruction a request at its offset, text and flow flags asked for; its goal is to be faster
// than objdump. The MIPS16e half: the engine over the MIPS16e .text of the disassemblers'
// fixtures (gcc -mips16 code and gas MIPS16e2 and MIPS16e forms, both byte orders), beside
// mips-linux-gnu-objdump -d of the same sections; and, since a fixture's few hundred
// instructions measure little but objdump's start, over those sections repeated to about a
// megabyte beside objdump -D -b binary -m mips:16 of the same block; goal at least three times
// objdump's rate. The microMIPS half: the engine over the big-endian microMIPS fixtures' .text
// (compiled and assembled, repeated to about a megabyte) beside objdump -D -b binary -m
// mips:micromips of the same bytes, with the same goal. Run by hand:
// build/release/bench/mips_disasm_bench

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "debug/threads/mips/dis_mips.h"
#include "disasm/isa_mode_text.h"
#include "disasm/mips_disasm.h"
#include "disasm/nanomips/nanomips_decoder.h"
#include "fuzz/mips_model_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kLibrary = "/usr/mips-linux-gnu/lib/libc.so.6";
constexpr int kRounds = 3;
constexpr double kGoal = 3.0;
constexpr double kFrontEndGoal = 1.0;

class block_model : public disasm::model {
public:
    explicit block_model(std::vector<std::uint8_t> code, std::uint32_t mode = disasm::IsaMips32,
                         bool bigEndian = true)
        : code_(std::move(code)), mode_(mode), bigEndian_(bigEndian) {}
    variant read_register(std::uint32_t) override {
        throw std::runtime_error("No registers are available when disassembling in-memory");
    }
    int big_endian() override { return bigEndian_ ? 1 : 0; }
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
    std::uint32_t isa_mode(const TargetAddress&) override { return mode_; }
    std::uint32_t address_size() override { return TargetAddress::kind_32; }
    std::string symbol_text(const std::string& text, std::uint32_t, std::uint32_t) override {
        return text;
    }
    const targets::cpu_info* cpu_info() override { return nullptr; }

private:
    std::vector<std::uint8_t> code_;
    std::uint32_t mode_;
    bool bigEndian_;
};

std::vector<std::uint8_t> LibraryText(const std::string& dir) {
    const std::string out = dir + "/text.bin";
    xq_bench::timed_shell(std::string("mips-linux-gnu-objcopy -O binary -j .text ") + kLibrary +
                          " " + out);
    std::ifstream in(out, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every slot of the nanoMIPS pools that is not a pool, with random fillings of the bits it leaves
// open, as big-endian halfwords, repeated to about a megabyte.
std::vector<std::uint8_t> NanoMipsSweep() {
    std::vector<std::uint8_t> one;
    std::mt19937_64 random(134);
    std::vector<std::pair<const disasm::NanoMipsPoolEntry*, int>> pools{
        {disasm::NanoMipsTopPool, disasm::NanoMipsTopPoolCount}};
    for (std::size_t k = 0; k < pools.size(); ++k) {
        for (int i = 0; i < pools[k].second; ++i) {
            const disasm::NanoMipsPoolEntry& e = pools[k].first[i];
            if (e.kind == disasm::Pool) {
                pools.emplace_back(e.sub_pool, e.sub_pool_count);
                continue;
            }
            for (int n = 0; n < 4; ++n) {
                const std::uint64_t word = e.value | (random() & ~e.mask);
                for (int h = e.size_bits / 16 - 1; h >= 0; --h) {
                    one.push_back(static_cast<std::uint8_t>(word >> (16 * h + 8)));
                    one.push_back(static_cast<std::uint8_t>(word >> (16 * h)));
                }
            }
        }
    }
    std::vector<std::uint8_t> code;
    while (code.size() < (1u << 20)) {
        code.insert(code.end(), one.begin(), one.end());
    }
    return code;
}

#ifdef XQ_COMPRESSED_FIXTURES_MANIFEST
// The .text of the big-endian microMIPS fixtures, one after another, repeated to about a
// megabyte; written to the scratch folder as micromips.bin for objdump.
std::vector<std::uint8_t> MicroMipsFixtureText(const std::string& dir) {
    std::ifstream manifest(XQ_COMPRESSED_FIXTURES_MANIFEST);
    std::string name, path, order, isa, machine, options;
    std::vector<std::uint8_t> one;
    while (manifest >> name >> path >> order >> isa >> machine >> options) {
        if (isa.rfind("micromips", 0) != 0 || order != "be") {
            continue;
        }
        const std::string out = dir + "/" + name + ".bin";
        xq_bench::timed_shell("mips-linux-gnu-objcopy -O binary -j .text " + path + " " + out);
        std::ifstream in(out, std::ios::binary);
        one.insert(one.end(), std::istreambuf_iterator<char>(in), {});
    }
    if (one.empty()) {
        throw std::runtime_error("no microMIPS fixtures in " +
                                 std::string(XQ_COMPRESSED_FIXTURES_MANIFEST));
    }
    std::vector<std::uint8_t> code;
    while (code.size() < (1u << 20)) {
        code.insert(code.end(), one.begin(), one.end());
    }
    std::ofstream(dir + "/micromips.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(code.data()),
               static_cast<std::streamsize>(code.size()));
    return code;
}
#endif

// The best of the rounds' seconds for walking a block: decode(at, textLength) decodes the
// instruction at the offset, adds its text's length to the check sum and answers its size.
template <class Decode>
double BestWalk(std::size_t size, std::uint64_t& instructions, Decode decode) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t textLength = 0;
        instructions = 0;
        for (std::uint64_t at = 0; at < size; ++instructions) {
            at += decode(at, textLength);
        }
        best = std::min(best, xq_bench::seconds_since(start));
        if (textLength == 0) {
            throw std::runtime_error("no text");
        }
    }
    return best;
}

// The engine over the whole block.
double Engine(const std::vector<std::uint8_t>& code, std::uint64_t& instructions,
              std::uint32_t mode = disasm::IsaMips32, bool bigEndian = true) {
    block_model memory(code, mode, bigEndian);
    const boost::shared_ptr<disasm::disassembler> engine = disasm::CreateMipsDisassembler();
    return BestWalk(code.size(), instructions, [&](std::uint64_t at, std::uint64_t& textLength) {
        const disasm::instruction result =
            engine->disassemble(memory, TargetAddress(at, TargetAddress::kind_32), 0);
        textLength += result.lines[0].mnemonic.size() + result.lines[0].operands.size();
        return result.size;
    });
}

// The front end over the block as one request buffer, big-endian code at kseg0, each
// instruction a request at its offset (to the last whole word).
double FrontEnd(const std::vector<std::uint8_t>& code, std::uint64_t& instructions) {
    fuzz::mips_model_thread& target = fuzz::mips_model_thread::OfOrder(false);
    Dis_MIPS frontEnd(target.thread);
    DisassemblyRequest request;
    request.address = TargetAddress(0x80000000u, target.thread.addressKind());
    request.buffer = code.data();
    request.length = static_cast<std::uint32_t>(code.size());
    request.options = disassembly_options::kOpStrings;
    return BestWalk(code.size() / 4 * 4, instructions,
                    [&](std::uint64_t at, std::uint64_t& textLength) {
                        request.offset = static_cast<std::uint32_t>(at);
                        DisassemblyResult result;
                        frontEnd.Disassemble(request, result);
                        textLength += result.lines[0].mnemonic.size();
                        return std::uint64_t{result.size};
                    });
}

struct mips16_fixture {
    std::string path;
    bool bigEndian;
    std::uint32_t mode;
    std::vector<std::uint8_t> text;
};

// The MIPS16e fixtures of the compressed manifest (name, path, byte order, ISA text, ...).
std::vector<mips16_fixture> Mips16Fixtures(const std::string& dir) {
    std::ifstream manifest(XQ_COMPRESSED_FIXTURES_MANIFEST);
    std::vector<mips16_fixture> fixtures;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name, path, order, isa;
        if (!(fields >> name >> path >> order >> isa) || isa.rfind("mips16", 0) != 0) {
            continue;
        }
        const std::string out = dir + "/" + name + ".bin";
        xq_bench::timed_shell("mips-linux-gnu-objcopy -O binary -j .text " + path + " " + out);
        std::ifstream in(out, std::ios::binary);
        fixtures.push_back({path, order == "be", disasm::ParseIsaFormat(isa),
                            std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    if (fixtures.empty()) {
        throw std::runtime_error("no MIPS16e fixtures in " +
                                 std::string(XQ_COMPRESSED_FIXTURES_MANIFEST));
    }
    return fixtures;
}

void Report(const char* what, std::uint64_t instructions, double ours, double objdump) {
    const double rate = instructions / ours;
    const double theirs = instructions / objdump;
    std::printf("%s: %llu instructions; mips_disasm %.4f s, %.0f instructions/s; objdump %.4f s, "
                "%.0f instructions/s; ratio %.2f (goal at least %.1f): %s\n",
                what, static_cast<unsigned long long>(instructions), ours, rate, objdump, theirs,
                rate / theirs, kGoal, rate / theirs >= kGoal ? "met" : "missed");
}

// The MIPS16e fixtures as objdump lists them from their objects, and repeated as one raw block.
void Mips16e(const std::string& dir) {
    const std::vector<mips16_fixture> fixtures = Mips16Fixtures(dir);
    std::uint64_t instructions = 0;
    double ours = 0;
    std::string objects;
    std::vector<std::uint8_t> block;
    for (const mips16_fixture& f : fixtures) {
        std::uint64_t count = 0;
        ours += Engine(f.text, count, f.mode, f.bigEndian);
        instructions += count;
        objects += " " + f.path;
        if (f.bigEndian) {
            block.insert(block.end(), f.text.begin(), f.text.end());
        }
    }
    const double objdump = xq_bench::best_timed_shell(
        "mips-linux-gnu-objdump -d -z -j .text" + objects + " > /dev/null", kRounds);
    Report("MIPS16e fixtures' .text", instructions, ours, objdump);

    std::vector<std::uint8_t> repeated;
    while (repeated.size() < (1u << 20)) {
        repeated.insert(repeated.end(), block.begin(), block.end());
    }
    const std::string raw = dir + "/mips16e.bin";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(repeated.data()),
               static_cast<std::streamsize>(repeated.size()));
    std::uint64_t lines = 0;
    const double engine = Engine(repeated, lines, disasm::IsaMips16e2);
    const double dump = xq_bench::best_timed_shell(
        "mips-linux-gnu-objdump -D -z -b binary -m mips:16 -EB " + raw + " > /dev/null", kRounds);
    Report("MIPS16e .text repeated to 1 MiB", lines, engine, dump);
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
        std::uint64_t frontEndInstructions = 0;
        const double frontEnd = FrontEnd(code, frontEndInstructions);
        const double frontEndRate = frontEndInstructions / frontEnd;
        std::printf("Dis_MIPS: %llu instructions in %.3f s, %.0f instructions/s; ratio to "
                    "objdump %.2f (goal above %.1f): %s\n",
                    static_cast<unsigned long long>(frontEndInstructions), frontEnd, frontEndRate,
                    frontEndRate / theirs, kFrontEndGoal,
                    frontEndRate / theirs > kFrontEndGoal ? "met" : "missed");
        std::uint64_t nanoLines = 0;
        const double nano = Engine(NanoMipsSweep(), nanoLines, disasm::IsaNanoMips);
        const double nanoRate = nanoLines / nano;
        std::printf("nanoMIPS: %llu lines in %.3f s, %.0f lines/s; ratio to objdump's MIPS32 rate "
                    "%.2f (goal at least %.1f): %s\n",
                    static_cast<unsigned long long>(nanoLines), nano, nanoRate, nanoRate / theirs,
                    kGoal, nanoRate / theirs >= kGoal ? "met" : "missed");
        Mips16e(dir.path());
#ifdef XQ_COMPRESSED_FIXTURES_MANIFEST
        const std::vector<std::uint8_t> micromips = MicroMipsFixtureText(dir.path());
        std::uint64_t microLines = 0;
        const double micro = Engine(micromips, microLines, disasm::IsaMicroMips64 | disasm::AseDsp);
        const double microObjdump = xq_bench::best_timed_shell(
            "mips-linux-gnu-objdump -D -b binary -m mips:micromips -EB " + dir.path() +
                "/micromips.bin > /dev/null",
            kRounds);
        const double microRate = microLines / micro;
        const double microTheirs = microLines / microObjdump;
        std::printf("microMIPS: %llu instructions in %.3f s, %.0f instructions/s; objdump -D: "
                    "%.3f s, %.0f instructions/s; ratio %.2f (goal at least %.1f): %s\n",
                    static_cast<unsigned long long>(microLines), micro, microRate, microObjdump,
                    microTheirs, microRate / microTheirs, kGoal,
                    microRate / microTheirs >= kGoal ? "met" : "missed");
#endif
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mips_disasm_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
