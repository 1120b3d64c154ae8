// The Korva disassembler over a 1 MiB image of words of every form of the test assembler's table
// (testing/korva_asm) with random fields, the words that decode on a Korva 2.1 core: the library
// object alone (korvadisasm::Disasm::Disassemble, each word with its eight-word window) and the
// Korva threads' front end (Dis_Korva over a model Korva 2 thread, the image its request buffer,
// each word a request at its offset, text asked for), beside mips-linux-gnu-objdump -d -j .text
// of the MIPS cross C library writing to /dev/null, in the same run; instructions per second,
// best of three rounds each. Goals: the front end at objdump's rate or better, the library alone
// three times it. Run by hand: build/release/bench/korva_disasm_bench

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/korva/dis_korva.h"
#include "debug/threads/korva/korva_qlv1_thread.h"
#include "korvasim/disasm/korva_dis_context.h"
#include "korvasim/korva_disasm.h"
#include "library/korva_config.h"
#include "testing/korva_asm/korva_asm.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kLibrary = "/usr/mips-linux-gnu/lib/libc.so.6";
constexpr int kRounds = 3;
constexpr double kLibraryGoal = 3.0;
constexpr double kFrontEndGoal = 1.0;
constexpr std::uint32_t kKorva2Mode = 0x200;
constexpr std::uint32_t kKorva2Type = 0x1300;
constexpr std::uint32_t kImageBase = 0x40000000;
constexpr std::size_t kImageWords = (1u << 20) / 4;

// Words of every form, round after round, that the disassembler takes as valid on the core.
std::vector<std::uint32_t> Image() {
    const unsigned revision = korva_asm::RevisionOf(0x02010000);
    korvadisasm::Disasm disasm;
    std::mt19937 random(138);
    std::vector<std::uint32_t> image;
    std::uint32_t window[8] = {};
    while (image.size() < kImageWords) {
        for (std::size_t form = 0; form < korva_asm::FormCount() && image.size() < kImageWords;
             ++form) {
            if ((korva_asm::FormRevisions(form) & revision) == 0)
                continue;
            window[4] = korva_asm::Generate(form, random);
            // Pair prefixes would make the next word the second half of an 8-byte instruction.
            if (window[4] == korvadisasm::kPairPrefix)
                continue;
            const korvadisasm::DisassemblyRecord record =
                disasm.Disassemble(window, TargetAddress(kImageBase, TargetAddress::kind_32),
                                   kKorva2Mode, 0, korvadisasm::RegisterReader());
            if ((record.flags & korvadisasm::kRecordNotDisassembled) == 0)
                image.push_back(window[4]);
        }
    }
    return image;
}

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
    ProcessorEntry processor;
    processor.processorType = kKorva2Type;
    processor.cpuInfo = boost::make_shared<targets::korva::config>(0x01019000, 0, 0, 0, 4);
    CThreadQLV1 thread(STPID::ForThread(xq_test::model_thread::DefaultId().corePart, 0),
                       boost::make_shared<xq_test::model_comms>(), processor, nullptr, nullptr);
    Dis_Korva frontEnd(thread);
    std::vector<std::uint8_t> bytes(image.size() * 4);
    std::memcpy(bytes.data(), image.data(), bytes.size());
    DisassemblyRequest request;
    request.address = TargetAddress(kImageBase, TargetAddress::kind_32);
    request.buffer = bytes.data();
    request.length = static_cast<std::uint32_t>(bytes.size());
    request.options = disassembly_options::kOpStrings;
    return BestWalk(image.size(), [&](std::size_t at) {
        request.offset = static_cast<std::uint32_t>(4 * at);
        DisassemblyResult result;
        frontEnd.Disassemble(request, result);
        return result.lines[0].mnemonic.size();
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
        const std::vector<std::uint32_t> image = Image();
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
