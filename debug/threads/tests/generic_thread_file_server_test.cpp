/*
 * Checks how a thread owns its file server, when it consults it and which thread keeps the list of
 * asserts passed over. A recording server stands in for a real one and writes each request into a
 * log shared with the fixture, so a test installs a server, drives the thread and compares the
 * log. The thread takes ownership on installation, and the tests keep a raw pointer only to switch
 * the server's answers while it is installed. The last test needs no recording server: it adds
 * child threads of several kinds and looks at the asserts from both parent and child.
 */
#include "debug/threads/generic_thread.h"

#include "debug/tests/support/test_target.h"
#include "debug/threads/no_file_server.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_test::fixed_size_thread;
using xq_test::model_comms;
using xq_test::model_thread;

// A server of the tests that can be inactive, handles the request at the PC on request, and
// records what the thread asked of it in a log that outlives it.
class recording_server : public NoFileServer {
public:
    explicit recording_server(std::shared_ptr<std::vector<std::string>> log, std::string name)
        : NoFileServer(nullptr), log(std::move(log)), name(std::move(name)) {}
    // The server holds its own share of the log, so the log is still alive here, and the fixture's
    // share lets a test read this entry afterwards.
    ~recording_server() override { log->push_back(name + " destroyed"); }

    // This switch decides whether the thread passes command lines and skip requests on to the
    // server.
    bool IsInitialised() override { return active; }
    void Poll() override { log->push_back(name + " Poll"); }
    std::string SetCommandLine(const std::string& commandLine) override {
        log->push_back(name + " SetCommandLine " + commandLine);
        return "";
    }
    // True tells the thread that the request at the PC has been dealt with, so it leaves the PC
    // alone.
    bool PrepareRun(FileServerRunState&) override {
        log->push_back(name + " PrepareRun");
        return handlesRequest;
    }

    bool active = true;
    bool handlesRequest = false;
    std::shared_ptr<std::vector<std::string>> log;
    std::string name;
};

class ThreadFileServerTest : public ::testing::Test {
protected:
    // Servers made here write to the same log, which therefore shows the order of events across a
    // replacement.
    std::unique_ptr<recording_server> Server(const std::string& name) {
        return std::unique_ptr<recording_server>(new recording_server(log, name));
    }

    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    // Must stay below comms: members are initialised in the order of declaration, and the thread
    // is built from comms.
    model_thread thread{comms};
};

TEST_F(ThreadFileServerTest, AThreadStartsWithTheServerThatServesNothing) {
    FileServer& server = thread.GetFileServer();
    EXPECT_NE(dynamic_cast<NoFileServer*>(&server), nullptr);
    // The thread's own server, not a copy.
    EXPECT_EQ(&thread.GetFileServer(), &server);
    // With no arguments to pass there is nothing to refuse, so the default server's lack of
    // support is not reported.
    EXPECT_EQ(thread.SetCommandLine(""), "");
    EXPECT_EQ(thread.SetCommandLine("prog -v"),
              "The file server does not support command line arguments");
    EXPECT_FALSE(thread.HasAsserts());
}

TEST_F(ThreadFileServerTest, ReplacingTheServerDestroysTheOldOne) {
    auto first = Server("first");
    // Taken before the move empties the unique_ptr. It is compared only while the thread still
    // owns the server.
    recording_server* firstServer = first.get();
    thread.SetFileServer(std::move(first));
    EXPECT_EQ(&thread.GetFileServer(), firstServer);
    // The server replaced here was the default one, which does not write to this log.
    EXPECT_TRUE(log->empty());
    thread.SetFileServer(Server("second"));
    EXPECT_EQ(*log, (std::vector<std::string>{"first destroyed"}));
    EXPECT_THROW(thread.SetFileServer(nullptr), std::invalid_argument);
    // The refused replacement left the second in place.
    EXPECT_EQ(static_cast<recording_server&>(thread.GetFileServer()).name, "second");
}

TEST_F(ThreadFileServerTest, TheCommandLineReachesOnlyAnActiveServer) {
    auto server = Server("s");
    recording_server* installed = server.get();
    thread.SetFileServer(std::move(server));
    EXPECT_EQ(thread.SetCommandLine("prog a b"), "");
    installed->active = false;
    EXPECT_EQ(thread.SetCommandLine("prog a b"),
              "Setting the command line failed. The file server has not been initialised");
    // One entry for two calls: the second was turned down before it reached the server.
    EXPECT_EQ(*log, (std::vector<std::string>{"s SetCommandLine prog a b"}));
}

TEST_F(ThreadFileServerTest, ConnectionsThatProcessStateTellTheServer) {
    thread.SetFileServer(Server("s"));
    const struct {
        bool stateProcessing;
        std::uint8_t enabled;
        // The number of log entries expected from opening and closing the connection. It is 1 only
        // when the connection processes state and the server is enabled.
        int told;
    } cases[] = {{true, 1, 1}, {false, 1, 0}, {true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stateProcessing) + " " + std::to_string(c.enabled));
        log->clear();
        thread.SetFileServerEnabled(c.enabled);
        {
            ThreadConnection connection(thread, c.stateProcessing);
            ASSERT_TRUE(connection.IsConnected());
            // A nested connection opens nothing new and says nothing.
            ThreadConnection inner(thread, true);
        }
        // In the second row the nested connection asks for state processing and the outer one does
        // not, yet the count stays 0: the outermost connection decides.
        EXPECT_EQ(log->size(), std::size_t(c.told));
    }
    // An OS thread's connection leaves its server alone.
    STPID software = thread.id();
    // A nonzero software thread number is what makes this an OS thread, on the same comms as the
    // fixture's thread.
    software.softwareThread = 1;
    model_thread osThread(comms, software);
    osThread.SetFileServer(Server("os"));
    log->clear();
    {
        ThreadConnection connection(osThread, true);
        ASSERT_TRUE(connection.IsConnected());
    }
    EXPECT_TRUE(log->empty());
}

