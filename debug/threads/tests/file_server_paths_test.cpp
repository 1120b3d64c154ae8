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

TEST(FileServerPathsTest, ErrorTextsCarryTheNumberAndItsSystemText) {
    const FileServerError refused("Path 'x' is refused", ENOENT);
    EXPECT_EQ(std::string(refused.what()),
              std::string("FileServerError : Path 'x' is refused : errno = 2 : ") +
                  std::strerror(ENOENT));
    EXPECT_EQ(refused.number(), ENOENT);
    EXPECT_EQ(refused.result(), -1);
    const FileServerError denied("d", EACCES, 7);
    EXPECT_EQ(denied.result(), 7);
    EXPECT_EQ(std::string(denied.what()),
              "FileServerError : d : errno = " + std::to_string(EACCES) + " : " +
                  std::strerror(EACCES));
    // The format's directives take the arguments in order; literal percent signs stay.
    EXPECT_EQ(FormatFileServerError("%s|%d|%s|%%", "a", 5, "b"), "a|5|b|%");
    EXPECT_EQ(FormatFileServerError(kFileServerErrorFormat, "", 0, ""),
              "FileServerError :  : errno = 0 : ");
}

} // namespace
