// A probe for tests of the debugger's comms: the real XQ-sim program serving the simulated MIPS
// board (the mips_board program, reached over the socket TAP), both as child processes. Clients
// reach XQ-sim through a relay on a loopback port of the test's own process, so that the
// probe's address stays the same when XQ-sim is stopped and started again: a client then finds
// its probe lost and, once XQ-sim is back, found again on the same address.
#pragma once

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/probe_identifier.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xq_sim_probe {

using xq_sim_programs::available;
using xq_sim_programs::board_file;
using xq_sim_programs::programs_folder;
using xq_sim_programs::xq_sim_file;

// Each test file's own, as the paths it uses are (xq_sim_programs.h): a file whose tree builds
// XQ-sim and the board but that is not handed them would otherwise lend its null paths to the
// other files of its program.
namespace {

// One of the board's cross-compiled programs in one byte order, e.g. program("demo", false);
// empty when the programs are not built here.
inline std::string program(const std::string& name, bool big_endian) {
    if (programs_folder() == nullptr) {
        return std::string();
    }
    return std::string(programs_folder()) + "/mips_board_" + name + "_" +
           (big_endian ? "be" : "le") + ".elf";
}

// The user XQ-sim runs as and the owner the client reports to it.
inline const char* const server_user = "probe-tester";
inline const char* const host_identity = "probe-tester@localhost";

// Passes TCP connections from a loopback port of this process to another loopback port, which
// may change between connections. Connections already relayed end when either side closes.
class tcp_relay {
public:
    tcp_relay() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            throw std::runtime_error("the relay cannot listen");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (::pipe2(stop_, O_CLOEXEC) != 0) {
            throw std::runtime_error("the relay cannot make its stop pipe");
        }
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~tcp_relay() {
        const char byte = 0;
        (void)!::write(stop_[1], &byte, 1);
        acceptor_.join();
        std::vector<std::thread> pumps;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            pumps.swap(pumps_);
        }
        for (std::thread& pump : pumps) {
            pump.join();
        }
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

    tcp_relay(const tcp_relay&) = delete;
    tcp_relay& operator=(const tcp_relay&) = delete;

    std::uint16_t port() const { return port_; }
    // Where new connections go from now on.
    void set_target(std::uint16_t port) { target_ = port; }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void accept_loop() {
        for (;;) {
            pollfd waits[2] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                continue;
            }
            if (waits[0].revents != 0) {
                return;
            }
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopback(target_.load());
            if (upstream < 0 ||
                ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                // Nothing serves the port now: the client sees its connection closed.
                if (upstream >= 0) {
                    ::close(upstream);
                }
                ::close(client);
                continue;
            }
            std::lock_guard<std::mutex> hold(mutex_);
            pumps_.emplace_back([this, client, upstream] { pump(client, upstream); });
        }
    }

    // Copies bytes both ways until a side closes or the relay stops.
    void pump(int client, int upstream) {
        char buffer[65536];
        for (bool open = true; open;) {
            pollfd waits[3] = {{stop_[0], POLLIN, 0}, {client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (::poll(waits, 3, -1) < 0) {
                continue;
            }
            if (waits[0].revents != 0) {
                break;
            }
            for (int side = 1; side <= 2 && open; ++side) {
                if (waits[side].revents == 0) {
                    continue;
                }
                const int to = side == 1 ? upstream : client;
                const ssize_t got = ::recv(waits[side].fd, buffer, sizeof buffer, 0);
                open = got > 0 && send_all(to, buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(client);
        ::close(upstream);
    }

    static bool send_all(int socket, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<std::uint16_t> target_{0};
    std::mutex mutex_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

// The board and XQ-sim serving it. The board runs for the fixture's life; XQ-sim can be stopped
// and started again.
class served_probe {
public:
    // board_arguments: the mips_board options, e.g. {"--tap", "mips32,endian=little", "--elf",
    // program("demo", false)}; empty: one little-endian mips32 core running the demo program.
    // more_settings: lines added to XQ-sim's configuration section ("key=value\n" each).
    explicit served_probe(const std::vector<std::string>& board_arguments = {},
                          const std::string& label = "probe", const std::string& more_settings = "")
        : name_(label + " " + std::to_string(::getpid())), more_settings_(more_settings) {
        ipc::process::argument_list arguments{board_file()};
        for (const std::string& argument : board_arguments) {
            arguments.push_back(argument);
        }
        for (const char* argument : {"--port", "0", "--bitbang-port", "0"}) {
            arguments.push_back(argument);
        }
        board_ = std::make_unique<test_support::peer_program>(arguments, scratch_.path(),
                                                              ipc::environment());
        board_port_ = board_->wait_for("ready ");
        if (board_port_.empty()) {
            throw std::runtime_error("the board did not start");
        }
        start_server();
    }

    ~served_probe() {
        server_.reset();
        board_.reset();
    }

    served_probe(const served_probe&) = delete;
    served_probe& operator=(const served_probe&) = delete;

    // The identifier a client connects the probe as.
    static VrellSerialNum identifier() {
        return VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1");
    }
    // The connection options that reach this probe.
    Nail::OptionMap options() const {
        return xq_sim_programs::loopback_client_options(std::to_string(relay_.port()),
                                                        host_identity);
    }

    // Ends XQ-sim: connected clients lose their probe.
    void stop_server() { server_.reset(); }
    // Starts XQ-sim afresh (its probe uncommitted until a client asks for a mode).
    void start_server() {
        const std::string ini = scratch_.path() + "xq.ini";
        // The server stays up between clients, as a probe does, and admits other users of
        // this host, so that tests can connect it as two different owners.
        std::ofstream(ini) << "[" << name_ << "]\nsim=sockettap:127.0.0.1:" << board_port_
                           << "\ndisconnect-latency=infinite\nallow-remotes=all\n"
                           << xq_sim_programs::settled_chain << more_settings_;
        const std::vector<std::string> given = {std::string("USER=") + server_user,
                                                "HOME=" + scratch_.path(),
                                                "ZELKIN_USER_CONFIG=" + scratch_.path()};
        server_ = std::make_unique<test_support::peer_program>(
            ipc::process::argument_list{xq_sim_file(), "-ini=" + ini, "-name=" + name_},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        const std::string port = server_->wait_for("Listening on port ");
        if (port.empty()) {
            throw std::runtime_error("XQ-sim did not start");
        }
        relay_.set_target(static_cast<std::uint16_t>(std::stoul(port)));
    }
    void restart_server() {
        stop_server();
        start_server();
    }

    test_support::peer_program& server() { return *server_; }
    test_support::peer_program& board() { return *board_; }
    const std::string& folder() const { return scratch_.path(); }

private:
    test_support::scratch_directory scratch_;
    // The client's stored options come from here, not from the user's own configuration.
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG", scratch_.path().c_str()};
    std::string name_;
    std::string more_settings_;
    std::string board_port_;
    tcp_relay relay_;
    std::unique_ptr<test_support::peer_program> board_;
    std::unique_ptr<test_support::peer_program> server_;
};

} // namespace
} // namespace xq_sim_probe
