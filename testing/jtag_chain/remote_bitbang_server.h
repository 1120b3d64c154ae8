#pragma once

// OpenOCD's remote_bitbang adapter protocol over TCP, clocking a chain_model pin by pin, so that
// OpenOCD (or any remote_bitbang client) can drive the simulated chain as it drives a cable.
//
// The protocol is one ASCII character per command; only 'R' is answered:
//   '0' .. '7'   drive TCK (value 4), TMS (2) and TDI (1); a rising TCK edge clocks the chain
//                with the TMS and TDI of that same command
//   'R'          answers '0' or '1': the TDO level now (what the next rising edge samples)
//   'r' .. 'u'   reset lines: 'r' + 2 * trst + srst, 1 asserting (nTRST and nHardReset low)
//   'B', 'b'     the cable's LED on, off
//   'Q'          the client quits: the connection ends
// Any other byte (SWD commands, line ends, noise) is counted and ignored.
//
// Robustness: a connection that ends (by 'Q', by closing, or by the server stopping) releases
// the reset lines it left asserted, so a client that dies does not hold the board in reset.
// Several clients may connect, one after another or at once; each has its own pin levels. A
// client that sends 'R' but does not read its answers is not read further until it does (its
// answers wait in a bounded buffer), so it cannot stall the server or grow it without limit.
//
// Threads: run() serves on the calling thread until stop(); start() runs it on a thread of its
// own. stop() and the counters may be used from any thread. Each batch of received commands
// runs under one hold of the chain's lock.

#include "testing/jtag_chain/chain_model.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace xq_testing {

// The command interpreter of one remote_bitbang connection: pin levels and the reset lines it
// asserted. Not thread safe; the caller holds the chain's lock around feed() when others share
// the chain.
class remote_bitbang_decoder {
public:
    explicit remote_bitbang_decoder(chain_model& chain) : chain_(chain) {}

    // Runs the commands in bytes, appending the answers to replies. Returns the number of bytes
    // taken: all of them, or up to and including a 'Q' (after which quit() is true and the rest
    // is not looked at).
    std::size_t feed(const std::uint8_t* bytes, std::size_t size, std::string& replies);
    // Releases the reset lines this connection left asserted.
    void release_lines();

    bool quit() const noexcept { return quit_; }
    bool led() const noexcept { return led_; }
    std::uint64_t commands() const noexcept { return commands_; }
    std::uint64_t ignored() const noexcept { return ignored_; }

private:
    chain_model& chain_;
    bool tck_ = false;
    bool trst_asserted_ = false;
    bool srst_asserted_ = false;
    bool led_ = false;
    bool quit_ = false;
    std::uint64_t commands_ = 0;
    std::uint64_t ignored_ = 0;
};

class remote_bitbang_server {
public:
    // Answers held for a client that does not read them; beyond this its input waits.
    static constexpr std::size_t max_pending_replies = 1u << 20;

    // Listens on the loopback address (or the given IPv4 address) and port (0: the system
    // chooses). Throws std::invalid_argument without a chain, std::runtime_error when it cannot
    // listen.
    explicit remote_bitbang_server(std::shared_ptr<chain_model> chain, std::uint16_t port = 0,
                                   const std::string& address = "127.0.0.1");
    ~remote_bitbang_server();
    remote_bitbang_server(const remote_bitbang_server&) = delete;
    remote_bitbang_server& operator=(const remote_bitbang_server&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    const std::shared_ptr<chain_model>& chain() const noexcept { return chain_; }

    // Serves until stop().
    void run();
    // Serves on a thread of its own until stop() or destruction.
    void start();
    // Ends run() (and joins the thread of start()); open connections end as if closed.
    void stop();

    // Commands taken and bytes ignored over all connections; connections accepted and ended.
    std::uint64_t commands() const noexcept { return commands_.load(); }
    std::uint64_t ignored_bytes() const noexcept { return ignored_.load(); }
    std::uint64_t connections_accepted() const noexcept { return accepted_.load(); }
    std::uint64_t connections_ended() const noexcept { return ended_.load(); }

private:
    struct connection {
        explicit connection(chain_model& chain) : decoder(chain) {}
        remote_bitbang_decoder decoder;
        std::string replies;
        // Replies to be sent once the queue drains, then the connection ends.
        bool closing = false;
    };

    void accept_one();
    // Reads and serves what arrived; false when the connection is to end now.
    bool receive(int descriptor, connection& c);
    // Sends what it can of the waiting replies; false when the peer is gone.
    bool send_replies(int descriptor, connection& c);
    void end(int descriptor);
    void end_all();

    std::shared_ptr<chain_model> chain_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::atomic<bool> stopping_{false};
    std::map<int, std::unique_ptr<connection>> connections_;
    std::thread thread_;
    std::atomic<std::uint64_t> commands_{0};
    std::atomic<std::uint64_t> ignored_{0};
    std::atomic<std::uint64_t> accepted_{0};
    std::atomic<std::uint64_t> ended_{0};
};

} // namespace xq_testing
