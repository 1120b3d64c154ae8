#pragma once

// The trace side of the fake UDP probe: a model of a probe's own trace capture, for tests of the
// host's trace capture and download. It is either a ZA-redad probe, which has the trace
// commands and a trace buffer, or a Vrell probe, which has neither and is told by a command word
// in core memory to stream the core's trace into channel 4.
//
// The ZA-redad probe keeps the six trace settings words (run, source, destination, enable,
// wrap, and the UDP packet size, which the probe sets: a write stores the first five words and
// leaves the sixth as it is). Its buffer's state follows the words: 0 idle while enable is 0, 2
// capturing while run and enable are 1, 3 stopped with data once a capture ended with enable
// still 1, 1 armed before that. A capture to destination 1000 fills the buffer with what the
// core emits (the source); a capture to destination 4 streams it into channel 4, all at once or
// a step for every command the probe handles while the stream runs (the rest is lost when it
// stops). Every start of a capture emits the whole source again.
//
// Channel 4 carries the live stream in the order the probe's channel hardware gives it: on a
// ZA-redad probe the two 16-bit halves of every 32-bit unit are exchanged, on a Vrell probe the
// two bytes of every 16-bit unit (a last incomplete unit stays as it is). Dumps of the buffer
// carry its bytes unchanged, into channel 4 (destination below 256, the channel numbers) or in
// numbered UDP datagrams to that port of the host that asked (four bytes of packet number,
// little-endian, then the packet's data); a dump of length 0 ends a dump still waiting in the
// channel. Each packet can be left out of the stream or sent twice, and the UDP path can fail:
// nothing sent, the refetch of a packet refused, another packet's number echoed, or the
// datagrams sent from another address.
//
// Core memory words (little-endian, as the Korva core holds them): 0x87FFFFFC the command word
// (0xDEBDAB20 starts the Vrell stream, 0xDEBDAB21 ends it; every word written is kept), and the
// trace port: 0x87FFFF30 its status (bit 21 set while data waits, bits 16-20 the 16-bit units
// waiting beyond the first, at most 31), 0x87FFFF34 its data (each read takes the next two
// units: the first in bits 16-31, its first byte in bits 16-23, the second in bits 0-15, zero
// when none waits). The port is fed by the test. Further core words (the performance counters
// the host saves beside a trace) are plain words at the addresses the settings give: they read
// back what was last written.
//
// Any command the model answers can be made to fail with an error reply (category 2, code 1,
// the text "injected fault"); a Vrell probe answers the five trace commands with category 2,
// code 2 (command unknown).

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace xq_testing {

enum class TraceProbeKind { vrell, za_redad };

enum class TraceUdpFault {
    none,
    // A UDP dump sends nothing.
    silent,
    // get_xq_trace_packet is answered with an error.
    refetch_error,
    // get_xq_trace_packet echoes the number after the one asked for.
    wrong_packet,
    // The datagrams come from another address than the probe's (127.0.0.2).
    foreign_sender,
};

// The bytes of a file; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// "none", "silent", "refetch-error", "wrong-packet", "foreign-sender"; nothing for any other
// text.
std::optional<TraceUdpFault> ParseTraceUdpFault(const std::string& text);

struct FakeTraceProbeSettings {
    TraceProbeKind kind = TraceProbeKind::za_redad;
    // What the core emits while a capture runs, in the order of a raw trace file.
    std::vector<std::uint8_t> source;
    std::size_t buffer_size = std::size_t{4} << 20;
    // Bytes each poll during a buffer capture adds; 0: the whole source when the capture starts.
    std::size_t capture_step = 0;
    // Bytes the live stream brings into channel 4 before each command the probe handles; 0: the
    // whole source when the stream starts.
    std::size_t stream_step = 0;
    std::uint32_t packet_size = 1024;
    std::set<std::uint32_t> drop_packets;
    std::set<std::uint32_t> repeat_packets;
    TraceUdpFault udp_fault = TraceUdpFault::none;
    // Command codes answered with the injected error.
    std::set<std::uint8_t> failing_commands;
    // Bytes waiting in channel 4 from the start (data nobody read).
    std::vector<std::uint8_t> stale_channel;
    // Datagrams of a UDP dump sent before each pause of a millisecond; 0 sends without pause. The
    // receiver keeps 256 KiB of datagrams: at 16 a burst, a receiver held off its socket for up to
    // 16 ms (a loaded machine running many tests) loses none.
    std::size_t packets_per_burst = 16;
    // Plain core words by address, with their first values.
    std::map<std::uint32_t, std::uint32_t> core_words;
};

struct FakeTraceDump {
    std::uint32_t destination = 0;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    bool operator==(const FakeTraceDump& other) const {
        return destination == other.destination && start == other.start && size == other.size;
    }
};

// What the model holds, as a test reads it back.
struct FakeTraceProbeState {
    std::array<std::uint32_t, 6> words{};
    std::uint32_t buffer_state = 0;
    // Bytes the buffer holds from the last capture.
    std::size_t captured = 0;
    bool streaming = false;
    // Bytes of the live stream the core has yet to emit.
    std::size_t stream_left = 0;
    std::size_t channel_waiting = 0;
    std::vector<FakeTraceDump> dumps;
    // Every trace configuration written, all six words as they arrived.
    std::vector<std::array<std::uint32_t, 6>> written;
    std::vector<std::uint32_t> command_words;
    std::vector<std::uint32_t> refetched;
    std::size_t packets_sent = 0;
    std::size_t channel_bytes_read = 0;
    std::size_t port_waiting = 0;
    std::map<std::uint32_t, std::uint32_t> core_words;
};

// One command's answer: an error (category not 0) or a payload; without a reply the probe
// stays silent. UDP datagrams go to `port` of the host that sent the command.
struct FakeTraceAnswer {
    bool reply = true;
    std::uint8_t category = 0;
    std::uint8_t code = 0;
    std::vector<std::uint8_t> body;
    std::uint16_t port = 0;
    std::vector<std::vector<std::uint8_t>> datagrams;
    // The datagrams leave from another address than the probe's.
    bool foreign = false;
};

class FakeTraceProbe {
public:
    explicit FakeTraceProbe(const FakeTraceProbeSettings& settings);

    // The answer to an xq command, or nothing when the command is not the model's.
    std::optional<FakeTraceAnswer> Answer(std::uint8_t code, const std::uint8_t* payload,
                                          std::size_t size);
    // The channel-ready bits of the reply status byte (bit 4: channel 4).
    std::uint8_t ChannelMask() const;
    std::size_t PacketsPerBurst() const;

    FakeTraceProbeState State() const;
    std::vector<std::uint8_t> Buffer() const;
    // The bytes the live stream puts into channel 4 for these source bytes.
    static std::vector<std::uint8_t> ChannelOrder(TraceProbeKind kind,
                                                  std::vector<std::uint8_t> bytes);

    void SetSource(const std::vector<std::uint8_t>& source);
    void FeedPort(const std::vector<std::uint8_t>& bytes);
    void SetDrop(std::set<std::uint32_t> packets);
    void SetRepeat(std::set<std::uint32_t> packets);
    void SetUdpFault(TraceUdpFault fault);
    void SetFailing(std::uint8_t code, bool failing);
    void SetCoreWord(std::uint32_t address, std::uint32_t value);

    // One control line's words after "trace"; the answer lines, nothing for a line it does
    // not know.
    //   state                 "trace words W0..W5", "trace buffer STATE CAPTURED",
    //                         "trace channel WAITING READ", "trace streaming 0|1 LEFT",
    //                         "trace packets SENT", "trace port WAITING", then one
    //                         "trace word ADDRESS VALUE" per core word, one "trace dump DEST START
    //                         SIZE", "trace written W0..W5", "trace command WORD" and "trace
    //                         refetched N" per entry (numbers in decimal)
    //   source FILE           what the core emits is the file's bytes
    //   port-feed FILE        the file's bytes wait at the trace port
    //   drop N... / repeat N...   the packets left out of or repeated in UDP dumps
    //   udp-fault none|silent|refetch-error|wrong-packet|foreign-sender
    //   fail CODE / pass CODE    the command code fails, or answers again
    //   word ADDRESS VALUE    a plain core word and its value (C notation)
    std::optional<std::vector<std::string>> Control(const std::vector<std::string>& words);

private:
    std::optional<std::vector<std::string>> ControlLine(const std::vector<std::string>& words);
    FakeTraceAnswer Refused(std::uint8_t code) const;
    void WriteSettings(const std::array<std::uint32_t, 6>& words);
    void StartCapture();
    void StartStream();
    void StopStream();
    void Capture(std::size_t count);
    std::uint32_t BufferState() const;
    std::optional<FakeTraceAnswer> Memory(bool write, const std::uint8_t* payload,
                                          std::size_t size);
    bool Owns(std::uint32_t address) const;
    std::uint32_t ReadWord(std::uint32_t address);
    void WriteWord(std::uint32_t address, std::uint32_t value);
    FakeTraceAnswer Dump(std::uint32_t destination, std::uint32_t start, std::uint32_t size);
    std::vector<std::uint8_t> Packet(std::uint32_t number) const;

    mutable std::mutex mutex_;
    FakeTraceProbeSettings settings_;
    std::array<std::uint32_t, 6> words_{};
    std::vector<std::uint8_t> buffer_;
    std::size_t captured_ = 0;
    bool capturing_ = false;
    bool has_data_ = false;
    bool streaming_ = false;
    std::deque<std::uint8_t> channel_;
    // The live stream in channel order and how much of it the core emitted.
    std::vector<std::uint8_t> stream_;
    std::size_t streamed_ = 0;
    // The last bytes of the channel that the current dump put there and nobody read yet.
    std::size_t dump_unread_ = 0;
    std::deque<std::uint8_t> port_;
    FakeTraceDump udp_dump_;
    FakeTraceProbeState log_;
    std::uint32_t last_command_ = 0;
};

} // namespace xq_testing
