// Both passes of the .debug_line reader over every unit of a large program, beside
// llvm-dwarfdump-14 --debug-line and readelf --debug-dump=decodedline writing to /dev/null, in
// the same run. The program is generated when the benchmark runs: 64 assembly units of 4,000
// functions each, every instruction on a line of its own and the units' code switching between
// the unit's source and a header, assembled with DWARF 5 line tables. The goal is at most half
// llvm-dwarfdump's time. Run by hand: build/release/bench/debug_line_bench

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "symbols/dwarf/lines/dwarf2_line_site.h"
#include "symbols/symbol_table_maker.h"

namespace {

constexpr int kUnits = 64;
constexpr int kFunctions = 4000;
constexpr int kRounds = 5;
constexpr double kGoal = 0.5;

std::string make_line_program(const std::string& dir) {
    std::string sources;
    for (int u = 0; u < kUnits; ++u) {
        const std::string source = dir + "/unit" + std::to_string(u) + ".s";
        std::ofstream out(source);
        out << "\t.file 1 \"src/unit" << u << ".c\"\n\t.file 2 \"include/common.h\"\n"
            << "\t.text\n\t.set noreorder\n";
        for (int f = 0; f < kFunctions; ++f) {
            const int file = f % 8 == 7 ? 2 : 1;
            out << "\t.globl u" << u << "f" << f << "\nu" << u << "f" << f << ":\n";
            for (int i = 0; i < 3; ++i)
                out << "\t.loc " << file << " " << (f * 4 + i + 1) << " 0\n\tnop\n";
        }
        if (u == 0)
            out << "\t.globl _start\n_start:\n\tnop\n";
        sources += " " + source;
    }
    const std::string program = dir + "/lines.elf";
    xq_bench::timed_shell("mips-linux-gnu-gcc -nostdlib -static -Wl,-e,_start -Wa,-gdwarf-5 -o " +
                          program + sources);
    return program;
}

// The best of a few rounds of reading every unit and walking both passes.
double ours(const std::string& path, std::uint64_t& rows) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux(CObjFileMux::Create(&manager, 0, 0));
    const std::uint32_t owner =
        mux->LoadRawFile(
               std::make_shared<CRawFileOnDisk>(path, std::filesystem::file_size(path), 1), 0)
            .second;
    CELFObj* file = owner != 0 ? mux->FileOfOwner(owner)->AsELFObj() : nullptr;
    if (file == nullptr)
        throw std::runtime_error("the program does not load");
    CObjFileMuxContext context(*mux, "debug_line_bench");
    symbols::CObjFileLineSite site(*file);
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<symbols::CDWARF2Lines> reader = site.MakeReader();
        symbols::CDWARF2Lines& lines = *reader;
        lines.BeginLines(1, 0);
        lines.SetCompilationDirectory("/bench");
        std::uint64_t files = 0;
        for (const auto& unit : lines.Raw().Units()) {
            if (!lines.ProcessUnit(unit.first, unit.first, nullptr,
                                   symbols::CDWARF2Lines::kNoOverlayKey))
                throw std::runtime_error("a unit does not read");
            while (lines.MoreSourceFiles())
                files += *lines.CurrentFileName() != 0;
        }
        lines.BeginLines(1, 1);
        rows = 0;
        while (lines.MoreLECs()) {
            files += *lines.CurrentFileName() != 0;
            while (lines.NextLine())
                rows += lines.LineNumber() != 0;
        }
        best = std::min(best, xq_bench::seconds_since(start));
        if (files == 0)
            throw std::runtime_error("no files");
    }
    return best;
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("debug_line_bench");
        const std::string program = make_line_program(dir.path());
        std::uint64_t rows = 0;
        const double reader = ours(program, rows);
        const double dwarfdump = xq_bench::best_timed_shell(
            "llvm-dwarfdump-14 --debug-line " + program + " > /dev/null", kRounds);
        const double readelf = xq_bench::best_timed_shell(
            "readelf --debug-dump=decodedline " + program + " > /dev/null", kRounds);
        std::printf("%d units, %llu rows\n", kUnits, static_cast<unsigned long long>(rows));
        std::printf("both passes: %.3f s, llvm-dwarfdump --debug-line: %.3f s, readelf "
                    "--debug-dump=decodedline: %.3f s\n",
                    reader, dwarfdump, readelf);
        std::printf("ratio to llvm-dwarfdump %.3f (goal %.3f): %s; ratio to readelf %.3f\n",
                    reader / dwarfdump, kGoal, reader / dwarfdump <= kGoal ? "met" : "missed",
                    reader / readelf);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "debug_line_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
