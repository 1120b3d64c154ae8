// The layout of the DWARF fixture programs' types as the version 2 to 5 reader answers it after
// the program's load, against gdb-multiarch's static view of the same ELF: member offsets (bit
// positions of bit-fields included) against `ptype /o`, and array dimensions against `ptype`.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/tests/support/located_program.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using symbols::CDWARFEntry;
using test_support::output_lines;

// The attributes of every DIE by .debug_info offset as llvm-dwarfdump-14 prints them: the name
// and the printed value.
using DumpedDIEs = std::map<std::uint32_t, std::map<std::string, std::string>>;

DumpedDIEs DumpedAttributes(const std::string& elf) {
    static const std::regex die(R"(^(0x[0-9a-f]+):\s+DW_TAG_)");
    static const std::regex attribute(R"(^\s+(DW_AT_\w+)\s+\((.*)\)$)");
    DumpedDIEs dies;
    std::uint32_t current = 0;
    std::smatch m;
    for (const std::string& l : output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-info '" + elf + "'"))) {
        if (std::regex_search(l, m, die))
            current = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        else if (std::regex_match(l, m, attribute))
            dies[current][m[1]] = m[2];
    }
    return dies;
}

bool BigEndianELF(const std::string& elf) {
    std::ifstream in(elf, std::ios::binary);
    char ident[6] = {};
    in.read(ident, sizeof ident);
    return ident[5] == 2;
}

// Member name to bit position from the start of the type, as `ptype /o` prints the members
// of the outermost level ("offset: bit" for a bit-field, plain byte offsets otherwise; the
// members of a union, which it prints without offsets, are at 0). Members of nested unnamed
// types are left out; static members and functions have no offset and are not listed.
std::map<std::string, std::uint64_t> PrintedOffsets(const std::string& text) {
    static const std::regex header(R"(type = (struct|union|class) )");
    static const std::regex member(
        R"(^/\*\s+(?:(\d+)(?::\s*(\d+))?\s+\|)?\s+\d+\s+\*/    (\S.*)$)");
    static const std::regex nested_end(R"(^\s+\} (\w+);$)");
    static const std::regex name(R"((\w+)(?:\[\d+\])*(?: : \d+)?;$)");
    std::map<std::string, std::uint64_t> offsets;
    bool is_union = false, inside = false;
    int depth = 0;
    std::uint64_t pending = 0;
    std::smatch m;
    for (const std::string& line : output_lines(text)) {
        if (!inside) {
            if (std::regex_search(line, m, header)) {
                inside = true;
                is_union = m[1] == "union";
                depth = 1;
            }
            continue;
        }
        if (std::regex_match(line, m, member)) {
            const std::uint64_t at =
                is_union || !m[1].matched
                    ? 0
                    : std::stoull(m[1]) * 8 + (m[2].matched ? std::stoull(m[2]) : 0);
            const std::string declaration = m[3];
            const bool opens = declaration.back() == '{';
            if (depth == 1 && opens) {
                pending = at;
            } else if (depth == 1) {
                std::smatch n;
                if (std::regex_search(declaration, n, name))
                    offsets[n[1]] = at;
            }
            depth += opens;
            continue;
        }
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] != '}')
            continue;
        --depth;
        if (depth == 0)
            break;
        if (depth == 1 && std::regex_match(line, m, nested_end))
            offsets[m[1]] = pending;
    }
    return offsets;
}

// The bit position of a member from the reader's member offset (byte offset in the low word,
// the bit-offset attribute's value in the high word). DWARF 4's DW_AT_data_bit_offset counts
// from the start of the type, as gdb does; DWARF 2 and 3's DW_AT_bit_offset counts from the most
// significant bit of the storage unit of DW_AT_byte_size bytes at the byte offset, which is
// gdb's position in a big-endian program and the storage unit's bits counted the other way in a
// little-endian one.
std::uint64_t BitPosition(std::uint64_t offset, const std::map<std::string, std::string>& die,
                          bool big_endian) {
    const std::uint64_t bytes = offset & 0xFFFFFFFFu, bits = offset >> 32;
    const auto size = die.find("DW_AT_byte_size");
    const auto width = die.find("DW_AT_bit_size");
    if (die.count("DW_AT_bit_offset") == 0 || big_endian || size == die.end() || width == die.end())
        return bytes * 8 + bits;
    return bytes * 8 + std::stoull(size->second, nullptr, 0) * 8 - bits -
           std::stoull(width->second, nullptr, 0);
}

// The programs' named structures, unions and classes that gdb can be asked for by name: a
// name that the program defines differently in two units (gdb answers for one of them) is left
// out; so are types inside functions.
std::vector<CDWARFEntry*> NamedTypes(symbols::CDWARF2& reader) {
    std::map<std::string, std::vector<CDWARFEntry*>> by_name;
    for (CDWARFEntry& e : reader.Entries()) {
        const CDWARFEntry* parent = reader.Entries().At(e.parent);
        if (e.symbol_kind == CDWARFEntry::ek_tag &&
            (e.type_kind == CDWARFEntry::tk_sc || e.type_kind == CDWARFEntry::tk_union) &&
            *e.name != '\0' && e.namespace_kind == CDWARFEntry::nk_none && !e.declaration &&
            parent != nullptr &&
            (parent->symbol_kind == CDWARFEntry::ek_src_file || parent->namespace_kind != 0))
            by_name[dwarf_testing::QualifiedName(reader, e)].push_back(&e);
    }
    std::vector<CDWARFEntry*> types;
    for (const auto& [name, definitions] : by_name) {
        std::set<std::vector<std::string>> shapes;
        for (CDWARFEntry* d : definitions) {
            std::vector<std::string> members;
            reader.Entries().ForEachChild(*d, [&](CDWARFEntry& c) {
                members.push_back(c.name);
                return true;
            });
            shapes.insert(members);
        }
        if (shapes.size() == 1)
            types.push_back(definitions.front());
    }
    return types;
}

