// The trace memory reader's connection to a decoder, its worker and its teardown, against a
// python3 peer that listens on a loopback port (after a delay when asked), accepts the reader,
// sends the packets it is told to and reports when the reader's side of the connection closes;
// and the snapshot files, read back from a scratch directory byte by byte.

#include "scripting/handler/trace/trace_memory_reader.h"

#include "foundation/base/background_thread.h"
#include "foundation/net/tcp.h"
#include "foundation/numbers/target_address.h"
#include "foundation/tests/support/locked_text_buffer.h"
#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/handler/tests/support/raised_text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace {

using handler_test::RaisedText;

const char* const peer_script = R"(
import socket, sys, time
port, delay = int(sys.argv[1]), float(sys.argv[2])
# The port is held from the start, so no other program can take it during the delay; until
# the listen, connections to it are refused.
server = socket.socket()
# A case's peer that closed first leaves the port waiting out its time; the next case binds it.
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
print("waiting", flush=True)
time.sleep(delay)
server.listen(1)
print("listening", flush=True)
connection, _ = server.accept()
print("accepted", flush=True)
for line in sys.stdin:
    command = line.split()
    if command[0] == "word":
        connection.sendall(int(command[1]).to_bytes(4, "big"))
    elif command[0] == "close":
        connection.close()
        print("closed by peer", flush=True)
        break
    elif command[0] == "drain":
        # Waits for the reader to close its side.
        while connection.recv(4096):
            pass
        print("reader closed", flush=True)
)";

// A loopback port that nothing listens on now.
std::int32_t FreePort() {
    zel::sockets::tcp::listener probe(zel::ip_address::loopback());
    return probe.local_port().get();
}

// The worker's lines on standard output, kept while the object lives: std::cout writes into a
// buffer that the worker and the test share under a lock.
class StandardOutput {
public:
    StandardOutput() : previous_(std::cout.rdbuf(&buffer_)) {}
    ~StandardOutput() { std::cout.rdbuf(previous_); }

    std::string Text() const { return buffer_.text(); }
    // Waits until the text is all that was written; a worker that never writes it fails the
    // test after 30 seconds.
    void WaitFor(const std::string& text) const {
        for (int i = 0; i < 3000 && Text() != text; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(Text(), text);
    }

private:
    test_support::locked_text_buffer buffer_;
    std::streambuf* previous_;
};

class TraceMemoryReaderTest : public ::testing::Test {
protected:
    std::unique_ptr<test_support::peer_program> Peer(double delay) {
        auto peer = std::make_unique<test_support::peer_program>(ipc::process::argument_list{
            "/usr/bin/python3", "-c", peer_script, std::to_string(port), std::to_string(delay)});
        return peer;
    }

    std::unique_ptr<TraceMemoryReader> Reader() {
        return std::make_unique<TraceMemoryReader>(demo.facade, demo.thread, port, false,
                                                   std::string(), NoRead);
    }

    // A read that never finds the target; the tests here serve no live request.
    static bool NoRead(const TargetAddress&, std::uint32_t, std::uint8_t*) { return false; }

