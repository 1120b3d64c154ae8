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
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(SplitPathLeaf(path), c.leaf) << c.path;
        EXPECT_EQ(path, c.rest) << c.path;
    }
}

} // namespace