TEST_F(ThreadFileServerTest, AnInstructionSkipLetsTheServerAnswerFirst) {
    fixed_size_thread fixed(comms);
    comms->pc = 0x80001000;
    // The default server handles nothing, so the PC moves on.
    ASSERT_TRUE(fixed.SkipInstructionAtPC());
    EXPECT_EQ(comms->registers.at(fixed_size_thread::kPC).to_uint64(), 0x80001004u);

    auto server = Server("s");
    recording_server* installed = server.get();
    fixed.SetFileServer(std::move(server));
    installed->handlesRequest = true;
    // Emptied so that a PC entry found afterwards could come only from the next skip.
    comms->registers.clear();
    EXPECT_TRUE(fixed.SkipInstructionAtPC());
    EXPECT_EQ(comms->registers.count(fixed_size_thread::kPC), 0u);
    EXPECT_EQ(*log, (std::vector<std::string>{"s PrepareRun"}));

    // An inactive server is not asked (it only hears of the connections made).
    installed->active = false;
    log->clear();
    ASSERT_TRUE(fixed.SkipInstructionAtPC());
    // Counts one kind of entry rather than comparing the whole log, since connections may add
    // entries of their own.
    EXPECT_EQ(std::count(log->begin(), log->end(), "s PrepareRun"), 0);
    // The same result as the first skip: it started from 0x80001000 again and added the 4 bytes of
    // one instruction.
    EXPECT_EQ(comms->registers.at(fixed_size_thread::kPC).to_uint64(), 0x80001004u);
}

// Asserts passed over belong to the thread that owns the breakpoints: an OS thread that shares
// its parent's breakpoints shares its parent's asserts.
TEST(ThreadAsserts, AreKeptByTheThreadThatOwnsTheBreakpoints) {
    xq_test::one_core_target made;
    CGenericTarget& target = made.target;
    xq_test::recording_logger& logger = made.logger;
    CGenericThread& parent = *target.GetThread(0);

    const struct {
        const char* name;
        std::uint32_t osKind;
        std::uint32_t flags;
        std::uint16_t software;
        std::uint16_t tc;
        // True where the child shares the parent's breakpoints, so that one collection of asserts
        // serves both.
        bool parentKeeps;
    } cases[] = {
        {"RTOS thread", 3, 0, 1, 0, true},
        {"Linux kernel thread", COSInfo::kLinux, CGenericTarget::kKernelThread, 2, 0, true},
        {"Linux user thread", COSInfo::kLinux, 0, 3, 0, false},
        {"thread context", COSInfo::kThreadContext, 0, 0, 2, true},
        {"child thread", COSInfo::kChildThread, 0, 4, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child takes its kind from the parent, so this comes before AddChildThread; the check
        // of the child's kind below guards that.
        parent.osInfo().osKind = c.osKind;
        STPID id = parent.id();
        id.softwareThread = c.software;
        id.tc = c.tc;
        CGenericThread* child = target.AddChildThread(id, parent, c.flags, 0, "t", logger);
        ASSERT_NE(child, nullptr);
        ASSERT_EQ(child->osInfo().osKind, c.osKind);

        // Whichever thread is named, the owner's sets take the entry.
        FileServer::SuppressAssert(*child, {"Main.C", 7});
        // File names match without regard to case, since "Main.C" was entered and "main.c" is
        // found. The line number must match too: 8 is not found.
        EXPECT_TRUE(child->HasAsserts());
        EXPECT_EQ(parent.HasAsserts(), c.parentKeeps);
        EXPECT_TRUE(FileServer::IsAssertSuppressed(*child, {"main.c", 7}));
        EXPECT_FALSE(FileServer::IsAssertSuppressed(*child, {"main.c", 8}));
        EXPECT_EQ(FileServer::IsAssertSuppressed(parent, {"main.c", 7}), c.parentKeeps);
        // The same question from the other side: an address entered through the parent is visible
        // from the child only if they share.
        FileServer::SuppressAssertAddress(parent, TargetAddress(0x100, 1));
        EXPECT_EQ(FileServer::IsAssertAddressSuppressed(*child, TargetAddress(0x100, 1)),
                  c.parentKeeps);
        child->ResetAsserts();
        EXPECT_FALSE(child->HasAsserts());
        // The parent's address stays unless the child's reset reached the parent's sets.
        EXPECT_EQ(parent.HasAsserts(), !c.parentKeeps);
        // The parent lives through the whole loop. Where it keeps its own asserts, its address
        // entry is still there and would spoil the next row's check.
        parent.ResetAsserts();
        target.RemoveThread(id);
    }
    // A hardware thread keeps its own.
    parent.osInfo().osKind = 3;
    // Even with an OS kind set, a thread that has no parent to share with is its own owner.
    FileServer::SuppressAssert(parent, {"a.c", 1});
    EXPECT_TRUE(parent.HasAsserts());
    parent.ResetAsserts();
    EXPECT_FALSE(parent.HasAsserts());
}

} // namespace
