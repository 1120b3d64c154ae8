// The Korva simulator's set-up for one flow-target evaluation: the context initialisation and
// the load of the thread's live registers through the register access (CT.0 .. CT.31 privileged,
// then D0, D1, A0 and A1, each file filled by one call of a register callback from the values in
// hand, then the rewrite of TXENABLE), beside a plain copy of the context record, in the same
// run, and the same set-up through the disassembler's register reader (one read per register
// file, and for comparison a reader without runs: one read per register). It runs once per flow
// target of every Korva disassembly; goal: at most twice the copy. Each side runs five rounds,
// interleaved, and the best counts; times are the thread's processor time, so that a loaded
// machine's waits do not count. The loaded registers are checked against the thread's first.
// Beside them, the whole evaluation (EvaluateInstruction: set-up, register load, the step and the
// word's length) per instruction over a word of every group; goal: at most 2 us per evaluation.
// Last, Dis_Korva over the Korva disassembler benchmark's image with text alone and with flow
// targets (the tracing option, each flow-control word evaluated on the model thread's registers),
// best of three rounds each; goal: flow targets at most four times the text-only time.
//   build/release/bench/korva_iss_bench [evaluations per round]

#include "bench/korva_disasm_image.h"
#include "korvasim/korva_flow_target.h"
#include "korvasim/library_context.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_register_access.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include <time.h>

namespace {

// A thread's live registers, as the register reader of the disassembler would give them.
struct LiveThread {
    std::uint32_t ct[32];
    std::uint32_t d0[32], d1[32], a0[16], a1[16];
};

// The live registers in hand: a register callback that fills each register file from them
// directly, so that the set-up's figure is the simulator's own (the context initialisation and
// the register access), without the disassembler's reader.
const LiveThread* gLiveThread = nullptr;

std::uint32_t LiveRegisterCallback(const korvadisasm::RegisterReader*, std::uint32_t unit,
                                   std::uint32_t first, std::uint32_t count,
                                   std::uint32_t* values) {
    const LiveThread& t = *gLiveThread;
    const std::uint32_t* file = nullptr;
    std::uint32_t size = 32;
    switch (unit) {
    case kPelnoxUnitD0:
        file = t.d0;
        break;
    case kPelnoxUnitD1:
        file = t.d1;
        break;
    case kPelnoxUnitA0:
        file = t.a0;
        size = 16;
        break;
    case kPelnoxUnitA1:
        file = t.a1;
        size = 16;
        break;
    default:
        return 0;
    }
    if (first >= size || count > size - first)
        return 0;
    std::memcpy(values, file + first, count * sizeof *values);
    return count == 32 ? ~0u : (1u << count) - 1;
}

// The thread's registers by the disassembler's register index (0..31 CT, 48..63 A0, 64..79 A1,
// 80..111 D0, 112..143 D1), one at a time, and with runs when asked.
struct IndexedThread {
    explicit IndexedThread(const LiveThread& t) {
        std::memcpy(registers, t.ct, sizeof t.ct);
        std::memcpy(registers + 48, t.a0, sizeof t.a0);
        std::memcpy(registers + 64, t.a1, sizeof t.a1);
        std::memcpy(registers + 80, t.d0, sizeof t.d0);
        std::memcpy(registers + 112, t.d1, sizeof t.d1);
    }
    static bool Held(std::uint32_t index) { return index < 32 || (index >= 48 && index < 144); }

