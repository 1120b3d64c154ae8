// The real XQ-sim serving the custom register block of the XQtiny stand-in (its memory-mapped
// device) through the XQtiny library comms: command lists set up, run at once and attached to
// the timed event, as the host reads them in the "Target DCL Log"; run control and channel
// commands with hostile counts, each refused while the server goes on serving.

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "simulators/target/tests/sim_target_rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

#ifdef XQ_SIM_UNDER_TEST
const char* const xq_sim_file = XQ_SIM_UNDER_TEST;
#else
const char* const xq_sim_file = nullptr;
#endif
#ifdef XQ_FAKE_XQTINY
const char* const xqtiny_file = XQ_FAKE_XQTINY;
#else
const char* const xqtiny_file = nullptr;
#endif

using sim_target_test::be32_at;
using sim_target_test::be_words;
using sim_target_test::bytes;
using sim_target_test::put_be32;
using sim_target_test::put_le32;

const char* const user = "sim-target-tester";

struct reply {
    std::uint8_t category;
    std::uint8_t code;
    bytes data;
    std::string text() const {
        std::string t(data.begin() + 16, data.end());
        return t.substr(0, t.find('\0'));
    }
};

// A host connected to XQ-sim, sending one command at a time.
class host {
public:
    explicit host(std::uint16_t port) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to XQ-sim");
        }
        // The connect exchange: length, id 1, sequence, 8 spare bytes, the owner, a process id,
        // the client's name and a word, in a 540-byte frame answered by 536 bytes.
        bytes frame;
        frame.push_back(540 >> 8);
        frame.push_back(540 & 0xFF);
        frame.push_back(0);
        frame.push_back(1);
        put_be32(frame, 0x0A0B0C0D);
        frame.resize(frame.size() + 8, 0);
        const std::string owner = std::string(user) + "@localhost";
        bytes field(256, 0);
        std::copy(owner.begin(), owner.end(), field.begin());
        frame.insert(frame.end(), field.begin(), field.end());
        frame.resize(frame.size() + 4, 0);
        put_be32(frame, 4242);
        bytes name(256, 0);
        const std::string client = "sim target test";
        std::copy(client.begin(), client.end(), name.begin());
        frame.insert(frame.end(), name.begin(), name.end());
        put_be32(frame, 0);
        send_all(frame);
        connected_ = receive(536);
    }
    ~host() { ::close(socket_); }
    host(const host&) = delete;
    host& operator=(const host&) = delete;

    const bytes& connect_reply() const { return connected_; }

    reply command(std::uint16_t id, const bytes& payload, std::uint16_t soc = 0,
                  std::uint16_t core = 0) {
        bytes frame;
        const std::size_t total = 16 + payload.size();
        frame.push_back(static_cast<std::uint8_t>(total >> 8));
        frame.push_back(static_cast<std::uint8_t>(total));
        frame.push_back(static_cast<std::uint8_t>(id >> 8));
        frame.push_back(static_cast<std::uint8_t>(id));
        // A new sequence number for every command.
        put_be32(frame, ++sequence_);
        frame.resize(10, 0);
        frame.push_back(static_cast<std::uint8_t>(soc >> 8));
        frame.push_back(static_cast<std::uint8_t>(soc));
        frame.push_back(static_cast<std::uint8_t>(core >> 8));
        frame.push_back(static_cast<std::uint8_t>(core));
        frame.push_back(0);
        frame.push_back(0);
        frame.insert(frame.end(), payload.begin(), payload.end());
        send_all(frame);
        bytes header = receive(2);
        const std::size_t length = (std::size_t{header[0]} << 8) | header[1];
        bytes rest = receive(length - 2);
        header.insert(header.end(), rest.begin(), rest.end());
        return {header.at(10), header.at(11), header};
    }

private:
    void send_all(const bytes& b) {
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::send(socket_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                throw std::runtime_error("XQ-sim closed the connection");
            }
            done += static_cast<std::size_t>(n);
        }
    }
    bytes receive(std::size_t count) {
        bytes b(count);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::recv(socket_, b.data() + done, count - done, 0);
            if (n <= 0) {
                throw std::runtime_error("XQ-sim closed the connection");
            }
            done += static_cast<std::size_t>(n);
        }
        return b;
    }

    int socket_ = -1;
    std::uint32_t sequence_ = 0x100;
    bytes connected_;
};

class SimTargetEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (xq_sim_file == nullptr || xqtiny_file == nullptr) {
            GTEST_FAIL() << "XQ-sim or the XQtiny stand-in is not built here";
        }
        std::string folder = xqtiny_file;
        folder = folder.substr(0, folder.rfind('/'));
        // The stand-in's device alone: its other cores would take the first target positions.
        const std::vector<std::string> given = {
            std::string("USER=") + user, "HOME=" + scratch_.path(),
            "ZELKIN_USER_CONFIG=" + scratch_.path(), "FAKE_XQTINY_SOCS=device"};
        server_ = std::make_unique<test_support::peer_program>(
            ipc::process::argument_list{xq_sim_file, "-name=sim-targets", "-sim=tiny:probe1",
                                        "-search-path=" + folder, "-disconnect-latency=infinite"},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        const std::string port = server_->wait_for("Listening on port ");
        ASSERT_FALSE(port.empty());
        host_ = std::make_unique<host>(static_cast<std::uint16_t>(std::stoul(port)));
        ASSERT_EQ(host_->connect_reply().at(10), 0);
    }

    std::string dcl_log() {
        bytes payload = be_words({0, 0x8000});
        const std::string name = "Target DCL Log";
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(0);
        const reply r = host_->command(15, payload);
        EXPECT_EQ(r.category, 0);
        const std::uint32_t size = be32_at(r.data, 16);
        return size == 0 ? std::string()
                         : std::string(r.data.begin() + 20, r.data.begin() + 20 + size - 1);
    }

    test_support::scratch_directory scratch_;
    std::unique_ptr<test_support::peer_program> server_;
    std::unique_ptr<host> host_;
};

