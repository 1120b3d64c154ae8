// The fault proxy between gdb-multiarch and gdbserver running the i386 fixture: passing through,
// gdb sees exactly what it sees talking to the server directly; each fault shows in the proxy's
// log and counts, and gdb works on through every one but the endless lists. The shader role is
// asked by a client of the test's own over a socket.

#include "fault_proxy.h"
#include "gdb_servers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gdb_fixture::gdb_server;
using rsp_fault_proxy::fault_proxy;

// What gdb is asked of the i386 program: everything but the last answer, whose process id
// changes from run to run, is compared whole.
const std::vector<std::string> session{"continue",
                                       "info registers",
                                       "x/64xb &fixture_data",
                                       "x/s &fixture_text",
                                       "break fixture_tick",
                                       "continue",
                                       "print $pc",
                                       "bt",
                                       "delete",
                                       "continue"};

std::vector<std::string> run_session(const std::string& address, bool ack_mode) {
    std::vector<std::string> settings;
    if (ack_mode)
        settings.push_back("set remote noack-packet off");
    return gdb_fixture::gdb_remote_answers(gdb_fixture::paths::i386_program, address, session,
                                           false, settings);
}

void expect_same_session(const std::vector<std::string>& direct,
                         const std::vector<std::string>& proxied) {
    ASSERT_EQ(direct.size(), proxied.size());
    for (std::size_t i = 0; i + 1 < direct.size(); ++i)
        EXPECT_EQ(proxied[i], direct[i]) << "answer to " << session[i];
    EXPECT_NE(proxied.back().find("exited with code 05"), std::string::npos) << proxied.back();
}

std::vector<std::string> direct_session(bool ack_mode) {
    gdb_server server = gdb_server::gdbserver(gdb_fixture::paths::i386_program);
    return run_session(server.address(), ack_mode);
}

TEST(RspFaultProxy, PassingThroughGdbSeesWhatItSeesDirectly) {
    const std::vector<std::string> direct = direct_session(false);
    ASSERT_NE(direct[1].find("eax            0xa0b0c0d"), std::string::npos) << direct[1];
    gdb_server server = gdb_server::gdbserver(gdb_fixture::paths::i386_program);
    fault_proxy proxy(server.address(), {});
    const std::vector<std::string> proxied = run_session(proxy.address(), false);
    expect_same_session(direct, proxied);
    const std::map<std::string, long> counts = proxy.counts();
    EXPECT_EQ(counts.at("connections"), 1);
    EXPECT_GT(counts.at("client_packets"), 10);
    // Every packet of either side is logged, in order: the first the client sends is qSupported.
    const std::string log = proxy.log();
    EXPECT_EQ(log.compare(0, 15, "N connection 1\n"), 0) << log.substr(0, 200);
    EXPECT_NE(log.find("\nC $qSupported:"), std::string::npos);
    EXPECT_NE(log.find("\nS $T05"), std::string::npos);
    std::size_t client_lines = 0;
    for (std::size_t at = log.find("\nC $"); at != std::string::npos;
         at = log.find("\nC $", at + 1))
        ++client_lines;
    EXPECT_EQ(static_cast<long>(client_lines), counts.at("client_packets"));
}

// A fault: the counts it leaves (at least so many, and exactly so many) and a text of its log;
// gdb's whole session through it stays as it is directly.
struct fault_case {
    const char* name;
    std::vector<std::string> faults;
    bool ack_mode;
    std::map<std::string, long> at_least;
    std::map<std::string, long> exactly;
    const char* logged;
};

class RspFaultProxyFaults : public testing::TestWithParam<fault_case> {};

