/*
 * Models the trace side of a debug probe: a capture buffer, a byte channel read by polling, dumps
 * sent as UDP datagrams, and a few memory words through which a core is commanded. Answer takes
 * one binary request, first moves a running stream one step on, and then changes or reads that
 * state; an empty optional means that the request is not one for this model. Control takes text
 * lines and works through the public setters. Public methods that touch the state take the mutex
 * themselves, and the private helpers expect it to be held already. What the host asks for is
 * logged, and State returns the log together with the present state.
 */
#include "testing/fake_udp_probe/fake_trace_probe.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace xq_testing {

namespace {

// Answer tests for the trace commands as one range, from the first to the last of these five
// codes, so they have to stay consecutive.
constexpr std::uint8_t read_trace_config_code = 0x40;
constexpr std::uint8_t write_trace_config_code = 0x41;
constexpr std::uint8_t poll_xq_trace_code = 0x42;
constexpr std::uint8_t dump_xq_trace_data_code = 0x43;
constexpr std::uint8_t get_xq_trace_packet_code = 0x44;
constexpr std::uint8_t read_channel_code = 40;
constexpr std::uint8_t read_memory_code = 20;
constexpr std::uint8_t write_memory_code = 21;

// Six 32-bit words of four bytes each; the word indices below count in these units.
constexpr std::size_t settings_size = 24;
constexpr std::size_t run_word = 0;
constexpr std::size_t destination_word = 2;
constexpr std::size_t enable_word = 3;
constexpr std::size_t wrap_word = 4;
constexpr std::size_t packet_size_word = 5;
constexpr std::uint32_t buffer_destination = 1000;
constexpr std::uint32_t trace_channel = 4;
// Destinations below this are channel numbers; the others are UDP ports.
constexpr std::uint32_t channel_count = 256;

constexpr std::uint32_t state_idle = 0;
constexpr std::uint32_t state_armed = 1;
constexpr std::uint32_t state_capturing = 2;
constexpr std::uint32_t state_stopped = 3;

// Requests: read_channel has the channel at 0 and the count at 2; memory accesses the type at
// 0 (bit 7: an address space id follows the type), the element size at 1, the address at 2,
// the count at 6 and written data from 10.
constexpr std::size_t channel_fields = 6;
// Type and element size take one byte each, address and count four each: 1 + 1 + 4 + 4 = 10.
constexpr std::size_t memory_fields = 10;
constexpr std::uint8_t asid_bit = 0x80;
constexpr std::size_t asid_element_size = 4;
constexpr std::size_t memory_reply_fixed = 2;
constexpr std::size_t packet_reply_fixed = 2;

// Owns claims every address from here up. The status, data and command words below lie inside this
// range, and its other words read as 0.
constexpr std::uint32_t window_first = 0x87FFFF00;
constexpr std::uint32_t port_status_address = 0x87FFFF30;
constexpr std::uint32_t port_data_address = 0x87FFFF34;
constexpr std::uint32_t command_address = 0x87FFFFFC;
constexpr std::uint32_t start_stream_word = 0xDEBDAB20;
constexpr std::uint32_t stop_stream_word = 0xDEBDAB21;
// The status word has the ready bit at 21 and, in the five bits 16 to 20, the number of units
// waiting beyond the first, which is why that count stops at 31.
constexpr std::uint32_t port_ready_bit = 1u << 21;
constexpr std::uint32_t port_count_shift = 16;
constexpr std::uint32_t port_count_limit = 31;

constexpr std::uint8_t category_con = 2;
constexpr std::uint8_t code_fatal = 1;
constexpr std::uint8_t code_unknown = 2;
constexpr std::uint8_t code_bad_address = 4;
const char injected_text[] = "injected fault";

// Request fields and the bodies of trace replies are big-endian; memory data and the packet number
// in a datagram are little-endian. Each order has its own pair of helpers, and they must not be
// mixed.
std::uint32_t Long(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void PutLong(std::vector<std::uint8_t>& to, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        to.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void PutLittleLong(std::vector<std::uint8_t>& to, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        to.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t LittleLong(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// Base 0 lets a control line give numbers in decimal, in hex with 0x or in octal with a leading 0.
// Trailing text such as "12x" leaves used short of the size and is refused. Control turns each
// exception thrown here into an unknown line.
std::uint32_t Number(const std::string& text) {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > 0xFFFFFFFFul) {
        throw std::invalid_argument("bad number: " + text);
    }
    return static_cast<std::uint32_t>(value);
}

std::string WordsLine(const char* what, const std::array<std::uint32_t, 6>& words) {
    std::string line = std::string("trace ") + what;
    for (const std::uint32_t word : words) {
        line += " " + std::to_string(word);
    }
    return line;
}

} // namespace

// Throws if the file cannot be opened, while an empty file gives an empty vector.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// The buffer has its full size from the start and never grows; captured_ tells how much of it is
// filled. Stale bytes are placed in the channel first, so a host reads them before any new data.
FakeTraceProbe::FakeTraceProbe(const FakeTraceProbeSettings& settings)
    : settings_(settings), buffer_(settings.buffer_size, 0),
      channel_(settings.stale_channel.begin(), settings.stale_channel.end()) {
    // The packet size is the probe's own property. WriteSettings leaves this word alone, so the
    // host can read it but not change it.
    words_[packet_size_word] = settings_.packet_size;
}

// Puts bytes in the order in which the channel delivers them. For vrell the bytes of each 16-bit
// unit trade places, so 1 2 3 4 becomes 2 1 4 3; for the other kind the halves of each 32-bit word
// do, giving 3 4 1 2. An incomplete unit at the end stays as it is. Applying the function twice
// restores the input.
std::vector<std::uint8_t> FakeTraceProbe::ChannelOrder(TraceProbeKind kind,
                                                       std::vector<std::uint8_t> bytes) {
    if (kind == TraceProbeKind::vrell) {
        for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) {
            std::swap(bytes[at], bytes[at + 1]);
        }
    } else {
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            std::swap(bytes[at], bytes[at + 2]);
            std::swap(bytes[at + 1], bytes[at + 3]);
        }
    }
    return bytes;
}

FakeTraceAnswer FakeTraceProbe::Refused(std::uint8_t code) const {
    FakeTraceAnswer answer;
    answer.category = category_con;
    answer.code = code;
    if (code == code_fatal) {
        // std::end of the array lies past its terminating zero, so the body is the 14 characters
        // and a zero byte, 15 in all.
        answer.body.assign(std::begin(injected_text), std::end(injected_text));
    }
    return answer;
}

// The order of the tests matters: a buffer that is not enabled is idle whatever the flags say, and
// a running capture comes before data left from an earlier one. Enabled with neither means armed.
std::uint32_t FakeTraceProbe::BufferState() const {
    if (words_[enable_word] == 0) {
        return state_idle;
    }
    if (capturing_) {
        return state_capturing;
    }
    return has_data_ ? state_stopped : state_armed;
}

// Takes up to count more bytes of the source into the buffer. When wrapping is on and the source
// is larger than the buffer, count plays no part and the final contents are put in place at once:
// with 20 source bytes and a buffer of 8, bytes 12 to 19 remain.
void FakeTraceProbe::Capture(std::size_t count) {
    const std::vector<std::uint8_t>& source = settings_.source;
    if (words_[wrap_word] != 0 && source.size() > buffer_.size()) {
        // A wrapping buffer keeps the newest bytes.
        const std::size_t first = source.size() - buffer_.size();
        std::copy(source.begin() + static_cast<std::ptrdiff_t>(first), source.end(),
                  buffer_.begin());
        captured_ = buffer_.size();
        return;
    }
    // The capture ends at the first of three limits. With 4 bytes captured, a count of 4 and a
    // source of 6 in a larger buffer, end is 6 and two bytes are copied.
    const std::size_t end = std::min({captured_ + count, source.size(), buffer_.size()});
    std::copy(source.begin() + static_cast<std::ptrdiff_t>(captured_),
              source.begin() + static_cast<std::ptrdiff_t>(end),
              buffer_.begin() + static_cast<std::ptrdiff_t>(captured_));
    captured_ = std::max(captured_, end);
}

// A step of 0 captures the whole source at once; otherwise the first step is taken here and each
// later poll takes another. For a destination that is neither the buffer nor the trace channel,
// only the capturing flag changes.
void FakeTraceProbe::StartCapture() {
    capturing_ = true;
    if (words_[destination_word] == buffer_destination) {
        captured_ = 0;
        Capture(settings_.capture_step == 0 ? settings_.source.size() : settings_.capture_step);
    } else if (words_[destination_word] == trace_channel) {
        StartStream();
    }
}

// The stream is a reordered copy of the source, so a later SetSource does not alter a stream under
// way. streamed_ counts the bytes already passed to the channel; with a step of 0 that is all of
// them, otherwise Answer passes them on piece by piece.
void FakeTraceProbe::StartStream() {
    streaming_ = true;
    stream_ = ChannelOrder(settings_.kind, settings_.source);
    streamed_ = settings_.stream_step == 0 ? stream_.size() : 0;
    channel_.insert(channel_.end(), stream_.begin(),
                    stream_.begin() + static_cast<std::ptrdiff_t>(streamed_));
}

// Bytes not yet passed on are dropped, but those already in the channel stay there to be read.
// Both fields are reset together because State subtracts streamed_ from the stream's size.
void FakeTraceProbe::StopStream() {
    streaming_ = false;
    stream_.clear();
    streamed_ = 0;
}

// Acts on changes only: disabling releases everything, run and enable together start a capture,
// and clearing run while enabled stops it and keeps the data. Writing the same running settings
// again does not restart the capture.
void FakeTraceProbe::WriteSettings(const std::array<std::uint32_t, 6>& words) {
    log_.written.push_back(words);
    // The first five words are taken and the packet size is not. This comes before the capture
    // starts, because StartCapture and Capture read the destination and the wrap setting from
    // words_.
    std::copy(words.begin(), words.begin() + packet_size_word, words_.begin());
    const bool run = words_[run_word] != 0 && words_[enable_word] != 0;
    if (words_[enable_word] == 0) {
        // Released: the capture and its data are gone.
        capturing_ = false;
        has_data_ = false;
        StopStream();
        captured_ = 0;
    } else if (run && !capturing_) {
        has_data_ = false;
        StartCapture();
    } else if (!run && capturing_) {
        capturing_ = false;
        StopStream();
        has_data_ = true;
    }
}

// Cuts one packet out of the last UDP dump, limited by the end of the dump and by the end of the
// buffer. For start 100, size 2500 and packets of 1000, packet 2 covers bytes 2100 to 2599. The
// sums are done in 64 bits so that a large packet number cannot wrap round into the buffer. A
// number past the end gives no data.
std::vector<std::uint8_t> FakeTraceProbe::Packet(std::uint32_t number) const {
    const std::uint64_t size = settings_.packet_size;
    const std::uint64_t begin = std::uint64_t{udp_dump_.start} + number * size;
    const std::uint64_t end = std::min<std::uint64_t>(
        {begin + size, std::uint64_t{udp_dump_.start} + udp_dump_.size, buffer_.size()});
    if (begin >= end) {
        return {};
    }
    return std::vector<std::uint8_t>(buffer_.begin() + static_cast<std::ptrdiff_t>(begin),
                                     buffer_.begin() + static_cast<std::ptrdiff_t>(end));
}

// Size 0 cancels an earlier dump to the channel, a destination below 256 is a channel, and any
// other is a UDP port. The request is logged in all three cases, even when nothing is sent.
FakeTraceAnswer FakeTraceProbe::Dump(std::uint32_t destination, std::uint32_t start,
                                     std::uint32_t size) {
    log_.dumps.push_back({destination, start, size});
    FakeTraceAnswer answer;
    // The probe answers a dump with its data only.
    answer.reply = false;
    if (size == 0) {
        // Removes from the channel's end what the host has not read of the last dump: if 100 bytes
        // were dumped and 60 of them read, the last 40 go.
        const std::size_t left = std::min(dump_unread_, channel_.size());
        channel_.erase(channel_.end() - static_cast<std::ptrdiff_t>(left), channel_.end());
        dump_unread_ = 0;
        return answer;
    }
    if (destination < channel_count) {
        if (destination == trace_channel) {
            const std::size_t begin = std::min<std::size_t>(start, buffer_.size());
            // The sum is formed in 64 bits before it is limited, so a start and size near the
            // 32-bit limit cannot wrap and put end before begin.
            const std::size_t end =
                std::min<std::size_t>(std::uint64_t{start} + size, buffer_.size());
            channel_.insert(channel_.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin),
                            buffer_.begin() + static_cast<std::ptrdiff_t>(end));
            dump_unread_ = end - begin;
        }
        return answer;
    }
    // Stored before the fault check, so that single packets can still be fetched after a dump that
    // sent nothing.
    udp_dump_ = {destination, start, size};
    answer.port = static_cast<std::uint16_t>(destination);
    answer.foreign = settings_.udp_fault == TraceUdpFault::foreign_sender;
    // Without a packet size there is nothing to divide by, so the dump stays silent, just as with
    // the silent fault.
    if (settings_.udp_fault == TraceUdpFault::silent || settings_.packet_size == 0) {
        return answer;
    }
    // Rounds up so that a short last packet counts: 2500 bytes in packets of 1000 make 3.
    const std::uint64_t packets =
        (std::uint64_t{size} + settings_.packet_size - 1) / settings_.packet_size;
    for (std::uint32_t number = 0; number < packets; ++number) {
        if (settings_.drop_packets.count(number) != 0) {
            continue;
        }
        // A datagram is the packet number in four little-endian bytes and then the data. For a
        // dump that reaches past the buffer, the packets beyond its end carry the number alone.
        std::vector<std::uint8_t> datagram;
        PutLittleLong(datagram, number);
        const std::vector<std::uint8_t> data = Packet(number);
        datagram.insert(datagram.end(), data.begin(), data.end());
        const int copies = settings_.repeat_packets.count(number) != 0 ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            answer.datagrams.push_back(datagram);
        }
    }
    // Repeated packets count twice and dropped ones not at all.
    log_.packets_sent += answer.datagrams.size();
    return answer;
}

