// The text dump of a raw Korva trace file of 100 MB through the raw data cache, beside reading
// the same file's entries with the cursor, in one run: both rates in MB/s of raw file, and how
// much of the cursor's rate the dump keeps. The raw file is one block of the encoder's records
// written over and over; both sides must find every record of it, and the dump must hold one row
// per record. Each side runs three rounds and the best counts; everything lives in a scratch
// directory below /tmp.
//   build/release/bench/korva_trace_dump_bench [megabytes]

#include "debug/comms/description_head.h"
#include "debug/trace/korva_real_trace_data_cache.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "foundation/log/logger.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/scratch_directory.h"

namespace {

using clock_type = std::chrono::steady_clock;
using korva_trace_stand_in::Encoder;

constexpr int kRounds = 3;
constexpr double kMegabyte = 1e6;

double SecondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// About a megabyte of records of every kind the dump prints.
constexpr unsigned kBlockRounds = 12288;

std::uint64_t WriteRaw(const std::string& path, const std::string& block, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uint64_t blocks = 0;
    for (std::uint64_t written = 0; written < bytes; written += block.size(), ++blocks) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    if (!out) {
        Fail("the raw file was not written");
    }
    return blocks;
}

DescriptionHead ZaRedad() {
    DescriptionHead head;
    head.probe = VrellSerialNum::FromNumber(VrellSerialNum::ZaRedad, 42);
    return head;
}

// Every entry read through the cursor, each one taken as the dump takes it.
std::int64_t ReadEntries(const std::string& raw) {
    CKorvaRealTimeTraceConfiguration configuration(ZaRedad());
    if (!configuration.OpenCache(raw)) {
        Fail("the raw file did not open");
    }
    CRealTraceDataCache& cache = *configuration.Cache();
    std::int64_t entries = 0;
    std::uint64_t kinds = 0;
    const TraceEntryCursor end = cache.End();
    for (TraceEntryCursor cursor = cache.Begin(); cursor != end; cursor.Advance()) {
        kinds += cursor.Entry() != nullptr ? 1 : 0;
        ++entries;
    }
    if (kinds != static_cast<std::uint64_t>(entries)) {
        Fail("a cursor position had no entry");
    }
    return entries;
}

void Dump(const std::string& raw, const std::string& text) {
    CKorvaRealTimeTraceConfiguration configuration(ZaRedad());
    if (!configuration.OpenCache(raw)) {
        Fail("the raw file did not open");
    }
    zel::null_progress quiet;
    configuration.Dump(text, std::string(), quiet);
}

// The record rows of a dump: the lines that start with "|", less the heading.
std::int64_t DumpRows(const std::string& text) {
    std::ifstream in(text);
    std::int64_t rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("DumpTraceData: ", 0) == 0) {
            Fail("the dump failed: " + line);
        }
        rows += !line.empty() && line[0] == '|' ? 1 : 0;
    }
    return rows - 1;
}

int Run(std::uint64_t megabytes) {
    xq_bench::scratch_directory scratch("korva-trace-dump");
    const std::string raw = scratch.path() + "/run.raw";
    const std::string text = scratch.path() + "/run.txt";
    const Encoder block = korva_trace_stand_in::RecordKindRounds(kBlockRounds);
    const std::string stream = block.Stream();
    const std::uint64_t blocks =
        WriteRaw(raw, stream, megabytes * static_cast<std::uint64_t>(kMegabyte));
    const std::uint64_t rawBytes = blocks * stream.size();
    const auto records = static_cast<std::int64_t>(blocks * block.Records().size());
    std::printf("raw file: %llu bytes, %lld records (%llu blocks of %zu records)\n",
                static_cast<unsigned long long>(rawBytes), static_cast<long long>(records),
                static_cast<unsigned long long>(blocks), block.Records().size());

    double bestDump = 1e30;
    double bestRead = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        auto start = clock_type::now();
        const std::int64_t entries = ReadEntries(raw);
        bestRead = std::min(bestRead, SecondsSince(start));
        if (entries != records) {
            Fail("the cursor found " + std::to_string(entries) + " entries, not " +
                 std::to_string(records));
        }
        start = clock_type::now();
        Dump(raw, text);
        bestDump = std::min(bestDump, SecondsSince(start));
        const std::int64_t rows = DumpRows(text);
        if (rows != records) {
            Fail("the dump has " + std::to_string(rows) + " rows, not " + std::to_string(records));
        }
    }
    const double megabytesRaw = static_cast<double>(rawBytes) / kMegabyte;
    const double dumpRate = megabytesRaw / bestDump;
    const double readRate = megabytesRaw / bestRead;
    std::printf("cursor read: %.3f s, %.1f MB/s\n", bestRead, readRate);
    std::printf("text dump:   %.3f s, %.1f MB/s (%.1f%% of the cursor's rate)\n", bestDump,
                dumpRate, 100.0 * dumpRate / readRate);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
    if (megabytes == 0) {
        std::fprintf(stderr, "usage: %s [megabytes]\n", argv[0]);
        return 2;
    }
    try {
        return Run(megabytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korva_trace_dump_bench: %s\n", error.what());
        return 1;
    }
}
