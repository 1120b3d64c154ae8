// The label map and the declaration coordinates of the DWARF fixtures (C and C++, without and
// with optimisation, both byte orders, 32- and 64-bit), loaded with the DWARF readers, against
// nm and llvm-dwarfdump-14 on the same files.
//
// Labels: the symbols at each address are nm's function and object symbols there (types T, t, W,
// D, d, B, b, R, r, G, g, S, s, V; C++ names demangled and cut to their last component without
// the parameter list, and gcc's ".N" suffix of static locals dropped) that have debug
// information: a subprogram with DW_AT_low_pc, or a variable whose DW_AT_location is
// DW_OP_addr, named there by llvm-dwarfdump (by DW_AT_name, or the name of its
// DW_AT_specification or DW_AT_abstract_origin).
//
// Coordinates: every named variable, function and type entry that carries its own
// DW_AT_decl_file and DW_AT_decl_line has those as its declaration coordinates.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/labels/tests/label_programs.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"
#include "symbols/file_table.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;
using NameSet = std::set<std::string>;
using NamesByAddress = std::map<std::uint64_t, NameSet>;

// A fixture program loaded, with the names of its DIEs.
struct NamedLabelProgram : label_testing::LabelProgram {
    using label_testing::LabelProgram::LabelProgram;
    // The name of the entry a handle of the reader names; an entry without a name of its own
    // (a definition that names its declaration by DW_AT_specification) by the name of its DIE
    // in `dumped`.
    std::string EntryName(const handles::HiSymHandle& h) {
        const CDWARFEntry* e = reader->Entries().At(CDWARF::EntryNumberOf(h.Index()));
        if (e == nullptr || e->name == nullptr)
            return "<none>";
        const auto named = dumped.find(e->offset);
        return *e->name == '\0' && named != dumped.end() ? named->second : std::string(e->name);
    }
    NameSet NamesAt(std::uint64_t address) {
        CDWARF::SymDeque labels;
        reader->LabelsImpl(address, 2, labels, -2);
        NameSet names;
        for (const auto& h : labels)
            names.insert(EntryName(h));
        return names;
    }

    std::map<std::uint32_t, std::string> dumped;
};

// A name as the label comparison takes it: the last component, without parameters or a
// static local's number. An anonymous namespace's parentheses are no parameters.
std::string LabelNameForm(std::string name) {
    static const std::string anonymous = "(anonymous namespace)::";
    for (std::size_t at = name.find(anonymous); at != std::string::npos; at = name.find(anonymous))
        name.erase(at, anonymous.size());
    const std::size_t paren = name.find('(');
    if (paren != std::string::npos)
        name = name.substr(0, paren);
    const std::size_t colons = name.rfind("::");
    if (colons != std::string::npos)
        name = name.substr(colons + 2);
    static const std::regex numbered(R"(^(.+)\.(\d+|cold)$)");
    std::smatch m;
    if (std::regex_match(name, m, numbered))
        name = m[1];
    return name;
}

// nm's function and object symbols.
NamesByAddress NmLabels(const std::string& elf) {
    NamesByAddress found;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output("nm -C --defined-only '" + elf + "' 2>/dev/null"))) {
        static const std::regex symbol(R"(^([0-9a-f]+) ([TtWDdBbRrGgSsV]) (.+)$)");
        std::smatch m;
        if (std::regex_match(line, m, symbol))
            found[std::stoull(m[1], nullptr, 16)].insert(LabelNameForm(m[3]));
    }
    return found;
}

// One DIE as llvm-dwarfdump prints it.
struct DumpedDIE {
    std::uint32_t offset = 0;
    std::string tag;
    std::string name;
    std::string referenced_name;
    std::string decl_file;
    std::int64_t decl_line = -1;
    std::int64_t low_pc = -1;
    // The lowest start of DW_AT_ranges; -1 without.
    std::int64_t lowest_range = -1;
    std::int64_t address = -1;
    bool declaration = false;
};

