// The reading of a large C program's debugging information beside llvm-dwarfdump-14
// --debug-info --debug-line writing to /dev/null and gdb-multiarch -batch -readnow -ex 'info line
// main', in the same run. The program is generated when the benchmark runs
// (dwarf_read_bench_program.py: a few hundred units of structures, unions, enumerations, typedef
// chains, nested blocks, inline and static functions) and compiled with mips-linux-gnu-gcc -O1 -g.
//
// Measured: the reader's whole build (`CDWARF::Process` of a new version 2-5 reader), and, on
// their own, the line passes (every unit's line program read, its files listed and its rows
// walked) and the scope stages (the temporary and final scope maps of the program's code scopes
// and the scoping of every row into them). The code scopes come from llvm-dwarfdump's listing of
// the program's subprograms, lexical blocks and inlined copies, read before the clock starts.
// The goal of the whole build is at most half of either peer's time.
// Run by hand: build/release/bench/dwarf_read_bench

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/lines/dwarf2_line_site.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/symbol_table_maker.h"

namespace {

constexpr int kUnits = 480;
constexpr int kRounds = 3;
constexpr double kGoal = 0.5;

std::string shell_text(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run: " + command);
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;)
        text.append(buffer, n);
    if (pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command);
    return text;
}

std::string make_program(const std::string& dir) {
    xq_bench::timed_shell("python3 " XQ_READ_BENCH_GENERATOR " " + dir + " " +
                          std::to_string(kUnits) + " > " + dir + "/files.txt");
    // Compiled unit by unit, four at a time, then linked.
    xq_bench::timed_shell("cd " + dir +
                          " && xargs -P 4 -I{} mips-linux-gnu-gcc -O1 -g -ffreestanding -fno-pic "
                          "-mno-abicalls -c {} -o {}.o < files.txt");
    const std::string program = dir + "/read.elf";
    xq_bench::timed_shell("cd " + dir +
                          " && mips-linux-gnu-gcc -nostdlib -static -Wl,-e,_start -o " + program +
                          " $(sed 's/$/.o/' files.txt)");
    return program;
}

// A code scope as llvm-dwarfdump lists it: its DIE, the piece of the nearest enclosing scope
// with code that holds its start (-1 at the unit's level) and one address range (a scope of
// several ranges is one piece a range).
struct ScopePiece {
    std::uint32_t offset = 0;
    std::int64_t parent = -1;
    bool function = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// An open scope of the listing: its indentation and the positions [first, end) of its pieces.
struct OpenScope {
    std::size_t indent;
    std::pair<std::size_t, std::size_t> pieces;
};

std::int64_t enclosing_piece(const std::vector<ScopePiece>& pieces,
                             const std::vector<OpenScope>& open, std::uint64_t start) {
    // The innermost open scope but the piece's own that has a piece holding the start.
    for (std::size_t i = open.size() - 1; i-- > 0;)
        for (std::size_t p = open[i].pieces.first; p < open[i].pieces.second; ++p)
            if (pieces[p].start <= start && start < pieces[p].end)
                return static_cast<std::int64_t>(p);
    return -1;
}

std::vector<ScopePiece> code_scopes(const std::string& program) {
    std::istringstream dump(shell_text("llvm-dwarfdump-14 --debug-info " + program));
    const std::regex die(R"(^0x([0-9a-f]+):( +)(DW_TAG_\w+))");
    const std::regex attribute(R"(^\s+DW_AT_(low_pc|high_pc)\s+\(0x([0-9a-f]+)\))");
    const std::regex range(R"(^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\))");
    std::vector<ScopePiece> pieces;
    std::vector<OpenScope> open;
    ScopePiece current;
    bool in_scope = false;
    bool has_low = false;
    const auto add = [&](ScopePiece piece) {
        if (piece.end <= piece.start)
            return;
        piece.parent = enclosing_piece(pieces, open, piece.start);
        pieces.push_back(piece);
        open.back().pieces.second = pieces.size();
    };
    for (std::string line; std::getline(dump, line);) {
        std::smatch m;
        if (std::regex_search(line, m, die)) {
            const std::size_t indent = m[2].length();
            while (!open.empty() && open.back().indent >= indent)
                open.pop_back();
            const std::string tag = m[3].str();
            in_scope = tag == "DW_TAG_subprogram" || tag == "DW_TAG_lexical_block" ||
                       tag == "DW_TAG_inlined_subroutine";
            has_low = false;
            if (!in_scope)
                continue;
            current = ScopePiece();
            current.offset = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
            current.function = tag != "DW_TAG_lexical_block";
            open.push_back({indent, {pieces.size(), pieces.size()}});
            continue;
        }
        if (!in_scope)
            continue;
        if (std::regex_search(line, m, attribute)) {
            const std::uint64_t value = std::stoull(m[2].str(), nullptr, 16);
            if (m[1].str() == "low_pc") {
                current.start = value;
                has_low = true;
            } else if (has_low) {
                current.end = value;
                add(current);
            }
        } else if (std::regex_search(line, m, range)) {
            ScopePiece piece = current;
            piece.start = std::stoull(m[1].str(), nullptr, 16);
            piece.end = std::stoull(m[2].str(), nullptr, 16);
            add(piece);
        }
    }
    return pieces;
}

// The program loaded by a multiplexer, as the object layer loads it; a new one each round, as a
// reader's line site releases the section contents it read when it goes.
struct LoadedProgram {
    explicit LoadedProgram(const std::string& path) : mux(CObjFileMux::Create(&manager, 0, 0)) {
        if (mux->LoadProgram(path, true, true, false, nullptr).second != 0 &&
            mux->PrimaryFile() != nullptr)
            file = mux->PrimaryFile()->AsELFObj();
        if (file == nullptr)
            throw std::runtime_error("the program does not load: " + path);
    }
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    CELFObj* file = nullptr;
};

// What one round of the reader's build made.
struct BuildResult {
    std::size_t entries = 0;
    std::string failure;
};

double whole_build(const std::string& path, BuildResult& result) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        LoadedProgram program(path);
        const CObjFileMuxContext context(*program.mux, "dwarf_read_bench");
        const auto start = std::chrono::steady_clock::now();
        symbols::CDWARF2 reader(program.file);
        result = BuildResult();
        try {
            reader.Process();
        } catch (const std::exception& e) {
            result.failure = e.what();
            if (result.failure.empty())
                result.failure = "processing ended";
        }
        result.entries = reader.Entries().size();
        best = std::min(best, xq_bench::seconds_since(start));
    }
    return best;
}

