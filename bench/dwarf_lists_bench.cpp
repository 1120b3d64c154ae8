// Every location list and range list of a large optimised program walked by the list readers,
// beside llvm-dwarfdump-14 printing the same list sections to /dev/null, in the same run; once
// for DWARF 4 (.debug_loc, .debug_ranges) and once for DWARF 5 (.debug_loclists,
// .debug_rnglists). A second measure also translates every expression: those of the location
// list entries, and every exprloc attribute value of .debug_info, read through the entry decoder,
// beside llvm-dwarfdump-14 printing the list sections and .debug_info (whose expressions it
// decodes). The program is generated when the benchmark runs: 16 units of 150 functions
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
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/expressions/expression_translator.h"
#include "symbols/dwarf/lists/dwarf_unit_lists.h"
#include "symbols/dwarf/records/dwarf2_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"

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

// The translation context of the program's expressions: a big-endian o32 MIPS program whose
// functions have the call-frame address as frame base, with a call-frame address rule of the
// stack pointer plus 32 (as the frame reader gives one).
class BenchExpressionContext : public symbols::Location::CSubrangeContext {
public:
    BenchExpressionContext()
        : CSubrangeContext(symbols::ClassifyOperation, true, 1, false),
          cfa_(std::make_shared<symbols::CELFLocation>()) {
        auto* rule = static_cast<symbols::CELFLocation*>(cfa_.get());
        rule->Append(CObjFileExpr::ok_register_offset, 29);
        rule->Append(CObjFileExpr::ok_literal32u, 32);
        rule->Append(CObjFileExpr::ok_arith_add);
    }
    int ProcessorFamily() override { return 5; }
    int Machine() override { return 8; }
    ObjFileExprPtr FrameBase(bool&) override { return cfa_; }
    ObjFileExprPtr CFAExpression() override { return cfa_; }

private:
    ObjFileExprPtr cfa_;
};

// What translating found: programs made and expressions refused.
struct Translated {
    std::uint64_t programs = 0;
    std::uint64_t refused = 0;
};

void translate(const std::uint8_t* bytes, std::uint32_t length, Translated& counts) {
    static BenchExpressionContext context;
    bool missing = false;
    const std::uint8_t* cursor = bytes;
    (symbols::TranslateExpression(cursor, length, context, missing) ? counts.programs
                                                                    : counts.refused) += 1;
}

// The sections of the program that its expressions are read from.
struct ProgramSections {
    std::vector<std::uint8_t> loc, ranges, info, abbrev;
};

// Every exprloc attribute value of every entry of .debug_info translated.
void translate_exprlocs(const ProgramSections& p, Translated& counts) {
    using namespace symbols;
    const auto bytes = [](const std::vector<std::uint8_t>& b, const char* name) {
        return DIESectionBytes{name, b.data(), static_cast<std::uint32_t>(b.size())};
    };
    DIESections s;
    s.info = bytes(p.info, ".debug_info");
    s.abbrev = bytes(p.abbrev, ".debug_abbrev");
    s.big_endian = true;
    CDWARF2DIE die(s, nullptr, DWARFGenericDefs::e_PRODUCER_GNU, &SilentRawReporter(), 5);
    die.EndChecking();
    CDWARF2DIE::CEntryCursor& c = die.Cursor();
    for (const CDWARF2RawDebug::UnitInfo& unit : die.Raw().Units())
        for (std::uint32_t offset = unit.first_entry; offset < unit.end_offset;) {
            die.Seek(offset);
            while (!die.AtEnd(c)) {
                die.NextAttribute(c);
                if (c.form != DWARF2Defs::DW_FORM_exprloc) {
                    die.SkipValue(c);
                    continue;
                }
                const std::uint8_t* expression = nullptr;
                const std::uint32_t length = die.ReadBlock(c, expression);
                translate(expression, length, counts);
            }
            offset = static_cast<std::uint32_t>(*c.entry - p.info.data());
        }
}

// Walks every list of the sections once, translating the location lists' expressions when
// counts is given; answers the entries seen.
std::uint64_t walk_all(int version, const std::vector<std::uint8_t>& loc,
                       const std::vector<std::uint8_t>& ranges, Translated* counts = nullptr) {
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
            for (; it != end; ++it) {
                entries += it.ExpressionLength() != 0;
                if (counts != nullptr)
                    translate(it.ExpressionData(), it.ExpressionLength(), *counts);
            }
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

// The fastest of the rounds of llvm-dwarfdump with the options over the program.
double dumper_seconds(const std::string& options, const std::string& program) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round)
        best = std::min(best, xq_bench::timed_shell("llvm-dwarfdump-14" + options + program +
                                                    " > /dev/null 2>&1 || true"));
    return best;
}

void report(const char* what, double ours, const std::string& options, double dumper) {
    std::printf("%s: %.4f s, llvm-dwarfdump%s: %.4f s, ratio %.3f (goal %.3f): %s\n", what, ours,
                options.c_str(), dumper, ours / dumper, kGoal,
                ours / dumper <= kGoal ? "met" : "missed");
}

int main() {
    try {
        xq_bench::scratch_directory dir("dwarf_lists_bench");
        for (int version : {4, 5}) {
            const std::string program = make_lists_program(dir.path(), version);
            const std::string loc_name = version == 5 ? ".debug_loclists" : ".debug_loc";
            const std::string ranges_name = version == 5 ? ".debug_rnglists" : ".debug_ranges";
            const auto section = [&](const std::string& name) {
                return section_bytes(dir.path(), program, name);
            };
            const ProgramSections p{section(loc_name), section(ranges_name), section(".debug_info"),
                                    section(".debug_abbrev")};
            std::uint64_t entries = 0;
            double ours = 1e30, with_expressions = 1e30;
            Translated counts;
            for (int round = 0; round < kRounds; ++round) {
                auto start = std::chrono::steady_clock::now();
                entries = walk_all(version, p.loc, p.ranges);
                ours = std::min(ours, xq_bench::seconds_since(start));
                counts = Translated();
                start = std::chrono::steady_clock::now();
                walk_all(version, p.loc, p.ranges, &counts);
                translate_exprlocs(p, counts);
                with_expressions = std::min(with_expressions, xq_bench::seconds_since(start));
            }
            const std::string options = version == 5 ? " --debug-loclists --debug-rnglists "
                                                     : " --debug-loc --debug-ranges ";
            const std::string with_info = options.substr(0, options.size() - 1) + " --debug-info ";
            std::printf("DWARF %d: %zu + %zu bytes of lists, %llu entries; %zu bytes of "
                        ".debug_info; %llu expressions translated, %llu refused\n",
                        version, p.loc.size(), p.ranges.size(),
                        static_cast<unsigned long long>(entries), p.info.size(),
                        static_cast<unsigned long long>(counts.programs),
                        static_cast<unsigned long long>(counts.refused));
            report("walk", ours, options, dumper_seconds(options, program));
            report("walk and translate", with_expressions, with_info,
                   dumper_seconds(with_info, program));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dwarf_lists_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
