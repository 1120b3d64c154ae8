#include "debug/threads/file_server.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/no_file_server.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

// The sets of a thread's server, reached through the thread as every caller reaches them.
class thread_asserts {
public:
    bool HasSuppressedAsserts() { return FileServer::HasSuppressedAsserts(thread); }
    void SuppressAssert(const FileServer::AssertPosition& p) {
        FileServer::SuppressAssert(thread, p);
    }
    bool IsAssertSuppressed(const FileServer::AssertPosition& p) {
        return FileServer::IsAssertSuppressed(thread, p);
    }
    void SuppressAssertAddress(const TargetAddress& a) {
        FileServer::SuppressAssertAddress(thread, a);
    }
    bool IsAssertAddressSuppressed(const TargetAddress& a) {
        return FileServer::IsAssertAddressSuppressed(thread, a);
    }
    void ClearSuppressedAsserts() { FileServer::ClearSuppressedAsserts(thread); }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    xq_test::model_thread thread{comms};
};

TEST(FileServer, KeepsTheAssertsPassedOverBySourcePositionAndAddress) {
    thread_asserts server;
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

TEST(FileServer, KeepsACopyOfThePendingRequest) {
    NoFileServer server(nullptr);
    EXPECT_EQ(server.GetPendingRequest(), nullptr);
    FileServerRequest request;
    request.operation = 3;
    request.length = 40;
    server.StorePendingRequest(request);
    request.length = 80;
    ASSERT_NE(server.GetPendingRequest(), nullptr);
    EXPECT_EQ(server.GetPendingRequest()->length, 40);
    server.StorePendingRequest(request);
    EXPECT_EQ(server.GetPendingRequest()->length, 80);
    EXPECT_EQ(FileServer::AssertPositionText({"src/main.c", 42}), "src/main.c:42");
    EXPECT_EQ(FileServer::AssertPositionText({"", -1}), ":-1");
}

} // namespace
