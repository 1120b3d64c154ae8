// The dumps of each DWARF fixture program, copied into a scratch directory and loaded in
// operating mode 1: with their displays on, the scope index table, the label map, the element
// walk and the raw entries with one symbol map file per compile unit beside the program; with
// them off, none of these. The texts are read back against the reader's own answers and
// against llvm-dwarfdump-14 (units, their names and ranges, the entries' offsets and the
// functions' addresses) and nm (the functions' addresses).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/tests/support/dumped_die_tree.h"

namespace {

using dwarf_testing::QueryFixture;
using dwarf_testing::QueryFixtures;
using symbols::CDWARF;
using symbols::CDWARFEntry;

// A compile unit as llvm-dwarfdump shows it: its entry's offset and name, and where its unit
// ends.
struct DumpedUnit {
    std::uint32_t offset = 0;
    std::uint32_t end = 0;
    std::string name;
};

std::vector<DumpedUnit> DumpedUnits(const std::string& elf,
                                    const std::map<std::uint32_t, dwarf_testing::DumpedDIE>& dies) {
    const std::regex header(R"(^0x([0-9a-f]+): Compile Unit: length = 0x([0-9a-f]+))");
    std::vector<DumpedUnit> units;
    std::vector<std::uint32_t> ends;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-info '" + elf + "'"))) {
        std::smatch m;
        if (std::regex_search(line, m, header))
            ends.push_back(static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16) +
                                                      std::stoul(m[2], nullptr, 16) + 4));
    }
    for (const auto& [offset, die] : dies)
        if (die.tag == "DW_TAG_compile_unit")
            units.push_back({offset, 0, die.name});
    EXPECT_EQ(units.size(), ends.size());
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i].end = i + 1 < units.size() ? units[i + 1].offset : ends.back();
    return units;
}

// The entries of a dump line: "[index+offset]" or "[index-offset]".
const std::regex& MapDumpsEntryField() {
    static const std::regex field(R"(\[([0-9a-f]{8,})[+-]([0-9a-f]{8,})\])");
    return field;
}

std::uint32_t MapDumpsOffsetIn(const std::string& line) {
    std::smatch m;
    return std::regex_search(line, m, MapDumpsEntryField())
               ? static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16))
               : symbols::kNoEntry;
}

std::string MapDumpsLine(const CDWARFEntry& entry) {
    std::ostringstream out;
    symbols::WriteEntryLine(entry, out, symbols::elp_all);
    return out.str();
}

// The fixture's program in a scratch directory, loaded in operating mode 1 with the dumps'
// displays on or off, and what the load wrote on the debug stream.
struct DiagnosticLoad {
    // With `die_map`, the DIE map display rather than the symbol map's "all" flag.
    DiagnosticLoad(const QueryFixture& fixture, bool displays, bool die_map = false)
        : program(directory.path() + fixture.name + ".elf") {
        std::string bytes = test_support::file_contents(fixture.elf);
        std::FILE* copy = std::fopen(program.c_str(), "wb");
        if (copy == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), copy) != bytes.size())
            ADD_FAILURE() << program;
        if (copy != nullptr)
            std::fclose(copy);
        std::ostream* previous = ObjFileDebug::SetDebugStream(&text);
        mux = CObjFileMux::Create(&manager, 0, 0);
        mux->SetOperatingMode(1);
        if (displays) {
            mux->SetDisplayScopeMap();
            mux->SetDisplayLabels();
            mux->SetDisplayElements();
            if (die_map)
                mux->SetDisplaySymbolDIEMap(0, true);
            else
                mux->SetDisplaySymbolMap(0);
            mux->SetDisplayStaticProxyMap();
        }
        const std::uint32_t owner = mux->LoadProgram(program, true, false, false, nullptr).second;
        if (owner != 0) {
            context = std::make_unique<CObjFileMuxContext>(*mux, "MapDumps");
            reader = dynamic_cast<CDWARF*>(mux->HiSymbolTableOf(mux->FileOfOwner(owner)));
            if (reader != nullptr) {
                reader->Process();
                elements = reader->Elements();
                // The walk as it stands when counted: later queries that complete the types of
                // typedefs lazily let it yield them too.
                for (TableRange<CDWARF::SymH> at = reader->begin();
                     at != reader->end() && walked.size() <= reader->Entries().size();
                     at.current = reader->iterate(at.next))
                    if (const CDWARFEntry* e = reader->Entries().At(at.current.Index() >> 8))
                        walked.push_back(MapDumpsLine(*e));
            }
        }
        ObjFileDebug::SetDebugStream(previous);
        lines = test_support::output_lines(text.str());
    }
    // The lines after the first one equal to the title, up to the first empty one.
    std::vector<std::string> Section(const std::string& title, std::size_t skip = 0) const {
        std::vector<std::string> section;
        auto at = std::find(lines.begin(), lines.end(), title);
        if (at == lines.end())
            return section;
        for (at += 1 + static_cast<std::ptrdiff_t>(skip); at != lines.end() && !at->empty(); ++at)
            section.push_back(*at);
        return section;
    }
    std::size_t Count(const std::string& line) const {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    test_support::scratch_directory directory;
    std::string program;
    std::ostringstream text;
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    std::unique_ptr<CObjFileMuxContext> context;
    CDWARF* reader = nullptr;
    std::int32_t elements = -1;
    // The lines of the entries of the walk.
    std::vector<std::string> walked;
    std::vector<std::string> lines;
};

