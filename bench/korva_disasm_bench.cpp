// The Korva disassembler over a 1 MiB image of words of every form of the test assembler's table
// (testing/korva_asm) with random fields, the words that decode on a Korva 2.1 core: the library
// object alone (korvadisasm::Disasm::Disassemble, each word with its eight-word window) and the
// Korva threads' front end (Dis_Korva over a model Korva 2 thread, the image its request buffer,
// each word a request at its offset, text asked for), beside mips-linux-gnu-objdump -d -j .text
// of the MIPS cross C library writing to /dev/null, in the same run; instructions per second,
// best of three rounds each. Goals: the front end at objdump's rate or better, the library alone
// three times it. Run by hand: build/release/bench/korva_disasm_bench

#include "bench/korva_disasm_image.h"
#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "korvasim/disasm/korva_dis_context.h"
#include "korvasim/korva_disasm.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kLibrary = "/usr/mips-linux-gnu/lib/libc.so.6";
constexpr int kRounds = 3;
constexpr double kLibraryGoal = 3.0;
constexpr double kFrontEndGoal = 1.0;
using xq_bench::kKorva2Mode;
constexpr std::uint32_t kImageBase = xq_bench::kKorvaImageBase;

template <class Decode>
double BestWalk(std::size_t words, Decode decode) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t textLength = 0;
        for (std::size_t at = 0; at < words; ++at)
            textLength += decode(at);
        best = std::min(best, xq_bench::seconds_since(start));
        if (textLength == 0)
            throw std::runtime_error("no text");
    }
    return best;
}

double Library(const std::vector<std::uint32_t>& image) {
    korvadisasm::Disasm disasm;
    const korvadisasm::RegisterReader reader;
    return BestWalk(image.size(), [&](std::size_t at) {
        std::uint32_t window[8];
        for (std::size_t i = 0; i < 8; ++i) {
            const std::size_t k = at + i;
            window[i] = k >= 4 && k - 4 < image.size() ? image[k - 4] : 0xFFFFFFFFu;
        }
        const korvadisasm::DisassemblyRecord record =
            disasm.Disassemble(window, TargetAddress(kImageBase + 4 * at, TargetAddress::kind_32),
                               kKorva2Mode, 0, reader);
        return record.lines[0].text.size();
    });
}

// The disassembler's entry alone, set up once: what the library object adds is the rest.
double Entry(const std::vector<std::uint32_t>& image) {
    korvadisasm::Disasm disasm;
    disasm.Configure(kImageBase, kKorva2Mode);
    korvadisasm::KORVADISCONTEXT* dis = &disasm.context()->disasm;
    char line[korvadisasm::kLineSize];
    return BestWalk(image.size(), [&](std::size_t at) {
        for (std::size_t i = 0; i < 8; ++i) {
            const std::size_t k = at + i;
            dis->window[i] = k >= 4 && k - 4 < image.size() ? image[k - 4] : 0xFFFFFFFFu;
        }
        dis->inst = dis->window[4];
        dis->address = kImageBase + 4 * static_cast<std::uint32_t>(at);
        korvadisasm::KorvaDisResetTiming(dis);
        korvadisasm::KorvaDisInst(line, dis);
        return std::strlen(line);
    });
}

double FrontEnd(const std::vector<std::uint32_t>& image) {
    xq_bench::KorvaFrontEnd frontEnd(image, disassembly_options::kOpStrings);
    return BestWalk(image.size(), [&](std::size_t at) {
        return frontEnd.Disassemble(at).lines[0].mnemonic.size();
    });
}

std::uint64_t LibraryTextWords(const std::string& dir) {
    const std::string out = dir + "/text.bin";
    xq_bench::timed_shell(std::string("mips-linux-gnu-objcopy -O binary -j .text ") + kLibrary +
                          " " + out);
    struct stat status {};
    if (stat(out.c_str(), &status) != 0 || status.st_size == 0)
        throw std::runtime_error("no .text from " + std::string(kLibrary));
    return static_cast<std::uint64_t>(status.st_size) / 4;
}

void Report(const char* what, std::size_t words, double seconds, double theirs, double goal) {
    const double rate = words / seconds;
    std::printf("%s: %zu instructions in %.3f s, %.0f instructions/s; ratio to objdump %.2f "
                "(goal at least %.1f): %s\n",
                what, words, seconds, rate, rate / theirs, goal,
                rate / theirs >= goal ? "met" : "missed");
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("korva_disasm_bench");
        const std::uint64_t objdumpWords = LibraryTextWords(dir.path());
        const std::vector<std::uint32_t> image = xq_bench::KorvaImage();
        const double objdump = xq_bench::best_timed_shell(
            std::string("mips-linux-gnu-objdump -d -j .text ") + kLibrary + " > /dev/null",
            kRounds);
        const double theirs = objdumpWords / objdump;
        std::printf("objdump -d of %s: %llu instructions in %.3f s, %.0f instructions/s\n",
                    kLibrary, static_cast<unsigned long long>(objdumpWords), objdump, theirs);
        Report("korvadisasm::Disasm", image.size(), Library(image), theirs, kLibraryGoal);
        const double entry = Entry(image);
        std::printf("KorvaDisInst alone: %.3f s, %.0f instructions/s\n", entry,
                    image.size() / entry);
        Report("Dis_Korva", image.size(), FrontEnd(image), theirs, kFrontEndGoal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva_disasm_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
