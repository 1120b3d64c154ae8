// Two debugger processes on one XQ-sim: each connects the probe through a facade of its own
// (facade_peer), and the probe's cross-process lock orders them. While one keeps a thread
// connected the other waits for the registry lock; with exclusive acquisition the second is
// refused the probe until the first lets it go, by disconnecting or by dying. A process keeps
// what it read of a halted thread between its calls, yet never past another process's use of
// the probe: a thread the other set running reads as running.

#include "debug/comms/probe_lock.h"
#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef XQ_FACADE_PEER
const char* const peer_file = XQ_FACADE_PEER;
#else
const char* const peer_file = nullptr;
#endif
#ifdef XQ_FACADE_BOARD_PROGRAMS
const char* const programs_folder = XQ_FACADE_BOARD_PROGRAMS;
#else
const char* const programs_folder = nullptr;
#endif

constexpr const char* kInUse = "is already in use by another process";

class FacadeProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (peer_file == nullptr || programs_folder == nullptr || !xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim, the board or the facade's peer are not built here";
        }
        Serve(1);
    }

    // Serves a board of as many MIPS32 cores, in place of the one served before.
    void Serve(int cores) {
        server.reset();
        std::vector<std::string> arguments;
        for (int core = 0; core < cores; ++core) {
            arguments.insert(arguments.end(), {"--tap", "mips32,endian=big"});
        }
        arguments.insert(arguments.end(),
                         {"--elf", std::string(programs_folder) + "/facade_board_be.elf"});
        server = std::make_unique<xq_sim_probe::served_probe>(arguments, "facade peers");
    }

    // Whether this process could take the probe's cross-process lock now: one attempt.
    std::string SeenFromThisProcess() const {
        recursive_mutex mutex(ProbeLockName(VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1")),
                              scratch.path());
        try {
            RecursiveLock<zel::named_mutex> lock(mutex.mutex, mutex.count, 0);
            return "free";
        } catch (const CVrellLockFail&) {
            return "busy";
        }
    }

    // A facade_peer process with its tag; exclusive: it asks for exclusive acquisition.
    std::unique_ptr<test_support::peer_program> Peer(const std::string& tag, bool exclusive) {
        ipc::process::argument_list arguments{peer_file,
                                              "--port",
                                              server->options().at("tcp-port"),
                                              "--owner",
                                              xq_sim_probe::host_identity,
                                              "--lock-dir",
                                              scratch.path(),
                                              "--order",
                                              OrderFile(),
                                              "--tag",
                                              tag};
        if (exclusive) {
            arguments.push_back("--exclusive");
        }
        auto peer = std::make_unique<test_support::peer_program>(
            arguments, scratch.path(),
            test_support::environment_from(test_support::environment_with(
                {"HOME=" + scratch.path(), "ZELKIN_USER_CONFIG=" + scratch.path()})));
        peer->wait_for("ready");
        return peer;
    }

    // Sends a command and returns the rest of the answer line that starts with answer.
    static std::string Tell(test_support::peer_program& peer, const std::string& command,
                            const std::string& answer) {
        peer.send(command + "\n");
        return peer.wait_for(answer);
    }

    // "connected <targets>" or "failed <text>": the text after the first word.
    static std::string ConnectAnswer(test_support::peer_program& peer) {
        peer.send("connect\n");
        for (;;) {
            const std::string line = peer.wait_for("");
            if (line.rfind("connected ", 0) == 0 || line.rfind("failed ", 0) == 0) {
                return line;
            }
            if (line.empty()) {
                return line;
            }
        }
    }

    std::string OrderFile() const { return scratch.path() + "order.txt"; }
    std::vector<std::string> Order() const {
        std::ifstream in(OrderFile());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    test_support::scratch_directory scratch;
    std::unique_ptr<xq_sim_probe::served_probe> server;
};

TEST_F(FacadeProcessesTest, TheSecondProcessWaitsWhileTheFirstKeepsAThreadConnected) {
    auto first = Peer("A", false);
    auto second = Peer("B", false);
    EXPECT_EQ(ConnectAnswer(*first), "connected 1");
    EXPECT_EQ(ConnectAnswer(*second), "connected 1");

    EXPECT_EQ(Tell(*first, "hold", "holding "), "true");
    // The second asks for the lock while the first keeps it; it gets it only once the first
    // released its thread.
    Tell(*second, "lock", "locking");
    Tell(*first, "release", "released");
    second->wait_for("locked");
    const std::vector<std::string> order = Order();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "A release");
    EXPECT_EQ(order[1], "B locked");

    // The other way round, and the first process keeps working afterwards.
    EXPECT_EQ(Tell(*second, "hold", "holding "), "true");
    Tell(*first, "lock", "locking");
    Tell(*second, "release", "released");
    first->wait_for("locked");
    const std::vector<std::string> after = Order();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[2], "B release");
    EXPECT_EQ(after[3], "A locked");
}

