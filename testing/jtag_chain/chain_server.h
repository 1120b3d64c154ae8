#pragma once

// Network front ends of the chain model: a TCP server that lets a probe clock a chain_model,
// speaking one of two protocols.
//
// The socket-TAP protocol: every request is one IR scan, DR scan, combined IR-and-DR scan or
// side-band change, answered by one reply. Numbers are 32-bit words, most significant byte
// first; a bit string of n bits travels as ceil(n/8) bytes, bit i in bit (i mod 8) of byte
// (i div 8), bit 0 the first bit shifted into TDI (or out of TDO).
//   request                            reply
//   0, N, TDI bytes        (IR scan)   0, N, TDO bytes
//   1, N, TDI bytes        (DR scan)   0, N, TDO bytes
//   2, line, level         (side-band) 0 (unknown line or level: 0xffffffff, nothing changes)
//   4, I, D, IR bytes, DR bytes        0, I, D, IR TDO bytes, DR TDO bytes
// Side-band lines: 0 nTRST, 1 nHardReset, 3 DINT; levels: 3 high, 2 low. A scan shifts the whole
// chain from Capture to Exit1 and ends in Run-Test/Idle. A request the server cannot take (an
// unknown kind word, a scan longer than max_scan_bits) ends the connection.
//
// remote_bitbang (OpenOCD's ASCII protocol): '0' to '7' set TCK (4), TMS (2) and TDI (1), a
// rising TCK edge clocking the chain; 'R' answers '0' or '1' with TDO; 'r' to 'u' set the reset
// lines ('r' + 2 * trst + srst, 1 asserting); 'B' and 'b' switch the LED; 'Q' ends the
// connection. Any other byte is ignored, and a connection that ends releases the reset lines it
// left asserted: the remote_bitbang_server of remote_bitbang_server.h serves it.
//
// Faults for tests of the client (socket-TAP only): dropping the connection instead of answering
// the request after the first N of a connection, claiming more captured bits than the scan had
// (the extra bits are zeros and are sent), writing the bit counts least significant byte first.
//
// Threads: run() serves on the calling thread until stop(); start() runs it on a thread of its
// own. stop(), set_faults() and the counters may be used from any thread. The chain is shared
// through its own lock, so tests may look at it while the server runs.

#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/debug_hub_model.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/remote_bitbang_server.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace xq_testing {

// One device of a chain description: "irlen=5,idcode=0x1234567f". Keys: irlen (2 to 64,
// required), idcode (a number, or "none": the default), idinstr (the IDCODE instruction, default
// 1), ircapture (default 1, ending in binary 01), dr=INSTR:LENGTH[:INITIAL] (a read/write data
// register selected by INSTR; may repeat). A description starting with "mdh" is a MIPS Debug
// Hub instead (syntax in debug_hub_model.h), one starting with "korva" the debug port of a Korva
// SoC (syntax in korva_port_model.h), and one starting with the name of a kind added by
// add_tap_kind is that kind's. Throws std::invalid_argument naming what is wrong.
using device_maker = std::function<std::shared_ptr<device>()>;
struct tap_description {
    device_config config;
    // Set for a debug hub (config then holds its IR length and IDCODE).
    std::optional<debug_hub_config> hub;
    // Set for a Korva debug port (config then holds its IR length, IDCODE and IDCODE
    // instruction).
    std::optional<korva_port_config> korva;
    // Set for a kind added by add_tap_kind: makes the device.
    device_maker make_device;
    struct extra_register {
        std::uint64_t instruction = 0;
        std::size_t length = 0;
        std::uint64_t initial = 0;
    };
    std::vector<extra_register> registers;
};
tap_description parse_tap_description(const std::string& text);
// Adds a TAP kind that another library provides (the simulated MIPS core's "mips32" ...), so that
// the front ends need not link every kind: a description whose first comma-separated item is name
// goes, whole, to parse, which checks it (throwing std::invalid_argument) and returns the maker
// of the device. The program that links the kind adds it before parsing; adding a name again
// replaces it. Any thread.
void add_tap_kind(const std::string& name,
                  std::function<device_maker(const std::string& description)> parse);
// The chain of the descriptions, the first nearest TDO.
std::shared_ptr<chain_model> build_chain(const std::vector<tap_description>& taps);

enum class chain_protocol { socket_tap, remote_bitbang };

struct server_faults {
    // Requests answered on a connection before the next one is dropped unanswered.
    std::optional<std::uint64_t> drop_after;
    // Added to every captured bit count.
    std::uint32_t extra_captured_bits = 0;
    // Bit counts written least significant byte first.
    bool wrong_endian_counts = false;
};

class chain_server {
public:
    // Scan requests longer than this end the connection.
    static constexpr std::uint32_t max_scan_bits = 1u << 20;

    // Listens on the loopback address (or the given IPv4 address) and port (0: the system
    // chooses). Throws std::runtime_error when it cannot listen.
    chain_server(std::shared_ptr<chain_model> chain, chain_protocol protocol,
                 std::uint16_t port = 0, const std::string& address = "127.0.0.1");
    ~chain_server();
    chain_server(const chain_server&) = delete;
    chain_server& operator=(const chain_server&) = delete;

    std::uint16_t port() const noexcept { return bitbang_ ? bitbang_->port() : port_; }
    const std::shared_ptr<chain_model>& chain() const noexcept { return chain_; }

    // Serves until stop().
    void run();
    // Serves on a thread of its own until stop() or destruction.
    void start();
    // Ends run() (and joins the thread of start()). Connections are closed.
    void stop();

    void set_faults(const server_faults& faults);

    // Requests answered (socket-TAP) or commands taken (remote_bitbang), over all connections.
    std::uint64_t requests() const noexcept {
        return bitbang_ ? bitbang_->commands() : requests_.load();
    }
    std::uint64_t connections_accepted() const noexcept {
        return bitbang_ ? bitbang_->connections_accepted() : accepted_.load();
    }

private:
    struct connection {
        int descriptor = -1;
        std::vector<std::uint8_t> input;
        std::uint64_t answered = 0;
        // The replies of one receive; kept between receives so that a scan allocates nothing.
        std::vector<std::uint8_t> reply;
    };

    void accept_one();
    // Reads what arrived and serves it; false when the connection is to be closed.
    bool service(connection& c);
    bool serve_socket_tap(connection& c);
    void close_all();

    std::shared_ptr<chain_model> chain_;
    // Serves the remote_bitbang protocol; the members below serve socket-TAP.
    std::unique_ptr<remote_bitbang_server> bitbang_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::atomic<bool> stopping_{false};
    std::map<int, connection> connections_;
    // What one receive takes from a connection; kept for the server's thread, so that a receive
    // neither allocates nor prepares a large buffer on the stack.
    std::vector<std::uint8_t> receive_buffer_;
    std::thread thread_;
    mutable std::mutex faults_mutex_;
    server_faults faults_;
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<std::uint64_t> accepted_{0};
};

} // namespace xq_testing
