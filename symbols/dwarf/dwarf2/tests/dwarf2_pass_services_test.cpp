// The version 2 to 5 reader's passes over its own tables, end to end: the DIE walks of the DWARF
// fixture programs (pyelftools' view of each file) are read into a reader made over the program
// itself, whose line reader, entry decoder and sections are the real ones; the function passes,
// the scope lists and the line stages then run as the build runs them. At every code address the
// innermost function of the final scope map is addr2line's, and at every row address of the line
// programs the file and line of the address-to-line map are addr2line's.

#include "symbols/dwarf/dwarf2/dwarf2_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"
#include "symbols/dwarf/units/dwarf2_raw_debug.h"
#include "symbols/path_components.h"

namespace {

using symbols::CDWARFEntry;
using test_support::output_lines;

// A reader of the program whose entries are the program's DIE walk, replayed through the
// reader's own symbol processor where the entry decoder would read them.
class WalkReader : public symbols::CDWARF2 {
public:
    WalkReader(CObjFile* file, std::vector<dwarf_testing::WalkStep> walk)
        : CDWARF2(file), steps(std::move(walk)) {}
    void ReadDebugInfo() override {
        // The decoder learns each unit's producer where the main pass begins the unit's root.
        if (symbols::CDWARF2DIE* decoder = EntryDecoder()) {
            symbols::RawEntryCursor raw =
                symbols::RawEntryCursor::At(decoder->Raw(), decoder->FirstEntryOffset());
            raw.CheckCode();
            symbols::CDWARF2DIE::CEntryCursor cursor = decoder->Cursor();
            decoder->BeginEntry(cursor, 0, raw);
        }
        dwarf_testing::RunWalkOn(*SymbolContext().Processor(), SymbolContext(), steps);
        RecordFunctions();
    }
    std::vector<dwarf_testing::WalkStep> steps;

private:
    // The address record of every function the processor made without one, as the function
    // operation of the main pass makes it: the range (none without a start) and the
    // specification or abstract origin.
    void RecordFunctions() {
        temp_s& state = *TempState();
        std::set<std::uint32_t> recorded;
        std::map<std::uint32_t, const dwarf_testing::WalkStep*> by_offset;
        for (const dwarf_testing::WalkStep& step : steps)
            if (step.op == 'D')
                by_offset[step.offset] = &step;
        const auto origin = [&](const CDWARFEntry& e) {
            const auto step = by_offset.find(e.offset);
            for (const char* key : {"spec", "origin"}) {
                if (step == by_offset.end())
                    break;
                const auto found = step->second->keys.find(key);
                if (found != step->second->keys.end())
                    return static_cast<std::uint32_t>(std::stoul(found->second, nullptr, 0));
            }
            return std::uint32_t(0);
        };
        for (FuncBlockRange& r : state.funcs_blocks) {
            recorded.insert(r.entry);
            const CDWARFEntry* e = Entries().At(r.entry);
            if (e != nullptr && e->symbol_kind == CDWARFEntry::ek_func && r.specification == 0)
                r.specification = origin(*e);
        }
        for (const CDWARFEntry& e : Entries()) {
            if (e.symbol_kind != CDWARFEntry::ek_func || e.inlined || recorded.count(e.index))
                continue;
            FuncBlockRange r;
            r.entry = e.index;
            const bool has_low = e.value_kind == CDWARFEntry::vk_av;
            r.low = has_low ? e.value : ~std::uint64_t(0);
            r.high = has_low ? e.value2 : 0;
            r.specification = origin(e);
            state.funcs_blocks.push_back(r);
        }
    }
};

// A fixture program loaded with the DWARF readers, and the reader to check: the one the load
// made, whose main pass read the entries, or one over the program's walk.
struct BuiltProgram {
    BuiltProgram(const dwarf_testing::DWARFFixture& fixture, bool from_walk)
        : loaded(manager, 0, fixture.elf) {
        if (loaded.main_owner == 0)
            return;
        file = loaded.mux->FileOfOwner(loaded.main_owner)->AsELFObj();
        if (file == nullptr)
            return;
        context = std::make_unique<CObjFileMuxContext>(*loaded.mux, "DWARF2Passes");
        if (!from_walk) {
            auto* table = dynamic_cast<symbols::CDWARF*>(loaded.mux->HiSymbolTableOf(file));
            reader = table == nullptr ? nullptr : table->AsDWARF2();
            // The load builds the tables when they are first asked for.
            if (reader != nullptr)
                reader->Process();
            return;
        }
        std::vector<dwarf_testing::WalkStep> steps =
            dwarf_testing::ParseWalk(dwarf_testing::ReadWalkFile(fixture.walk));
        dwarf_testing::ReplayUnitsAsUnits(steps);
        walk = std::make_unique<WalkReader>(file, std::move(steps));
        walk->Process();
        reader = walk.get();
    }
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram loaded;
    CELFObj* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
    std::unique_ptr<WalkReader> walk;
    symbols::CDWARF2* reader = nullptr;
};

// Each fixture, built by the main pass and from its walk.
struct Built {
    dwarf_testing::DWARFFixture fixture;
    bool from_walk;
    std::string Name() const { return fixture.name + (from_walk ? " (walk)" : " (main pass)"); }
};

// The fixtures of the GNU tools: the decoder does not yet take every form of clang's units.
std::vector<dwarf_testing::DWARFFixture> Fixtures() {
    std::vector<dwarf_testing::DWARFFixture> gnu;
    for (const auto& fixture : dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST))
        if (fixture.name.rfind("clang", 0) != 0)
            gnu.push_back(fixture);
    return gnu;
}