class MapDumpsFixtureTest : public ::testing::TestWithParam<QueryFixture> {};

TEST_P(MapDumpsFixtureTest, ALoadInTheDiagnosticModeWritesEachDumpWhoseDisplayIsOn) {
    const DiagnosticLoad load(GetParam(), true);
    ASSERT_NE(load.reader, nullptr);
    CDWARF& reader = *load.reader;
    const auto dies = dwarf_testing::DumpDIEs(GetParam().elf, false);

    // The scope index table: all scopes, the global scope, then a place per scope entry made,
    // each the scope handle the table answers for it; every unit of the file is among them.
    const auto table = load.Section("m_dbg_scope_map", 1);
    ASSERT_EQ(table.size(), reader.DisplayOrder().size());
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(table[0], "    0: scope(6)");
    EXPECT_EQ(table[1], "    1: global   ");
    const std::map<int, std::set<std::string>> tags = {
        {2, {"DW_TAG_compile_unit"}},
        {3,
         {"DW_TAG_structure_type", "DW_TAG_class_type", "DW_TAG_union_type", "DW_TAG_namespace",
          "DW_TAG_enumeration_type"}},
        {4, {"DW_TAG_subprogram", "DW_TAG_inlined_subroutine"}},
        {5, {"DW_TAG_lexical_block"}}};
    std::set<std::uint32_t> unit_places;
    for (std::size_t place = 2; place < table.size(); ++place) {
        SCOPED_TRACE(table[place]);
        const auto [offset, kind] = reader.DisplayOrder()[place];
        const CDWARF::ScopeH scope = reader.ScopeHandleFromIndex(place, false);
        const CDWARFEntry* entry = reader.Entries().At(scope.Index() >> 8);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->offset, offset);
        EXPECT_EQ(reader.Kind(scope), static_cast<int>(kind));
        EXPECT_EQ(MapDumpsOffsetIn(table[place]), offset);
        EXPECT_NE(table[place].find(MapDumpsLine(*entry)), std::string::npos);
        const auto die = dies.find(offset);
        ASSERT_NE(die, dies.end());
        ASSERT_EQ(tags.count(static_cast<int>(kind)), 1u);
        EXPECT_EQ(tags.at(static_cast<int>(kind)).count(die->second.tag), 1u) << die->second.tag;
        if (kind == 2)
            unit_places.insert(offset);
    }
    std::set<std::uint32_t> units;
    for (const auto& [offset, die] : dies)
        if (die.tag == "DW_TAG_compile_unit")
            units.insert(offset);
    EXPECT_EQ(unit_places, units);

    // The label map: each address once, counted from 0, with the symbols the reader finds
    // there; the functions at nm's addresses of their names, and every function llvm-dwarfdump
    // gives a start address at its address.
    EXPECT_EQ(load.Count("Address space: Ram      "), 1u);
    const auto labels = load.Section("       Label -> Symbol");
    ASSERT_FALSE(labels.empty());
    std::multimap<std::string, std::uint64_t> nm;
    {
        const auto listed =
            test_support::run_program({"/usr/bin/nm", "--defined-only", GetParam().elf});
        ASSERT_TRUE(listed.succeeded());
        const std::regex symbol(R"(^([0-9a-f]+) [A-Za-z] (\S+)$)");
        for (const std::string& line : test_support::output_lines(listed.output)) {
            std::smatch m;
            if (std::regex_match(line, m, symbol))
                nm.emplace(m[2], std::stoull(m[1], nullptr, 16));
        }
    }
    const std::regex row(R"(^ *(\d+):([0-9a-f]{8,})  (.*)$)");
    std::set<std::uint64_t> label_addresses;
    std::size_t count = 0;
    std::uint64_t address = 0;
    std::size_t at_address = 0;
    const auto close_address = [&]() {
        if (at_address == 0)
            return;
        CDWARF::SymDeque found;
        EXPECT_EQ(reader.LabelsImpl(address, 2, found, 0), static_cast<int>(at_address))
            << std::hex << address;
    };
    for (const std::string& line : labels) {
        SCOPED_TRACE(line);
        std::smatch m;
        std::string entry_text;
        if (std::regex_match(line, m, row)) {
            close_address();
            EXPECT_EQ(std::stoul(m[1]), count++);
            address = std::stoull(m[2], nullptr, 16);
            at_address = 0;
            label_addresses.insert(address & 0xffffffffu);
            entry_text = m[3];
        } else {
            ASSERT_EQ(line.rfind(std::string(17, ' '), 0), 0u);
            entry_text = line.substr(17);
        }
        ++at_address;
        const CDWARFEntry* entry = nullptr;
        for (const CDWARFEntry& e : reader.Entries())
            if (!e.IsSynthetic() && e.offset == MapDumpsOffsetIn(entry_text))
                entry = &e;
        ASSERT_NE(entry, nullptr);
        // The entry's name; its kinds may have been completed since the map was printed.
        EXPECT_NE(entry_text.find(std::string("\"") + entry->name + "\""), std::string::npos);
        // A function split into parts is at one of its parts, which nm names with a suffix
        // ("name.cold").
        if (entry->symbol_kind == CDWARFEntry::ek_func && entry->name != nullptr &&
            nm.count(entry->name) != 0) {
            const std::string name = entry->name;
            bool listed = false;
            for (auto n = nm.lower_bound(name); n != nm.end() && n->first.rfind(name, 0) == 0; ++n)
                listed |= (n->first == name || n->first[name.size()] == '.') &&
                          (n->second & 0xffffffffu) == (address & 0xffffffffu);
            EXPECT_TRUE(listed) << name;
        }
    }
    close_address();
    for (const auto& [offset, die] : dies)
        if (die.tag == "DW_TAG_subprogram" && die.has_low && !die.declaration && die.low != 0)
            EXPECT_EQ(label_addresses.count(die.low & 0xffffffffu), 1u) << die.name;

    // The element walk: as many rows as the table's walk yields symbols, each that symbol's
    // entry.
    const auto element_rows =
        load.Section("symbol      handle details              symbol table details");
    const std::vector<std::string>& walked = load.walked;
    EXPECT_GT(load.elements, 0);
    EXPECT_EQ(static_cast<std::size_t>(load.elements), walked.size());
    EXPECT_EQ(reader.Elements(), load.elements);
    ASSERT_EQ(element_rows.size(), walked.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%6zu: ", i);
        EXPECT_EQ(element_rows[i], number + walked[i]);
    }

    // The raw entries: their number, then a symbol map file per unit beside the program, named
    // by the program, the unit's range and its source name, holding the unit's entries.
    const std::string count_line =
        "Number of raw symbols (excluding synthetics) = " + std::to_string(reader.Entries().size());
    EXPECT_EQ(load.Count(count_line), 1u);
    const auto units_dumped = DumpedUnits(GetParam().elf, dies);
    const auto listed_files =
        load.Section("Number of source files = " + std::to_string(units_dumped.size()), 1);
    std::vector<std::string> expected_files;
    std::set<std::string> in_directory{GetParam().name + ".elf"};
    for (const DumpedUnit& unit : units_dumped) {
        const std::size_t slash = unit.name.rfind('/');
        const std::string source =
            slash == std::string::npos ? unit.name : unit.name.substr(slash + 1);
        char name[512];
        std::snprintf(name, sizeof name, "%s.%08x-%08x.%s.smd", (GetParam().name + ".elf").c_str(),
                      unit.offset, unit.end, source.c_str());
        expected_files.push_back(name);
        in_directory.insert(name);
    }
    EXPECT_EQ(listed_files, expected_files);
    const auto entries = test_support::directory_entries(load.directory.path());
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), in_directory);
    for (std::size_t u = 0; u < units_dumped.size(); ++u) {
        const DumpedUnit& unit = units_dumped[u];
        SCOPED_TRACE(expected_files[u]);
        const auto file = test_support::output_lines(
            test_support::file_contents(load.directory.path() + expected_files[u]));
        ASSERT_GE(file.size(), 4u);
        char first[64];
        std::snprintf(first, sizeof first, "Symbol offset range = (%08x, %08x)", unit.offset,
                      unit.end);
        EXPECT_EQ(file[0], first);
        EXPECT_EQ(file[2], "symhandle:detail[index]-offset");
        EXPECT_EQ(MapDumpsOffsetIn(file[3]), unit.offset);
        std::set<std::uint32_t> printed;
        for (const std::string& line : file)
            if (const std::uint32_t offset = MapDumpsOffsetIn(line); offset < 0x80000000u)
                printed.insert(offset);
        std::set<std::uint32_t> stored;
        for (const CDWARFEntry& e : reader.Entries())
            if (!e.IsSynthetic() && e.offset >= unit.offset && e.offset < unit.end)
                stored.insert(e.offset);
        EXPECT_EQ(printed, stored);
        for (const std::uint32_t offset : printed) {
            const auto die = dies.find(offset);
            EXPECT_TRUE(die != dies.end()) << std::hex << offset;
        }
    }
}