struct LineRow {
    const char* file;
    std::uint32_t line;
    std::uint64_t address;
};

// Both passes of the line reader over every unit, the reader a version 2-5 reader makes (with
// the file's line strings); the rows in `rows`, their file names in `names`.
double line_passes(const std::string& path, symbols::CDWARFStringPool& names,
                   std::vector<LineRow>& rows) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        LoadedProgram program(path);
        const CObjFileMuxContext context(*program.mux, "dwarf_read_bench");
        symbols::CDWARF2 reader(program.file);
        symbols::CDWARF2Lines* lines = reader.LineReader();
        if (lines == nullptr)
            throw std::runtime_error("no line reader");
        const auto start = std::chrono::steady_clock::now();
        lines->BeginLines(1, 0);
        for (const auto& unit : lines->Raw().Units()) {
            if (!lines->ProcessUnit(unit.first, unit.first, nullptr,
                                    symbols::CDWARF2Lines::kNoOverlayKey))
                throw std::runtime_error("a line program does not read");
            while (lines->MoreSourceFiles()) {
            }
        }
        lines->BeginLines(1, 1);
        rows.clear();
        while (lines->MoreLECs()) {
            const char* file = lines->CurrentFileName();
            while (lines->NextLine())
                rows.push_back({names.Intern(file), lines->LineNumber(), lines->LineAddress()});
        }
        best = std::min(best, xq_bench::seconds_since(start));
        if (rows.empty())
            throw std::runtime_error("no line rows");
    }
    return best;
}

// What the scope stages made in a round.
struct StageResult {
    std::size_t flat = 0;
    std::size_t scoped = 0;
};

