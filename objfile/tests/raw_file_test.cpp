/*
 * Exercises reading a file's bytes through the CRawFile interface, once over an in-memory image
 * and once over a file on disk. Both kinds go through check_reads, which expects 16 known bytes
 * and the same answers at the edges of the range. The disk tests write scratch files, open them
 * with a recorded size, and then replace, change or shorten the file to see which reads still
 * answer. A disk object has data just between a successful Open and the next Close or Release,
 * while the image stays readable after both.
 */
#include "objfile/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "foundation/tests/support/scratch_directory.h"

namespace {

// The terminating null is not part of the image, so a 16-character text gives exactly 16 bytes.
std::shared_ptr<const RawFileBytes> bytes_of(const std::string& text) {
    return std::make_shared<const RawFileBytes>(text.begin(), text.end());
}

// An existing file is truncated and rewritten in place, so a descriptor already open on it sees
// the new contents. Replacing a file by rename leaves such a descriptor on the old one.
void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

std::string working_directory() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

// Read over data of 16 bytes, for both kinds.
void check_reads(CRawFile& raw) {
    struct Case {
        std::uint64_t offset, length, answer;
    };
    const std::uint64_t none = CRawFile::read_failed;
    // A read succeeds when offset and length both stay within 16, so {16, 0} answers 0 but {17, 0}
    // is refused although it asks for nothing. {13, 4} would end at 17. The three huge cases wrap
    // in 64 bits: ~0 - 1 plus 4 gives 2, and ~0 plus 1 gives 0, so a bound tested on the plain sum
    // would let them through.
    const Case cases[] = {
        {0, 16, 16},      {4, 4, 4},     {15, 1, 1},    {16, 0, 0},           {13, 4, none},
        {16, 1, none},    {17, 0, none}, {0, 17, none}, {~0ull - 1, 4, none}, {4, ~0ull - 1, none},
        {~0ull, 1, none},
    };
    for (const Case& c : cases) {
        char into[32];
        // The fill byte does not occur in the data, so a refused read that copied something would
        // show at into[0].
        std::memset(into, '.', sizeof(into));
        EXPECT_EQ(raw.Read(c.offset, into, c.length), c.answer) << c.offset << "+" << c.length;
        if (c.answer == none) {
            EXPECT_EQ(into[0], '.') << "a refused read copies nothing";
        } else if (c.length != 0) {
            EXPECT_EQ(std::string(into, static_cast<std::size_t>(c.length)),
                      std::string("0123456789abcdef")
                          .substr(static_cast<std::size_t>(c.offset),
                                  static_cast<std::size_t>(c.length)));
        }
    }
}

TEST(CRawFile, OptionsOfTheDiskAndArrayKinds) {
    // This path is never opened: the options are answered without any data.
    CRawFileOnDisk disk("/nonexistent", 1, 0);
    CRawFileFromImageArray array(bytes_of("x"));
    for (CRawFile* raw : {static_cast<CRawFile*>(&disk), static_cast<CRawFile*>(&array)}) {
        // Indexed by option number, 0 to 6. Beyond the table, a large number is permitted and a
        // negative one is not.
        const bool expected[] = {true, true, false, false, false, true, true};
        for (int option = 0; option <= 6; ++option)
            EXPECT_EQ(raw->Permits(option), expected[option]) << option;
        EXPECT_TRUE(raw->Permits(1000));
        EXPECT_FALSE(raw->Permits(-1));
    }
}

TEST(CRawFileFromImageArray, ReadsItsImage) {
    CRawFileFromImageArray raw(bytes_of("0123456789abcdef"));
    EXPECT_TRUE(raw.Open());
    EXPECT_EQ(raw.Size(), 16u);
    EXPECT_EQ(raw.Time(), 0u);
    EXPECT_STREQ(raw.Name(), "<< ELF loaded from memory image >>");
    check_reads(raw);
    // Neither closing nor releasing drops the image.
    EXPECT_TRUE(raw.Close());
    raw.Release();
    char c = 0;
    EXPECT_EQ(raw.Read(15, &c, 1), 1u);
    EXPECT_EQ(c, 'f');
    std::ostringstream out;
    raw.Print(out);
    EXPECT_EQ(out.str(), "virtual file from image");
}

TEST(CRawFileFromImageArray, SizeBeyondTheImageIsCutToIt) {
    // The claimed size of 1000 gives way to the 16 bytes present. In the other direction a smaller
    // size wins: of the 19 bytes below just 16 can be read, and XYZ stays out of reach.
    CRawFileFromImageArray raw(bytes_of("0123456789abcdef"), 1000);
    EXPECT_EQ(raw.Size(), 16u);
    check_reads(raw);
    CRawFileFromImageArray shorter(bytes_of("0123456789abcdefXYZ"), 16);
    EXPECT_EQ(shorter.Size(), 16u);
    check_reads(shorter);
    CRawFileFromImageArray none(nullptr, 16);
    char c;
    EXPECT_EQ(none.Size(), 0u);
    // Without an image even an empty read at offset 0 fails, whereas an empty read at the end of a
    // real image answers 0.
    EXPECT_EQ(none.Read(0, &c, 0), CRawFile::read_failed);
}

TEST(CRawFileOnDisk, ReadsTheOpenFile) {
    test_support::scratch_directory dir;
    // The backslash is an ordinary character in a POSIX file name, so this creates one file
    // directly in the scratch directory. Name() shows it with a slash, yet no file of that
    // spelling exists, so opening has to use the path as it was given.
    const std::string path = dir.path() + "sub\\file.bin";
    write_file(path, "0123456789abcdef");
    CRawFileOnDisk raw(path, 16, 1234);
    char c;
    EXPECT_EQ(raw.Read(0, &c, 1), CRawFile::read_failed) << "no data before Open";
    EXPECT_STREQ(raw.Name(), "");
    ASSERT_TRUE(raw.Open());
    EXPECT_EQ(raw.Size(), 16u);
    // The time is the one handed to the constructor, not the modification time of the file just
    // written.
    EXPECT_EQ(raw.Time(), 1234u);
    EXPECT_EQ(raw.Name(), dir.path() + "sub/file.bin");
    EXPECT_EQ(raw.Directory(), working_directory());
    check_reads(raw);
    std::ostringstream out;
    raw.Print(out);
    EXPECT_EQ(out.str(), dir.path() + "sub/file.bin\n");
    // The data is the file's as it was opened: one written anew under the same name (as linkers
    // and editors replace their files) is not seen.
    const std::string next = dir.path() + "next.bin";
    write_file(next, "XXXXXXXXXXXXXXXX");
    // The rename puts another file under the name, while the open one lives on until it is closed.
    // That is why '0' is read before Close and 'X' after the second Open.
    ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
    EXPECT_EQ(raw.Read(0, &c, 1), 1u);
    EXPECT_EQ(c, '0');
    EXPECT_TRUE(raw.Close());
    EXPECT_EQ(raw.Read(0, &c, 1), CRawFile::read_failed);
    ASSERT_TRUE(raw.Open());
    EXPECT_EQ(raw.Read(0, &c, 1), 1u);
    EXPECT_EQ(c, 'X');
    raw.Release();
    EXPECT_FALSE(raw.HasData());
    EXPECT_EQ(raw.Read(0, &c, 1), CRawFile::read_failed);
}

// Opening reads nothing: a file far larger than memory is opened at once and read where asked.
TEST(CRawFileOnDisk, LargeFileIsReadWhereAsked) {
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "sparse.bin";
    const std::uint64_t size = std::uint64_t(64) << 30;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Writing just the last 4 bytes leaves a hole before them, so the 64 GiB file takes almost
        // no disk space. The hole reads as zeros.
        ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(size - 4)), 4);
        ::close(fd);
    }
    CRawFileOnDisk raw(path, size, 0);
    ASSERT_TRUE(raw.Open());
    char into[8] = {};
    EXPECT_EQ(raw.Read(size - 6, into, 6), 6u);
    // The length is passed explicitly because the text begins with null bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(into, 6), std::string("\0\0tail", 6));
    EXPECT_EQ(raw.Read(size - 3, into, 4), CRawFile::read_failed);
}

