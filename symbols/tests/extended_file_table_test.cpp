#include "symbols/extended_file_table.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/tests/support/listed_files.h"

namespace {

using FileH = handles::FileHandle;
using symbols_testing::DwarfDumpFileNames;
using symbols_testing::ListedFile;
using symbols_testing::ListedProgram;

std::string FixturePath(const char* name) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures) {
        if (std::strcmp(f.name, name) == 0)
            return f.path;
    }
    throw std::runtime_error(std::string("no fixture ") + name);
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// The member handles of a member's table, walked as any table is.
std::vector<FileH> Walk(symbols::CFileTable& table) {
    std::vector<FileH> seen;
    for (TableRange<FileH> r = table.begin(); r != table.end(); r.current = table.iterate(r.next))
        seen.push_back(r.current.Copy());
    return seen;
}

const char* const dwarf_fixtures[] = {"source_files_dwarf2", "source_files_dwarf3",
                                      "source_files_dwarf4", "source_files_dwarf5"};

// The line tables of every DWARF version as members, and one more whose names are the DWARF 4
// names in capitals: one union file per name (letter case aside), named as the first member
// spelled it.
TEST(CExtendedFileTable, MergesTheFixturesLineTablesAcrossVersionsAndLetterCase) {
    ListedProgram program;
    std::vector<std::uint32_t> owners;
    std::vector<std::vector<ListedFile>> listed;
    for (const char* fixture : dwarf_fixtures) {
        listed.push_back(DwarfDumpFileNames(XQ_LLVM_DWARFDUMP, FixturePath(fixture)));
        ASSERT_GE(listed.back().size(), 4u) << fixture;
        owners.push_back(program.Load(std::string("/work/") + fixture + ".o", listed.back()));
    }
    std::vector<ListedFile> shouting = listed[2];
    for (ListedFile& f : shouting) {
        f.name = Upper(f.name);
        f.has_source = false;
    }
    listed.push_back(shouting);
    owners.push_back(program.Load("/work/shouting.o", shouting));

    symbols::CExtendedFileTable& files = program.Union(false);
    EXPECT_EQ(files.Elements(), 0);
    program.Union();

    // The oracle's distinct names, first spelling kept, and which of them have rows.
    std::map<std::string, std::pair<std::string, bool>, NoCase> expected;
    std::map<std::string, int, NoCase> copies;
    for (const std::vector<ListedFile>& member : listed) {
        for (const ListedFile& f : member) {
            auto at = expected.emplace(f.name, std::make_pair(f.name, false)).first;
            at->second.second = at->second.second || f.has_source;
            ++copies[f.name];
        }
    }
    ASSERT_EQ(files.Elements(), static_cast<std::int32_t>(expected.size()));

    std::set<FileH> externals;
    CObjFileMuxContext context(program.Objects(), "walk");
    for (std::size_t m = 0; m < owners.size(); ++m) {
        symbols::CFileTable& member = *program.MemberTable(owners[m]);
        for (const FileH& internal : Walk(member)) {
            const FileH external = files.ExternalFileHandle(internal);
            const std::string name = member[internal];
            EXPECT_EQ(external.Owner(), program.Objects().ExtendedFileOwner()) << name;
            EXPECT_EQ(files[external], expected.at(name).first) << name;
            EXPECT_EQ(files.HasSource(external), expected.at(name).second) << name;
            EXPECT_EQ(files.Index(Upper(name).c_str()), external) << name;
            // A name that only one member has maps back; a shared one does not.
            EXPECT_EQ(files.InternalFileHandle(external),
                      copies.at(name) == 1 ? internal : handles::NullFileHandle())
                << name;
            externals.insert(external);
        }
    }
    EXPECT_EQ(externals.size(), expected.size());
    EXPECT_EQ(files.RawFilename(files.Index("source_files/lookup.c")), std::string("lookup.c"));
    EXPECT_EQ(files.Extensions(), "c|h|C|H");

    // Every file is found by its full name in any case, its base-name range holding all files
    // of that base name.
    for (const auto& entry : expected) {
        const std::string& name = entry.second.first;
        FileH first, last;
        const FileH position = files.Lookup(Upper(name).c_str(), first, last, false);
        ASSERT_NE(position, handles::NoMatchFileHandle()) << name;
        EXPECT_EQ(files.GetFileTableIndexOf(position), files.Index(name.c_str())) << name;
        std::size_t same_base = 0;
        for (const auto& other : expected)
            same_base += strcasecmp(symbols::BaseName(other.first.c_str()),
                                    symbols::BaseName(name.c_str())) == 0;
        FileH range_first, range_last;
        EXPECT_EQ(files.Lookup(symbols::BaseName(name.c_str()), range_first, range_last, true),
                  handles::NoMatchFileHandle());
        EXPECT_EQ(range_last.Index() - range_first.Index(), same_base) << name;
    }
    EXPECT_EQ(files.SetupTable(), nullptr);
    EXPECT_EQ(files.Elements(), static_cast<std::int32_t>(expected.size()));
}

