#pragma once

// The packets of the GDB remote protocol and a connection that asks a gdbserver one packet at a
// time: "$payload#checksum" with the binary escapes ("}" and the byte XOR 0x20) and, in replies,
// run-length runs ("*" and the count plus 29), each acknowledged with "+" (or "-" for a damaged
// one, which the server sends again). Object transfers ("qXfer:OBJECT:read:ANNEX:OFFSET,LENGTH")
// are read chunk by chunk. Everything read comes from the server: a packet, an object text and
// the number of chunks and retries are bounded.

#include "debug/gdb/gdb_client.h"
#include "foundation/net/tcp.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace gdb_remote {

// The longest packet payload taken, and the longest object text put together.
constexpr std::size_t kMaxPacket = 1 << 20;
constexpr std::size_t kMaxObject = 1 << 20;

// The packet of a payload: the characters the protocol reserves are escaped.
std::string Frame(const std::string& payload);
// The two hexadecimal digits that follow a packet's body: the sum of its bytes modulo 256.
std::string Checksum(const std::string& body);

enum class Unframed { incomplete, packet, damaged };

// Takes the first packet off the front of what was received: acknowledgements and bytes before
// its "$" are dropped. `packet` with the payload decoded; `damaged` (the packet dropped) when its
// checksum is wrong, it is longer than kMaxPacket or a run repeats nothing; `incomplete` (nothing
// taken) while its end has not arrived.
Unframed TakePacket(std::string& received, std::string& payload);

class Connection {
public:
    // Over a connected stream (a TCP connection, or a pipe or socket pair to a server's standard
    // input and output); each wait for the server is bounded by timeout microseconds.
    Connection(zel::sockets::tcp::socket stream, std::uint64_t timeout);

    // Sends the payload and answers the server's reply. Throws std::runtime_error when the
    // server closes, does not answer in time or keeps sending damaged packets.
    std::string Ask(const std::string& payload);
    // Sends the payload without waiting for a reply (a kill, after which the server goes).
    void Tell(const std::string& payload);

private:
    std::string Receive();

    zel::sockets::tcp::socket stream_;
    std::uint64_t timeout_;
    std::string received_;
};

// The object's text, read in chunks from offset 0: true with the text when the server gave it
// whole ("l" ends it), false when it does not support the object, answers an error or sends more
// than kMaxObject.
bool ReadObject(Connection& connection, const std::string& object, const std::string& annex,
                std::string& text);

} // namespace gdb_remote
