/*
 * Runs the file helpers on real files in a scratch directory and the two splitting functions on
 * tables of strings. Local helpers write files, set their times and count open descriptors. Much
 * of the checking is about failure: a path that cannot be opened or is no regular file gives a
 * zero stamp, and a failed open leaves the caller's buffer as it was, while an empty file still
 * replaces it.
 */
#include "objfile/support/file_utilities.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/tests/support/scratch_directory.h"

namespace {

using Pair = std::pair<std::string, std::string>;

// A slash is not treated specially, so a.b/c splits inside the directory name. The dot stays with
// the second part, so joining both parts gives the text again.
TEST(SplitExtension, SplitsAtTheLastDotAnywhere) {
    struct Case {
        const char* text;
        Pair expected;
    };
    const Case cases[] = {
        {"prog.elf", {"prog", ".elf"}},
        {"prog.debug.elf", {"prog.debug", ".elf"}},
        {"a.b/c", {"a", ".b/c"}},
        {"noext", {"noext", ""}},
        {".hidden", {"", ".hidden"}},
        {"trailing.", {"trailing", "."}},
        {"", {"", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitExtension(c.text), c.expected) << c.text;
    }
}

TEST(SplitStringAt, DropsTheCharacterAtThePosition) {
    struct Case {
        const char* text;
        std::string::size_type position;
        Pair expected;
    };
    // A position at or past the end, npos included, keeps the whole text in the first part, so the
    // result of a failed find can be passed on as it is. The dropped character need not be a
    // separator: position 4 drops the c.
    const Case cases[] = {
        {"a:b:c", 1, {"a", "b:c"}},
        {"a:b:c", 3, {"a:b", "c"}},
        {":b:c", 0, {"", "b:c"}},
        {"a:b:c", 4, {"a:b:", ""}},
        {"a:b:c", static_cast<std::string::size_type>(-1), {"a:b:c", ""}},
        {"a:b:c", std::string::npos, {"a:b:c", ""}},
        {"a:b:c", 5, {"a:b:c", ""}},
        {"", 0, {"", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitStringAt(c.text, c.position), c.expected) << c.text << " at " << c.position;
    }
}

// The assertions return from this helper only; the calling test goes on after a failure.
void WriteFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

void SetModificationTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time, the second the modification time.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(FileSizeAndTime, GivesTheFullSizeAndTheTimeToTheNanosecond) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "sparse.bin";
    WriteFile(path, "x");
    // Beyond 4 GiB: a size kept in 32 bits would read 100.
    const std::uint64_t size = (std::uint64_t{1} << 32) + 100;
    // Extends the file without writing data, so file systems with sparse files need hardly any
    // space for it. It has to come before the time is set, because changing the size also changes
    // the modification time.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    SetModificationTime(path, 1700000000, 123456789);

    const FileStamp stamp = FileSizeAndTime(path);
    EXPECT_EQ(stamp.size, size);
    EXPECT_EQ(stamp.time, 1700000000u);
    EXPECT_EQ(stamp.time_ns, 1700000000123456789LL);

    // A change within the same second is still seen.
    SetModificationTime(path, 1700000000, 987654321);
    const FileStamp later = FileSizeAndTime(path);
    EXPECT_EQ(later.time, stamp.time);
    // Size and whole seconds are unchanged, so the difference has to come from time_ns.
    EXPECT_NE(later, stamp);
}

TEST(FileSizeAndTime, IsZeroForAFileThatDoesNotOpen) {
    test_support::scratch_directory scratch;
    const std::string unreadable = scratch.path() + "unreadable";
    WriteFile(unreadable, "data");
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    // Root can normally open a file in spite of mode 0, so the unreadable case does not hold for
    // it.
    const bool root = ::geteuid() == 0;
    for (const std::string& path : {scratch.path() + "missing", unreadable}) {
        if (root && path == unreadable) {
            continue;
        }
        const FileStamp stamp = FileSizeAndTime(path);
        EXPECT_EQ(stamp.size, 0u) << path;
        EXPECT_EQ(stamp.time, 0u) << path;
        EXPECT_EQ(stamp.time_ns, 0) << path;
    }
}

// A directory opens for reading and has a size and a time, and a pipe without a writer would
// block the open: neither holds a program file.
TEST(FileSizeAndTime, IsZeroForWhatIsNoRegularFile) {
    test_support::scratch_directory scratch;
    const std::string directory = scratch.path() + "folder";
    const std::string pipe = scratch.path() + "pipe";
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    for (const std::string& path : {directory, pipe, std::string("/dev/null")}) {
        const FileStamp stamp = FileSizeAndTime(path);
        EXPECT_EQ(stamp, FileStamp()) << path;
    }
}

TEST(ReadFileHead, ReadsTheFirstBytesIntoANewBuffer) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "head.elf";
    // The literal is split because E is a hex digit and would otherwise be taken into the \x
    // escape.
    WriteFile(path, std::string("\x7f"
                                "ELF\x01\x02\x01",
                                7));

    boost::shared_array<std::uint8_t> buffer;
    ASSERT_TRUE(ReadFileHead(path, buffer, 4, O_RDONLY, 0));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.get()), 4), "\x7f"
                                                                           "ELF");

    // A file shorter than the buffer delivers what it has.
    ASSERT_TRUE(ReadFileHead(path, buffer, 64, O_RDONLY, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.get()), 7),
              std::string("\x7f"
                          "ELF\x01\x02\x01",
                          7));
}

