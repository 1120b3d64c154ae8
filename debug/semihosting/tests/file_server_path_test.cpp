#include "debug/semihosting/file_server_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A normalisation written apart from the path library: separators are '/' or '\', "." and empty
// components go, ".." removes the component before it (and stays at the top of the path).
std::vector<std::string> IndependentComponents(const std::string& path) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&]() {
        if (current.empty() || current == ".") {
        } else if (current == ".." && !out.empty() && out.back() != "..") {
            out.pop_back();
        } else {
            out.push_back(current);
        }
        current.clear();
    };
    for (char c : path) {
        if (c == '/' || c == '\\') {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return out;
}

bool StaysUnder(const std::string& host, const std::string& root) {
    const std::vector<std::string> rootParts = IndependentComponents(root);
    const std::vector<std::string> hostParts = IndependentComponents(host);
    if (hostParts.size() < rootParts.size()) {
        return false;
    }
    for (std::size_t i = 0; i < rootParts.size(); ++i) {
        if (hostParts[i] != rootParts[i]) {
            return false;
        }
    }
    for (std::size_t i = rootParts.size(); i < hostParts.size(); ++i) {
        if (hostParts[i] == ".." || hostParts[i].find(':') != std::string::npos) {
            return false;
        }
    }
    return true;
}

std::string OutsideText(const std::string& shown, const std::string& root) {
    return "FileServerError : Path '" + shown +
           "' attempts to access files outside of the FileServer root '" + root +
           "' : errno = 2 : " + std::strerror(ENOENT);
}

TEST(FileServerPathTest, ResolvedPathsUnderARoot) {
    const struct {
        const char* root;
        const char* base;
        const char* path;
        bool refuse;
        const char* host;
        const char* relative;
    } cases[] = {
        {"/srv/fs", "dir", "a/./b/../c", true, "/srv/fs/dir/a/c", "/dir/a/c"},
        {"/srv/fs", "dir", "a/./b/../c", false, "/srv/fs/dir/a/c", "dir/a/c"},
        // A rooted full path without refusal stays where it is, the same text twice.
        {"/srv/fs", "/home/u", "../x/./y", false, "/home/x/y", "/home/x/y"},
        {"/srv/fs", "/", "a/b", false, "/a/b", "/a/b"},
        // Under refusal the root part is dropped and the rest goes below the root.
        {"/srv/fs", "/sub", "../a", true, "/srv/fs/a", "/a"},
        {"/srv/fs", "/", "a\\b\\c", true, "/srv/fs/a/b/c", "/a/b/c"},
        {"/srv/fs", "/base", "/abs/f", true, "/srv/fs/abs/f", "/abs/f"},
        {"/srv/fs", "sub", "f", true, "/srv/fs/sub/f", "/sub/f"},
        {"/srv/fs", "", "", true, "/srv/fs", "/"},
        // Without refusal a drive or network path is resolved as written.
        {"/srv/fs", "", "C:/x", false, "C:/x", "C:/x"},
        {"/srv/fs", "", "//host/share/f", false, "//host/share/f", "//host/share/f"},
        {"", "", "a/../b", false, "b", "b"},
        {"", "/a", "../../etc/passwd", false, "/../etc/passwd", "/../etc/passwd"},
    };
    for (const auto& c : cases) {
        const FileServerPaths paths = ResolveFileServerPath(c.root, c.base, c.path, c.refuse, '/');
        EXPECT_EQ(paths.first, c.host) << c.root << " " << c.base << " " << c.path;
        EXPECT_EQ(paths.second, c.relative) << c.root << " " << c.base << " " << c.path;
    }
}

TEST(FileServerPathTest, EscapingPathsAreRefusedWithTheNormalisedJoinedPath) {
    const struct {
        const char* base;
        const char* path;
        const char* shown;
    } cases[] = {
        // "dir" and the first ".." fold away, the second ".." leaves the root.
        {"dir", "../../x", "../x"},
        {"", "C:/x", "C:/x"},
        {"/a", "../../etc/passwd", "/../etc/passwd"},
        {"/a", "x/dev1:/y", "/a/x/dev1:/y"},
        {"", "..", ".."},
        {"/", "a:b", "a:b"},
        // A network path names another host, never a place below the root.
        {"", "//host/share/f", "//host/share/f"},
        {"/base", "\\\\host\\f", "//host/f"},
    };
    for (const auto& c : cases) {
        try {
            ResolveFileServerPath("/srv/fs", c.base, c.path, true, '/');
            ADD_FAILURE() << c.path << " was served";
        } catch (const FileServerError& error) {
            EXPECT_EQ(std::string(error.what()), OutsideText(c.shown, "/srv/fs")) << c.path;
            EXPECT_EQ(error.number(), ENOENT);
            EXPECT_EQ(error.result(), -1);
        }
        // Without refusal the same path resolves.
        EXPECT_NO_THROW(ResolveFileServerPath("/srv/fs", c.base, c.path, false, '/')) << c.path;
    }
}

TEST(FileServerPathTest, ComponentPredicatesAndLeadingMatches) {
    for (const char* skipped : {"/", "\\", "."}) {
        EXPECT_TRUE(IsSkippedComponent(skipped)) << skipped;
    }
    for (const char* kept : {"..", "a", "", "//", "./"}) {
        EXPECT_FALSE(IsSkippedComponent(kept)) << kept;
    }
    for (const char* escaping : {"..", "C:", "dev1:", ":", "a:b"}) {
        EXPECT_TRUE(IsEscapingComponent(escaping)) << escaping;
    }
    for (const char* inside : {".", "...", "a..", "x"}) {
        EXPECT_FALSE(IsEscapingComponent(inside)) << inside;
    }
    EXPECT_EQ(CountLeadingMatches({"a", "b", "c"}, {"xa", "yb", "zz", "w"}), 2);
    EXPECT_EQ(CountLeadingMatches({"a"}, {}), 0);
    EXPECT_EQ(CountLeadingMatches({"q", "b"}, {"a", "b"}), 0);
    EXPECT_EQ(CountLeadingMatches({"", ""}, {"x", "y", "z"}), 2);
}

// Random paths of "..", ".", separators, ':' and names: under refusal every path either throws
// the refusal or gives a host path below the root that agrees with the independent
// normalisation of the root-relative path.
TEST(FileServerPathTest, RefusedEscapesKeepEveryHostPathUnderTheRoot) {
    const std::vector<std::string> pieces = {"..", ".",  "a",    "bc",  "\\", "/",
                                             ":",  "C:", "..\\", "d:e", "x.", "..."};
    std::mt19937 random(20270101);
    const std::string root = "/srv/fs";
    int served = 0;
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        auto make = [&](int most) {
            std::string text;
            const int count = static_cast<int>(random() % most);
            for (int i = 0; i < count; ++i) {
                text += pieces[random() % pieces.size()];
                if (random() % 2 == 0) {
                    text += '/';
                }
            }
            return text;
        };
        const std::string base = make(4);
        const std::string path = make(7);
        try {
            const FileServerPaths paths = ResolveFileServerPath(root, base, path, true, '/');
            ++served;
            EXPECT_TRUE(StaysUnder(paths.first, root))
                << "base '" << base << "' path '" << path << "' host '" << paths.first << "'";
            ASSERT_FALSE(paths.second.empty());
            EXPECT_EQ(paths.second[0], '/');
            std::vector<std::string> expected = IndependentComponents(root);
            for (const std::string& part : IndependentComponents(paths.second)) {
                expected.push_back(part);
            }
            EXPECT_EQ(IndependentComponents(paths.first), expected) << path;
        } catch (const FileServerError& error) {
            ++refused;
            EXPECT_EQ(error.number(), ENOENT);
        }
    }
    // Both outcomes were exercised.
    EXPECT_GT(served, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
