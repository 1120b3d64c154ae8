#pragma once

// The peers of the GDB client's tests: real servers (gdbserver on a program built here, qemu's
// stub on a static MIPS program), each on a port of its own and killed when the object goes,
// and a scripted server that answers every packet or byte the client sends with the bytes a
// test chooses, recording all it received.

#include "debug/gdb/gdb_client.h"
#include "foundation/net/wait.h"
#include "foundation/tests/support/peer_program.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace gdb_test {

// A port no one listens on now.
inline int free_port() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// A transport to the port, tried until the server listens (it may still be loading).
inline std::shared_ptr<TCPHandler> connect_to(int port) {
    const std::string address = "127.0.0.1:" + std::to_string(port);
    for (int attempt = 0;; ++attempt) {
        try {
            return std::make_shared<TCPHandler>(address);
        } catch (const std::exception&) {
            if (attempt == 200)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

// A server process; its output (with its standard error) is read in the background.
class server {
public:
    // The gdbserver at the path serving the program (or, with an empty program, waiting for one
    // in --multi mode); it names its port.
    static std::unique_ptr<server> gdbserver(const std::string& path, const std::string& program,
                                             bool multi = false) {
        std::string command = "exec " + path;
        command += multi ? " --multi 127.0.0.1:0" : " 127.0.0.1:0";
        if (!program.empty())
            command += " '" + program + "'";
        auto s = std::unique_ptr<server>(new server(command + " 2>&1"));
        s->port_ = std::stoi(s->program_.wait_for("Listening on port "));
        return s;
    }
    // qemu's stub on the program: it stops before the first instruction.
    static std::unique_ptr<server> qemu(const std::string& emulator, const std::string& program) {
        const int port = free_port();
        auto s = std::unique_ptr<server>(new server(
            "exec " + emulator + " -g " + std::to_string(port) + " '" + program + "' 2>&1"));
        s->port_ = port;
        return s;
    }

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::shared_ptr<TCPHandler> connect() const { return connect_to(port_); }

private:
    explicit server(const std::string& command) : program_({"/bin/sh", "-c", command}) {}

    test_support::peer_program program_;
    int port_ = 0;
};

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

// The frame of a body as it goes on the wire.
inline std::string frame(const std::string& body) {
    return CGdbPacketLayer::Frame(body);
}

} // namespace gdb_test
