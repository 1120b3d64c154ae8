// Source paths from a unit's directory and a file name: hand-made cases, cygdrive paths, and
// the file paths of the line tables that gcc writes, as llvm-dwarfdump resolves them.

#include "symbols/dwarf/processor/debug_source_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "symbols/path_components.h"

namespace {

TEST(ResolveDebugSourcePath, JoinsAndFoldsIntoTheBuffer) {
    struct Row {
        const char* directory;
        const char* name;
        const char* path;
    } rows[] = {
        {"/work/src", "shapes.c", "/work/src/shapes.c"},
        {"/work/src/", "./lib/../shapes.c", "/work/src/shapes.c"},
        {"/work/src", "/usr/include/stdio.h", "/usr/include/stdio.h"},
        {nullptr, "shapes.c", "shapes.c"},
        {"/work/src", nullptr, "/work/src"},
        {"", "a/./b.c", "a/b.c"},
        {nullptr, nullptr, ""},
        // Cygdrive directories and names become drive paths.
        {"/cygdrive/d/src", "lib/x.c", "d:/src/lib/x.c"},
        {"/CygDrive/c/work", "a.c", "c:/work/a.c"},
        {"/work", "/cygdrive/e/inc/h.h", "e:/inc/h.h"},
        {"/cygdrive/c", nullptr, "c:/"},
        {nullptr, "/cygdrive/c/a.c", "c:/a.c"},
        // Only "cygdrive" followed by one character is a drive.
        {"/cygdrive/dd/src", "a.c", "/cygdrive/dd/src/a.c"},
        {"/x/cygdrive", "a.c", "/x/cygdrive/a.c"},
        {"/cygdrive", "a.c", "/cygdrive/a.c"},
        // Windows separators are written as '/'.
        {"C:\\src", "sub\\a.c", "C:/src/sub/a.c"},
        {nullptr, "..\\up.c", "../up.c"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.directory ? row.directory : "(null)") + " + " +
                     (row.name ? row.name : "(null)"));
        std::string buffer = "old text";
        const char* path = symbols::ResolveDebugSourcePath(buffer, row.directory, row.name);
        EXPECT_STREQ(path, row.path);
        EXPECT_EQ(path, buffer.c_str());
    }
}

TEST(ResolveDebugSourcePath, CygdriveToDriveTranslatesOnlyTheFirstCygdriveComponent) {
    struct Row {
        std::vector<std::string> components;
        const char* joined;
    } rows[] = {
        {{"/", "cygdrive", "c", "work", "a.c"}, "c:/work/a.c"},
        {{"/", "CYGDRIVE", "z", "a.c"}, "z:/a.c"},
        {{"/", "cygdrive", "cd", "a.c"}, "/cygdrive/cd/a.c"},
        {{"/", "cygdrive"}, "/cygdrive"},
        {{"/", "cygdrive", "cd", "cygdrive", "c"}, "/cygdrive/cd/cygdrive/c"},
        {{"cygdrive", "q", "x"}, "q:/x"},
        {{"lib", "x.c"}, "lib/x.c"},
        {{}, ""},
    };
    for (const Row& row : rows) {
        const std::vector<std::string> out = symbols::CygdriveToDrive(row.components);
        EXPECT_EQ(symbols::JoinPathComponents(out.begin(), out.end(), '/'), row.joined);
    }
}