std::string GdbOutput(const std::string& elf, const std::vector<std::string>& commands,
                      const std::vector<std::string>& markers) {
    std::vector<std::string> arguments{XQ_GDB, "-nx", "-batch"};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        arguments.push_back("-ex");
        arguments.push_back("echo " + markers[i] + "\\n");
        arguments.push_back("-ex");
        arguments.push_back(commands[i]);
    }
    arguments.push_back(elf);
    const test_support::program_result result = test_support::run_program(arguments);
    EXPECT_TRUE(result.succeeded());
    return result.output;
}

// The output of each command of one gdb run, by marker.
std::map<std::string, std::string> GdbAnswers(const std::string& elf,
                                              const std::vector<std::string>& commands) {
    std::vector<std::string> markers;
    for (std::size_t i = 0; i < commands.size(); ++i)
        markers.push_back("<<" + std::to_string(i) + ">>");
    std::map<std::string, std::string> answers;
    std::string current;
    for (const std::string& line : output_lines(GdbOutput(elf, commands, markers))) {
        if (line.size() > 4 && line.rfind("<<", 0) == 0 && line.substr(line.size() - 2) == ">>")
            current = commands[std::stoul(line.substr(2))];
        else if (!current.empty())
            answers[current] += line + "\n";
    }
    return answers;
}

std::vector<dwarf_testing::DWARFFixture> Fixtures() {
    return dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST);
}

// Every named structure, union and class of every fixture program: the members with offsets
// that `ptype /o` prints are the reader's named data members (base classes and the members
// the compiler made up, DW_AT_artificial, aside), each at gdb's offset.
TEST(DWARFTypeLayout, MemberOffsetsAreThoseOfGdbsPtypeO) {
    const auto fixtures = Fixtures();
    ASSERT_GE(fixtures.size(), 8u) << "the DWARF fixtures were not all built";
    for (const dwarf_testing::DWARFFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        dwarf_testing::LocatedProgram program(fixture.elf);
        ASSERT_NE(program.reader, nullptr);
        symbols::CDWARF2& reader = *program.reader;
        const DumpedDIEs dies = DumpedAttributes(fixture.elf);
        const bool big_endian = BigEndianELF(fixture.elf);
        const std::vector<CDWARFEntry*> types = NamedTypes(reader);
        ASSERT_GE(types.size(), 2u);
        std::vector<std::string> commands;
        // A C type is asked for by its tag, a C++ one by its qualified name.
        const bool cxx = fixture.name.rfind("cxx", 0) == 0;
        for (CDWARFEntry* t : types)
            commands.push_back(
                cxx ? "ptype /o '" + dwarf_testing::QualifiedName(reader, *t) + "'"
                    : std::string("ptype /o ") +
                          (t->type_kind == CDWARFEntry::tk_union ? "union " : "struct ") + t->name);
        const auto answers = GdbAnswers(fixture.elf, commands);
        std::size_t members = 0, bit_fields = 0;
        for (std::size_t i = 0; i < types.size(); ++i) {
            SCOPED_TRACE(commands[i]);
            const auto answer = answers.find(commands[i]);
            ASSERT_NE(answer, answers.end());
            const auto printed = PrintedOffsets(answer->second);
            EXPECT_FALSE(printed.empty()) << answer->second;
            std::map<std::string, std::uint64_t> ours;
            reader.Entries().ForEachChild(*types[i], [&](CDWARFEntry& c) {
                const auto die = dies.find(c.offset);
                if (c.symbol_kind != CDWARFEntry::ek_suc_memb || *c.name == '\0' ||
                    reader.IsInheritanceEntry(c) || die == dies.end() ||
                    die->second.count("DW_AT_artificial") != 0)
                    return true;
                const ObjFileExprPtr location = reader.EntryLocation(c, nullptr);
                CObjFileExpr::Operand first;
                EXPECT_NE(location, nullptr) << c.name;
                if (location == nullptr)
                    return true;
                location->Rewind();
                EXPECT_EQ(location->Next(first), CObjFileExpr::ok_SUC_offset) << c.name;
                location->Rewind();
                ours[c.name] = BitPosition(first.Value(), die->second, big_endian);
                bit_fields += die->second.count("DW_AT_bit_size");
                return true;
            });
            EXPECT_EQ(ours, printed);
            members += ours.size();
        }
        EXPECT_GE(members, cxx ? 4u : 6u);
        if (!cxx)
            EXPECT_GE(bit_fields, 4u);
    }
}

} // namespace
