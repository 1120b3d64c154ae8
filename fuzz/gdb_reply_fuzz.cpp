// A GDB remote protocol server played by the input: every request the client sends is answered
// with the next reply of the input (a two-byte little-endian length and that many bytes, framed
// with a correct checksum), and with the empty reply once the input is used up. The client is
// driven through every request it makes (fuzz/gdb_reply_walk.h); whatever the replies, each walk
// ends (thread and symbol lists, link maps, strings), nothing is read or written past a buffer,
// and the client fails only with ClientError. The first byte chooses the target's byte order.
// The seeds are the replies of gdbserver (i386, x86-64 pthread) and qemu-mips's stub (dynamic
// pthread program) to the same walk.

#include "fuzz/fuzz_input.h"
#include "fuzz/gdb_reply_walk.h"

#include "debug/tests/support/scripted_gdb_server.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const bool big_endian = (input.byte() & 1) != 0;
    std::vector<std::string> replies;
    while (!input.empty()) {
        const std::size_t length = input.byte() | std::size_t{input.byte()} << 8;
        std::string reply;
        for (std::size_t i = 0; i < length && !input.empty(); ++i)
            reply += static_cast<char>(input.byte());
        replies.push_back(reply);
    }
    std::size_t next = 0;
    auto server = std::make_shared<test_support::scripted_gdb_server>([&](const std::string&) {
        return next < replies.size() ? replies[next++] : std::string();
    });
    fuzz::gdb_reply_walk(server, big_endian);
    return 0;
}