std::vector<Built> Builds() {
    std::vector<Built> builds;
    for (const dwarf_testing::DWARFFixture& fixture : Fixtures())
        for (const bool from_walk : {false, true})
            builds.push_back({fixture, from_walk});
    return builds;
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// addr2line -f at each address: the function ("??" for none) and "file:line".
std::vector<std::pair<std::string, std::string>> Addr2Line(const std::string& elf,
                                                           const std::vector<std::uint64_t>& at) {
    std::vector<std::string> arguments{XQ_ADDR2LINE, "-f", "-e", elf};
    for (const std::uint64_t a : at)
        arguments.push_back(Hex(a));
    const test_support::program_result result = test_support::run_program(arguments);
    std::vector<std::pair<std::string, std::string>> answers;
    if (!result.succeeded())
        return answers;
    const std::vector<std::string> lines = output_lines(result.output);
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        // A discriminator may follow the line.
        std::string where = lines[i + 1];
        const std::size_t cut = where.find(" (discriminator");
        if (cut != std::string::npos)
            where.erase(cut);
        answers.emplace_back(lines[i], where);
    }
    return answers;
}

// The executable sections of the program as readelf lists them: start and end.
std::vector<std::pair<std::uint64_t, std::uint64_t>> CodeSections(const std::string& elf) {
    const std::regex section(
        R"(^\s*\[\s*\d+\]\s+\S+\s+PROGBITS\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S+))");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::smatch m;
    for (const std::string& l :
         output_lines(test_support::shell_output("readelf -SW '" + elf + "'"))) {
        if (!std::regex_search(l, m, section) || m[3].str().find('X') == std::string::npos)
            continue;
        const std::uint64_t start = std::stoull(m[1], nullptr, 16);
        ranges.emplace_back(start, start + std::stoull(m[2], nullptr, 16));
    }
    return ranges;
}

// The lines of the rows at each address of every line program, end-of-sequence rows left out.
std::map<std::uint64_t, std::set<std::uint32_t>> RowLines(const std::string& elf) {
    const std::regex row(R"(^0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+\d+\s+\d+\s+\d+\s*(.*)$)");
    std::map<std::uint64_t, std::set<std::uint32_t>> rows;
    std::smatch m;
    for (const std::string& l : output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-line '" + elf + "'"))) {
        if (std::regex_match(l, m, row) && m[3].str().find("end_sequence") == std::string::npos)
            rows[std::stoull(m[1], nullptr, 16)].insert(
                static_cast<std::uint32_t>(std::stoul(m[2])));
    }
    return rows;
}

// What llvm-dwarfdump shows of the functions with code: each range of each, with the function's
// name (empty when the DIE has none of its own).
struct DumpedCode {
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> functions;
};