std::vector<DumpedDIE> DumpedDIEs(const std::string& elf) {
    std::vector<DumpedDIE> dies;
    static const std::regex header(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+))");
    static const std::regex attribute(R"(^\s+DW_AT_(\w+)\s+\((.*)\)$)");
    static const std::regex quoted(R"re(^"(.*)"$)re");
    static const std::regex reference(R"re(^0x[0-9a-f]+ "(.*)"$)re");
    static const std::regex addr(R"(^DW_OP_addr 0x([0-9a-f]+)$)");
    static const std::regex ranges(R"(^\s+DW_AT_ranges\s+\(0x[0-9a-f]+$)");
    static const std::regex range(R"(^\s+\[0x([0-9a-f]+), 0x[0-9a-f]+\)+$)");
    bool in_ranges = false;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-info '" + elf + "' 2>/dev/null"))) {
        std::smatch m;
        if (in_ranges && !dies.empty() && std::regex_match(line, m, range)) {
            const std::int64_t start = std::stoll(m[1], nullptr, 16);
            DumpedDIE& d = dies.back();
            d.lowest_range = d.lowest_range < 0 ? start : std::min(d.lowest_range, start);
            continue;
        }
        in_ranges = std::regex_match(line, ranges);
        if (in_ranges)
            continue;
        if (std::regex_search(line, m, header)) {
            DumpedDIE d;
            d.offset = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
            d.tag = m[2];
            dies.push_back(d);
            continue;
        }
        if (dies.empty() || !std::regex_match(line, m, attribute))
            continue;
        DumpedDIE& d = dies.back();
        const std::string name = m[1];
        const std::string value = m[2];
        std::smatch v;
        if (name == "name" && std::regex_match(value, v, quoted))
            d.name = v[1];
        else if ((name == "specification" || name == "abstract_origin") &&
                 std::regex_match(value, v, reference))
            d.referenced_name = v[1];
        else if (name == "decl_file" && std::regex_match(value, v, quoted))
            d.decl_file = v[1];
        else if (name == "decl_line")
            d.decl_line = std::stoll(value, nullptr, 0);
        else if (name == "low_pc")
            d.low_pc = std::stoll(value, nullptr, 16);
        else if (name == "location" && std::regex_match(value, v, addr))
            d.address = std::stoll(v[1], nullptr, 16);
        else if (name == "declaration")
            d.declaration = value == "true";
    }
    return dies;
}

// The demangled forms of the mangled names among the names given, by c++filt.
std::map<std::string, std::string> Demangled(const std::set<std::string>& names) {
    std::map<std::string, std::string> found;
    std::vector<std::string> mangled;
    std::string command = "c++filt";
    for (const std::string& n : names)
        if (n.rfind("_Z", 0) == 0) {
            mangled.push_back(n);
            command += " '" + n + "'";
        }
    if (mangled.empty())
        return found;
    const std::vector<std::string> lines =
        test_support::output_lines(test_support::shell_output(command));
    for (std::size_t i = 0; i < mangled.size() && i < lines.size(); ++i)
        found[mangled[i]] = lines[i];
    return found;
}

// The names of the DIEs by their offset, in the labels' comparison form: a DIE without a name
// of its own by the name of the entry it refers to (llvm-dwarfdump names a referenced C++ entry
// by its linkage name).
std::map<std::uint32_t, std::string> DumpedNames(const std::vector<DumpedDIE>& dies) {
    std::set<std::string> referenced;
    for (const DumpedDIE& d : dies)
        referenced.insert(d.referenced_name);
    const std::map<std::string, std::string> demangled = Demangled(referenced);
    std::map<std::uint32_t, std::string> names;
    for (const DumpedDIE& d : dies) {
        if (!d.name.empty()) {
            names[d.offset] = d.name;
        } else if (!d.referenced_name.empty()) {
            const auto plain = demangled.find(d.referenced_name);
            names[d.offset] =
                LabelNameForm(plain == demangled.end() ? d.referenced_name : plain->second);
        }
    }
    return names;
}

