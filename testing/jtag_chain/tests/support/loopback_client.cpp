/*
 * Connects to a server on the loopback address and exchanges bytes with it through one descriptor.
 * The string and byte-vector calls rest on the same raw send and counted receive, and a receive
 * timeout set after connecting bounds each wait.
 */
#include "testing/jtag_chain/tests/support/loopback_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace xq_testing {

loopback_client::loopback_client(std::uint16_t port, int guard_seconds) {
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // One path serves a failed socket and a failed connect, as close() skips a negative
    // descriptor. The throw keeps the destructor from running, so the descriptor is closed here.
    if (descriptor_ < 0 ||
        ::connect(descriptor_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close();
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    timeval guard{guard_seconds, 0};
    ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
}

loopback_client::~loopback_client() {
    close();
}

void loopback_client::send_raw(const void* data, std::size_t size) {
    // ASSERT_EQ returns from the function on failure, which needs a void return type.
    ASSERT_EQ(::send(descriptor_, data, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
}

void loopback_client::send(const std::string& data) {
    send_raw(data.data(), data.size());
}

void loopback_client::send_bytes(const std::vector<std::uint8_t>& data) {
    send_raw(data.data(), data.size());
}

// The old flags are put back at the end, so later receives block again under the guard time.
std::size_t loopback_client::send_until_full(char byte) {
    const int flags = ::fcntl(descriptor_, F_GETFL);
    ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(65536, byte);
    std::size_t sent = 0;
    for (;;) {
        const ssize_t n = ::send(descriptor_, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::fcntl(descriptor_, F_SETFL, flags);
    return sent;
}

std::string loopback_client::receive(std::size_t n) {
    std::string data(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(descriptor_, data.data() + got, n - got, 0);
        if (r <= 0) {
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    data.resize(got);
    return data;
}

std::vector<std::uint8_t> loopback_client::receive_bytes(std::size_t n) {
    const std::string data = receive(n);
    return {data.begin(), data.end()};
}

// Reading byte by byte leaves what follows the terminator for the next call.
std::optional<std::string> loopback_client::receive_until(char terminator) {
    std::string data;
    char c = 0;
    for (;;) {
        if (::recv(descriptor_, &c, 1, 0) != 1) {
            return std::nullopt;
        }
        if (c == terminator) {
            return data;
        }
        data += c;
    }
}

// A byte still waiting, or a timeout, gives false, so expected answers have to be received first.
bool loopback_client::closed_by_server() {
    char scratch = 0;
    return ::recv(descriptor_, &scratch, 1, 0) == 0;
}

void loopback_client::close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

} // namespace xq_testing