// A file changed while it is open is no longer read: its bytes would mix the two versions.
TEST(CRawFileOnDisk, FileChangedAfterOpeningIsNoLongerRead) {
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "file.bin";
    // Both times are pinned so that the rewrite below can move them by just 100 ns within the same
    // second, with the size still 16. Comparing sizes and whole seconds would not notice that
    // change.
    const struct timespec opened[2] = {{1700000000, 100}, {1700000000, 100}};
    const struct {
        const char* what;
        // The changes are functions returning void because a failing ASSERT returns from the
        // function it stands in. It ends just the lambda, not the test.
        std::function<void()> change;
    } cases[] = {
        {"cut short", [&] { ASSERT_EQ(::truncate(path.c_str(), 8), 0); }},
        {"grown", [&] { std::ofstream(path, std::ios::app) << "more"; }},
        {"rewritten, same size",
         [&] {
             write_file(path, "XXXXXXXXXXXXXXXX");
             const struct timespec later[2] = {{1700000000, 200}, {1700000000, 200}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
         }},
        {"touched", [&] { ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round restores the contents and the times, since the round before left the file
        // changed.
        write_file(path, "0123456789abcdef");
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), opened, 0), 0);
        CRawFileOnDisk raw(path, 16, 0);
        ASSERT_TRUE(raw.Open());
        char into[16];
        ASSERT_EQ(raw.Read(0, into, 4), 4u);
        c.change();
        EXPECT_EQ(raw.Read(0, into, 4), CRawFile::read_failed);
        EXPECT_EQ(raw.Read(12, into, 4), CRawFile::read_failed);
        // Opened again, it is the new file that is read.
        ASSERT_EQ(raw.Close(), true);
        // Only "cut short" begins with 'c', and its file has 8 bytes left, so a recorded size of
        // 16 would make Open fail. The grown file has 20 bytes, and recording 16 of them is
        // accepted.
        const std::uint64_t size = c.what[0] == 'c' ? 8 : 16;
        CRawFileOnDisk again(path, size, 0);
        ASSERT_TRUE(again.Open());
        EXPECT_EQ(again.Read(0, into, 4), 4u);
    }
}