// Core words may lie anywhere, inside the window or outside it.
bool FakeTraceProbe::Owns(std::uint32_t address) const {
    return address >= window_first || settings_.core_words.count(address) != 0;
}

// Core words are looked up first, so one set at a window address replaces the register there.
// Reading the data register takes bytes out of the port, so each read has an effect.
std::uint32_t FakeTraceProbe::ReadWord(std::uint32_t address) {
    const auto word = settings_.core_words.find(address);
    if (word != settings_.core_words.end()) {
        return word->second;
    }
    if (address == command_address) {
        return last_command_;
    }
    // The port counts in units of two bytes, and an odd last byte makes a unit of its own.
    const std::size_t units = (port_.size() + 1) / 2;
    if (address == port_status_address) {
        if (units == 0) {
            return 0;
        }
        // Five waiting bytes are 3 units, 2 of them beyond the first, which gives 0x00220000. From
        // 32 units on the count stays at 31.
        const auto beyond =
            static_cast<std::uint32_t>(std::min<std::size_t>(units - 1, port_count_limit));
        return port_ready_bit | beyond << port_count_shift;
    }
    if (address == port_data_address) {
        // The first two bytes go to the upper half of the word, and each half has its low byte
        // first: 11 22 33 44 in hex gives 0x22114433. If fewer than four bytes wait, the missing
        // ones are 0.
        std::array<std::uint8_t, 4> taken{};
        for (std::size_t i = 0; i < taken.size() && !port_.empty(); ++i) {
            taken[i] = port_.front();
            port_.pop_front();
        }
        return static_cast<std::uint32_t>(taken[0]) << 16 |
               static_cast<std::uint32_t>(taken[1]) << 24 | taken[2] |
               static_cast<std::uint32_t>(taken[3]) << 8;
    }
    return 0;
}

