#include "testing/jtag_chain/remote_bitbang_server.h"

#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/tests/support/loopback_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using client = loopback_client;

std::shared_ptr<chain_model> chain_of(const std::vector<std::string>& descriptions) {
    std::vector<tap_description> taps;
    for (const std::string& d : descriptions) {
        taps.push_back(parse_tap_description(d));
    }
    return build_chain(taps);
}

// Five clocks with TMS high (Test-Logic-Reset), then Run-Test/Idle, Select-DR, Capture-DR,
// Shift-DR: each clock is a TCK-low character then a TCK-high one.
const std::string to_shift_dr = "2626262626"
                                "04"
                                "26"
                                "04"
                                "04";
// One shift clock with TDI low, reading TDO before the rising edge, as OpenOCD does.
const std::string read_bit = "0R4";

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// 0x4ba00477 bit 0 first, then the captured 0 of a device in BYPASS.
const std::string idcode_bits = "11101110001000000000010111010010";

TEST(RemoteBitbangDecoder, ClocksOnRisingTckEdgesOnly) {
    struct row {
        const char* input;
        std::uint64_t clocks;
        tap_state state;
    };
    const row rows[] = {
        {"4", 1, tap_state::run_test_idle},       // the line starts low
        {"44", 1, tap_state::run_test_idle},      // high to high is no edge
        {"40", 1, tap_state::run_test_idle},      // nor is a falling edge
        {"0123", 0, tap_state::test_logic_reset}, // TCK low throughout
        {"0404", 2, tap_state::run_test_idle},    //
        {"0406", 2, tap_state::select_dr_scan},   // TMS of the rising command
        {"040704", 3, tap_state::capture_dr},     // TDI does not move the controller
        {"042626", 3, tap_state::select_ir_scan}  //
    };
    for (const row& r : rows) {
        auto chain = chain_of({"irlen=4"});
        remote_bitbang_decoder decoder(*chain);
        std::string replies;
        const std::string input = r.input;
        EXPECT_EQ(decoder.feed(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(),
                               replies),
                  input.size());
        EXPECT_EQ(chain->statistics().clocks, r.clocks) << r.input;
        EXPECT_EQ(chain->state(), r.state) << r.input;
        EXPECT_TRUE(replies.empty());
    }
}

TEST(RemoteBitbangDecoder, TdiOfTheRisingCommandEntersAndTdoIsReadBeforeTheEdge) {
    // One device without IDCODE: BYPASS, one bit, so what goes in comes out a clock later.
    auto chain = chain_of({"irlen=4"});
    remote_bitbang_decoder decoder(*chain);
    const std::string input = to_shift_dr + "1R5R4R04R";
    std::string replies;
    decoder.feed(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), replies);
    // The captured 0; the 1 clocked in with '5'; no edge at '4'; the 0 clocked in with "04".
    EXPECT_EQ(replies, "0110");
    EXPECT_EQ(chain->state(), tap_state::shift_dr);
}

TEST(RemoteBitbangDecoder, ResetCommandsDriveTrstAndSrst) {
    struct row {
        char command;
        bool trst_level;
        bool srst_level;
    };
    // Levels are electrical: asserting pulls the line low.
    const row rows[] = {
        {'r', true, true}, {'s', true, false}, {'t', false, true}, {'u', false, false}};
    for (const row& r : rows) {
        auto chain = chain_of({"irlen=4"});
        remote_bitbang_decoder decoder(*chain);
        const std::string input = std::string("0404") + r.command;
        std::string replies;
        decoder.feed(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), replies);
        EXPECT_EQ(chain->line(chain_line::trst), r.trst_level) << r.command;
        EXPECT_EQ(chain->line(chain_line::hard_reset), r.srst_level) << r.command;
        // nTRST low puts the controllers back in Test-Logic-Reset.
        EXPECT_EQ(chain->state(),
                  r.trst_level ? tap_state::run_test_idle : tap_state::test_logic_reset)
            << r.command;
        decoder.release_lines();
        EXPECT_TRUE(chain->line(chain_line::trst));
        EXPECT_TRUE(chain->line(chain_line::hard_reset));
    }
}

TEST(RemoteBitbangDecoder, IgnoresUnknownBytesAndStopsAtQuit) {
    auto chain = chain_of({"irlen=4"});
    remote_bitbang_decoder decoder(*chain);
    const std::string input = std::string("B\n8x\0c", 6) + "4R" + "b" + "Q" + "4Rr";
    std::string replies;
    // Everything up to and including Q is taken; what follows is not looked at.
    EXPECT_EQ(
        decoder.feed(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), replies),
        input.find('Q') + 1);
    EXPECT_TRUE(decoder.quit());
    EXPECT_FALSE(decoder.led());
    EXPECT_EQ(decoder.ignored(), 5u);
    EXPECT_EQ(decoder.commands(), 5u);
    EXPECT_EQ(chain->statistics().clocks, 1u);
    // Outside the shift states TDO idles high.
    EXPECT_EQ(replies, "1");
}

class RemoteBitbangServer : public ::testing::Test {
protected:
    void SetUp() override {
        chain = chain_of({"irlen=4,idcode=0x4ba00477", "irlen=5"});
        server = std::make_unique<remote_bitbang_server>(chain);
        server->start();
    }

    std::shared_ptr<chain_model> chain;
    std::unique_ptr<remote_bitbang_server> server;
};