DumpedCode DumpCode(const std::string& elf) {
    const std::regex tag(R"(^0x[0-9a-f]+:\s+(DW_TAG_\w+))");
    const std::regex name(R"re(^\s+DW_AT_name\s+\("(.*)"\)$)re");
    const std::regex pc(R"(^\s+DW_AT_(low|high)_pc\s+\(0x([0-9a-f]+)\)$)");
    const std::regex ranges(R"(^\s+DW_AT_ranges\s+\()");
    const std::regex range(R"(^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\)\)?$)");
    DumpedCode code;
    std::string current, current_name;
    std::uint64_t low = 0, high = 0;
    bool has_low = false, in_ranges = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> own_ranges;
    const auto finish = [&] {
        if (current == "DW_TAG_subprogram" && has_low && low < high)
            code.functions.emplace_back(current_name, low, high);
        if (current == "DW_TAG_subprogram")
            for (const auto& [start, end] : own_ranges)
                if (start < end)
                    code.functions.emplace_back(current_name, start, end);
        own_ranges.clear();
    };
    std::smatch m;
    for (const std::string& l : output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-info '" + elf + "'"))) {
        if (std::regex_search(l, m, tag)) {
            finish();
            current = m[1];
            current_name.clear();
            has_low = in_ranges = false;
            continue;
        }
        if (in_ranges && std::regex_match(l, m, range)) {
            own_ranges.emplace_back(std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16));
            continue;
        }
        in_ranges = current != "DW_TAG_compile_unit" && std::regex_search(l, ranges);
        if (std::regex_match(l, m, name)) {
            current_name = m[1];
        } else if (std::regex_match(l, m, pc)) {
            (m[1] == "low" ? low : high) = std::stoull(m[2], nullptr, 16);
            has_low = has_low || m[1] == "low";
        }
    }
    finish();
    return code;
}

bool Within(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, std::uint64_t a) {
    for (const auto& [start, end] : ranges)
        if (a >= start && a < end)
            return true;
    return false;
}

// The name addr2line gives the function whose code is at the address: of the innermost scope
// of the final scope map, the nearest function (an inlined one too), by its linkage name when
// it has one; "??" where no function holds the address.
std::string FunctionAt(symbols::CDWARF2& reader, std::uint64_t address) {
    auto& map = reader.AddressScopeMap();
    const auto at = symbols::FindScope(address, map);
    if (at == map.end())
        return "??";
    std::set<const CDWARFEntry*> seen;
    for (CDWARFEntry* e = at->entry; e != nullptr && seen.insert(e).second;
         e = reader.Entries().At(e->parent)) {
        // A further piece of a function's code stands for the function.
        if (e->IsMadeInstance() && reader.Entries().ScopeOwner(*e) != nullptr)
            e = reader.Entries().ScopeOwner(*e);
        if (e->symbol_kind != CDWARFEntry::ek_func)
            continue;
        if (const char* linkage = reader.LinkageNameOf(e->index))
            return linkage;
        return *e->name == '\0' ? "??" : e->name;
    }
    return "??";
}

// "file:line" of the address-to-line map's record at the address; empty for none.
std::string LineAt(symbols::CDWARF2& reader, std::uint64_t address) {
    auto& map = reader.AddressFileLineScopeMap();
    const auto at = map.Find(address);
    if (at == map.end())
        return std::string();
    const char* name = reader.SharedFileTable()->Store().NameAt(at->file);
    return std::string(name == nullptr ? "" : name) + ":" + std::to_string(at->line);
}

TEST(DWARF2PassServices, FunctionAtEveryCodeAddressIsAddr2Lines) {
    const auto builds = Builds();
    ASSERT_GE(builds.size(), 12u) << "the DWARF fixtures were not all built";
    for (const Built& built : builds) {
        const dwarf_testing::DWARFFixture& fixture = built.fixture;
        SCOPED_TRACE(built.Name());
        BuiltProgram program(fixture, built.from_walk);
        ASSERT_NE(program.reader, nullptr);
        std::vector<std::uint64_t> addresses;
        for (const auto& [start, end] : CodeSections(fixture.elf))
            for (std::uint64_t a = start; a < end; a += 4)
                addresses.push_back(a);
        ASSERT_FALSE(addresses.empty());
        const auto expected = Addr2Line(fixture.elf, addresses);
        ASSERT_EQ(expected.size(), addresses.size());
        const DumpedCode code = DumpCode(fixture.elf);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> functions;
        for (const auto& [name, low, high] : code.functions)
            functions.emplace_back(low, high);
        std::size_t differ = 0, compared = 0;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const std::string ours = FunctionAt(*program.reader, addresses[i]);
            // Outside the functions addr2line names the nearest symbol; the reader none.
            const std::string theirs =
                Within(functions, addresses[i]) ? expected[i].first : std::string("??");
            ++compared;
            if (ours != theirs && ++differ <= 8)
                ADD_FAILURE() << Hex(addresses[i]) << ": " << ours << " instead of " << theirs;
        }
        EXPECT_EQ(differ, 0u) << "of " << compared << " addresses";
        EXPECT_GT(compared, addresses.size() / 2);
    }
}

