// The layout of the DWARF fixture programs' types as the version 2 to 5 reader answers it after
// the program's load, against gdb-multiarch's view of the same ELF: member offsets (bit
// positions of bit-fields included) against `ptype /o`, array dimensions against `ptype`, and
// the bound of a variable-length array, evaluated where gdb stops in the running program,
// against the bounds gdb gives the array there.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/locations/entry_location_services.h"
#include "symbols/dwarf/locations/entry_locations.h"
#include "symbols/dwarf/machine/expression_machine.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/dwarf/tests/support/gdb_stops.h"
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

// The byte size of a member's declared type: DW_AT_byte_size of the DIE its DW_AT_type names,
// through typedefs and qualifiers; empty when there is none.
std::string DeclaredTypeSize(const DumpedDIEs& dies,
                             const std::map<std::string, std::string>& die) {
    const std::map<std::string, std::string>* at = &die;
    for (int depth = 0; depth < 16; ++depth) {
        const auto type = at->find("DW_AT_type");
        if (type == at->end())
            return std::string();
        const auto next =
            dies.find(static_cast<std::uint32_t>(std::stoul(type->second, nullptr, 16)));
        if (next == dies.end())
            return std::string();
        at = &next->second;
        const auto size = at->find("DW_AT_byte_size");
        if (size != at->end())
            return size->second;
    }
    return std::string();
}

