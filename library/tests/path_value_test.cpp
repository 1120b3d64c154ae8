#include "library/path_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/tests/support/python_oracle.h"

namespace {

using library_test::AskPython;
using library_test::PathQuestion;
using path_util::Path;
using Components = std::vector<std::string>;

std::string Slashed(const Path& path) {
    return path_util::JoinPath(path, '/');
}

// What Python says about a case, when posixpath or ntpath read the text as we do.
enum Oracle { kNone = 0, kPosix = 1, kNt = 2, kBoth = 3 };

void CheckAgainstPython(std::vector<PathQuestion>& questions, std::vector<std::string>& ours) {
    const std::vector<std::string> answers = AskPython(questions);
    for (std::size_t i = 0; i < questions.size(); ++i) {
        EXPECT_EQ(ours[i], answers[i])
            << questions[i].operation << "('" << questions[i].a << "', '" << questions[i].b << "')";
    }
}

TEST(PathValue, SplitsAndNormalises) {
    struct Case {
        std::string text;
        Components components;
        int kind;
        int oracle;
    };
    const Case cases[] = {
        {"/a/./b/../c", {"/", "a", "c"}, 3, kBoth},
        {"/usr/lib", {"/", "usr", "lib"}, 3, kBoth},
        {"/a//b///", {"/", "a", "b"}, 3, kBoth},
        {"a/b", {"a", "b"}, 0, kBoth},
        {"./a/./", {"a"}, 0, kBoth},
        {"a/../../b", {"..", "b"}, 0, kBoth},
        {"a\\b/c", {"a", "b", "c"}, 0, kNt},
        {"//host/share/x", {"//", "host", "share", "x"}, 1, kBoth},
        {"\\\\srv\\sh", {"//", "srv", "sh"}, 1, kNt},
        {"//host/share/../x", {"//", "host", "x"}, 1, kPosix},
        {"C:\\dir\\file", {"C:/", "dir", "file"}, 2, kNt},
        {"C:/dir/x", {"C:/", "dir", "x"}, 2, kNt},
        {"C:x\\..\\y", {"C:", "y"}, 2, kNt},
        // A ".." in the root's head stays.
        {"/../x", {"/", "..", "x"}, 3, kNone},
        {"C:/a/../../b", {"C:/", "..", "b"}, 2, kNone},
        {"//host/..", {"//", "host", ".."}, 1, kNone},
        {"dev:x/../y", {"dev:", "y"}, 4, kNone},
        {"dev:../y", {"dev:", "..", "y"}, 4, kNone},
        {"a/b/../..", {}, 0, kNone},
        {"", {}, 0, kNone},
    };
    std::vector<PathQuestion> questions;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        const Path path = path_util::SplitPath(c.text);
        EXPECT_EQ(path.components, c.components) << c.text;
        EXPECT_EQ(path.root_kind, c.kind) << c.text;
        if (c.oracle & kPosix) {
            questions.push_back({"posix.norm", c.text, ""});
            ours.push_back(path_util::JoinPath(path, '/'));
        }
        if (c.oracle & kNt) {
            questions.push_back({"nt.norm", c.text, ""});
            ours.push_back(path_util::JoinPath(path, '\\'));
        }
    }
    CheckAgainstPython(questions, ours);
}

