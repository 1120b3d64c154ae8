#pragma once

// A scripted server for the GDB client's tests: it answers every packet or byte the client sends
// with the bytes a test chooses, recording all it received; and the addresses of a program's
// symbols. (The real servers and gdb-multiarch are the GDB fixture's, testing/gdb_fixture.)

#include "debug/gdb/gdb_client.h"
#include "foundation/net/wait.h"
#include "foundation/tests/support/program_output.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace gdb_test {

// A server that plays a script: each packet the client sends ("$...#xx" whole, as received)
// and each byte outside packets ("+", "-", 0x03) is handed to the script, which returns the
// bytes to answer with. Everything received is recorded. One connection.
class scripted_peer {
public:
    using script = std::function<std::string(const std::string& received)>;

    // The greeting goes out as soon as the client connects.
    explicit scripted_peer(script answer, std::string greeting = std::string())
        : listener_(zel::ip_address::loopback()), answer_(std::move(answer)),
          greeting_(std::move(greeting)), thread_([this] { serve(); }) {}
    ~scripted_peer() { finish(); }

    std::string address() const {
        return "127.0.0.1:" + std::to_string(listener_.local_port().get());
    }
    std::shared_ptr<TCPHandler> connect() const { return std::make_shared<TCPHandler>(address()); }
    // What the client sent, byte for byte, once it has closed the connection.
    std::string received() {
        finish();
        return received_;
    }

private:
    void finish() {
        if (thread_.joinable())
            thread_.join();
    }
    void serve() {
        if (!zel::sockets::wait_readable(listener_, 10'000'000))
            return;
        zel::sockets::tcp::socket connection = listener_.accept().connection;
        try {
            if (!greeting_.empty())
                connection.send_all(greeting_.data(), greeting_.size());
        } catch (const std::exception&) {
            return;
        }
        std::string pending;
        char buffer[4096];
        for (;;) {
            std::size_t got = 0;
            try {
                got = connection.receive(buffer, sizeof buffer);
            } catch (const std::exception&) {
                return;
            }
            received_.append(buffer, got);
            pending.append(buffer, got);
            for (;;) {
                std::string event;
                if (pending.empty())
                    break;
                if (pending[0] == '$') {
                    const std::size_t hash = pending.find('#');
                    if (hash == std::string::npos || pending.size() < hash + 3)
                        break;
                    event = pending.substr(0, hash + 3);
                } else {
                    event = pending.substr(0, 1);
                }
                pending.erase(0, event.size());
                const std::string reply = answer_(event);
                try {
                    if (!reply.empty())
                        connection.send_all(reply.data(), reply.size());
                } catch (const std::exception&) {
                    return;
                }
            }
        }
    }

    zel::sockets::tcp::listener listener_;
    script answer_;
    std::string greeting_;
    std::string received_;
    std::thread thread_;
};

// The address nm (the command given: a cross tool chain's) shows for the program's symbol.
inline std::uint64_t symbol(const std::string& nm, const std::string& program,
                            const std::string& name) {
    const auto symbols = test_support::nm_addresses(nm + " " + program);
    const auto found = symbols.find(name);
    if (found == symbols.end())
        throw std::runtime_error(name + " not in " + program);
    return found->second;
}

// The frame of a body as it goes on the wire.
inline std::string frame(const std::string& body) {
    return CGdbPacketLayer::Frame(body);
}

} // namespace gdb_test
