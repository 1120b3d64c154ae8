/*
 * Takes the bytes a client writes, cuts packets out of them and queues framed replies for the
 * client to read back. The exchange is synchronous: SendBytes calls the reply function before it
 * returns, and Receive then drains what was queued. reply_table builds such a function from
 * prefixes, and scripted_client joins a server to a client that talks to it.
 */
#include "debug/tests/support/scripted_gdb_server.h"

#include <algorithm>
#include <cstring>

namespace test_support {

scripted_gdb_server::scripted_gdb_server(answer reply) : reply_(std::move(reply)) {}

void scripted_gdb_server::SendString(const std::string& text) {
    SendBytes(text.data(), text.size());
}

void scripted_gdb_server::SendBytes(const void* data, std::size_t length) {
    received_.append(static_cast<const char*>(data), length);
    for (;;) {
        const std::size_t start = received_.find('$');
        if (start == std::string::npos) {
            // Acknowledgements and interrupts: nothing to answer.
            received_.clear();
            return;
        }
        const std::size_t end = received_.find('#', start);
        // A packet is complete once the two checksum digits after '#' are there: in "$g#67" the
        // '#' is at 2, so five bytes are needed. A shorter one waits for the next call.
        if (end == std::string::npos || received_.size() < end + 3) {
            received_.erase(0, start);
            return;
        }
        const std::string payload = received_.substr(start + 1, end - start - 1);
        received_.erase(0, end + 3);
        packets_.push_back(payload);
        const std::string reply = reply_(payload);
        if (acknowledge_)
            pending_ += '+';
        pending_ += CGdbPacketLayer::Frame(reply);
        // Switched off after the reply is queued, so the "OK" itself still goes out with a "+".
        if (payload == "QStartNoAckMode" && reply == "OK")
            acknowledge_ = false;
    }
}

std::size_t scripted_gdb_server::Receive(void* buffer, std::size_t capacity) {
    // read_ stays at or below the size, so this cannot wrap; with nothing queued it gives 0
    // instead of waiting.
    const std::size_t n = std::min(capacity, pending_.size() - read_);
    std::memcpy(buffer, pending_.data() + read_, n);
    read_ += n;
    if (read_ == pending_.size()) {
        pending_.clear();
        read_ = 0;
    }
    return n;
}

std::size_t scripted_gdb_server::count(const std::string& prefix) const {
    return static_cast<std::size_t>(
        std::count_if(packets_.begin(), packets_.end(), [&](const std::string& p) {
            return p.compare(0, prefix.size(), prefix) == 0;
        }));
}

scripted_client::scripted_client(scripted_gdb_server::answer answer)
    : server(std::make_shared<scripted_gdb_server>(std::move(answer))),
      client(std::make_unique<CGDBClient>(server)) {}

std::vector<std::string> scripted_client::sent(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& p : server->packets())
        if (p.compare(0, prefix.size(), prefix) == 0)
            out.push_back(p);
    return out;
}

scripted_gdb_server::answer reply_table(reply_list table) {
    // Added last and matched with a strict ">", so an entry for the same prefix in the table wins
    // over these.
    table.emplace_back("qSupported", "QStartNoAckMode+");
    table.emplace_back("QStartNoAckMode", "OK");
    return [table](const std::string& packet) {
        const std::pair<std::string, std::string>* best = nullptr;
        for (const auto& entry : table)
            if (packet.compare(0, entry.first.size(), entry.first) == 0 &&
                (best == nullptr || entry.first.size() > best->first.size()))
                best = &entry;
        return best ? best->second : std::string();
    };
}

} // namespace test_support
