// A raw Korva trace file of any bytes through the record cache: the data starts at an even
// offset within the search's reach or not at all, a walk moves strictly forward inside the file
// and ends within one step per two bytes, a bad record is reported and stepped over, reads at
// any position never reach the caller as the end of the stream, the text dump ends with at most
// a row per record walked (and the failure line of a bad one), and a closed cache is empty.

#include "fuzz/fuzz_input.h"

#include "debug/trace/korva_real_trace_data_cache.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/scratch_directory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string& ScratchFile() {
    static test_support::scratch_directory scratch;
    static const std::string path = scratch.path() + "fuzzed.raw";
    return path;
}

const std::string& DumpFile() {
    static const std::string path = ScratchFile() + ".txt";
    return path;
}

// The lines of the dump's head: title, header text, the heading between its two borders.
constexpr std::int64_t kDumpHeadLines = 5;

std::int64_t LinesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

std::int64_t PositionOf(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::int64_t position = 0;
    for (std::size_t i = at; i < at + 3 && i < size; ++i) {
        position = position << 8 | data[i];
    }
    return position - 8;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CKorvaRealTraceDataCache cache(ScratchFile());
    const auto fileSize = static_cast<std::int64_t>(size);
    fuzz::check(cache.IsOpen() && cache.FileSize() == fileSize, "the file not measured");
    const std::int64_t start = cache.DataStart();
    fuzz::check(start == fileSize || (start % 2 == 0 && start <= 2046 && start < fileSize),
                "the data starts outside the search");

    std::int64_t last = -1;
    std::int64_t steps = 0;
    bool clean = true;
    const TraceEntryCursor end = cache.End();
    for (TraceEntryCursor cursor = cache.Begin(); cursor != end;) {
        const std::int64_t position = cursor.Position();
        fuzz::check(position > last && position < fileSize, "a walk out of the file or back");
        fuzz::check(++steps <= fileSize / 2 + 1, "a walk of more steps than records fit");
        last = position;
        try {
            cursor.Entry();
            cursor.Advance();
        } catch (const KorvaTraceEntry::ParseError&) {
            clean = false;
            cursor.Advance();
        }
    }
    fuzz::check(end.Position() == fileSize, "the end cursor not at the file's size");
    if (clean) {
        fuzz::check(cache.Count() == steps, "a count other than the walk's");
    }
    {
        CKorvaRealTimeTraceConfiguration configuration{DescriptionHead{}};
        fuzz::check(configuration.OpenCache(ScratchFile()), "the raw file not opened to dump");
        zel::null_progress quiet;
        configuration.Dump(DumpFile(), "fuzzed", quiet);
        fuzz::check(LinesOf(DumpFile()) <= kDumpHeadLines + steps + 1,
                    "a dump of more rows than the walk's records");
    }
    // Reads anywhere, in the order the input's first bytes name.
    for (std::size_t at = 0; at + 3 <= size && at < 48; at += 3) {
        std::int64_t position = PositionOf(data, size, at);
        try {
            cache.ReadAt(position);
            cache.Next(position);
        } catch (const KorvaTraceEntry::ParseError&) {
            // A record that does not parse has no next position to check.
            continue;
        }
        fuzz::check(position == -1 || (position > 0 && position < fileSize),
                    "a next position outside the file");
    }
    cache.Close();
    fuzz::check(cache.FileSize() == 0 && cache.Begin() == cache.End() && cache.Count() == 0,
                "a closed cache not empty");
    return 0;
}
