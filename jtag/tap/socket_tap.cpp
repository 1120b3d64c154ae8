/*
 * Turns scans and side-band changes into request bytes for one TCP connection and the reply bytes
 * back into captured bits. Repeated scans and scan lists meet in run_pipelined, which keeps a
 * window of requests in flight; combined scans and side-band changes send one request and wait for
 * its reply. Replies carry nothing here that ties them to a request, so matching rests on order
 * alone: each reply has to be read to its last byte before the next one starts. A reply with an
 * impossible count, or a pipelined run that fails with replies still owed, therefore gives up the
 * connection, and the object does not reconnect.
 */
#include "jtag/tap/socket_tap.h"

#include "foundation/log/server_log.h"
#include "foundation/net/connection.h"
#include "foundation/net/ip_address.h"
#include "foundation/net/socket_error.h"
#include "foundation/text/strings.h"
#include "jtag/tap/tap_common.h"
#include "jtag/tap/zel_fast_transfer.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <utility>

namespace {

const char* const bad_address_prefix = "Did not recognise ";
const char* const bad_address_suffix = " as a valid host:port";
const char* const bad_port_suffix = " is not a valid port number";
const char* const unknown_kind_text = "TODO: Dont know what to do with this scan type";
const char* const unknown_sideband_format = "Unknown sideband type %d.";
const char* const wrong_endian_format =
    "sim_socket has returned 0x%08x for the numbits, which is in the incorrect endian";
const char* const too_many_bits_format = "sim_socket has returned %u bits for a scan of %zu bits";
const char* const too_long_format =
    "A scan of %zu bits is longer than the %zu bits one sim_socket request can carry";
const char* const closed_after_fault_prefix = "sim_socket connection closed after a fault: ";

// Rounds up to whole bytes: 0 bits need 0 bytes, 8 bits need 1 and 9 bits need 2.
std::size_t byte_count(std::size_t bits) {
    return (bits + 7) / 8;
}

// Shifting the value makes the wire order independent of the host's byte order: 33 goes out as 00
// 00 00 21 in hex.
void put_word(std::vector<std::uint8_t>& message, std::uint32_t value) {
    message.push_back(static_cast<std::uint8_t>(value >> 24));
    message.push_back(static_cast<std::uint8_t>(value >> 16));
    message.push_back(static_cast<std::uint8_t>(value >> 8));
    message.push_back(static_cast<std::uint8_t>(value));
}

std::uint32_t network_word(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// Reads the same four bytes in the opposite order from network_word; checked_count compares the
// two readings to recognise a peer that sends its counts in the wrong byte order.
std::uint32_t reversed_word(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[3]) << 24 | static_cast<std::uint32_t>(bytes[2]) << 16 |
           static_cast<std::uint32_t>(bytes[1]) << 8 | static_cast<std::uint32_t>(bytes[0]);
}

// The wire form of a bit string: bit i in bit (i mod 8) of byte (i div 8).
void put_bits(std::vector<std::uint8_t>& message, const scan_data::bit_string& bits) {
    // Four bytes come from each 32-bit word, lowest first. A 33-bit string sends 5 bytes: four
    // from words[0], then the low byte of words[1].
    for (std::size_t i = 0; i < byte_count(bits.size); ++i) {
        message.push_back(static_cast<std::uint8_t>(bits.words[i / 4] >> (8 * (i % 4))));
    }
}

// The bit string of a reply's bytes, into result (whose words are reused).
void bits_from_bytes_into(const std::uint8_t* bytes, std::size_t bits,
                          scan_data::bit_string& result) {
    result.size = bits;
    // The words must start at zero, because the loop below only ORs bytes in and the buffer may
    // still hold the previous reply.
    result.words.assign(scan_data::word_count(bits), 0u);
    for (std::size_t i = 0; i < byte_count(bits); ++i) {
        result.words[i / 4] |= static_cast<std::uint32_t>(bytes[i]) << (8 * (i % 4));
    }
    // Clears the bits of the last byte that lie beyond the string: for 33 bits, words[1] is masked
    // with 1. A multiple of 32 has to skip this, since the mask would come out as 0 and wipe a
    // full word, and with 0 bits there is no last word at all.
    if (bits % 32 != 0) {
        result.words.back() &= (std::uint32_t{1} << (bits % 32)) - 1;
    }
}

scan_data::bit_string bits_from_bytes(const std::uint8_t* bytes, std::size_t bits) {
    scan_data::bit_string result;
    bits_from_bytes_into(bytes, bits, result);
    return result;
}

// A port is decimal digits only, at most 65535.
bool parse_port(const std::string& text, std::uint16_t& port) {
    // Five characters are enough for 65535 and keep the sum below from overflowing. Leading zeros
    // count too: 00080 is accepted as 80, while 000080 is refused.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xffffu) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Splits at the first colon, so in a text such as a:1:2 the port part is 1:2 and parse_port
// refuses it. The text is checked completely before the host is resolved, so a malformed address
// fails without a lookup.
zel::sockets::tcp::socket connect_to(const std::string& address) {
    const std::string::size_type colon = address.find(':');
    const std::string host = colon == std::string::npos ? address : address.substr(0, colon);
    const std::string port_text = colon == std::string::npos ? "" : address.substr(colon + 1);
    if (host.empty() || port_text.empty()) {
        // The inner parentheses build a std::string first; without them the expression would start
        // by adding two character pointers, which does not compile.
        throw exceptions::process_not_found(bad_address_prefix + ("\"" + address + "\"") +
                                            bad_address_suffix);
    }
    std::uint16_t port = 0;
    if (!parse_port(port_text, port)) {
        throw exceptions::process_not_found("\"" + port_text + "\"" + bad_port_suffix);
    }
    const zel::ip_address ip = zel::sockets::resolve_host(host);
    return zel::sockets::tcp::connect(
        zel::sockets::ip_address_with_port(ip, zel::sockets::port_number(port)),
        socket_tap::connect_timeout_microseconds);
}

// Callers run this before building a request, because later code takes whatever is not an IR scan
// to be a DR scan.
void check_kind(int type) {
    if (type != scan_kind::ir_scan && type != scan_kind::dr_scan) {
        throw exceptions::simulator_error(unknown_kind_text);
    }
}

// The bit bytes of one request must fit its data buffer.
void check_length(std::size_t bits, std::size_t more_bits = 0) {
    // Each part is rounded up to bytes separately, as it is sent: 1 IR bit and 1 DR bit take 2
    // bytes, not 1. A single scan may have up to 32768 bits (4096 bytes); 32769 bits need 4097
    // bytes and are refused.
    if (byte_count(bits) + byte_count(more_bits) > socket_tap::max_request_data_bytes) {
        throw exceptions::simulator_error(
            zel::format_text(too_long_format, bits + more_bits, socket_tap::max_request_bits));
    }
}

} // namespace

// The connection is made in the initialiser, so a bad address or a failed connect throws before
// any object exists.
socket_tap::socket_tap(const std::string& address) : socket_(connect_to(address)) {
    // Requests are small and the next step is often to wait for the answer, so TCP must not hold a
    // short write back in the hope of joining it with later data.
    socket_.set_no_delay(true);
    combined_scans_ = true;
}

socket_tap::~socket_tap() = default;

// The stored fault is tested first because a fault also leaves the socket empty; the other order
// would report a plain close and lose the reason.
void socket_tap::check_usable() const {
    if (!fault_.empty()) {
        throw exceptions::simulator_packet_error(closed_after_fault_prefix + fault_);
    }
    if (!socket_) {
        throw zel::sockets::graceful_close();
    }
}

void socket_tap::close_after_fault(const std::string& text) {
    fault_ = text;
    drop_connection();
}

void socket_tap::drop_connection() {
    // Assigning an empty socket gives up the connection. The buffered bytes and the request and
    // reply counters belong to that connection, so they are reset with it; fault_ is kept for
    // check_usable.
    socket_ = zel::sockets::tcp::socket();
    input_at_ = 0;
    input_end_ = 0;
    requests_sent_ = 0;
    replies_awaited_ = 0;
    covered_requests_ = 0;
}

void socket_tap::send_request(const std::vector<std::uint8_t>& message, std::size_t requests) {
    check_usable();
    socket_.send_all(message.data(), message.size());
    // Counted only after send_all returns, so a failed send leaves the total unchanged. A batch
    // adds all its requests at once, which is what lets await_reply treat their replies as one
    // wait.
    requests_sent_ += requests;
}

// For example, three requests sent together: the first reply finds 0 awaited and 0 covered, counts
// a round trip and sets covered to 3, so the second and third count nothing. A fourth request sent
// meanwhile has its reply counted, since 3 awaited is no longer below 3 covered. Calling this once
// per reply keeps the numbers in step.
void socket_tap::await_reply() noexcept {
    if (replies_awaited_ >= covered_requests_) {
        count_round_trip();
        covered_requests_ = requests_sent_;
    }
    ++replies_awaited_;
}

// A reply may arrive split over several receives, or several replies in one, so this loops until
// count bytes are copied and leaves the surplus in input_ for the next call. A count of 0 returns
// without touching the socket.
void socket_tap::receive_into(std::uint8_t* buffer, std::size_t count) {
    std::size_t have = 0;
    while (have < count) {
        if (input_at_ == input_end_) {
            // Replies to pipelined requests often arrive together: one receive takes them all.
            input_.resize(receive_chunk_bytes);
            input_at_ = 0;
            // The range is marked empty before the receive, so that if it throws, the resized
            // buffer is not mistaken for received data.
            input_end_ = 0;
            input_end_ = socket_.receive(input_.data(), input_.size());
            continue;
        }
        const std::size_t take = std::min(count - have, input_end_ - input_at_);
        std::copy(input_.begin() + static_cast<std::ptrdiff_t>(input_at_),
                  input_.begin() + static_cast<std::ptrdiff_t>(input_at_ + take), buffer + have);
        input_at_ += take;
        have += take;
    }
}

// Both failures close the connection before throwing, because the length of the remaining reply is
// then unknown and the start of the next one cannot be found.
std::uint32_t socket_tap::checked_count(const std::uint8_t* bytes, std::size_t sent_bits) {
    const std::uint32_t count = network_word(bytes);
    // A count of 32 sent in the wrong order arrives as 20 00 00 00 in hex: it reads as 536870912,
    // but reversed as 32, so it is reported as a byte order error. Genuine counts do not trip
    // this: requests are limited to 32768 bits, and a count from 4097 to 32768 reversed is at
    // least 65536, above the limit.
    if (reversed_word(bytes) <= byte_order_limit && count > byte_order_limit) {
        const std::string text = zel::format_text(wrong_endian_format, count);
        close_after_fault(text);
        throw std::runtime_error(text);
    }
    // More bits than were shifted cannot have come out of the chain; storing them would run
    // past the caller's array.
    if (count > sent_bits) {
        const std::string text = zel::format_text(too_many_bits_format, count, sent_bits);
        close_after_fault(text);
        throw exceptions::simulator_packet_error(text);
    }
    return count;
}

const scan_data::bit_string& socket_tap::receive_scan_reply(std::size_t sent_bits) {
    await_reply();
    // The first word of the head is read only to move past it; the captured count is the second,
    // at offset 4.
    std::uint8_t head[8];
    receive_into(head, sizeof head);
    // The count must be checked before it sizes the buffer and the read below.
    const std::uint32_t captured = checked_count(head + 4, sent_bits);
    // The bytes and bits go through buffers kept for the connection: a block's replies need no
    // allocation each.
    reply_bytes_.resize(byte_count(captured));
    receive_into(reply_bytes_.data(), reply_bytes_.size());
    bits_from_bytes_into(reply_bytes_.data(), captured, reply_bits_);
    return reply_bits_;
}

template <typename Make, typename Take>
void socket_tap::run_pipelined(std::size_t count, Make&& make, Take&& take) {
    std::size_t sent = 0;
    std::size_t answered = 0;
    // The requests in flight are in_flight_[oldest, in_flight_.size()).
    in_flight_.clear();
    std::size_t oldest = 0;
    std::size_t bytes_in_flight = 0;
    try {
        std::vector<std::uint8_t>& batch = batch_;
        while (answered < count) {
            batch.clear();
            const std::size_t sent_before = sent;
            for (; sent < count && in_flight_.size() - oldest < max_scans_in_flight; ++sent) {
                std::uint32_t request = dr_scan_request;
                scan_data::bit_string& tdi = request_bits_;
                make(sent, request, tdi);
                // The two header words count towards the bound as well: a 65-bit string takes 8 +
                // 9 = 17 bytes.
                const std::size_t bytes = 8 + byte_count(tdi.size);
                // The byte bound applies only when something is already in flight, so a request
                // always goes out into an empty window and the loop can advance. With 24-byte
                // requests, 1024 fit exactly in 24576 bytes and the next one waits.
                if (in_flight_.size() != oldest && bytes_in_flight + bytes > max_bytes_in_flight) {
                    break;
                }
                put_word(batch, request);
                put_word(batch, static_cast<std::uint32_t>(tdi.size));
                put_bits(batch, tdi);
                in_flight_.emplace_back(tdi.size, bytes);
                bytes_in_flight += bytes;
            }
            if (!batch.empty()) {
                send_request(batch, sent - sent_before);
            }
            // Replies come in request order, so this one belongs to the oldest request, whose
            // length limits the count it may report.
            const scan_data::bit_string& tdo = receive_scan_reply(in_flight_[oldest].first);
            bytes_in_flight -= in_flight_[oldest].second;
            // Answered entries stay in front of oldest until the window empties; then the vector
            // restarts at the front, keeping its storage.
            if (++oldest == in_flight_.size()) {
                in_flight_.clear();
                oldest = 0;
            }
            take(answered, tdo);
            ++answered;
        }
    } catch (const zel::sockets::closed&) {
        // The peer is gone: later operations report the closed connection, as they would after
        // a single scan.
        if (answered < sent) {
            drop_connection();
        }
        throw;
    } catch (const std::exception& e) {
        // Replies still owed would be taken for the answers to later requests.
        if (answered < sent && socket_) {
            close_after_fault(e.what());
        }
        throw;
    }
}

void socket_tap::scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                               const std::uint32_t* in, std::uint32_t* out, bool select) {
    if (bits == 0 || quantity == 0 || position >= declared_ir_lengths().size()) {
        return;
    }
    // These kinds must be handled before check_kind, which would refuse them. The select argument
    // plays no part: scan_list pads for the whole chain in every case.
    if (zel_fast_transfer::handles(type)) {
        // The block's scans go out as one pipelined list: no scan waits for the one before.
        const zel_fast_transfer transfer(type, bits, quantity, in, out);
        scan_list(position, transfer.scans());
        // Runs after scan_list has returned, when the replies to the transfer's scans have been
        // read.
        transfer.finish(position);
        return;
    }
    check_kind(type);
    if (scan_logging()) {
        log_message(no_soc, no_core, server_log_level::jtag, "scan_sequence", scan_log_format,
                    static_cast<int>(position), scan_kind::name(type), static_cast<int>(bits),
                    static_cast<int>(quantity));
    }
    const bool ir = type == scan_kind::ir_scan;
    const scan_data::chain_padding padding =
        select ? scan_data::select_padding(declared_ir_lengths(), position, ir)
               : scan_data::chain_padding();
    // Every item has the same length: refuse before anything is sent.
    check_length(padding.low + bits + padding.high);
    // Items lie in the caller's arrays at whole-word steps: with 33 bits the stride is 2 words, so
    // item 3 starts at word 6.
    const std::size_t stride = scan_data::word_count(bits);
    run_pipelined(
        quantity,
        [&](std::size_t item, std::uint32_t& request, scan_data::bit_string& tdi) {
            request = ir ? ir_scan_request : dr_scan_request;
            scan_data::pad_into(in != nullptr ? in + item * stride : nullptr, bits, padding, tdi);
        },
        [&](std::size_t item, const scan_data::bit_string& tdo) {
            if (out != nullptr) {
                scan_data::cut(tdo.words.data(), tdo.size, bits, padding, out + item * stride);
            }
        });
}

