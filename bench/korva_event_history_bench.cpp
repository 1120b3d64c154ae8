// The event history of a Korva target built from a raw trace of 10^7 records through the raw
// data cache, as a trace load does, beside dd copying the same raw file in blocks of the size
// the cache reads in; then the cached reload (a second load that reuses the cache files). Goals:
// the build at most four times dd's time, the reload at most a tenth of the build. Each side
// runs three rounds and the best counts; everything lives in a scratch directory below /tmp.
// For scale, dd also writes as many bytes as the build's cache files hold.
//
// The raw file is one block of the encoder's records written over and over: four hardware
// threads interleaved, three of them under Ulvix (an OS start, thread creations, context
// switches among a few threads), with calls, returns, register moves, marks, control records,
// interrupt starts and ends and tag records of counters. The block's model, and that of two
// blocks, give what the whole file must hold; every build and reload is checked against it.
//   build/release/bench/korva_event_history_bench [records]

#include "debug/comms/description_head.h"
#include "debug/trace/korva_event_history.h"
#include "debug/trace/korva_real_trace_data_cache.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "testing/korva_trace/korva_history_model.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/scratch_directory.h"

namespace {

using clock_type = std::chrono::steady_clock;
using korva_trace_stand_in::Encoder;
using korva_trace_stand_in::HistoryModel;

// The records of one hardware thread's share of a block; the block holds four.
constexpr std::size_t kPartRecords = 2500;
constexpr unsigned kThreads = 4;
// The block size dd copies in: the raw data cache's read size.
constexpr std::size_t kReadBlock = CKorvaRealTraceDataCache::kReadBytes;

double SecondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Thrown, so that the scratch directory goes on the way out.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// One share of a block for the hardware thread, exactly kPartRecords records long. Threads 0 to
// 2 run Ulvix with four software threads each; thread 3 runs without an OS.
void EncodeShare(Encoder& e, unsigned thread) {
    const std::size_t start = e.Records().size();
    const std::size_t end = start + kPartRecords;
    const std::uint32_t base = 0x80000000u + thread * 0x100000u;
    const bool ulvix = thread < 3;
    const std::uint32_t firstHandle = 0x100 * (thread + 1);
    if (ulvix) {
        e.OSStart(thread, 1, {0x11});
        for (std::uint32_t h = 0; h < 4; ++h) {
            e.CreateThread(thread, firstHandle + h,
                           "worker " + std::to_string(thread) + "." + std::to_string(h));
        }
    }
    // A round of work: a context switch, calls and returns, moves, a trace-all record, an
    // interrupt, a mark and a control record, and now and then the counters.
    for (std::uint32_t round = 0; e.Records().size() + 40 < end; ++round) {
        const std::uint32_t pc = base + round * 0x40;
        if (ulvix) {
            e.ContextSwitch(thread, 7 + round % 5, firstHandle + round % 4);
        }
        e.Call(thread, pc, round % 2 == 0);
        e.Move(thread, 3, 2, round, pc + 4);
        e.Move(thread, 4, 7, round * 3, 0);
        e.Call(thread, pc + 8, false);
        e.All(thread, pc + 12, false, 0);
        e.RecordMove(thread, 2, 3, round);
        e.IrqStart(thread, pc + 0x200);
        e.Move(thread, 5, 1, round, pc + 0x204);
        e.IrqEnd(thread, pc + 0x208);
        e.Return(thread, pc + 16, true);
        e.Mark(thread, 0x1234 + round, pc + 20);
        e.Control(thread, 0xC5, round);
        e.Return(thread, pc + 24, false);
        if (round % 3 == 0) {
            const auto r = static_cast<std::uint16_t>(round & 0xFFF);
            e.Counters({r, 1, 2, 3, 4, 5, 6, 7});
        }
    }
    for (std::uint32_t i = 0; e.Records().size() < end; ++i) {
        e.Move(thread, 2, 1, i, base + 0x1000 + i * 4);
    }
}

Encoder EncodeBlocks(unsigned blocks) {
    std::vector<Encoder> parts(kThreads);
    for (unsigned b = 0; b < blocks; ++b) {
        for (unsigned t = 0; t < kThreads; ++t) {
            EncodeShare(parts[t], t);
        }
    }
    return Encoder::Interleave(parts);
}

// What a history of the file must hold per hardware thread, and in all.
struct Expected {
    std::uint64_t packets = 0;
    std::uint64_t threadPackets[kThreads] = {};
    std::uint64_t contexts[kThreads] = {};
    std::uint64_t extraWords[kThreads] = {};
    std::uint64_t entries[kThreads] = {};
};

Expected ExpectedOf(const HistoryModel& model) {
    Expected e;
    e.packets = model.PacketCount();
    for (unsigned t = 0; t < kThreads; ++t) {
        const auto& thread = model.Threads()[t];
        e.threadPackets[t] = thread.packets.size();
        e.contexts[t] = thread.contexts.size();
        e.extraWords[t] = thread.extraWords.size();
        e.entries[t] = thread.entries.size();
    }
    return e;
}

// The first block's figures, then each further block's: one block's model and two blocks'.
Expected ExpectedOfRepeats(const Expected& one, const Expected& two, std::uint64_t repeats) {
    const auto scale = [repeats](std::uint64_t a, std::uint64_t b) {
        return a + (repeats - 1) * (b - a);
    };
    Expected e;
    e.packets = scale(one.packets, two.packets);
    for (unsigned t = 0; t < kThreads; ++t) {
        e.threadPackets[t] = scale(one.threadPackets[t], two.threadPackets[t]);
        e.contexts[t] = scale(one.contexts[t], two.contexts[t]);
        e.extraWords[t] = scale(one.extraWords[t], two.extraWords[t]);
        e.entries[t] = scale(one.entries[t], two.entries[t]);
    }
    return e;
}

void Check(KorvaEventHistory& history, const Expected& expected, const char* what) {
    const auto mismatch = [what](const std::string& field, std::uint64_t got, std::uint64_t want) {
        if (got != want) {
            Fail(std::string(what) + ": " + field + " " + std::to_string(got) + ", expected " +
                 std::to_string(want));
        }
    };
    mismatch("packets", history.PacketCount(), expected.packets);
    if (history.Threads().size() != kThreads) {
        Fail(std::string(what) + ": " + std::to_string(history.Threads().size()) + " threads");
    }
    for (const auto& entry : history.Threads()) {
        const unsigned t = entry.first;
        auto& data = *entry.second;
        const std::string where = "thread " + std::to_string(t) + " ";
        mismatch(where + "packets", static_cast<std::uint64_t>(data.Packets().Size()),
                 expected.threadPackets[t]);
        mismatch(where + "contexts", static_cast<std::uint64_t>(data.ContextEvents().Size()),
                 expected.contexts[t]);
        mismatch(where + "extra words", static_cast<std::uint64_t>(data.ExtraWords().Size()),
                 expected.extraWords[t]);
        mismatch(where + "thread entries", data.Entries().size(), expected.entries[t]);
    }
}

// One load as a trace load makes it: the configuration opens the raw file as its cache, the
// header file gives the trace registers, the history is processed with a progress step.
double Load(const std::string& raw, const Expected& expected, bool reuse) {
    const auto start = clock_type::now();
    CKorvaRealTimeTraceConfiguration configuration(DescriptionHead{});
    configuration.SetFileName(raw);
    if (!configuration.OpenCache(raw)) {
        Fail("cannot open " + raw);
    }
    KorvaEventHistory history;
    if (!ReadHeaderFile(raw, history.registers)) {
        Fail("cannot read the header file of " + raw);
    }
    int steps = 0;
    const bool reused =
        history.Process(*configuration.Cache(), raw, 0, 100, [&steps](int) { ++steps; });
    const double seconds = SecondsSince(start);
    if (reused != reuse) {
        Fail(reuse ? "the reload rebuilt the history" : "the build reused a cache");
    }
    if (!reuse && steps < 90) {
        Fail("the build reported " + std::to_string(steps) + " progress steps");
    }
    Check(history, expected, reuse ? "reload" : "build");
    return seconds;
}

double RunDd(const std::string& command) {
    const auto start = clock_type::now();
    if (std::system(command.c_str()) != 0) {
        Fail("failed: " + command);
    }
    return SecondsSince(start);
}

int Run(std::uint64_t records) {
    const std::uint64_t blockRecords = kPartRecords * kThreads;
    const std::uint64_t repeats = std::max<std::uint64_t>(1, records / blockRecords);

    const Encoder one = EncodeBlocks(1);
    const Encoder two = EncodeBlocks(2);
    const std::string block = one.Stream();
    if (one.Records().size() != blockRecords || two.Stream() != block + block) {
        Fail("two blocks do not encode as the block twice");
    }
    const Expected expected =
        ExpectedOfRepeats(ExpectedOf(HistoryModel(one)), ExpectedOf(HistoryModel(two)), repeats);

    xq_bench::scratch_directory scratch("korva-event-history");
    const std::string raw = scratch.path() + "/run.raw";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        for (std::uint64_t r = 0; r < repeats; ++r) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        std::ofstream header(raw + ".hdr", std::ios::trunc);
        header << one.HeaderText();
        if (!out || !header) {
            Fail("cannot write " + raw);
        }
    }
    const std::string cacheDirectory = KorvaEventHistory::CacheDirectoryFor(raw);
    const std::string copy = scratch.path() + "/copy.raw";
    const std::string dd =
        "dd if=" + raw + " of=" + copy + " bs=" + std::to_string(kReadBlock) + " status=none";