// The functions and variables with an address that llvm-dwarfdump shows, by address.
NamesByAddress DumpedLabels(const std::vector<DumpedDIE>& dies,
                            const std::map<std::uint32_t, std::string>& names) {
    NamesByAddress found;
    for (const DumpedDIE& d : dies) {
        const auto name = names.find(d.offset);
        if (name == names.end() || d.declaration)
            continue;
        // A function in several parts is a label at its lowest start.
        const std::int64_t start = d.low_pc >= 0 ? d.low_pc : d.lowest_range;
        if (d.tag == "DW_TAG_subprogram" && start >= 0)
            found[static_cast<std::uint64_t>(start)].insert(name->second);
        else if (d.tag == "DW_TAG_variable" && d.address >= 0)
            found[static_cast<std::uint64_t>(d.address)].insert(name->second);
    }
    return found;
}

std::vector<dwarf_testing::DWARFFixture> LabelFixtures() {
    return dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST);
}

TEST(LabelFixtures, LabelsAtEachAddressAreNmsSymbolsWithDebugInformation) {
    const auto fixtures = LabelFixtures();
    ASSERT_GE(fixtures.size(), 8u);
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        NamedLabelProgram program(fixture.elf);
        ASSERT_NE(program.reader, nullptr);
        const CObjFileMuxContext context(*program.loaded.mux, "LabelFixtures");
        const NamesByAddress nm = NmLabels(fixture.elf);
        const std::vector<DumpedDIE> dies = DumpedDIEs(fixture.elf);
        program.dumped = DumpedNames(dies);
        const NamesByAddress dumped = DumpedLabels(dies, program.dumped);
        ASSERT_FALSE(nm.empty());
        ASSERT_GT(dumped.size(), 5u);
        std::size_t compared = 0;
        for (const auto& [address, names] : nm) {
            SCOPED_TRACE(std::to_string(address));
            NameSet expected;
            const auto debug = dumped.find(address);
            if (debug != dumped.end())
                for (const std::string& n : names)
                    if (debug->second.count(n) != 0)
                        expected.insert(n);
            EXPECT_EQ(program.NamesAt(address), expected);
            compared += expected.size();
        }
        // Every symbol with debug information that nm knows was found.
        std::size_t known = 0;
        for (const auto& [address, names] : dumped) {
            const auto there = nm.find(address);
            if (there != nm.end())
                for (const std::string& n : names)
                    known += there->second.count(n);
        }
        EXPECT_EQ(compared, known);
        EXPECT_GT(compared, 5u);
        // No label lies where nm has no symbol.
        CDWARF::LabelEntries all;
        program.reader->LabelsImpl(0, ~std::uint64_t(0), all, -2);
        ASSERT_FALSE(all.empty());
        for (const auto& [where, symbol] : all)
            EXPECT_EQ(nm.count(where.value), 1u) << std::hex << where.value;
    }
}