    handler_test::DemoHandler demo;
    const std::int32_t port = FreePort();
};

TEST_F(TraceMemoryReaderTest, APeerThatListensLateIsReached) {
    auto peer = Peer(3);
    // Nothing listens on the port for three seconds from now: the reader retries until the
    // peer does, and the peer then has its connection.
    peer->wait_for("waiting");
    auto reader = Reader();
    peer->wait_for("listening");
    peer->wait_for("accepted");
    EXPECT_EQ(reader->target(), demo.thread);
    reader.reset();
    peer->send("drain\n");
    peer->wait_for("reader closed");
}

// A loopback port held bound and not listening while the object lives: connections to it are
// refused, and no other program can start listening on it meanwhile.
class RefusingPort {
public:
    RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback port to hold");
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(socket_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::int32_t port() const { return port_; }

private:
    int socket_;
    std::int32_t port_ = 0;
};

TEST_F(TraceMemoryReaderTest, WithoutAPeerTheLastConnectionErrorAfterTenSeconds) {
    const RefusingPort refusing;
    const auto before = std::chrono::steady_clock::now();
    std::string raised = RaisedText([&] {
        TraceMemoryReader(demo.facade, demo.thread, refusing.port(), false, std::string(), NoRead);
    });
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(raised, "std::exception: ECONNREFUSED 'Connection refused'");
    EXPECT_GE(waited, std::chrono::microseconds(TraceMemoryReader::connect_deadline_microseconds));
}

TEST_F(TraceMemoryReaderTest, PortsOutsideTheTcpRangeAreRefused) {
    for (const std::int32_t bad : {0, -1, 65536, 0x10000 + 80}) {
        EXPECT_EQ(RaisedText(
                      [&] { TraceMemoryReader(demo.facade, demo.thread, bad, true, "d", NoRead); }),
                  "InvalidArgError: The port number must be between 1 and 65535")
            << bad;
    }
}

TEST_F(TraceMemoryReaderTest, TheWorkerEndsOnWhatThePeerSendsOrOnStop) {
    struct Case {
        std::string command;
        std::string printed;
        // The worker still waits when Stop comes.
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"", "", true},
        {"word 2", "Invalid packet type\n", false},
        // Stop while the request is half sent.
        {"word 1\nword 0\nword 0", "Memory source thread cancelled\n", true},
        {"close", "Connection closed by the remote host\n", false},
        // A length past the bound ends the worker before it makes any buffer.
        {"word 1\nword 0\nword 0\nword 4096\nword 4294967295",
         "Memory request too long: 4294967295 bytes\n", false},
        {"word 1\nword 0\nword 0\nword 4096\nword 16777217",
         "Memory request too long: 16777217 bytes\n", false},
    };
    for (const Case& c : cases) {
        auto peer = Peer(0);
        auto reader = Reader();
        peer->wait_for("accepted");
        StandardOutput output;
        reader->Start();
        if (!c.command.empty()) {
            peer->send(c.command + "\n");
        }
        if (!c.stopped) {
            // The worker has ended by itself once it has printed why; Stop only joins it.
            output.WaitFor(c.printed);
        } else {
            // What the peer sent has arrived before the Stop (the worker, waiting for the rest
            // of the request, gives no sign of it).
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        EXPECT_EQ(reader->Stop(), 0) << c.command;
        EXPECT_EQ(reader->Stop(), 0) << "a second Stop gives the outcome again";
        EXPECT_EQ(output.Text(), c.printed) << c.command;
    }
}

TEST_F(TraceMemoryReaderTest, StopNeedsAStartAndOneWorkerRunsAtATime) {
    auto peer = Peer(0);
    auto reader = Reader();
    peer->wait_for("accepted");
    EXPECT_EQ(RaisedText([&] { reader->Stop(); }),
              "std::exception: wait called on a default constructed future");
    StandardOutput output;
    // A worker started after a Stop waits on the connection all the same: a further Start is
    // refused while it waits, and what the peer sends then ends it.
    for (int run = 0; run < 2; ++run) {
        reader->Start();
        EXPECT_EQ(RaisedText([&] { reader->Start(); }),
                  "Error: The trace memory source thread is already running");
        EXPECT_EQ(reader->Stop(), 0);
    }
    EXPECT_EQ(output.Text(), "");
    reader->Start();
    peer->send("word 2\n");
    output.WaitFor("Invalid packet type\n");
    // A worker that has ended by itself makes way for a new one.
    reader->Start();
    EXPECT_EQ(reader->Stop(), 0);
}

TEST_F(TraceMemoryReaderTest, AStartedReaderDroppedWithoutStopStopsItsWorker) {
    auto peer = Peer(0);
    auto reader = Reader();
    peer->wait_for("accepted");
    reader->Start();
    // The worker waits on the connection; the reader's destructor wakes and joins it before
    // the connection and the signaller go, so the peer sees the connection close.
    reader.reset();
    peer->send("drain\n");
    peer->wait_for("reader closed");
}

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

std::vector<std::uint8_t> Counting(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

TEST(TraceMemorySnapshotTest, BlocksThatTouchAreSavedAsOneFileAndLoadBack) {
    test_support::scratch_directory scratch;
    const std::string directory = scratch.path().substr(0, scratch.path().size() - 1);
    TraceMemoryReader::Blocks blocks;
    blocks[0x1000] = Counting(0x10, 16);
    blocks[0x1010] = Counting(0x20, 16);
    blocks[0x2000] = Counting(0x40, 3);
    // Above 4 GiB: saved with the low half of its address only.
    blocks[0x123456789ull] = Counting(0x80, 2);
    std::ostringstream report;
    EXPECT_EQ(TraceMemoryReader::SaveBlocks(blocks, directory, report), 3u);
    // The lengths and the count print in decimal: the addresses' base is not left behind.
    EXPECT_EQ(report.str(), "    1000 : 32\n    2000 : 3\n123456789 : 2\n3 entries\n");
    report << 255;
    EXPECT_EQ(report.str().substr(report.str().size() - 3), "255");
    std::vector<std::uint8_t> joined = Counting(0x10, 16);
    const std::vector<std::uint8_t> second = Counting(0x20, 16);
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(test_support::file_contents(scratch.path() + "trace0.mem"),
              Bytes({0, 0, 0x10, 0}) + std::string(joined.begin(), joined.end()));
    EXPECT_EQ(test_support::file_contents(scratch.path() + "trace1.mem"),
              Bytes({0, 0, 0x20, 0, 0x40, 0x41, 0x42}));
    EXPECT_EQ(test_support::file_contents(scratch.path() + "trace2.mem"),
              Bytes({0x23, 0x45, 0x67, 0x89, 0x80, 0x81}));

    const TraceMemoryReader::Blocks loaded = TraceMemoryReader::LoadBlocks(directory);
    const TraceMemoryReader::Blocks expected = {
        {0x1000, joined}, {0x2000, Counting(0x40, 3)}, {0x23456789, Counting(0x80, 2)}};
    EXPECT_EQ(loaded, expected);
}

TEST(TraceMemorySnapshotTest, ShortFilesAreSkippedAndExistingFilesKept) {
    test_support::scratch_directory scratch;
    const std::string directory = scratch.path().substr(0, scratch.path().size() - 1);
    for (const std::string& bytes : {std::string(), Bytes({0}), Bytes({0, 0, 0x30})}) {
        std::ofstream(scratch.path() + "trace7.mem", std::ios::binary) << bytes;
        EXPECT_TRUE(TraceMemoryReader::LoadBlocks(directory).empty()) << bytes.size();
    }
    // Four bytes: a block of no bytes.
    std::ofstream(scratch.path() + "trace7.mem", std::ios::binary) << Bytes({0, 0, 0x30, 0});
    EXPECT_EQ(TraceMemoryReader::LoadBlocks(directory), (TraceMemoryReader::Blocks{{0x3000, {}}}));

    // A snapshot of an earlier capture stays as it was; the next number is still written.
    const std::string earlier = Bytes({0, 0, 0x50, 0, 1, 2});
    std::ofstream(scratch.path() + "trace0.mem", std::ios::binary) << earlier;
    TraceMemoryReader::Blocks blocks = {{0x1000, Counting(1, 4)}, {0x2000, Counting(5, 4)}};
    std::ostringstream report;
    EXPECT_EQ(TraceMemoryReader::SaveBlocks(blocks, directory, report), 2u);
    EXPECT_EQ(report.str(), "    1000 : 4\n    2000 : 4\n2 entries\n");
    EXPECT_EQ(test_support::file_contents(scratch.path() + "trace0.mem"), earlier);
    EXPECT_EQ(test_support::file_contents(scratch.path() + "trace1.mem"),
              Bytes({0, 0, 0x20, 0, 5, 6, 7, 8}));
}

TEST(TraceMemorySnapshotTest, ReplayTakesTheBlockAtOrBelowTheAddressAndZerosTheRest) {
    const TraceMemoryReader::Blocks blocks = {{0x1000, Counting(1, 8)},
                                              {0x1010, Counting(0x21, 4)}};
    struct Case {
        std::uint64_t address;
        std::uint32_t length;
        std::vector<std::uint8_t> reply;
    };
    const Case cases[] = {
        {0x1000, 8, Counting(1, 8)},
        {0x1004, 8, {5, 6, 7, 8, 0, 0, 0, 0}},
        // Past the first block's end and into the next: no second block is asked.
        {0x1006, 12, {7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x0FFF, 2, {0, 0}},
        {0x100C, 2, {0, 0}},
        {0x1012, 4, {0x23, 0x24, 0, 0}},
        {0x1000, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buffer(c.length, 0);
        TraceMemoryReader::ReplayInto(blocks, c.address, buffer.data(), c.length);
        EXPECT_EQ(buffer, c.reply) << std::hex << c.address;
    }
}

} // namespace
