// The macros of the -g3 source-file programs, loaded with the DWARF readers and asked through
// the program file's high-level table, against gdb-multiarch's `info macros FILE:LINE` at every
// line with code and llvm-dwarfdump-14's list of macro names: .debug_macinfo (DWARF 2, strict),
// GNU .debug_macro (DWARF 4) and .debug_macro version 5, with function-like macros,
// undefinitions and a header without an include guard included twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"

namespace {

// Each of these is put before a line number in gdb's `info line FILE:LINE`. A source file not
// listed here has its lines neither asked about nor compared.
const char* const kMacroSourceFiles[] = {"src_main.c", "src_second.c", "util/src_util.h",
                                         "extra/src_extra.h", "src_twice.h"};
constexpr int kMacroLastSourceLine = 40;

// Splits the comma-separated list the build passes in. "a,b,c" gives three names and a comma at
// the end adds none, but two commas in a row give an empty name, which the caller's count of three
// would catch.
std::vector<std::string> MacroPrograms() {
    std::vector<std::string> names;
    std::istringstream list(XQ_SOURCE_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');)
        names.push_back(name);
    return names;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Takes out blanks everywhere, so that parameter lists compare by content: "a, b" and "a,b" are
// equal.
std::string WithoutBlanks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// `parameters` is the text between the parentheses. It is empty both for a macro without a list
// and for one with "()", so only `function_like` tells these two apart.
struct GdbMacro {
    bool function_like = false;
    std::string parameters;
    std::string value;
};
// (file path, line) to the macros gdb lists there.
using GdbMacroView = std::map<std::pair<std::string, int>, std::map<std::string, GdbMacro>>;

// Runs all commands in one gdb process, in the order given. Each is wrapped in single quotes for
// the shell, so a command must not contain one. Error output is merged in, and callers pick the
// lines they know by pattern.
std::string Gdb(const std::string& elf, const std::vector<std::string>& commands) {
    std::string command = std::string(XQ_GDB) + " -nx -batch";
    for (const std::string& c : commands)
        command += " -ex '" + c + "'";
    return test_support::shell_output(command + " " + elf + " 2>&1");
}

// The lines with code of the source files, by gdb's full path, and gdb's macros at each.
GdbMacroView GdbMacrosAtCode(const std::string& elf) {
    // The first run finds the places worth asking about. gdb says "starts at address" only for a
    // line that has code; its answers for other lines have different wording and fall through the
    // pattern.
    std::vector<std::string> commands;
    for (const char* file : kMacroSourceFiles)
        for (int line = 1; line <= kMacroLastSourceLine; ++line)
            commands.push_back("info line " + std::string(file) + ":" + std::to_string(line));
    // The raw string needs its own delimiter because the pattern contains a closing parenthesis
    // followed by a quote, which would end a plain R"( literal early.
    const std::regex code(R"re(^Line (\d+) of "([^"]+)" starts at address)re");
    std::vector<std::pair<std::string, int>> places;
    std::smatch m;
    for (const std::string& line : test_support::output_lines(Gdb(elf, commands)))
        if (std::regex_search(line, m, code))
            places.emplace_back(m[2], std::stoi(m[1]));
    commands.clear();
    for (const auto& [path, line] : places) {
        // The marker goes before the `info macros` it belongs to, since the definitions gdb prints
        // do not say which query they answer. The doubled backslash leaves \n for gdb's echo to
        // turn into a line end; without it the next output would join the marker line.
        commands.push_back("echo @@@ " + std::to_string(line) + " " + path + "\\n");
        commands.push_back("info macros " + path + ":" + std::to_string(line));
    }
    GdbMacroView view;
    // Null until the first marker, so anything gdb prints before that is ignored. Pointing into
    // the view is fine while it grows, as std::map does not move its elements.
    std::map<std::string, GdbMacro>* at = nullptr;
    const std::regex marker(R"(^@@@ (\d+) (.+)$)");
    // A parameter list counts only when "(" follows the name directly. "#define N (1)" leaves
    // group 2 unmatched, the optional blank is consumed, and group 4 holds "(1)".
    const std::regex define(R"(^#define ([A-Za-z_0-9]+)(\(([^)]*)\))? ?(.*)$)");
    // Definitions from the command line have the form -DNAME=VALUE. Groups 1 to 3 mean the same as
    // in `define`, but the value sits in group 5, because group 4 includes the "=".
    const std::regex command_line(R"(^-D([A-Za-z_0-9]+)(\(([^)]*)\))?(=(.*))?$)");
    for (const std::string& line : test_support::output_lines(Gdb(elf, commands))) {
        if (std::regex_search(line, m, marker)) {
            // Creates the place even if no macro follows, so a place where gdb lists nothing
            // appears as an empty map and the test can notice it.
            at = &view[{m[2], std::stoi(m[1])}];
        } else if (at != nullptr &&
                   (std::regex_match(line, m, define) || std::regex_match(line, m, command_line))) {
            GdbMacro macro;
            macro.function_like = m[2].matched;
            macro.parameters = m[3];
            macro.value = line[0] == '-' ? std::string(m[5]) : std::string(m[4]);
            (*at)[m[1]] = macro;
        }
    }
    return view;
}

// The names llvm-dwarfdump lists in the macro section.
std::set<std::string> DumpedMacroNames(const std::string& elf) {
    std::set<std::string> names;
    // The name ends at the first character that cannot be part of an identifier, so a parameter
    // list or value after it is not taken.
    const std::regex entry(R"(macro: ([A-Za-z_0-9]+))");
    std::smatch m;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-macro " + elf)))
        if (std::regex_search(line, m, entry))
            names.insert(m[1]);
    return names;
}

TEST(MacroFixtures, ValuesAtEveryLineWithCodeAreGdbsAndNamesAreTheDumpsNames) {
    const std::vector<std::string> programs = MacroPrograms();
    ASSERT_EQ(programs.size(), 3u) << "a program is missing: " << XQ_SOURCE_PROGRAMS;
    for (const std::string& name : programs) {
        SCOPED_TRACE(name);
        const std::string elf = std::string(XQ_SOURCE_PROGRAMS_DIR) + "/" + name + ".elf";
        // Declared before `loaded`, which is built on it, and therefore destroyed after it.
        CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
        objfile_testing::LoadedProgram loaded(manager, 0, elf);
        ASSERT_NE(loaded.main_owner, 0u);
        const CObjFileMuxContext context(*loaded.mux, "MacroFixtures");
        symbols::CHiSymbolTable* table = loaded.mux->HiSymbolTable();
        symbols::CFileTable* files = loaded.mux->FileTable();
        ASSERT_NE(table, nullptr);
        ASSERT_NE(files, nullptr);

        std::set<std::string> names;
        for (const char* n : table->AllMacroNames())
            names.insert(n);
        // The set drops repeated names, so equal sizes mean the table lists each name once.
        EXPECT_EQ(static_cast<std::size_t>(table->MacroNameListSize()), names.size());
        EXPECT_EQ(names, DumpedMacroNames(elf));
        // Two empty sets would also be equal. These two names prove that macros were really read.
        EXPECT_TRUE(names.count("SRC_TWICE") != 0 && names.count("SRC_ADD") != 0);

        const GdbMacroView gdb = GdbMacrosAtCode(elf);
        // If gdb could not run, the view would be empty and the loop below would pass without
        // comparing anything.
        ASSERT_GT(gdb.size(), 10u);
        std::size_t compared = 0;
        for (const auto& [place, macros] : gdb) {
            SCOPED_TRACE(place.first + ":" + std::to_string(place.second));
            const handles::FileHandle file = files->Index(place.first.c_str());
            ASSERT_FALSE(handles::IsSpecialFileHandle(file)) << "no file-table entry";
            ASSERT_FALSE(macros.empty());
            // Goes through the program's whole name list, not just gdb's macros at this place, so
            // a macro that is not yet defined or already undefined here must be reported as
            // undefined too.
            for (const std::string& macro : names) {
                SCOPED_TRACE(macro);
                const char* value = nullptr;
                const char* parameters = nullptr;
                const bool defined =
                    table->MacroValue(file, macro.c_str(), place.second, value, &parameters);
                const auto expected = macros.find(macro);
                ASSERT_EQ(defined, expected != macros.end());
                if (!defined)
                    continue;
                ++compared;
                EXPECT_EQ(Trimmed(value), Trimmed(expected->second.value));
                EXPECT_EQ(parameters != nullptr, expected->second.function_like);
                if (parameters != nullptr)
                    EXPECT_EQ(WithoutBlanks(parameters),
                              WithoutBlanks(expected->second.parameters));
            }
        }
        // Counts only macros defined on both sides, so a run in which nearly everything is
        // undefined does not pass.
        EXPECT_GT(compared, 100u);
    }
}

} // namespace