// The bit position of a member from the reader's member offset (byte offset of the storage unit
// in the low word, bits from the unit's most significant bit in the high word, as DWARF 2 and 3's
// DW_AT_bit_offset counts them). That is gdb's position in a big-endian program and the unit's
// bits counted the other way in a little-endian one, the unit being DW_AT_byte_size bytes, or for
// a DW_AT_data_bit_offset the declared type's bytes.
std::uint64_t BitPosition(std::uint64_t offset, const std::map<std::string, std::string>& die,
                          bool big_endian, const DumpedDIEs& dies) {
    const std::uint64_t bytes = offset & 0xFFFFFFFFu, bits = offset >> 32;
    auto size = die.find("DW_AT_byte_size");
    const auto width = die.find("DW_AT_bit_size");
    std::string unit = size != die.end() ? size->second : std::string();
    if (die.count("DW_AT_data_bit_offset") != 0)
        unit = DeclaredTypeSize(dies, die);
    if ((die.count("DW_AT_bit_offset") == 0 && die.count("DW_AT_data_bit_offset") == 0) ||
        big_endian || unit.empty() || width == die.end())
        return bytes * 8 + bits;
    return bytes * 8 + std::stoull(unit, nullptr, 0) * 8 - bits -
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

// gdb's ptype command of a type: a C type by its tag, a C++ one by its qualified name.
std::string PtypeCommand(symbols::CDWARF2& reader, const CDWARFEntry& type, bool cxx,
                         const std::string& option) {
    if (cxx)
        return "ptype " + option + "'" + dwarf_testing::QualifiedName(reader, type) + "'";
    return "ptype " + option + (type.type_kind == CDWARFEntry::tk_union ? "union " : "struct ") +
           type.name;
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
        const bool cxx = fixture.name.rfind("cxx", 0) == 0;
        for (CDWARFEntry* t : types)
            commands.push_back(PtypeCommand(reader, *t, cxx, "/o "));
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
                ours[c.name] = BitPosition(first.Value(), die->second, big_endian, dies);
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

// The type handle index of an entry's type when that is an array; all ones otherwise: the
// reader's type of the symbol, as its type analysis links it.
std::uint64_t ArrayTypeIndex(symbols::CDWARF2& reader, const CDWARFEntry& entry) {
    const std::uint64_t index = reader.TypeIndexOfSymbol(reader.SymbolIndexOfEntry(entry));
    return index != ~std::uint64_t(0) && ((index >> 1) & 0x1f) == 26 ? index : ~std::uint64_t(0);
}

// The element counts of an array, outermost dimension first, as the reader's location engine
// answers them for the entry's array type (-1 for a count it cannot
// know without the program running); the next dimension is the element type while that is an
// array of the remaining dimensions.
std::vector<std::int64_t> ReaderDimensions(symbols::CDWARF2& reader,
                                           symbols::CEntryLocations& locations,
                                           const CDWARFEntry& entry) {
    std::vector<std::int64_t> dimensions;
    std::uint64_t index = ArrayTypeIndex(reader, entry);
    for (int depth = 0; depth < 8; ++depth) {
        dimensions.push_back(locations.ElementCount(index));
        const std::uint64_t next = locations.ElementTypeIndex(index);
        const std::uint64_t code = next & 0xFF;
        // Another dimension is an array entry's or a subrange's index; the last dimension's
        // element type is not an array.
        const CDWARFEntry* rest = reader.Entries().At(next >> 8);
        if (next == ~std::uint64_t(0) || code < 52 || code > 54 || rest == nullptr ||
            rest->pending != CDWARFEntry::pk_array)
            break;
        index = next;
    }
    return dimensions;
}

// "[3][4][2]" at the end of a declaration or of ptype's type: its counts; "[variable length]"
// is -1.
std::vector<std::int64_t> PrintedDimensions(const std::string& text) {
    static const std::regex dimension(R"(\[(\d+|variable length)\])");
    std::vector<std::int64_t> dimensions;
    for (auto d = std::sregex_iterator(text.begin(), text.end(), dimension);
         d != std::sregex_iterator(); ++d)
        dimensions.push_back((*d)[1] == "variable length" ? -1 : std::stoll((*d)[1]));
    return dimensions;
}

bool IsArray(symbols::CDWARF2& reader, const CDWARFEntry& entry) {
    return ArrayTypeIndex(reader, entry) != ~std::uint64_t(0);
}

// The arrays of every fixture program that gdb knows without a running program: the variables
// of file scope (`ptype NAME`) and the members of the named structures and unions (`ptype` of
// the type) have the dimensions gdb prints.
TEST(DWARFTypeLayout, ArrayDimensionsAreThoseOfGdbsPtype) {
    std::size_t arrays = 0, multi = 0;
    for (const dwarf_testing::DWARFFixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        dwarf_testing::LocatedProgram program(fixture.elf);
        ASSERT_NE(program.reader, nullptr);
        symbols::CDWARF2& reader = *program.reader;
        dwarf_testing::ProgramLocations located(reader);
        symbols::CEntryLocations& locations = located.engine;
        const bool cxx = fixture.name.rfind("cxx", 0) == 0;
        // The commands, and for each the arrays it prints: a variable's, or a type's members'.
        std::vector<std::string> commands;
        std::vector<std::vector<const CDWARFEntry*>> asked;
        std::set<std::string> variables;
        for (const CDWARFEntry& e : reader.Entries()) {
            const CDWARFEntry* parent = reader.Entries().At(e.parent);
            if (e.symbol_kind == CDWARFEntry::ek_var && *e.name != '\0' && parent != nullptr &&
                parent->symbol_kind == CDWARFEntry::ek_src_file && IsArray(reader, e) &&
                variables.insert(e.name).second) {
                commands.push_back(std::string("ptype ") + e.name);
                asked.push_back({&e});
            }
        }
        for (CDWARFEntry* t : NamedTypes(reader)) {
            std::vector<const CDWARFEntry*> members;
            reader.Entries().ForEachChild(*t, [&](CDWARFEntry& c) {
                if (c.symbol_kind == CDWARFEntry::ek_suc_memb && *c.name != '\0' &&
                    IsArray(reader, c))
                    members.push_back(&c);
                return true;
            });
            if (!members.empty()) {
                commands.push_back(PtypeCommand(reader, *t, cxx, ""));
                asked.push_back(members);
            }
        }
        if (commands.empty())
            continue;
        const auto answers = GdbAnswers(fixture.elf, commands);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            SCOPED_TRACE(commands[i]);
            const auto answer = answers.find(commands[i]);
            ASSERT_NE(answer, answers.end());
            for (const CDWARFEntry* a : asked[i]) {
                std::string printed;
                if (a->symbol_kind == CDWARFEntry::ek_var) {
                    printed = answer->second;
                } else {
                    const std::regex declaration("\\b" + std::string(a->name) + "(\\[[^;]*);");
                    std::smatch m;
                    ASSERT_TRUE(std::regex_search(answer->second, m, declaration)) << a->name;
                    printed = m[1];
                }
                const auto ours = ReaderDimensions(reader, locations, *a);
                EXPECT_EQ(ours, PrintedDimensions(printed)) << a->name << ": " << printed;
                ++arrays;
                multi += ours.size() > 1;
            }
        }
    }
    EXPECT_GE(arrays, 20u);
    EXPECT_GE(multi, 5u);
}

// How the subrange of an array type gives its bound: a reference to a variable, and whether
// that bound is the count (DW_AT_count) or the last index (DW_AT_upper_bound).
struct BoundForm {
    bool reference = false;
    bool count = false;
};

BoundForm BoundFormOf(symbols::CDWARF2& reader, std::uint64_t array_index, const DumpedDIEs& dies) {
    BoundForm form;
    const CDWARFEntry* array = reader.Entries().At(static_cast<std::uint32_t>(array_index >> 8));
    // The array type's first child in llvm-dwarfdump's order: its subrange.
    const auto subrange = array == nullptr ? dies.end() : dies.upper_bound(array->offset);
    symbols::CDWARFDIE& die = reader.DIEReader();
    if (subrange == dies.end() || !die.Seek(subrange->first))
        return form;
    static const symbols::DIEAttribute codes[] = {symbols::at_count, symbols::at_upper_bound,
                                                  static_cast<symbols::DIEAttribute>(0)};
    std::uint32_t matched = 2;
    if (!die.FindAttributeIndex(codes, matched))
        return form;
    form.count = matched == 0;
    form.reference =
        die.FormClass() == symbols::fc_reference || die.FormClass() == symbols::fc_reference8;
    return form;
}

// The variable of the name in the reader's scope at the address or in a scope around it.
const CDWARFEntry* VariableInScopeAt(symbols::CDWARF2& reader, std::uint64_t address,
                                     const std::string& name) {
    auto& map = reader.AddressScopeMap();
    const auto at = symbols::FindScope(address, map);
    if (at == map.end())
        return nullptr;
    const CDWARFEntry* found = nullptr;
    int depth = 0;
    for (const CDWARFEntry* s = at->entry; s != nullptr && found == nullptr && depth < 64;
         s = reader.Entries().At(s->parent), ++depth)
        reader.Entries().ForEachChild(*s, [&](CDWARFEntry& c) {
            if (c.symbol_kind == CDWARFEntry::ek_var && name == c.name)
                found = &c;
            return found == nullptr;
        });
    return found;
}

// The 32-bit GCC programs stop under qemu in the loop of the function with the variable-length
// array, where the array has its elements (in the function's inlined copy in the optimised
// ones): the element-count expression of the array of the reader's scope at the stop's address,
// run by the expression stack machine on gdb's registers and stack there, gives the number of
// elements of gdb's bounds at the stop. A bound expression (GCC without optimisation) and a bound
// that refers to a variable (DW_AT_count from clang, DW_AT_upper_bound from GCC optimising) are
// both answered as the count, marked as a value; a count still given as a memory location would
// be read as the 4 bytes stored there.
TEST(DWARFTypeLayout, VariableLengthArrayBoundIsGdbsAtAStop) {
    std::size_t compared = 0, references = 0;
    for (const dwarf_testing::DWARFFixture& fixture : Fixtures()) {
        if (fixture.name.find("r6") != std::string::npos || fixture.name.rfind("cxx", 0) == 0)
            continue;
        SCOPED_TRACE(fixture.name);
        const bool big_endian = BigEndianELF(fixture.elf);
        const auto stops =
            dwarf_testing::GdbStops(XQ_GDB, big_endian ? XQ_QEMU_MIPS : XQ_QEMU_MIPSEL,
                                    XQ_STOPS_SCRIPT, fixture.elf, "'shapes.c:39'");
        ASSERT_EQ(stops.size(), 1u);
        const dwarf_testing::GdbStop& stop = stops.front();
        // clang's program faults in main under the emulator and never gets there.
        if (fixture.name.rfind("clang", 0) == 0 && stop.function != "sum_vla")
            continue;
        EXPECT_EQ(stop.function, "sum_vla");
        const auto bounds = stop.bounds.find("values");
        ASSERT_NE(bounds, stop.bounds.end());
        dwarf_testing::LocatedProgram program(fixture.elf);
        ASSERT_NE(program.reader, nullptr);
        symbols::CDWARF2& reader = *program.reader;
        dwarf_testing::ProgramLocations located(reader);
        symbols::CEntryLocations& locations = located.engine;
        const CDWARFEntry* values = VariableInScopeAt(reader, stop.pc, "values");
        ASSERT_NE(values, nullptr);
        const std::uint64_t array = ArrayTypeIndex(reader, *values);
        ASSERT_NE(array, ~std::uint64_t(0));
        EXPECT_EQ(ReaderDimensions(reader, locations, *values), std::vector<std::int64_t>{-1});
        bool unresolved = false;
        const ObjFileExprPtr count = locations.ElementCountExpression(array, stop.pc, unresolved);
        ASSERT_NE(count, nullptr);
        EXPECT_FALSE(unresolved);
        dwarf_testing::MachineThread thread;
        dwarf_testing::HaltedAt(stop, thread, big_endian);
        symbols::ExpressionMachine machine(thread);
        count->Rewind();
        symbols::RunLocationProgram(machine, *count, 4);
        const symbols::ExpressionMachine::Entry top = machine.Top();
        std::int64_t elements = static_cast<std::int64_t>(top.value);
        bool stack_value = false;
        CObjFileExpr::Operand op;
        count->Rewind();
        for (int steps = 0; steps < 64; ++steps) {
            const std::int32_t kind = count->Next(op);
            if (kind == CObjFileExpr::ok_end || kind == CObjFileExpr::ok_invalid)
                break;
            stack_value |= kind == CObjFileExpr::ok_stack_value;
        }
        count->Rewind();
        if (!stack_value && (top.kind == CObjFileExpr::ok_frame_offset ||
                             top.kind == CObjFileExpr::ok_stack_offset ||
                             top.kind == CObjFileExpr::ok_register_offset)) {
            ASSERT_GE(top.value, stop.memoryAt);
            ASSERT_LE(top.value + 4, stop.memoryAt + stop.memory.size());
            elements = 0;
            for (int b = 0; b < 4; ++b) {
                const std::uint8_t byte = stop.memory[top.value - stop.memoryAt + b];
                elements |= std::int64_t(byte) << (8 * (big_endian ? 3 - b : b));
            }
        }
        const BoundForm form = BoundFormOf(reader, array, DumpedAttributes(fixture.elf));
        // A bound that refers to a variable is answered as the count that variable holds.
        if (form.reference)
            EXPECT_TRUE(stack_value);
        references += form.reference;
        EXPECT_EQ(elements, bounds->second.second - bounds->second.first + 1);
        ++compared;
    }
    EXPECT_GE(compared, 4u);
    EXPECT_GE(references, 2u);
}

} // namespace