    std::uint32_t registers[144] = {};
};

korvadisasm::RegisterReader ReaderOf(const IndexedThread& t, bool withRuns) {
    korvadisasm::RegisterReader::One one = [&t](std::uint32_t index) -> integer_variant {
        if (!IndexedThread::Held(index))
            return integer_variant();
        return integer_variant(t.registers[index]);
    };
    if (!withRuns)
        return one;
    return korvadisasm::RegisterReader(
        one, [&t](std::uint32_t first, std::uint32_t count, std::uint32_t* values) {
            std::uint32_t read = 0;
            for (std::uint32_t n = 0; n < count; ++n) {
                if (IndexedThread::Held(first + n)) {
                    values[n] = t.registers[first + n];
                    read |= 1u << n;
                }
            }
            return read;
        });
}

double ThreadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double NanosecondsPerRound(std::size_t rounds, const std::function<void()>& one) {
    const double start = ThreadNanoseconds();
    for (std::size_t i = 0; i < rounds; ++i) {
        one();
    }
    return (ThreadNanoseconds() - start) / static_cast<double>(rounds);
}

// The front end over the image with the request options: the best of three rounds' processor
// seconds, and the words that came out as calls, returns or branches (the bits the evaluation
// gives).
constexpr std::uint32_t kFlowBits =
    korvadisasm::kRecordCall | korvadisasm::kRecordReturn | korvadisasm::kRecordBranch;

struct FrontEndWalk {
    double seconds = 1e30;
    std::size_t flows = 0;
};

FrontEndWalk WalkFrontEnd(const std::vector<std::uint32_t>& image, std::uint32_t options) {
    xq_bench::KorvaFrontEnd frontEnd(image, options);
    FrontEndWalk walk;
    for (int round = 0; round < 3; ++round) {
        std::size_t flows = 0;
        std::size_t text = 0;
        const double start = ThreadNanoseconds();
        for (std::size_t at = 0; at < image.size(); ++at) {
            const DisassemblyResult result = frontEnd.Disassemble(at);
            text += result.lines[0].mnemonic.size();
            if (result.flowFlags & kFlowBits)
                ++flows;
        }
        walk.seconds = std::min(walk.seconds, (ThreadNanoseconds() - start) / 1e9);
        if (text == 0)
            throw std::runtime_error("no text");
        walk.flows = flows;
    }
    return walk;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t rounds = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
    LiveThread t{};
    for (std::uint32_t i = 0; i < 32; ++i) {
        t.d0[i] = 0xD0000000 + i;
        t.d1[i] = 0xD1000000 + i;
    }
    for (std::uint32_t i = 0; i < 16; ++i) {
        t.a0[i] = 0xA0000000 + i;
        t.a1[i] = 0xA1000000 + i;
    }
    // A stopped, privileged thread 1 of configuration 0, as the debugger disassembles it.
    t.ct[0] = 0x2010100;
    t.ct[1] = 0x1;
    t.ct[2] = 0x2000A;
    t.ct[4] = 0x1000;
    t.ct[29] = 0x3F00;
    t.ct[30] = 0x5000;

    LibraryContextPtr context = CreateLibraryContext();
    LibraryContextPtr copy = CreateLibraryContext();
    KORVAMARLSTONECONTEXT* k = context.get();
    KORVAMARLSTONECONTEXT* c = copy.get();

    const IndexedThread indexed(t);
    const korvadisasm::RegisterReader reader = ReaderOf(indexed, true);
    const korvadisasm::RegisterReader oneByOne = ReaderOf(indexed, false);
    gLiveThread = &t;
    // Each way of loading gives the thread's registers.
    const korvadisasm::RegisterReader* readers[] = {nullptr, &reader, &oneByOne};
    for (const korvadisasm::RegisterReader* r : readers) {
        LoadEvaluation(k, 0, 1, 0x80001000, r, r ? RegisterBlockCallback : LiveRegisterCallback,
                       t.ct);
        for (std::uint32_t i = 0; i < 32; ++i) {
            if (k->aulD0[i] != t.d0[i] || k->aulD1[i] != t.d1[i] ||
                (i < 16 && (k->aulA0[i] != t.a0[i] || k->aulA1[i] != t.a1[i]))) {
                std::fprintf(stderr, "korva_iss_bench: register %u not loaded\n", i);
                return 1;
            }
        }
        if (PelnoxReadCT(k, 0) != 0x2010101 || k->ulPriv != 1 || k->aulCT[29] != 0x3F00) {
            std::fprintf(stderr, "korva_iss_bench: control registers not loaded\n");
            return 1;
        }
    }

    double best[4] = {1e30, 1e30, 1e30, 1e30};
    for (int round = 0; round < 5; ++round) {
        best[0] =
            std::min(best[0], NanosecondsPerRound(rounds, [&] {
                         LoadEvaluation(k, 0, 1, 0x80001000, nullptr, LiveRegisterCallback, t.ct);
                         asm volatile("" : : "r"(k) : "memory");
                     }));
        best[2] =
            std::min(best[2], NanosecondsPerRound(rounds, [&] {
                         LoadEvaluation(k, 0, 1, 0x80001000, &reader, RegisterBlockCallback, t.ct);
                         asm volatile("" : : "r"(k) : "memory");
                     }));
        best[3] = std::min(best[3], NanosecondsPerRound(rounds, [&] {
                               LoadEvaluation(k, 0, 1, 0x80001000, &oneByOne, RegisterBlockCallback,
                                              t.ct);
                               asm volatile("" : : "r"(k) : "memory");
                           }));
        best[1] = std::min(best[1], NanosecondsPerRound(rounds, [&] {
                               std::memcpy(c, k, sizeof *k);
                               asm volatile("" : : "r"(c) : "memory");
                           }));
    }
    // The copy shares the context's form table: it is the context's to free.
    c->encoder = PyrnEncState{};
    // A word of every group, the branch not to itself (that one is a marker request).
    const std::uint32_t words[] = {0x00000000, 0x10000000, 0x20000000, 0x30000000,
                                   0x40000000, 0x50000000, 0x60000000, 0x70000000,
                                   0x80000000, 0x90000000, 0xA0000040, 0xB0000000,
                                   0xC0000000, 0xD0000000, 0xE0000000, 0xF1000001};
    double evaluation = 1e30;
    std::uint32_t sink = 0;
    for (int round = 0; round < 5; ++round) {
        std::size_t i = 0;
        evaluation = std::min(evaluation, NanosecondsPerRound(rounds / 4, [&] {
                                  std::uint32_t next = 0;
                                  const std::uint32_t word = words[i++ & 15];
                                  sink += EvaluateInstruction(k, &next, word >> 28 == 15 ? 1 : 0, 1,
                                                              0x80001000, word, &reader,
                                                              RegisterBlockCallback, t.ct);
                                  sink += next;
                              }));
    }
    std::printf("%-40s %10.1f ns (goal at most 2000: %s)\n", "evaluation of one instruction",
                evaluation, evaluation <= 2000 ? "met" : "missed");
    if (sink == 0xFFFFFFFF)
        std::printf("\n");
    const double ratio = best[0] / best[1];
    std::printf("context record: %zu bytes\n", sizeof *k);
    std::printf("%-40s %10.1f ns\n", "set-up and register load", best[0]);
    std::printf("%-40s %10.1f ns\n", "copy of the context record", best[1]);
    std::printf("ratio %.2f (goal at most 2): %s\n", ratio, ratio <= 2 ? "met" : "missed");
    std::printf("%-40s %10.1f ns (%.2f times the copy)\n", "the same through the register reader",
                best[2], best[2] / best[1]);
    std::printf("%-40s %10.1f ns (%.2f times the copy)\n", "through a reader without runs", best[3],
                best[3] / best[1]);

    try {
        const std::vector<std::uint32_t> image = xq_bench::KorvaImage();
        const FrontEndWalk text = WalkFrontEnd(image, disassembly_options::kOpStrings);
        const FrontEndWalk traced =
            WalkFrontEnd(image, disassembly_options::kOpStrings | disassembly_options::kTracing);
        if (text.flows != 0 || traced.flows == 0) {
            std::fprintf(stderr, "korva_iss_bench: %zu flow words without tracing, %zu with\n",
                         text.flows, traced.flows);
            return 1;
        }
        const double words = static_cast<double>(image.size());
        std::printf("Dis_Korva text only: %zu instructions in %.3f s, %.0f instructions/s\n",
                    image.size(), text.seconds, words / text.seconds);
        std::printf("Dis_Korva with flow targets: %zu instructions (%zu calls, returns or "
                    "branches) in %.3f s, "
                    "%.0f instructions/s\n",
                    image.size(), traced.flows, traced.seconds, words / traced.seconds);
        const double traceRatio = traced.seconds / text.seconds;
        std::printf("ratio %.2f (goal at most 4): %s\n", traceRatio,
                    traceRatio <= 4 ? "met" : "missed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva_iss_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