// A core word simply takes the value, and writes elsewhere in the window have no effect except at
// the command address. Commands are logged for each kind of probe, but only vrell starts or stops
// a stream by them, and a start during a stream is ignored.
void FakeTraceProbe::WriteWord(std::uint32_t address, std::uint32_t value) {
    const auto word = settings_.core_words.find(address);
    if (word != settings_.core_words.end()) {
        word->second = value;
        return;
    }
    if (address != command_address) {
        return;
    }
    last_command_ = value;
    log_.command_words.push_back(value);
    if (settings_.kind != TraceProbeKind::vrell) {
        return;
    }
    if (value == start_stream_word && !streaming_) {
        StartStream();
    } else if (value == stop_stream_word) {
        StopStream();
    }
}

// A request that is too short, or whose first address is not the model's, gives an empty optional.
// From there on the request is the model's, and errors become refusals.
std::optional<FakeTraceAnswer> FakeTraceProbe::Memory(bool write, const std::uint8_t* payload,
                                                      std::size_t size) {
    if (size < memory_fields) {
        return std::nullopt;
    }
    const std::uint32_t address = Long(payload + 2);
    if (!Owns(address)) {
        return std::nullopt;
    }
    // With an address space id the second byte holds that id and not a size, so elements of four
    // bytes are assumed.
    const std::size_t element =
        payload[0] & asid_bit ? asid_element_size : static_cast<std::size_t>(payload[1]);
    const std::uint64_t length = std::uint64_t{element} * Long(payload + 6);
    if (settings_.failing_commands.count(write ? write_memory_code : read_memory_code) != 0) {
        return Refused(code_fatal);
    }
    // The model's words are whole words only, all of them its own.
    bool whole = address % 4 == 0 && length % 4 == 0 && address + length <= 0x100000000ull &&
                 (!write || size >= memory_fields + length);
    // The whole range is checked before any word is touched, so a refused write changes nothing
    // and a refused read takes nothing from the port. The limit on address + length above keeps
    // the cast from wrapping.
    for (std::uint64_t at = 0; whole && at < length; at += 4) {
        whole = Owns(static_cast<std::uint32_t>(address + at));
    }
    if (!whole) {
        return Refused(code_bad_address);
    }
    FakeTraceAnswer answer;
    // Read data follows two zero bytes. A write is answered with an empty body.
    if (!write) {
        answer.body.resize(memory_reply_fixed, 0);
    }
    for (std::uint64_t at = 0; at < length; at += 4) {
        const auto word_address = static_cast<std::uint32_t>(address + at);
        if (write) {
            WriteWord(word_address, LittleLong(payload + memory_fields + at));
        } else {
            PutLittleLong(answer.body, ReadWord(word_address));
        }
    }
    return answer;
}