// Two threads of one process hold the probe: it stays locked to the other processes until the
// last of them is disconnected, whichever goes first.
TEST_F(FacadeProcessesTest, TheProbeStaysLockedUntilTheLastConnectedThreadGoes) {
    Serve(2);
    auto first = Peer("A", false);
    EXPECT_EQ(ConnectAnswer(*first), "connected 2");
    EXPECT_EQ(SeenFromThisProcess(), "free");
    for (const char* last : {"0", "1"}) {
        SCOPED_TRACE(std::string("last to go: ") + last);
        const std::string other = std::string(last) == "0" ? "1" : "0";
        EXPECT_EQ(Tell(*first, std::string("hold ") + last, "holding "), "true");
        EXPECT_EQ(Tell(*first, "hold " + other, "holding "), "true");
        EXPECT_EQ(SeenFromThisProcess(), "busy");
        Tell(*first, "release " + other, "released");
        EXPECT_EQ(SeenFromThisProcess(), "busy");
        Tell(*first, std::string("release ") + last, "released");
        EXPECT_EQ(SeenFromThisProcess(), "free");
    }
}

TEST_F(FacadeProcessesTest, AProcessKilledWhileHoldingTheLockLetsTheOtherIn) {
    auto first = Peer("A", false);
    auto second = Peer("B", false);
    EXPECT_EQ(ConnectAnswer(*first), "connected 1");
    EXPECT_EQ(ConnectAnswer(*second), "connected 1");
    EXPECT_EQ(Tell(*first, "hold", "holding "), "true");
    Tell(*second, "lock", "locking");
    // The lock dies with its process.
    first.reset();
    second->wait_for("locked");
}

TEST_F(FacadeProcessesTest, ExclusiveAcquisitionRefusesTheProbeUntilTheFirstLetsItGo) {
    enum class letting_go { disconnect, killed };
    for (letting_go way : {letting_go::disconnect, letting_go::killed}) {
        SCOPED_TRACE(way == letting_go::disconnect ? "disconnected" : "killed");
        auto first = Peer("A", true);
        auto second = Peer("B", true);
        EXPECT_EQ(ConnectAnswer(*first), "connected 1");
        const std::string refused = ConnectAnswer(*second);
        EXPECT_NE(refused.find(kInUse), std::string::npos) << refused;
        // A process that does not ask for exclusive acquisition still connects.
        {
            auto third = Peer("C", false);
            EXPECT_EQ(ConnectAnswer(*third), "connected 1");
        }
        if (way == letting_go::disconnect) {
            Tell(*first, "remove", "removed");
        } else {
            first.reset();
        }
        EXPECT_EQ(ConnectAnswer(*second), "connected 1");
        // Now the second holds it, and a newcomer is refused.
        auto fourth = Peer("D", true);
        const std::string again = ConnectAnswer(*fourth);
        EXPECT_NE(again.find(kInUse), std::string::npos) << again;
    }
}

TEST_F(FacadeProcessesTest, AThreadTheOtherProcessResumedReadsAsRunning) {
    auto first = Peer("A", false);
    auto second = Peer("B", false);
    EXPECT_EQ(ConnectAnswer(*first), "connected 1");
    EXPECT_EQ(ConnectAnswer(*second), "connected 1");
    const std::string running = "9";

    EXPECT_EQ(Tell(*first, "stop", "stopped"), "");
    const std::string halted = Tell(*first, "status", "status ");
    EXPECT_NE(halted, running);
    // Asked again, nothing changed.
    EXPECT_EQ(Tell(*first, "status", "status "), halted);
    // The other process sees the same halt, and sets the thread going.
    EXPECT_NE(Tell(*second, "status", "status "), running);
    EXPECT_EQ(Tell(*second, "run", "ran"), "");
    EXPECT_EQ(Tell(*first, "status", "status "), running);

    // And the other way round: the second stops it, the first sees the halt.
    EXPECT_EQ(Tell(*second, "stop", "stopped"), "");
    EXPECT_NE(Tell(*first, "status", "status "), running);
    EXPECT_EQ(Tell(*first, "run", "ran"), "");
    EXPECT_EQ(Tell(*second, "status", "status "), running);
}

} // namespace