    double build = 1e9;
    double reload = 1e9;
    double ddTime = 1e9;
    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove_all(cacheDirectory);
        build = std::min(build, Load(raw, expected, false));
        reload = std::min(reload, Load(raw, expected, true));
        ddTime = std::min(ddTime, RunDd(dd));
        std::filesystem::remove(copy);
    }

    const std::uint64_t total = repeats * blockRecords;
    std::uintmax_t cacheBytes = 0;
    for (const auto& file : std::filesystem::directory_iterator(cacheDirectory)) {
        cacheBytes += file.is_regular_file() ? file.file_size() : 0;
    }
    std::printf("%llu records (%.1f MB raw, %llu packets, %.1f MB of cache files)\n",
                static_cast<unsigned long long>(total), block.size() * repeats / 1e6,
                static_cast<unsigned long long>(expected.packets), cacheBytes / 1e6);
    // For scale: what the build writes, as dd writes it.
    const std::string zeros = scratch.path() + "/zeros";
    const std::string ddCache =
        "dd if=/dev/zero of=" + zeros + " bs=" + std::to_string(kReadBlock) +
        " count=" + std::to_string(cacheBytes / kReadBlock) + " status=none";
    double ddCacheTime = 1e9;
    for (int round = 0; round < 3; ++round) {
        ddCacheTime = std::min(ddCacheTime, RunDd(ddCache));
        std::filesystem::remove(zeros);
    }
    std::printf("build:  %.3f s (%.1f million records/s)\n", build, total / build / 1e6);
    std::printf("reload: %.4f s\n", reload);
    std::printf("dd:     %.3f s (%s)\n", ddTime, dd.c_str());
    std::printf("for scale, dd writing the cache files' bytes: %.3f s (%s)\n", ddCacheTime,
                ddCache.c_str());
    std::printf("the build takes %.2f times dd's time (goal: at most 4)\n", build / ddTime);
    std::printf("the reload takes %.4f of the build's time (goal: at most 0.1)\n", reload / build);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