TEST_P(RspFaultProxyFaults, FaultIsLoggedCountedAndGdbWorksOn) {
    const fault_case& c = GetParam();
    const std::vector<std::string> direct = direct_session(c.ack_mode);
    gdb_server server = gdb_server::gdbserver(gdb_fixture::paths::i386_program);
    fault_proxy proxy(server.address(), c.faults);
    const std::vector<std::string> proxied = run_session(proxy.address(), c.ack_mode);
    expect_same_session(direct, proxied);
    const std::map<std::string, long> counts = proxy.counts();
    for (const auto& [name, least] : c.at_least)
        EXPECT_GE(counts.at(name), least) << name;
    for (const auto& [name, value] : c.exactly)
        EXPECT_EQ(counts.at(name), value) << name;
    EXPECT_NE(proxy.log().find(c.logged), std::string::npos) << c.logged;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RspFaultProxyFaults,
    testing::Values(
        // Two memory replies with a wrong checksum: gdb asks again ("-") and gets them whole.
        fault_case{"checksum",
                   {"checksum=2@m"},
                   true,
                   {{"client_nacks", 2}},
                   {{"checksum", 2}},
                   "F checksum\n"},
        // Two of gdb's register requests answered "-": gdb sends them again.
        fault_case{"nack", {"nack=2@g"}, true, {}, {{"nack", 2}}, "\nP>C -\n"},
        fault_case{
            "split", {"split=3"}, false, {{"split", 20}, {"split_writes", 200}}, {}, "F split "},
        fault_case{"rle", {"rle"}, false, {{"rle", 20}, {"rle_runs", 5}}, {}, "F rle "},
        fault_case{"rle_with_acks",
                   {"rle@g", "checksum=1@g"},
                   true,
                   {{"rle", 2}, {"rle_runs", 2}},
                   {{"checksum", 1}},
                   "F rle "},
        // gdb skips bytes before a "$", takes a missing or doubled "+" in its stride, reads no
        // more of a memory reply than it asked for, and ignores a stop's "create" field.
        fault_case{"stray", {"stray=2@m"}, true, {}, {{"stray", 2}}, "P>C xq~$"},
        fault_case{"drop_acks", {"drop-acks=1"}, true, {}, {{"drop-acks", 1}}, "F drop-acks\n"},
        fault_case{"repeat_acks", {"repeat-acks=2"}, true, {}, {{"repeat-acks", 2}}, "\nP>C ++\n"},
        fault_case{"pad", {"pad=4@m"}, false, {{"pad", 1}}, {}, "a5a5a5a5#"},
        fault_case{"create", {"create=1"}, false, {}, {{"create", 1}}, "F create T05"}),
    [](const testing::TestParamInfo<fault_case>& info) { return info.param.name; });

// Lists that never end: the proxy answers each request again, counted, until gdb is stopped
// (gdb lists threads with qfThreadInfo once it is told not to read the threads object).
TEST(RspFaultProxy, LoopingListsAreAnsweredWithoutEnd) {
    for (const char* fault_text : {"loop-threads", "loop-qsymbol"}) {
        gdb_server server = gdb_server::gdbserver(gdb_fixture::paths::i386_program);
        fault_proxy proxy(server.address(), {fault_text});
        const gdb_fixture::gdb_run run = gdb_fixture::gdb_remote(
            gdb_fixture::paths::i386_program, proxy.address(), {"info threads"}, false,
            std::chrono::seconds(3), {"set remote threads-packet off"});
        const long answered = proxy.counts().at(fault_text);
        EXPECT_GT(answered, 100) << fault_text << ": " << run.output;
        EXPECT_NE(proxy.log().find(std::string("F ") + fault_text), std::string::npos);
    }
}