void socket_tap::scan_list(unsigned position, const std::vector<list_scan>& scans) {
    const std::vector<std::uint8_t>& lengths = declared_ir_lengths();
    if (position >= lengths.size()) {
        return;
    }
    // Refuse the whole list before any of it is sent.
    std::vector<list_scan> wanted;
    std::vector<scan_data::chain_padding> paddings;
    for (const list_scan& scan : scans) {
        if (scan.bits == 0) {
            continue;
        }
        check_kind(scan.type);
        const bool ir = scan.type == scan_kind::ir_scan;
        paddings.push_back(scan_data::select_padding(lengths, position, ir));
        check_length(paddings.back().low + scan.bits + paddings.back().high);
        wanted.push_back(scan);
    }
    // Logged only once the whole list has passed its checks, so a refused list leaves no scan
    // entries.
    if (scan_logging()) {
        for (const list_scan& scan : wanted) {
            log_message(no_soc, no_core, server_log_level::jtag, "scan_list", scan_log_format,
                        static_cast<int>(position), scan_kind::name(scan.type),
                        static_cast<int>(scan.bits), 1);
        }
    }
    run_pipelined(
        wanted.size(),
        [&](std::size_t item, std::uint32_t& request, scan_data::bit_string& tdi) {
            request = wanted[item].type == scan_kind::ir_scan ? ir_scan_request : dr_scan_request;
            scan_data::pad_into(wanted[item].in, wanted[item].bits, paddings[item], tdi);
        },
        [&](std::size_t item, const scan_data::bit_string& tdo) {
            if (wanted[item].out != nullptr) {
                scan_data::cut(tdo.words.data(), tdo.size, wanted[item].bits, paddings[item],
                               wanted[item].out);
            }
        });
}