// The steps run in a fixed order: move the stream on, hand memory requests over, turn away foreign
// codes, apply injected failures, and only then carry out the command.
std::optional<FakeTraceAnswer>
FakeTraceProbe::Answer(std::uint8_t code, const std::uint8_t* payload, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each request, of whatever kind, releases one step, so the bytes can already be in this
    // request's own answer. A stream of 10 bytes with a step of 4 stands at 4, 8 and 10 after
    // three requests.
    if (streaming_ && streamed_ < stream_.size()) {
        const std::size_t end = std::min(stream_.size(), streamed_ + settings_.stream_step);
        channel_.insert(channel_.end(), stream_.begin() + static_cast<std::ptrdiff_t>(streamed_),
                        stream_.begin() + static_cast<std::ptrdiff_t>(end));
        streamed_ = end;
    }
    // Handled before the failure test below, because Memory must first find out whether the
    // address belongs to the model; it makes that test itself.
    if (code == read_memory_code || code == write_memory_code) {
        return Memory(code == write_memory_code, payload, size);
    }
    const bool trace_command = code >= read_trace_config_code && code <= get_xq_trace_packet_code;
    if (!trace_command && code != read_channel_code) {
        return std::nullopt;
    }
    if (settings_.failing_commands.count(code) != 0) {
        return Refused(code_fatal);
    }
    // A vrell probe knows none of the trace commands and streams by command words instead. An
    // injected failure is tested first and so wins over this answer.
    if (trace_command && settings_.kind == TraceProbeKind::vrell) {
        return Refused(code_unknown);
    }
    FakeTraceAnswer answer;
    switch (code) {
    case read_trace_config_code:
        for (const std::uint32_t word : words_) {
            PutLong(answer.body, word);
        }
        break;
    case write_trace_config_code: {
        if (size < settings_size) {
            return Refused(code_fatal);
        }
        std::array<std::uint32_t, 6> words{};
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i] = Long(payload + 4 * i);
        }
        WriteSettings(words);
        break;
    }
    case poll_xq_trace_code:
        // The step is taken before the reply is built, so the host sees the new byte count in the
        // same poll.
        if (capturing_ && settings_.capture_step != 0 &&
            words_[destination_word] == buffer_destination) {
            Capture(settings_.capture_step);
        }
        PutLong(answer.body, BufferState());
        PutLong(answer.body, static_cast<std::uint32_t>(captured_));
        break;
    case dump_xq_trace_data_code:
        if (size < 12) {
            return Refused(code_fatal);
        }
        return Dump(Long(payload), Long(payload + 4), Long(payload + 8));
    case get_xq_trace_packet_code: {
        if (size < 4) {
            return Refused(code_fatal);
        }
        const std::uint32_t number = Long(payload);
        // Logged before the fault is looked at, so failed fetches are recorded too.
        log_.refetched.push_back(number);
        if (settings_.udp_fault == TraceUdpFault::refetch_error) {
            return Refused(code_fatal);
        }
        answer.body.resize(packet_reply_fixed, 0);
        // Under the wrong_packet fault the reply names the next packet but carries the data of the
        // one asked for.
        PutLong(answer.body,
                settings_.udp_fault == TraceUdpFault::wrong_packet ? number + 1 : number);
        const std::vector<std::uint8_t> data = Packet(number);
        answer.body.insert(answer.body.end(), data.begin(), data.end());
        break;
    }
    default: { // read_channel
        if (size < channel_fields) {
            return Refused(code_fatal);
        }
        // Channels other than the trace channel are always empty, and a request for more than is
        // waiting gets what there is. The count sent ahead of the data tells the host how much
        // came.
        const std::size_t count = payload[0] == trace_channel
                                      ? std::min<std::size_t>(Long(payload + 2), channel_.size())
                                      : 0;
        PutLong(answer.body, static_cast<std::uint32_t>(count));
        answer.body.insert(answer.body.end(), channel_.begin(),
                           channel_.begin() + static_cast<std::ptrdiff_t>(count));
        channel_.erase(channel_.begin(), channel_.begin() + static_cast<std::ptrdiff_t>(count));
        // Reads take from the front and dumped bytes were added at the end, so older bytes go
        // first. With 10 old and 100 dumped bytes, a read of 30 leaves 80, and all 80 belong to
        // the dump.
        dump_unread_ = std::min(dump_unread_, channel_.size());
        log_.channel_bytes_read += count;
        break;
    }
    }
    return answer;
}