// A client of the test's own: writes packets, reads what comes back.
class raw_client {
public:
    explicit raw_client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~raw_client() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Bytes until the text ends with a packet's checksum ("#xx") after a "$", or a second passes.
    std::string reply() {
        std::string got;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return got;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return got;
            got.append(buffer, static_cast<std::size_t>(n));
            const std::size_t dollar = got.find('$');
            if (dollar != std::string::npos && got.size() >= 3 &&
                got.find('#', dollar) == got.size() - 3)
                return got;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// "$body#xx", the sum written here apart from the proxy's own.
std::string packet(const std::string& body) {
    unsigned sum = 0;
    for (const char c : body)
        sum += static_cast<unsigned char>(c);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", sum & 0xff);
    return "$" + body + "#" + digits;
}

// The shader role: the two objects in both byte orders, the instances value changed between two
// reads, and the acknowledgements of acknowledgement mode on both sides.
TEST(RspFaultProxy, ShaderRoleAnswersTheShaderObjects) {
    struct order_case {
        const char* fault_text;
        std::string size_word;
        std::string length_word;
        std::string instances_word;
    };
    const order_case orders[] = {
        {"shader", std::string("\x08\0\0\0", 4), std::string("\x0e\0\0\0", 4),
         std::string("\x07\0\0\0", 4)},
        {"shader=1", std::string("\0\0\0\x08", 4), std::string("\0\0\0\x0e", 4),
         std::string("\0\0\0\x07", 4)},
    };
    for (const order_case& order : orders) {
        gdb_server server = gdb_server::gdbserver(gdb_fixture::paths::i386_program);
        fault_proxy proxy(server.address(), {order.fault_text});
        raw_client client(proxy.port());
        ASSERT_TRUE(client.connected());
        client.send(packet("qXfer:Drevan:read:disassemble-simple:1000,200"));
        EXPECT_EQ(client.reply(), "+" + packet("l" + order.size_word + order.length_word +
                                               std::string("drevan op 1000\0", 15)));
        client.send("+");
        // A length shorter than the record cuts it.
        client.send(packet("qXfer:Drevan:read:disassemble-simple:1234,6"));
        EXPECT_EQ(client.reply(),
                  "+" + packet("l" + order.size_word + order.length_word.substr(0, 2)));
        client.send("+");
        EXPECT_EQ(proxy.ask("instances 7", "ok"), "");
        client.send(packet("qXfer:Drevan:read:instances_valid:0,4"));
        EXPECT_EQ(client.reply(), "+" + packet("l" + order.instances_word));
        client.send("+");
        // The server still answers what the proxy passes on (its "+" first).
        client.send(packet("qC"));
        const std::string thread = client.reply();
        EXPECT_EQ(thread.compare(0, 4, "+$QC"), 0) << thread;
        const std::map<std::string, long> counts = proxy.counts();
        EXPECT_EQ(counts.at("shader_disassemble"), 2);
        EXPECT_EQ(counts.at("shader_instances"), 1);
        // The client's "+" for the proxy's own replies is kept from the server.
        EXPECT_EQ(counts.at("client_acks"), 3);
        EXPECT_EQ(counts.at("server_acks"), 1);
    }
}

// A fault added and removed on the control input while a client is connected.
TEST(RspFaultProxy, FaultsChangeOnTheControlInput) {
    gdb_server server = gdb_server::gdbserver(gdb_fixture::paths::i386_program);
    fault_proxy proxy(server.address(), {});
    raw_client client(proxy.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(proxy.ask("fault bogus", "error "), "unknown fault bogus");
    EXPECT_EQ(proxy.ask("fault checksum=1@qC", "ok"), "");
    client.send(packet("qC"));
    const std::string bad = client.reply();
    client.send("-");
    const std::string good = client.reply();
    ASSERT_GE(bad.size(), 4u);
    ASSERT_EQ(good.size(), bad.size() - 1) << good;
    // The same reply, its last checksum digit changed, then as the server sent it.
    EXPECT_EQ(bad.substr(1, bad.size() - 2), good.substr(0, good.size() - 1));
    EXPECT_NE(bad.back(), good.back());
    EXPECT_EQ(good, packet(good.substr(1, good.size() - 4)));
    client.send("+");
    EXPECT_EQ(proxy.ask("clear", "ok"), "");
    const std::map<std::string, long> counts = proxy.counts();
    EXPECT_EQ(counts.at("checksum"), 1);
    EXPECT_EQ(counts.at("client_nacks"), 1);
}

} // namespace
