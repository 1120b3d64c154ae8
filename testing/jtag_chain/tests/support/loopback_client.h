#pragma once

// A blocking TCP client of a server on the loopback address, for tests of the chain's servers.
// Every receive gives up after the guard time, so that a broken server fails the test instead of
// hanging it (a guard against a hang, not a measurement).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xq_testing {

class loopback_client {
public:
    // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
    explicit loopback_client(std::uint16_t port, int guard_seconds = 30);
    ~loopback_client();
    loopback_client(const loopback_client&) = delete;
    loopback_client& operator=(const loopback_client&) = delete;

    // Sends everything (a failed or short send fails the test).
    void send(const std::string& data);
    void send_bytes(const std::vector<std::uint8_t>& data);
    // Sends without blocking until the connection takes no more; the number of bytes sent.
    std::size_t send_until_full(char byte);
    // Exactly n bytes; fewer when the server closed the connection (or the guard ran out) first.
    std::string receive(std::size_t n);
    std::vector<std::uint8_t> receive_bytes(std::size_t n);
    // The bytes before the next terminator (which is dropped); nullopt when the connection ends
    // (or the guard runs out) first.
    std::optional<std::string> receive_until(char terminator);
    // Whether the server closed the connection (after whatever it still sent).
    bool closed_by_server();
    void close();

private:
    void send_raw(const void* data, std::size_t size);

    int descriptor_ = -1;
};

} // namespace xq_testing
