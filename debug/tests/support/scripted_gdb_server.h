#pragma once

// A GDB remote protocol server played by a function: every packet the client sends is decoded
// from its frame, recorded, and answered with the function's reply, framed with a correct
// checksum and acknowledged with "+" until the function agrees to "QStartNoAckMode". The
// client's own acknowledgements and interrupts are taken and dropped. A model of the server's
// side of the framing, so that the client's requests and its reading of replies are seen whole.

#include "debug/gdb/gdb_client.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class scripted_gdb_server : public CGdbTransport {
public:
    using answer = std::function<std::string(const std::string& packet)>;

    explicit scripted_gdb_server(answer reply);

    void SendString(const std::string& text) override;
    void SendBytes(const void* data, std::size_t length) override;
    std::size_t Receive(void* buffer, std::size_t capacity) override;
    bool HasData() override { return read_ < pending_.size(); }
    bool IsConnected() override { return true; }

    // Every packet's payload, in the order the client sent them (retransmissions too).
    const std::vector<std::string>& packets() const { return packets_; }
    // How many of them begin with the prefix.
    std::size_t count(const std::string& prefix) const;

private:
    answer reply_;
    bool acknowledge_ = true;
    std::string received_;
    std::string pending_;
    std::size_t read_ = 0;
    std::vector<std::string> packets_;
};

// The replies of a server in a table, by packet prefix.
using reply_list = std::vector<std::pair<std::string, std::string>>;

// The replies of a server in a table: a reply for each packet, by prefix (the longest prefix
// that fits wins), and the empty reply for anything else. "qSupported" answers
// "QStartNoAckMode+" and the no-acknowledgement mode is taken unless the table says otherwise.
scripted_gdb_server::answer reply_table(reply_list table);

// A client over a scripted server, and the packets it sent.
struct scripted_client {
    explicit scripted_client(scripted_gdb_server::answer answer);
    explicit scripted_client(reply_list table) : scripted_client(reply_table(std::move(table))) {}
    // The packets sent since construction that begin with the prefix.
    std::vector<std::string> sent(const std::string& prefix) const;

    std::shared_ptr<scripted_gdb_server> server;
    std::unique_ptr<CGDBClient> client;
};

} // namespace test_support
