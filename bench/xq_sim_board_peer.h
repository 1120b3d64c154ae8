#pragma once

// What the XQ-sim benchmarks on the simulated MIPS board start before they measure anything: the
// mips_board program with one --tap description and XQ-sim serving it over the socket TAP (or
// XQ-sim alone, running the same core on the stand-in libusb's FTDI probe), and the protocol
// client connected to XQ-sim with the chain detected. The programs run in a scratch directory of
// their own and end with this object.

#include "bench/child_process.h"
#include "bench/scratch_directory.h"
#include "foundation/ipc/service_discovery.h"
#include "protocol/client/client_interface.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_bench {

// The XQ-sim and mips_board programs the build names for the benchmarks that run them (empty
// when they are not built); command-line flags may name others.
inline std::string built_xq_sim() {
#ifdef XQ_SIM_PROGRAM
    return XQ_SIM_PROGRAM;
#else
    return {};
#endif
}
inline std::string built_mips_board() {
#ifdef XQ_MIPS_BOARD_PROGRAM
    return XQ_MIPS_BOARD_PROGRAM;
#else
    return {};
#endif
}
// The folder of the stand-in libusb, and the demo loop built for the board's 64-bit cores.
inline std::string built_fake_libusb() {
#ifdef XQ_FAKE_LIBUSB_DIR
    return XQ_FAKE_LIBUSB_DIR;
#else
    return {};
#endif
}
inline std::string built_board_demo64() {
#ifdef XQ_MIPS64_BOARD_DEMO
    return XQ_MIPS64_BOARD_DEMO;
#else
    return {};
#endif
}

class xq_sim_board_peer {
public:
    // XQ-sim on the socket TAP of the mips_board program, which runs the --tap description.
    // name: XQ-sim's probe name (unique to the process); user: the client's user name.
    xq_sim_board_peer(const std::string& xq_sim_path, const std::string& board_path,
                      const std::string& tap, const std::string& name, const std::string& user)
        : scratch_(name), name_(name), user_(user) {
        // The board ends when its input closes.
        board_ = std::make_unique<child_process>(std::vector<std::string>{board_path, "--tap", tap,
                                                                          "--port", "0",
                                                                          "--bitbang-port", "0"},
                                                 home(), scratch_.path(), SIGTERM);
        const std::string board_port = board_->wait_for(std::regex("^ready (\\d+)"), deadline());
        board_->stop_keeping();
        serve(xq_sim_path, "sockettap:127.0.0.1:" + board_port, {}, "");
    }

    // XQ-sim on the FTDI probe of the stand-in libusb in fake_libusb_folder, whose chain is the
    // board's core of the --tap description, run inside XQ-sim. The probe's pins start with DINT
    // low: the BusBlaster profile's start-up value would raise it and take the core into debug
    // mode before XQ-sim first looks at it.
    struct ftdi_stand_in {
        std::string fake_libusb_folder;
    };
    xq_sim_board_peer(const std::string& xq_sim_path, const ftdi_stand_in& probe,
                      const std::string& tap, const std::string& name, const std::string& user)
        : scratch_(name), name_(name), user_(user) {
        serve(xq_sim_path, "busblaster:Dual RS232-HS-FT000001",
              {"LD_LIBRARY_PATH=" + probe.fake_libusb_folder, "FAKE_LIBUSB_CHAIN=" + tap},
              "ftdi-layout=init=0x0f48 0x0ffb, ntrst=0x0100 !0x0c00, nsrst=0x0200 !0x0c00, "
              "dint=!0x0040\n");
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
    // XQ-sim's TCP port and the identity the client connected with, for a second client.
    const std::string& port() const { return port_; }
    std::string owner() const { return user_ + "@localhost"; }

private:
    static clock_type::time_point deadline() {
        return clock_type::now() + std::chrono::seconds(30);
    }

    std::vector<std::string> home() const {
        return {"USER=" + user_, "HOME=" + scratch_.path(),
                "ZELKIN_USER_CONFIG=" + scratch_.path()};
    }

    // XQ-sim with the configuration line sim=<sim> and the lines of more_settings, its
    // environment added to, and the client connected to it with the chain detected.
    void serve(const std::string& xq_sim_path, const std::string& sim,
               const std::vector<std::string>& environment, const std::string& more_settings) {
        const std::string ini = scratch_.path() + "/xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=" << sim << "\n" << more_settings;
        std::vector<std::string> given = home();
        given.insert(given.end(), environment.begin(), environment.end());
        server_ = std::make_unique<child_process>(
            std::vector<std::string>{xq_sim_path, "-ini=" + ini, "-name=" + name_}, given,
            scratch_.path(), SIGTERM);
        const std::string server_port =
            server_->wait_for(std::regex("Listening on port (\\d+)"), deadline());
        server_->stop_keeping();
        port_ = server_port;

        // This process's client reads its stored options from the scratch configuration too.
        setenv("ZELKIN_USER_CONFIG", scratch_.path().c_str(), 1);
        interface_.reset(Nail::CreateInterface());
        device_ = interface_->ConnectDevice(nullptr,
                                            VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                            {{"tcp-port", server_port},
                                             {"fake-ownership", user_ + "@localhost"},
                                             {"command-timeout", "20000"}});
        if (!device_) {
            throw std::runtime_error("the client did not connect to XQ-sim");
        }
        device_->AutoDetect({});
    }

    scratch_directory scratch_;
    std::string name_;
    std::string user_;
    std::string port_;
    std::unique_ptr<child_process> board_;
    std::unique_ptr<child_process> server_;
    std::unique_ptr<Nail::Interface> interface_;
    std::unique_ptr<Nail::IDevice> device_;
};

} // namespace xq_bench
