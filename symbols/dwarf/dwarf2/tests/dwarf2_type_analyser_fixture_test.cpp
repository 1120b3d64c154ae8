// The types that the type analyser links the DWARF fixture programs' variables to, after the
// program's load, against gdb-multiarch's types of the same variables: every variable of file
// scope whose name one unit alone defines, and every parameter and local of each function's
// outermost scope.
//
// Both sides are written as a shape, outermost level first (see the gdb script,
// tests/data/gdb_variable_types.py): qualifiers, pointer, reference, each array dimension with
// its count, and the structure, union or enumeration by tag or the basic type by name that
// ends the walk. The reader's side goes only through the reader's own links: the symbol's type
// handle, the target (pointee) handle of a pointer or reference, the array engine's element
// counts and element types. Normalisation: typedefs are looked through (the analyser links
// past them); a count that needs the running program is -1 on both sides (gdb's dynamic
// arrays); the qualifiers of an array's elements are on the elements' level, where gdb
// has them; variables that gdb does not find by name, or finds elsewhere, are left out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/locations/entry_location_services.h"
#include "symbols/dwarf/locations/entry_locations.h"
#include "symbols/dwarf/tests/support/located_program.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using symbols::CDWARFEntry;

constexpr std::uint64_t kNoTypeIndex = ~std::uint64_t(0);

const char* ShapeBaseName(int kind) {
    static const char* const names[] = {"void",
                                        "label",
                                        "char",
                                        "signed char",
                                        "unsigned char",
                                        "short",
                                        "unsigned short",
                                        "int",
                                        "unsigned int",
                                        "long",
                                        "unsigned long",
                                        "bool",
                                        "float",
                                        "double",
                                        "long double",
                                        "complex float",
                                        "complex double",
                                        "complex long double",
                                        "long long",
                                        "unsigned long long",
                                        "..."};
    return kind >= 0 && kind <= 20 ? names[kind] : "?";
}

struct ReaderShape {
    symbols::CDWARF2& reader;
    symbols::CEntryLocations& locations;
    std::vector<std::string> tokens;

    void Qualifiers(const CDWARFEntry& e) {
        if (e.qualifiers & CDWARFEntry::q_const)
            tokens.push_back("c");
        if (e.qualifiers & CDWARFEntry::q_volatile)
            tokens.push_back("v");
    }
    // The array's dimensions from the type handle index on; the element type's index.
    std::uint64_t Dimensions(std::uint64_t index) {
        for (int depth = 0; depth < 16; ++depth) {
            tokens.push_back("[" + std::to_string(locations.ElementCount(index)) + "]");
            const std::uint64_t next = locations.ElementTypeIndex(index);
            const CDWARFEntry* rest = reader.Entries().At(next >> 8);
            const std::uint64_t code = next & 0xFF;
            if (next == kNoTypeIndex || rest == nullptr || code < 52 || code > 54 ||
                rest->pending != CDWARFEntry::pk_array)
                return next;
            index = next;
        }
        return kNoTypeIndex;
    }
    std::string Of(const CDWARFEntry& variable) {
        std::uint64_t index = reader.TypeIndexOfSymbol(reader.SymbolIndexOfEntry(variable));
        for (int depth = 0; depth < 32; ++depth) {
            if (index == kNoTypeIndex)
                return "none";
            const CDWARFEntry* e = reader.Entries().At(index >> 8);
            // A synthetic number: the pointer's target is not in the program.
            if (e == nullptr) {
                tokens.push_back("base:void");
                break;
            }
            const int kind = static_cast<int>((index >> 1) & 0x1f);
            Qualifiers(*e);
            if (kind == 23 || kind == 24 || kind == 29) {
                tokens.push_back(kind == 24 ? "*" : kind == 23 ? "&" : "&&");
                index = reader.AnalyseTypeHandle(index | 1);
            } else if (kind == 26) {
                index = Dimensions(index);
            } else if (kind == 27 || kind == 22) {
                const CDWARFEntry* tag = TagEntry(e);
                const bool is_union = tag != nullptr && tag->type_kind == CDWARFEntry::tk_union;
                const char* what = kind == 22 ? "enum:" : is_union ? "union:" : "struct:";
                tokens.push_back(what + (tag == nullptr ? std::string("?")
                                         : *tag->name == '\0'
                                             ? std::string("-")
                                             : dwarf_testing::QualifiedName(reader, *tag)));
                break;
            } else if (kind == 28) {
                tokens.push_back("func");
                break;
            } else {
                tokens.push_back(std::string("base:") + ShapeBaseName(kind));
                break;
            }
        }
        std::string shape;
        for (const std::string& t : tokens)
            shape += (shape.empty() ? "" : " ") + t;
        return shape;
    }
    // The structure, union or enumeration an entry stands for: itself when it is one, else the
    // one its target links lead to.
    const CDWARFEntry* TagEntry(const CDWARFEntry* e) {
        for (std::size_t steps = reader.Entries().size(); e != nullptr && steps != 0; --steps) {
            if (e->symbol_kind == CDWARFEntry::ek_tag)
                return e;
            e = reader.Entries().At(e->target);
        }
        return nullptr;
    }
};

