// A MIPS real-time trace file of 10^7 executed instructions loaded by the trace file engine into
// its sample store, beside dd copying the same file in blocks of the size the engine reads in.
// Goal: the load at most three times dd's time. Each side runs three rounds and the best
// counts; everything lives in a scratch directory below /tmp. For scale, the load through the
// MIPS trace object (which then surveys every stored sample for its frames and tasks) and dd
// writing as many bytes as the store files hold are timed too.
//
// The file is one block of the test encoder's records written over and over: two hardware
// threads each running the same PCs, with mode changes, counter records and Ulvix events; the
// block's model gives what every load must store, and each is checked against it.
//   build/release/bench/mips_rtt_load_bench [instructions] [version]

#include "debug/trace/mips_real_time_trace_data.h"
#include "debug/trace/mips_sample_trace_store.h"
#include "foundation/log/logger.h"
#include "testing/mips_rtt/mips_rtt_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scratch_directory.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace rtt = mips_rtt_stand_in;

constexpr std::size_t kBlockPcs = 100000;

double SecondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

double RunDd(const std::string& command) {
    const auto start = clock_type::now();
    if (std::system(command.c_str()) != 0) {
        Fail("dd failed: " + command);
    }
    return SecondsSince(start);
}

CMipsRealTimeTraceData::ThreadOs NoOs() {
    return {[] { return COSInfo(); }, [] { return VersionRecord(0, 0, 0, 0, "unknown"); }};
}

void RemoveStoreFiles(const std::string& trace, std::uint32_t threads) {
    std::filesystem::remove(trace + ".all_samples");
    for (std::uint32_t t = 0; t < threads; ++t) {
        std::filesystem::remove(trace + "." + std::to_string(t) + "_samples");
    }
}

// Every thread's samples are the block's model over and over.
void Check(MipsTraceSampleStore& store, const rtt::Encoded& block, std::uint64_t repeats,
           std::uint32_t version) {
    if (store.ThreadCount() != block.stored.size()) {
        Fail("the store has " + std::to_string(store.ThreadCount()) + " threads");
    }
    for (std::uint32_t t = 0; t < block.stored.size(); ++t) {
        const std::vector<rtt::Stored>& model = block.stored[t];
        MipsTraceSampleStore::IndexVector& samples = *store.ThreadSamples(t);
        if (static_cast<std::uint64_t>(samples.Count()) != model.size() * repeats) {
            Fail("thread " + std::to_string(t) + " holds " + std::to_string(samples.Count()));
        }
        // The first and the last block whole; up to version 1, a later block's samples before
        // the thread's first mode record there carry the previous block's last mode.
        for (const std::uint64_t r : {std::uint64_t{0}, repeats - 1}) {
            bool moded = r == 0 || version >= 2;
            for (std::size_t i = 0; i < model.size(); ++i) {
                moded = moded || model[i].kind == rtt::kInitModeKind ||
                        model[i].kind == rtt::kModeChangeKind;
                const MipsTraceSample s =
                    store.SampleAt(samples.At(static_cast<unsigned>(r * model.size() + i)));
                if (s.frame != model[i].frame || s.address != model[i].address ||
                    s.kind != model[i].kind || (moded && s.asid != model[i].task)) {
                    Fail("sample " + std::to_string(i) + " of block " + std::to_string(r) +
                         " of thread " + std::to_string(t) + " differs");
                }
            }
        }
    }
}

