// Reading a 16 MiB image written as Intel HEX (32-bit linear addresses) and as S3 records into
// chunks, beside srec_cat converting the same file to binary. The goal is at most srec_cat's
// time; after the runs a line per format gives the ratio. The S-records go without srec_cat's
// record count, as a loader has no use for it.

#include "objfile/text/intel_hex_reader.h"
#include "objfile/text/motorola_srec_reader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench/scratch_directory.h"

namespace {

// 16 << 20 is 16,777,216 bytes, counted in the binary image; the text files that encode it are
// larger.
constexpr std::size_t image_size = 16 << 20;

struct text_images {
    text_images() : directory("text-records-bench") {
        const std::string binary = directory.path() + "/image.bin";
        // The fixed seed gives the same bytes on every run, so results stay comparable.
        std::mt19937 random(206);
        std::string bytes(image_size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random() & 0xFF);
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before srec_cat opens it.
        std::ofstream(binary, std::ios::binary) << bytes;
        paths[0] = directory.path() + "/image.hex";
        paths[1] = directory.path() + "/image.srec";
        const std::string base = "srec_cat " + binary + " -binary -offset 0x80000000 -o ";
        // The offset puts the image at 0x80000000 to 0x80FFFFFF, which needs full 32-bit
        // addresses. If either conversion fails, both paths become empty, and the benchmarks take
        // that as the sign to skip.
        if (std::system((base + paths[0] + " -intel -address-length=4").c_str()) != 0 ||
            std::system(
                (base + paths[1] + " -motorola -address-length=4 -disable=data-count").c_str()) !=
                0)
            paths[0] = paths[1] = "";
        output = directory.path() + "/out.bin";
    }
    xq_bench::scratch_directory directory;
    std::string paths[2];
    std::string output;
};

// The files are made on the first call and then shared. Both benchmarks call this before they
// start their clock, so making the files is not timed.
const text_images& images() {
    static const text_images files;
    return files;
}

// Index 0 is Intel HEX and 1 is S-records in these arrays, in paths and in the benchmarks' Arg
// values; keep them all in the same order.
const char* const format_names[] = {"Intel HEX", "S-records"};
const char* const srec_cat_formats[] = {"-intel", "-motorola"};
// Seconds per iteration for each format; zero means no finished measurement, and main then prints
// no ratio.
double ours_seconds[2] = {0, 0};
double srec_cat_seconds[2] = {0, 0};

void BM_Parse(benchmark::State& state) {
    const std::string& path = images().paths[state.range(0)];
    if (path.empty()) {
        state.SkipWithError("srec_cat did not write the images");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    std::int64_t runs = 0;
    for (auto _ : state) {
        // Reading the file is inside the timed loop because srec_cat also reads its input on each
        // run.
        CTextRecordReader reader(CTextRecordReader::ReadWholeFile(path));
        std::string header;
        const std::size_t chunks =
            state.range(0) == 0 ? IntelHex::Parse(reader) : MotorolaSREC::Parse(reader, header);
        if (chunks == 0) {
            state.SkipWithError("the image did not read");
            return;
        }
        benchmark::DoNotOptimize(chunks);
        ++runs;
    }
    // The library may call this function several times with growing iteration counts; each
    // completed call overwrites the mean, so the last one stays.
    ours_seconds[state.range(0)] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(runs);
    state.SetBytesProcessed(runs * static_cast<std::int64_t>(image_size));
}
BENCHMARK(BM_Parse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_SrecCat(benchmark::State& state) {
    const std::string& path = images().paths[state.range(0)];
    const std::string command = "srec_cat " + path + " " + srec_cat_formats[state.range(0)] +
                                " -o " + images().output + " -binary";
    const auto start = std::chrono::steady_clock::now();
    std::int64_t runs = 0;
    for (auto _ : state) {
        // The time includes starting the shell and the process. An empty path stops here before
        // any command runs.
        if (path.empty() || std::system(command.c_str()) != 0) {
            state.SkipWithError("srec_cat refused the image");
            return;
        }
        ++runs;
    }
    srec_cat_seconds[state.range(0)] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(runs);
    state.SetBytesProcessed(runs * static_cast<std::int64_t>(image_size));
}
// The work happens in a child process, so only the wall clock measures it.
BENCHMARK(BM_SrecCat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (int i = 0; i < 2; ++i) {
        // Both halves must have run, so a filter that selects one benchmark prints nothing. With
        // 0.05 s against 0.10 s the line shows 0.50.
        if (ours_seconds[i] > 0 && srec_cat_seconds[i] > 0) {
            std::printf("%s: parsing takes %.2f times srec_cat's conversion (goal: at most 1)\n",
                        format_names[i], ours_seconds[i] / srec_cat_seconds[i]);
        }
    }
    benchmark::Shutdown();
    return 0;
}