// One request of the gdb script and the reader's shape for it.
struct ShapeRequest {
    std::string line;
    std::string ours;
    std::uint32_t offset = 0;
};

std::map<std::string, std::string> GdbShapes(const std::string& elf,
                                             const std::vector<ShapeRequest>& requests) {
    test_support::scratch_directory scratch;
    const std::string file = scratch.path() + "requests.txt";
    {
        std::ofstream out(file);
        for (const ShapeRequest& r : requests)
            out << r.line << "\n";
    }
    const test_support::program_result result =
        test_support::run_program({XQ_GDB, "-nx", "-batch", "-ex", "set $requests=\"" + file + "\"",
                                   "-x", XQ_TYPES_SCRIPT, elf});
    EXPECT_TRUE(result.succeeded()) << result.output;
    std::map<std::string, std::string> shapes;
    for (const std::string& l : test_support::output_lines(result.output)) {
        const auto tab = l.find('\t');
        if (tab != std::string::npos)
            shapes[l.substr(0, tab)] = l.substr(tab + 1);
    }
    return shapes;
}

std::string ShapeHex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// What the comparisons of the programs found: the counts, and gdb's shapes met.
struct ShapeTally {
    std::size_t globals = 0, locals = 0;
    std::set<std::string> seen;
};

// Compares the reader's shape of each variable of the program with gdb's.
void CompareProgramShapes(const std::string& elf, ShapeTally& tally) {
    dwarf_testing::LocatedProgram program(elf);
    ASSERT_NE(program.reader, nullptr);
    dwarf_testing::ProgramLocations located(*program.reader);
    symbols::CDWARF2& reader = *program.reader;
    std::map<std::string, int> file_scope_names;
    for (const CDWARFEntry& e : reader.Entries()) {
        const CDWARFEntry* parent = reader.Entries().At(e.parent);
        if (e.symbol_kind == CDWARFEntry::ek_var && parent != nullptr &&
            parent->symbol_kind == CDWARFEntry::ek_src_file && *e.name != '\0')
            ++file_scope_names[e.name];
    }
    std::vector<ShapeRequest> requests;
    for (const CDWARFEntry& e : reader.Entries()) {
        const CDWARFEntry* parent = reader.Entries().At(e.parent);
        if (parent == nullptr || *e.name == '\0' || e.IsSynthetic())
            continue;
        const bool variable = e.symbol_kind == CDWARFEntry::ek_var;
        if (variable && parent->symbol_kind == CDWARFEntry::ek_src_file && !e.declaration &&
            file_scope_names[e.name] == 1) {
            ReaderShape shape{reader, located.engine, {}};
            requests.push_back({std::string("G ") + e.name, shape.Of(e), e.offset});
        } else if ((variable || e.symbol_kind == CDWARFEntry::ek_parm) &&
                   parent->symbol_kind == CDWARFEntry::ek_func &&
                   parent->value_kind == CDWARFEntry::vk_av && !parent->IsSynthetic() &&
                   parent->value != 0) {
            ReaderShape shape{reader, located.engine, {}};
            requests.push_back(
                {"F " + ShapeHex(parent->value) + " " + e.name, shape.Of(e), e.offset});
        }
    }
    ASSERT_FALSE(requests.empty());
    const auto shapes = GdbShapes(elf, requests);
    for (const ShapeRequest& r : requests) {
        const auto gdb = shapes.find(r.line);
        ASSERT_NE(gdb, shapes.end()) << r.line;
        if (gdb->second == "none" || gdb->second.rfind("error", 0) == 0)
            continue;
        EXPECT_EQ(r.ours, gdb->second) << r.line << " (entry at " << ShapeHex(r.offset) << ")";
        (r.line[0] == 'G' ? tally.globals : tally.locals) += 1;
        tally.seen.insert(gdb->second);
    }
}

