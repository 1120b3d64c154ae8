#pragma once

// Helpers for the tests of the host side: a host on the loopback address made of a plain
// socket, a logger that keeps what it is given, and Python's answer to a question (byte
// layouts from its struct module, regular expressions from its re module).

#include "foundation/log/logger.h"
#include "foundation/net/connection.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/tcp.h"
#include "foundation/net/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace loopback_test {

using bytes = std::vector<std::uint8_t>;

// How long a test waits for bytes that must come; only a broken server makes it wait that long.
constexpr std::uint64_t patience = 10000000;
// How long a host waits for the reply to its connect request: a simulator server starts its
// simulator then (loads its library, builds its cores), which on a loaded machine under the
// sanitizers takes longer than one reply.
constexpr std::uint64_t connect_patience = 60000000;

inline std::string hex(const bytes& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Runs the script in /usr/bin/python3 (the arguments follow as sys.argv[1:]) and returns what
// it printed, without the final newline.
inline std::string python(const std::string& script, const std::vector<std::string>& args = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        std::vector<const char*> argv{"/usr/bin/python3", "-c", script.c_str()};
        for (const auto& a : args) {
            argv.push_back(a.c_str());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("python3 failed: " + script);
    }
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// An error reply as Python's struct module lays it out: 528 bytes, the command number and tag
// echoed, the status at 10 and 11, the text cut to 512 bytes; in hex.
inline std::string expected_error_reply(int command, std::uint32_t tag, int category, int code,
                                        const std::string& message) {
    return python("import struct,sys\n"
                  "a=sys.argv\n"
                  "m=a[5].encode()[:512]\n"
                  "print((struct.pack('>HHI2xBB4x',528,int(a[1]),int(a[2]),int(a[3]),int(a[4]))"
                  "+m.ljust(512,b'\\0')).hex())",
                  {std::to_string(command), std::to_string(tag), std::to_string(category),
                   std::to_string(code), message});
}

// A host: a connected socket with helpers to send and to receive within the patience.
class raw_host {
public:
    explicit raw_host(zel::sockets::port_number port)
        : socket_(zel::sockets::tcp::connect(
              zel::sockets::ip_address_with_port(zel::ip_address::loopback(), port), patience)) {
        // Each send leaves at once, so the server sees exactly the pieces a test sends.
        socket_.set_no_delay(true);
    }

    void send(const bytes& data) { socket_.send_all(data.data(), data.size()); }

    // Exactly n bytes; fails the test (and returns what came) when they do not come within the
    // patience.
    bytes receive(std::size_t n, std::uint64_t within = patience) {
        bytes data;
        while (data.size() < n) {
            if (!zel::sockets::wait_readable(socket_, within)) {
                ADD_FAILURE() << "no data after " << data.size() << " of " << n << " bytes";
                return data;
            }
            std::uint8_t buffer[65536];
            std::size_t got = 0;
            try {
                got = socket_.receive(buffer, std::min(sizeof buffer, n - data.size()));
            } catch (const zel::sockets::closed&) {
                ADD_FAILURE() << "closed after " << data.size() << " of " << n << " bytes";
                return data;
            }
            data.insert(data.end(), buffer, buffer + got);
        }
        return data;
    }

    // Whether bytes are waiting now.
    bool has_data() { return socket_ && zel::sockets::is_readable(socket_); }

    // Whether the server closed the connection (after whatever it sent before).
    bool closed_by_server() {
        for (;;) {
            if (!socket_) {
                return true;
            }
            if (!zel::sockets::wait_readable(socket_, patience)) {
                return false;
            }
            std::uint8_t buffer[4096];
            try {
                socket_.receive(buffer, sizeof buffer);
            } catch (const zel::sockets::closed&) {
                return true;
            }
        }
    }

    void close() { socket_ = zel::sockets::tcp::socket(); }
    int descriptor() const { return socket_.descriptor(); }

private:
    zel::sockets::tcp::socket socket_;
};

// Big-endian fields for requests that the tests write by hand.
inline void put16(bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

inline void put32(bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v >> 16));
    put16(b, at + 2, static_cast<std::uint16_t>(v));
}

// A connect request as the Python struct module lays it out.
inline bytes connect_request(const std::string& identifier, std::uint64_t process,
                             const std::string& description, std::uint32_t flags,
                             std::uint32_t tag = 0x01020304) {
    const std::string text =
        python("import struct,sys\n"
               "a=sys.argv\n"
               "print(struct.pack('>HHI8x256sQ256sI',540,1,int(a[1]),a[2].encode(),int(a[3]),"
               "a[4].encode(),int(a[5])).hex())",
               {std::to_string(tag), identifier, std::to_string(process), description,
                std::to_string(flags)});
    bytes data;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        data.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return data;
}

// A frame: header with the total length, command number and tag, then the payload.
inline bytes frame(std::uint16_t total, std::uint16_t command, std::uint32_t tag,
                   const bytes& payload = {}) {
    bytes data(16, 0);
    put16(data, 0, total);
    put16(data, 2, command);
    put32(data, 4, tag);
    data.insert(data.end(), payload.begin(), payload.end());
    return data;
}

struct log_line {
    int level;
    std::string tag;
    std::string text;
};

class recording_logger : public zel::logger {
public:
    int level() const override { return 0; }
    std::vector<log_line> lines;

    std::size_t count_containing(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& l : lines) {
            n += l.text.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        lines.push_back({level, tag, text});
    }
};

} // namespace loopback_test