TEST(LabelFixtures, DeclarationCoordinatesAreTheDumpsFileAndLine) {
    const auto fixtures = LabelFixtures();
    ASSERT_GE(fixtures.size(), 8u);
    const std::set<std::string> kinds = {
        "DW_TAG_variable",       "DW_TAG_subprogram",       "DW_TAG_typedef",
        "DW_TAG_structure_type", "DW_TAG_union_type",       "DW_TAG_enumeration_type",
        "DW_TAG_class_type",     "DW_TAG_formal_parameter", "DW_TAG_enumerator"};
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        NamedLabelProgram program(fixture.elf);
        ASSERT_NE(program.reader, nullptr);
        const CObjFileMuxContext context(*program.loaded.mux, "LabelFixtures");
        CDWARF& reader = *program.reader;
        symbols::CFileTable* files = program.loaded.mux->FileTable();
        ASSERT_NE(files, nullptr);
        std::map<std::uint32_t, const CDWARFEntry*> by_offset;
        for (const CDWARFEntry& e : reader.Entries())
            if (!e.IsSynthetic())
                by_offset.emplace(e.offset, &e);
        std::size_t compared = 0;
        for (const DumpedDIE& d : DumpedDIEs(fixture.elf)) {
            if (kinds.count(d.tag) == 0 || d.name.empty() || d.decl_file.empty() || d.decl_line < 0)
                continue;
            const auto entry = by_offset.find(d.offset);
            // Entries the reader does not keep (and those whose name a pass took away) have no
            // coordinates to show.
            if (entry == by_offset.end() || *entry->second->name == '\0')
                continue;
            SCOPED_TRACE(d.name + " at " + std::to_string(d.offset));
            const auto coordinates = reader.DeclarationCoordinates(
                reader.MakeHiSymHandle(*program.loaded.mux, entry->second));
            ASSERT_NE(coordinates.first, handles::NullFileHandle());
            const char* file = (*files)[coordinates.first];
            ASSERT_NE(file, nullptr);
            // The file table keeps the path as the line reader resolved it ("./" steps gone).
            EXPECT_EQ(std::filesystem::path(file).lexically_normal(),
                      std::filesystem::path(d.decl_file).lexically_normal());
            EXPECT_EQ(coordinates.second, d.decl_line);
            ++compared;
        }
        EXPECT_GT(compared, 10u);
        // Sorted by entry, each entry once.
        const auto& table = reader.SymbolDeclarationCoordinates();
        for (std::size_t i = 1; i < table.size(); ++i)
            EXPECT_LT(table[i - 1].start, table[i].start);
    }
}

// A copy of the program whose ELF header names the Korva machine (95).
std::string KorvaCopy(const std::string& elf, const std::string& directory) {
    std::ifstream in(elf, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool big_endian = bytes.size() > 20 && bytes[5] == 2;
    bytes[big_endian ? 18 : 19] = 0;
    bytes[big_endian ? 19 : 18] = 95;
    const std::string copy = directory + "korva.elf";
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

TEST(LabelFixtures, LabelsOutsideEverySectionGoExceptForKorva) {
    test_support::scratch_directory scratch;
    const std::string mips = label_testing::LabelFixturePath("c_be_dwarf2_O0");
    ASSERT_FALSE(mips.empty());
    const struct {
        const char* what;
        std::string elf;
        int family;
        bool kept;
    } cases[] = {
        {"MIPS", mips, 5, false},
        {"Korva", KorvaCopy(mips, scratch.path()), 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        label_testing::LabelProgram program(c.elf);
        ASSERT_NE(program.reader, nullptr);
        const CObjFileMuxContext context(*program.loaded.mux, "LabelFixtures");
        CDWARF& reader = *program.reader;
        ASSERT_EQ(reader.ProcessorFamilyCode(), c.family);
        auto& labels = reader.ProcessingTables().addresses;
        // A variable's label moved below every section, and one in a space of its own.
        CDWARF::LabelEntries all;
        reader.LabelsImpl(0, ~std::uint64_t(0), all, 0);
        ASSERT_FALSE(all.empty());
        const std::uint32_t entry = CDWARF::EntryNumberOf(all.front().second.Index());
        labels[0][0x10].Insert(entry);
        labels[6][0x20].Insert(entry);
        const std::size_t before = labels[0].size();
        ASSERT_TRUE(reader.CDWARF::InitLabelMap());
        EXPECT_EQ(labels[0].count(0x10), c.kept ? 1u : 0u);
        EXPECT_EQ(labels.count(6), c.kept ? 1u : 0u);
        // The labels the load found lie in sections.
        EXPECT_EQ(labels[0].size(), before - (c.kept ? 0u : 1u));
    }
}

} // namespace