// One bit for each channel with bytes waiting; only bit 4 can be set here, giving 0x10.
std::uint8_t FakeTraceProbe::ChannelMask() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return channel_.empty() ? 0 : static_cast<std::uint8_t>(1u << trace_channel);
}

std::size_t FakeTraceProbe::PacketsPerBurst() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_.packets_per_burst;
}

// Starts from a copy of the log and adds the live values under a single lock, so all fields
// describe the same moment. std::mutex is not recursive, so this may call BufferState, which takes
// no lock, but not the public methods that do.
FakeTraceProbeState FakeTraceProbe::State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    FakeTraceProbeState state = log_;
    state.words = words_;
    state.buffer_state = BufferState();
    state.captured = captured_;
    state.streaming = streaming_;
    state.stream_left = stream_.size() - streamed_;
    state.channel_waiting = channel_.size();
    state.port_waiting = port_.size();
    state.core_words = settings_.core_words;
    return state;
}

std::vector<std::uint8_t> FakeTraceProbe::Buffer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_;
}

// A running stream goes on with its own copy, while a capture reads the source afresh at each
// step.
void FakeTraceProbe::SetSource(const std::vector<std::uint8_t>& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.source = source;
}

void FakeTraceProbe::FeedPort(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_.insert(port_.end(), bytes.begin(), bytes.end());
}