TEST(CExtendedFileTable, NamesHandlesAndSourceOfTheUnion) {
    ListedProgram program;
    const std::uint32_t a = program.Load("/work/a.so", {{"src/a.c", false}, {"b/x.c", true}});
    const std::uint32_t b =
        program.Load("/work/b.so", {{"SRC/A.C", true, "A.C"}, {"a/X.c", false}});
    symbols::CExtendedFileTable& files = program.Union();
    ASSERT_EQ(files.Elements(), 3);
    const FileH first_copy(a, 0), second_copy(b, 0);
    const FileH external = files.ExternalFileHandle(first_copy);
    EXPECT_EQ(files.ExternalFileHandle(second_copy), external);
    EXPECT_STREQ(files[external], "src/a.c");
    EXPECT_STREQ(files.RawFilename(external), "src/a.c");
    EXPECT_EQ(files.InternalFileHandle(external), handles::NullFileHandle());
    EXPECT_EQ(files.InternalFileHandle(files.Index("b/x.c")), FileH(a, 1));
    // Only the second member's copy has line rows.
    EXPECT_TRUE(files.HasSource(external));
    EXPECT_FALSE(files.HasSource(files.Index("a/X.c")));
    EXPECT_EQ(files.ExternalFileHandle(FileH(b, 7)), handles::NullFileHandle());

    // Equal base names sort by the full name, letter case aside.
    const std::uint32_t owner = program.Objects().ExtendedFileOwner();
    EXPECT_EQ(files.GetFileTableIndexOf(FileH(owner, 0)), files.Index("src/a.c"));
    EXPECT_EQ(files.GetFileTableIndexOf(FileH(owner, 1)), files.Index("a/X.c"));
    EXPECT_EQ(files.GetFileTableIndexOf(FileH(owner, 2)), files.Index("b/x.c"));
    EXPECT_EQ(files.GetFileTableIndexOf(FileH(owner, 3)), handles::NullFileHandle());
    EXPECT_EQ(files.Next(FileH(owner, 3)), FileH(owner, 4));
    EXPECT_EQ(files.Next(handles::NullFileHandle()), handles::NullFileHandle());

    for (const FileH& bad : {handles::NullFileHandle(), FileH(owner, 3), FileH(owner, ~0ull)}) {
        EXPECT_STREQ(files[bad], "") << bad;
        EXPECT_STREQ(files.RawFilename(bad), "") << bad;
        EXPECT_FALSE(files.HasSource(bad)) << bad;
    }
    EXPECT_EQ(files.Index("nowhere.c"), handles::NullFileHandle());
    EXPECT_EQ(files.Index(nullptr), handles::NullFileHandle());
}

