#pragma once

// A stand-in for a probe of the older, UDP-speaking generation, for tests. It listens on its
// management port (59 unless told otherwise) and answers identify requests
//   C0 C0 00 01, six MAC bytes (all zero: any probe), four zero bytes
// that ask for its MAC address or for any probe, with
//   C0 C0, the transport word (00 05 for TCP, 00 01 for UDP), its MAC address or "<DHCP>",
//   the address it reports (zero unless told otherwise).
// It also answers connection-management requests (magic 58 51, a 12-byte header, then for most
// probe kinds a 256-byte owner field): GetConnectionPort (type 1) with status 2 and the granted
// port in the sequence word, or status 3 and the holder's name while it is held by someone
// else; disconnect (type 4) with status 5. Management replies are 268 bytes.
// Everything else that arrives is ignored and counted.
//
// With a session port, GetConnectionPort grants that port, and the probe answers xq commands
// arriving there (type 6 behind the 12-byte header) with the request's header (same sequence
// word; its byte 1, the channels that hold data, is 0 unless a trace model fills a channel) and
// the xq reply: read_version (44 payload bytes), inquiry (44 bytes: the program
// counter and whether the core runs), read_console_config (13 bytes, see below),
// read_product_id (60 zero bytes), read_diagnostic_file (every name is a file of zero bytes),
// read_memory and write_memory over an in-memory array, read_registers and write_registers over
// a register file per core (starting with the board's register values, in the core's byte
// order; registers never written otherwise read as zero), read_context and write_context over a
// context block per core, thread mask and context mode (the bytes last written, zero filled or
// cut to the size asked for), suspend and resume (a resume after a
// console configuration with the single-step flag steps one 4-byte instruction and stays stopped),
// and an empty payload for every other command; a disconnect there is answered with status 5.
// Datagrams of the session port are counted from 1; the settings name those whose reply is
// dropped, sent twice, held back until the next datagram has been answered, or replaced by a
// forced disconnect (type 8).
//
// The session also serves the probe's view of its board (a FakeTamselSoc list, the model the
// fake Tamsel probe uses): read_config reports the configuration counts (targets, threads) and,
// while the XQ mode is 0 (uncommitted), makes the probe look at its chain (mode 1, the board's
// table); get_xq_mode reports the mode; probe_tdd returns the detection table (words as they lie
// in a little-endian probe, after two zero bytes); load_tdd stores the words it is given (mode
// 2); read_console_config reports the addressed core's byte orders and its SoC's JTAG id;
// read_setting serves "JTAG Clock" and "Timeout Scale". read_version reports the firmware
// version when one is set. Cores are addressed by their flat number (the board's cores counted
// across its SoCs in order), and every session request is recorded with the core and thread
// mask its header carried.
//
// With a trace model (fake_trace_probe.h) the session also serves the probe's trace: the model
// answers the trace commands, reads of channel 4 and accesses to its core memory words, every
// reply's status byte carries the model's channel-ready bits, and the datagrams of a UDP dump
// go to the port it names on the host that asked.

#include "foundation/net/ip_address.h"
#include "foundation/net/udp.h"
#include "testing/fake_tamsel_probe/fake_tamsel_probe.h"
#include "testing/fake_udp_probe/fake_trace_probe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace xq_testing {

using MacAddress = std::array<std::uint8_t, 6>;

struct FakeUdpProbeSettings {
    // The address the probe answers for (besides requests for any probe). A probe without one
    // cannot tell which requests are meant for it: it answers every identify request, with
    // "<DHCP>".
    std::optional<MacAddress> mac;
    // Sends "<DHCP>" in place of the MAC address.
    bool dhcp = false;
    // Reached over TCP (transport word 00 05) rather than UDP.
    bool tcp = false;
    // The address field of the reply; 0.0.0.0 leaves it to the client to take the sender's.
    zel::ip_address reported_address;
    // Bytes sent of each reply: fewer than 14 cut it short, more pad it with zero bytes.
    std::size_t reply_size = 14;
    // How many times each reply is sent.
    unsigned copies = 1;
    // The connection port granted to GetConnectionPort requests.
    std::uint16_t grant_port = 0;
    // When not empty, the probe is held by this owner and refuses GetConnectionPort.
    std::string holder;

    // Opens the session port (on the management port's address, at a port of the system's
    // choice) and grants it.
    bool session = false;
    // Bytes of target memory behind read_memory and write_memory, from address 0.
    std::size_t memory_size = 4096;
    // Size of every diagnostic file.
    std::size_t diagnostic_size = 65536;
    // Session datagrams larger than this, and requests whose reply would be, are lost (as on a
    // path that drops fragmented datagrams).
    std::size_t largest_datagram = 65535;
    std::set<std::size_t> drop;
    std::set<std::size_t> duplicate;
    std::set<std::size_t> late;
    std::set<std::size_t> force_disconnect;

    // What sits behind the probe and what the probe has learnt of it (in modes 1 and 2 the
    // table starts as the board's, otherwise empty).
    std::vector<FakeTamselSoc> board = FakeTamselBoard();
    std::uint32_t xq_mode = 0;
    // The configuration counts; targets defaults to the board's core count.
    std::optional<std::uint8_t> targets;
    std::uint8_t threads = 0;
    // major, minor, build, revision; without one read_version reports the bytes 1 to 44.
    std::optional<std::array<std::uint32_t, 4>> firmware;
    // The probe's trace, shared with the test that reads it back; none without one.
    std::shared_ptr<FakeTraceProbe> trace;
};