// Replaces the whole set, so an empty one ends the dropping. Only the datagrams of a dump are held
// back; fetching a dropped packet singly still works.
void FakeTraceProbe::SetDrop(std::set<std::uint32_t> packets) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.drop_packets = std::move(packets);
}

void FakeTraceProbe::SetRepeat(std::set<std::uint32_t> packets) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.repeat_packets = std::move(packets);
}

void FakeTraceProbe::SetUdpFault(TraceUdpFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.udp_fault = fault;
}

void FakeTraceProbe::SetCoreWord(std::uint32_t address, std::uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.core_words[address] = value;
}

// The code is that of a request, memory and channel reads included. It stays failing until it is
// taken out again, and doing either twice changes nothing.
void FakeTraceProbe::SetFailing(std::uint8_t code, bool failing) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failing) {
        settings_.failing_commands.insert(code);
    } else {
        settings_.failing_commands.erase(code);
    }
}

// An unknown name gives an empty optional, which makes ControlLine refuse the whole line.
std::optional<TraceUdpFault> ParseTraceUdpFault(const std::string& text) {
    if (text == "none") {
        return TraceUdpFault::none;
    }
    if (text == "silent") {
        return TraceUdpFault::silent;
    }
    if (text == "refetch-error") {
        return TraceUdpFault::refetch_error;
    }
    if (text == "wrong-packet") {
        return TraceUdpFault::wrong_packet;
    }
    if (text == "foreign-sender") {
        return TraceUdpFault::foreign_sender;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>>
FakeTraceProbe::Control(const std::vector<std::string>& words) {
    try {
        return ControlLine(words);
    } catch (const std::exception&) {
        // A bad number or a file that cannot be read: the line is not one the model knows.
        return std::nullopt;
    }
}

// An empty optional means the line is unknown, while an empty list means it was carried out and
// has nothing to report. Only "state" returns lines. The mutex is not held here, since the methods
// called take it themselves.
std::optional<std::vector<std::string>>
FakeTraceProbe::ControlLine(const std::vector<std::string>& words) {
    if (words.empty()) {
        return std::nullopt;
    }
    const std::string& what = words[0];
    std::set<std::uint32_t> numbers;
    // Numbers are read before anything is changed, so a bad one throws and leaves the state
    // untouched. "drop" or "repeat" with no numbers gives an empty set and so clears the earlier
    // one.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (what == "drop" || what == "repeat" || what == "fail" || what == "pass") {
            numbers.insert(Number(words[i]));
        }
    }
    if (what == "state" && words.size() == 1) {
        // All the lines come from this one snapshot, so requests answered in the meantime cannot
        // make them disagree.
        const FakeTraceProbeState state = State();
        std::vector<std::string> lines = {WordsLine("words", state.words),
                                          "trace buffer " + std::to_string(state.buffer_state) +
                                              " " + std::to_string(state.captured),
                                          "trace channel " + std::to_string(state.channel_waiting) +
                                              " " + std::to_string(state.channel_bytes_read),
                                          std::string("trace streaming ") +
                                              (state.streaming ? "1 " : "0 ") +
                                              std::to_string(state.stream_left),
                                          "trace packets " + std::to_string(state.packets_sent),
                                          "trace port " + std::to_string(state.port_waiting)};
        for (const auto& [address, value] : state.core_words) {
            lines.push_back("trace word " + std::to_string(address) + " " + std::to_string(value));
        }
        for (const FakeTraceDump& dump : state.dumps) {
            lines.push_back("trace dump " + std::to_string(dump.destination) + " " +
                            std::to_string(dump.start) + " " + std::to_string(dump.size));
        }
        for (const auto& written : state.written) {
            lines.push_back(WordsLine("written", written));
        }
        for (const std::uint32_t word : state.command_words) {
            lines.push_back("trace command " + std::to_string(word));
        }
        for (const std::uint32_t number : state.refetched) {
            lines.push_back("trace refetched " + std::to_string(number));
        }
        return lines;
    }
    if (what == "source" && words.size() == 2) {
        // The file is read before SetSource takes the lock, so a slow read does not hold up
        // requests.
        SetSource(ReadFileBytes(words[1]));
    } else if (what == "port-feed" && words.size() == 2) {
        FeedPort(ReadFileBytes(words[1]));
    } else if (what == "drop") {
        SetDrop(numbers);
    } else if (what == "repeat") {
        SetRepeat(numbers);
    } else if (what == "udp-fault" && words.size() == 2 && ParseTraceUdpFault(words[1])) {
        SetUdpFault(*ParseTraceUdpFault(words[1]));
    } else if (what == "word" && words.size() == 3) {
        SetCoreWord(Number(words[1]), Number(words[2]));
    } else if ((what == "fail" || what == "pass") && words.size() == 2 &&
               *numbers.begin() <= 0xFF) {
        // The test for two words ensures that the set has a number before it is read, and the
        // limit of 0xFF lets it fit the one-byte code.
        SetFailing(static_cast<std::uint8_t>(*numbers.begin()), what == "fail");
    } else {
        return std::nullopt;
    }
    return std::vector<std::string>();
}

} // namespace xq_testing
