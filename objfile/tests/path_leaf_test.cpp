#include "objfile/path_leaf.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitPathLeaf, SplitsAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* leaf;
        const char* rest;
    };
    const Case cases[] = {
        {"dir/sub/core.xml", "core.xml", "dir/sub"},
        {"dir\\sub/core.xml", "core.xml", "dir\\sub"},
        {"dir/sub\\core.xml", "core.xml", "dir/sub"},
        {"/core.xml", "core.xml", "/"},
        {"C:core.xml", "core.xml", "C:"},
        {"C:\\boards\\b.xml", "b.xml", "C:\\boards"},
        {"core.xml", "core.xml", ""},
        {"dir/", "", "dir"},
        {"", "", ""},
        // A run of separators before the leaf goes with it, unless it is a root.
        {"dir/sub//file.elf", "file.elf", "dir/sub"},
        {"dir\\/\\file.elf", "file.elf", "dir"},
        {"C:\\file", "file", "C:\\"},
        {"C:/\\file", "file", "C:/"},
        {"//file", "file", "//"},
        {"\\\\server", "server", "\\\\"},
        // A longer leading run still leaves a root, so that the rest does not turn relative.
        {"///file", "file", "//"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(SplitPathLeaf(path), c.leaf) << c.path;
        EXPECT_EQ(path, c.rest) << c.path;
    }
}

TEST(PathLeaf, PairsTheDirectoryWithTheLeafAndKeepsTheArgument) {
    const std::string path = "dir/sub//file.elf";
    EXPECT_EQ(PathLeaf(path), std::make_pair(std::string("dir/sub"), std::string("file.elf")));
    EXPECT_EQ(path, "dir/sub//file.elf");
    EXPECT_EQ(PathLeaf("C:file"), std::make_pair(std::string("C:"), std::string("file")));
}

} // namespace