TEST(DWARF2PassServices, FunctionsWithCodeAndTheirRangesAreLlvmDwarfdumps) {
    for (const Built& built : Builds()) {
        const dwarf_testing::DWARFFixture& fixture = built.fixture;
        SCOPED_TRACE(built.Name());
        BuiltProgram program(fixture, built.from_walk);
        ASSERT_NE(program.reader, nullptr);
        std::set<std::pair<std::uint64_t, std::uint64_t>> ours, theirs;
        for (const CDWARFEntry& e : program.reader->Entries())
            if (e.symbol_kind == CDWARFEntry::ek_func && !e.inlined &&
                e.value_kind == CDWARFEntry::vk_av && e.value < e.value2)
                ours.emplace(e.value, e.value2);
        const DumpedCode code = DumpCode(fixture.elf);
        for (const auto& [name, low, high] : code.functions)
            theirs.emplace(low, high);
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(ours, theirs);
        // Each under its own name, or its declaration's.
        for (const auto& [name, low, high] : code.functions) {
            if (name.empty())
                continue;
            bool found = false;
            for (const CDWARFEntry& e : program.reader->Entries())
                found = found || (e.symbol_kind == CDWARFEntry::ek_func && !e.inlined &&
                                  e.value == low && e.value2 == high && name == e.name);
            EXPECT_TRUE(found) << name << " at " << Hex(low);
        }
    }
}

// The range pieces of a unit with a range list are entries of the store after the build: the
// unit's last children, one per range at the unit's depth, each with the range as its value.
// (The main pass keeps the ranges of assembler units only; the walks give every unit's.)
TEST(DWARF2PassServices, UnitRangePiecesAreTheUnitsLastChildren) {
    std::size_t pieces_seen = 0;
    for (const Built& built : Builds()) {
        if (!built.from_walk)
            continue;
        const dwarf_testing::DWARFFixture& fixture = built.fixture;
        SCOPED_TRACE(built.Name());
        BuiltProgram program(fixture, built.from_walk);
        ASSERT_NE(program.reader, nullptr);
        symbols::CDWARFEntryList& entries = program.reader->Entries();
        std::vector<dwarf_testing::WalkStep> steps =
            dwarf_testing::ParseWalk(dwarf_testing::ReadWalkFile(fixture.walk));
        dwarf_testing::ReplayUnitsAsUnits(steps);
        for (const dwarf_testing::WalkStep& step : steps) {
            const auto listed = step.keys.find("ranges");
            if (step.op != 'D' || step.kind != "unit" || listed == step.keys.end())
                continue;
            std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
            std::stringstream list(listed->second);
            for (std::string pair; std::getline(list, pair, ',');) {
                const std::size_t dash = pair.find('-');
                ranges.emplace_back(std::stoull(pair.substr(0, dash), nullptr, 0),
                                    std::stoull(pair.substr(dash + 1), nullptr, 0));
            }
            std::sort(ranges.begin(), ranges.end());
            CDWARFEntry* unit = program.reader->FindDIE(step.offset, false);
            ASSERT_NE(unit, nullptr);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
            entries.ForEachChild(*unit, [&](CDWARFEntry& c) {
                if (c.symbol_kind == CDWARFEntry::ek_alexblk) {
                    EXPECT_EQ(entries.Depth(c, false), entries.Depth(*unit, false));
                    EXPECT_EQ(c.parent, unit->index);
                    pieces.emplace_back(c.value, c.value2);
                } else if (!c.IsMadeInstance()) {
                    // The further pieces of the unit's functions come after the unit's.
                    EXPECT_TRUE(pieces.empty()) << "a piece before the unit's own children";
                }
                return true;
            });
            EXPECT_EQ(pieces, ranges);
            pieces_seen += pieces.size();
        }
    }
    EXPECT_GE(pieces_seen, 4u);
}

