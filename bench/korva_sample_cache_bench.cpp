// The sample caches of a Korva event history: a zoomed-out view (every hardware thread's
// statistics of 1000 columns over the whole trace) read from the caches beside one pass over
// every packet of the threads that sorts them into the same columns. Goal: the view from the
// caches at least 20 times faster than the pass. Also timed: the history's build with its
// performance-counter samples, and the caches' build at the view's resolution.
//
// The raw file is the encoder's counter scenario (four hardware threads, tag records of every
// width between calls, returns, moves, interrupts and control records; the timer passes 2^32),
// for the packet number and for the timer as the metric. Each view runs five rounds and the best
// counts; its columns' packets are checked against the pass. Everything lives in a scratch
// directory below /tmp.
//   build/release/bench/korva_sample_cache_bench [rounds of the scenario]

#include "debug/trace/korva_event_history.h"
#include "debug/trace/korva_event_sample_cache.h"
#include "debug/trace/korva_real_trace_data_cache.h"
#include "testing/korva_trace/korva_counter_model.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scratch_directory.h"

namespace {

using clock_type = std::chrono::steady_clock;
using RealTimeTraceEventHelpers::EventPacket;
using RealTimeTraceEventHelpers::EventStatistics;
using RealTimeTraceEventHelpers::SampleCacheFront;

constexpr std::uint32_t kColumns = 1000;
constexpr int kRounds = 5;

double SecondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

struct Column {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::uint32_t packets = 0;
};

std::uint64_t ValueOf(KorvaEventHistory& history, const EventPacket& packet, std::uint32_t metric) {
    return metric == 8 ? packet.index : history.Counters().Counter(packet.sample, metric);
}

int Run(unsigned rounds) {
    xq_bench::scratch_directory scratch("xq_korva_sample_cache_bench");
    const std::string raw = scratch.path() + "/counters.raw";
    const korva_trace_stand_in::Encoder encoder = korva_trace_stand_in::CounterRuns(rounds);
    if (!encoder.Write(raw)) {
        Fail("cannot write " + raw);
    }
    KorvaEventHistory history;
    if (!ReadHeaderFile(raw, history.registers)) {
        Fail("cannot read the header of " + raw);
    }
    const clock_type::time_point built = clock_type::now();
    {
        CKorvaRealTraceDataCache cache(raw);
        history.Process(cache, raw, 0, 0, nullptr);
    }
    const double buildSeconds = SecondsSince(built);
    std::printf("%u records, %u packets, %u counter samples: history built in %.3f s\n",
                static_cast<unsigned>(encoder.Records().size()), history.PacketCount(),
                history.Counters().SampleCount(), buildSeconds);
    bool met = true;
    for (const std::uint32_t metric : {8u, 0u}) {
        history.SetMetric(metric);
        const std::uint64_t total = history.TotalMetric();
        const clock_type::time_point laid = clock_type::now();
        for (const auto& thread : history.Threads()) {
            SampleCacheFront& front = thread.second->SampleCache();
            front.SetParameters(metric, history.PacketCount(), history.Counters().SampleCount(),
                                kColumns);
            front.Cache().Update();
            while (front.Cache().StepIfBusy()) {
            }
        }
        const double laySeconds = SecondsSince(laid);
        const auto bound = [&](std::uint32_t c) { return total * c / kColumns; };

        double cached = 1e30;
        std::vector<std::vector<Column>> fromCache;
        for (int round = 0; round < kRounds; ++round) {
            fromCache.clear();
            history.ResetScanPositions();
            const clock_type::time_point start = clock_type::now();
            for (const auto& thread : history.Threads()) {
                std::vector<Column> columns(kColumns);
                for (std::uint32_t c = 0; c < kColumns; ++c) {
                    const EventStatistics s = thread.second->SampleCache().Cache().RangeStatistics(
                        bound(c), bound(c + 1), true);
                    columns[c] = {s.firstPacket, s.endPacket, s.endPacket - s.firstPacket};
                }
                fromCache.push_back(std::move(columns));
            }
            cached = std::min(cached, SecondsSince(start));
        }

        double scanned = 1e30;
        std::vector<std::vector<Column>> fromScan;
        for (int round = 0; round < kRounds; ++round) {
            fromScan.clear();
            const clock_type::time_point start = clock_type::now();
            for (const auto& thread : history.Threads()) {
                std::vector<Column> columns(kColumns);
                std::uint32_t c = 0;
                const std::uint32_t count = thread.second->PacketCount();
                for (std::uint32_t p = 0; p < count; ++p) {
                    const std::uint64_t v =
                        ValueOf(history, thread.second->Packets().At(p), metric);
                    while (c < kColumns && v >= bound(c + 1)) {
                        ++c;
                    }
                    if (c == kColumns) {
                        break;
                    }
                    if (v < bound(c)) {
                        continue;
                    }
                    Column& column = columns[c];
                    if (column.packets == 0) {
                        column.first = p;
                    }
                    column.end = p + 1;
                    ++column.packets;
                }
                fromScan.push_back(std::move(columns));
            }
            scanned = std::min(scanned, SecondsSince(start));
        }
        for (std::size_t t = 0; t < fromScan.size(); ++t) {
            for (std::uint32_t c = 0; c < kColumns; ++c) {
                const Column& a = fromCache[t][c];
                const Column& b = fromScan[t][c];
                if (a.packets != b.packets ||
                    (b.packets != 0 && (a.first != b.first || a.end != b.end))) {
                    Fail("metric " + std::to_string(metric) + " thread " + std::to_string(t) +
                         " column " + std::to_string(c) + ": the cache and the pass differ");
                }
            }
        }
        const double ratio = scanned / cached;
        std::printf("metric %u: caches built in %.3f s; a view of %u columns from the caches "
                    "%.6f s, by a pass over every packet %.6f s: %.1fx (goal 20x)\n",
                    metric, laySeconds, kColumns, cached, scanned, ratio);
        met = met && ratio >= 20;
    }
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned rounds =
        argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 400000;
    try {
        return Run(rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva_sample_cache_bench: %s\n", e.what());
        return 2;
    }
}
