#include "symbols/file_table_mux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objfile/obj_file_mux.h"
#include "symbols/tests/support/listed_files.h"

namespace {

using FileH = handles::FileHandle;
using symbols_testing::ListedProgram;

TEST(CFileTableMux, WholeTableQuestionsGoToTheUnionHandleQuestionsToTheOwner) {
    ListedProgram program;
    const std::uint32_t a =
        program.Load("/work/liba.so", {{"src/a.c", false, "a.c"}, {"only_a.h", true}});
    const std::uint32_t b = program.Load("/work/libb.so", {{"SRC/A.C", true}, {"b.s"}});
    symbols::CFileTableMux& mux = program.Mux();
    program.Union(false);
    // Before the merge the union has no files.
    EXPECT_EQ(mux.Elements(), 0);
    EXPECT_EQ(mux.first_symbol(), handles::NullFileHandle());
    symbols::CExtendedFileTable& files = program.Union();
    EXPECT_EQ(mux.Elements(), 3);
    EXPECT_EQ(mux.Extensions(), "c|h|C|s");

    // A walk over the multiplexer's table yields the union's handles.
    std::vector<std::string> names;
    const std::uint32_t extended = program.Objects().ExtendedFileOwner();
    for (TableRange<FileH> r = mux.begin(); r != mux.end(); r.current = mux.iterate(r.next)) {
        EXPECT_EQ(r.current.Owner(), extended);
        names.push_back(mux[r.current]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"src/a.c", "only_a.h", "b.s"}));

    const FileH shared = mux.Index("src/A.c");
    const FileH only_a = mux.Index("ONLY_A.H");
    struct Case {
        FileH file;
        const char* name;
        const char* raw;
        bool has_source;
        const char* object_file; // none: the file of owner 0, the default file
    };
    const Case cases[] = {
        {shared, "src/a.c", "a.c", true, nullptr},
        {only_a, "only_a.h", "only_a.h", true, "/work/liba.so"},
        {mux.Index("b.s"), "b.s", "b.s", false, "/work/libb.so"},
        // A member's own handles are answered by the member.
        {FileH(a, 0), "src/a.c", "a.c", false, nullptr},
        {FileH(b, 0), "SRC/A.C", "SRC/A.C", true, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(mux.IsABadHandle(c.file)) << c.name;
        EXPECT_STREQ(mux[c.file], c.name) << c.name;
        EXPECT_STREQ(mux.RawFilename(c.file), c.raw) << c.name;
        EXPECT_EQ(mux.HasSource(c.file), c.has_source) << c.name;
        EXPECT_STREQ(mux.ObjfileName(c.file), c.object_file) << c.name;
    }
    EXPECT_EQ(mux.ExternalFileHandle(FileH(b, 0)), shared);
    EXPECT_EQ(mux.InternalFileHandle(only_a), FileH(a, 1));
    EXPECT_EQ(mux.InternalFileHandle(shared), handles::NullFileHandle());
    // A member's table maps nothing of its own.
    EXPECT_EQ(mux.InternalFileHandle(FileH(a, 1)), handles::NullFileHandle());

    FileH first, last;
    const FileH position = mux.Lookup("SRC/a.c", first, last, false);
    EXPECT_EQ(mux.GetFileTableIndexOf(position), shared);
    EXPECT_EQ(mux.Next(position), FileH(extended, position.Index() + 1));
    EXPECT_EQ(mux.AbbreviatedTable(), files.AbbreviatedTable());
    EXPECT_EQ(mux.AbbreviatedTable()->Index("a.c"), shared);

    // The null handle is bad without asking; the no-match handle's owner (-1) reaches the default
    // file's empty table, whose position test passes its negative index; an index past a
    // member's end is bad there.
    EXPECT_TRUE(mux.IsABadHandle(handles::NullFileHandle()));
    EXPECT_FALSE(mux.IsABadHandle(handles::NoMatchFileHandle()));
    EXPECT_TRUE(mux.IsABadHandle(FileH(a, 2)));
    EXPECT_EQ(mux[handles::NoMatchFileHandle()], nullptr);
    // Every question ran in an operation of the multiplexer that has ended.
    EXPECT_EQ(program.Objects().ContextDepth(), 0);
}

} // namespace
