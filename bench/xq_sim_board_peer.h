#pragma once

// What the XQ-sim benchmarks on the simulated MIPS board start before they measure anything: the
// mips_board program with one --tap description, XQ-sim serving it over the socket TAP, and the
// protocol client connected to XQ-sim with the chain detected. The programs run in a scratch
// directory of their own and end with this object.

#include "bench/child_process.h"
#include "bench/scratch_directory.h"
#include "foundation/ipc/service_discovery.h"
#include "protocol/client/client_interface.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_bench {

class xq_sim_board_peer {
public:
    // Answers the socket-TAP port XQ-sim is to use, given the board's (a relay in between).
    using port_relay = std::function<std::string(const std::string& board_port)>;

    // name: XQ-sim's probe name (unique to the process); user: the client's user name.
    xq_sim_board_peer(const std::string& xq_sim_path, const std::string& board_path,
                      const std::string& tap, const std::string& name, const std::string& user,
                      const port_relay& relay = {})
        : scratch_(name), name_(name) {
        const auto deadline = [] { return clock_type::now() + std::chrono::seconds(30); };
        const std::vector<std::string> home = {"USER=" + user, "HOME=" + scratch_.path(),
                                               "ZELKIN_USER_CONFIG=" + scratch_.path()};
        // The board ends when its input closes.
        board_ = std::make_unique<child_process>(std::vector<std::string>{board_path, "--tap", tap,
                                                                          "--port", "0",
                                                                          "--bitbang-port", "0"},
                                                 home, scratch_.path(), SIGTERM);
        std::string board_port = board_->wait_for(std::regex("^ready (\\d+)"), deadline());
        board_->stop_keeping();
        if (relay) {
            board_port = relay(board_port);
        }
        const std::string ini = scratch_.path() + "/xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=sockettap:127.0.0.1:" << board_port << "\n";
        server_ = std::make_unique<child_process>(
            std::vector<std::string>{xq_sim_path, "-ini=" + ini, "-name=" + name_}, home,
            scratch_.path(), SIGTERM);
        const std::string server_port =
            server_->wait_for(std::regex("Listening on port (\\d+)"), deadline());
        server_->stop_keeping();

        // This process's client reads its stored options from the scratch configuration too.
        setenv("ZELKIN_USER_CONFIG", scratch_.path().c_str(), 1);
        interface_.reset(Nail::CreateInterface());
        device_ = interface_->ConnectDevice(nullptr,
                                            VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                            {{"tcp-port", server_port},
                                             {"fake-ownership", user + "@localhost"},
                                             {"command-timeout", "20000"}});
        if (!device_) {
            throw std::runtime_error("the client did not connect to XQ-sim");
        }
        device_->AutoDetect({});
    }
    ~xq_sim_board_peer() {
        device_.reset();
        interface_.reset();
        server_.reset();
        board_.reset();
        // A server that did not end cleanly leaves its entry behind without a claim; this look-up
        // removes it.
        try {
            sd::local().lookup(sd::probe_service_type, name_, 0);
        } catch (const std::exception&) {
        }
    }
    xq_sim_board_peer(const xq_sim_board_peer&) = delete;
    xq_sim_board_peer& operator=(const xq_sim_board_peer&) = delete;

    Nail::IDevice& device() { return *device_; }

private:
    scratch_directory scratch_;
    std::string name_;
    std::unique_ptr<child_process> board_;
    std::unique_ptr<child_process> server_;
    std::unique_ptr<Nail::Interface> interface_;
    std::unique_ptr<Nail::IDevice> device_;
};

} // namespace xq_bench