// One request carries both shifts, so the pair costs a single wait for the simulator instead of
// one for each scan.
void socket_tap::ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                            const std::uint32_t* dr_in, std::uint32_t* dr_out) {
    if (!combined_scans_) {
        dumb_tap::ir_dr_scan(position, ir_value, dr_bits, dr_in, dr_out);
        return;
    }
    const std::vector<std::uint8_t>& lengths = declared_ir_lengths();
    if (dr_bits == 0 || position >= lengths.size()) {
        return;
    }
    const scan_data::chain_padding ir_padding = scan_data::ir_padding(lengths, position);
    const scan_data::chain_padding dr_padding = scan_data::dr_padding(lengths, position);
    const scan_data::bit_string ir =
        scan_data::pad(scan_data::instruction_bits(ir_value, lengths[position]).words.data(),
                       lengths[position], ir_padding);
    const scan_data::bit_string dr = scan_data::pad(dr_in, dr_bits, dr_padding);
    // IR and DR share the data limit of one request, so their padded lengths are checked together
    // before anything is sent.
    check_length(ir.size, dr.size);

    std::vector<std::uint8_t> message;
    message.reserve(12 + byte_count(ir.size) + byte_count(dr.size));
    put_word(message, ir_dr_scan_request);
    put_word(message, static_cast<std::uint32_t>(ir.size));
    put_word(message, static_cast<std::uint32_t>(dr.size));
    put_bits(message, ir);
    put_bits(message, dr);
    send_request(message);

    await_reply();
    std::uint8_t head[12];
    receive_into(head, sizeof head);
    // Both counts are checked before either is used, since together they size the read below.
    const std::uint32_t ir_captured = checked_count(head + 4, ir.size);
    const std::uint32_t dr_captured = checked_count(head + 8, dr.size);
    std::vector<std::uint8_t> tdo(byte_count(ir_captured) + byte_count(dr_captured));
    // The data is read even when the caller wants no capture; left in the stream, it would be
    // taken for the start of the next reply.
    receive_into(tdo.data(), tdo.size());
    if (dr_out != nullptr) {
        const scan_data::bit_string captured =
            bits_from_bytes(tdo.data() + byte_count(ir_captured), dr_captured);
        scan_data::cut(captured.words.data(), captured.size, dr_bits, dr_padding, dr_out);
    }
}