// Where several rows of different lines share an address, the line reader keeps them in line
// order and the map the last of them; addr2line takes the last in program order. There the
// reader's line is one of the address's rows.
TEST(DWARF2PassServices, FileAndLineAtEveryRowAddressAreAddr2Lines) {
    for (const Built& built : Builds()) {
        const dwarf_testing::DWARFFixture& fixture = built.fixture;
        SCOPED_TRACE(built.Name());
        BuiltProgram program(fixture, built.from_walk);
        ASSERT_NE(program.reader, nullptr);
        EXPECT_TRUE(program.reader->LinesRead());
        const auto rows = RowLines(fixture.elf);
        ASSERT_FALSE(rows.empty());
        std::vector<std::uint64_t> addresses;
        for (const auto& row : rows)
            addresses.push_back(row.first);
        const auto expected = Addr2Line(fixture.elf, addresses);
        ASSERT_EQ(expected.size(), addresses.size());
        std::size_t differ = 0, shared = 0;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const std::string ours = LineAt(*program.reader, addresses[i]);
            std::string theirs = expected[i].second;
            theirs =
                theirs.rfind("??", 0) == 0 ? std::string() : symbols::NormalisePath(theirs, '/');
            const std::set<std::uint32_t>& lines = rows.at(addresses[i]);
            if (lines.size() > 1 && !theirs.empty()) {
                ++shared;
                const std::string file = theirs.substr(0, theirs.rfind(':') + 1);
                bool among = false;
                for (const std::uint32_t line : lines)
                    among = among || ours == file + std::to_string(line);
                if (among)
                    continue;
            }
            if (ours != theirs && ++differ <= 8)
                ADD_FAILURE() << Hex(addresses[i]) << ": " << ours << " instead of " << theirs;
        }
        EXPECT_EQ(differ, 0u) << "of " << addresses.size() << " row addresses";
        EXPECT_LT(shared, addresses.size() / 2);
    }
}

// gdb's address of a line, the start of its first instance, is an address of ours for that file
// and line: the line of a single-line address exactly, and an address of several lines among
// ours. The lines asked are those addr2line gives the row addresses.
TEST(DWARF2PassServices, GdbInfoLineAddressesAreAmongOurs) {
    const std::regex answer(R"re(^Line (\d+) of "([^"]+)" starts at address 0x([0-9a-f]+))re");
    for (const Built& built : Builds()) {
        const dwarf_testing::DWARFFixture& fixture = built.fixture;
        SCOPED_TRACE(built.Name());
        BuiltProgram program(fixture, built.from_walk);
        ASSERT_NE(program.reader, nullptr);
        const auto rows = RowLines(fixture.elf);
        std::vector<std::uint64_t> addresses;
        for (const auto& row : rows)
            addresses.push_back(row.first);
        const auto where = Addr2Line(fixture.elf, addresses);
        ASSERT_EQ(where.size(), addresses.size());
        std::set<std::string> asked;
        std::vector<std::string> arguments{XQ_GDB, "-nx", "-batch"};
        for (const auto& [function, place] : where) {
            const std::size_t slash = place.rfind('/');
            const std::string line = place.substr(slash == std::string::npos ? 0 : slash + 1);
            if (place.rfind("??", 0) == 0 || !asked.insert(line).second)
                continue;
            arguments.push_back("-ex");
            arguments.push_back("info line " + line);
        }
        arguments.push_back(fixture.elf);
        const test_support::program_result result = test_support::run_program(arguments);
        ASSERT_TRUE(result.succeeded());
        std::size_t checked = 0;
        std::smatch m;
        for (const std::string& l : output_lines(result.output)) {
            if (!std::regex_search(l, m, answer))
                continue;
            const std::uint64_t address = std::stoull(m[3], nullptr, 16);
            const std::string ours = LineAt(*program.reader, address);
            const std::string wanted = "/" + m[2].str() + ":" + m[1].str();
            const auto at = rows.find(address);
            ++checked;
            if (at != rows.end() && at->second.size() == 1)
                EXPECT_TRUE(ours.size() >= wanted.size() &&
                            ours.compare(ours.size() - wanted.size(), wanted.size(), wanted) == 0)
                    << l << ": " << ours;
            else
                EXPECT_FALSE(ours.empty()) << l;
        }
        EXPECT_GT(checked, asked.size() / 2);
    }
}

} // namespace