TEST(ResolveDebugSourcePath, AbsoluteAndRelativeFollowTheRootKind) {
    struct Row {
        const char* path;
        bool absolute;
    } rows[] = {
        {"/usr/include", true}, {"c:/work", true}, {"C:\\work", true}, {"//server/share", true},
        {"src/a.c", false},     {"a.c", false},    {"", false},        {"./a.c", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(symbols::IsAbsolutePath(row.path), row.absolute) << row.path;
        EXPECT_EQ(symbols::IsRelativePath(row.path), !row.absolute) << row.path;
    }
}

// A unit's directory and file table, from llvm-dwarfdump's dump of the line table and the unit.
struct DumpedLineTable {
    int version = 0;
    std::string comp_dir;
    std::map<int, std::string> directories;
    // Name and directory index of each file.
    std::vector<std::pair<std::string, int>> files;
    // The paths that llvm-dwarfdump gives the entries' declaration files.
    std::set<std::string> decl_files;
};

DumpedLineTable DumpLineTable(const std::string& object) {
    DumpedLineTable t;
    const std::regex version(R"(^\s*version: (\d+))");
    const std::regex directory(R"re(^include_directories\[\s*(\d+)\] = "(.*)"$)re");
    const std::regex name(R"re(^\s*name: "(.*)"$)re");
    const std::regex index(R"(^\s*dir_index: (\d+))");
    std::smatch m;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output("llvm-dwarfdump-14 --debug-line " + object))) {
        if (std::regex_search(line, m, version) && t.version == 0)
            t.version = std::stoi(m[1]);
        else if (std::regex_search(line, m, directory))
            t.directories[std::stoi(m[1])] = m[2];
        else if (std::regex_search(line, m, name))
            t.files.emplace_back(m[1], -1);
        else if (std::regex_search(line, m, index) && !t.files.empty())
            t.files.back().second = std::stoi(m[1]);
    }
    const std::regex comp_dir(R"re(DW_AT_comp_dir\s*\("(.*)"\))re");
    const std::regex decl_file(R"re(DW_AT_decl_file\s*\("(.*)"\))re");
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output("llvm-dwarfdump-14 --debug-info " + object))) {
        if (std::regex_search(line, m, comp_dir))
            t.comp_dir = m[1];
        else if (std::regex_search(line, m, decl_file))
            t.decl_files.insert(m[1]);
    }
    return t;
}

// The file paths of the line tables gcc writes for DWARF 2, 4 and 5 are those llvm-dwarfdump
// gives the entries declared in them: a file of the unit's directory, one of a relative include
// directory and one of an absolute include directory.
TEST(ResolveDebugSourcePath, LineTableFilesResolveAsLlvmDwarfdumpResolvesThem) {
    test_support::scratch_directory scratch;
    const std::string root = scratch.path();
    test_support::shell_output("mkdir -p " + root + "unit/inc " + root + "abs");
    std::ofstream(root + "unit/m.c") << "#include \"inc/w.h\"\n#include \"a.h\"\n"
                                        "int main(void) { struct pt p = {1}; return w(p.x) + "
                                        "aa(2); }\n";
    std::ofstream(root + "unit/inc/w.h") << "static inline int w(int a) { return a * 3; }\n";
    std::ofstream(root + "abs/a.h") << "struct pt { int x; };\n"
                                       "static inline int aa(int a) { return a + 1; }\n";
    for (const char* flags : {"-gdwarf-2", "-gdwarf-4", "-gdwarf-5"}) {
        SCOPED_TRACE(flags);
        const std::string object = root + "m.o";
        test_support::shell_output("cd " + root + "unit && mips-linux-gnu-gcc -O0 " + flags +
                                   " -I" + root + "abs -c m.c -o " + object);
        const DumpedLineTable t = DumpLineTable(object);
        ASSERT_FALSE(t.comp_dir.empty());
        ASSERT_FALSE(t.files.empty());
        std::set<std::string> resolved;
        for (const auto& file : t.files) {
            std::string directory = t.comp_dir;
            // Before DWARF 5 directory 0 is the unit's own, which the table does not list.
            if (file.second != 0 || t.version >= 5) {
                const auto found = t.directories.find(file.second);
                ASSERT_NE(found, t.directories.end()) << file.first;
                std::string buffer;
                directory = symbols::ResolveDebugSourcePath(buffer, t.comp_dir.c_str(),
                                                            found->second.c_str());
            }
            std::string buffer;
            resolved.insert(
                symbols::ResolveDebugSourcePath(buffer, directory.c_str(), file.first.c_str()));
        }
        // Every declaration file that llvm-dwarfdump names is one of the resolved paths.
        EXPECT_EQ(t.decl_files.size(), 3u);
        for (const std::string& path : t.decl_files)
            EXPECT_EQ(resolved.count(path), 1u) << path;
        EXPECT_EQ(resolved.count(root + "unit/inc/w.h"), 1u);
        EXPECT_EQ(resolved.count(root + "abs/a.h"), 1u);
    }
}

} // namespace
