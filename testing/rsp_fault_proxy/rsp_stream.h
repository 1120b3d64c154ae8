#pragma once

// The GDB remote protocol's bytes as the fault proxy sees them: one direction of a connection cut
// into acknowledgements, interrupts, packets and the bytes between them, however the stream is
// split; and the transformations the proxy applies to packets (checksums, run-length encoding,
// binary escapes).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rsp_fault_proxy {

// What one direction of a connection carries.
struct stream_item {
    enum class kind { ack, nack, interrupt, packet, notification, junk };
    kind what = kind::junk;
    // The bytes as received: "$body#xx" for a packet, "+" for an ack, the bytes themselves for
    // junk.
    std::string raw;
    // A packet's or notification's body, as sent (escapes and run-length encoding kept).
    std::string body;
};

// Cuts one direction's bytes into items as they arrive; an unfinished packet waits for the rest.
class stream_cutter {
public:
    std::vector<stream_item> feed(const std::string& bytes);

private:
    std::string partial_;
    // Characters of the checksum still to come once "#" is in (-1: not past "#").
    int checksum_left_ = -1;
    bool in_packet_ = false;
};

// The modulo-256 sum of the body's characters.
std::uint8_t checksum(const std::string& body);
// "$body#xx" with the right checksum (two lower-case hexadecimal digits).
std::string frame(const std::string& body, char start = '$');
// The body with every run-length repeat ("c*n": n - 29 more of c) written out.
std::string expand_runs(const std::string& body);
// The body with runs of four or more of one character written as "c*n" (n = repeats + 29),
// never with a count that gives "#", "$" or "+" (nor beyond "~"); escape pairs ("}x") and the
// characters "*", "}", "#" and "$" are never repeated. Runs already encoded are expanded first.
// Returns the encoded body; runs, when given, receives the number of "*" written.
std::string encode_runs(const std::string& body, std::size_t* runs = nullptr);
// Binary data as a packet body carries it: "#", "$", "}" and "*" as "}" + (byte ^ 0x20).
std::string escape_binary(const std::string& data);
// The stream text for a log line: printable ASCII as it is, "\\" as "\\\\", others as "\\xNN".
std::string printable(const std::string& bytes);
// Lower-case hexadecimal of each byte.
std::string to_hex(const std::string& bytes);

} // namespace rsp_fault_proxy
