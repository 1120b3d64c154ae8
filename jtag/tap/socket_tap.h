#pragma once

// A simulated JTAG chain reached over TCP. Every IR scan, DR scan, combined IR-and-DR scan and
// side-band change is one request answered by one reply. All numbers on the wire are 32-bit
// words in network byte order; a bit string of n bits travels as ceil(n/8) bytes, bit i in bit
// (i mod 8) of byte (i div 8), bit 0 the first bit shifted into TDI (or out of TDO).
//
//   request                      words after the kind word    then
//   0 IR scan / 1 DR scan        bit count N                  ceil(N/8) TDI bytes
//   2 side-band                  line code, level code        -
//   4 IR and DR scan             IR bits I, DR bits D         ceil(I/8) IR bytes, ceil(D/8) DR
//
//   reply to a scan: a word (ignored), the captured bit count M, ceil(M/8) TDO bytes;
//   to a combined scan: a word, I', D', ceil(I'/8) + ceil(D'/8) bytes (the DR's TDO last);
//   to a side-band change: 4 bytes (ignored).
//
// The simulator sees the whole chain: in select mode the TAP extends each scan with the other
// TAPs' BYPASS bits and cuts the captured string back. The server builds it under the adaptor
// stack, which passes repeated DR scans down whole (native_repeats).
//
// The fast Korva block transfers (scan_kind::zel_fast_r and zel_fast_w) travel as the plain DR
// scans of zel_fast_transfer.h in select mode, sent as one list; every other kind but IR and DR
// scans is refused with exceptions::simulator_error.
//
// The simulator answers requests in order on the one stream, so the items of a repeated scan
// do not wait for each other's replies: up to max_scans_in_flight requests (and at most
// max_bytes_in_flight request bytes, so that neither side can block on a full socket buffer
// while the other waits for it) go out before the first reply is read, and every reply read
// makes room for the next request. The captures are the same as those of single scans.

#include "foundation/net/tcp.h"
#include "jtag/tap/tap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class socket_tap : public dumb_tap {
public:
    // Request kinds.
    static constexpr std::uint32_t ir_scan_request = 0;
    static constexpr std::uint32_t dr_scan_request = 1;
    static constexpr std::uint32_t sideband_request = 2;
    static constexpr std::uint32_t ir_dr_scan_request = 4;
    // Side-band line codes and level codes.
    static constexpr std::uint32_t trst_line = 0;
    static constexpr std::uint32_t hard_reset_line = 1;
    static constexpr std::uint32_t debug_interrupt_line = 3;
    static constexpr std::uint32_t level_high = 3;
    static constexpr std::uint32_t level_low = 2;
    // The bit bytes of one request (for a combined scan, IR and DR together).
    static constexpr std::size_t max_request_data_bytes = 4096;
    static constexpr std::size_t max_request_bits = max_request_data_bytes * 8;
    // A returned bit count up to this value is plausible in either byte order.
    static constexpr std::uint32_t byte_order_limit = 4096;
    static constexpr std::uint64_t connect_timeout_microseconds = 3000000;
    static constexpr std::uint32_t simulated_clock_hz = 200;
    static constexpr unsigned simulated_timeout_factor = 500;
    // The bound on the requests of a repeated scan that are sent but not yet answered (always
    // at least one): a whole block of the largest size a transfer asks for
    // (default_max_block_words) goes out in one wait, as long as its bytes stay
    // within max_bytes_in_flight. The replies in flight are never larger than their requests,
    // so the peer's replies always fit the receive buffer while it waits for the next request.
    // The byte bound lets such a block of requests of up to 16 bit bytes go together (a 64-bit
    // core's 65-bit FASTDATA scans, a 32-bit core's 96-bit ALL scans, with bypass bits).
    static constexpr unsigned max_scans_in_flight = default_max_block_words;
    static constexpr std::size_t max_bytes_in_flight = 24576;
    // The most bytes taken from the socket by one receive.
    static constexpr std::size_t receive_chunk_bytes = 65536;

    // Connects to "host:port" within 3 seconds. Throws exceptions::process_not_found for a text
    // that is not host:port or a port that is not a number, and the socket layer's errors for a
    // host that cannot be resolved or reached.
    explicit socket_tap(const std::string& address);
    ~socket_tap() override;

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override;
    // The list's scans go out pipelined as the items of a repeated scan do: a list that fits
    // the bounds on what is in flight costs one wait.
    void scan_list(unsigned position, const std::vector<list_scan>& scans) override;
    // Pulses nTRST (low, then high), then calls the reset observers.
    void tap_reset(int mode) override;
    // Lines sideband::trst, hard_reset and debug_interrupt; any other throws
    // exceptions::simulator_error.
    void set_sideband(int type, bool level) override;
    // Always simulated_clock_hz; set_jtag_clock stores and returns its argument.
    std::uint32_t set_jtag_clock(std::uint32_t hz) override;
    std::uint32_t jtag_clock() const override;
    bool keeps_own_clock() const override;
    bool high_latency() const override;
    unsigned timeout_factor() const override;
    bool notifies_resets() const override;
    bool native_repeats() const override;

    // Whether ir_dr_scan sends one combined request (set by construction) or two scans.
    void set_combined_scans(bool on) noexcept { combined_scans_ = on; }
    bool combined_scans() const noexcept { return combined_scans_; }

