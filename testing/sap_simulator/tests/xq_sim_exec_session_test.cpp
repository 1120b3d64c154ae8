// XQ-sim serving a session of the comms kind "exec": it starts the stand-in simulator when a
// host connects, finds its targets over shared memory, and shuts it down when the host leaves.

#include "foundation/net/connection.h"
#include "foundation/net/ip_address.h"
#include "foundation/os/elapsed_timer.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/peer_program.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The connect request: total length, command 1, tag, 8 spare bytes, the host's user, its
// process number, its program name and a flags word, big-endian.
std::vector<std::uint8_t> connect_request(const std::string& user) {
    std::vector<std::uint8_t> frame(540, 0);
    const auto put16 = [&frame](std::size_t at, std::uint16_t v) {
        frame[at] = static_cast<std::uint8_t>(v >> 8);
        frame[at + 1] = static_cast<std::uint8_t>(v);
    };
    put16(0, 540);
    put16(2, 1);
    frame[4] = 0x0A;
    frame[5] = 0x0B;
    frame[6] = 0x0C;
    frame[7] = 0x0D;
    std::memcpy(frame.data() + 16, user.data(), user.size());
    frame[16 + 256 + 7] = 42;
    std::memcpy(frame.data() + 16 + 256 + 8, "sap test", 8);
    return frame;
}

bool segment_listed(const std::string& id) {
    std::istringstream lines(ipc::check_output({"/usr/bin/ipcs", "-m"}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, shmid;
        words >> key >> shmid;
        if (shmid == id) {
            return true;
        }
    }
    return false;
}

TEST(xq_sim_exec_session, starts_the_simulator_for_a_host_and_shuts_it_down_after) {
    const char* user = std::getenv("USER");
    const std::string account = user != nullptr ? user : "root";
    ipc::environment env;
    env.set("USER=" + account);
    test_support::peer_program server(
        {XQ_SIM_UNDER_TEST, "-name=sap exec " + std::to_string(::getpid()),
         std::string("-sim=") + XQ_SAP_SIMULATOR + " --targets=mips,device",
         "-disconnect-latency=0s"},
        "", env);
    const std::string port = server.wait_for("Listening on port ");
    ASSERT_FALSE(port.empty());

    auto socket = zel::sockets::tcp::connect(
        zel::sockets::ip_address_with_port(
            zel::ip_address::loopback(),
            zel::sockets::port_number(static_cast<unsigned short>(std::stoul(port)))),
        10000000);
    const auto request = connect_request(account + "@localhost");
    socket.send_all(request.data(), request.size());
    const zel::small_buffer reply = socket.receive_exactly(536);
    EXPECT_EQ(reply.data()[10], 0);
    EXPECT_EQ(reply.data()[11], 0);

    server.wait_for("Starting executable : argv=" + std::string(XQ_SAP_SIMULATOR) +
                    " --targets=mips,device");
    // The server's own lines come in order; the simulator's lines are logged by a reader
    // thread in its own time, so they are looked up at the end.
    server.wait_for("Received handshake.");
    server.wait_for("Adding core 0");
    server.wait_for("Adding core 1");

    // The host leaves: the session ends, and with it the simulator and its segment.
    socket = zel::sockets::tcp::socket();
    server.wait_for("disconnect - closing cmd handler thread");
    server.wait_for("shutting down");
    const std::string seen = server.seen();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(seen, found, std::regex("\\bpid ([0-9]+)"))) << seen;
    const std::string pid = found[1];
    ASSERT_TRUE(std::regex_search(seen, found, std::regex("\\bsegment ([0-9]+)"))) << seen;
    const std::string segment = found[1];
    const std::uint64_t start = elapsed_timer::now_us();
    const auto waited = [start] { return elapsed_timer::now_us() - start; };
    while (!(::kill(std::stoi(pid), 0) != 0 && errno == ESRCH)) {
        ASSERT_LT(waited(), 10000000u) << "simulator " << pid << " still there";
    }
    while (segment_listed(segment)) {
        ASSERT_LT(waited(), 10000000u) << "segment " << segment << " still there";
    }
}

} // namespace