TEST(ReadFileHead, AnEmptyFileGivesANewBufferAndFalseAMissingOneKeepsTheOld) {
    test_support::scratch_directory scratch;
    const std::string empty = scratch.path() + "empty";
    WriteFile(empty, "");

    boost::shared_array<std::uint8_t> buffer(new std::uint8_t[1]{42});
    // This second reference keeps the old array alive, so its address cannot be reused for the new
    // one and its content can still be read.
    const boost::shared_array<std::uint8_t> old = buffer;
    EXPECT_FALSE(ReadFileHead(scratch.path() + "missing", buffer, 16, O_RDONLY, 0));
    EXPECT_EQ(buffer.get(), old.get());

    EXPECT_FALSE(ReadFileHead(empty, buffer, 16, O_RDONLY, 0));
    EXPECT_NE(buffer.get(), old.get());
    EXPECT_EQ(old[0], 42);
}

TEST(ReadFileHead, OpensWithTheCallersFlagsAndMode) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "created";
    // With a zero mask the mode 0604 reaches the file unchanged. The old mask is put back before
    // the assertions, so a failing one cannot leave it altered.
    const mode_t mask = ::umask(0);
    boost::shared_array<std::uint8_t> buffer;
    const bool read = ReadFileHead(path, buffer, 8, O_RDONLY | O_CREAT | O_EXCL, 0604);
    ::umask(mask);
    // The new file is empty: nothing read.
    EXPECT_FALSE(read);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0604u);
    // Exclusive creation of a file that exists fails to open.
    const boost::shared_array<std::uint8_t> old = buffer;
    EXPECT_FALSE(ReadFileHead(path, buffer, 8, O_RDONLY | O_CREAT | O_EXCL, 0604));
    EXPECT_EQ(buffer.get(), old.get());
}

// The count includes the entries . and .. and the descriptor of this listing itself, so only the
// difference between two calls has a meaning.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    DIR* directory = ::opendir("/proc/self/fd");
    if (!directory) {
        ADD_FAILURE() << "no /proc/self/fd";
        return 0;
    }
    while (::readdir(directory)) {
        ++count;
    }
    ::closedir(directory);
    return count;
}

TEST(FileUtilities, LeaveNoDescriptorOpen) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "file";
    WriteFile(path, "content");
    // Taken after the setup, so that only the calls in the loop can change the count; a leak would
    // add up over the rounds.
    const std::size_t before = OpenDescriptors();
    boost::shared_array<std::uint8_t> buffer;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ReadFileHead(path, buffer, 4, O_RDONLY, 0));
        // Asking for zero bytes gives false even though the file has content.
        EXPECT_FALSE(ReadFileHead(path, buffer, 0, O_RDONLY, 0));
        EXPECT_NE(FileSizeAndTime(path).size, 0u);
        EXPECT_EQ(FileSizeAndTime(scratch.path() + "missing").size, 0u);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace
