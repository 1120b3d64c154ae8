/*
 * Pins down how paths are classified by their root, joined, normalised and split, using tables of
 * inputs and exact results. Slash and backslash are both read as separators, while the separator
 * passed to a call decides which one is written. The root matters throughout: it decides when a
 * join drops the directory and where a ".." has to stop.
 */
#include "symbols/path_components.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// A bare drive gets no separator, since C:x.dtd is relative to the current directory of the drive
// and C:/x.dtd is not. Joining does not resolve dots, so "/w" and "../x.dtd" keep both parts.
TEST(PathComponents, JoinPathKeepsAbsolutePathsAndAddsOneSeparator) {
    struct Case {
        std::string directory;
        std::string path;
        std::string joined;
    };
    const Case cases[] = {
        {"/usr/share", "dtd/x.dtd", "/usr/share/dtd/x.dtd"},
        {"/usr/share/", "x.dtd", "/usr/share/x.dtd"},
        {"C:", "x.dtd", "C:x.dtd"},
        {"C:\\work\\", "x.dtd", "C:\\work\\x.dtd"},
        {"/usr/share", "/etc/x.dtd", "/etc/x.dtd"},
        {"", "x.dtd", "x.dtd"},
        {"/w", "../x.dtd", "/w/../x.dtd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(symbols::JoinPath(c.directory, c.path, '/'), c.joined)
            << "'" << c.directory << "' + '" << c.path << "'";
    }
}

TEST(PathComponents, NormalisePathResolvesDotsBelowTheRoot) {
    struct Case {
        std::string path;
        char separator;
        std::string normalised;
    };
    // In the second row the first ".." removes c and the next removes b, which leaves /a/d.
    const Case cases[] = {
        {"/a/./b/../c", '/', "/a/c"},
        {"/a/b/c/../../d", '/', "/a/d"},
        {"/a\\b\\.\\c", '/', "/a/b/c"},
        {"/a/..", '/', "/"},
        // A ".." that would climb past the root or drive has no component to remove: it stays.
        {"/..", '/', "/.."},
        {"C:\\a\\..\\..\\b", '/', "C:/../b"},
        {"/a/b", '\\', "\\a\\b"},
        {"/tmp/x/../y.bin", '/', "/tmp/y.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(symbols::NormalisePath(c.path, c.separator), c.normalised)
            << "'" << c.path << "'";
    }
}

TEST(PathComponents, RootKindsOfEveryStart) {
    // Kind 3 is a single leading separator, 1 a double one, 2 a one-letter drive, 4 a longer
    // prefix before a colon and 0 no root. The longer prefix starts with a letter and goes on with
    // letters or digits, so "1a:" and "a-b:x" have kind 0. The last literal is split because the b
    // would otherwise be read as part of the hex escape.
    const struct {
        const char* path;
        int kind;
    } cases[] = {{"", 0},
                 {"a", 0},
                 {"/", 3},
                 {"\\", 3},
                 {"//", 1},
                 {"\\\\srv\\x", 1},
                 {"/a", 3},
                 {"C:", 2},
                 {"c:x", 2},
                 {"ab:x", 4},
                 {"abc://h", 4},
                 {"1a:", 0},
                 {"a:", 2},
                 {"a-b:x", 0},
                 {"ab", 0},
                 {"dev0:x", 4},
                 {"a1b:", 4},
                 {"\xe9"
                  "b:x",
                  0}};
    for (const auto& c : cases)
        EXPECT_EQ(symbols::PathRootKind(c.path), c.kind) << "'" << c.path << "'";
}

TEST(PathComponents, JoinPathEdgeCases) {
    // The explicit lengths keep the embedded null character, at which a plain literal would end. A
    // directory that ends in it gets no separator added.
    const struct {
        std::string directory;
        std::string path;
        std::string joined;
    } cases[] = {
        {"dir", "/abs", "/abs"},
        {"dir/", "f", "dir/f"},
        {"dir", "f", "dir/f"},
        {"C:", "f", "C:f"},
        {"", "f", "f"},
        {"d", "C:\\f", "C:\\f"},
        {"d", "//srv/f", "//srv/f"},
        {"d", "abc://h/f", "abc://h/f"},
        {std::string("d\0", 2), "f", std::string("d\0f", 3)},
        {"rel\\", "f", "rel\\f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(symbols::JoinPath(c.directory, c.path, '/'), c.joined)
            << "'" << c.directory << "' + '" << c.path << "'";
}

TEST(PathComponents, NormalisePathEdgeCases) {
    // In "a/../../x" the first ".." cancels a and the second finds nothing left to remove, so it
    // stays at the front.
    const struct {
        const char* path;
        char separator;
        const char* normalised;
    } cases[] = {
        {"", '/', ""},
        {"a/./b/../c", '/', "a/c"},
        {"a/b/", '/', "a/b"},
        {"../x", '/', "../x"},
        {"a/../../x", '/', "../x"},
        {"/..", '/', "/.."},
        {"/a/..", '/', "/"},
        {"C:\\x\\..\\y", '/', "C:/y"},
        {"\\\\srv\\share\\f", '/', "//srv/share/f"},
        {"a//b", '/', "a/b"},
        {"a/b", '\\', "a\\b"},
        // The server of a network root stays; so does a device prefix.
        {"//srv/share/..", '/', "//srv"},
        {"//srv/..", '/', "//srv/.."},
        {"//srv/share/d/../f", '/', "//srv/share/f"},
        {"dev0:a/..", '/', "dev0:"},
        {"dev0:../x", '/', "dev0:../x"},
        {"C:../x", '/', "C:../x"},
        {"./.", '/', ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(symbols::NormalisePath(c.path, c.separator), c.normalised)
            << "'" << c.path << "'";
}

TEST(PathComponents, SplitAndJoinComponentsRoundTrip) {
    const struct {
        const char* path;
        std::vector<std::string> components; // last first, root last
        const char* joined;
    } cases[] = {
        {"/a/b/c", {"c", "b", "a", "/"}, "/a/b/c"},
        {"a\\b\\", {"b", "a"}, "a/b"},
        {"C:/x", {"x", "C:/"}, "C:/x"},
        {"C:x", {"x", "C:"}, "C:x"},
        {"\\\\srv\\s", {"s", "srv", "//"}, "//srv/s"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The split empties the string it is given, so it works on a copy.
        std::string consumed = c.path;
        std::vector<std::string> parts = symbols::SplitPathComponents(consumed);
        EXPECT_TRUE(consumed.empty());
        // Parts may keep the separators of the input, as a root of two backslashes does, so they
        // are brought to one form before comparing.
        for (std::string& part : parts)
            std::replace(part.begin(), part.end(), '\\', '/');
        EXPECT_EQ(parts, c.components);
        // The parts come last first; reverse iterators put the root in front again.
        EXPECT_EQ(symbols::JoinPathComponents(parts.rbegin(), parts.rend(), '/'), c.joined);
    }
    // The separator is applied inside the root as well: the slash of "C:/" comes out as a
    // backslash.
    const std::vector<std::string> windows = {"C:/", "a", "b"};
    EXPECT_EQ(symbols::JoinPathComponents(windows.begin(), windows.end(), '\\'), "C:\\a\\b");
}

} // namespace
