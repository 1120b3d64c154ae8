/*
 * Pins down how a source file entry turns a directory and a recorded name into a relative name, a
 * full path and a display name, and how a list of entries keeps their order and is searched by
 * file handle. An entry without a recorded name counts as empty whatever else it was given. Paths
 * come out with forward slashes, whichever separator went in.
 */
#include "debug/download/source_file_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Differs from the null handle, so a test can tell a file that was kept from one that was dropped.
const handles::FileHandle kFile(1, 4);

TEST(SourceFileEntry, TheDefaultEntryNamesNoFile) {
    const SourceFileEntry none;
    EXPECT_EQ(none.File(), handles::NullFileHandle());
    EXPECT_EQ(none.Directory(), "");
    EXPECT_EQ(none.RelativeName(), "");
    EXPECT_EQ(none.DisplayName(), "");
    EXPECT_FALSE(none.HasSource());
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.FullPath(), "");
    EXPECT_FALSE(none.HasFullPath());
    // An empty recorded name drops the directory and the file given with it.
    const SourceFileEntry unnamed("/work/src", "", true, "main.c", kFile);
    EXPECT_EQ(unnamed.File(), handles::NullFileHandle());
    EXPECT_EQ(unnamed.Directory(), "");
    EXPECT_EQ(unnamed.DisplayName(), "");
    EXPECT_FALSE(unnamed.HasSource());
    EXPECT_TRUE(unnamed.IsEmpty());
    // Starts filled in, so the checks below show that Reset clears the entry and not just that it
    // began empty.
    SourceFileEntry reset("/work/src", "main.c", true, "main.c", kFile);
    reset.Reset();
    EXPECT_TRUE(reset.IsEmpty());
    EXPECT_EQ(reset.Directory(), "");
}

TEST(SourceFileEntry, RelativeNamesAndFullPaths) {
    struct Case {
        const char* name;
        const char* directory;
        const char* recorded;
        const char* relative;
        const char* fullPath;
    };
    // Names are compared with the directory by whole components: "/work/srcs/a.c" begins with the
    // text "/work/src" but is not below it, so it stays as it is. A leading ".." survives in the
    // relative name and is worked out only in the full path: "/work/src/build" with "../lib/io.c"
    // loses "build" and gives "/work/src/lib/io.c".
    const Case cases[] = {
        {"relative", "/work/src", "main.c", "main.c", "/work/src/main.c"},
        {"rooted under the directory", "/work/src", "/work/src/lib/io.c", "lib/io.c",
         "/work/src/lib/io.c"},
        {"rooted elsewhere", "/work/src", "/usr/include/stdio.h", "/usr/include/stdio.h",
         "/usr/include/stdio.h"},
        {"rooted beside the directory", "/work/src", "/work/srcs/a.c", "/work/srcs/a.c",
         "/work/srcs/a.c"},
        {"up from the directory", "/work/src/build", "../lib/io.c", "../lib/io.c",
         "/work/src/lib/io.c"},
        {"dots", "/work/src/", "./x/./y.c", "x/y.c", "/work/src/x/y.c"},
        // A ".." never takes the root away.
        {"up past the root", "/", "../a.c", "../a.c", "/../a.c"},
        {"backslashes", "C:\\work\\src", "C:\\work\\src\\lib\\io.c", "lib/io.c",
         "C:/work/src/lib/io.c"},
        {"drive elsewhere", "C:\\work", "D:\\lib\\io.c", "D:/lib/io.c", "D:/lib/io.c"},
        {"no directory", "", "main.c", "main.c", "main.c"},
        {"a relative directory", "build", "../main.c", "../main.c", "main.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The display name is the same in each row and unrelated to the recorded one, so it must
        // come through with nothing but its separator changed.
        const SourceFileEntry entry(c.directory, c.recorded, true, "shown\\name.c", kFile);
        EXPECT_EQ(entry.File(), kFile);
        EXPECT_EQ(entry.DisplayName(), "shown/name.c");
        EXPECT_TRUE(entry.HasSource());
        EXPECT_EQ(entry.RelativeName(), c.relative);
        EXPECT_EQ(entry.FullPath(), c.fullPath);
        // Also holds for the rows whose full path is relative, such as "main.c" without a
        // directory: the path has to be non-empty, not rooted.
        EXPECT_TRUE(entry.HasFullPath());
        EXPECT_FALSE(entry.IsEmpty());
    }
}

TEST(SourceFileEntryList, KeepsItsEntriesInOrderAndFindsThemByFile) {
    SourceFileEntryList list(".c;.h");
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Text(), ".c;.h");
    list.Append(SourceFileEntry("/d", "a.c", true, "a.c", handles::FileHandle(1, 0)));
    list.Append(SourceFileEntry("/d", "b.c", false, "b.c", handles::FileHandle(1, 1)));
    // Shares its handle with the entry before it, which makes visible which of the two Find picks.
    list.Append(SourceFileEntry("/e", "b2.c", false, "b2.c", handles::FileHandle(1, 1)));
    EXPECT_EQ(list.Count(), 3u);
    ASSERT_NE(list.Find(handles::FileHandle(1, 1)), nullptr);
    // The first entry of the file.
    EXPECT_EQ(list.Find(handles::FileHandle(1, 1))->RelativeName(), "b.c");
    // Same index, other owner: another file.
    EXPECT_EQ(list.Find(handles::FileHandle(2, 1)), nullptr);
    std::string order;
    for (const SourceFileEntry& e : list)
        order += e.RelativeName() + " ";
    EXPECT_EQ(order, "a.c b.c b2.c ");
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Find(handles::FileHandle(1, 0)), nullptr);
}

} // namespace
