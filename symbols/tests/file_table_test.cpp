/*
 * Checks the parts of a file table that rest on a count and an index, and the free functions for
 * base names and extension lists. A small derived table supplies its names from a vector, and the
 * base class builds handles, iteration and position tests on that. Such a table can be made before
 * its file knows its multiplexer, but asking for the first symbol throws until SetObjFileMux has
 * been called on the file.
 */
#include "symbols/file_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/symbol_table_maker.h"

namespace {

using FileH = handles::FileHandle;

// A table of named files over the multiplexer's default file, whose owner id is none of the
// members'.
class NamedFiles : public symbols::CFileTable {
public:
    NamedFiles(CObjFile* file, std::vector<std::string> names)
        : CFileTable(file), names_(std::move(names)) {}
    std::int32_t Elements() override { return static_cast<std::int32_t>(names_.size()); }
    // The result points into names_, so it lasts only as long as the table does.
    const char* operator[](const H& file) override {
        return IsABadHandle(file) ? nullptr : names_[file.Index()].c_str();
    }
    H Index(const char*) override { return handles::NullFileHandle(); }
    CFileTable* AbbreviatedTable() override { return this; }

private:
    std::vector<std::string> names_;
};

TEST(FileTable, IterationVisitsEveryPositionOnceAndEndsOnTheNullHandle) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    const auto mux = CObjFileMux::Create(&manager, 0, 1);
    NamedFiles outside(mux->EndFile(), {"a.c"});
    EXPECT_THROW(outside.first_symbol(), ObjFile::internal_processing_error);
    mux->EndFile()->SetObjFileMux(mux.get());
    NamedFiles table(mux->EndFile(), {"a.c", "b.h", "c.s"});
    // The default file carries no member's owner id.
    EXPECT_EQ(table.HandleAt(1), FileH(0xFFFFFFFDu, 1));
    std::vector<std::string> seen;
    // iterate returns the old value of its argument and moves the argument on, so r.next runs one
    // ahead of r.current. When the third file is current, r.next is already null; the following
    // step returns that null and ends the loop.
    for (TableRange<FileH> r = table.begin(); r != table.end(); r.current = table.iterate(r.next))
        seen.push_back(table[r.current]);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.c", "b.h", "c.s"}));
    // The last file answers itself and leaves the argument null; a null argument stays null.
    FileH last = table.HandleAt(2);
    EXPECT_EQ(table.iterate(last), table.HandleAt(2));
    EXPECT_EQ(last, handles::NullFileHandle());
    EXPECT_EQ(table.iterate(last), handles::NullFileHandle());
    // Position tests look at the index alone.
    EXPECT_FALSE(table.IsABadHandle(FileH(99, 1)));
    // With three files index 2 is the last good one, so 3 is bad.
    EXPECT_TRUE(table.IsABadHandle(FileH(99, 3)));
    EXPECT_TRUE(table.IsABadHandle(handles::NullFileHandle()));
    EXPECT_STREQ(table.RawFilename(table.HandleAt(1)), "b.h");
}

TEST(FileTable, BaseNameAndExtensions) {
    struct Case {
        const char* path;
        const char* leaf;
    };
    const Case cases[] = {{"a\\b/c.c", "c.c"}, {"c.c", "c.c"}, {"dir/", ""},
                          {"x/y\\z.h", "z.h"}, {"", ""},       {"C:\\src\\m.c", "m.c"}};
    for (const Case& c : cases)
        EXPECT_STREQ(symbols::BaseName(c.path), c.leaf) << c.path;

    struct Step {
        const char* list;
        const char* after;
    };
    // The steps share one string, so the order of the rows matters. "h|s" finds h already there
    // and adds only s; the last row adds nothing for its empty pieces, for c, or for pp, which
    // occurs inside cpp.
    const Step steps[] = {{"c|h", "c|h"},
                          {"h|s", "c|h|s"},
                          {"", "c|h|s"},
                          {"cpp", "c|h|s|cpp"},
                          {"c||pp|", "c|h|s|cpp"}};
    std::string extensions;
    for (const Step& s : steps) {
        symbols::AddExtensions(s.list, extensions);
        EXPECT_EQ(extensions, s.after) << s.list;
    }
}

} // namespace
