#include "probe_server/server_startup.h"

#include "foundation/ipc/service_discovery.h"
#include "foundation/log/server_log.h"
#include "foundation/settings/command_line_section.h"
#include "probe_server/host_protocol.h"
#include "probe_server/target_settings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Records the replies and errors of the commands it hands to a handler.
class recording_protocol : public host_protocol {
public:
    std::vector<std::uint8_t> command = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<std::uint8_t> reply = std::vector<std::uint8_t>(0x10000, 0xee);
    std::vector<std::string> errors;
    int replies_sent = 0;

    class live : public zel::logger {
    public:
        std::vector<std::string> lines;
        int level() const override { return 10; }

    protected:
        void do_log(int, const std::string&, const std::string& text) override {
            lines.push_back(text);
        }
    } live_log;

    // A command frame: total length, id, tag 0xa1a2a3a4, the rest zero.
    void receive(std::uint16_t id, std::uint16_t payload) {
        std::fill(command.begin(), command.end(), 0);
        const auto length = static_cast<std::uint16_t>(16 + payload);
        const std::uint8_t header[8] = {static_cast<std::uint8_t>(length >> 8),
                                        static_cast<std::uint8_t>(length),
                                        static_cast<std::uint8_t>(id >> 8),
                                        static_cast<std::uint8_t>(id),
                                        0xa1,
                                        0xa2,
                                        0xa3,
                                        0xa4};
        std::copy(std::begin(header), std::end(header), command.begin());
        // The header that the host protocol prepares on receipt.
        std::fill(reply.begin(), reply.end(), 0xee);
        const std::uint8_t prepared[16] = {0, 16, header[2], header[3], 0xa1, 0xa2, 0xa3, 0xa4};
        std::copy(std::begin(prepared), std::end(prepared), reply.begin());
        errors.clear();
        replies_sent = 0;
    }

    bool wait_for_command(std::uint64_t) override { return false; }
    std::uint8_t* command_data() override { return command.data(); }
    std::uint8_t* reply_data() override { return reply.data(); }
    std::uint32_t buffer_size() const override { return 0x10000; }
    void send_reply() override { ++replies_sent; }
    void send_reply_now() override { ++replies_sent; }
    void set_error(std::uint32_t category, std::uint32_t code,
                   const std::string& message) override {
        errors.push_back(std::to_string(category) + "," + std::to_string(code) + "," + message);
    }
    bool has_error() const override { return false; }
    void flush_error() override {}
    void clear_error() override {}
    std::string peer_name() const override { return {}; }
    bool is_connected() const override { return true; }
    zel::logger& live_logger() override { return live_log; }
    void send_async(const std::uint8_t*) override {}
};

class named_factory : public cmd_handler_factory {
public:
    explicit named_factory(std::string name) : name_(std::move(name)) {}
    std::vector<std::string> created;

    std::unique_ptr<cmd_handler> create(const config::target_settings& settings,
                                        canceller_signaller&, zel::logger&,
                                        host_protocol&) override {
        created.push_back(settings.sim());
        return nullptr;
    }
    std::vector<std::string> discover(zel::logger&) override {
        return {name_ + " one", name_ + " two"};
    }

private:
    std::string name_;
};

std::unique_ptr<config::target_settings_impl> settings_with(const std::string& sim) {
    auto settings = std::make_unique<config::target_settings_impl>("", "false", "false");
    settings->apply(zel::persistence::parse_command_line({"-sim=" + sim}));
    return settings;
}

// A publisher whose publications register through a peer on a TCP connection: a publication is
// registered once the peer has sent it a byte, and withdrawn when the connection closes.
class peer_publisher : public sd::publisher {
public:
    explicit peer_publisher(std::uint16_t peer_port) : peer_port_(peer_port) {}
    std::vector<std::string> published;
    int live = 0;

