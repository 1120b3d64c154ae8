// A host of a simulator session on a plain socket: it connects as the protocol client does,
// then sends frames as given and takes the replies, for tests that need the bytes of a frame.
#pragma once

#include "probe_server/tests/support/loopback_host.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <tuple>

namespace simulator_raw_host {

using loopback_test::bytes;
using loopback_test::put16;
using loopback_test::put32;

// The user the host reports to XQ-sim.
inline const char* const host_identity = "probe-tester@localhost";

struct selector {
    std::uint16_t soc = 0;
    std::uint16_t core = 0;
    std::uint16_t thread = 0;
};

// A reply as the host sees it: status at 10 and 11, data (or the error text) from 16.
struct reply {
    bytes data;

    unsigned category() const { return data.size() > 11 ? data[10] : 0xFFFF; }
    unsigned code() const { return data.size() > 11 ? data[11] : 0xFFFF; }
    std::uint32_t u32(std::size_t at) const {
        return at + 4 <= data.size() ? (std::uint32_t{data[at]} << 24) | (data[at + 1] << 16) |
                                           (data[at + 2] << 8) | data[at + 3]
                                     : 0;
    }
    // The NUL-terminated text at the offset, cut to size bytes.
    std::string text(std::size_t at, std::size_t size = 0xFFFF) const {
        std::string out;
        for (std::size_t i = at; i < data.size() && i < at + size && data[i] != 0; ++i) {
            out += static_cast<char>(data[i]);
        }
        return out;
    }
    std::string error_text() const { return text(16, 512); }
    // (category, code, text) of the status: the text only for a failure.
    std::tuple<unsigned, unsigned, std::string> status() const {
        return {category(), code(), category() == 0 ? std::string() : error_text()};
    }
};

using triple = std::tuple<unsigned, unsigned, std::string>;

// A host on a plain socket: connects as the client does, then sends frames and takes replies.
class raw_session {
public:
    explicit raw_session(zel::sockets::port_number port) : host_(port) {
        host_.send(loopback_test::connect_request(host_identity, ::getpid(), "end to end", 0));
        const bytes answer = host_.receive(536, loopback_test::connect_patience);
        connected_ = answer.size() == 536 && answer[10] == 0 && answer[11] == 0;
    }

    bool connected() const { return connected_; }

    // Sends the frame as given (its total length may lie) and takes its reply.
    reply exchange(const bytes& frame) {
        host_.send(frame);
        reply r;
        r.data = host_.receive(2);
        if (r.data.size() < 2) {
            return r;
        }
        const std::size_t total = (r.data[0] << 8) | r.data[1];
        const bytes rest = host_.receive(total > 2 ? total - 2 : 0);
        r.data.insert(r.data.end(), rest.begin(), rest.end());
        return r;
    }

    reply command(std::uint16_t command, const bytes& payload = {}, selector to = {},
                  std::uint16_t flags = 0) {
        return exchange(frame(command, payload, to, flags));
    }

    // Every frame has a tag of its own: the server answers a repeated request (same command and
    // tag) with its previous reply.
    static bytes frame(std::uint16_t command, const bytes& payload, selector to = {},
                       std::uint16_t flags = 0) {
        static std::uint32_t tag = 0x5eed0000u;
        bytes data = loopback_test::frame(static_cast<std::uint16_t>(16 + payload.size()), command,
                                          ++tag, payload);
        put16(data, 8, flags);
        put16(data, 10, to.soc);
        put16(data, 12, to.core);
        put16(data, 14, to.thread);
        return data;
    }

    bool closed_by_server() { return host_.closed_by_server(); }

private:
    loopback_test::raw_host host_;
    bool connected_ = false;
};

// read_memory's payload: guest, operation count, memory type, ASID, element size and count, then
// the 64-bit address.
inline bytes read_memory_payload(std::uint64_t address, std::uint32_t element_size,
                                 std::uint32_t count) {
    bytes payload(32, 0);
    put32(payload, 16, element_size);
    put32(payload, 20, count);
    put32(payload, 24, static_cast<std::uint32_t>(address >> 32));
    put32(payload, 28, static_cast<std::uint32_t>(address));
    return payload;
}

} // namespace simulator_raw_host
