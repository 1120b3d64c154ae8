// The host files and find handles of a target's threads, read back through the host's own calls.

#include "debug/semihosting/file_server_file_system.h"
#include "debug/semihosting/file_server_finds.h"
#include "debug/threads/file_server.h"
#include "debug/threads/file_server_paths.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsOpen(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

// The text of the FileServerError a call throws, with its errno and result.
template <typename Call>
std::string Refusal(Call call, int number) {
    try {
        call();
    } catch (const FileServerError& error) {
        EXPECT_EQ(error.number(), number);
        EXPECT_EQ(error.result(), -1);
        return error.what();
    }
    ADD_FAILURE() << "nothing was refused";
    return std::string();
}

std::string Expected(const std::string& reason, int number) {
    return "FileServerError : " + reason + " : errno = " + std::to_string(number) + " : " +
           std::strerror(number);
}

class FileServerFileSystemTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) { return scratch.path() + name; }

    test_support::scratch_directory scratch;
    FileServerFileSystem files;
};

TEST_F(FileServerFileSystemTest, ADescriptorServesTheThreadsOfItsMask) {
    // Thread 1 with no affinity bits: mask 2, thread 2 refused.
    const int own = files.Open(File("own"), 0x20 | 0x2, 0x600, 1);
    EXPECT_EQ(files.Files().at(own).affinity, 2u);
    files.CheckAccess(own, 1);
    EXPECT_EQ(Refusal([&] { files.CheckAccess(own, 2); }, EBADF),
              Expected("File handle (" + std::to_string(own) +
                           ") does not have thread affinity (2) set for this thread (2)",
                       EBADF));
    // Thread 33 is thread 1's bit.
    files.CheckAccess(own, 33);

    // Bits 16 to 19 = 3: threads 0 and 1 share it until both let go.
    const int shared = files.Open(File("shared"), 0x30000 | 0x20 | 0x1, 0x600, 0);
    EXPECT_EQ(files.Files().at(shared).affinity, 3u);
    files.CheckAccess(shared, 1);
    files.ReleaseThread(0);
    EXPECT_TRUE(IsOpen(shared));
    files.CheckAccess(shared, 1);
    EXPECT_THROW(files.CheckAccess(shared, 0), FileServerError);
    files.ReleaseThread(1);
    EXPECT_FALSE(IsOpen(shared));
    EXPECT_FALSE(IsOpen(own));
    EXPECT_TRUE(files.Files().empty());

    // Threads 32 and 0 share bit 0; 0 is never in the table.
    const int zero = files.Open(File("zero"), 0x20, 0x600, 32);
    files.CheckAccess(zero, 0);
    EXPECT_EQ(Refusal([&] { files.CheckAccess(0, 0); }, EBADF),
              Expected("Invalid file handle (0)", EBADF));
    files.Close(zero, 0);
    EXPECT_FALSE(IsOpen(zero));
    EXPECT_EQ(Refusal([&] { files.Close(zero, 0); }, EBADF),
              Expected("Invalid file handle (" + std::to_string(zero) + ")", EBADF));
}