// One xq request of the session: its command code and the core and thread mask of its header.
struct FakeUdpRequest {
    std::uint8_t code = 0;
    std::uint8_t core = 0;
    std::uint8_t thread_mask = 0;
};

// "aa:bb:cc:dd:ee:ff" (hexadecimal, either case); nothing for any other text.
std::optional<MacAddress> ParseMacAddress(const std::string& text);
// The text form "aa:bb:cc:dd:ee:ff" (lower case) that ParseMacAddress reads.
std::string MacAddressText(const MacAddress& mac);

class FakeUdpProbe {
public:
    // Binds to the address and port (0: a port of the system's choice).
    FakeUdpProbe(const FakeUdpProbeSettings& settings,
                 const zel::sockets::ip_address_with_port& where);

    zel::sockets::port_number port() const { return port_; }
    const zel::sockets::udp::socket& socket() const { return socket_; }

    // The reply to one datagram, or nothing when the probe does not answer it.
    std::optional<std::vector<std::uint8_t>> ReplyTo(const std::uint8_t* datagram,
                                                     std::size_t size) const;

    // Receives one datagram (blocking until one arrives) and answers it. Returns a line that
    // says what happened: "answered <sender>" or "ignored <sender>".
    std::string HandleOne();

    std::size_t answered() const { return answered_; }

    // The descriptors to wait on for reading: the management socket and the session socket.
    std::vector<int> Descriptors() const;
    // Handles one readable descriptor of those (HandleOne or HandleSession); the line it gives.
    std::vector<std::string> Service(int descriptor);

    // The answer to a connection-management request, or nothing for any other datagram.
    std::optional<std::vector<std::uint8_t>> ManagementReply(const std::uint8_t* datagram,
                                                             std::size_t size) const;
    std::size_t ignored() const { return ignored_; }

    // The session port and its socket; a closed socket and port 0 without a session.
    zel::sockets::port_number session_port() const { return session_port_; }
    const zel::sockets::udp::socket& session_socket() const { return session_socket_; }

    // The reply to one xq command datagram of the session port (header included), or nothing
    // for a datagram that is not one. Memory accesses outside the array are answered with
    // what lies inside it.
    std::optional<std::vector<std::uint8_t>> SessionReply(const std::uint8_t* datagram,
                                                          std::size_t size);

    // Receives one datagram on the session port and answers it as the settings say. Returns
    // "session <what> <sender>", <what> being answered, released (a disconnect request
    // answered), ignored, dropped, duplicated, late, disconnected or streamed (a command the
    // probe answers with trace datagrams only).
    std::string HandleSession();

    const std::vector<std::uint8_t>& memory() const { return memory_; }

    // The session requests answered so far, in order.
    const std::vector<FakeUdpRequest>& requests() const { return requests_; }

    // One control line from the test; returns the lines that answer it, the last being
    // "ok <line>" (or "error <line>" for a line it does not know).
    //   requests         one line per session request since the last "requests":
    //                    "request <code> core <core> mask <mask>" (decimal)
    //   mode N           the XQ mode is N from now on
    //   table [WORD...]  the detection table is these words (C notation, 0x for hex)
    //   table-cut N      the detection table keeps only its first N words (a damaged table)
    //   context CORE MASK MODE   "context HEX": the context block that write_context left for
    //                    the core byte, thread mask and context mode of its header (C notation),
    //                    its bytes in hexadecimal as they arrived, "-" when none was written
    //   sync             nothing (its acknowledgement follows every earlier line)
    //   trace ...        a line of the trace model (FakeTraceProbe::Control)
    std::vector<std::string> Control(const std::string& line);

private:
    std::vector<std::uint8_t> ConfigReply() const;
    std::vector<std::uint8_t> ConsoleConfigReply(std::uint8_t core) const;
    std::vector<std::uint8_t> VersionReply() const;
    // The addressed SoC and core of a flat core number, or nothing when the board has no such
    // core.
    std::optional<std::pair<std::size_t, std::size_t>> CoreAt(std::uint8_t flat) const;

    FakeUdpProbeSettings settings_;
    zel::sockets::udp::socket socket_;
    zel::sockets::port_number port_;
    zel::sockets::udp::socket session_socket_;
    zel::sockets::port_number session_port_{0};
    std::vector<std::uint8_t> memory_;
    // Register files by the core byte of the request header.
    std::map<std::uint8_t, std::map<std::uint32_t, std::vector<std::uint8_t>>> registers_;
    // Context blocks by core byte, thread mask and context mode.
    std::map<std::tuple<std::uint8_t, std::uint8_t, std::uint16_t>, std::vector<std::uint8_t>>
        contexts_;
    std::uint32_t pc_ = 0;
    bool running_ = true;
    bool step_armed_ = false;
    std::size_t session_count_ = 0;
    std::optional<std::vector<std::uint8_t>> held_;
    zel::sockets::ip_address_with_port held_for_;
    std::size_t answered_ = 0;
    std::size_t ignored_ = 0;
    std::uint32_t xq_mode_;
    std::vector<std::uint32_t> table_;
    std::vector<FakeUdpRequest> requests_;
    std::size_t requests_told_ = 0;
    // The last session command is answered without a reply, with these datagrams to this port.
    bool silent_ = false;
    std::uint16_t stream_port_ = 0;
    bool stream_foreign_ = false;
    std::vector<std::vector<std::uint8_t>> stream_;
};

} // namespace xq_testing
