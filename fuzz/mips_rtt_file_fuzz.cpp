// MIPS real-time trace files of any bytes through the trace file engine into its sample store:
// a load either completes or names a store file it could not make (never here: each run starts
// with no store files), stores at most a sample per record and never a counter record, gives
// each stored sample its position as its index, every thread's samples in order and of that
// thread's key, and the threads' samples add up to the store's.
//
// Input: the OS byte (bits 0-1: no OS, Linux, Ulvix 2, no OS; bits 2-7: the reported Ulvix
// version, major in bits 2-3, minor bit 4, third bit 5), then the trace file's bytes.

#include "fuzz/fuzz_input.h"

#include "debug/trace/mips_real_time_trace_data.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/scratch_directory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

const test_support::scratch_directory& Scratch() {
    static test_support::scratch_directory scratch;
    return scratch;
}

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint8_t os = input.byte();
    const std::string bytes = input.rest();
    const std::string path = Scratch().path() + "fuzzed.rtt";
    for (const auto& entry : std::filesystem::directory_iterator(Scratch().path())) {
        std::filesystem::remove(entry.path());
    }
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static const std::uint32_t kinds[4] = {0, 1, 4, 0};
    COSInfo info;
    info.osKind = kinds[os & 3u];
    const VersionRecord version((os >> 2) & 3, (os >> 4) & 1, (os >> 5) & 1, 0, "fuzzed");
    CMipsRealTimeTraceData engine({[info] { return info; }, [version] { return version; }});
    MipsTraceSampleStore store;
    zel::null_progress progress;
    Check(engine.LoadTraceFile(path, progress, store).empty(), "the load completes");

    const bool headed = bytes.size() >= 8 && bytes.compare(0, 3, "MIP") == 0;
    const std::size_t body = bytes.size() - (headed ? 8 : 0);
    const std::size_t recordBytes = engine.FileVersion() <= 1 ? 32 : 56;
    const std::size_t records = (body + recordBytes - 1) / recordBytes;
    Check(store.SampleCount() <= records, "at most a sample per record");
    Check(store.ThreadCount() <= engine.ThreadCount(), "the store's threads are the engine's");
    const std::uint32_t threads = engine.ThreadCount();
    std::uint64_t total = 0;
    for (std::uint32_t t = 0; t < store.ThreadCount(); ++t) {
        MipsTraceSampleStore::IndexVector* samples = store.ThreadSamples(t);
        Check(samples != nullptr, "every thread up to the last has a vector");
        std::int64_t previous = -1;
        for (std::int64_t i = 0; i < samples->Count(); ++i) {
            const unsigned index = samples->At(static_cast<unsigned>(i));
            Check(static_cast<std::int64_t>(index) > previous, "a thread's samples in order");
            previous = index;
            MipsTraceSample sample = store.SampleAt(index);
            Check(sample.index == index, "a sample's index is its position");
            Check(sample.kind != 26, "no counter record is stored");
            Check(sample.caller == -1 && sample.counterSet == 0, "caller -1, counter set 0");
            if (engine.FileVersion() <= 1) {
                // The key's ASID is the record's; the stored one may be a mode record's.
                sample.asid = (sample.attributes >> 8) & 0xFFu;
            }
            Check(engine.ThreadIndexOf(sample) == t, "the sample is of its thread's key");
            Check(engine.ThreadCount() == threads, "no key is new after the load");
        }
        total += static_cast<std::uint64_t>(samples->Count());
    }
    Check(total == store.SampleCount(), "the threads' samples add up to the store's");
    return 0;
}