TEST_F(FileServerFileSystemTest, OpenFlagsAndModeReachTheHostBitByBit) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const struct {
        int flags;
        int mode;
        int accessMode;
        bool append;
        unsigned permissions;
    } cases[] = {
        {0x20, 0x400, O_RDONLY, false, 0400},
        {0x21, 0x200, O_WRONLY, false, 0200},
        {0x22 | 0x10, 0x600, O_RDWR, true, 0600},
        // Every other mode bit grants nothing; 0x200 among the flags changes nothing.
        {0x23 | 0x200, 0xFFFF & ~0x600, O_RDWR, false, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string path = File("f" + std::to_string(n++));
        const int descriptor = files.Open(path, c.flags, c.mode, 0);
        const int host = ::fcntl(descriptor, F_GETFL);
        EXPECT_EQ(host & O_ACCMODE, c.accessMode);
        EXPECT_EQ((host & O_APPEND) != 0, c.append);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.permissions & ~mask);
        files.Close(descriptor, 0);
    }
    // Exclusive creation of a file that is there, and a missing file without creation.
    EXPECT_EQ(Refusal([&] { files.Open(File("f0"), 0x420, 0x600, 0); }, EEXIST),
              Expected("Failed to open " + File("f0"), EEXIST));
    EXPECT_EQ(Refusal([&] { files.Open(File("missing"), 0, 0, 0); }, ENOENT),
              Expected("Failed to open " + File("missing"), ENOENT));
    // Truncation.
    ASSERT_EQ(::truncate(File("f1").c_str(), 100), 0);
    ::chmod(File("f1").c_str(), 0600);
    files.Close(files.Open(File("f1"), 0x41, 0, 0), 0);
    struct stat status {};
    ASSERT_EQ(::stat(File("f1").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
}

TEST_F(FileServerFileSystemTest, FindHandlesBelongToTheirThread) {
    FileServerFindState state;
    state.directory = scratch.path();
    state.names = {"."};
    const int handle = FileServerFinds::Insert(state);
    files.AddFind(0, FileServerFinds::Hold(handle));
    EXPECT_EQ(files.LookupFind(handle, 0).get(), handle);
    EXPECT_EQ(
        Refusal([&] { files.LookupFind(handle, 1); }, EBADF),
        Expected("Warning: Invalid find handle (" + std::to_string(handle) + ") supplied.", EBADF));
    EXPECT_EQ(FileServerFinds::Table().count(handle), 1u);
    // Releasing the thread drops its find states.
    files.ReleaseThread(0);
    EXPECT_EQ(FileServerFinds::Table().count(handle), 0u);
    EXPECT_THROW(files.LookupFind(handle, 0), FileServerError);
}

// The stat block against the host's own status of a file, each field decoded here.
TEST(FileServerStatBlock, CarriesTheHostStatusInTheTargetsByteOrder) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "s";
    const int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "0123456789", 10), 10);
    ::close(descriptor);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big);
        std::vector<std::uint8_t> block(7, 0xEE);
        FileServer::EncodeStatBlock(status, big, block);
        ASSERT_EQ(block.size(), 60u);
        const auto field = [&](std::size_t offset, std::size_t width) {
            std::uint64_t value = 0;
            for (std::size_t n = 0; n < width; ++n) {
                const std::uint8_t byte = block[offset + (big ? width - 1 - n : n)];
                value |= std::uint64_t(byte) << (8 * n);
            }
            return value;
        };
        // The block's fields are as wide as the target's stat record has them (16-bit device,
        // inode, owner and group, 32-bit times): the host's values are taken to those widths.
        EXPECT_EQ(field(0, 2), status.st_dev & 0xFFFF);
        EXPECT_EQ(field(2, 2), status.st_ino & 0xFFFF);
        EXPECT_EQ(field(4, 4), 0100644u);
        EXPECT_EQ(field(8, 2), 1u);
        EXPECT_EQ(field(10, 2), status.st_uid & 0xFFFF);
        EXPECT_EQ(field(12, 2), status.st_gid & 0xFFFF);
        EXPECT_EQ(field(14, 2), 0u);
        EXPECT_EQ(field(16, 4), 10u);
        EXPECT_EQ(field(20, 4), std::uint64_t(status.st_atime) & 0xFFFFFFFF);
        EXPECT_EQ(field(28, 4), std::uint64_t(status.st_mtime) & 0xFFFFFFFF);
        EXPECT_EQ(field(36, 4), std::uint64_t(status.st_ctime) & 0xFFFFFFFF);
        for (const std::size_t zero : {24u, 32u, 40u, 44u, 48u, 52u, 56u}) {
            EXPECT_EQ(field(zero, 4), 0u) << zero;
        }
    }
    // st_mode 0x81A4 on a big-endian target: 00 00 81 A4 at offset 4.
    struct stat mode {};
    mode.st_mode = 0x81A4;
    std::vector<std::uint8_t> block;
    FileServer::EncodeStatBlock(mode, true, block);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 4, block.begin() + 8),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x81, 0xA4}));
}

} // namespace