TEST(PathValue, JoinsWithEitherSeparator) {
    struct Case {
        std::string text;
        std::string slashed;
        std::string backslashed;
    };
    const Case cases[] = {
        {"C:\\dir\\file", "C:/dir/file", "C:\\dir\\file"},
        {"//host/share/x", "//host/share/x", "\\\\host\\share\\x"},
        {"/a/b", "/a/b", "\\a\\b"},
        {"C:x", "C:x", "C:x"},
        {"dev:a/b", "dev:a/b", "dev:a\\b"},
        {"a", "a", "a"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const Path path = path_util::SplitPath(c.text);
        EXPECT_EQ(path_util::JoinPath(path, '/'), c.slashed) << c.text;
        EXPECT_EQ(path_util::JoinPath(path, '\\'), c.backslashed) << c.text;
    }
    const Path path = path_util::SplitPath("/a/b/c/d");
    EXPECT_EQ(path_util::JoinRange(path.components.begin() + 1, path.components.end() - 1, '\\'),
              "a\\b\\c");
    EXPECT_EQ(path_util::JoinRange(path.components.begin(), path.components.begin() + 2, '\\'),
              "\\a");
    EXPECT_EQ(path_util::JoinRange(path.components.begin(), path.components.begin(), '/'), "");
}

TEST(PathValue, Appends) {
    struct Case {
        std::string path;
        std::string other;
        std::string expected;
        int kind;
        int oracle;
    };
    const Case cases[] = {
        {"/a/b", "c/../d", "/a/b/d", 3, kBoth},
        {"/a", "/x", "/x", 3, kBoth},
        {"a", "b", "a/b", 0, kBoth},
        {"", "b", "b", 0, kBoth},
        {"/a", "", "/a", 3, kBoth},
        {"C:/a", "D:/x", "D:/x", 2, kNt},
        {"C:/a", "b\\c", "C:/a/b/c", 2, kNt},
        {"//h/s", "x", "//h/s/x", 1, kBoth},
        {"/a", "dev:x", "dev:x", 4, kNone},
        {"/a/b", "../../..", "/..", 3, kNone},
    };
    std::vector<PathQuestion> questions;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        Path path = path_util::SplitPath(c.path);
        Path& result = path_util::AppendPath(path, path_util::SplitPath(c.other));
        EXPECT_EQ(&result, &path);
        EXPECT_EQ(Slashed(path), c.expected) << c.path << " + " << c.other;
        EXPECT_EQ(path.root_kind, c.kind) << c.path << " + " << c.other;
        if (c.oracle & kPosix) {
            questions.push_back({"posix.join", c.path, c.other});
            ours.push_back(path_util::JoinPath(path, '/'));
        }
        if (c.oracle & kNt) {
            questions.push_back({"nt.join", c.path, c.other});
            ours.push_back(path_util::JoinPath(path, '\\'));
        }
    }
    CheckAgainstPython(questions, ours);
}

// Same path without regard to case, as ntpath compares them.
TEST(PathValue, ComparesWithoutRegardToCase) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"/Usr/Lib", "/usr/lib", true},   {"C:\\A\\b", "c:/a/B", true}, {"a/./b", "A/B", true},
        {"//H/s/x", "\\\\h\\S\\X", true}, {"a/b", "/a/b", false},       {"a/b", "a/b/c", false},
        {"/a/b", "/a/c", false},          {"/ab", "/a", false},         {"C:/x", "D:/x", false},
    };
    std::vector<PathQuestion> questions;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        const bool same = path_util::SamePath(path_util::SplitPath(c.a), path_util::SplitPath(c.b));
        EXPECT_EQ(same, c.same) << c.a << " " << c.b;
        questions.push_back({"nt.same", c.a, c.b});
        ours.push_back(same ? "1" : "0");
    }
    CheckAgainstPython(questions, ours);

    // The same components under another root kind are another path.
    Path relative = path_util::SplitPath("a/b");
    relative.root_kind = path_util::kDevice;
    EXPECT_FALSE(path_util::SamePath(relative, path_util::SplitPath("a/b")));

    EXPECT_TRUE(path_util::SameComponent("Ab.C", "aB.c"));
    EXPECT_FALSE(path_util::SameComponent("ab", "abc"));
    EXPECT_FALSE(path_util::SameComponent("\xc4", "\xe4")); // case folding is ASCII only
    EXPECT_TRUE(path_util::SameComponent("", ""));
}

