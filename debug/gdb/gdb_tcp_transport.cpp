#include "debug/gdb/gdb_client.h"

#include "foundation/net/connection.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/wait.h"

#include <chrono>
#include <utility>

namespace {

std::uint64_t Now() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::uint64_t Left(std::uint64_t deadline) {
    const std::uint64_t now = Now();
    return now < deadline ? deadline - now : 0;
}

} // namespace

CGdbTransport::~CGdbTransport() = default;

TCPHandler::TCPHandler(std::string address) : address_(std::move(address)) {
    Connect(Now() + kDeadline);
}

TCPHandler::TCPHandler(zel::sockets::tcp::socket connected) : socket_(std::move(connected)) {
    NoDelay();
}

void TCPHandler::Connect(std::uint64_t deadline) {
    if (socket_.descriptor() != zel::sockets::no_descriptor)
        return;
    try {
        socket_ = zel::sockets::open_connection(address_, Left(deadline));
    } catch (...) {
        socket_ = zel::sockets::tcp::socket();
        throw;
    }
    NoDelay();
}

void TCPHandler::NoDelay() {
    // Each packet and acknowledgement is a small write that waits for the last one's answer:
    // held back for coalescing, every exchange would wait for the peer's delayed ACK.
    try {
        socket_.set_no_delay(true);
    } catch (const std::exception&) {
        // A serial line or a pipe has nothing to coalesce.
    }
}

void TCPHandler::SendString(const std::string& text) {
    SendBytes(text.data(), text.size());
}

void TCPHandler::SendBytes(const void* data, std::size_t length) {
    const std::uint64_t deadline = Now() + kDeadline;
    try {
        Connect(deadline);
        socket_.send_all(data, length, 0);
    } catch (const std::exception&) {
        // A lost connection shows in the next receive.
    }
}

std::size_t TCPHandler::Receive(void* buffer, std::size_t capacity) {
    const std::uint64_t deadline = Now() + kDeadline;
    try {
        Connect(deadline);
        if (!zel::sockets::wait_readable(socket_, Left(deadline)))
            return 0;
        return socket_.receive(buffer, capacity, 0);
    } catch (const std::exception&) {
        return 0;
    }
}

bool TCPHandler::HasData() {
    if (socket_.descriptor() == zel::sockets::no_descriptor)
        return false;
    try {
        // No wait: the packet layer drains before every packet it sends, and a wait here would
        // be paid by every exchange.
        return zel::sockets::is_readable(socket_);
    } catch (const std::exception&) {
        return false;
    }
}

bool TCPHandler::IsConnected() {
    return socket_.descriptor() != zel::sockets::no_descriptor;
}