TEST(CRawFileOnDisk, ReadsOnlyTheRecordedSize) {
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "longer.bin";
    // The file has 21 bytes but 16 are recorded, so check_reads must find the end at 16 and see
    // nothing of GROWN.
    write_file(path, "0123456789abcdefGROWN");
    CRawFileOnDisk raw(path, 16, 0);
    ASSERT_TRUE(raw.Open());
    check_reads(raw);
}

TEST(CRawFileOnDisk, OpenFailsWithoutTheRecordedBytes) {
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "file.bin";
    write_file(path, "0123456789");
    // Missing, empty, or shrunk after its size was taken: no data.
    struct Case {
        std::string path;
        std::uint64_t size;
    };
    write_file(dir.path() + "empty.bin", "");
    // The file at path holds 10 bytes, so 11 is one too many. A recorded size of 0 fails even
    // though that file has contents, and a directory fails as well.
    const Case cases[] = {{dir.path() + "missing.bin", 4},
                          {dir.path() + "empty.bin", 0},
                          {path, 11},
                          {path, 0},
                          {dir.path(), 4}};
    for (const Case& c : cases) {
        CRawFileOnDisk raw(c.path, c.size, 0);
        EXPECT_FALSE(raw.Open()) << c.path << " " << c.size;
        EXPECT_FALSE(raw.HasData());
        EXPECT_STREQ(raw.Name(), "");
        char byte;
        EXPECT_EQ(raw.Read(0, &byte, 1), CRawFile::read_failed);
    }
}

// A pipe delivers the file in pieces: the open waits for all of them, and fails when the writer
// stops short.
TEST(CRawFileOnDisk, PipeIsReadUntilTheRecordedSizeHasArrived) {
    test_support::scratch_directory dir;
    const std::string fifo = dir.path() + "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "complete" : "short");
        // The writer needs its own thread, because opening a pipe for writing blocks until the
        // other end is opened for reading.
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const char* pieces[] = {"0123", "456789", "abcdef"};
            // The three pieces make 4 + 6 + 6 = 16 bytes. Without the last one 10 arrive, and
            // closing the descriptor then tells the reader that no more will come.
            for (int i = 0; i < (complete ? 3 : 2); ++i) {
                ASSERT_EQ(::write(fd, pieces[i], std::strlen(pieces[i])),
                          static_cast<ssize_t>(std::strlen(pieces[i])));
                // The pause makes it likely that the pieces arrive in separate reads instead of as
                // one block.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(fd);
        });
        CRawFileOnDisk raw(fifo, 16, 0);
        // The result is kept and checked after the join: leaving the scope with the thread still
        // joinable would terminate the program.
        const bool opened = raw.Open();
        writer.join();
        EXPECT_EQ(opened, complete);
        if (complete) {
            // The writer is gone by now and a pipe cannot be read twice, so these reads at
            // arbitrary offsets must come from bytes kept by Open.
            check_reads(raw);
        } else {
            EXPECT_FALSE(raw.HasData());
        }
    }
}

} // namespace
