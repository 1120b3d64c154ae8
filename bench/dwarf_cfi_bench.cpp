// The CFA and $ra rules at every instruction address of a large -O2 program, in address order
// and in random order, beside readelf --debug-dump=frames-interp and llvm-dwarfdump-14
// --debug-frame writing to /dev/null, in the same run. The program is generated when the
// benchmark runs (the call-frame tests' generator of many functions of varied frames) and
// compiled with .debug_frame only. Our time includes building the FDE map. The goal is, in
// address order, at most readelf's time. Run by hand: build/release/bench/dwarf_cfi_bench

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "symbols/dwarf/cfi/dwarf2_frames.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace {

// The function count goes to the generator and into the printed summary, the round count applies
// to our reader and to both tools, and the goal is the highest ratio to readelf's time that counts
// as met.
constexpr int kFunctions = 6000;
constexpr int kRounds = 5;
constexpr double kGoal = 1.0;

// A file that can't be opened yields an empty vector, which main turns into an error. The braces
// pick the iterator-pair constructor, since stream iterators don't convert to bytes.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one run over the addresses found. The three counts let main compare the two orders; the
// last field is a size ratio that has nothing to do with timing.
struct Answers {
    std::uint64_t addresses = 0;
    std::uint64_t with_cfa = 0;
    std::uint64_t with_ra = 0;
    double bytes_per_instruction_byte = 0;
};

// The best of a few rounds: a new reader each round, its map built, then every address asked.
double ours(const std::vector<std::uint8_t>& frame, bool shuffled, Answers& answers) {
    // This first reader, outside the timing, gathers the addresses to ask for and measures the
    // tables. Unshuffled, the addresses keep the order of its map.
    std::vector<std::uint64_t> addresses;
    {
        symbols::CDWARF2Frames frames(nullptr, 5, 8, true, false, frame.data(), frame.size(),
                                      nullptr, 0, nullptr);
        frames.SetProducer(1);
        std::uint64_t held = 0;
        std::uint64_t instructions = 0;
        for (const auto& entry : frames.Raw().Map()) {
            // MIPS instructions are four bytes and the high end is exclusive: an entry from 0x1000
            // to 0x1010 gives 0x1000, 0x1004, 0x1008 and 0x100c.
            for (std::uint64_t a = entry.low; a < entry.high; a += 4)
                addresses.push_back(a);
            held += symbols::TableBytes(frames.fde_locations(entry.low));
            // The FDE's instructions: its length less the fixed fields.
            instructions += symbols::DWARF2Defs::FieldAt<std::uint32_t>(
                                entry.record.fde, !symbols::DWARF2Defs::HostIsBigEndian()) -
                            12;
        }
        answers.bytes_per_instruction_byte = double(held) / double(instructions);
    }
    // The fixed seed repeats the same order from run to run with the same library.
    if (shuffled)
        std::shuffle(addresses.begin(), addresses.end(), std::mt19937(78));
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        // The clock starts before the constructor so that building the map is paid for in every
        // round.
        const auto start = std::chrono::steady_clock::now();
        symbols::CDWARF2Frames frames(nullptr, 5, 8, true, false, frame.data(), frame.size(),
                                      nullptr, 0, nullptr);
        frames.SetProducer(1);
        Answers counted;
        for (std::uint64_t a : addresses) {
            // A rule without operands counts as no rule; each comparison adds 0 or 1. Register 31
            // below is $ra in the MIPS DWARF numbering.
            counted.with_cfa += frames.CFARule(a).OperandCount() != 0;
            counted.with_ra += frames.RegisterRule(31, a).OperandCount() != 0;
        }
        counted.addresses = addresses.size();
        best = std::min(best, xq_bench::seconds_since(start));
        // The whole struct is replaced on the next line, so the ratio measured before the rounds
        // has to be carried over or it would fall back to zero.
        counted.bytes_per_instruction_byte = answers.bytes_per_instruction_byte;
        answers = counted;
    }
    return best;
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("dwarf_cfi_bench");
        const std::string source = dir.path() + "/many.c";
        const std::string program = dir.path() + "/many.elf";
        const std::string frame_file = dir.path() + "/debug_frame.bin";
        // XQ_CFI_GENERATOR must expand to a string literal, as it is joined to its neighbours at
        // compile time.
        xq_bench::timed_shell("python3 " XQ_CFI_GENERATOR " " + source + " " +
                              std::to_string(kFunctions));
        // Without asynchronous unwind tables, -g puts the frame data in .debug_frame instead of
        // .eh_frame.
        xq_bench::timed_shell("mips-linux-gnu-gcc -nostdlib -ffreestanding -static -fno-pic "
                              "-mno-abicalls -Wl,-e,_start -g -O2 -fno-asynchronous-unwind-tables "
                              "-o " +
                              program + " " + source);
        // The extra output name keeps llvm-objcopy from rewriting the program that the tools read
        // later.
        xq_bench::timed_shell("llvm-objcopy-14 --dump-section .debug_frame=" + frame_file + " " +
                              program + " " + dir.path() + "/copy.elf");
        const std::vector<std::uint8_t> frame = read_file(frame_file);
        if (frame.empty())
            throw std::runtime_error("no .debug_frame");
        Answers in_order;
        Answers random;
        const double ordered = ours(frame, false, in_order);
        const double shuffled = ours(frame, true, random);
        const double readelf = xq_bench::best_timed_shell(
            "readelf --debug-dump=frames-interp " + program + " > /dev/null", kRounds);
        const double dwarfdump = xq_bench::best_timed_shell(
            "llvm-dwarfdump-14 --debug-frame " + program + " > /dev/null", kRounds);
        // Lookup order must not change the answers. Only the totals are compared, and a difference
        // stops the run before any figures are printed.
        if (random.with_cfa != in_order.with_cfa || random.with_ra != in_order.with_ra)
            throw std::runtime_error("random order answers differ from address order");
        std::printf("%d functions, %llu addresses (%llu with a CFA rule, %llu with a $ra rule)\n",
                    kFunctions, static_cast<unsigned long long>(in_order.addresses),
                    static_cast<unsigned long long>(in_order.with_cfa),
                    static_cast<unsigned long long>(in_order.with_ra));
        std::printf("address order: %.4f s, random order: %.4f s, readelf "
                    "--debug-dump=frames-interp: %.4f s, llvm-dwarfdump --debug-frame: %.4f s\n",
                    ordered, shuffled, readelf, dwarfdump);
        std::printf("address order / readelf %.3f (goal %.3f): %s; random order / readelf %.3f; "
                    "address order / llvm-dwarfdump %.3f\n",
                    ordered / readelf, kGoal, ordered / readelf <= kGoal ? "met" : "missed",
                    shuffled / readelf, ordered / dwarfdump);
        std::printf("tables hold %.1f bytes per byte of call-frame instructions\n",
                    in_order.bytes_per_instruction_byte);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dwarf_cfi_bench: %s\n", e.what());
        return 1;
    }
    // A missed goal is only printed; the exit status is 1 just for an exception.
    return 0;
}