// The scope stages over the code scopes and the rows: a reader's entries hold a unit and the
// scopes (not timed); timed are the groups' filling, the three stages and the rows' files.
double scope_stages(const std::string& path, const std::vector<ScopePiece>& pieces,
                    const std::vector<LineRow>& rows, StageResult& result) {
    const symbols::CDWARF::StageList& list = symbols::CDWARF::LineStageList(1);
    const symbols::CDWARF::Stage* first = list.first;
    while (first != list.end && first->progress_id != 47422)
        ++first;
    if (list.end - first < 4)
        throw std::runtime_error("no scope stages");
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        LoadedProgram program(path);
        const CObjFileMuxContext context(*program.mux, "dwarf_read_bench");
        symbols::CDWARF2 reader(program.file);
        symbols::CDWARFEntryList& entries = reader.Entries();
        symbols::CDWARFEntry unit;
        unit.offset = 0x0b;
        unit.index = 0;
        unit.symbol_kind = symbols::CDWARFEntry::ek_src_file;
        entries.push_back(unit);
        for (const ScopePiece& p : pieces) {
            symbols::CDWARFEntry e;
            e.offset = p.offset;
            e.index = static_cast<std::uint32_t>(entries.size());
            e.parent = p.parent < 0 ? 0 : static_cast<std::uint32_t>(p.parent + 1);
            e.symbol_kind =
                p.function ? symbols::CDWARFEntry::ek_func : symbols::CDWARFEntry::ek_lexblk;
            e.value = p.start;
            e.value2 = p.end;
            symbols::CDWARFEntry& parent = *entries.At(e.parent);
            if (parent.first_child == symbols::kNoEntry)
                parent.first_child = e.index;
            else
                entries.At(parent.last_child)->next_sibling = e.index;
            parent.last_child = e.index;
            entries.push_back(e);
        }
        const auto start = std::chrono::steady_clock::now();
        symbols::LineProcessingState& state = reader.ProcessingTables().line_state;
        state.OrderOver(entries);
        symbols::ScopeAndLineGroup& group = state.Group(1);
        for (std::uint32_t i = 1; i < entries.size(); ++i) {
            state.scope_entries.emplace(entries.At(i), 0);
            symbols::LinePayload payload;
            symbols::MakeLinePayload(payload, entries, *entries.At(i), false);
            group.AddScope(*entries.At(i), payload);
        }
        symbols::BuildTemporaryScopeMaps(reader, *first);
        symbols::BuildFinalScopeMaps(reader, *(first + 1));
        symbols::CDWARFFileTable& table = *reader.SharedFileTable();
        for (const LineRow& r : rows) {
            const int file =
                table.AddFileAutoKey(reader.StringPool().Intern(r.file), nullptr, nullptr);
            symbols::LineValue& v = group.rows[r.address];
            v.file_line.file = static_cast<std::uint32_t>(file);
            v.file_line.line = r.line;
        }
        symbols::ScopeSourceAddresses(reader, *(first + 3));
        best = std::min(best, xq_bench::seconds_since(start));
        result.flat = reader.AddressScopeMap().size();
        result.scoped = group.ov_addr_file_line_scope_map.size();
    }
    return best;
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("dwarf_read_bench");
        const std::string program = make_program(dir.path());
        const auto info_size =
            std::stoull(shell_text("readelf -S -W " + program +
                                   " | sed -n 's/.*\\.debug_info *[A-Z_]* *[0-9a-f]* [0-9a-f]* "
                                   "\\([0-9a-f]*\\).*/\\1/p'"),
                        nullptr, 16);
        const std::vector<ScopePiece> pieces = code_scopes(program);

        BuildResult build;
        const double ours = whole_build(program, build);
        std::vector<LineRow> rows;
        symbols::CDWARFStringPool names;
        const double lines = line_passes(program, names, rows);
        StageResult stages;
        const double scoping = scope_stages(program, pieces, rows, stages);
        const double dwarfdump = xq_bench::best_timed_shell(
            "llvm-dwarfdump-14 --debug-info --debug-line " + program + " > /dev/null", kRounds);
        const double gdb = xq_bench::best_timed_shell(
            "gdb-multiarch -batch -nx -readnow -ex 'info line main' " + program + " > /dev/null",
            kRounds);

        std::printf("%d units, %.2f MB of .debug_info, %zu code scope pieces, %zu line rows\n",
                    kUnits, double(info_size) / (1024 * 1024), pieces.size(), rows.size());
        std::printf("CDWARF::Process: %.4f s, %zu entries%s%s\n", ours, build.entries,
                    build.failure.empty() ? "" : ", ended by: ", build.failure.c_str());
        std::printf("line passes alone: %.4f s; scope stages alone: %.4f s (%zu flat scope "
                    "records, %zu scoped rows)\n",
                    lines, scoping, stages.flat, stages.scoped);
        std::printf("llvm-dwarfdump --debug-info --debug-line: %.4f s, gdb-multiarch -readnow "
                    "'info line main': %.4f s\n",
                    dwarfdump, gdb);
        // A build that read no entries stopped before its line and scope stages: its time is no
        // measure of the goal.
        const bool measured = build.entries != 0;
        std::printf("Process / llvm-dwarfdump %.3f, Process / gdb %.3f (goal %.3f of either): %s\n",
                    ours / dwarfdump, ours / gdb, kGoal,
                    !measured ? "not measured, the build read no entries"
                    : std::max(ours / dwarfdump, ours / gdb) <= kGoal ? "met"
                                                                      : "missed");
        std::printf("line passes and stages / llvm-dwarfdump %.3f, / gdb %.3f\n",
                    (lines + scoping) / dwarfdump, (lines + scoping) / gdb);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dwarf_read_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
