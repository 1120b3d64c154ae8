#include "foundation/os/path_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using file_ops::path_type;
using strings = std::vector<std::string>;

std::string printed(path_type type) {
    std::ostringstream out;
    out << type;
    return out.str();
}

TEST(PathTypeTest, ClassifiesEveryKindOfPath) {
    const std::pair<const char*, path_type> cases[] = {
        {"", path_type::relative},
        {"a", path_type::relative},
        {"/", path_type::absolute},
        {"\\", path_type::absolute},
        {"/x/y", path_type::absolute},
        {"\\\\srv", path_type::unc},
        {"/\\x", path_type::unc},
        {"//", path_type::unc},
        {"c:", path_type::drive},
        {"c:file", path_type::drive},
        {"Z:\\x", path_type::drive},
        {"a:", path_type::drive},
        {"com1:", path_type::device},
        {"tcp2:x", path_type::device},
        {"ab:", path_type::device},
        {"1a:x", path_type::relative},
        {"a-b:x", path_type::relative},
        {"a/b:x", path_type::relative},
        {"x/y", path_type::relative},
        {":", path_type::relative},
        {"\xe9t\xe9:x", path_type::relative},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(file_ops::path_type_of(path), type) << "'" << path << "'";
    }
}

TEST(PathTypeTest, PrintsItsName) {
    EXPECT_EQ(printed(path_type::relative), "relative");
    EXPECT_EQ(printed(path_type::unc), "unc");
    EXPECT_EQ(printed(path_type::drive), "drive");
    EXPECT_EQ(printed(path_type::absolute), "absolute");
    EXPECT_EQ(printed(path_type::device), "device");
    EXPECT_EQ(printed(static_cast<path_type>(5)), "???unknown???");
    EXPECT_EQ(printed(static_cast<path_type>(-1)), "???unknown???");
}

TEST(TrailingSeparatorTest, KeepsTheSeparatorOfARoot) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},    {"/", false},    {"a", false},    {"a/", true},   {"//", true},
        {"c:/", false}, {"c:\\", false}, {"abc\\", true}, {"a/b", false}, {"c://", true},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(file_ops::has_trailing_separator(std::string(path)), expected) << path;
        EXPECT_EQ(file_ops::has_trailing_separator(path), expected) << path;
    }
    EXPECT_FALSE(file_ops::has_trailing_separator(static_cast<const char*>(nullptr)));
}

TEST(TrailingSeparatorTest, StripsEveryRemovableSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b///", "a/b"}, {"a\\/", "a"},   {"/", "/"},     {"//", "/"},
        {"c:/", "c:/"},    {"c://", "c:/"}, {"abc", "abc"}, {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(file_ops::strip_trailing_separators(path), expected) << path;
    }
}

TEST(SplitTest, SplitLastLeavesTheDirectoryAndReturnsTheLeaf) {
    struct split_case {
        const char* path;
        const char* directory;
        const char* leaf;
    };
    const split_case cases[] = {
        {"a/b/c", "a/b", "c"},
        {"a\\b", "a", "b"},
        {"a//b", "a", "b"},
        {"a/b/", "a/b", ""},
        {"/x", "/", "x"},
        {"//x", "//", "x"},
        {"c:/x", "c:/", "x"},
        {"c://x", "c:/", "x"},
        {"c:x", "c:", "x"},
        {"dev:a:b", "dev:", "a:b"},
        {"name", "", "name"},
        {"", "", ""},
        {"/", "/", ""},
        // A longer leading run still leaves a root rather than a relative remainder.
        {"///x", "//", "x"},
        {"\\\\\\\\srv", "\\\\", "srv"},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        const std::string leaf = file_ops::split_last(path);
        EXPECT_EQ(path, c.directory) << c.path;
        EXPECT_EQ(leaf, c.leaf) << c.path;
        EXPECT_EQ(file_ops::split_path(c.path),
                  std::make_pair(std::string(c.directory), std::string(c.leaf)))
            << c.path;
    }
}

TEST(SplitTest, SplitDriveOnlySeparatesADriveLetter) {
    EXPECT_EQ(file_ops::split_drive("c:\\x\\y"),
              std::make_pair(std::string("c:"), std::string("\\x\\y")));
    EXPECT_EQ(file_ops::split_drive("c:"), std::make_pair(std::string("c:"), std::string()));
    EXPECT_EQ(file_ops::split_drive("com1:x"),
              std::make_pair(std::string(), std::string("com1:x")));
    EXPECT_EQ(file_ops::split_drive("/a"), std::make_pair(std::string(), std::string("/a")));
}