// ret(imm(7)) in the command-list word stream.
const std::vector<std::uint32_t> return_7 = {0x42920000, 7};

TEST_F(SimTargetEndToEndTest, CommandListsRunOnTheRegisterBlockAndShowInItsLog) {
    // The first inquiry already reports what the register block says: it runs.
    EXPECT_EQ(be32_at(host_->command(35, bytes()).data, 24 + 4), 0u);
    EXPECT_EQ(be32_at(host_->command(35, bytes()).data, 24 + 4), 0u);

    bytes setup = be_words({1, static_cast<std::uint32_t>(return_7.size())});
    const bytes list = be_words(return_7);
    setup.insert(setup.end(), list.begin(), list.end());
    reply r = host_->command(63, setup);
    ASSERT_EQ(r.category, 0) << r.text();
    EXPECT_EQ(be32_at(r.data, 16), 1u);
    EXPECT_EQ(be32_at(r.data, 20), 1u);

    bytes now = be_words({1, static_cast<std::uint32_t>(return_7.size()), 0});
    now.insert(now.end(), list.begin(), list.end());
    r = host_->command(64, now);
    ASSERT_EQ(r.category, 0) << r.text();

    r = host_->command(68, be_words({1, 1000, 0}));
    EXPECT_EQ(be32_at(r.data, 20), 0xFFFFFFFEu);
    r = host_->command(66, be_words({1, 1, 0xFFFFFFFE}));
    ASSERT_EQ(r.category, 0) << r.text();

    // The server runs an idle step after each command, so the list ran before this read.
    const std::string log = dcl_log();
    EXPECT_NE(log.find("Setup command list with id=0x00000001\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Executing DCL instruction: "), std::string::npos) << log;
    EXPECT_NE(log.find("Setup timed event id=0xfffffffe with period=0x000003e8 with "
                       "repeat=0x00000000\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Attach command list id=0x00000001 to event=0xfffffffe\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Running list id=1 for event=fffffffe\n"), std::string::npos) << log;

    r = host_->command(14, bytes());
    const std::string files(r.data.begin() + 16, r.data.end());
    EXPECT_NE(files.find("Target DCL Log"), std::string::npos);

    // Flushed: the timed event runs nothing more.
    host_->command(70, be_words({1}));
    const std::string before = dcl_log();
    const std::string after = dcl_log();
    EXPECT_EQ(after, before);
}

TEST_F(SimTargetEndToEndTest, HostileCountsAreRefusedAndTheServerGoesOn) {
    struct hostile {
        const char* what;
        std::uint16_t id;
        bytes payload;
    };
    bytes thread_9;
    put_be32(thread_9, 0);
    put_le32(thread_9, 0);
    put_le32(thread_9, 0);
    put_le32(thread_9, 9);
    bytes suspend_9(thread_9.begin() + 4, thread_9.end());
    // Four thousand million single steps of thread 0.
    bytes endless_steps;
    put_be32(endless_steps, 0xFFFFFFFF);
    put_le32(endless_steps, 0);
    put_le32(endless_steps, 0);
    put_le32(endless_steps, 0);
    std::vector<hostile> cases{
        {"list words", 63, be_words({1, 0x40000000, 0})},
        {"run now words", 64, be_words({1, 0xFFFFFFFF, 0, 0})},
        {"channel 256 read", 45, be_words({256, 4})},
        {"channel 256 write", 46, be_words({256, 1, 0})},
        {"channel -1 status", 47, be_words({0xFFFFFFFF})},
        {"resume thread 9", 34, thread_9},
        {"suspend thread 9", 33, suspend_9},
        {"resume of two bytes", 34, bytes{0, 0}},
        {"resume of 0xFFFFFFFF steps", 34, endless_steps},
    };
    for (const auto& c : cases) {
        const reply r = host_->command(c.id, c.payload);
        EXPECT_EQ(r.category, 2) << c.what;
        EXPECT_EQ(r.code, 3) << c.what << ": " << r.text();
        // Still serving.
        const reply mode = host_->command(12, bytes());
        EXPECT_EQ(mode.category, 0) << c.what;
        EXPECT_EQ(be32_at(mode.data, 16), 1u) << c.what;
    }
    // A write count beyond what the request carries writes what it carries.
    reply r = host_->command(46, be_words({3, 1000, 0x41424344}));
    EXPECT_EQ(r.category, 0) << r.text();
    EXPECT_EQ(be32_at(r.data, 16), 4u);
    r = host_->command(47, be_words({3}));
    EXPECT_EQ(be32_at(r.data, 16), 0u);
}

} // namespace
