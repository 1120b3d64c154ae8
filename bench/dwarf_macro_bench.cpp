// The macro readers over a large generated program built with -g3, beside llvm-dwarfdump-14
// --debug-macro printing the same section to /dev/null, in the same run: once with
// .debug_macinfo (-gdwarf-2 -gstrict-dwarf) and once with version 5 .debug_macro. The program
// has 24 units, each including four shared headers (their macros are shared units of
// .debug_macro, imported by every unit) and defining 400 macros of its own, object-like and
// function-like, some undefined again. Measured: every unit's macros read and merged into the
// store and one lookup per name. The goal is at most half of llvm-dwarfdump's time. Run by hand:
// build/release/bench/dwarf_macro_bench

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"
#include "symbols/dwarf/macros/dwarf_macros.h"

namespace {

// The sources define 24 * 400 macros in units and 4 * 301 in headers, include guards counted, so
// 10804 distinct names before the compiler's predefined ones.
constexpr int kMacroUnits = 24;
constexpr int kMacroHeaders = 4;
constexpr int kMacrosPerUnit = 400;
constexpr int kMacrosPerHeader = 300;
constexpr int kMacroRounds = 5;
constexpr double kMacroGoal = 0.5;

// Headers and units go in one directory, where the quoted includes find them. Each stream closes
// at the end of its loop pass, so the files are complete before the compiler runs.
void write_macro_sources(const std::string& dir) {
    for (int h = 0; h < kMacroHeaders; ++h) {
        std::ofstream out(dir + "/shared" + std::to_string(h) + ".h");
        out << "#ifndef SHARED" << h << "_H\n#define SHARED" << h << "_H\n";
        for (int m = 0; m < kMacrosPerHeader; ++m)
            out << "#define SHARED" << h << "_M" << m << "(a, b) ((a) * " << m << " + (b))\n";
        out << "#endif\n";
    }
    for (int u = 0; u < kMacroUnits; ++u) {
        std::ofstream out(dir + "/unit" + std::to_string(u) + ".c");
        for (int h = 0; h < kMacroHeaders; ++h)
            out << "#include \"shared" << h << ".h\"\n";
        for (int m = 0; m < kMacrosPerUnit; ++m) {
            // The value is worked out here, not in the generated program: unit 3, macro 2 gives
            // "#define UNIT3_V2 17".
            out << "#define UNIT" << u << "_V" << m << " " << m * 7 + u << "\n";
            // Every fifth macro, starting from 0, is undefined again: 80 of a unit's 400, leaving
            // 320 defined.
            if (m % 5 == 0)
                out << "#undef UNIT" << u << "_V" << m << "\n";
        }
        // The body expands one shared and one own macro. It relies on V1 staying defined, which
        // holds because 1 is not a multiple of 5; V0 would not compile here.
        out << "int unit" << u << "_value(int v) { return SHARED0_M1(v, UNIT" << u << "_V1); }\n";
        // Only one unit may define the entry point named at link time, or the link would fail on a
        // duplicate symbol.
        if (u == 0)
            out << "void _start(void) { for (;;) unit0_value(1); }\n";
    }
}

// The name is part of the object and program paths, as in unit0.c.macinfo.o and macinfo.elf, so
// both builds share the sources without overwriting each other.
std::string make_macro_program(const std::string& dir, const std::string& name,
                               const std::string& flags) {
    std::string objects;
    for (int u = 0; u < kMacroUnits; ++u) {
        const std::string source = dir + "/unit" + std::to_string(u) + ".c";
        const std::string object = source + "." + name + ".o";
        xq_bench::timed_shell("mips-linux-gnu-gcc -O0 -g3 " + flags +
                              " -fno-pic -mno-abicalls -c -o " + object + " " + source);
        objects += " " + object;
    }
    const std::string program = dir + "/" + name + ".elf";
    xq_bench::timed_shell("mips-linux-gnu-gcc -nostdlib -static -Wl,-e,_start -o " + program +
                          objects);
    return program;
}

std::vector<std::uint8_t> macro_section(const std::string& dir, const std::string& program,
                                        const char* name) {
    // Adding 1 to the pointer drops the section name's leading dot.
    const std::string file = dir + "/" + (name + 1);
    // The path doesn't depend on the program, so a dump from the previous build must go first.
    // Otherwise, as the command below hides its failures, a section absent from this program would
    // be read from the old file.
    std::remove(file.c_str());
    xq_bench::timed_shell("mips-linux-gnu-objcopy --dump-section " + std::string(name) + "=" +
                          file + " " + program + " " + dir + "/stripped.elf 2>/dev/null || true");
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The units' macro offsets as llvm-dwarfdump lists them (not measured).
std::vector<std::uint32_t> macro_unit_offsets(const std::string& dir, const std::string& program) {
    const std::string listing = dir + "/info.txt";
    xq_bench::timed_shell("llvm-dwarfdump-14 --debug-info " + program + " > " + listing);
    std::ifstream in(listing);
    // The three spellings are the DWARF 2 to 4 attribute, the version 5 one and the GNU extension.
    // The second group is the offset: "DW_AT_macros (0x0000002a)" gives 42, as base 16 parsing
    // accepts the 0x prefix.
    const std::regex attribute(R"(DW_AT_(macro_info|macros|GNU_macros)\s+\((0x[0-9a-f]+)\))");
    std::vector<std::uint32_t> offsets;
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, attribute))
            offsets.push_back(static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16)));
    return offsets;
}