TEST_P(MapDumpsFixtureTest, TheStaticMembersMapShowsEachDefinitionOutsideItsClassWithItsMember) {
    const DiagnosticLoad load(GetParam(), true);
    ASSERT_NE(load.reader, nullptr);
    CDWARF& reader = *load.reader;
    const auto dies = dwarf_testing::DumpDIEs(GetParam().elf, false);
    // llvm-dwarfdump's definitions of static data members outside their class, and of the
    // variables of a namespace outside it: a variable whose specification is a member of a
    // structure, class or namespace.
    std::map<std::uint32_t, std::uint32_t> expected;
    for (const auto& [offset, die] : dies) {
        const auto member = dies.find(die.specification);
        if (die.tag != "DW_TAG_variable" || member == dies.end())
            continue;
        const auto cls = dies.find(member->second.parent);
        if (cls != dies.end() &&
            (cls->second.tag == "DW_TAG_structure_type" || cls->second.tag == "DW_TAG_class_type" ||
             cls->second.tag == "DW_TAG_namespace"))
            expected.emplace(offset, member->first);
    }
    // Each definition, ten blanks and its member, twenty blanks and the member's class, an empty
    // line; an empty line ends the map.
    std::map<std::uint32_t, std::uint32_t> shown;
    const auto title =
        std::find(load.lines.begin(), load.lines.end(), "Static Members -> Proxy Members Map");
    EXPECT_EQ(load.Count("Static Members -> Proxy Members Map"), expected.empty() ? 0u : 1u);
    if (title != load.lines.end()) {
        ASSERT_LT(title + 1, load.lines.end());
        EXPECT_EQ(title[1], "Static     Proxy     Class");
        auto at = title + 2;
        while (load.lines.end() - at >= 4 && !at->empty()) {
            SCOPED_TRACE(*at);
            const std::uint32_t definition = MapDumpsOffsetIn(at[0]);
            const std::uint32_t proxy = MapDumpsOffsetIn(at[1]);
            EXPECT_EQ(at[1].find_first_not_of(' '), 10u);
            EXPECT_EQ(at[2].find_first_not_of(' '), 20u);
            EXPECT_EQ(at[3], "");
            const auto member = dies.find(proxy);
            ASSERT_NE(member, dies.end());
            EXPECT_EQ(MapDumpsOffsetIn(at[2]), member->second.parent);
            shown.emplace(definition, proxy);
            at += 4;
        }
        ASSERT_LT(at, load.lines.end());
        EXPECT_EQ(*at, "");
    }
    EXPECT_EQ(shown, expected);
    // The reader's own links.
    for (const auto& [definition, proxy] : shown) {
        CDWARFEntry* d = nullptr;
        for (CDWARFEntry& e : reader.Entries())
            if (!e.IsSynthetic() && e.offset == definition)
                d = &e;
        ASSERT_NE(d, nullptr);
        const CDWARFEntry* p = reader.ProxyOf(*d);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->offset, proxy);
    }
}

