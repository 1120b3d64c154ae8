/*
 * Checks a simulated JTAG chain from three sides: over a loopback socket in two wire protocols,
 * through the real OpenOCD program, and as a separate server process driven by its arguments and
 * standard input. The in-process tests build a chain model, hand it to a server, send raw bytes
 * from a client and compare the reply bytes. They then look into the same model to see what the
 * request did to instructions, TAP state and reset lines. Reading the reply, or seeing the
 * connection close, comes before looking at the model, because that shows the server has got that
 * far. The last tests parse chain descriptions and scan a model with no server at all.
 */
#include "testing/jtag_chain/chain_server.h"

#include "foundation/tests/support/peer_program.h"
#include "testing/jtag_chain/tests/support/child_process.h"
#include "testing/jtag_chain/tests/support/loopback_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using bytes = std::vector<std::uint8_t>;

using client = loopback_client;

tap_description tap(const std::string& text) {
    return parse_tap_description(text);
}

// One TAP with a 5-bit IR and an IDCODE, served over the binary socket protocol. GoogleTest builds
// a new fixture for each test, so request counts, line levels and injected faults do not carry
// over from one test to the next.
class SocketTapServer : public ::testing::Test {
protected:
    void SetUp() override {
        chain = build_chain({tap("irlen=5,idcode=0x1234567f")});
        server = std::make_unique<chain_server>(chain, chain_protocol::socket_tap);
        server->start();
    }

    // Declared before the server, so it is destroyed after it: members go in reverse order, and
    // the fixture still holds the model while the server shuts down.
    std::shared_ptr<chain_model> chain;
    std::unique_ptr<chain_server> server;
};

TEST_F(SocketTapServer, IrScanAnswersTheCapturedBits) {
    client c(server->port());
    // A 5-bit IR scan of 0x1f: the IR captured binary 00001.
    c.send_bytes({0, 0, 0, 0, 0, 0, 0, 5, 0x1f});
    // Numbers are big-endian 32-bit words. The request is kind 0, bit count 5, then one data byte;
    // the reply is a status of 0, the bit count, then the captured bits packed into as few bytes
    // as hold them.
    EXPECT_EQ(c.receive_bytes(9), (bytes{0, 0, 0, 0, 0, 0, 0, 5, 0x01}));
    EXPECT_EQ(chain->device_at(0)->instruction(), 0x1fu);
    EXPECT_EQ(chain->state(), tap_state::run_test_idle);
}

TEST_F(SocketTapServer, DrScanAndCombinedScanReadTheIdcode) {
    client c(server->port());
    // Instruction 0x01 selects the IDCODE register for the DR scan below. Its reply must be read
    // off even though it is not checked, or the next read would start with these 9 bytes.
    c.send_bytes({0, 0, 0, 0, 0, 0, 0, 5, 0x01});
    c.receive_bytes(9);
    c.send_bytes({0, 0, 0, 1, 0, 0, 0, 32, 0, 0, 0, 0});
    // Bits are packed from the least significant end, so 0x1234567f comes back as 7f 56 34 12
    // although the counts are big-endian.
    EXPECT_EQ(c.receive_bytes(12), (bytes{0, 0, 0, 0, 0, 0, 0, 32, 0x7f, 0x56, 0x34, 0x12}));

    // Kind 4 carries both scans: IR count, DR count, IR bytes, DR bytes. The reply keeps that
    // order after its status, which gives 4 + 4 + 4 + 1 + 4 = 17 bytes.
    c.send_bytes({0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 32, 0x01, 0, 0, 0, 0});
    EXPECT_EQ(c.receive_bytes(17),
              (bytes{0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 32, 0x01, 0x7f, 0x56, 0x34, 0x12}));
    // The combined scan counts as one request, so the total is 3 and not 4.
    EXPECT_EQ(server->requests(), 3u);
}

