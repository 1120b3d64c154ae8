#include "debug/threads/file_server.h"

#include "debug/threads/no_file_server.h"

#include <gtest/gtest.h>

namespace {

TEST(FileServer, KeepsTheAssertsPassedOverBySourcePositionAndAddress) {
    NoFileServer server(nullptr);
    EXPECT_FALSE(server.HasSuppressedAsserts());

    server.SuppressAssert({"Main.c", 12});
    const struct {
        const char* file;
        int line;
        bool suppressed;
    } positions[] = {
        {"Main.c", 12, true},   {"main.C", 12, true},   {"MAIN.C", 12, true}, {"Main.c", 13, false},
        {"Main.c", -12, false}, {"Main.cc", 12, false}, {"ain.c", 12, false},
    };
    for (const auto& p : positions) {
        EXPECT_EQ(server.IsAssertSuppressed({p.file, p.line}), p.suppressed)
            << p.file << ":" << p.line;
    }
    EXPECT_TRUE(server.HasSuppressedAsserts());
    // A file differing only in case is the same assert: nothing changes.
    server.SuppressAssert({"MAIN.c", 12});
    server.ClearSuppressedAsserts();
    EXPECT_FALSE(server.IsAssertSuppressed({"Main.c", 12}));
    EXPECT_FALSE(server.HasSuppressedAsserts());

    const TargetAddress address(0x80002000, TargetAddress::kind_32);
    server.SuppressAssertAddress(address);
    EXPECT_TRUE(server.HasSuppressedAsserts());
    EXPECT_TRUE(server.IsAssertAddressSuppressed(address));
    EXPECT_FALSE(
        server.IsAssertAddressSuppressed(TargetAddress(0x80002004, TargetAddress::kind_32)));
    server.ClearSuppressedAsserts();
    EXPECT_FALSE(server.IsAssertAddressSuppressed(address));
    EXPECT_FALSE(server.HasSuppressedAsserts());
}

} // namespace
