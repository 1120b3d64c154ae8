// Texts the file server reads from target memory: paths of a given length, or of the default
// length up to a NUL, where the memory may end soon after the text.

#include "debug/semihosting/file_server_request.h"

#include "debug/targets/target.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace {

class FileServerStringsTest : public ::testing::Test {
protected:
    FileServerStringsTest() {
        const std::string text = "a/b\nc";
        for (std::size_t n = 0; n < text.size(); ++n) {
            made.comms->memory[0x1000 + n] = static_cast<std::uint8_t>(text[n]);
        }
        made.comms->memory[0x1000 + text.size()] = 0;
        // Memory ends shortly after the text.
        made.comms->unmapped = {{0x1010, 0x100000}};
    }
    CGenericThread& Thread() { return *made.target.GetThread(0); }

    xq_test::one_core_target made;
};

TEST_F(FileServerStringsTest, ADefaultLengthTextMayEndBeforeTheMemoryDoes) {
    ThreadConnection connection(Thread(), false);
    const TargetAddress at(0x1000, TargetAddress::kind_32);
    // Up to the NUL, though 8192 bytes were asked for and the memory ends at 0x1010.
    EXPECT_EQ(file_server::ReadTargetString(Thread(), at, 0), "a/b\nc");
    // A given length is read whole; cut at the NUL or at the length.
    EXPECT_EQ(file_server::ReadTargetString(Thread(), at, 3), "a/b");
    EXPECT_EQ(file_server::ReadTargetString(Thread(), at, 16), "a/b\nc");
    // A text in memory the target lacks fails as a memory failure, not as a request error.
    const TargetAddress missing(0x2000, TargetAddress::kind_32);
    for (const std::uint32_t length : {0u, 4u}) {
        try {
            file_server::ReadTargetString(Thread(), missing, length);
            ADD_FAILURE() << "read " << length;
        } catch (const FileServerError&) {
            ADD_FAILURE() << "a memory failure became a request error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Error:: failed to read argment. ", 0), 0u)
                << error.what();
        }
        EXPECT_EQ(file_server::ReadTargetStringOrEmpty(Thread(), missing, length), "");
    }
    // Above 8192 bytes the length is refused before anything is read.
    try {
        file_server::ReadTargetString(Thread(), at, 8193);
        ADD_FAILURE() << "a length above 8192 was read";
    } catch (const FileServerError& error) {
        EXPECT_EQ(error.number(), ENAMETOOLONG);
    }
}

TEST_F(FileServerStringsTest, APathTextBecomesAHostPathBelowTheRoot) {
    ThreadConnection connection(Thread(), false);
    FileServerSettings& settings = made.target.GetFileServerSettings();
    settings.root = "/srv/root";
    settings.currentDirectory = "/work";
    // The newline names a space.
    const FileServerPaths paths =
        file_server::MapTargetPath(Thread(), TargetAddress(0x1000, TargetAddress::kind_32), 0);
    EXPECT_EQ(paths.first, "/srv/root/work/a/b c");
    EXPECT_EQ(paths.second, "/work/a/b c");
    made.comms->memory[0x1000] = 0;
    try {
        file_server::MapTargetPath(Thread(), TargetAddress(0x1000, TargetAddress::kind_32), 0);
        ADD_FAILURE() << "an empty path was mapped";
    } catch (const FileServerError& error) {
        EXPECT_EQ(error.number(), ENOENT);
        EXPECT_EQ(std::string(error.what()),
                  "FileServerError : Invalid path specified : errno = 2 : No such file or "
                  "directory");
    }
}

} // namespace