int Run(std::uint64_t instructions, std::uint32_t version) {
    std::vector<std::uint64_t> pcs;
    for (std::size_t i = 0; i < kBlockPcs; ++i) {
        pcs.push_back(0x80001000u + 4 * (i % 1000) + 0x10000 * (i / 1000 % 7));
    }
    rtt::Scenario scenario;
    scenario.version = version;
    scenario.threads = {{0, 0, 3}, {0, 1, 4}};
    scenario.chunk = 16;
    scenario.modeEvery = 500;
    scenario.counterEvery = 50;
    scenario.ulvixEvery = 200;
    scenario.newEncoding = version > 1;
    const rtt::Encoded block = rtt::Encode(scenario, pcs);
    const std::uint64_t perBlock = kBlockPcs * scenario.threads.size();
    const std::uint64_t repeats = std::max<std::uint64_t>(1, instructions / perBlock);
    const std::string header = rtt::HeaderBytes('B', version);
    const std::string records = block.bytes.substr(header.size());

    xq_bench::scratch_directory scratch("mips-rtt-load");
    const std::string trace = scratch.path() + "/run.rtt";
    {
        std::ofstream out(trace, std::ios::binary);
        out << header;
        for (std::uint64_t r = 0; r < repeats; ++r) {
            out << records;
        }
        if (!out) {
            Fail("cannot write " + trace);
        }
    }
    const auto bytes = static_cast<std::uint64_t>(std::filesystem::file_size(trace));
    const std::size_t readBlock = (version <= 1 ? CMipsRealTimeTraceData::kShortRecordBytes
                                                : CMipsRealTimeTraceData::kLongRecordBytes) *
                                  16384;
    const std::string copy = scratch.path() + "/copy.rtt";
    const std::string dd =
        "dd if=" + trace + " of=" + copy + " bs=" + std::to_string(readBlock) + " status=none";
    const auto threads = static_cast<std::uint32_t>(block.stored.size());

    double load = 1e9;
    double objectLoad = 1e9;
    double ddTime = 1e9;
    std::uint64_t storeBytes = 0;
    for (int round = 0; round < 3; ++round) {
        RemoveStoreFiles(trace, threads);
        {
            CMipsRealTimeTraceData engine(NoOs());
            MipsTraceSampleStore store;
            zel::null_progress progress;
            const auto start = clock_type::now();
            const std::string message = engine.LoadTraceFile(trace, progress, store);
            store.Flush();
            load = std::min(load, SecondsSince(start));
            if (!message.empty()) {
                Fail("the load said " + message);
            }
            Check(store, block, repeats, version);
        }
        storeBytes = 0;
        for (const auto& file : std::filesystem::directory_iterator(scratch.path())) {
            if (file.path().string().find("_samples") != std::string::npos) {
                storeBytes += file.file_size();
            }
        }
        RemoveStoreFiles(trace, threads);
        {
            auto engine = std::make_shared<CMipsRealTimeTraceData>(NoOs());
            CMipsSampleTraceStore object([engine](const std::string& file, zel::progress& progress,
                                                  MipsTraceSampleStore& store) {
                return engine->LoadTraceFile(file, progress, store);
            });
            zel::null_progress progress;
            const auto start = clock_type::now();
            const std::string message = object.LoadAndProcessEventData(trace, progress);
            objectLoad = std::min(objectLoad, SecondsSince(start));
            if (!message.empty() || object.ThreadCount() != threads) {
                Fail("the trace object's load failed");
            }
        }
        ddTime = std::min(ddTime, RunDd(dd));
        std::filesystem::remove(copy);
    }
    RemoveStoreFiles(trace, threads);
    const std::string zeros = scratch.path() + "/zeros";
    const std::string ddStore = "dd if=/dev/zero of=" + zeros + " bs=" + std::to_string(readBlock) +
                                " count=" + std::to_string(storeBytes / readBlock + 1) +
                                " status=none";
    double ddStoreTime = 1e9;
    for (int round = 0; round < 3; ++round) {
        ddStoreTime = std::min(ddStoreTime, RunDd(ddStore));
        std::filesystem::remove(zeros);
    }
    std::printf("version %u: %llu instructions, %llu records (%.1f MB), %.1f MB of store files\n",
                version, static_cast<unsigned long long>(perBlock * repeats),
                static_cast<unsigned long long>(block.records.size() * repeats), bytes / 1e6,
                storeBytes / 1e6);
    std::printf("engine load:       %.3f s (%.1f million records/s)\n", load,
                block.records.size() * repeats / load / 1e6);
    std::printf("trace object load: %.3f s (the load and a survey of every sample)\n", objectLoad);
    std::printf("dd:                %.3f s (%s)\n", ddTime, dd.c_str());
    std::printf("for scale, dd writing the store files' bytes: %.3f s\n", ddStoreTime);
    std::printf("the load takes %.2f times dd's time (goal: at most 3)\n", load / ddTime);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::uint64_t instructions =
            argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
        const auto version =
            argc > 2 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 2u;
        return Run(instructions, version);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