TEST(CExtendedFileTable, LookupGivesTheBaseNameRangeAndTheFileOfTheFullName) {
    ListedProgram program;
    program.Load("/work/a.so", {{"x/main.c"}, {"y/Main.c", true}, {"z/other.c"}});
    program.Load("/work/b.so", {{"w/y/main.c"}, {"Y/MAIN.C", true}});
    symbols::CExtendedFileTable& files = program.Union();
    const std::uint32_t owner = program.Objects().ExtendedFileOwner();
    struct Case {
        const char* name;
        bool range_only;
        std::int64_t found; // a position; -1 no match, -2 the null handle
        std::uint64_t first;
        std::uint64_t last;
    };
    // Sorted: w/y/main.c, x/main.c, y/Main.c (Y/MAIN.C is the same file), z/other.c.
    const Case cases[] = {
        {"main.c", false, -1, 0, 3},      {"MAIN.C", true, -1, 0, 3},
        {"y/main.c", false, 2, 2, 3},     {"x/main.c", false, 1, 1, 2},
        {"w\\y/main.c", false, -1, 0, 3}, {"other.c", false, -1, 3, 4},
        {"none.c", false, -2, 0, 0},
    };
    for (const Case& c : cases) {
        FileH first, last;
        const FileH found = files.Lookup(c.name, first, last, c.range_only);
        if (c.found == -2) {
            EXPECT_EQ(found, handles::NullFileHandle()) << c.name;
            EXPECT_EQ(first, handles::NullFileHandle()) << c.name;
            EXPECT_EQ(last, handles::NullFileHandle()) << c.name;
            continue;
        }
        EXPECT_EQ(found, c.found < 0 ? handles::NoMatchFileHandle()
                                     : FileH(owner, static_cast<std::uint64_t>(c.found)))
            << c.name;
        EXPECT_EQ(first, FileH(owner, c.first)) << c.name;
        EXPECT_EQ(last, FileH(owner, c.last)) << c.name;
    }
}

// The sorted list is written to the object-file layer's debug output when the file map is asked
// for in the interactive mode.
TEST(CExtendedFileTable, TheFileMapIsWrittenWhenAskedFor) {
    ListedProgram program;
    program.Load("/work/a.so", {{"b/x.c"}, {"a/X.c"}});
    program.ExtendedFile()->SetOperatingMode(1);
    program.ExtendedFile()->SetDisplayFileMap();
    std::ostringstream out;
    std::streambuf* saved = std::clog.rdbuf(out.rdbuf());
    program.Union();
    std::clog.rdbuf(saved);
    std::ostringstream handle0, handle1;
    const std::uint32_t owner = program.Objects().ExtendedFileOwner();
    handle0 << FileH(owner, 1);
    handle1 << FileH(owner, 0);
    EXPECT_EQ(out.str(), "\nFileFile Table\n   0:h=" + handle0.str() +
                             " sn=X.c fn=a/X.c\n   1:h=" + handle1.str() + " sn=x.c fn=b/x.c\n");
}

// The union keeps copies of the names: after a member and its table are gone, the renewed
// extended file's table, sharing the merged data, still names every file.
TEST(CExtendedFileTable, TheUnionOutlivesTheMembersItMerged) {
    ListedProgram program;
    program.Load("/work/a.so", {{"src/a.c", true, "a.c"}, {"lib/only_a.c"}});
    program.Load("/work/b.so", {{"src/b.c"}, {"SRC/A.C"}});
    symbols::CExtendedFileTable& before = program.Union();
    ASSERT_EQ(before.Elements(), 3);
    FileH first, last;
    ASSERT_NE(before.Lookup("src/a.c", first, last, false), handles::NoMatchFileHandle());
    program.Unload("/work/a.so");
    symbols::CExtendedFileTable& after = program.Union(false);
    ASSERT_NE(&after, &before);
    program.DropPreviousUnion();
    // The merge ran once for the shared data.
    EXPECT_EQ(after.SetupTable(), nullptr);
    ASSERT_EQ(after.Elements(), 3);
    const FileH a = after.Index("SRC/a.c");
    EXPECT_STREQ(after[a], "src/a.c");
    EXPECT_STREQ(after.RawFilename(a), "a.c");
    EXPECT_STREQ(after[after.Index("lib/only_a.c")], "lib/only_a.c");
    const FileH found = after.Lookup("src/a.c", first, last, false);
    ASSERT_NE(found, handles::NoMatchFileHandle());
    EXPECT_EQ(after.GetFileTableIndexOf(found).Index(), a.Index());
    EXPECT_STREQ((*after.AbbreviatedTable())[a], "a.c");
}

} // namespace
