#pragma once

// OpenOCD as a peer of the board's tests: the command line that attaches it to the board over
// remote_bitbang, its Tcl port, and the instruction words objdump lists for a program (what the
// tests compare OpenOCD's memory reads with).

#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/remote_bitbang_server.h"
#include "testing/jtag_chain/tests/support/child_process.h"
#include "testing/jtag_chain/tests/support/loopback_client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace xq_testing {

// What OpenOCD is told about the board: the remote_bitbang port, the TAP (five IR bits, the
// board's EJTAG identity) and one target on it.
struct openocd_target {
    std::uint16_t bitbang_port = 0;
    // "mips_m4k", "mips_mips64".
    std::string type;
    // "big", "little".
    std::string endian;
    // The Tcl port ("0": the system chooses, "disabled").
    std::string tcl_port = "0";
};

// The EJTAG identity the board's cores report unless told otherwise.
inline const char* const board_idcode_text = "0x1000124f";

// The program path and options that start OpenOCD on the board, through "init"; commands to run
// after it follow as further "-c" options.
inline std::vector<std::string> openocd_arguments(const std::string& openocd,
                                                  const openocd_target& target) {
    std::vector<std::string> argv{openocd};
    for (const std::string& command :
         {std::string("adapter driver remote_bitbang"),
          "remote_bitbang port " + std::to_string(target.bitbang_port),
          std::string("remote_bitbang host 127.0.0.1"), std::string("transport select jtag"),
          std::string("jtag newtap board cpu -irlen 5 -expected-id ") + board_idcode_text,
          "target create board.cpu " + target.type + " -endian " + target.endian +
              " -chain-position board.cpu",
          std::string("gdb_port disabled"), std::string("telnet_port disabled"),
          "tcl_port " + target.tcl_port, std::string("init")}) {
        argv.push_back("-c");
        argv.push_back(command);
    }
    return argv;
}

// OpenOCD's Tcl server: a command and its result, each ended by 0x1a.
class tcl_client {
public:
    // A guard against a hang, not a measurement: a wedged peer fails the test.
    explicit tcl_client(std::uint16_t port) : connection_(port, 60) {}

    // The command's result; "ERROR: message" when it failed.
    std::string eval(const std::string& command) {
        connection_.send("if {[catch {" + command +
                         "} _result]} {set _result \"ERROR: $_result\"} else {set _result}" +
                         terminator);
        return connection_.receive_until(terminator).value_or("ERROR: connection lost");
    }

private:
    static constexpr char terminator = '\x1a';
    loopback_client connection_;
};

// OpenOCD attached through its Tcl port to a chain this process serves over remote_bitbang.
class openocd_attachment {
public:
    // Serves the chain and starts OpenOCD on it with one target of this type and byte order;
    // fails the test (with OpenOCD's output) when OpenOCD does not come up.
    void start(const std::string& openocd, std::shared_ptr<chain_model> chain,
               const std::string& type, const std::string& endian) {
        bitbang_ = std::make_unique<remote_bitbang_server>(std::move(chain));
        bitbang_->start();
        process_ = std::make_unique<child_process>(
            openocd_arguments(openocd, {bitbang_->port(), type, endian, "0"}));
        const std::string port = process_->wait_for("Listening on port ", " for tcl connections");
        ASSERT_FALSE(port.empty()) << process_->seen() << process_->rest();
        tcl_ = std::make_unique<tcl_client>(static_cast<std::uint16_t>(std::stoul(port)));
    }

    // The command's result; a failure ("ERROR: message") fails the test.
    std::string eval(const std::string& command) {
        const std::string result = try_eval(command);
        EXPECT_EQ(result.rfind("ERROR", 0), std::string::npos) << command << ": " << result;
        return result;
    }
    // The command's result, "ERROR: message" when it failed.
    std::string try_eval(const std::string& command) {
        return tcl_ ? tcl_->eval(command) : "ERROR: OpenOCD is not attached";
    }

    // Shuts OpenOCD down; the test fails unless it ends well.
    void stop() {
        if (tcl_) {
            tcl_->eval("shutdown");
            tcl_.reset();
        }
        if (process_) {
            EXPECT_EQ(process_->wait(), 0) << process_->seen() << process_->rest();
            process_.reset();
        }
    }

private:
    std::unique_ptr<remote_bitbang_server> bitbang_;
    std::unique_ptr<child_process> process_;
    std::unique_ptr<tcl_client> tcl_;
};

// The instruction words in objdump -d output, by address (lines like
// "80001050:\t00041840 \tsll\tv1,a0,0x1"); a MIPS16e instruction by its first halfword
// ("80001090:\t3288      \tsll\tv0,a0,2").
inline std::map<std::uint64_t, std::uint32_t> disassembled_words(const std::string& listing) {
    std::map<std::uint64_t, std::uint32_t> code;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address;
        std::string word;
        if (!(fields >> address >> word) || address.size() < 2 || address.back() != ':' ||
            (word.size() != 8 && word.size() != 4) ||
            address.find_first_not_of("0123456789abcdef:") != std::string::npos ||
            word.find_first_not_of("0123456789abcdef") != std::string::npos) {
            continue;
        }
        code[std::stoull(address, nullptr, 16)] =
            static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
    }
    return code;
}

} // namespace xq_testing
