// The trace memory reader's connection to a decoder, its worker and its teardown, against a
// python3 peer that listens on a loopback port (after a delay when asked), accepts the reader,
// sends the packets it is told to and reports when the reader's side of the connection closes.

#include "scripting/handler/trace/trace_memory_reader.h"

#include "foundation/base/background_thread.h"
#include "foundation/net/tcp.h"
#include "foundation/tests/support/peer_program.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/handler/tests/support/raised_text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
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

    std::string Text() const { return buffer_.Text(); }
    // Waits until the text is all that was written; a worker that never writes it fails the
    // test after 30 seconds.
    void WaitFor(const std::string& text) const {
        for (int i = 0; i < 3000 && Text() != text; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(Text(), text);
    }

private:
    class LockedBuffer : public std::streambuf {
    public:
        std::string Text() const {
            std::lock_guard<std::mutex> lock(mutex_);
            return text_;
        }

    protected:
        int_type overflow(int_type c) override {
            if (c != traits_type::eof()) {
                std::lock_guard<std::mutex> lock(mutex_);
                text_ += traits_type::to_char_type(c);
            }
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(s, static_cast<std::size_t>(n));
            return n;
        }

    private:
        mutable std::mutex mutex_;
        std::string text_;
    };

    LockedBuffer buffer_;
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
                                                   std::string());
    }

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
        TraceMemoryReader(demo.facade, demo.thread, refusing.port(), false, std::string());
    });
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(raised, "std::exception: ECONNREFUSED 'Connection refused'");
    EXPECT_GE(waited, std::chrono::microseconds(TraceMemoryReader::connect_deadline_microseconds));
}

TEST_F(TraceMemoryReaderTest, PortsOutsideTheTcpRangeAreRefused) {
    for (const std::int32_t bad : {0, -1, 65536, 0x10000 + 80}) {
        EXPECT_EQ(RaisedText([&] { TraceMemoryReader(demo.facade, demo.thread, bad, true, "d"); }),
                  "InvalidArgError: The port number must be between 1 and 65535")
            << bad;
    }
}

TEST_F(TraceMemoryReaderTest, TheWorkerEndsOnWhatThePeerSendsOrOnStop) {
    struct Case {
        std::string command;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"word 2", "Invalid packet type\n"},
        {"word 1", "Memory requests are not served yet\n"},
        {"close", "Connection closed by the remote host\n"},
    };
    for (const Case& c : cases) {
        auto peer = Peer(0);
        auto reader = Reader();
        peer->wait_for("accepted");
        StandardOutput output;
        reader->Start();
        if (!c.command.empty()) {
            peer->send(c.command + "\n");
            // The worker has ended by itself once it has printed why; Stop only joins it.
            output.WaitFor(c.printed);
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

} // namespace
