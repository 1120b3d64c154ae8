#include "symbols/path_components.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

TEST(PathComponents, LastPathComponentsResolvesDotsBelowTheRoot) {
    struct Case {
        std::string path;
        char separator;
        std::string normalised;
    };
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
        EXPECT_EQ(symbols::LastPathComponents(c.path, c.separator), c.normalised)
            << "'" << c.path << "'";
    }
}

} // namespace