    int max_name_length() const override { return 64; }
    sd::registered_service publish(const sd::name_generator& generator, const std::string&,
                                   std::uint16_t, const std::vector<std::string>&) override {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(peer_port_);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
            throw sd::error("the registration peer does not answer");
        }
        published.push_back(generator(0));
        return sd::registered_service(std::make_shared<publication>(s, published.back(), live));
    }

private:
    class publication : public sd::registered_service_impl {
    public:
        publication(int s, std::string name, int& live)
            : s_(s), name_(std::move(name)), live_(live) {
            ++live_;
        }
        ~publication() override {
            ::close(s_);
            --live_;
        }
        int descriptor() const override { return s_; }
        bool registered() const override {
            char answer = 0;
            return ::recv(s_, &answer, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
        }
        std::string name() const override { return name_; }
        std::string domain() const override { return ".local"; }

    private:
        int s_;
        std::string name_;
        int& live_;
    };

    std::uint16_t peer_port_;
};

// A registration peer that takes connections and never answers them.
struct stuck_peer {
    stuck_peer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("no listener for the registration peer");
        }
        port = ntohs(address.sin_port);
    }
    ~stuck_peer() { ::close(listener); }

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = 0;
};

class ServerStartupTest : public testing::Test {
protected:
    void SetUp() override { server_log_detail::reset_for_tests(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    static std::string error_log() {
        char text[4096];
        unsigned total = 0;
        const unsigned n = read_diagnostic_log("XQ Error Log", text, sizeof text, 0, total);
        return std::string(text, n);
    }

    named_factory simulator{"sim"};
    named_factory probe{"probe"};
    composite_factory factory{simulator, probe};
    null_canceller canceller;
    zel::null_progress logger;
    recording_protocol protocol;
};

TEST_F(ServerStartupTest, SimulatorCommsKindsGoToTheSimulatorFactory) {
    const std::pair<const char*, bool> cases[] = {
        {"tiny:probe1", true},
        {"mdi_remote_tulk:host:1", true},
        {"/opt/sim/bin/run -x", true},
        {"EXEC:x", true},
        {"", true},
        {"sockettap:localhost:9000", false},
        {"busblaster:", false},
        {"qb34:", false},
        {"some_other_kind:x", false},
    };
    for (const auto& [sim, to_simulator] : cases) {
        simulator.created.clear();
        probe.created.clear();
        factory.create(*settings_with(sim), canceller, logger, protocol);
        EXPECT_EQ(simulator.created.size(), to_simulator ? 1u : 0u) << sim;
        EXPECT_EQ(probe.created.size(), to_simulator ? 0u : 1u) << sim;
    }
}

TEST_F(ServerStartupTest, DiscoverListsSimulatorsBeforeProbes) {
    EXPECT_EQ(factory.discover(logger),
              (std::vector<std::string>{"sim one", "sim two", "probe one", "probe two"}));
}

TEST_F(ServerStartupTest, PlaceholderHandlerAnswersTheConnectExchange) {
    unavailable_cmd_handler_factory placeholder;
    const auto handler = placeholder.create(*settings_with(""), canceller, logger, protocol);

    protocol.receive(1, 524);
    handler->dispatch(protocol);
    EXPECT_TRUE(protocol.errors.empty());
    EXPECT_EQ(protocol.replies_sent, 1);
    std::vector<std::uint8_t> expected(536, 0);
    expected[0] = 0x02;
    expected[1] = 0x18;
    expected[3] = 0x01;
    expected[4] = 0xa1;
    expected[5] = 0xa2;
    expected[6] = 0xa3;
    expected[7] = 0xa4;
    EXPECT_EQ(std::vector<std::uint8_t>(protocol.reply.begin(), protocol.reply.begin() + 536),
              expected);

    protocol.receive(0, 0);
    handler->dispatch(protocol);
    EXPECT_TRUE(protocol.errors.empty());
    EXPECT_EQ(protocol.replies_sent, 1);
}

TEST_F(ServerStartupTest, PlaceholderHandlerRefusesEveryOtherCommand) {
    unavailable_cmd_handler_factory placeholder;
    const auto handler = placeholder.create(*settings_with(""), canceller, logger, protocol);
    const std::pair<std::uint16_t, const char*> cases[] = {
        {7, "2,9,Unknown Command : 7"},           {62, "2,9,Unknown Command : 62"},
        {101, "2,9,Unknown Command : 101"},       {65535, "2,9,Unknown Command : 65535"},
        {6, "2,9,Command not available : 6"},     {36, "2,9,Command not available : 36"},
        {100, "2,9,Command not available : 100"},
    };
    for (const auto& [id, error] : cases) {
        protocol.receive(id, 64);
        handler->dispatch(protocol);
        EXPECT_EQ(protocol.errors, std::vector<std::string>{error}) << id;
        EXPECT_EQ(protocol.replies_sent, 0) << "the error reply is the reply";
    }
    protocol.receive(1, 523);
    handler->dispatch(protocol);
    EXPECT_EQ(protocol.errors, std::vector<std::string>{"2,3,Not enough parameter data"});
}

TEST_F(ServerStartupTest, PlaceholderSessionForwardsTheServerLogToTheHost) {
    unavailable_cmd_handler_factory placeholder;
    auto handler = placeholder.create(*settings_with(""), canceller, logger, protocol);
    global_logger().info("while the session lasts");
    handler.reset();
    global_logger().info("after the session");
    EXPECT_EQ(protocol.live_log.lines, std::vector<std::string>{"while the session lasts"});
}

TEST_F(ServerStartupTest, FailuresEndTheRunWithStatusOneAndAreReported) {
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"XQ-sim"}, "Uncaught exception: Need at least one configured target"},
        {{"XQ-sim", "-name=x", "-port=many"}, "port configuration error : "},
        {{"XQ-sim", "-name=x", "-allow-remotes=/(/"},
         "Uncaught exception: Allowed remote expression 1"},
    };
    for (const auto& [arguments, reported] : cases) {
        server_log_detail::reset_for_tests();
        EXPECT_EQ(
            run_server(factory, static_cast<int>(arguments.size()), arguments.data(), nullptr), 1)
            << reported;
        EXPECT_NE(error_log().find(reported), std::string::npos) << error_log();
    }
    EXPECT_TRUE(simulator.created.empty());
    EXPECT_TRUE(probe.created.empty());
}