bool ShapesInclude(const ShapeTally& tally, const std::vector<const char*>& tokens) {
    std::string all;
    for (const std::string& s : tally.seen)
        all += s + "\n";
    bool every = true;
    for (const char* token : tokens) {
        EXPECT_NE(all.find(token), std::string::npos) << token << "\n" << all;
        every = every && all.find(token) != std::string::npos;
    }
    return every;
}

TEST(DWARF2TypeAnalyser, VariablesHaveGdbsTypesThroughTheAnalysedLinks) {
    ShapeTally tally;
    for (const dwarf_testing::DWARFFixture& fixture :
         dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST)) {
        SCOPED_TRACE(fixture.name);
        CompareProgramShapes(fixture.elf, tally);
    }
    EXPECT_GE(tally.globals, 40u);
    EXPECT_GE(tally.locals, 100u);
    // Pointers, arrays of several dimensions, qualifiers, structures, unions and enumerations
    // are among them.
    ShapesInclude(tally, {"*", "] [", "c ", "v ", "struct:", "union:", "enum:"});
}

// Programs built here from one source file: the references of each kind in C++ (the reader
// marks an rvalue reference, whose handle is of its own kind), and arrays whose elements are
// qualified in C (gcc writes the qualifier both around the array and on its element type, and
// gdb shows it on the elements: a basic element type keeps its qualifiers as a structure or a
// pointer element does). Each with how many variables at least are compared and shapes that
// must be among gdb's.
struct BuiltShapes {
    const char* name;
    const char* file;
    std::vector<std::string> language;
    const char* source;
    std::size_t globals;
    std::size_t locals;
    std::vector<const char*> shapes;
    // Whether the declaration texts of the file-scope variables are compared with gdb's whatis,
    // and the variables left out there (gdb names a typedef the analyser links past).
    bool texts;
    std::vector<std::string> text_skips;
};

void PrintTo(const BuiltShapes& c, std::ostream* out) {
    *out << c.name;
}

const BuiltShapes kBuiltShapes[] = {
    {"References",
     "references.cpp",
     {},
     "int value = 3;\n"
     "int&& moved = static_cast<int&&>(value);\n"
     "int& named = value;\n"
     "const int& constant = value;\n"
     "int take(int&& from, const int& to) { return from + to; }\n"
     "int main() { return moved + named + constant + take(4, value); }\n",
     4,
     2,
     {"&& base:int", "& base:int", "& c base:int"},
     false,
     {}},
    {"QualifiedArrayElements",
     "qualified.c",
     {"-x", "c"},
     "const int numbers[3] = {1, 2, 3};\n"
     "volatile unsigned char ports[4];\n"
     "const volatile short grid[2][3];\n"
     "typedef const int fixed;\n"
     "fixed fixed_pair[2] = {4, 5};\n"
     "const char *names[2];\n"
     "char *const slots[2] = {0, 0};\n"
     "struct cell { int x; } const cells[2];\n"
     "int main(void) {\n"
     "    static volatile long ticks[2];\n"
     "    const double ratios[2] = {1.0, 2.0};\n"
     "    return numbers[0] + ports[0] + grid[0][0] + fixed_pair[0] +\n"
     "           (names[0] != 0) + (slots[0] != 0) + cells[0].x + ticks[0] +\n"
     "           (int)ratios[1];\n"
     "}\n",
     7,
     2,
     {"[3] c base:int", "[4] v base:unsigned char", "[2] [3] c v base:short", "[2] c base:int",
      "[2] c * base:char", "[2] * c base:char", "[2] c struct:cell", "[2] c base:double"},
     true,
     {"fixed_pair"}},
};

class DWARF2TypeAnalyserBuilt : public ::testing::TestWithParam<BuiltShapes> {};