TEST(PathValue, StripsPrefixes) {
    struct Case {
        std::string path;
        std::string prefix;
        std::string expected;
        int kind;
    };
    const Case cases[] = {
        {"/A/b", "/a", "b", 0},  {"C:/x/y", "c:\\X", "y", 0}, {"a/b/c", "a/b", "c", 0},
        {"/a/b", "/a/b", "", 0}, {"/a/b", "/x", "/a/b", 3},   {"/a", "/a/b", "/a", 3},
        {"/a/b", "", "/a/b", 3}, {"/a/b", "a", "/a/b", 3},
    };
    for (const Case& c : cases) {
        Path path = path_util::SplitPath(c.path);
        path_util::StripPrefix(path, path_util::SplitPath(c.prefix));
        EXPECT_EQ(Slashed(path), c.expected) << c.path << " - " << c.prefix;
        EXPECT_EQ(path.root_kind, c.kind) << c.path << " - " << c.prefix;
    }
}

TEST(PathValue, MakesRelative) {
    struct Case {
        std::string path;
        std::string base;
        bool allow_up;
        std::string expected;
        int kind;
        int oracle;
    };
    const Case cases[] = {
        {"/a/b/c", "/a/x", true, "../b/c", 0, kBoth},
        {"/a/b/c", "/a/x", false, "/a/b/c", 3, kNone},
        {"/a/b/c", "/a", false, "b/c", 0, kBoth},
        {"/a", "/a/b/c", true, "../..", 0, kBoth},
        {"/x/y", "/", false, "x/y", 0, kBoth},
        {"C:/a/b", "c:/a/c/d", true, "../../b", 0, kNt},
        {"//h/s/x/y", "//H/S/z", true, "../x/y", 0, kNt},
        {"/a/b", "/A/B", false, "", 0, kNone},
        {"C:/a", "D:/a", true, "C:/a", 2, kNone},
        {"//h/s/x", "//h/t/x", true, "//h/s/x", 1, kNone},
        {"//h/s/x", "//g/s/x", true, "//h/s/x", 1, kNone},
        {"/a", "a", true, "/a", 3, kNone},
        {"a/b", "a", true, "a/b", 0, kNone},
        {"dev:a/b", "DEV:a", false, "b", 0, kNone},
    };
    std::vector<PathQuestion> questions;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        Path path = path_util::SplitPath(c.path);
        path_util::MakeRelative(path, path_util::SplitPath(c.base), c.allow_up);
        EXPECT_EQ(Slashed(path), c.expected) << c.path << " from " << c.base;
        EXPECT_EQ(path.root_kind, c.kind) << c.path << " from " << c.base;
        if (c.oracle & kPosix) {
            questions.push_back({"posix.rel", c.path, c.base});
            ours.push_back(path_util::JoinPath(path, '/'));
        }
        if (c.oracle & kNt) {
            questions.push_back({"nt.rel", c.path, c.base});
            ours.push_back(path_util::JoinPath(path, '\\'));
        }
    }
    CheckAgainstPython(questions, ours);
}

TEST(PathValue, NamesTheRootsParts) {
    struct Case {
        std::string text;
        std::string drive;
        std::string host;
        std::string share;
    };
    const Case cases[] = {
        {"C:\\dir\\x", "C:", "dir", "x"},
        {"//host/share/x", "//", "host", "share"},
        {"/a", "/", "a", ""},
        {"a", "a", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const Path path = path_util::SplitPath(c.text);
        EXPECT_EQ(path_util::DriveOf(path), c.drive) << c.text;
        EXPECT_EQ(path_util::HostOf(path), c.host) << c.text;
        EXPECT_EQ(path_util::ShareOf(path), c.share) << c.text;
    }

    Path a = path_util::SplitPath("C:/x");
    Path b = path_util::SplitPath("y/z");
    swap(a, b);
    EXPECT_EQ(a.components, (Components{"y", "z"}));
    EXPECT_EQ(a.root_kind, 0);
    EXPECT_EQ(b.components, (Components{"C:/", "x"}));
    EXPECT_EQ(b.root_kind, 2);
    a.swap(b);
    EXPECT_EQ(Slashed(a), "C:/x");
    EXPECT_EQ(Slashed(b), "y/z");
}

} // namespace
