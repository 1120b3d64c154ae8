// The file name a shader's source text is saved under, and that it always names a file inside
// the fresh directory of a temporary named file.

#include "debug/threads/shader/shader_source_name.h"

#include "debug/threads/shader/temp_named_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

// Only text after the last forward slash counts, and each colon in it becomes an underscore. An
// empty result, "." or ".." gives the fallback name, since none of them can name a file; "..." and
// a backslash are ordinary name characters.
TEST(ShaderSourceFileName, NamesByTheLastComponent) {
    struct Case {
        const char* raw;
        const char* expected;
    };
    const Case cases[] = {
        {"shader.frag", "shader.frag"},
        {"/opt/app/shaders/blur.vert", "blur.vert"},
        {"c:/shaders/a:b.glsl", "a_b.glsl"},
        {"mem::0x1000", "mem__0x1000"},
        {":", "_"},
        {"", "shader_src"},
        {".", "shader_src"},
        {"..", "shader_src"},
        {"dir/", "shader_src"},
        {"/a/b/.", "shader_src"},
        {"/a/b/..", "shader_src"},
        {"...", "..."},
        {"a\\b", "a\\b"},
    };
    for (const Case& c : cases) {
        const std::string raw = c.raw;
        EXPECT_EQ(shader::ShaderSourceFileName(&raw), c.expected) << c.raw;
    }
    EXPECT_EQ(shader::ShaderSourceFileName(nullptr), "shader_src");
}

// Creates real files from names that could otherwise resolve to a directory. Each file and its
// directory are removed at the end of its loop pass.
TEST(ShaderSourceFileName, TheFileLiesInsideItsOwnDirectory) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (const char* raw : {"", ".", "..", "x/..", "k.frag"}) {
        const std::string rawName = raw;
        file_ops::basic_auto_temp_named<char> file(parent, shader::ShaderSourceFileName(&rawName),
                                                   "");
        struct stat st;
        ASSERT_EQ(::stat(file.file_path().c_str(), &st), 0) << raw;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << raw;
        // The last slash standing exactly at the directory's length shows that the file lies
        // directly in it, with no further path component.
        EXPECT_EQ(file.file_path().rfind('/'), file.directory_path().size()) << raw;
    }
}
