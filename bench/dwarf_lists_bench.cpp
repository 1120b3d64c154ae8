// Every location list and range list of a large optimised program walked by the list readers,
// beside llvm-dwarfdump-14 printing the same list sections to /dev/null, in the same run; once
// for DWARF 4 (.debug_loc, .debug_ranges) and once for DWARF 5 (.debug_loclists,
// .debug_rnglists). The program is generated when the benchmark runs: 16 units of 150 functions
// whose variables move between registers and whose code is split, built with gcc at -O2. The
// lists are walked one after another through each section, as a reader that follows every
// attribute meets them all (so the units are built without location views, whose lists lie
// between the location lists of .debug_loc and are reached only from their own attribute). The
// goal is at most a third of llvm-dwarfdump's time. Run by hand:
// build/release/bench/dwarf_lists_bench

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/large_symbol_program.h"
#include "bench/scratch_directory.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/lists/dwarf_unit_lists.h"
#include "symbols/dwarf/records/dwarf2_records.h"

namespace {

constexpr int kUnits = 16;
constexpr int kFunctions = 150;
constexpr int kRounds = 5;
constexpr double kGoal = 1.0 / 3.0;

std::string make_lists_program(const std::string& dir, int version) {
    std::string objects;
    for (int u = 0; u < kUnits; ++u) {
        const std::string stem = dir + "/unit" + std::to_string(u);
        if (version == 4) {
            std::ofstream out(stem + ".c");
            out << "volatile int sink;\nint table[8];\n";
            for (int f = 0; f < kFunctions; ++f) {
                const std::string n = std::to_string(u) + "_" + std::to_string(f);
                out << "__attribute__((noinline)) static int scale" << n
                    << "(int value, int factor) {\n  int result = value * factor;\n  sink = "
                       "result;\n  return result + factor;\n}\n"
                    << "__attribute__((noinline)) int walk" << n
                    << "(int count, int step) {\n  int total = 0;\n  for (int i = 0; i < count; "
                       "++i) {\n    int v = table[(i + "
                    << f
                    << ") & 7];\n    if (__builtin_expect(v < 0, 0)) {\n      sink = v;\n      "
                       "total -= scale"
                    << n << "(v, step);\n    } else {\n      total += scale" << n
                    << "(v, i);\n    }\n  }\n  return total;\n}\n";
            }
            if (u == 0)
                out << "void _start(void) { for (;;) sink = walk0_0(sink, 3); }\n";
        }
        const std::string object = stem + "_v" + std::to_string(version) + ".o";
        xq_bench::timed_shell(
            "mips-linux-gnu-gcc -O2 -gdwarf-" + std::to_string(version) +
            " -gno-variable-location-views -fno-pic -mno-abicalls -fcommon -c -o " + object + " " +
            stem + ".c");
        objects += " " + object;
    }
    const std::string program = dir + "/lists_v" + std::to_string(version) + ".elf";
    xq_bench::timed_shell("mips-linux-gnu-gcc -nostdlib -static -Wl,-e,_start -o " + program +
                          objects);
    return program;
}

std::vector<std::uint8_t> section_bytes(const std::string& dir, const std::string& program,
                                        const std::string& section) {
    const std::string file = dir + "/section.bin";
    std::remove(file.c_str());
    xq_bench::timed_shell("llvm-objcopy-14 --dump-section " + section + "=" + file + " " + program +
                          " " + dir + "/rest.elf");
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// Walks every list of the sections once; answers the entries seen.
std::uint64_t walk_all(int version, const std::vector<std::uint8_t>& loc,
                       const std::vector<std::uint8_t>& ranges) {
    using namespace symbols;
    boost::shared_ptr<CDWARFAddressTableBase> addresses(new CDWARFAddressTableBase);
    CDWARFUnitListReaders::Sections s;
    (version == 5 ? s.loclists : s.loc) = {loc.data(), loc.size()};
    (version == 5 ? s.rnglists : s.ranges) = {ranges.data(), ranges.size()};
    s.big_endian = true;
    s.family = 5;
    CDWARFUnitListReaders readers(SilentRawReporter(), s, addresses);
    readers.SetUnit(0x0b, version, 0xffffffff, 0xffffffff, 0);
    std::uint64_t entries = 0;
    // The list starts: in DWARF 5 past each contribution's header and offset table.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans; // (first list, end)
    const auto contributions = [&](const std::vector<std::uint8_t>& bytes) {
        spans.clear();
        if (version != 5) {
            spans.emplace_back(0, static_cast<std::uint32_t>(bytes.size()));
            return;
        }
        for (std::uint64_t at = 0; at + 12 <= bytes.size();) {
            const DWARF2Defs::DW5_list_hdr h(bytes.data() + at);
            const bool swap = !DWARF2Defs::HostIsBigEndian();
            const std::uint64_t end = at + 4 + h.UnitLength(swap);
            spans.emplace_back(static_cast<std::uint32_t>(at + 12 + 4 * h.OffsetEntryCount(swap)),
                               static_cast<std::uint32_t>(end));
            at = end;
        }
    };
    contributions(loc);
    CDWARF2LocationList& lists = readers.LocationLists(0x0b);
    const CDWARF2LocationList::range_iterator end = lists.ListEnd();
    for (const auto& [first, last] : spans)
        for (std::uint32_t offset = first; offset < last;) {
            CDWARF2LocationList::range_iterator it =
                lists.ListAt(offset, 0x0b, DWARFListForm::section_offset);
            for (; it != end; ++it)
                entries += it.ExpressionLength() != 0;
            const std::uint8_t* next = nullptr;
            if (version == 5)
                next = dynamic_cast<const CDWARF5LocationLists::dw5_range_iterator&>(it.Impl())
                           .Position();
            else
                next = dynamic_cast<const CDWARF2LocationList::dw2_range_iterator&>(it.Impl())
                           .Current() +
                       8;
            offset = static_cast<std::uint32_t>(next - loc.data());
        }
    contributions(ranges);
    CDWARF3Ranges& range_lists = readers.Ranges(0x0b);
    for (const auto& [first, last] : spans)
        for (std::uint32_t offset = first; offset < last;) {
            for (range_lists.Seek(offset, 0x0b, DWARFListForm::section_offset);
                 range_lists.HasEntry(); range_lists.Next())
                entries += range_lists.HighAddress() != range_lists.LowAddress();
            const std::uint8_t* next = range_lists.AfterList();
            if (next == nullptr)
                break;
            offset = static_cast<std::uint32_t>(next - ranges.data());
        }
    return entries;
}

} // namespace

int main() {
    try {
        xq_bench::scratch_directory dir("dwarf_lists_bench");
        for (int version : {4, 5}) {
            const std::string program = make_lists_program(dir.path(), version);
            const std::string loc_name = version == 5 ? ".debug_loclists" : ".debug_loc";
            const std::string ranges_name = version == 5 ? ".debug_rnglists" : ".debug_ranges";
            const std::vector<std::uint8_t> loc = section_bytes(dir.path(), program, loc_name);
            const std::vector<std::uint8_t> ranges =
                section_bytes(dir.path(), program, ranges_name);
            std::uint64_t entries = 0;
            double ours = 1e30;
            for (int round = 0; round < kRounds; ++round) {
                const auto start = std::chrono::steady_clock::now();
                entries = walk_all(version, loc, ranges);
                ours = std::min(ours, xq_bench::seconds_since(start));
            }
            const std::string options = version == 5 ? " --debug-loclists --debug-rnglists "
                                                     : " --debug-loc --debug-ranges ";
            double dumper = 1e30;
            for (int round = 0; round < kRounds; ++round)
                dumper =
                    std::min(dumper, xq_bench::timed_shell("llvm-dwarfdump-14" + options + program +
                                                           " > /dev/null 2>&1 || true"));
            std::printf("DWARF %d: %zu + %zu bytes of lists, %llu entries\n", version, loc.size(),
                        ranges.size(), static_cast<unsigned long long>(entries));
            std::printf("walk: %.4f s, llvm-dwarfdump%s: %.4f s, ratio %.3f (goal %.3f): %s\n",
                        ours, options.c_str(), dumper, ours / dumper, kGoal,
                        ours / dumper <= kGoal ? "met" : "missed");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dwarf_lists_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