// llvm-dwarfdump's number of attributes of each DIE.
std::map<std::uint32_t, std::size_t> DumpedAttributeCounts(const std::string& elf) {
    const std::regex header(R"(^0x([0-9a-f]+):\s+DW_TAG_)");
    const std::regex attribute(R"(^\s+DW_AT_)");
    std::map<std::uint32_t, std::size_t> counts;
    std::size_t* current = nullptr;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-info '" + elf + "'"))) {
        std::smatch m;
        if (std::regex_search(line, m, header))
            current = &counts[static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16))];
        else if (line.rfind("0x", 0) == 0)
            current = nullptr;
        else if (current != nullptr && std::regex_search(line, attribute))
            ++*current;
    }
    return counts;
}

TEST_P(MapDumpsFixtureTest, WithTheDIEMapDisplayTheSymbolMapFilesListEachEntrysAttributes) {
    // A debug indentation of one level, written, around the load: the dump writes none of it.
    std::unique_ptr<DiagnosticLoad> load;
    {
        const ObjFileDebug::DebugIndentGuard written(true, 1);
        const ObjFileDebug::DebugIndentScope deeper;
        load = std::make_unique<DiagnosticLoad>(GetParam(), true, true);
    }
    ASSERT_NE(load->reader, nullptr);
    const auto counts = DumpedAttributeCounts(GetParam().elf);
    const auto entries = test_support::directory_entries(load->directory.path());
    std::size_t files = 0;
    std::size_t listed = 0;
    for (const std::string& name : entries) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".smd") != 0)
            continue;
        ++files;
        SCOPED_TRACE(name);
        const auto lines =
            test_support::output_lines(test_support::file_contents(load->directory.path() + name));
        // An entry's line, then the DIE's own line (its offset after three blanks a level) and
        // its attribute lines.
        for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
            const std::uint32_t offset = MapDumpsOffsetIn(lines[i]);
            const auto count = counts.find(offset);
            if (offset >= 0x80000000u || count == counts.end())
                continue;
            const std::size_t blanks = lines[i + 1].find_first_not_of(' ');
            ASSERT_NE(blanks, std::string::npos);
            char own[16];
            std::snprintf(own, sizeof own, "%08x ", offset);
            ASSERT_EQ(lines[i + 1].compare(blanks, 9, own), 0) << lines[i + 1];
            // Up to the next entry's line: the attribute lines, each at the DIE's depth (a
            // list that is not followed leaves an empty line after its attribute).
            static const std::regex attribute(R"(^ *[0-9a-f]{8} \w+_attr )");
            std::size_t attributes = 0;
            std::size_t at = i + 2;
            for (; at < lines.size() && MapDumpsOffsetIn(lines[at]) == symbols::kNoEntry; ++at) {
                if (!std::regex_search(lines[at], attribute))
                    continue;
                ++attributes;
                EXPECT_EQ(lines[at].find_first_not_of(' '), blanks) << lines[at];
            }
            EXPECT_EQ(attributes, count->second) << std::hex << offset;
            ++listed;
            i = at - 1;
        }
    }
    std::size_t units = 0;
    for (const auto& [offset, die] : dwarf_testing::DumpDIEs(GetParam().elf, false))
        units += die.tag == "DW_TAG_compile_unit";
    EXPECT_EQ(files, units);
    EXPECT_GT(listed, 0u);
}

TEST_P(MapDumpsFixtureTest, WithTheDisplaysOffTheLoadWritesNoneOfTheseDumps) {
    const DiagnosticLoad load(GetParam(), false);
    ASSERT_NE(load.reader, nullptr);
    EXPECT_GT(load.elements, 0);
    for (const char* title :
         {"m_dbg_scope_map", "       Label -> Symbol", "Elements of HiSymbolTable"})
        EXPECT_EQ(load.Count(title), 0u) << title;
    EXPECT_EQ(load.text.str().find("Number of raw symbols"), std::string::npos);
    EXPECT_EQ(load.text.str().find("Address space: "), std::string::npos);
    EXPECT_EQ(test_support::directory_entries(load.directory.path()),
              std::vector<std::string>{GetParam().name + ".elf"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MapDumpsFixtureTest, ::testing::ValuesIn(QueryFixtures()),
                         [](const auto& info) { return info.param.name; });

} // namespace
