// Source paths from a unit's directory and a file name.

#include "symbols/dwarf/processor/debug_source_path.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