// The program of the row built in the scratch directory; empty when the compiler fails.
std::string BuiltShapeProgram(const test_support::scratch_directory& scratch,
                              const BuiltShapes& c) {
    std::ofstream(scratch.path() + c.file) << c.source;
    const std::string elf = scratch.path() + c.file + ".elf";
    std::vector<std::string> arguments = {XQ_MIPS_CXX};
    arguments.insert(arguments.end(), c.language.begin(), c.language.end());
    for (const char* option : {"-g", "-O0", "-nostdlib", "-static", "-e", "main", "-o"})
        arguments.push_back(option);
    arguments.push_back(elf);
    arguments.push_back(scratch.path() + c.file);
    const test_support::program_result built = test_support::run_program(arguments);
    EXPECT_TRUE(built.succeeded()) << built.output;
    return built.succeeded() ? elf : std::string();
}

TEST_P(DWARF2TypeAnalyserBuilt, VariablesHaveGdbsShapes) {
    const BuiltShapes& c = GetParam();
    test_support::scratch_directory scratch;
    const std::string elf = BuiltShapeProgram(scratch, c);
    ASSERT_FALSE(elf.empty());
    ShapeTally tally;
    CompareProgramShapes(elf, tally);
    EXPECT_GE(tally.globals, c.globals);
    EXPECT_GE(tally.locals, c.locals);
    ShapesInclude(tally, c.shapes);
}

// The declaration texts of the file-scope variables' types are gdb's whatis of them (blanks not
// compared): a qualified array's qualifiers are written once, on its elements' type, and before
// a pointer element's declarator when they are the pointer's own.
void CompareTypeTexts(const BuiltShapes& c) {
    test_support::scratch_directory scratch;
    const std::string elf = BuiltShapeProgram(scratch, c);
    ASSERT_FALSE(elf.empty());
    // Loaded as a session loads it, the handles asked inside an operation of the program's
    // multiplexer.
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram program(manager, 1, elf);
    CObjFileMuxContext operation(*program.mux, "TypeTexts");
    CObjFile* file = program.mux->FileOfOwner(program.main_owner);
    ASSERT_NE(file, nullptr);
    auto* held = dynamic_cast<symbols::CDWARF*>(program.mux->HiSymbolTableOf(file));
    ASSERT_NE(held, nullptr);
    symbols::CDWARF& reader = *held;
    const auto sizes = symbols::CHiSymbolTable::CSizeContext::Create(reader);
    const auto unblanked = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    std::vector<std::string> names;
    std::vector<std::string> ours;
    for (const CDWARFEntry& e : reader.Entries()) {
        const CDWARFEntry* parent = reader.Entries().At(e.parent);
        if (e.symbol_kind != CDWARFEntry::ek_var || parent == nullptr || *e.name == '\0' ||
            parent->symbol_kind != CDWARFEntry::ek_src_file || e.declaration || e.IsSynthetic() ||
            std::count(c.text_skips.begin(), c.text_skips.end(), e.name) != 0)
            continue;
        const handles::HiTypeHandle type =
            reader.TypeHandle(reader.MakeHiSymHandle(*program.mux, &e));
        const char* text = reader.TypeDeclaration(type, sizes, "", false);
        names.push_back(e.name);
        ours.push_back(unblanked(text == nullptr ? "" : text));
    }
    ASSERT_GE(names.size() + c.text_skips.size(), c.globals);
    std::vector<std::string> arguments = {XQ_GDB, "-nx", "-batch"};
    for (const std::string& name : names) {
        arguments.push_back("-ex");
        arguments.push_back("whatis " + name);
    }
    arguments.push_back(elf);
    const test_support::program_result answered = test_support::run_program(arguments);
    ASSERT_TRUE(answered.succeeded()) << answered.output;
    std::vector<std::string> theirs;
    for (const std::string& line : test_support::output_lines(answered.output))
        if (line.rfind("type = ", 0) == 0)
            theirs.push_back(unblanked(line.substr(7)));
    ASSERT_EQ(theirs.size(), names.size()) << answered.output;
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << names[i];
}

TEST(DWARF2TypeAnalyser, TypeTextsOfTheBuiltProgramsVariablesAreGdbsWhatis) {
    std::size_t compared = 0;
    for (const BuiltShapes& c : kBuiltShapes) {
        if (!c.texts)
            continue;
        SCOPED_TRACE(c.name);
        CompareTypeTexts(c);
        ++compared;
    }
    EXPECT_GE(compared, 1u);
}

INSTANTIATE_TEST_SUITE_P(Programs, DWARF2TypeAnalyserBuilt, ::testing::ValuesIn(kBuiltShapes),
                         [](const ::testing::TestParamInfo<BuiltShapes>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