TEST_F(RemoteBitbangServer, IdcodeScanThroughTheBytesWithNoiseBetween) {
    client c(server->port());
    // Line ends, SWD commands and stray characters between the commands change nothing.
    const std::string noise = "\r\nxcO";
    c.send(to_shift_dr + noise + repeat(read_bit, 16));
    c.send(noise + repeat(read_bit, 17) + "B");
    EXPECT_EQ(c.receive(33), idcode_bits + "0");
    EXPECT_EQ(chain->state(), tap_state::shift_dr);
    EXPECT_EQ(server->ignored_bytes(), 2 * noise.size());
}

TEST_F(RemoteBitbangServer, QuitEndsTheConnectionAfterItsAnswersAndRunsNothingAfterIt) {
    client c(server->port());
    c.send("RR0Q4");
    EXPECT_EQ(c.receive(2), "11");
    EXPECT_TRUE(c.closed_by_server());
    EXPECT_EQ(chain->statistics().clocks, 0u);
}

TEST_F(RemoteBitbangServer, ConnectionsOneAfterAnotherAndADeadClientReleasesTheResets) {
    {
        client first(server->port());
        first.send("04"
                   "u"
                   "R");
        EXPECT_EQ(first.receive(1), "1");
        EXPECT_FALSE(chain->line(chain_line::trst));
        EXPECT_FALSE(chain->line(chain_line::hard_reset));
        // Gone without releasing them (no 'r', no 'Q').
    }
    client second(server->port());
    second.send(to_shift_dr + repeat(read_bit, 33));
    EXPECT_EQ(second.receive(33), idcode_bits + "0");
    EXPECT_TRUE(chain->line(chain_line::trst));
    EXPECT_TRUE(chain->line(chain_line::hard_reset));
    EXPECT_EQ(server->connections_accepted(), 2u);
    EXPECT_EQ(server->connections_ended(), 1u);
}

TEST_F(RemoteBitbangServer, AClientThatDoesNotReadNeitherStallsOthersNorLosesAnswers) {
    client greedy(server->port());
    const std::size_t sent = greedy.send_until_full('R');
    ASSERT_GT(sent, remote_bitbang_server::max_pending_replies);

    client other(server->port());
    other.send(to_shift_dr + repeat(read_bit, 33));
    EXPECT_EQ(other.receive(33), idcode_bits + "0");

    // Every 'R' the greedy client sent is answered once it reads (with the TDO level of the
    // moment: the other client may have left the chain shifting).
    const std::string answers = greedy.receive(sent);
    EXPECT_EQ(answers.size(), sent);
    EXPECT_EQ(answers.find_first_not_of("01"), std::string::npos);
}

TEST(RemoteBitbangServerSetup, RefusesAMissingChainAndABadAddress) {
    EXPECT_THROW(remote_bitbang_server(nullptr), std::invalid_argument);
    EXPECT_THROW(remote_bitbang_server(chain_of({"irlen=4"}), 0, "localhost:1"),
                 std::runtime_error);
}

// OpenOCD's own remote_bitbang adapter against the server: a chain of two devices, the one
// nearer TDI with a read/write register to scan through.
class OpenOcdBitbang : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/openocd", X_OK) != 0) {
            GTEST_FAIL() << "openocd is not installed";
        }
        chain =
            chain_of({"irlen=5,idcode=0x1000124f", "irlen=4,idcode=0x4ba00477,dr=0x6:12:0xabc"});
        server = std::make_unique<remote_bitbang_server>(chain);
        server->start();
    }

    // Runs openocd with the adapter set up and then the commands; its output and exit status.
    std::string openocd(const std::vector<std::string>& commands, int& status) {
        std::string line = "timeout 120 /usr/bin/openocd -c 'adapter driver remote_bitbang' -c "
                           "'remote_bitbang port " +
                           std::to_string(server->port()) +
                           "' -c 'remote_bitbang host 127.0.0.1' -c 'transport select jtag'";
        for (const std::string& command : commands) {
            line += " -c '" + command + "'";
        }
        line += " 2>&1";
        FILE* pipe = ::popen(line.c_str(), "r");
        if (pipe == nullptr) {
            status = -1;
            return {};
        }
        std::string output;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        const int raw = ::pclose(pipe);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return output;
    }

    std::shared_ptr<chain_model> chain;
    std::unique_ptr<remote_bitbang_server> server;
};

TEST_F(OpenOcdBitbang, FindsTheExpectedIdcodesAndScansARegister) {
    int status = 0;
    const std::string output =
        openocd({"jtag newtap chip tap -irlen 5 -expected-id 0x1000124f",
                 "jtag newtap arm tap -irlen 4 -expected-id 0x4ba00477", "init",
                 "irscan arm.tap 0x6", "echo \"dr=[drscan arm.tap 12 0x123]\"",
                 "echo \"dr=[drscan arm.tap 12 0x000]\"", "shutdown"},
                status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("chip.tap tap/device found: 0x1000124f"), std::string::npos) << output;
    EXPECT_NE(output.find("arm.tap tap/device found: 0x4ba00477"), std::string::npos) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
    // The register's initial value, then what the first scan wrote (OpenOCD prints whole bytes).
    EXPECT_NE(output.find("dr=0abc\n"), std::string::npos) << output;
    EXPECT_NE(output.find("dr=0123\n"), std::string::npos) << output;
}

} // namespace
} // namespace xq_testing
