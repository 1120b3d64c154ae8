#include "debug/threads/file_server_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(FileServerPathsTest, RootKindsOfPathTexts) {
    const struct {
        const char* path;
        PathRoot kind;
    } cases[] = {
        {"", PathRoot::relative},          {"a", PathRoot::relative},
        {"ab/c", PathRoot::relative},      {"./x", PathRoot::relative},
        {"/", PathRoot::rooted},           {"\\x", PathRoot::rooted},
        {"/usr/lib", PathRoot::rooted},    {"//server/share", PathRoot::network},
        {"\\\\server", PathRoot::network}, {"/\\x", PathRoot::network},
        {"c:", PathRoot::drive},           {"C:/work", PathRoot::drive},
        {"dev1:", PathRoot::device},       {"com2:x", PathRoot::device},
        {"1a:", PathRoot::relative},       {"a-b:", PathRoot::relative},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathRootKind(c.path), c.kind) << c.path;
    }
}

TEST(FileServerPathsTest, SeparatorsBecomeForwardSlashes) {
    EXPECT_EQ(ConvertPathSeparators("C:\\a\\b/c"), "C:/a/b/c");
    EXPECT_EQ(ConvertPathSeparators(""), "");
}

TEST(FileServerPathsTest, HostPathsOfRootsDirectoriesAndPaths) {
    const struct {
        const char* root;
        const char* cwd;
        const char* path;
        const char* host;
    } cases[] = {
        // No root: the normalised path on its own.
        {"", "/", "", "/"},
        {"", "/", "a/b.txt", "/a/b.txt"},
        {"", "/home/user", "data.bin", "/home/user/data.bin"},
        {"", "/home/user", "../x", "/home/x"},
        {"", "/home/user", "./a/./b/../c", "/home/user/a/c"},
        {"", "/a", "../../..", "/../.."},
        {"", "//server/share", "f", "//server/share/f"},
        {"", "C:/work", "f", "C:/work/f"},
        // A root: everything lands below it.
        {"/srv/root", "/", "", "/srv/root/"},
        {"/srv/root", "/", "a/b", "/srv/root/a/b"},
        {"/srv/root", "/sub", "../a", "/srv/root/a"},
        {"/srv/root", "sub", "f", "/srv/root/sub/f"},
        {"/srv/root", "/sub", "f", "/srv/root/sub/f"},
        {"/srv/root", "/", "x/../y/..", "/srv/root/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileServerPathBuilder(c.root, c.cwd).HostPath(c.path), c.host)
            << "root '" << c.root << "' cwd '" << c.cwd << "' path '" << c.path << "'";
    }
}

TEST(FileServerPathsTest, PathsOutsideTheRootAreRefused) {
    const struct {
        const char* cwd;
        const char* path;
    } cases[] = {
        {"/", ".."},
        {"/a", "../../b"},
        {"/", "C:/windows"},
        {"/", "x/dev1:"},
    };
    for (const auto& c : cases) {
        const std::string expected =
            std::string("FileServerError : Path '") + c.cwd + "/" + c.path +
            "' attempts to access files outside of the FileServer root '/r' : errno = 2 : " +
            std::strerror(ENOENT);
        try {
            FileServerPathBuilder("/r", c.cwd).HostPath(c.path);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const FileServerError& error) {
            EXPECT_EQ(error.what(), expected);
            EXPECT_EQ(error.number(), ENOENT);
        }
        // Without a root the same path is served.
        EXPECT_NO_THROW(FileServerPathBuilder("", c.cwd).HostPath(c.path)) << c.path;
    }
}

} // namespace
