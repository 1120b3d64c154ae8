#include "library/path_tail_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using path_util::SplitPath;

TEST(PathTailMatching, SplitsTheRootOff) {
    struct Case {
        std::string text;
        std::string root;
        std::string rest;
    };
    const Case cases[] = {
        {"/a/b", "/", "a/b"},
        {"/", "/", ""},
        {"C:/a/b", "C:/", "a/b"},
        {"C:\\a\\b", "C:/", "a/b"},
        {"C:a", "C:", "a"},
        {"C:", "C:", ""},
        {"//host/share/a/b", "//host/share", "a/b"},
        {"\\\\host\\share\\a", "//host/share", "a"},
        {"//host/share", "//host/share", ""},
        {"//host", "//host", ""},
        {"a\\b", "", "a/b"},
        {"dev:x/y", "", "dev:x/y"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string root = "stale";
        EXPECT_EQ(path_util::SplitRoot(c.text, root), c.rest) << c.text;
        EXPECT_EQ(root, c.root) << c.text;
    }
}

TEST(PathTailMatching, ComparesFromTheLastComponent) {
    struct Case {
        std::string first;
        std::string second;
        int result;
        std::size_t position;
        // Program download's reading: the same file when the paths are the same, or when the
        // shared tail is as long as the shorter path, its root counting as a component.
        bool same_file;
    };
    const Case cases[] = {
        {"/a/b.c", "/A/B.C", 2, 0, true},
        {"x\\y\\b.c", "x/y/b.c", 2, 0, true},
        {"//host/share/a/b", "\\\\HOST\\SHARE\\A\\B", 2, 0, true},
        {"b.c", "b.c", 2, 0, true},
        {"/a/b.c", "b.c", 1, 2, true},
        {"b.c", "/a/b.c", 1, 0, true},
        {"C:/x/b.c", "D:/x/b.c", 1, 1, false},
        {"//h1/s/a/b", "//h2/s/a/b", 1, 3, false},
        {"x/b.c", "/a/b.c", 1, 1, false},
        {"/x/a/b.c", "/a/b.c", 1, 2, false},
        {"/a/b.c", "/x/a/b.c", 1, 1, false},
        {"/a/b.c", "/a/d.c", 0, 3, false},
        {"/", "/", 0, 1, false},
        {"/", "/a", 0, 1, false},
        {"a", "/", 0, 1, false},
        {"", "a", 0, 0, false},
    };
    for (const Case& c : cases) {
        const path_util::Path first = SplitPath(c.first);
        const path_util::Path second = SplitPath(c.second);
        std::size_t position = 99;
        const int result = path_util::CompareTails(first, second, position);
        EXPECT_EQ(result, c.result) << c.first << " vs " << c.second;
        EXPECT_EQ(position, c.position) << c.first << " vs " << c.second;
        const std::size_t shared = first.components.size() - position;
        const std::size_t shorter = std::min(first.components.size(), second.components.size());
        const bool same_file = result == path_util::kSamePath ||
                               (result == path_util::kSharedTail && shared >= shorter);
        EXPECT_EQ(same_file, c.same_file) << c.first << " vs " << c.second;
    }
}

} // namespace