// Waits for the answer before returning, so two successive changes are answered one after the
// other. The 4 reply bytes carry no result here but must be consumed to keep the stream in step.
void socket_tap::send_sideband(std::uint32_t line, bool level) {
    std::vector<std::uint8_t> message;
    put_word(message, sideband_request);
    put_word(message, line);
    put_word(message, level ? level_high : level_low);
    send_request(message);
    await_reply();
    std::uint8_t reply[4];
    receive_into(reply, sizeof reply);
}

// Maps the program's side-band kinds to the wire's own line codes, which are a separate numbering.
// An unknown kind throws before anything is sent, so the connection stays usable.
void socket_tap::set_sideband(int type, bool level) {
    switch (type) {
    case sideband::trst:
        send_sideband(trst_line, level);
        return;
    case sideband::hard_reset:
        send_sideband(hard_reset_line, level);
        return;
    case sideband::debug_interrupt:
        send_sideband(debug_interrupt_line, level);
        return;
    default:
        throw exceptions::simulator_error(zel::format_text(unknown_sideband_format, type));
    }
}

void socket_tap::tap_reset(int mode) {
    // Each call returns only after the simulator has answered, so low is acknowledged before high
    // is sent, and the observers run after both. If either change throws, the observers are not
    // called. mode does not alter the pulse; it is only passed on to them.
    send_sideband(trst_line, false);
    send_sideband(trst_line, true);
    notify_reset_observers(mode);
}

std::uint32_t socket_tap::set_jtag_clock(std::uint32_t hz) {
    requested_clock_ = hz;
    return hz;
}

std::uint32_t socket_tap::jtag_clock() const {
    return simulated_clock_hz;
}

bool socket_tap::keeps_own_clock() const {
    return true;
}

bool socket_tap::high_latency() const {
    return true;
}

unsigned socket_tap::timeout_factor() const {
    return simulated_timeout_factor;
}

// Agrees with tap_reset, which calls the reset observers itself; moving the line through
// set_sideband does not call them.
bool socket_tap::notifies_resets() const {
    return true;
}

bool socket_tap::native_repeats() const {
    return true;
}