private:
    // count scan requests, sent ahead of their replies within the in-flight bounds; every
    // request's bits must have been checked against the request limit. make(item, request,
    // tdi) fills tdi with the chain string of request item and sets its kind; take(item, tdo)
    // is given the captured chain string of item.
    template <typename Make, typename Take>
    void run_pipelined(std::size_t count, Make&& make, Take&& take);
    // Reads the reply to a scan request of sent_bits bits; the captured string is valid until
    // the next reply is read.
    const scan_data::bit_string& receive_scan_reply(std::size_t sent_bits);
    void send_sideband(std::uint32_t line, bool level);
    // message holds `requests` requests.
    void send_request(const std::vector<std::uint8_t>& message, std::size_t requests = 1);
    // Called before each reply is read: counts a round trip when the reply's request went out
    // after the last counted wait began, as the replies to the requests already in flight then
    // arrive without another wait for the link.
    void await_reply() noexcept;
    // Fills the buffer from the stream, taking what an earlier receive brought first.
    void receive_into(std::uint8_t* buffer, std::size_t count);
    // Reads a bit count of a reply head and checks it against the bits sent.
    std::uint32_t checked_count(const std::uint8_t* bytes, std::size_t sent_bits);
    // A reply that breaks the protocol leaves the stream out of step: the connection is closed
    // and every later operation reports the fault.
    void close_after_fault(const std::string& text);
    // Closes the connection; later operations report it closed.
    void drop_connection();
    void check_usable() const;

    zel::sockets::tcp::socket socket_;
    // Bytes received but not yet taken: input_[input_at_, input_end_).
    std::vector<std::uint8_t> input_;
    std::size_t input_at_ = 0;
    std::size_t input_end_ = 0;
    // The bit bytes of the reply being read, and its captured string.
    std::vector<std::uint8_t> reply_bytes_;
    scan_data::bit_string reply_bits_;
    // A pipelined run's request bytes and chain string, and the chain bits and request bytes of
    // its requests in flight (oldest first, from in_flight_at_): kept for the connection, so
    // that scans need no allocation each.
    std::vector<std::uint8_t> batch_;
    scan_data::bit_string request_bits_;
    std::vector<std::pair<std::size_t, std::size_t>> in_flight_;
    bool combined_scans_ = false;
    // Requests sent and replies awaited on this connection, and the requests the last counted
    // wait covered.
    std::uint64_t requests_sent_ = 0;
    std::uint64_t replies_awaited_ = 0;
    std::uint64_t covered_requests_ = 0;
    std::uint32_t requested_clock_ = 0;
    std::string fault_;
};