// Builds, reads and times one form of macro data. False means there was nothing to measure; a
// missed goal still answers true.
bool run_form(const std::string& dir, const std::string& name, const std::string& flags,
              const char* section_name) {
    const std::string program = make_macro_program(dir, name, flags);
    const std::vector<std::uint8_t> section = macro_section(dir, program, section_name);
    const std::vector<std::uint8_t> str = macro_section(dir, program, ".debug_str");
    const std::vector<std::uint32_t> offsets = macro_unit_offsets(dir, program);
    // Past this check there is at least one unit, so the reading loop below does reach its last
    // one.
    if (section.empty() || offsets.empty()) {
        std::fprintf(stderr, "dwarf_macro_bench: %s has no %s\n", program.c_str(), section_name);
        return false;
    }
    // Comparing as a std::string compares the characters, not the pointers.
    const bool macinfo = std::string(section_name) == ".debug_macinfo";
    double ours = 1e30;
    std::size_t names = 0;
    std::size_t defined = 0;
    for (int round = 0; round < kMacroRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        // The strings and the store are made anew inside the timing, so no round profits from an
        // earlier one. Only the .debug_macro reader is given the strings.
        auto strings = std::make_shared<symbols::CDWARF2Strings>(
            str.data(), static_cast<std::uint32_t>(str.size()));
        std::unique_ptr<symbols::CDWARFMacrosImpl> macros;
        if (macinfo)
            macros = std::make_unique<symbols::CDWARF2MacInfo>(
                nullptr, nullptr, section.data(), static_cast<std::uint32_t>(section.size()));
        else
            macros = std::make_unique<symbols::CDWARF5Macros>(
                nullptr, nullptr, true, section.data(), static_cast<std::uint32_t>(section.size()),
                strings);
        // One entry and one file map serve for all units. The map's five pairs are written out by
        // hand and don't follow kMacroHeaders.
        symbols::CDWARFEntry unit;
        unit.name = "unit.c";
        const symbols::MacroFileNumbers files{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
        // The last argument is true for the final offset only; with 24 offsets, that is index 23.
        // All units are read before any name is asked for.
        for (std::size_t i = 0; i < offsets.size(); ++i)
            macros->ReadUnit(unit, files, offsets[i], i + 1 == offsets.size());
        // Reset in each round, so the printed count is that of one round, not the sum of five.
        defined = 0;
        const std::vector<const char*> all = macros->AllMacroNames();
        for (const char* n : all) {
            const char* parameters = nullptr;
            // A null value means not defined, so macros that were undefined again count among the
            // names but not here.
            defined += macros->MacroValue(0, 100000, n, parameters) != nullptr;
        }
        names = all.size();
        // Taken while the store is still alive, so the time to destroy it is left out.
        ours = std::min(ours, xq_bench::seconds_since(start));
    }
    const double dumper = xq_bench::best_timed_shell(
        "llvm-dwarfdump-14 --debug-macro " + program + " > /dev/null 2>&1", kMacroRounds);
    std::printf("%s: %zu bytes, %zu units, %zu names (%zu defined at the end)\n", section_name,
                section.size(), offsets.size(), names, defined);
    std::printf("macro store: %.4f s, llvm-dwarfdump --debug-macro: %.4f s, ratio %.3f "
                "(goal %.3f): %s\n",
                ours, dumper, ours / dumper, kMacroGoal,
                ours / dumper <= kMacroGoal ? "met" : "missed");
    return true;
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("dwarf_macro_bench");
        write_macro_sources(dir.path());
        // Both results are stored before they are combined, so a first form that returns false
        // doesn't skip the second. An exception does.
        const bool a =
            run_form(dir.path(), "macinfo", "-gdwarf-2 -gstrict-dwarf", ".debug_macinfo");
        const bool b = run_form(dir.path(), "macro5", "-gdwarf-5", ".debug_macro");
        return a && b ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dwarf_macro_bench: %s\n", e.what());
        return 1;
    }
}