TEST_F(ServerStartupTest, ARegistrationThatNeverCompletesEndsTheRunAtTheLimit) {
    stuck_peer peer;
    peer_publisher publisher(peer.port);
    const char* const arguments[] = {"XQ-sim", "-name=stuck-registration"};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_server(factory, 2, arguments, &publisher, 200000), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_NE(error_log().find("Uncaught exception: The service registration of "
                               "'stuck-registration' did not complete within 200 ms"),
              std::string::npos)
        << error_log();
    EXPECT_EQ(publisher.published, std::vector<std::string>{"stuck-registration"});
    // The publication was withdrawn: the peer finds its connection closed.
    EXPECT_EQ(publisher.live, 0);
    const int taken = ::accept(peer.listener, nullptr, nullptr);
    ASSERT_GE(taken, 0);
    char byte = 0;
    EXPECT_EQ(::recv(taken, &byte, 1, 0), 0);
    ::close(taken);
    EXPECT_TRUE(simulator.created.empty());
    EXPECT_TRUE(probe.created.empty());
}

TEST_F(ServerStartupTest, AFailureEscapingToMainIsLoggedAndEndsWithStatusOne) {
    EXPECT_EQ(guarded_main([] { return 0; }), 0);
    EXPECT_EQ(guarded_main([]() -> int { throw std::runtime_error("no memory for factories"); }),
              1);
    EXPECT_EQ(guarded_main([]() -> int { throw 3; }), 1);
    const std::string errors = error_log();
    EXPECT_NE(errors.find("s0c0:exc : main                      : no memory for factories"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("main                      : Uncaught exception (...)"),
              std::string::npos);
}

} // namespace
