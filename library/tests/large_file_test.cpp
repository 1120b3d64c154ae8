/*
 * Exercises the large-file object on real files in scratch directories: opening, creating,
 * temporary files, seeking, resizing and positions that need 64 bits. Failure is reported by
 * value: both factories return an object even when the file could not be opened, and its calls
 * then give -1 or false. Much of the outcome is checked from outside the object, through stat,
 * directory listings and separate reads. Inner scopes matter, since destroying the object ends its
 * use of the file and removes a temporary one.
 */
#include "library/large_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"

namespace {

using test_support::file_contents;

// The stream is a temporary that is destroyed at the end of the statement, so the bytes are
// flushed and the file closed before a test opens the path. Existing content is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads from the current position until a read gives 0 or less. End of file and failure both end
// the loop, so a failed read shows up only as a text that is too short.
std::string ReadAll(CLargeFile& file) {
    std::string bytes;
    char buffer[64];
    for (std::int64_t n; (n = file.read(buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

TEST(LargeFile, OpensAndCreatesNamedFiles) {
    test_support::scratch_directory scratch;
    // Names are appended directly, so the scratch path has to end in a slash.
    const std::string existing = scratch.path() + "existing";
    const std::string missing = scratch.path() + "missing";
    WriteFile(existing, "0123456789abcdef");

    struct Case {
        const char* what;
        bool create;
        std::string path;
        bool open;
        // What tell() reports straight after the factory returns: 0 for an open file, -1 for one
        // that is not.
        std::int64_t position;
    };
    // Creating is exclusive: an existing file is refused, not emptied. Missing parent directories
    // are not made either.
    const Case cases[] = {
        {"open existing", false, existing, true, 0},
        {"open missing", false, missing, false, -1},
        {"create existing", true, existing, false, -1},
        {"create in a missing directory", true, scratch.path() + "no/such", false, -1},
    };
    for (const Case& c : cases) {
        {
            auto file = c.create ? CreateLargeFile(c.path) : OpenLargeFile(c.path);
            // The pointer is set even for a refused file; only is_open() tells the two apart.
            ASSERT_TRUE(file);
            EXPECT_EQ(file->is_open(), c.open) << c.what;
            EXPECT_EQ(file->tell(), c.position) << c.what;
            if (c.open) {
                EXPECT_EQ(ReadAll(*file), "0123456789abcdef") << c.what;
            } else {
                char byte = 'x';
                EXPECT_EQ(file->read(&byte, 1), -1) << c.what;
                EXPECT_EQ(file->write(&byte, 1), -1) << c.what;
                EXPECT_EQ(file->size(), -1) << c.what;
                EXPECT_FALSE(file->seek(0, 0)) << c.what;
                EXPECT_FALSE(file->truncate(0)) << c.what;
            }
        }
        // A named file is never removed, nor changed by a refused create.
        EXPECT_EQ(file_contents(existing), "0123456789abcdef") << c.what;
        // Opening must not create the file as a side effect. The block after the loop also needs
        // the name to be free, because creating an existing file is refused.
        EXPECT_EQ(::access(missing.c_str(), F_OK), -1) << c.what;
    }

    {
        auto file = CreateLargeFile(missing);
        ASSERT_TRUE(file->is_open());
        EXPECT_EQ(file->tell(), 0);
        EXPECT_EQ(file->write("new", 3), 3);
    }
    EXPECT_EQ(file_contents(missing), "new");
    struct stat status {};
    ASSERT_EQ(::stat(missing.c_str(), &status), 0);
    // The process's umask can be read only by setting it, so it is put to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A created file asks for 0664 and loses the umask's bits: with a umask of 022 the result is
    // 0644.
    EXPECT_EQ(status.st_mode & 0777, 0664u & ~mask);
}

TEST(LargeFile, TemporaryFileLivesWithItsObject) {
    test_support::scratch_directory scratch;
    // A temporary file is made in the current directory, so the test works from an empty one,
    // where the listing shows that file alone.
    test_support::working_directory here(scratch.path());
    // An empty name asks for a temporary file from either factory.
    for (auto make : {&OpenLargeFile, &CreateLargeFile}) {
        std::string name;
        {
            auto file = make("");
            ASSERT_TRUE(file->is_open());
            EXPECT_EQ(file->size(), 0);
            const auto names = test_support::directory_entries(scratch.path());
            ASSERT_EQ(names.size(), 1u);
            name = names[0];
            // Ten characters of prefix and six more that vary.
            EXPECT_EQ(name.size(), 16u) << name;
            EXPECT_EQ(name.rfind("LargeFile_", 0), 0u) << name;
            EXPECT_EQ(file->write("scratch", 7), 7);
            // The file is still open here, so written bytes must reach the host file without
            // waiting for it to be closed.
            EXPECT_EQ(file_contents(scratch.path() + name), "scratch");
            struct stat status {};
            ASSERT_EQ(::stat(name.c_str(), &status), 0);
            // Owner access only, unlike the 0664 asked for when a named file is created.
            EXPECT_EQ(status.st_mode & 0777, 0600u);
        }
        EXPECT_TRUE(test_support::directory_entries(scratch.path()).empty()) << name;
    }
}

// The cases share one file object and run in order, each starting at the position the one before
// left. Origin 1 counts from there, 2 from the end, and other values, such as 7 and -3, act like
// 0. A target below zero is refused and leaves the position: from 4, an offset of -20 would give
// -16, so tell() stays at 4. Going past the end is accepted: 16 + 40 gives 56.
TEST(LargeFile, SeeksFromEachOrigin) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "data";
    WriteFile(path, "0123456789abcdef");
    auto file = OpenLargeFile(path);
    ASSERT_TRUE(file->is_open());

    struct Case {
        std::int64_t offset;
        int origin;
        bool accepted;
        std::int64_t position; // after the seek
    };
    const Case cases[] = {
        {10, 0, true, 10},  {3, 1, true, 13},  {-5, 1, true, 8},  {0, 2, true, 16},
        {-4, 2, true, 12},  {4, 7, true, 4},   {-1, 0, false, 4}, {-20, 1, false, 4},
        {-17, 2, false, 4}, {40, 2, true, 56}, {2, -3, true, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file->seek(c.offset, c.origin), c.accepted) << c.offset << " " << c.origin;
        EXPECT_EQ(file->tell(), c.position) << c.offset << " " << c.origin;
        // Seeking to 56 must not lengthen the file. The position is compared again afterwards
        // because asking for the size must not move it.
        EXPECT_EQ(file->size(), 16) << c.offset << " " << c.origin;
        EXPECT_EQ(file->tell(), c.position) << c.offset << " " << c.origin;
    }
    char two[2];
    EXPECT_EQ(file->read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "23");
    ASSERT_TRUE(file->seek(0, 2));
    // At the end a read gives 0, which keeps it apart from the -1 of a file that is not open.
    EXPECT_EQ(file->read(two, 2), 0);
}

// Cutting and growing leave the position alone; the bytes are read back from the host file.
TEST(LargeFile, TruncatesAndExtends) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "data";
    WriteFile(path, "0123456789abcdef");
    auto file = OpenLargeFile(path);
    ASSERT_TRUE(file->is_open());
    ASSERT_TRUE(file->seek(12, 0));
    EXPECT_TRUE(file->truncate(5));
    EXPECT_EQ(file->tell(), 12);
    EXPECT_EQ(file->size(), 5);
    EXPECT_EQ(file_contents(path), "01234");
    EXPECT_TRUE(file->truncate(8));
    // The explicit length is needed: built from the literal alone, the string would stop at the
    // first zero byte and hold five characters.
    EXPECT_EQ(file_contents(path), std::string("01234\0\0\0", 8));
    EXPECT_FALSE(file->truncate(-1));
    EXPECT_EQ(file->size(), 8);
}

// Positions past 2 GiB and 4 GiB: a sparse file, its length checked by Python's os.stat.
TEST(LargeFile, PositionsBeyondFourGibibytes) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "sparse";
    const std::int64_t two_gib = std::int64_t{1} << 31;
    const std::int64_t four_gib = std::int64_t{1} << 32;
    {
        auto file = CreateLargeFile(path);
        ASSERT_TRUE(file->is_open());
        // The four bytes straddle the 2 GiB mark, two on each side, so an offset kept in a signed
        // 32-bit number could not finish this write.
        ASSERT_TRUE(file->seek(two_gib - 2, 0));
        EXPECT_EQ(file->write("span", 4), 4);
        EXPECT_EQ(file->tell(), two_gib + 2);
        ASSERT_TRUE(file->seek(four_gib + 100, 0));
        EXPECT_EQ(file->tell(), four_gib + 100);
        EXPECT_EQ(file->write("tail", 4), 4);
        // With the length cut to 32 bits this would be 104.
        EXPECT_EQ(file->size(), four_gib + 104);
        EXPECT_EQ(file->tell(), four_gib + 104);
    }
    // Measured by another process after the writing object is gone.
    const std::string stat_size =
        test_support::run_python("import os, sys\nprint(os.stat(sys.argv[1]).st_size)", {path});
    EXPECT_EQ(stat_size, std::to_string(four_gib + 104) + "\n");

    auto file = OpenLargeFile(path);
    ASSERT_TRUE(file->is_open());
    char bytes[4];
    ASSERT_TRUE(file->seek(-4, 2));
    EXPECT_EQ(file->tell(), four_gib + 100);
    EXPECT_EQ(file->read(bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "tail");
    ASSERT_TRUE(file->seek(two_gib - 2, 0));
    EXPECT_EQ(file->read(bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "span");
    // The read left the position at 2 GiB + 2, so this relative step needs more than 32 bits in
    // the offset as well as in the sum. It lands at 6 GiB + 2, past the end, which seeking allows.
    ASSERT_TRUE(file->seek(four_gib, 1));
    EXPECT_EQ(file->tell(), four_gib + two_gib + 2);
}

} // namespace
