// The LZF-format compressor and decoder against Debian's liblzf on the same inputs: a compiled
// MIPS program image, English text and random bytes. Both decoders expand the same stream, the
// one our compressor made. After the runs a table gives our speed as a share of liblzf's and
// the two compressed sizes.

#include "foundation/numbers/lzf_stream.h"

#include <benchmark/benchmark.h>
#include <liblzf/lzf.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// One input with both compressed forms, built once before any timing. The benchmarks hold pointers
// to these, so a sample must stay in place until the runs are over.
struct sample {
    std::string name;
    bytes input;
    bytes ours;   // our compressor's stream
    bytes theirs; // liblzf's stream
};

// A file that cannot be opened gives an empty vector, not an error; load_samples decides whether
// that matters.
bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<sample> load_samples() {
    std::vector<sample> samples;
    samples.push_back({"mips image", read_file(XQ_MIPS_IMAGE), {}, {}});

    sample text{"text", {}, {}, {}};
    // The texts are joined into one input. A missing one only makes it shorter; the emptiness
    // check below fires only when none could be read.
    for (const char* name : {"GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0", "Artistic", "MPL-2.0"}) {
        const bytes part = read_file(std::string("/usr/share/common-licenses/") + name);
        text.input.insert(text.input.end(), part.begin(), part.end());
    }
    samples.push_back(text);

    sample random{"random", bytes(256 * 1024), {}, {}};
    // The fixed seed gives the same bytes on every run, so sizes and speeds stay comparable
    // between runs.
    std::mt19937 gen(1);
    for (auto& b : random.input) {
        b = static_cast<std::uint8_t>(gen());
    }
    samples.push_back(random);

    for (auto& s : samples) {
        if (s.input.empty()) {
            throw std::runtime_error("no input for " + s.name);
        }
        // This size becomes the length of the stream: the decoders are given it and the table
        // prints it.
        s.ours.resize(zel::compressed_size(s.input.data(), s.input.size()));
        zel::compress_to_buffer(s.input.data(), s.input.size(), s.ours.data(), s.ours.size());
        // Data that does not compress grows, so the buffer starts larger than the input: 262144
        // random bytes get 262144 + 16384 + 64 = 278592. The second resize cuts it to the length
        // lzf_compress returned.
        s.theirs.resize(s.input.size() + s.input.size() / 16 + 64);
        s.theirs.resize(lzf_compress(s.input.data(), static_cast<unsigned>(s.input.size()),
                                     s.theirs.data(), static_cast<unsigned>(s.theirs.size())));
        // The timed loops never look at what they decode, so our stream is proved here, by length
        // first and then by content.
        bytes check(s.input.size());
        if (zel::decompress(s.ours.data(), s.ours.size(), check.data(), check.size()) !=
                s.input.size() ||
            check != s.input) {
            throw std::runtime_error("round trip failed for " + s.name);
        }
    }
    return samples;
}

void compress_ours(benchmark::State& state, const sample* s) {
    bytes out(s->ours.size());
    for (auto _ : state) {
        // The result and the written buffer have to count as used, or the optimiser could drop the
        // work being timed.
        benchmark::DoNotOptimize(
            zel::compress(s->input.data(), s->input.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    // Throughput counts uncompressed bytes, here and in the other three benchmarks, so a better
    // compression ratio does not change the rate by itself.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->input.size()));
}

void compress_liblzf(benchmark::State& state, const sample* s) {
    bytes out(s->theirs.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(lzf_compress(s->input.data(),
                                              static_cast<unsigned>(s->input.size()), out.data(),
                                              static_cast<unsigned>(out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->input.size()));
}

void expand_ours(benchmark::State& state, const sample* s) {
    bytes out(s->input.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            zel::decompress(s->ours.data(), s->ours.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->input.size()));
}

// Reads our stream, not liblzf's, so a difference from expand_ours comes from the decoders alone.
void expand_liblzf(benchmark::State& state, const sample* s) {
    bytes out(s->input.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(lzf_decompress(s->ours.data(),
                                                static_cast<unsigned>(s->ours.size()), out.data(),
                                                static_cast<unsigned>(out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->input.size()));
}

// Keeps the median throughput of every benchmark besides printing the usual lines.
class throughput_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> bytes_per_second;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            // With repetitions the library also reports other aggregates, such as the mean; only
            // the median is kept. The key is the name as registered, for example
            // "expand/ours/text", without the suffixes added for repetitions and minimum time.
            if (run.aggregate_name == "median" && found != run.counters.end()) {
                bytes_per_second[run.run_name.function_name] = found->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Must be complete before registration, which takes the address of each element, and must
    // outlive the runs.
    const std::vector<sample> samples = load_samples();
    const std::vector<std::pair<const char*, void (*)(benchmark::State&, const sample*)>> kinds = {
        {"compress/ours/", compress_ours},
        {"compress/liblzf/", compress_liblzf},
        {"expand/ours/", expand_ours},
        {"expand/liblzf/", expand_liblzf},
    };
    for (const auto& s : samples) {
        for (const auto& [prefix, function] : kinds) {
            // The median that the reporter keeps exists only because of the repetitions. The name
            // is prefix plus sample name, and the lookup in share has to build the same string.
            benchmark::RegisterBenchmark((prefix + s.name).c_str(), function, &s)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->MinTime(0.2);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    throughput_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Ours divided by liblzf's, so above 1 means ours is faster: 900 MB/s against 600 MB/s gives
    // "1.50". If either was not run, for instance because of a filter on the command line, the
    // cell is "-".
    auto share = [&](const std::string& direction, const std::string& name) {
        const auto ours = reporter.bytes_per_second.find(direction + "/ours/" + name);
        const auto theirs = reporter.bytes_per_second.find(direction + "/liblzf/" + name);
        if (ours == reporter.bytes_per_second.end() || theirs == reporter.bytes_per_second.end()) {
            return std::string("-");
        }
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", ours->second / theirs->second);
        return std::string(text);
    };
    std::printf("\nOur speed as a share of liblzf's (medians), and the compressed sizes:\n");
    std::printf("%-12s %10s %10s %8s %12s %12s\n", "input", "bytes", "compress", "expand", "ours",
                "liblzf");
    // The sizes come from load_samples, so they are printed even for samples whose benchmarks were
    // filtered out.
    for (const auto& s : samples) {
        std::printf("%-12s %10zu %10s %8s %12zu %12zu\n", s.name.c_str(), s.input.size(),
                    share("compress", s.name).c_str(), share("expand", s.name).c_str(),
                    s.ours.size(), s.theirs.size());
    }
    return 0;
}
