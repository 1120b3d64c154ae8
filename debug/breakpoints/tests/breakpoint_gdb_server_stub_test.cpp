// The agent's breakpoints against a real GDB stub: qemu-mips -g running the conditional-breakpoint
// fixture (a static Linux program entered at main, which makes no system call). The breakpoint is
// set through the comms as the GDB remote protocol's breakpoint packet, and the program, let go,
// stops at its address; cleared, the stub accepts the clear packet.

#include "debug/breakpoints/breakpoint_gdb_server.h"

#include "debug/gdb/gdb_client.h"
#include "debug/tests/support/breakpoint_thread.h"
#include "foundation/tests/support/program_output.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

extern char** environ;

namespace {

using xq_test::breakpoint_thread;
using xq_test::CodeRequest;
using xq_test::model_comms;

const std::string kQemu = "/usr/bin/qemu-mips";
const std::string kNm = "/usr/bin/mips-linux-gnu-nm";
const std::string kProgram = XQ_BREAKPOINT_FIXTURE_LINUX_BE;

bool Runnable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// A port no one listens on now.
int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// qemu's stub serving the program, and a protocol connection to it; the emulator is killed at
// the end.
class QemuStub {
public:
    QemuStub() {
        const std::string port = std::to_string(FreePort());
        std::vector<std::string> arguments{kQemu, "-g", port, kProgram};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, kQemu.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return;
        }
        // The stub listens once the emulator has loaded the program.
        for (int attempt = 0; attempt < 200 && connection_ == nullptr; ++attempt) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                connection_ = std::make_unique<CGdbPacketLayer>(std::make_shared<TCPHandler>(
                    zel::sockets::tcp::socket(zel::sockets::details::raw_descriptor(fd))));
            } else {
                close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~QemuStub() {
        connection_.reset();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    CGdbPacketLayer* connection() const { return connection_.get(); }

    // The program counter from the all-registers reply: MIPS o32 sends 32 general registers,
    // then sr, lo, hi, bad, cause and pc, eight hexadecimal digits each (big-endian).
    std::uint64_t ReadPC() {
        const std::string registers = connection_->SendCommand("g");
        return std::stoull(registers.substr(37 * 8, 8), nullptr, 16);
    }

private:
    pid_t pid_ = -1;
    std::unique_ptr<CGdbPacketLayer> connection_;
};

std::uint64_t SymbolAddress(const std::string& name) {
    const std::string table = test_support::shell_output(kNm + " '" + kProgram + "'");
    const std::regex symbol("([0-9a-f]+) T " + name + "\\n");
    std::smatch found;
    if (!std::regex_search(table, found, symbol)) {
        throw std::runtime_error("no symbol " + name);
    }
    return std::stoull(found[1].str(), nullptr, 16);
}

TEST(BreakpointGdbServerStubTest, ABreakpointSetThroughTheStubIsHit) {
    if (!Runnable(kQemu) || !Runnable(kNm) || !Runnable(kProgram)) {
        GTEST_FAIL() << "qemu-mips, mips-linux-gnu-nm or the breakpoint fixture is missing";
    }
    QemuStub stub;
    ASSERT_NE(stub.connection(), nullptr) << "qemu's stub did not answer";
    // The stub reports the stop at the program's entry first.
    EXPECT_EQ(stub.connection()->SendCommand("?").substr(0, 3), "T05");

    const std::uint64_t pass = SymbolAddress("bp_pass");
    auto comms = boost::make_shared<model_comms>();
    comms->remoteAgent = stub.connection();
    TargetThreadContext context;
    context.breakpointManager = std::make_shared<BreakpointManager>();
    breakpoint_thread thread{comms, context, 0};

    CBreakpointRequest request = CodeRequest(pass);
    CBreakpointGdbServer breakpoint(thread, request);
    ASSERT_TRUE(breakpoint.IsActive()) << breakpoint.GetLastError();
    // The stub took it: no software fallback was needed.
    EXPECT_EQ(breakpoint.fallback(), nullptr);
    EXPECT_EQ(comms->CountOf("SetRemoteBreakpoint"), 1);

    // Let go, the program stops at the breakpoint, and the stop is this breakpoint's.
    const std::string stop = stub.connection()->SendCommand("c");
    EXPECT_EQ(stop.substr(0, 3), "T05") << stop;
    const std::uint64_t pc = stub.ReadPC();
    EXPECT_EQ(pc, pass);
    thread.hasPC = true;
    thread.pc = TargetAddress(pc, TargetAddress::kind_32);
    EXPECT_TRUE(breakpoint.WasHit(thread, 8));

    // Cleared, the stub accepts the clear packet; the same breakpoint can be set again.
    EXPECT_TRUE(breakpoint.Suppress(thread));
    EXPECT_FALSE(breakpoint.IsActive());
    EXPECT_EQ(comms->CountOf("ClearRemoteBreakpoint"), 1);
    EXPECT_TRUE(breakpoint.Activate(thread));
    EXPECT_EQ(breakpoint.fallback(), nullptr);
    // A hardware breakpoint packet is accepted too where the stub has them.
    const std::string hardware =
        stub.connection()->SendCommand(gdb_remote::BreakpointPayload(true, 1, pass + 4, 4));
    EXPECT_TRUE(hardware == "OK" || hardware.empty()) << hardware;
    stub.connection()->SendCommand("k", true);
}

TEST(BreakpointGdbServerStubTest, PacketsCarryKindAddressAndLengthInHexadecimal) {
    EXPECT_EQ(gdb_remote::BreakpointPayload(true, 0, 0x400190, 4), "Z0,400190,4");
    EXPECT_EQ(gdb_remote::BreakpointPayload(false, 4, 0xFFFFFFFF80001000ull, 0x10),
              "z4,ffffffff80001000,10");
    EXPECT_EQ(gdb_remote::BreakpointPayload(true, 2, 0, 1), "Z2,0,1");
}

} // namespace