TEST_F(SocketTapServer, RequestsArrivingByteByByteAreAnsweredOnceComplete) {
    client c(server->port());
    // Two requests of 9 bytes each: an IR scan of 0x1f, then a DR scan of a single 1 bit. An
    // all-ones instruction selects BYPASS, whose register captures 0, so the last reply byte is 0
    // and not the 1 that was sent.
    const bytes request{0, 0, 0, 0, 0, 0, 0, 5, 0x1f, 0, 0, 0, 1, 0, 0, 0, 1, 0x01};
    for (std::uint8_t b : request) {
        c.send_bytes({b});
    }
    EXPECT_EQ(c.receive_bytes(9 + 9),
              (bytes{0, 0, 0, 0, 0, 0, 0, 5, 0x01, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
}

TEST_F(SocketTapServer, SidebandLinesAndLevels) {
    client c(server->port());
    struct row {
        std::uint8_t line;
        std::uint8_t level;
        chain_line which;
        bool expected;
    };
    // Level code 2 drives a line low and 3 drives it high. The order of rows matters to the checks
    // after the loop: trst falls once in the table, and hard_reset is left high so that a refused
    // request that lowered it would show.
    const row rows[] = {
        {0, 2, chain_line::trst, false},           {0, 3, chain_line::trst, true},
        {1, 2, chain_line::hard_reset, false},     {1, 3, chain_line::hard_reset, true},
        {3, 3, chain_line::debug_interrupt, true}, {3, 2, chain_line::debug_interrupt, false},
    };
    for (const auto& r : rows) {
        c.send_bytes({0, 0, 0, 2, 0, 0, 0, r.line, 0, 0, 0, r.level});
        // A sideband reply is the status word alone, with no count or data.
        EXPECT_EQ(c.receive_bytes(4), (bytes{0, 0, 0, 0}));
        EXPECT_EQ(chain->line(r.which), r.expected) << int(r.line) << " " << int(r.level);
    }
    EXPECT_EQ(chain->falling_edges(chain_line::trst), 1u);

    // Line 2 does not exist and level 1 is no level code: refused, nothing changes.
    c.send_bytes({0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 3});
    // A refusal is a status of all ones, and the connection stays open: the next request goes out
    // on the same client. Malformed scans are treated differently and end the connection.
    EXPECT_EQ(c.receive_bytes(4), (bytes{0xff, 0xff, 0xff, 0xff}));
    c.send_bytes({0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(c.receive_bytes(4), (bytes{0xff, 0xff, 0xff, 0xff}));
    EXPECT_TRUE(chain->line(chain_line::hard_reset));
}

TEST_F(SocketTapServer, NtrstThroughTheSidebandResetsTheTaps) {
    client c(server->port());
    // Loads an instruction other than the reset value first, so that the change from 0x1f to 1
    // below can only come from the reset. The scan also leaves the TAP in Run-Test/Idle, which
    // makes the move to Test-Logic-Reset visible.
    c.send_bytes({0, 0, 0, 0, 0, 0, 0, 5, 0x1f});
    c.receive_bytes(9);
    c.send_bytes({0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2});
    c.receive_bytes(4);
    EXPECT_EQ(chain->device_at(0)->instruction(), 1u);
    EXPECT_EQ(chain->state(), tap_state::test_logic_reset);
}

TEST_F(SocketTapServer, DroppedAfterTheConfiguredNumberOfRequests) {
    server_faults faults;
    // With a limit of 1 the first request is answered and the second one closes the connection
    // instead. The limit is set on a server that is already running.
    faults.drop_after = 1;
    server->set_faults(faults);
    client c(server->port());
    c.send_bytes({0, 0, 0, 0, 0, 0, 0, 5, 0x1f});
    EXPECT_EQ(c.receive_bytes(9).size(), 9u);
    c.send_bytes({0, 0, 0, 0, 0, 0, 0, 5, 0x01});
    EXPECT_TRUE(c.closed_by_server());
    // The second request was not carried out.
    EXPECT_EQ(chain->device_at(0)->instruction(), 0x1fu);
    // A new connection is served again, up to its own limit.
    client again(server->port());
    // This is the third request the server receives but the first on this connection; a count kept
    // across connections would drop it.
    again.send_bytes({0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3});
    EXPECT_EQ(again.receive_bytes(4).size(), 4u);
}

TEST_F(SocketTapServer, RequestsSentTogetherAreAnsweredInOrderUpToADrop) {
    // An IR scan of 0x1f, the hard reset line raised, an IR scan of 0x01: one send.
    const bytes requests{0, 0, 0, 0, 0, 0, 0, 5, 0x1f, 0, 0, 0, 2, 0, 0,
                         0, 1, 0, 0, 0, 3, 0, 0, 0,    0, 0, 0, 0, 5, 0x01};
    // The first 13 bytes of replies are the same in both rows: 9 for the IR scan and 4 for the
    // sideband status. Only what follows depends on the drop.
    const bytes first_two{0, 0, 0, 0, 0, 0, 0, 5, 0x01, 0, 0, 0, 0};
    const bytes third{0, 0, 0, 0, 0, 0, 0, 5, 0x01};
    struct row {
        std::optional<std::uint64_t> drop_after;
        std::uint64_t instruction;
    };
    // Without a limit the third request loads 0x01. With a limit of 2 it is discarded though its
    // bytes arrived in the same send, so 0x1f from the first request stays.
    const row rows[] = {{std::nullopt, 0x01}, {2, 0x1f}};
    for (const row& r : rows) {
        server_faults faults;
        faults.drop_after = r.drop_after;
        server->set_faults(faults);
        // Both rounds share one model, so the line is lowered again; otherwise the first round's
        // high level would satisfy the check in the second.
        chain->set_line(chain_line::hard_reset, false);
        client c(server->port());
        c.send_bytes(requests);
        EXPECT_EQ(c.receive_bytes(first_two.size()), first_two);
        // Either branch waits for the end of the exchange, by the closed connection or by the
        // third reply, before the model is read below.
        if (r.drop_after) {
            EXPECT_TRUE(c.closed_by_server());
        } else {
            EXPECT_EQ(c.receive_bytes(third.size()), third);
        }
        EXPECT_TRUE(chain->line(chain_line::hard_reset));
        EXPECT_EQ(chain->device_at(0)->instruction(), r.instruction);
    }
}

TEST_F(SocketTapServer, ClaimsExtraBitsOnRequest) {
    server_faults faults;
    faults.extra_captured_bits = 4;
    server->set_faults(faults);
    client c(server->port());
    c.send_bytes({0, 0, 0, 0, 0, 0, 0, 5, 0x1f});
    // The claimed count is 5 + 4 = 9 bits, which no longer fits one byte, so the data grows to two
    // bytes with zeros for the added bits.
    EXPECT_EQ(c.receive_bytes(10), (bytes{0, 0, 0, 0, 0, 0, 0, 9, 0x01, 0x00}));
    c.send_bytes({0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 4, 0x01, 0x0});
    // Both counts grow: the IR to 9 bits in two bytes and the DR to 8 bits in one. The low four
    // bits are the IDCODE's 0xf and the upper four are the added zeros, hence 0x0f.
    EXPECT_EQ(c.receive_bytes(15), (bytes{0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 8, 0x01, 0x00, 0x0f}));
}

TEST_F(SocketTapServer, WritesCountsLittleEndianOnRequest) {
    server_faults faults;
    faults.wrong_endian_counts = true;
    server->set_faults(faults);
    client c(server->port());
    c.send_bytes({0, 0, 0, 0, 0, 0, 0, 5, 0x1f});
    // Only the count shows the swap, as 05 00 00 00. A status of 0 reads the same in either byte
    // order.
    EXPECT_EQ(c.receive_bytes(9), (bytes{0, 0, 0, 0, 5, 0, 0, 0, 0x01}));
}

TEST_F(SocketTapServer, BadRequestsEndTheConnection) {
    // None of these sends any scan data, so the server has to decide from the header alone.
    // Waiting for the announced bits would leave the connection open and the test without its
    // close.
    const bytes bad_requests[] = {
        {0, 0, 0, 3, 0, 0, 0, 0},                         // unknown kind
        {0, 0, 0, 1, 0x7f, 0xff, 0xff, 0xff},             // longer than any scan it takes
        {0, 0, 0, 4, 0, 0, 0, 5, 0xff, 0xff, 0xff, 0xff}, // the same in a combined scan
    };
    for (const bytes& request : bad_requests) {
        client c(server->port());
        c.send_bytes(request);
        EXPECT_TRUE(c.closed_by_server());
    }
    // A request that ends the connection this way is not counted. The scan that follows shows that
    // the server still accepts new clients afterwards.
    EXPECT_EQ(server->requests(), 0u);
    client c(server->port());
    c.send_bytes({0, 0, 0, 0, 0, 0, 0, 5, 0x1f});
    EXPECT_EQ(c.receive_bytes(9).size(), 9u);
}

TEST(ChainServer, StopEndsServingAndClosesConnections) {
    auto chain = build_chain({tap("irlen=4")});
    chain_server server(chain, chain_protocol::socket_tap);
    server.start();
    client c(server.port());
    // A finished exchange proves that the server has taken up this connection. A client can be
    // connected at the socket level before the server accepts it, and then stop would be tested on
    // the wrong case.
    c.send_bytes({0, 0, 0, 0, 0, 0, 0, 4, 0x0f});
    EXPECT_EQ(c.receive_bytes(9).size(), 9u);
    server.stop();
    EXPECT_TRUE(c.closed_by_server());
}

// Drives remote_bitbang characters: one TCK cycle per (TMS, TDI) pair, reading TDO before each
// rising edge as OpenOCD does.
std::string cycles(const std::vector<std::pair<bool, bool>>& bits, bool read) {
    std::string s;
    for (const auto& [tms, tdi] : bits) {
        // A remote_bitbang digit is TCK * 4 + TMS * 2 + TDI. For TMS 1 and TDI 0 the cycle is '2'
        // then '6', or "2R6" with a read, so each read cycle yields one reply byte.
        const int low = (tms ? 2 : 0) | (tdi ? 1 : 0);
        s += static_cast<char>('0' + low);
        if (read) {
            s += 'R';
        }
        s += static_cast<char>('0' + (low | 4));
    }
    return s;
}

TEST(ChainServer, RemoteBitbangReadsTheIdcode) {
    auto chain = build_chain({tap("irlen=4,idcode=0x4ba00477"), tap("irlen=5")});
    chain_server server(chain, chain_protocol::remote_bitbang);
    server.start();
    client c(server.port());
    // Test-Logic-Reset, then to Shift-DR: TMS 0, 1, 0, 0.
    std::string text = cycles({{true, false},
                               {true, false},
                               {true, false},
                               {true, false},
                               {true, false},
                               {false, false},
                               {true, false},
                               {false, false},
                               {false, false}},
                              false);
    // 32 clocks for the first device's IDCODE and one for the second device's bypass bit. TMS
    // stays 0 on the last clock too, so the TAPs are still in Shift-DR when the state is checked.
    std::vector<std::pair<bool, bool>> shift(33, {false, false});
    text += cycles(shift, true);
    // 'B' gets no reply byte, so the 33 reads above account for the whole answer and the next byte
    // received belongs to a later 'R'.
    text += "B";
    const std::string bytes_text(text.begin(), text.end());
    c.send_bytes(bytes(bytes_text.begin(), bytes_text.end()));
    const bytes answer = c.receive_bytes(33);
    ASSERT_EQ(answer.size(), 33u);
    std::uint32_t idcode = 0;
    // TDO gives the least significant bit first: the low byte 0x77 arrives as 1, 1, 1, 0, 1, 1, 1,
    // 0.
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(answer[i] == '0' || answer[i] == '1');
        if (answer[i] == '1') {
            idcode |= std::uint32_t{1} << i;
        }
    }
    EXPECT_EQ(idcode, 0x4ba00477u);
    // Then the device without IDCODE: its bypass bit captured 0.
    EXPECT_EQ(answer[32], '0');
    EXPECT_EQ(chain->state(), tap_state::shift_dr);

    // Reset lines: 'u' asserts both, 'r' releases both; then Q ends the connection.
    c.send_bytes({'u'});
    // 'u' has no reply of its own. Commands are handled in order, so the answer to this 'R' shows
    // that the lines were already set when the model is read.
    c.send_bytes({'R'});
    EXPECT_EQ(c.receive_bytes(1), (bytes{'1'}));
    EXPECT_FALSE(chain->line(chain_line::trst));
    EXPECT_FALSE(chain->line(chain_line::hard_reset));
    EXPECT_EQ(chain->state(), tap_state::test_logic_reset);
    // 's' asserts only the hard reset and releases trst. The 'R' behind it again serves to wait
    // until that is done.
    c.send_bytes({'s', 'R'});
    c.receive_bytes(1);
    EXPECT_TRUE(chain->line(chain_line::trst));
    EXPECT_FALSE(chain->line(chain_line::hard_reset));
    c.send_bytes({'r', 'Q'});
    EXPECT_TRUE(c.closed_by_server());
    EXPECT_TRUE(chain->line(chain_line::hard_reset));
}

TEST(ChainServer, RemoteBitbangIgnoresUnknownCommandsAndReleasesTheLinesOnLeaving) {
    auto chain = build_chain({tap("irlen=4")});
    chain_server server(chain, chain_protocol::remote_bitbang);
    server.start();
    client c(server.port());
    // The unknown byte between the falling and the rising edge changes nothing.
    c.send_bytes({'0', 'x', '4', 'u', '\n', 'R'});
    EXPECT_EQ(c.receive_bytes(1).size(), 1u);
    EXPECT_EQ(chain->statistics().clocks, 1u);
    EXPECT_FALSE(chain->line(chain_line::trst));
    EXPECT_FALSE(chain->line(chain_line::hard_reset));
    // Leaving with both reset lines asserted lets them go.
    c.send_bytes({'Q'});
    EXPECT_TRUE(c.closed_by_server());
    EXPECT_TRUE(chain->line(chain_line::trst));
    EXPECT_TRUE(chain->line(chain_line::hard_reset));
    // Counted are '0', '4', 'u', 'R' and 'Q'. The unknown 'x' and the newline are not.
    EXPECT_EQ(server.requests(), 5u);
}

// OpenOCD against the remote_bitbang front end: a chain of three devices with asymmetric IR
// lengths, the middle one without IDCODE.
class OpenOcd : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_FAIL returns from SetUp, and GoogleTest then skips the test body, so the null
        // server pointer is not used. A missing OpenOCD is thus a failed test, not a skipped one.
        if (::access("/usr/bin/openocd", X_OK) != 0) {
            GTEST_FAIL() << "openocd is not installed (scripts/setup installs it)";
        }
        // The middle device has an 8-bit register behind instruction 0x22 that starts as 0x5a. The
        // IR lengths 4, 7 and 5 all differ, so a mix-up in device order shows in the results.
        chain = build_chain({tap("irlen=4,idcode=0x4ba00477"), tap("irlen=7,dr=0x22:8:0x5a"),
                             tap("irlen=5,idcode=0x0badc0df")});
        server = std::make_unique<chain_server>(chain, chain_protocol::remote_bitbang);
        server->start();
    }

    // Runs openocd with the adapter commands, then the given commands; its whole output.
    std::string openocd(const std::vector<std::string>& commands) {
        // The line is run by a shell and each command is put in single quotes, so a command must
        // not contain one itself. If OpenOCD hangs, timeout ends it after 120 seconds with a
        // non-zero status, which fails the status check below.
        std::string line = "timeout 120 /usr/bin/openocd -c 'adapter driver remote_bitbang' -c "
                           "'remote_bitbang port " +
                           std::to_string(server->port()) +
                           "' -c 'remote_bitbang host 127.0.0.1' -c 'transport select jtag'";
        for (const std::string& command : commands) {
            line += " -c '" + command + "'";
        }
        // OpenOCD writes its log to standard error, and the tests search that log as well as the
        // command output, so both go into the one pipe.
        line += " 2>&1";
        FILE* pipe = ::popen(line.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot run openocd";
            return {};
        }
        std::string output;
        char buffer[4096];
        std::size_t n = 0;
        // Reads to end of file before pclose; closing the pipe earlier could cut off a program
        // that is still writing.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }

    struct row {
        std::uint32_t idcode;
        unsigned ir_length;
        bool operator==(const row& o) const {
            return idcode == o.idcode && ir_length == o.ir_length;
        }
    };

    // The rows of the scan_chain table ("0 auto0.tap Y 0x4ba00477 0x00000000 4 0x01 0x03"):
    // IdCode and IrLen, in chain order.
    static std::vector<row> scan_chain_rows(const std::string& output) {
        std::vector<row> rows;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::vector<std::string> f;
            std::string field;
            while (fields >> field) {
                f.push_back(field);
            }
            // Log lines and the table heading fail one of these checks and are skipped. The size
            // test comes first because the others index into the fields, and the digit and prefix
            // tests keep ordinary log words away from stoul.
            if (f.size() < 8 || f[0].find_first_not_of("0123456789") != std::string::npos ||
                f[2] != "Y" || f[3].rfind("0x", 0) != 0 ||
                f[5].find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            rows.push_back({static_cast<std::uint32_t>(std::stoul(f[3], nullptr, 16)),
                            static_cast<unsigned>(std::stoul(f[5]))});
        }
        return rows;
    }

    std::shared_ptr<chain_model> chain;
    std::unique_ptr<chain_server> server;
};

TEST_F(OpenOcd, AutoprobeFindsTheIdcodesAndIrLengths) {
    // No TAP is declared here, so OpenOCD has to probe the chain itself. The device without IDCODE
    // appears with id 0 and only its IR length of 7.
    const std::string output = openocd({"init", "scan_chain", "shutdown"});
    EXPECT_NE(output.find("tap/device found: 0x4ba00477"), std::string::npos) << output;
    EXPECT_NE(output.find("tap/device found: 0x0badc0df"), std::string::npos) << output;
    const std::vector<row> expected{{0x4ba00477, 4}, {0, 7}, {0x0badc0df, 5}};
    EXPECT_EQ(scan_chain_rows(output), expected) << output;
}

TEST_F(OpenOcd, DeclaredChainMatchesAndScansReachTheMiddleDevice) {
    // The echo commands use double quotes inside the shell's single quotes, so the square brackets
    // reach OpenOCD, which runs the drscan and puts its result into the text.
    const std::string output = openocd(
        {"jtag newtap c0 tap -irlen 4 -expected-id 0x4ba00477", "jtag newtap c1 tap -irlen 7",
         "jtag newtap c2 tap -irlen 5 -expected-id 0x0badc0df", "init", "scan_chain",
         "irscan c1.tap 0x22", "echo \"dr=[drscan c1.tap 8 0xc3]\"",
         "echo \"dr=[drscan c1.tap 8 0x00]\"", "shutdown"});
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
    const std::vector<row> expected{{0x4ba00477, 4}, {0, 7}, {0x0badc0df, 5}};
    EXPECT_EQ(scan_chain_rows(output), expected) << output;
    // The register first gives its initial value, then what the first scan wrote.
    EXPECT_NE(output.find("dr=5a\n"), std::string::npos) << output;
    EXPECT_NE(output.find("dr=c3\n"), std::string::npos) << output;
    EXPECT_EQ(chain->device_at(1)->instruction(), 0x22u);
}

// The program, its standard input and output on pipes (its errors go to the test's).
class server_program : public child_process {
public:
    explicit server_program(std::vector<std::string> arguments)
        : child_process(with_program(std::move(arguments)), false) {}

    // The first line it writes, without the newline.
    std::string line() { return child_process::line().value_or(""); }
    void close_stdin() { close_input(); }

private:
    // Static because it runs while the base class is still to be constructed, when there is no
    // complete object to call a member on.
    static std::vector<std::string> with_program(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), XQ_JTAG_CHAIN_SERVER);
        return arguments;
    }
};

TEST(ChainServerProgram, ServesTheDescribedChainUntilItsInputEnds) {
    server_program program(
        {"--tap", "irlen=5,idcode=0x1234567f", "--tap", "irlen=4", "--extra-bits", "3"});
    const std::string ready = program.line();
    // Accepts the prefix only at the very start. A program that wrote nothing gives an empty line,
    // which stops the test here before stoul is tried on it.
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    const auto port = static_cast<std::uint16_t>(std::stoul(ready.substr(6)));
    {
        client c(port);
        // Both IRs capture ...01, nearest TDO first; three extra (zero) bits claimed.
        c.send_bytes({0, 0, 0, 0, 0, 0, 0, 9, 0xff, 0x01});
        // The two IRs make 5 + 4 = 9 bits. The first captures a 1 at bit 0 and the second a 1 at
        // bit 5, giving 0x21, and 9 + 3 claimed bits give the count of 12.
        EXPECT_EQ(c.receive_bytes(10), (bytes{0, 0, 0, 0, 0, 0, 0, 12, 0x21, 0x00}));
    }
    // End of input is what tells the program to finish, so this has to come before the wait.
    program.close_stdin();
    EXPECT_EQ(program.wait(), 0);
}

// The "trace" line shows what the description preset: thread 1's TTCTRL and GTEXEC (unit 8,
// indexes 1 and 4) and two counter words.
TEST(ChainServerProgram, PrintsTheTraceRegistersOfItsKorvaCores) {
    test_support::peer_program program(
        {XQ_JTAG_CHAIN_SERVER, "--port", "0", "--tap",
         "korva,threads=2,reg=1:8:1:0x600,reg=1:8:4:0xabcd,reg=0:8:0:0x1,mem=0x0480FFE8:0x30000007,"
         "mem=0x04830158:0xfffffffe"});
    ASSERT_FALSE(program.wait_for("ready ").empty());
    program.send("trace\n");
    // The values of a thread are listed by index from 0 to 4, so index 1 is the second and index 4
    // the last. Registers and words that the description does not name print as 0x0.
    EXPECT_EQ(program.wait_for("trace "), "0 t0=0x1:0x0:0x0:0x0:0x0 t1=0x0:0x600:0x0:0x0:0xabcd "
                                          "perf=0x0:0x30000007:0x0:0x0:0x0:0xfffffffe");
    program.wait_for("done trace");
}

TEST(ChainServerProgram, RefusesBadArguments) {
    // In order: no TAP at all, an IR too short, an option without its value, a port one above the
    // 16-bit range, an unknown option and a negative count. Each has to end the program with
    // status 2 without its input being closed.
    const std::vector<std::vector<std::string>> bad{
        {},
        {"--tap", "irlen=1"},
        {"--tap"},
        {"--tap", "irlen=4", "--port", "65536"},
        {"--tap", "irlen=4", "--frobnicate", "1"},
        {"--tap", "irlen=4", "--drop-after", "-1"},
    };
    for (const auto& arguments : bad) {
        server_program program(arguments);
        // Calling back() on an empty vector is undefined, so the first entry gets an empty label.
        EXPECT_EQ(program.wait(), 2) << (arguments.empty() ? "" : arguments.back());
    }
}

TEST(TapDescription, ParsesKeys) {
    // A dr key is instruction:length with an optional initial value, and it may be repeated; the
    // registers keep the order in which they are written. Numbers may be decimal or hexadecimal.
    const tap_description d = parse_tap_description(
        "irlen=7,idcode=0x0badc0df,idinstr=0x7e,ircapture=0x5,dr=3:32:0x80000000,dr=0x10:8");
    EXPECT_EQ(d.config.ir_length, 7u);
    ASSERT_TRUE(d.config.idcode.has_value());
    EXPECT_EQ(*d.config.idcode, 0x0badc0dfu);
    EXPECT_EQ(d.config.idcode_instruction, 0x7eu);
    EXPECT_EQ(d.config.ir_capture, 5u);
    ASSERT_EQ(d.registers.size(), 2u);
    EXPECT_EQ(d.registers[0].instruction, 3u);
    EXPECT_EQ(d.registers[0].length, 32u);
    EXPECT_EQ(d.registers[0].initial, 0x80000000u);
    EXPECT_EQ(d.registers[1].instruction, 0x10u);
    EXPECT_EQ(d.registers[1].length, 8u);
    EXPECT_FALSE(parse_tap_description("irlen=4,idcode=none").config.idcode.has_value());
}

TEST(TapDescription, RefusesBadDescriptions) {
    // Several entries sit just past a limit: an IR of 1 or 65 bits, a register of length 0, an
    // IDCODE that needs 33 bits. An ircapture of 2 is binary 10, while JTAG requires the captured
    // IR to end in 01. The minus sign matters because the standard unsigned conversions accept it
    // and wrap the value around.
    const char* const bad[] = {
        "",
        "idcode=1",
        "irlen=1",
        "irlen=65",
        "irlen=five",
        "irlen=-4",
        "irlen=4,foo=1",
        "irlen=4,idcode",
        "irlen=4,dr=3",
        "irlen=4,dr=3:0",
        "irlen=4,ircapture=2",
        "irlen=4,idcode=0x100000000",
    };
    for (const char* text : bad) {
        EXPECT_THROW(parse_tap_description(text), std::invalid_argument) << text;
    }
}

TEST(TapDescription, ExtraRegistersAreScannable) {
    auto chain = build_chain({tap("irlen=4,dr=3:12:0xabc")});
    chain->shift_ir(to_bits(3, 4));
    // Each DR scan returns the old contents while shifting in the new ones: the first gives the
    // initial 0xabc and stores 0x123, which the second then reads back.
    EXPECT_EQ(to_value(chain->shift_dr(to_bits(0x123, 12))), 0xabcu);
    EXPECT_EQ(to_value(chain->shift_dr(to_bits(0, 12))), 0x123u);
}

} // namespace
} // namespace xq_testing