TEST(ComponentsTest, ListsComponentsLeafFirstWithTheRootLast) {
    const std::pair<const char*, strings> cases[] = {
        {"/a/b", {"b", "a", "/"}},
        {"a//b/", {"b", "a"}},
        {"//srv/share/x", {"x", "share", "srv", "//"}},
        {"c:x", {"x", "c:"}},
        {"c:\\x\\y", {"y", "x", "c:\\"}},
        {"dev:a/b", {"b", "a", "dev:"}},
        {"a", {"a"}},
        {"", {}},
        {"/", {"/"}},
        {"///x", {"x", "//"}},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(file_ops::path_components(path), expected) << path;
    }
}

TEST(JoinTest, JoinPathKeepsANameThatHasARoot) {
    struct join_case {
        const char* directory;
        const char* name;
        char separator;
        const char* expected;
    };
    const join_case cases[] = {
        {"c:", "x", '/', "c:x"},      {"a", "/b", '/', "/b"},    {"", "b", '/', "b"},
        {"a", "b", '/', "a/b"},       {"a", "b", '\\', "a\\b"},  {"a/", "b", '\\', "a/b"},
        {"a\\", "b", '/', "a\\b"},    {"a", "c:y", '/', "c:y"},  {"a", "//s/x", '/', "//s/x"},
        {"a", "com1:", '/', "com1:"}, {"/", "etc", '/', "/etc"}, {"a", "", '/', "a/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_ops::join_path(c.directory, c.name, c.separator), c.expected)
            << c.directory << " + " << c.name;
    }
}

TEST(JoinTest, JoinComponentsUsesTheRequestedSeparatorOnly) {
    EXPECT_EQ(file_ops::join_components(strings{}, '/'), "");
    EXPECT_EQ(file_ops::join_components(strings{"c:\\", "x", "y"}, '/'), "c:/x/y");
    EXPECT_EQ(file_ops::join_components(strings{"/", "x", "y"}, '\\'), "\\x\\y");
    EXPECT_EQ(file_ops::join_components(strings{"a", "b"}, '\\'), "a\\b");
    const std::list<std::string> listed{"//", "srv", "share"};
    EXPECT_EQ(file_ops::join_components(listed.begin(), listed.end(), '/'), "//srv/share");
}

TEST(JoinTest, ComponentsAfterTheFirstStayInsideThePath) {
    // Names on this host may hold a colon; inside a path they are never a drive or device.
    EXPECT_EQ(file_ops::join_components(strings{"/", "data", "run:1", "log"}, '/'),
              "/data/run:1/log");
    EXPECT_EQ(file_ops::join_components(strings{"a", "c:x"}, '/'), "a/c:x");
}

TEST(RemoveDotsTest, ResolvesDotsWithoutClimbingAboveTheRoot) {
    const std::pair<strings, strings> cases[] = {
        {{"/", "a", "..", "b"}, {"/", "b"}},
        {{"/", ".."}, {"/", ".."}},
        {{"a", "..", ".."}, {".."}},
        {{"..", "a"}, {"..", "a"}},
        {{"..", ".."}, {"..", ".."}},
        {{"//", "srv", "share", ".."}, {"//", "srv"}},
        {{"//", "srv", ".."}, {"//", "srv", ".."}},
        {{"c:/", "..", "x"}, {"c:/", "..", "x"}},
        {{"c:/", "a", "b", "..", "..", ".."}, {"c:/", ".."}},
        {{".", ".", "."}, {}},
        {{"a", ".", "b", "."}, {"a", "b"}},
        {{"a", "b", "..", "..", "c"}, {"c"}},
        {{"dev:", "a", "..", ".."}, {"dev:", ".."}},
    };
    for (const auto& [input, expected] : cases) {
        strings components = input;
        file_ops::remove_dots(components);
        EXPECT_EQ(components, expected) << ::testing::PrintToString(input);
    }
}

TEST(NormaliseTest, NormalisesWithTheRequestedSeparator) {
    struct normalise_case {
        const char* path;
        char separator;
        const char* expected;
    };
    const normalise_case cases[] = {
        {"a/./b//c/", '/', "a/b/c"},
        {"/..", '/', "/.."},
        {".", '/', ""},
        {"./.", '/', ""},
        {"C:\\x\\..\\y", '/', "C:/y"},
        {"/a/b/../c", '\\', "\\a\\c"},
        {"//srv/share/..", '/', "//srv"},
        {"\\\\srv\\share\\x", '/', "//srv/share/x"},
        {"a/../..", '/', ".."},
        {"../a", '/', "../a"},
        {"c:x/../y", '/', "c:y"},
        {"dev:a/../b", '/', "dev:b"},
        {"dev:..", '/', "dev:.."},
        {"/data/run:1/log", '/', "/data/run:1/log"},
        {"///x//y", '/', "//x/y"},
        {"///", '/', "//"},
        {"", '/', ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_ops::normalise_path(c.path, c.separator), c.expected) << c.path;
    }
}

} // namespace
