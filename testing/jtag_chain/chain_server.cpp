/*
 * Serves a chain of simulated TAPs over TCP, and builds such chains from text.
 * parse_tap_description turns each description into a tap_description, build_chain makes the
 * devices in the same order, and a chain_server then clocks the finished chain. With
 * remote_bitbang, running and stopping are passed on to a separate server object. With socket-TAP,
 * one poll loop accepts clients and appends received bytes to the connection's input, from which
 * serve_socket_tap takes whole requests, runs them on the chain and collects the replies. The
 * loop's thread works on the connections without a lock; other threads reach it through the atomic
 * stop flag, the wake pipe and the mutex around the faults.
 */
#include "testing/jtag_chain/chain_server.h"

#include "testing/jtag_chain/socket_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace xq_testing {

namespace {

// Request kinds of the socket-TAP protocol.
constexpr std::uint32_t request_ir_scan = 0;
constexpr std::uint32_t request_dr_scan = 1;
constexpr std::uint32_t request_sideband = 2;
constexpr std::uint32_t request_ir_dr_scan = 4;

// Side-band line and level codes of the socket-TAP protocol.
constexpr std::uint32_t line_trst = 0;
constexpr std::uint32_t line_hard_reset = 1;
constexpr std::uint32_t line_debug_interrupt = 3;
constexpr std::uint32_t level_high = 3;
constexpr std::uint32_t level_low = 2;

constexpr std::uint32_t sideband_refused = 0xffffffffu;

// Needs four readable bytes but no alignment, and gives the same result on any host byte order: 00
// 00 01 02 is 258.
std::uint32_t read_word(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The value 258 goes out as 00 00 01 02, or as 02 01 00 00 with little_endian, which the
// wrong_endian_counts fault asks for.
void put_word(std::vector<std::uint8_t>& out, std::uint32_t value, bool little_endian = false) {
    if (little_endian) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    } else {
        for (int i = 3; i >= 0; --i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
}

// Rounds up to whole bytes: 0 bits take 0 bytes, 8 take 1 and 9 take 2. The 64-bit parameter keeps
// the + 7 from wrapping for a large 32-bit count.
std::size_t byte_count(std::uint64_t bits) {
    return static_cast<std::size_t>((bits + 7) / 8);
}

// The bits, then zeros up to total bits (never fewer than the bits), as bytes.
void put_bits(std::vector<std::uint8_t>& out, const packed_bits& bits, std::size_t total) {
    // The old size is where the new bytes begin. The pointer is taken after the resize because
    // growing may move the storage, and the new bytes start as zeros, which supplies the padding.
    const std::size_t start = out.size();
    out.resize(start + byte_count(total), 0);
    bits.or_into_bytes(out.data() + start);
}

void report(const std::string& text) {
    std::cerr << "jtag_chain_server: " << text << '\n';
}

// send may take a part of the data, so the loop goes on from the first unsent byte. MSG_NOSIGNAL
// turns a write to a closed peer into an error return; without it SIGPIPE would end the process.
// Empty data succeeds without a system call.
bool send_everything(int descriptor, const std::vector<std::uint8_t>& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(descriptor, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

namespace {

using tap_kind_parser = std::function<device_maker(const std::string&)>;

// Local statics are built on first use, so a kind may be added from another file's static
// initialiser. The map of tap_kinds() is to be touched with this mutex held.
std::mutex& tap_kinds_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, tap_kind_parser>& tap_kinds() {
    static std::map<std::string, tap_kind_parser> kinds;
    return kinds;
}

} // namespace

// Replacing a kind affects later parsing; a description that is already parsed keeps the maker it
// was given.
void add_tap_kind(const std::string& name, tap_kind_parser parse) {
    std::lock_guard<std::mutex> held(tap_kinds_mutex());
    tap_kinds()[name] = std::move(parse);
}

// Tries the added kinds first, then the debug hub, then the Korva port, and last the key=value
// form. An added kind therefore wins over a built-in one of the same name, and its config keeps
// the default values.
tap_description parse_tap_description(const std::string& text) {
    tap_description d;
    tap_kind_parser added;
    {
        // The parser is copied out and called after the lock is released, so it may itself add or
        // parse TAP kinds without a deadlock. Without a comma, find gives npos and substr takes
        // the whole text.
        std::lock_guard<std::mutex> held(tap_kinds_mutex());
        const auto found = tap_kinds().find(text.substr(0, text.find(',')));
        if (found != tap_kinds().end()) {
            added = found->second;
        }
    }
    if (added) {
        d.make_device = added(text);
        if (!d.make_device) {
            throw std::invalid_argument("TAP description \"" + text + "\" makes no device");
        }
        return d;
    }
    if (is_debug_hub_description(text)) {
        d.hub = parse_debug_hub_description(text);
        d.config.ir_length = debug_hub_ir_length;
        d.config.idcode = d.hub->idcode;
        d.config.idcode_instruction = debug_hub_ir::idcode;
        return d;
    }
    if (is_korva_port_description(text)) {
        d.korva = parse_korva_port_description(text);
        d.config.ir_length = d.korva->ir_length;
        d.config.idcode = d.korva->idcode;
        d.config.idcode_instruction = d.korva->idcode_instruction;
        return d;
    }
    // Records that the key was seen, rather than judging by the value of ir_length. A repeated key
    // replaces the earlier value, except dr, which adds one more register.
    bool have_length = false;
    for (const std::string& item : split_description(text, ',')) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) {
            throw std::invalid_argument("expected key=value in TAP description, found \"" + item +
                                        "\"");
        }
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        if (key == "irlen") {
            d.config.ir_length =
                static_cast<unsigned>(parse_description_number(value, 64, "IR length"));
            have_length = true;
        } else if (key == "idcode") {
            if (value == "none") {
                d.config.idcode.reset();
            } else {
                d.config.idcode = static_cast<std::uint32_t>(
                    parse_description_number(value, 0xffffffffu, "IDCODE"));
            }
        } else if (key == "idinstr") {
            d.config.idcode_instruction =
                parse_description_number(value, ~std::uint64_t{0}, "instruction");
        } else if (key == "ircapture") {
            d.config.ir_capture =
                parse_description_number(value, ~std::uint64_t{0}, "IR capture value");
        } else if (key == "dr") {
            // For example dr=8:32:5 is a register of 32 bits, selected by instruction 8 and
            // starting as 5. Without the third part the initial value stays 0.
            const std::vector<std::string> parts = split_description(value, ':');
            if (parts.size() < 2 || parts.size() > 3) {
                throw std::invalid_argument("expected dr=INSTR:LENGTH[:INITIAL], found \"" + value +
                                            "\"");
            }
            tap_description::extra_register r;
            r.instruction = parse_description_number(parts[0], ~std::uint64_t{0}, "instruction");
            r.length = static_cast<std::size_t>(
                parse_description_number(parts[1], 1u << 16, "register length"));
            if (r.length == 0) {
                throw std::invalid_argument("a data register needs at least one bit");
            }
            if (parts.size() == 3) {
                r.initial = parse_description_number(parts[2], ~std::uint64_t{0}, "register value");
            }
            d.registers.push_back(r);
        } else {
            throw std::invalid_argument("unknown key \"" + key + "\" in TAP description");
        }
    }
    if (!have_length) {
        throw std::invalid_argument("TAP description \"" + text + "\" has no irlen");
    }
    // Let the device check lengths and capture values now, with its own message.
    device check(d.config);
    return d;
}

// The result that was set at parsing decides the type: a maker first, then hub, then korva, then
// the plain device. The plain device alone is built from config here; the hub and port models take
// their own configuration.
std::shared_ptr<chain_model> build_chain(const std::vector<tap_description>& taps) {
    std::vector<std::shared_ptr<device>> devices;
    for (const auto& t : taps) {
        if (t.make_device) {
            std::shared_ptr<device> made = t.make_device();
            if (!made) {
                throw std::invalid_argument("a TAP description made no device");
            }
            devices.push_back(std::move(made));
            continue;
        }
        if (t.hub) {
            devices.push_back(std::make_shared<debug_hub_model>(*t.hub));
            continue;
        }
        if (t.korva) {
            devices.push_back(std::make_shared<korva_port_model>(*t.korva));
            continue;
        }
        auto d = std::make_shared<device>(t.config);
        for (const auto& r : t.registers) {
            // The register object is made here, not at parsing, so two chains built from one
            // description do not share register contents.
            d->add_register(r.instruction, std::make_shared<value_register>(r.length, r.initial));
        }
        devices.push_back(std::move(d));
    }
    return std::make_shared<chain_model>(std::move(devices));
}

// The protocol is fixed here for the life of the object: a set bitbang_ is what the other methods
// test, and in that case the listener and wake descriptors stay -1. The socket is opened here and
// not in start(), so port() is known before the server runs.
chain_server::chain_server(std::shared_ptr<chain_model> chain, chain_protocol protocol,
                           std::uint16_t port, const std::string& address)
    : chain_(std::move(chain)) {
    // Checked before a socket is opened, so the exception leaves no descriptor behind.
    if (!chain_) {
        throw std::invalid_argument("chain server without a chain");
    }
    if (protocol == chain_protocol::remote_bitbang) {
        bitbang_ = std::make_unique<remote_bitbang_server>(chain_, port, address);
        return;
    }
    const socket_listener opened = open_listener(address, port, false);
    listener_ = opened.listener;
    wake_read_ = opened.wake_read;
    wake_write_ = opened.wake_write;
    port_ = opened.port;
}

// stop() comes first because it joins the thread of start(); closing descriptors while that thread
// still polls them could hit numbers already reused elsewhere. A run() on a caller's own thread
// must have returned before destruction.
chain_server::~chain_server() {
    stop();
    close_all();
    close_descriptor(listener_);
    close_descriptor(wake_read_);
    close_descriptor(wake_write_);
}

void chain_server::start() {
    if (bitbang_) {
        bitbang_->start();
        return;
    }
    // A second start() while the thread exists does nothing; assigning over a joinable std::thread
    // would terminate the program.
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::thread([this] { run(); });
}

void chain_server::stop() {
    if (bitbang_) {
        bitbang_->stop();
        return;
    }
    // The flag is set before the byte is written, so the loop finds it set when the byte wakes it.
    // Neither is taken back: the flag is not cleared and the byte not read, so for socket-TAP a
    // stop is final.
    stopping_ = true;
    if (wake_write_ >= 0) {
        const char byte = 1;
        // A full pipe is already a wake-up.
        [[maybe_unused]] const ssize_t n = ::write(wake_write_, &byte, 1);
    }
    // A thread cannot join itself, hence the check for a call from the server's own thread. When
    // run() was called directly there is nothing to join, and stop() returns without waiting for
    // it.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

// Takes effect with the next receive, because serve_socket_tap copies the faults once at its
// start.
void chain_server::set_faults(const server_faults& faults) {
    std::lock_guard<std::mutex> held(faults_mutex_);
    faults_ = faults;
}

// Runs at the end of run() and again in the destructor. Clearing the map makes the second call do
// nothing, so no descriptor is closed twice.
void chain_server::close_all() {
    for (auto& entry : connections_) {
        ::close(entry.first);
    }
    connections_.clear();
}

void chain_server::run() {
    if (bitbang_) {
        bitbang_->run();
        return;
    }
    std::vector<pollfd> watched;
    while (!stopping_) {
        // The order matters below: index 0 is the wake pipe, index 1 the listener, and the
        // connections start at index 2. The list is rebuilt each round because connections come
        // and go.
        watched.assign({{wake_read_, POLLIN, 0}, {listener_, POLLIN, 0}});
        for (const auto& entry : connections_) {
            watched.push_back({entry.first, POLLIN, 0});
        }
        // There is no timeout, so an idle server sleeps until a socket has something or stop()
        // writes its byte.
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            report(std::string("poll: ") + std::strerror(errno));
            break;
        }
        if (watched[0].revents != 0 || stopping_) {
            break;
        }
        // A connection accepted here is not in watched yet; it is first served in the next round.
        if (watched[1].revents != 0) {
            accept_one();
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            // Looked up by descriptor, since watched is a snapshot. Events other than POLLIN also
            // lead to service(), where recv then tells about the end or the error. The loop walks
            // watched and not the map, so erasing an entry does not disturb it.
            const auto found = connections_.find(watched[i].fd);
            if (found != connections_.end() && !service(found->second)) {
                ::close(found->first);
                connections_.erase(found);
            }
        }
    }
    close_all();
}

// A failed accept, for instance because the client has already gone, is passed over and the loop
// goes on. TCP_NODELAY sends short replies at once instead of holding them back for more data.
void chain_server::accept_one() {
    const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connection c;
    c.descriptor = descriptor;
    connections_[descriptor] = std::move(c);
    ++accepted_;
}

bool chain_server::service(connection& c) {
    std::vector<std::uint8_t>& buffer = receive_buffer_;
    // The first call allocates; later calls find the size unchanged and cost nothing.
    buffer.resize(65536);
    const ssize_t n = ::recv(c.descriptor, buffer.data(), buffer.size(), 0);
    if (n < 0) {
        // An interrupted or empty receive keeps the connection; other errors close it.
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // Zero bytes mean that the peer closed its side. An incomplete request still in input is
    // discarded with the connection.
    if (n == 0) {
        return false;
    }
    // A request may span several receives: a scan of 2^20 bits carries 131072 bytes, twice the
    // receive buffer. One recv per call is enough, since poll reports again while data is left.
    c.input.insert(c.input.end(), buffer.data(), buffer.data() + n);
    return serve_socket_tap(c);
}

// Handles each request that has fully arrived and leaves an incomplete tail in input for the next
// call. False tells the caller to close the connection.
bool chain_server::serve_socket_tap(connection& c) {
    server_faults faults;
    {
        // The copy gives the requests of this receive one consistent set of faults, without
        // holding the lock during scans and sends.
        std::lock_guard<std::mutex> held(faults_mutex_);
        faults = faults_;
    }
    std::size_t at = 0;
    const auto available = [&] { return c.input.size() - at; };
    // The replies to every request of this receive go out in one send: requests that arrive
    // together (a client that does not wait for each reply) cost one system call and one
    // wake-up of the client instead of one each. Replies already made go out before the
    // connection is dropped.
    std::vector<std::uint8_t>& reply = c.reply;
    reply.clear();
    // The result of the send is ignored because the connection ends either way.
    const auto drop = [&] {
        send_everything(c.descriptor, reply);
        return false;
    };
    // The branches check the length before they read further fields. A break leaves at on the
    // start of the incomplete request, which is then parsed again from its kind word when more
    // bytes are in.
    while (available() >= 4) {
        const std::uint8_t* p = c.input.data() + at;
        const std::uint32_t kind = read_word(p);
        std::size_t used = 0;
        if (kind == request_ir_scan || kind == request_dr_scan) {
            if (available() < 8) {
                break;
            }
            const std::uint32_t bits = read_word(p + 4);
            // Tested as soon as the count is readable, so the server does not first gather the
            // data of a scan it will refuse.
            if (bits > max_scan_bits) {
                report("scan of " + std::to_string(bits) + " bits refused");
                return drop();
            }
            // A 9-bit scan takes 8 + 2 = 10 bytes.
            used = 8 + byte_count(bits);
            if (available() < used) {
                break;
            }
            // With drop_after 2 the third request of the connection is dropped, with 0 the first.
            // The test comes before the scan, so the dropped request leaves the chain as it was.
            if (faults.drop_after && c.answered >= *faults.drop_after) {
                return drop();
            }
            packed_bits in = packed_bits::from_bytes(p + 8, bits);
            const packed_bits out =
                kind == request_ir_scan ? chain_->shift_ir(in) : chain_->shift_dr(std::move(in));
            // Summed in 64 bits so that the padding length cannot wrap. With 9 bits and 8 extra,
            // the reply claims 17 bits and carries 3 data bytes.
            const std::uint64_t claimed = std::uint64_t{bits} + faults.extra_captured_bits;
            put_word(reply, 0);
            put_word(reply, static_cast<std::uint32_t>(claimed), faults.wrong_endian_counts);
            put_bits(reply, out, static_cast<std::size_t>(claimed));
        } else if (kind == request_ir_dr_scan) {
            if (available() < 12) {
                break;
            }
            const std::uint32_t ir_bits = read_word(p + 4);
            const std::uint32_t dr_bits = read_word(p + 8);
            if (ir_bits > max_scan_bits || dr_bits > max_scan_bits) {
                report("scan of " + std::to_string(ir_bits) + " + " + std::to_string(dr_bits) +
                       " bits refused");
                return drop();
            }
            used = 12 + byte_count(ir_bits) + byte_count(dr_bits);
            if (available() < used) {
                break;
            }
            if (faults.drop_after && c.answered >= *faults.drop_after) {
                return drop();
            }
            const packed_bits ir_in = packed_bits::from_bytes(p + 12, ir_bits);
            // The IR bits are padded to whole bytes, so the DR bits start on a byte boundary:
            // after 5 IR bits they begin at p + 13.
            const packed_bits dr_in =
                packed_bits::from_bytes(p + 12 + byte_count(ir_bits), dr_bits);
            packed_bits ir_out;
            packed_bits dr_out;
            {
                // Held over both scans, so another user of the chain cannot get in between the
                // instruction and its data.
                auto held = chain_->lock();
                ir_out = chain_->shift_ir(ir_in);
                dr_out = chain_->shift_dr(dr_in);
            }
            const std::uint64_t ir_claimed = std::uint64_t{ir_bits} + faults.extra_captured_bits;
            const std::uint64_t dr_claimed = std::uint64_t{dr_bits} + faults.extra_captured_bits;
            put_word(reply, 0);
            put_word(reply, static_cast<std::uint32_t>(ir_claimed), faults.wrong_endian_counts);
            put_word(reply, static_cast<std::uint32_t>(dr_claimed), faults.wrong_endian_counts);
            put_bits(reply, ir_out, static_cast<std::size_t>(ir_claimed));
            put_bits(reply, dr_out, static_cast<std::size_t>(dr_claimed));
        } else if (kind == request_sideband) {
            used = 12;
            if (available() < used) {
                break;
            }
            if (faults.drop_after && c.answered >= *faults.drop_after) {
                return drop();
            }
            const std::uint32_t line = read_word(p + 4);
            const std::uint32_t level = read_word(p + 8);
            std::optional<chain_line> which;
            if (line == line_trst) {
                which = chain_line::trst;
            } else if (line == line_hard_reset) {
                which = chain_line::hard_reset;
            } else if (line == line_debug_interrupt) {
                which = chain_line::debug_interrupt;
            }
            if (which && (level == level_high || level == level_low)) {
                chain_->set_line(*which, level == level_high);
                put_word(reply, 0);
            } else {
                report("side-band request for line " + std::to_string(line) + " level " +
                       std::to_string(level) + " refused");
                // A refused side-band request has a known length of 12 bytes, so the stream stays
                // in step and the connection goes on. It counts as answered like the others.
                put_word(reply, sideband_refused);
            }
        } else {
            // The length of an unknown request cannot be told, so there is no way to find where
            // the next one starts.
            report("unknown request kind " + std::to_string(kind));
            return drop();
        }
        at += used;
        // The count per connection drives drop_after, while requests_ runs over all connections.
        ++c.answered;
        ++requests_;
    }
    // Done once after the loop, because erasing moves the remaining bytes down and would
    // invalidate at and p.
    c.input.erase(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(at));
    // When no request was complete the reply is empty, so nothing is sent and the connection stays
    // open.
    return send_everything(c.descriptor, reply);
}

} // namespace xq_testing
