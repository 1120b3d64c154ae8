#include "symbols/abbreviated_file_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "symbols/extended_file_table.h"
#include "symbols/tests/support/listed_files.h"

namespace {

using FileH = handles::FileHandle;
using symbols_testing::ListedFile;
using symbols_testing::ListedProgram;

std::vector<ListedFile> Named(const std::vector<std::string>& names) {
    std::vector<ListedFile> files;
    for (const std::string& name : names)
        files.push_back(ListedFile{name});
    return files;
}

// The abbreviation of every file of the union, by name.
std::map<std::string, std::string> Abbreviations(symbols::CExtendedFileTable& files) {
    std::map<std::string, std::string> shown;
    symbols::CFileTable& abbreviated = *files.AbbreviatedTable();
    for (TableRange<FileH> r = abbreviated.begin(); r != abbreviated.end();
         r.current = abbreviated.iterate(r.next))
        shown[files[r.current]] = abbreviated[r.current];
    return shown;
}

TEST(CAbbreviatedFileTable, EachFileIsShownByTheTrailingComponentsNoOtherShares) {
    struct Case {
        std::vector<std::string> names;
        std::map<std::string, std::string> shown;
    };
    const Case cases[] = {
        {{"src/a.c", "lib/a.c", "b.c"},
         {{"src/a.c", "src/a.c"}, {"lib/a.c", "lib/a.c"}, {"b.c", "b.c"}}},
        {{"x/src/a.c", "y/src/a.c", "z/lib/a.c"},
         {{"x/src/a.c", "x/src/a.c"}, {"y/src/a.c", "y/src/a.c"}, {"z/lib/a.c", "lib/a.c"}}},
        {{"a.c", "src/a.c"}, {{"a.c", "a.c"}, {"src/a.c", "src/a.c"}}},
        {{"/a/b.c", "a/b.c"}, {{"/a/b.c", "a/b.c"}, {"a/b.c", "a/b.c"}}},
        {{"x//b.c", "y//b.c"}, {{"x//b.c", "/b.c"}, {"y//b.c", "/b.c"}}},
        // Only "/" separates; base names differ in case alone are different names here.
        {{"p\\q\\a.c", "r\\q\\a.c", "s/A.c"},
         {{"p\\q\\a.c", "p\\q\\a.c"}, {"r\\q\\a.c", "r\\q\\a.c"}, {"s/A.c", "A.c"}}},
    };
    for (const Case& c : cases) {
        ListedProgram program;
        program.Load("/work/a.so", Named(c.names));
        symbols::CExtendedFileTable& files = program.Union();
        EXPECT_EQ(Abbreviations(files), c.shown) << c.names.front();
        EXPECT_EQ(files.AbbreviatedTable()->Elements(), static_cast<std::int32_t>(c.names.size()));
    }
}

TEST(CAbbreviatedFileTable, IndexFindsAFileByAWholeNameOrATrailingRunOfComponents) {
    ListedProgram program;
    program.Load("/work/a.so", Named({"x/src/a.c", "y/src/a.c", "z/lib/a.c", "Top/B.h"}));
    symbols::CExtendedFileTable& files = program.Union();
    symbols::CFileTable& abbreviated = *files.AbbreviatedTable();
    struct Case {
        const char* query;
        const char* found; // none: the null handle
    };
    const Case cases[] = {
        {"src/a.c", "x/src/a.c"},
        {"src\\a.c", "x/src/a.c"},
        {"y/src/a.c", "y/src/a.c"},
        {"Y/SRC/A.C", "y/src/a.c"},
        {"lib/a.c", "z/lib/a.c"},
        {"a.c", "x/src/a.c"},
        {"rc/a.c", nullptr},
        {"SRC/a.c", nullptr},
        {"top/b.h", "Top/B.h"},
        {"B.h", "Top/B.h"},
        {"b.h", nullptr},
        {"q/x/src/a.c", nullptr},
        {"", nullptr},
        {"none.c", nullptr},
    };
    for (const Case& c : cases) {
        const FileH found = abbreviated.Index(c.query);
        if (c.found == nullptr)
            EXPECT_EQ(found, handles::NullFileHandle()) << c.query;
        else
            EXPECT_STREQ(files[found], c.found) << c.query;
    }
    EXPECT_EQ(abbreviated.Index(nullptr), handles::NullFileHandle());
    // Forwarded questions and what a bad handle gives.
    EXPECT_STREQ(abbreviated[handles::NullFileHandle()], "");
    EXPECT_EQ(abbreviated.AbbreviatedTable(), &abbreviated);
    EXPECT_EQ(abbreviated.Extensions(), "");
    FileH first, last;
    EXPECT_EQ(abbreviated.Lookup("a.c", first, last, true), handles::NoMatchFileHandle());
    EXPECT_EQ(last.Index() - first.Index(), 3u);
    EXPECT_EQ(abbreviated.GetFileTableIndexOf(first), files.GetFileTableIndexOf(first));
}

// The abbreviations of names that share thousands of components take no recursion per
// component.
TEST(CAbbreviatedFileTable, NamesOfThousandsOfEqualComponents) {
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "d/";
    ListedProgram program;
    program.Load("/work/a.so", Named({"x/" + deep + "a.c", "y/" + deep + "a.c", deep + "b.c"}));
    symbols::CExtendedFileTable& files = program.Union();
    const std::map<std::string, std::string> shown = Abbreviations(files);
    EXPECT_EQ(shown.at("x/" + deep + "a.c"), "x/" + deep + "a.c");
    EXPECT_EQ(shown.at("y/" + deep + "a.c"), "y/" + deep + "a.c");
    EXPECT_EQ(shown.at(deep + "b.c"), "b.c");
    EXPECT_STREQ(files[files.AbbreviatedTable()->Index(("y/" + deep + "a.c").c_str())],
                 ("y/" + deep + "a.c").c_str());
}

// The abbreviations of the DWARF fixtures' line tables, one member per DWARF version: the two
// headers of one name keep their directories, the program file is told from its DWARF 5 copy
// under the compile directory.
TEST(CAbbreviatedFileTable, TheFixturesFilesUnderTheirAbbreviations) {
    ListedProgram program;
    for (const char* fixture : {"source_files_dwarf2", "source_files_dwarf3", "source_files_dwarf4",
                                "source_files_dwarf5"}) {
        std::string path;
        for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures) {
            if (std::strcmp(f.name, fixture) == 0)
                path = f.path;
        }
        ASSERT_FALSE(path.empty()) << fixture;
        program.Load(std::string("/work/") + fixture + ".o",
                     symbols_testing::DwarfDumpFileNames(XQ_LLVM_DWARFDUMP, path));
    }
    symbols::CExtendedFileTable& files = program.Union();
    std::map<std::string, std::string> by_tail;
    for (const auto& shown : Abbreviations(files))
        by_tail[shown.second] = shown.first;
    ASSERT_EQ(by_tail.size(), 5u);
    struct Case {
        const char* abbreviation;
        const char* tail; // of the full name
    };
    const Case cases[] = {{"source_files/lookup.c", "source_files/lookup.c"},
                          {"src/source_files/lookup.c", "/src/source_files/lookup.c"},
                          {"include/common.h", "source_files/include/common.h"},
                          {"parts/common.h", "source_files/parts/common.h"},
                          {"Board_Config.h", "/source_files/config/Board_Config.h"}};
    symbols::CFileTable& abbreviated = *files.AbbreviatedTable();
    for (const Case& c : cases) {
        ASSERT_EQ(by_tail.count(c.abbreviation), 1u) << c.abbreviation;
        const std::string& full = by_tail[c.abbreviation];
        EXPECT_GE(full.size(), std::strlen(c.tail));
        EXPECT_EQ(full.substr(full.size() - std::strlen(c.tail)), c.tail);
        EXPECT_EQ(files[abbreviated.Index(c.abbreviation)], full) << c.abbreviation;
    }
    EXPECT_EQ(files[abbreviated.Index("PARTS/COMMON.H")], std::string(""));
    EXPECT_STREQ(files[abbreviated.Index("config\\Board_Config.h")],
                 by_tail["Board_Config.h"].c_str());
}

} // namespace
