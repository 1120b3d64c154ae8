#include "probe_server/split_path.h"

#include <gtest/gtest.h>

namespace {

struct split_case {
    const char* path;
    const char* directory;
    const char* name;
};

TEST(SplitPathTest, SplitsAtTheLastSeparatorOfEitherKind) {
    const split_case cases[] = {
        {"/usr/lib/libx.so", "/usr/lib", "libx.so"},
        {"dir/sub\\file.txt", "dir/sub", "file.txt"},
        {"dir\\sub/file.txt", "dir\\sub", "file.txt"},
        {"a//b", "a", "b"},
        {"a/b/", "a/b", ""},
        {"/file", "/", "file"},
        {"//file", "/", "file"},
        {"\\file", "\\", "file"},
        {"/", "/", ""},
        {"C:\\file", "C:\\", "file"},
        {"C:/dir/file", "C:/dir", "file"},
        {"C:\\\\file", "C:\\", "file"},
        {"C:file", "C:", "file"},
        {"a:b:c", "a:b:", "c"},
        {"file", "", "file"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(split_path(path), c.name) << c.path;
        EXPECT_EQ(path, c.directory) << c.path;
    }
}

} // namespace
