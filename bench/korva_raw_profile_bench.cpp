// A Korva RAW trace of about 10^7 records of one hardware thread (two tasks switching, calls,
// returns, samples and counters) loaded into its event history alone, beside the same file
// loaded and profiled by ProfileRawTraceFile, in the same run. Goal: profiling adds at most half
// of the load's time. Each side runs three rounds from a removed cache directory and the best
// counts; the profile is checked against the calls the file holds.
//   build/release/bench/korva_raw_profile_bench [records]

#include "debug/comms/description_head.h"
#include "debug/facade/real_time_trace_events.h"
#include "debug/profilers/trace_profile/korva_raw_trace_profiler.h"
#include "debug/profilers/trace_profile/profiler_trace_profile.h"
#include "debug/trace/korva_event_history.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/scratch_directory.h"

namespace {

using clock_type = std::chrono::steady_clock;
using korva_trace_stand_in::Encoder;

constexpr std::uint32_t kRounds = 1000;
constexpr std::uint32_t kTaskA = 0x11;
constexpr std::uint32_t kTaskB = 0x22;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

double SecondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void Head(Encoder& e) {
    e.registers[8] |= 2;
    e.OSStart(0, 1, {});
    e.CreateThread(0, kTaskA, "alpha");
    e.CreateThread(0, kTaskB, "beta");
}

// Rounds of a switch to one of the tasks, two nested calls with a sample and the counters
// between, and both returns.
void Body(Encoder& e) {
    for (std::uint32_t round = 0; round < kRounds; ++round) {
        const std::uint32_t pc = 0x80000000u + (round % 64) * 0x200;
        e.ContextSwitch(0, 5, round % 2 == 0 ? kTaskA : kTaskB);
        e.Call(0, pc, true);
        e.Counters({static_cast<std::uint16_t>(round % 7 + 1), 1, 2, 3, 4, 5, 6, 7});
        e.Call(0, pc + 0x100, false);
        e.All(0, pc + 0x108, false, 0);
        e.Return(0, pc + 0x110, false);
        e.Return(0, pc + 0x10, true);
    }
}

struct Timing {
    double best = 1e30;
    void Take(double seconds) { best = std::min(best, seconds); }
};

int Run(std::uint64_t records) {
    Encoder head;
    Head(head);
    Encoder body;
    Body(body);
    Encoder whole;
    Head(whole);
    Body(whole);
    Body(whole);
    const std::string bodyBytes = body.Stream();
    if (whole.Stream() != head.Stream() + bodyBytes + bodyBytes) {
        Fail("the rounds do not encode as the same bytes twice");
    }
    const std::uint64_t repeats = std::max<std::uint64_t>(1, records / body.Records().size());
    const std::uint64_t total = head.Records().size() + repeats * body.Records().size();

    xq_bench::scratch_directory scratch("korva-raw-profile");
    const std::string raw = scratch.path() + "/run.raw";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        const std::string headBytes = head.Stream();
        out.write(headBytes.data(), static_cast<std::streamsize>(headBytes.size()));
        for (std::uint64_t r = 0; r < repeats; ++r) {
            out.write(bodyBytes.data(), static_cast<std::streamsize>(bodyBytes.size()));
        }
        std::ofstream header(raw + ".hdr", std::ios::trunc);
        header << head.HeaderText();
        if (!out || !header) {
            Fail("cannot write " + raw);
        }
    }
    const std::string cache = KorvaEventHistory::CacheDirectoryFor(raw);
    const std::uint64_t calls = 2 * kRounds * repeats;

    Timing load;
    Timing profiled;
    std::uint32_t packets = 0;
    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove_all(cache);
        {
            const auto start = clock_type::now();
            // The history writes its cache out as it closes, as it does inside the profile run:
            // both sides are timed until the history is gone.
            {
                CRealTimeTraceEvents events{STPIDCore()};
                events.SetRawTracePath(raw);
                std::unique_ptr<CRealTimeTraceConfiguration> configuration(
                    new CKorvaRealTimeTraceConfiguration(DescriptionHead{}));
                configuration->SetFileName(raw);
                std::string error;
                if (!events.LoadAndProcess(configuration, nullptr, 0, 100, error, false)) {
                    Fail("the load failed: " + error);
                }
                packets = events.History().ThreadDataIfExists(0).PacketCount();
            }
            load.Take(SecondsSince(start));
        }
        std::filesystem::remove_all(cache);
        {
            const auto start = clock_type::now();
            CProfilerTraceProfile profile;
            korva_raw_profile::HeaderWords words{};
            const int result =
                ProfileRawTraceFile(0, DescriptionHead{}, profile, words, raw, nullptr);
            profiled.Take(SecondsSince(start));
            if (result != 0) {
                Fail("the profile gave " + std::to_string(result));
            }
            if (profile.rootNode.timers.CounterTotal(0) != calls) {
                Fail("the profile counted " +
                     std::to_string(profile.rootNode.timers.CounterTotal(0)) + " calls of " +
                     std::to_string(calls));
            }
        }
    }
    const double added = profiled.best - load.best;
    std::printf("records %llu (packets of the thread %u)\n", static_cast<unsigned long long>(total),
                packets);
    std::printf("load alone          %8.3f s\n", load.best);
    std::printf("load and profile    %8.3f s\n", profiled.best);
    std::printf("profiling added     %8.3f s (%.2f of the load; goal at most 0.50)\n", added,
                added / load.best);
    std::printf("profiling rate      %8.0f records/s (%.0f records/s with the load)\n",
                static_cast<double>(packets) / std::max(added, 1e-9),
                static_cast<double>(packets) / profiled.best);
    return added <= 0.5 * load.best ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
        return Run(records);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korva_raw_profile_bench: %s\n", error.what());
        return 2;
    }
}
