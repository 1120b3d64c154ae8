/*
 * Drives a modelled trace probe mostly through the real client: a session connects over UDP on the
 * loopback address, a test sends trace, channel or memory commands through the device, and then
 * compares what the client got with the model's own State(). A capture must be set up, run and
 * stopped before its buffer is dumped, either into channel 4 or as UDP datagrams; live streaming
 * fills channel 4 directly. Later tests reach the same model by other ways: control lines, direct
 * calls of Answer, and the probe program run as a child process whose printed state is compared
 * line by line.
 */
#include "testing/fake_udp_probe/fake_trace_probe.h"

#include "foundation/net/udp.h"
#include "foundation/net/wait.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/device.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/client/tests/support/usage_sandbox.h"
#include "protocol/client/udp_transport.h"
#include "protocol/errors/error.h"
#include "testing/fake_tamsel_probe/running_probe.h"
#include "testing/fake_udp_probe/fake_trace_session.h"
#include "testing/fake_udp_probe/fake_udp_probe.h"
#include "testing/fake_udp_probe/fake_udp_probe_process.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::array<std::uint32_t, 6>;
using xq_testing::FakeTraceDump;
using xq_testing::FakeTraceProbe;
using xq_testing::FakeTraceProbeSettings;
using xq_testing::TraceProbeKind;
using xq_testing::TraceUdpFault;

const Nail::TargetSelector core(0, 0, 0, -1);
// Must equal the model's default packet size: the tests that leave the setting alone expect it as
// the sixth settings word and use it to work out how many packets a dump takes.
constexpr std::uint32_t packet_size = 1024;

// What the core emits: the encoder's stream of four interleaved threads.
Bytes EncodedTrace() {
    // The named string keeps the bytes alive for the two iterators below; the encoder object
    // itself is a temporary and is gone by then.
    const std::string stream = korva_trace_stand_in::InterleavedThreads().Stream();
    return Bytes(stream.begin(), stream.end());
}

// The stream repeated until it is at least `size` bytes long, cut there.
Bytes LongTrace(std::size_t size) {
    // Needs a non-empty encoder stream, since the loop below grows the result only by whole copies
    // of it.
    const Bytes one = EncodedTrace();
    Bytes bytes;
    while (bytes.size() < size) {
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    // This only ever cuts, because the loop has already reached the size, so no zero padding gets
    // into the trace.
    bytes.resize(size);
    return bytes;
}

using RunningProbe = xq_testing::RunningProbe<xq_testing::FakeUdpProbe>;
using test_support::UsageSandbox;

using xq_testing::TraceProbeConnectOptions;
using xq_testing::TraceProbeIdentifier;
using xq_testing::TraceProbeSessionSettings;

// The shared session, with the reads these tests make through its device.
struct TraceSession : xq_testing::TraceSession {
    using xq_testing::TraceSession::TraceSession;

    // Returns the state half of the pair and drops the byte count. It also serves as a round trip
    // whose reply brings the client fresh news of which channels hold data.
    std::uint32_t Poll() { return device->PollXQTrace().first; }

    // Everything channel 4 holds, read as the host's collector reads it, a block at a time.
    Bytes DrainChannel() {
        // Ends at the first read that brings nothing, so with a stepped stream it must be called
        // after the stop, or it goes on until the whole source has come.
        Bytes all;
        for (;;) {
            Bytes block(1024);
            const std::uint32_t got = device->ReadChannel(
                core, 4, static_cast<std::uint32_t>(block.size()), block.data(), 0, nullptr);
            if (got == 0) {
                return all;
            }
            // Only the bytes that were read are kept; the rest of the block is still the zeros it
            // was made with.
            all.insert(all.end(), block.begin(), block.begin() + got);
        }
    }

    // Gives the word as four bytes in address order, so the value 0x11223344 comes back as 44 33
    // 22 11. The 0x55 filling makes a read that delivers nothing differ from a word of zeros.
    Bytes ReadWord(std::uint32_t address) {
        Bytes word(4, 0x55);
        std::uint32_t done = 0;
        device->ReadMemory(core, 0, TargetAddress(address, 0), 4, 1, word.data(), done,
                           std::nullopt, nullptr, std::nullopt);
        // The count is in elements of four bytes, not in bytes: one word read gives 1.
        EXPECT_EQ(done, 1u);
        return word;
    }

    // Takes the bytes in address order, low byte first: {0x20, 0xAB, 0xBD, 0xDE} arrives in the
    // model as the command word 0xDEBDAB20.
    void WriteWord(std::uint32_t address, const Bytes& word) {
        std::uint32_t done = 0;
        device->WriteMemory(core, 0, TargetAddress(address, 0), 4, 1, word.data(), done,
                            std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, 1u);
    }
};

// Leaves the kind at the settings' default, which the tests count on being the ZA-redad probe;
// tests of the Vrell probe change the kind afterwards.
FakeTraceProbeSettings ZaRedad(Bytes source) {
    FakeTraceProbeSettings settings;
    settings.source = std::move(source);
    return settings;
}

// The error number the action raises; 0 when it raises none.
std::uint32_t NumberOf(const std::function<void()>& action, std::string* detail = nullptr) {
    // Catches only the client's own error type, so another exception still fails the test. The
    // detail is written only when an error is caught; otherwise the caller's string keeps its
    // value.
    try {
        action();
    } catch (const Nail::Error::any& error) {
        if (detail != nullptr) {
            *detail = error.detail;
        }
        return error.Number();
    }
    return 0;
}

// Takes the buffer through a whole capture: set up, run, stop.
void CaptureIntoBuffer(TraceSession& session) {
    // Leaves the buffer in state 3, stopped with data, which is where the dump tests start from.
    xq_testing::CaptureIntoBuffer(*session.device);
}

// Walks the buffer through its states with one session. As the steps show, the first word runs the
// capture, the fourth sets the buffer up or releases it, and the fifth selects wrapping.
TEST(FakeTraceProbe, BufferStateFollowsTheSettingsWords) {
    const Bytes source = EncodedTrace();
    TraceSession session(ZaRedad(source));
    const auto size = static_cast<std::uint32_t>(source.size());
    struct Step {
        Words written;
        std::uint32_t state;
        std::uint32_t count;
    };
    // The order matters, as each state follows from the step before: the words that arm an idle
    // buffer in the first step are the same ones that stop a running capture in the third. No
    // capture step is set, so the whole source is there at the first poll after the run.
    const std::vector<Step> steps = {
        {{0, 1, 1000, 1, 0, 0}, 1, 0},    // set up: armed
        {{1, 1, 1000, 1, 0, 0}, 2, size}, // run: capturing, the core's bytes arrive
        {{0, 1, 1000, 1, 0, 0}, 3, size}, // stop: stopped with data
        {{0, 1, 1000, 0, 0, 0}, 0, 0},    // release: idle again
        {{0, 1, 1000, 1, 1, 7}, 1, 0},    // set up again, wrapping; the packet size stays
    };
    // Before any settings are written the buffer is idle and empty.
    EXPECT_EQ(session.device->PollXQTrace(), std::make_pair(0u, 0u));
    std::vector<Words> written;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.state);
        session.device->WriteTraceConfig(step.written);
        written.push_back(step.written);
        EXPECT_EQ(session.device->PollXQTrace(), std::make_pair(step.state, step.count));
        Words read = step.written;
        // The sixth word reads back as the probe's own packet size whatever was written: the last
        // step writes 7 and reads 1024.
        read[5] = packet_size;
        EXPECT_EQ(session.device->ReadTraceConfig(), read);
        // The model is asked directly as well, so the client's decoding of the replies is checked
        // against the state they came from.
        const xq_testing::FakeTraceProbeState state = session.trace->State();
        EXPECT_EQ(state.words, read);
        EXPECT_EQ(state.buffer_state, step.state);
        EXPECT_EQ(state.captured, step.count);
    }
    // The history holds the words as they were sent, before the packet size replaces the sixth, so
    // its last entry still ends in 7.
    EXPECT_EQ(session.trace->State().written, written);
}

// Checks a capture that grows by 100 bytes at a time, so that a host polling it sees the count
// rise.
TEST(FakeTraceProbe, CaptureStepFillsTheBufferPollByPoll) {
    const Bytes source = EncodedTrace();
    FakeTraceProbeSettings settings = ZaRedad(source);
    settings.capture_step = 100;
    TraceSession session(settings);
    session.device->WriteTraceConfig({0, 1, 1000, 1, 0, 0});
    session.device->WriteTraceConfig({1, 1, 1000, 1, 0, 0});
    std::vector<std::uint32_t> counts;
    // The state stays at 2 even when the whole source has arrived, so the count has to end the
    // loop; the test of the state ends it if the probe leaves the capture early.
    for (std::uint32_t state = 2; state == 2;) {
        const auto polled = session.device->PollXQTrace();
        state = polled.first;
        counts.push_back(polled.second);
        if (polled.second == source.size()) {
            break;
        }
    }
    std::vector<std::uint32_t> expected;
    // Two steps are in by the first poll, hence the start at 200. The last count is the source's
    // length, not a multiple of 100: a source of 450 bytes would give 200, 300, 400, 450. The
    // strict comparison keeps a length such as 400 from being listed twice.
    for (std::uint32_t n = 200; n < source.size(); n += 100) {
        expected.push_back(n);
    }
    expected.push_back(static_cast<std::uint32_t>(source.size()));
    EXPECT_EQ(counts, expected);
    const Bytes buffer = session.trace->Buffer();
    // Buffer() returns the whole buffer, which is larger than this source, so only its front is
    // compared.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(source.size())),
              source);
}

// The source of 10000 bytes is larger than the buffer of 4096. Without wrapping the buffer keeps
// bytes 0 to 4095 and ignores the rest; with wrapping it keeps bytes 5904 to 9999.
TEST(FakeTraceProbe, WrappingBufferKeepsTheNewestBytes) {
    const Bytes source = LongTrace(10000);
    for (const std::uint32_t wrap : {0u, 1u}) {
        SCOPED_TRACE(wrap);
        FakeTraceProbeSettings settings = ZaRedad(source);
        settings.buffer_size = 4096;
        TraceSession session(settings);
        session.device->WriteTraceConfig({0, 1, 1000, 1, wrap, 0});
        session.device->WriteTraceConfig({1, 1, 1000, 1, wrap, 0});
        // The count stops at the buffer's size in both modes, so it does not tell how much the
        // core emitted.
        EXPECT_EQ(session.device->PollXQTrace(), std::make_pair(2u, 4096u));
        const Bytes kept(source.begin() + (wrap != 0 ? 10000 - 4096 : 0),
                         source.begin() + (wrap != 0 ? 10000 : 4096));
        // A wrapped buffer reads from its oldest byte to its newest. It is not turned at 10000 mod
        // 4096 = 1808, where a plain ring would have its next write position.
        EXPECT_EQ(session.trace->Buffer(), kept);
    }
}

TEST(FakeTraceProbe, ChannelDumpCarriesTheBufferUnchanged) {
    const Bytes source = EncodedTrace();
    TraceSession session(ZaRedad(source));
    CaptureIntoBuffer(session);
    // A capture alone puts nothing in the channel; only a dump or a live stream does.
    EXPECT_FALSE(session.device->GetChannelStatus(core, 4));

    // The first argument is the destination: 4 means the channel here, while the UDP tests pass a
    // port number in the same place. Start and size follow, in bytes.
    session.device->DumpXQTraceData(4, 16, 200, 0);
    // The dump has no reply: the next reply's status byte tells of the data.
    EXPECT_EQ(session.Poll(), 3u);
    EXPECT_TRUE(session.device->GetChannelStatus(core, 4));
    // Bytes 16 to 215 come in buffer order, without the exchange of halves that the live stream
    // has.
    EXPECT_EQ(session.DrainChannel(), Bytes(source.begin() + 16, source.begin() + 216));
    EXPECT_FALSE(session.device->GetChannelStatus(core, 4));

    // A dump of length 0 ends the one still waiting in the channel.
    session.device->DumpXQTraceData(4, 0, 500, 0);
    session.device->DumpXQTraceData(0, 0, 0, 0);
    EXPECT_EQ(session.DrainChannel(), Bytes());
    // A dump past the buffer's end carries what the buffer holds.
    session.device->DumpXQTraceData(4, 4 * 1024 * 1024 - 8, 100, 0);
    // The default buffer is 4 MiB and the dump starts 8 bytes before its end, so 8 of the 100
    // bytes come. They are zeros because the short source never reached that far.
    EXPECT_EQ(session.DrainChannel(), Bytes(8, 0));

    const xq_testing::FakeTraceProbeState state = session.trace->State();
    // Dumps are recorded as they were asked for: the last keeps its size of 100 though it gave 8
    // bytes, and the stopping dump of length 0 is listed too.
    const std::vector<FakeTraceDump> dumps = {
        {4, 16, 200}, {4, 0, 500}, {0, 0, 0}, {4, 4 * 1024 * 1024 - 8, 100}};
    EXPECT_EQ(state.dumps, dumps);
    // 200 bytes of the first dump and 8 of the last; the 500 that were stopped were never read and
    // do not count.
    EXPECT_EQ(state.channel_bytes_read, 208u);
    // Dumping does not use up the capture: the buffer is still stopped with data.
    EXPECT_EQ(state.buffer_state, 3u);
}

// Stopping a dump takes away the dump's own 64 bytes but not the five that waited in the channel
// before it, so a host that wants only its dump has to drain the channel first.
TEST(FakeTraceProbe, StaleChannelBytesOutliveAStoppedDump) {
    const Bytes source = EncodedTrace();
    FakeTraceProbeSettings settings = ZaRedad(source);
    settings.stale_channel = {1, 2, 3, 4, 5};
    TraceSession session(settings);
    CaptureIntoBuffer(session);
    session.device->DumpXQTraceData(4, 0, 64, 0);
    session.device->DumpXQTraceData(0, 0, 0, 0);
    EXPECT_EQ(session.DrainChannel(), Bytes({1, 2, 3, 4, 5}));
}

// The sink of a UDP collection: the bytes at the offsets the collection names.
class MemorySink : public Nail::TracePacketSink {
public:
    // Only moves the position; the bytes grow when something is written there. Offsets count from
    // the start of the collected range, so offset 0 is the dump's start and not the buffer's.
    void Seek(uint64_t offset, uint32_t) override { at_ = offset; }
    void Write(const uint8_t* data, std::size_t size, uint32_t) override {
        // A gap is filled with zeros and never shrinks the bytes. Writing 1024 bytes at offset
        // 1024 into an empty sink gives 2048 bytes, the first half zeros, and a later write at 0
        // fills them in.
        if (bytes.size() < at_ + size) {
            bytes.resize(at_ + size, 0);
        }
        std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ += size;
    }
    Bytes bytes;

private:
    uint64_t at_ = 0;
};

// Compares the whole text of a line, not a part of it; the text is the second half of each
// recorded pair.
bool Logged(const test_support::recording_progress& progress, const std::string& text) {
    return std::any_of(progress.lines.begin(), progress.lines.end(),
                       [&](const auto& line) { return line.second == text; });
}

// Has the client collect dumps with packets left out and repeated, and expects the same bytes each
// time: repeats must do no harm and gaps must be asked for again.
TEST(FakeTraceProbe, UdpDumpSendsNumberedPacketsAndServesTheDroppedOnes) {
    struct Case {
        const char* what;
        std::uint32_t start;
        std::uint32_t size;
        std::set<std::uint32_t> drop;
        std::set<std::uint32_t> repeat;
    };
    const Bytes source = LongTrace(20000);
    // 20000 bytes make 20 packets of 1024, numbered 0 to 19, the last with only 544 bytes, so
    // dropping 19 also covers the refetch of a short packet. The range of 5000 bytes makes 5
    // packets, whose numbers start at 0 again although it begins at byte 1000.
    const std::vector<Case> cases = {
        {"every packet", 0, 20000, {}, {}},
        {"first, middle and last dropped, two repeated", 0, 20000, {0, 7, 19}, {3, 4}},
        {"a range from within the buffer", 1000, 5000, {2}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTraceProbeSettings settings = ZaRedad(source);
        settings.drop_packets = c.drop;
        settings.repeat_packets = c.repeat;
        TraceSession session(settings);
        CaptureIntoBuffer(session);
        MemorySink sink;
        test_support::recording_progress progress;
        session.device->CollectXQTracePackets(47000, 48000, c.start, c.size, progress, sink);
        EXPECT_EQ(sink.bytes, Bytes(source.begin() + c.start, source.begin() + c.start + c.size));
        const xq_testing::FakeTraceProbeState state = session.trace->State();
        // The set is sorted, so this also expects the missing packets to be asked for once each,
        // in rising order.
        EXPECT_EQ(state.refetched, std::vector<std::uint32_t>(c.drop.begin(), c.drop.end()));
        const std::size_t packets = (c.size + packet_size - 1) / packet_size;
        // Refetched packets are not counted as sent. The second case gives 20 - 3 + 2 = 19.
        EXPECT_EQ(state.packets_sent, packets - c.drop.size() + c.repeat.size());
        // Asking for single packets again adds no dump, so the one request stays the only entry.
        ASSERT_EQ(state.dumps.size(), 1u);
        EXPECT_EQ(state.dumps[0].start, c.start);
        EXPECT_EQ(state.dumps[0].size, c.size);
        // The client picks the port itself from the range it was given, upper end excluded, so
        // only the range can be checked.
        EXPECT_GE(state.dumps[0].destination, 47000u);
        EXPECT_LT(state.dumps[0].destination, 48000u);
        // Compares two truth values: the line must appear when packets were dropped and must be
        // absent when none were, so "Retrieving 0 dropped packets..." would fail.
        EXPECT_EQ(
            Logged(progress, "Retrieving " + std::to_string(c.drop.size()) + " dropped packets..."),
            !c.drop.empty());
        // The dump went without a reply; the probe streamed it.
        const std::vector<std::string> lines = session.probe.TakeLines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.rfind("session streamed ", 0) == 0;
                                }),
                  1);
        // A reply follows again: the disconnect is answered.
        session.device.reset();
        // Stops the test here if nothing was logged, because back() must not be called on an empty
        // list.
        ASSERT_FALSE(session.log.lines.empty());
        EXPECT_EQ(session.log.lines.back().second, "DISCONNECT_SERVER completed successfully");
    }
}

// The datagrams as they arrive at a plain socket: four bytes of packet number, little-endian,
// then the packet's bytes of the buffer; the last packet carries the rest. Repeats come twice.
TEST(FakeTraceProbe, UdpDatagramsCarryTheirNumberThenTheirData) {
    const Bytes source = LongTrace(5000);
    FakeTraceProbeSettings settings = ZaRedad(source);
    settings.packet_size = 1500;
    settings.drop_packets = {1};
    settings.repeat_packets = {2};
    TraceSession session(settings);
    CaptureIntoBuffer(session);
    // Bound before the dump is requested, so the datagrams have a socket to queue in as soon as
    // the probe sends them.
    zel::sockets::udp::bound_socket receiver =
        zel::sockets::udp::bind_any_port(zel::ip_address::loopback());
    session.device->DumpXQTraceData(receiver.port.get(), 100, 4700, 0);
    std::vector<Bytes> datagrams;
    // Ends after three datagrams, or when none comes in time, so a missing one shows as a
    // difference in the lists below and does not hang the test.
    while (zel::sockets::wait_readable(receiver.socket, 2000000)) {
        // Larger than a UDP datagram can be, so nothing is cut off; the resize below then trims it
        // to the length received.
        Bytes datagram(70000);
        zel::sockets::ip_address_with_port sender;
        datagram.resize(receiver.socket.receive_from(datagram.data(), datagram.size(), 0, sender));
        EXPECT_EQ(sender.address, zel::ip_address::loopback());
        datagrams.push_back(datagram);
        if (datagrams.size() == 3) {
            break;
        }
    }
    // Builds the expected datagram. The number is a single byte, which is enough for packets up to
    // 255; begin and end are offsets in the source, not in the dump.
    const auto packet = [&](std::uint8_t number, std::size_t begin, std::size_t end) {
        Bytes bytes = {number, 0, 0, 0};
        bytes.insert(bytes.end(), source.begin() + static_cast<std::ptrdiff_t>(begin),
                     source.begin() + static_cast<std::ptrdiff_t>(end));
        return bytes;
    };
    // Packets of 1500 bytes from offset 100: 0, (1 left out), 2 twice, 3 the last 200 bytes.
    const std::vector<Bytes> expected = {packet(0, 100, 1600), packet(2, 3100, 4600),
                                         packet(2, 3100, 4600)};
    EXPECT_EQ(datagrams, expected);
    Bytes last(70000);
    ASSERT_TRUE(zel::sockets::wait_readable(receiver.socket, 2000000));
    last.resize(receiver.socket.receive_from(last.data(), last.size(), 0));
    EXPECT_EQ(last, packet(3, 4600, 4800));
    // Nothing follows the last packet: the one left out, number 1, is not sent unless a host asks
    // for it.
    EXPECT_FALSE(zel::sockets::wait_readable(receiver.socket, 100000));
}

// Each fault must end the collection with its own error, and the model's counters show how far the
// client got before that.
TEST(FakeTraceProbe, FailingUdpPathsFailTheCollection) {
    struct Case {
        TraceUdpFault fault;
        std::uint32_t number;
        const char* detail;
    };
    // The two faults that leave the client without a packet it accepts give the same number,
    // 0x20003. A refetch that fails carries the probe's error text, and one that returns another
    // packet gives 0x10006.
    const std::vector<Case> cases = {
        {TraceUdpFault::silent, 0x20003, ""},
        {TraceUdpFault::refetch_error, 0x10002, "injected fault"},
        {TraceUdpFault::wrong_packet, 0x10006, ""},
        {TraceUdpFault::foreign_sender, 0x20003, ""},
    };
    const Bytes source = LongTrace(8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        FakeTraceProbeSettings settings = ZaRedad(source);
        // One packet has to be missing, or the client would never ask for one again and the two
        // refetch faults would not show.
        settings.drop_packets = {2};
        TraceSession session(settings);
        CaptureIntoBuffer(session);
        session.trace->SetUdpFault(c.fault);
        MemorySink sink;
        test_support::recording_progress progress;
        std::string detail;
        EXPECT_EQ(NumberOf(
                      [&] {
                          session.device->CollectXQTracePackets(47000, 48000, 0, 8192, progress,
                                                                sink);
                      },
                      &detail),
                  c.number);
        EXPECT_EQ(detail, c.detail);
        const xq_testing::FakeTraceProbeState state = session.trace->State();
        const bool nothing_arrives =
            c.fault == TraceUdpFault::silent || c.fault == TraceUdpFault::foreign_sender;
        // 8192 bytes make 8 packets, less the dropped one. Packets from the foreign sender count
        // as sent, although the client ignores them.
        EXPECT_EQ(state.packets_sent, c.fault == TraceUdpFault::silent ? 0u : 7u);
        // The client asks for missing packets only once some have arrived. The request for packet
        // 2 is recorded even when the fault spoils its answer.
        EXPECT_EQ(state.refetched,
                  nothing_arrives ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{2});
        EXPECT_EQ(Logged(progress, "Received packet from ip address 127.0.0.2, expected "
                                   "127.0.0.1, ignoring packet."),
                  c.fault == TraceUdpFault::foreign_sender);
    }
}

// The host's own rearrangement of what channel 4 delivered, written here apart from the model:
// a Vrell probe's 16-bit units have their bytes exchanged, a ZA-redad probe's 32-bit units
// their halves; a last incomplete unit stays.
Bytes HostOrder(TraceProbeKind kind, Bytes bytes) {
    // Turning a unit by half its length exchanges its halves: 1 2 3 4 becomes 2 1 4 3 for Vrell
    // and 3 4 1 2 for ZA-redad. Doing it twice restores the bytes, so the same step serves in both
    // directions.
    const std::size_t unit = kind == TraceProbeKind::vrell ? 2 : 4;
    // Only whole units are touched: of 4099 bytes the last 3 stay as they are with units of four,
    // and the last 1 with units of two.
    for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
        std::rotate(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + unit / 2),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + unit));
    }
    return bytes;
}

TEST(FakeTraceProbe, LiveStreamArrivesInTheProbesChannelOrder) {
    // Odd lengths leave an incomplete last unit.
    for (const std::size_t size : {std::size_t{4099}, std::size_t{4097}}) {
        for (const TraceProbeKind kind : {TraceProbeKind::za_redad, TraceProbeKind::vrell}) {
            SCOPED_TRACE(size);
            SCOPED_TRACE(kind == TraceProbeKind::vrell ? "Vrell" : "ZA-redad");
            const Bytes source = LongTrace(size);
            FakeTraceProbeSettings settings = ZaRedad(source);
            settings.kind = kind;
            TraceSession session(settings);
            EXPECT_FALSE(session.device->GetChannelStatus(core, 4));
            // The two kinds start differently: Vrell by a command word written to core memory,
            // ending in 0x20 to start and 0x21 to stop, ZA-redad by the settings words, with the
            // second word 0 for streaming where the buffer tests have 1.
            if (kind == TraceProbeKind::vrell) {
                session.WriteWord(0x87FFFFFC, {0x20, 0xAB, 0xBD, 0xDE});
            } else {
                session.device->WriteTraceConfig({1, 0, 4, 1, 0, 0});
                EXPECT_EQ(session.Poll(), 2u);
            }
            EXPECT_TRUE(session.trace->State().streaming);
            EXPECT_TRUE(session.device->GetChannelStatus(core, 4));
            const Bytes delivered = session.DrainChannel();
            EXPECT_NE(delivered, source);
            EXPECT_EQ(HostOrder(kind, delivered), source);
            EXPECT_FALSE(session.device->GetChannelStatus(core, 4));
            if (kind == TraceProbeKind::vrell) {
                session.WriteWord(0x87FFFFFC, {0x21, 0xAB, 0xBD, 0xDE});
                // The command word's address reads back the last command written.
                EXPECT_EQ(session.ReadWord(0x87FFFFFC), Bytes({0x21, 0xAB, 0xBD, 0xDE}));
                EXPECT_EQ(session.trace->State().command_words,
                          std::vector<std::uint32_t>({0xDEBDAB20, 0xDEBDAB21}));
            } else {
                // Clearing the fourth word along with the first takes the probe back to idle,
                // state 0.
                session.device->WriteTraceConfig({0, 0, 4, 0, 0, 0});
                EXPECT_EQ(session.Poll(), 0u);
            }
            EXPECT_FALSE(session.trace->State().streaming);
        }
    }
}

// Checks that a stream stopped halfway loses what had not yet reached the channel but keeps what
// had.
TEST(FakeTraceProbe, SteppedStreamArrivesWhileItRunsOnly) {
    const Bytes source = LongTrace(4000);
    for (const TraceProbeKind kind : {TraceProbeKind::za_redad, TraceProbeKind::vrell}) {
        SCOPED_TRACE(kind == TraceProbeKind::vrell ? "Vrell" : "ZA-redad");
        FakeTraceProbeSettings settings = ZaRedad(source);
        settings.kind = kind;
        settings.stream_step = 256;
        TraceSession session(settings);
        if (kind == TraceProbeKind::vrell) {
            session.WriteWord(0x87FFFFFC, {0x20, 0xAB, 0xBD, 0xDE});
        } else {
            session.device->WriteTraceConfig({1, 0, 4, 1, 0, 0});
        }
        // Each read brings the next step first: the reads see the stream a step at a time.
        Bytes delivered;
        for (int read = 0; read < 5; ++read) {
            Bytes block(1024);
            const std::uint32_t got =
                session.device->ReadChannel(core, 4, 1024, block.data(), 0, nullptr);
            // The read asks for 1024 bytes but gets just the one step that has arrived.
            EXPECT_EQ(got, 256u);
            delivered.insert(delivered.end(), block.begin(), block.begin() + got);
        }
        // 4000 - 1280 = 2720 bytes have yet to come.
        EXPECT_EQ(session.trace->State().stream_left, 4000u - 5 * 256);
        // Stopped: what waits in the channel stays, the rest never comes.
        if (kind == TraceProbeKind::vrell) {
            session.WriteWord(0x87FFFFFC, {0x21, 0xAB, 0xBD, 0xDE});
        } else {
            // The fourth word stays 1 here: clearing the first word is enough to end the stream.
            session.device->WriteTraceConfig({0, 0, 4, 1, 0, 0});
        }
        const Bytes rest = session.DrainChannel();
        delivered.insert(delivered.end(), rest.begin(), rest.end());
        // The blocks may be joined before they are rearranged because 256 is a multiple of both
        // unit sizes, so no unit is split between two steps.
        const Bytes whole = HostOrder(kind, delivered);
        // The stop command itself came after one more step.
        ASSERT_EQ(delivered.size(), 6u * 256);
        EXPECT_EQ(whole, Bytes(source.begin(), source.begin() + 6 * 256));
        // Stopping discards the remainder, 4000 - 1536 = 2464 bytes, so nothing is left to come.
        EXPECT_EQ(session.trace->State().stream_left, 0u);
        EXPECT_FALSE(session.trace->State().streaming);
    }
}

// The two kinds do not share their controls: Vrell refuses the trace commands, and ZA-redad does
// not react to Vrell's command word.
TEST(FakeTraceProbe, VrellProbeHasNoTraceCommands) {
    FakeTraceProbeSettings settings = ZaRedad(EncodedTrace());
    settings.kind = TraceProbeKind::vrell;
    TraceSession session(settings);
    const std::vector<std::function<void()>> commands = {
        [&] { session.device->ReadTraceConfig(); },
        [&] {
            session.device->WriteTraceConfig({0, 1, 1000, 1, 0, 0});
        },
        [&] { session.device->PollXQTrace(); },
        [&] { session.device->GetXQTracePacket(0, 0, nullptr); },
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(NumberOf(commands[i]), 0x20002u);
    }
    // The refused settings were not recorded either.
    EXPECT_TRUE(session.trace->State().written.empty());
    // The ZA-redad probe keeps a command word without acting on it.
    TraceSession za(ZaRedad(EncodedTrace()));
    za.WriteWord(0x87FFFFFC, {0x20, 0xAB, 0xBD, 0xDE});
    EXPECT_FALSE(za.trace->State().streaming);
    EXPECT_EQ(za.trace->State().command_words, std::vector<std::uint32_t>({0xDEBDAB20}));
    EXPECT_FALSE(za.device->GetChannelStatus(core, 4));
}

// The port hands out the fed bytes in units of 16 bits, two units per read of the data word at
// 0x87FFFF34, while the status word at 0x87FFFF30 tells how many wait.
TEST(FakeTraceProbe, PortWordsCarryTheFedBytes) {
    TraceSession session(ZaRedad(EncodedTrace()));
    EXPECT_EQ(session.ReadWord(0x87FFFF30), Bytes({0, 0, 0, 0}));
    session.trace->FeedPort({1, 2, 3, 4, 5, 6, 7});
    // Four units wait, three beyond the first: bit 21 and 3 in bits 16-20.
    EXPECT_EQ(session.ReadWord(0x87FFFF30), Bytes({0, 0, 0x23, 0}));
    // The first unit, 1 2, sits in the upper half of the word and the second in the lower, so in
    // address order the second comes first. Reading the word takes both units out of the port.
    EXPECT_EQ(session.ReadWord(0x87FFFF34), Bytes({3, 4, 1, 2}));
    // Counted in bytes, without padding: 4 of the 7 were taken.
    EXPECT_EQ(session.trace->State().port_waiting, 3u);
    // Two units are left, one beyond the first: bit 21 and a 1 in bits 16-20.
    EXPECT_EQ(session.ReadWord(0x87FFFF30), Bytes({0, 0, 0x21, 0}));
    // The odd seventh byte is completed with a zero to make a whole unit.
    EXPECT_EQ(session.ReadWord(0x87FFFF34), Bytes({7, 0, 5, 6}));
    EXPECT_EQ(session.ReadWord(0x87FFFF30), Bytes({0, 0, 0, 0}));
    // Reading the empty port gives zeros and no error.
    EXPECT_EQ(session.ReadWord(0x87FFFF34), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(session.trace->State().port_waiting, 0u);
    // Memory outside the model's words is the board's.
    session.WriteWord(0x100, {9, 8, 7, 6});
    EXPECT_EQ(session.ReadWord(0x100), Bytes({9, 8, 7, 6}));
}

TEST(FakeTraceProbe, CoreWordsReadBackWhatWasWritten) {
    FakeTraceProbeSettings settings = ZaRedad(EncodedTrace());
    // Each word named here becomes part of the model with its first value; only named addresses
    // are answered by it.
    settings.core_words = {{0x0480FFE0, 0x11223344}, {0x04830158, 0}};
    TraceSession session(settings);
    EXPECT_EQ(session.ReadWord(0x0480FFE0), Bytes({0x44, 0x33, 0x22, 0x11}));
    session.WriteWord(0x04830158, {0xEF, 0xBE, 0xAD, 0xDE});
    EXPECT_EQ(session.ReadWord(0x04830158), Bytes({0xEF, 0xBE, 0xAD, 0xDE}));
    const std::map<std::uint32_t, std::uint32_t> words = {{0x0480FFE0, 0x11223344},
                                                          {0x04830158, 0xDEADBEEF}};
    EXPECT_EQ(session.trace->State().core_words, words);
    // A word the settings do not name is the board's memory, out of its reach.
    Bytes word(4, 0x55);
    std::uint32_t done = 0;
    // Calls the device directly because ReadWord expects one element to be read, and here none
    // must be.
    session.device->ReadMemory(core, 0, TargetAddress(0x0480FFE8, 0), 4, 1, word.data(), done,
                               std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 0u);
}

// Reply byte 1 tells which channels hold data; a request's byte 1 holds its flags (bit 0 and bit
// 1 on a memory read), which must not come back as ready channels.
TEST(FakeUdpProbeChannels, NoChannelHoldsDataWithoutATrace) {
    const VrellSerialNum identifier = TraceProbeIdentifier(TraceProbeKind::za_redad);
    // Built from the settings without a trace model, which is why this test connects by hand and
    // does not use TraceSession.
    RunningProbe probe(TraceProbeSessionSettings(identifier));
    UsageSandbox usage;
    Nail::UDPTransport transport(
        {}, zel::sockets::port_number(static_cast<unsigned short>(probe.port())));
    transport.SetUsagePlace(usage.place);
    test_support::recording_progress log;
    std::unique_ptr<Nail::IDevice> device =
        transport.ConnectDevice(identifier, log, TraceProbeConnectOptions());
    ASSERT_NE(device, nullptr);
    Bytes bytes(8);
    std::uint32_t done = 0;
    device->ReadMemory(core, 0, TargetAddress(0x10, 0), 4, 2, bytes.data(), done, std::nullopt,
                       nullptr, std::nullopt);
    EXPECT_EQ(done, 2u);
    // Channels 0 and 1 are the ones that flags copied from the read request would make look ready.
    for (std::uint32_t channel = 0; channel < 6; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_FALSE(device->GetChannelStatus(core, channel));
    }
    device.reset();
}

TEST(FakeUdpProbeMac, TextReadsBackAsTheAddress) {
    // The mix of a byte below 0x10 and bytes with letters checks the leading zero and the lower
    // case of the text.
    const xq_testing::MacAddress mac = {0x0A, 0x1B, 0x2C, 0xD3, 0xE4, 0xFF};
    EXPECT_EQ(xq_testing::MacAddressText(mac), "0a:1b:2c:d3:e4:ff");
    EXPECT_EQ(xq_testing::ParseMacAddress(xq_testing::MacAddressText(mac)), mac);
}

TEST(FakeTraceProbe, ControlLinesChangeTheModel) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "/bytes";
    // The stream is a temporary, so the file is closed and complete when this statement ends,
    // before a control line reads it. The length is given, so the bytes are written as they are.
    std::ofstream(path, std::ios::binary).write("\x01\x02\x03", 3);
    xq_testing::FakeUdpProbeSettings settings;
    // The model is shared between the probe and this test, so changes made by control lines can be
    // seen through settings.trace.
    settings.trace = std::make_shared<FakeTraceProbe>(FakeTraceProbeSettings());
    xq_testing::FakeUdpProbe probe(settings,
                                   {zel::ip_address::loopback(), zel::sockets::port_number(0)});
    struct Case {
        std::string line;
        bool known;
    };
    // The lines run in order on one model, and their effects add up for the checks below. Code 66
    // is 0x42, the poll; 256 is refused because a command code is one byte.
    const std::vector<Case> cases = {
        {"trace source " + path, true},
        {"trace port-feed " + path, true},
        {"trace drop 3 5", true},
        {"trace repeat 4", true},
        {"trace udp-fault silent", true},
        {"trace udp-fault sideways", false},
        {"trace fail 66", true},
        {"trace fail 256", false},
        {"trace word 0x10 7", true},
        {"trace word 0x10", false},
        {"trace source /no/such/file", false},
        {"trace nonsense", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // One line comes back, the control line itself behind "ok " or "error ", so the sender can
        // tell which line was answered.
        EXPECT_EQ(probe.Control(c.line),
                  std::vector<std::string>({(c.known ? "ok " : "error ") + c.line}));
    }
    const xq_testing::FakeTraceProbeState state = settings.trace->State();
    EXPECT_EQ(state.port_waiting, 3u);
    EXPECT_EQ(state.core_words, (std::map<std::uint32_t, std::uint32_t>{{0x10, 7}}));
    // The rest shows in what the probe answers: the source in a capture, the fault, the drops.
    FakeTraceProbe& trace = *settings.trace;
    // Asks the model directly, with no client or session between, so the payloads below are the
    // raw command bytes: words of four bytes with the high byte first, such as 0x03E8 for 1000.
    const auto answer = [&](std::uint8_t code, const Bytes& payload) {
        return trace.Answer(code, payload.data(), payload.size());
    };
    answer(0x41, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0x03, 0xE8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    // Running the capture brings the three bytes of the source file into the buffer, which shows
    // that "trace source" took effect.
    answer(0x41, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0x03, 0xE8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes buffer = trace.Buffer();
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), Bytes({1, 2, 3}));
    // Fails because "trace fail 66" is still in force.
    const auto poll = answer(0x42, {});
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->category, 2);
    EXPECT_EQ(poll->code, 1);
    // Asks for 0x1000 = 4096 bytes from offset 0 to port 0xB000. The silent fault drops the
    // datagrams but the dump itself is still accepted.
    const auto dump = answer(0x43, {0, 0, 0xB0, 0x00, 0, 0, 0, 0, 0, 0, 0x10, 0});
    ASSERT_TRUE(dump);
    EXPECT_FALSE(dump->reply);
    EXPECT_EQ(dump->port, 0xB000);
    EXPECT_TRUE(dump->datagrams.empty()); // silent
    trace.SetUdpFault(TraceUdpFault::none);
    // The same dump with 0x1800 = 6144 bytes, so that packets 3, 4 and 5 exist for the drop and
    // repeat settings to act on.
    const auto again = answer(0x43, {0, 0, 0xB0, 0x00, 0, 0, 0, 0, 0, 0, 0x18, 0});
    ASSERT_TRUE(again);
    // Six packets of 1024 bytes: 3 and 5 left out, 4 twice.
    std::vector<std::uint32_t> numbers;
    for (const Bytes& datagram : again->datagrams) {
        numbers.push_back(static_cast<std::uint32_t>(datagram[0] | datagram[1] << 8 |
                                                     datagram[2] << 16 | datagram[3] << 24));
        // The packets are full although only three bytes were captured: a dump covers the range
        // asked for, not just the captured part.
        EXPECT_EQ(datagram.size(), 4u + 1024u);
    }
    EXPECT_EQ(numbers, std::vector<std::uint32_t>({0, 1, 2, 4, 4}));
}

// Makes one command code fail at a time, each on a new session, and repeats the call once the
// failure is lifted.
TEST(FakeTraceProbe, InjectedFailuresAnswerWithAnErrorUntilLifted) {
    struct Case {
        std::uint8_t code;
        std::function<void(TraceSession&)> call;
    };
    // Pairs each command code with a client call that sends it: 40 is the channel read, 20 the
    // memory read and 21 the memory write.
    const std::vector<Case> cases = {
        {0x40, [](TraceSession& s) { s.device->ReadTraceConfig(); }},
        {0x41,
         [](TraceSession& s) {
             s.device->WriteTraceConfig({0, 1, 1000, 1, 0, 0});
         }},
        {0x42, [](TraceSession& s) { s.device->PollXQTrace(); }},
        {40, [](TraceSession& s) { s.DrainChannel(); }},
        {20, [](TraceSession& s) { s.ReadWord(0x87FFFF30); }},
        {21,
         [](TraceSession& s) {
             s.WriteWord(0x87FFFFFC, {0x20, 0xAB, 0xBD, 0xDE});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        TraceSession session(ZaRedad(EncodedTrace()));
        session.trace->SetFailing(c.code, true);
        std::string detail;
        // The error is thrown out of the device call, so the expectations inside ReadWord and
        // WriteWord are not reached here.
        EXPECT_EQ(NumberOf([&] { c.call(session); }, &detail), 0x10002u);
        EXPECT_EQ(detail, "injected fault");
        // A failed command changes nothing.
        xq_testing::FakeTraceProbeState state = session.trace->State();
        EXPECT_TRUE(state.written.empty());
        EXPECT_TRUE(state.command_words.empty());
        session.trace->SetFailing(c.code, false);
        // The same session goes on working: an injected failure spoils the command but not the
        // connection.
        EXPECT_EQ(NumberOf([&] { c.call(session); }), 0u);
    }
}

// The fake probe program with a trace model, on the loopback address.
class TraceProbeProcess : public xq_testing::FakeUdpProbeProcess {
public:
    // The base class waits for the program's "ready" line, so the port is known when this returns.
    explicit TraceProbeProcess(const std::vector<std::string>& arguments)
        : FakeUdpProbeProcess(LoopbackCommand(XQ_FAKE_UDP_PROBE, arguments)) {}

    // The lines that answer a control line, without the probe's lines about datagrams.
    std::vector<std::string> Control(const std::string& line) {
        Tell(line);
        std::vector<std::string> told;
        // An empty line means that nothing came in time or the program ended, so the loop gives up
        // and returns what it has.
        for (std::string got = ReadLine(); !got.empty(); got = ReadLine()) {
            // The program prints a line for each datagram on the same output, and the client's
            // traffic can leave such lines ahead of the answer.
            if (got.rfind("session ", 0) == 0 || got.rfind("answered ", 0) == 0 ||
                got.rfind("ignored ", 0) == 0) {
                continue;
            }
            told.push_back(got);
            // The closing line is kept in the result. Stopping at it matters: one more read would
            // wait until the pipe's timeout.
            if (got == "ok " + line || got == "error " + line) {
                break;
            }
        }
        return told;
    }
};

TEST(FakeTraceProbe, ProgramServesTheTraceAndTellsItsState) {
    test_support::scratch_directory scratch;
    const Bytes source = LongTrace(4096);
    const std::string source_path = scratch.path() + "/source.raw";
    // Written before the program starts, since it reads the file while it parses its arguments.
    std::ofstream(source_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(source.data()),
               static_cast<std::streamsize>(source.size()));
    const VrellSerialNum identifier = TraceProbeIdentifier(TraceProbeKind::za_redad);
    const std::string mac_text = xq_testing::MacAddressText(identifier.MacAddress());
    // The program gets the identifier's MAC address, so that it stands for the probe the client is
    // told to connect to.
    TraceProbeProcess probe({"--mac", mac_text, "--session", "--trace-probe", "za-redad",
                             "--trace-source", source_path, "--trace-packet-size", "512",
                             "--trace-drop", "1", "--trace-word", "0x0480FFE0=0x12345678"});
    UsageSandbox usage;
    Nail::UDPTransport transport({}, probe.port());
    transport.SetUsagePlace(usage.place);
    test_support::recording_progress log;
    std::unique_ptr<Nail::IDevice> device =
        transport.ConnectDevice(identifier, log, TraceProbeConnectOptions());
    ASSERT_NE(device, nullptr);
    device->WriteTraceConfig({0, 1, 1000, 1, 0, 0});
    device->WriteTraceConfig({1, 1, 1000, 1, 0, 0});
    device->WriteTraceConfig({0, 1, 1000, 1, 0, 0});
    MemorySink sink;
    test_support::recording_progress progress;
    // 2000 bytes in packets of 512 make 4, the last with 464 bytes. Packet 1 is left out, so 3 are
    // sent and 1 is refetched, as the state below tells.
    device->CollectXQTracePackets(47000, 48000, 0, 2000, progress, sink);
    EXPECT_EQ(sink.bytes, Bytes(source.begin(), source.begin() + 2000));

    const std::vector<std::string> state = probe.Control("trace state");
    ASSERT_FALSE(state.empty());
    // The dump line holds the port the client chose, which changes from run to run, so it is taken
    // from the answer and put into the expected lines. An answer that is too short gives an empty
    // string, on which the scan below fails.
    const std::string dump_line = state.size() > 7 ? state[7] : std::string();
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(dump_line.c_str(), "trace dump %u 0 2000", &port), 1) << dump_line;
    const std::string size = std::to_string(source.size());
    // Numbers are printed in decimal: 75562976 is 0x0480FFE0 and 305419896 is 0x12345678. The
    // settings in force end in the packet size 512, while the written ones keep the 0 that was
    // sent.
    const std::vector<std::string> expected = {"trace words 0 1 1000 1 0 512",
                                               "trace buffer 3 " + size,
                                               "trace channel 0 0",
                                               "trace streaming 0 0",
                                               "trace packets 3",
                                               "trace port 0",
                                               "trace word 75562976 305419896",
                                               dump_line,
                                               "trace written 0 1 1000 1 0 0",
                                               "trace written 1 1 1000 1 0 0",
                                               "trace written 0 1 1000 1 0 0",
                                               "trace refetched 1",
                                               "ok trace state"};
    EXPECT_EQ(state, expected);
    EXPECT_EQ(probe.Control("trace udp-fault sideways"),
              std::vector<std::string>({"error trace udp-fault sideways"}));
    EXPECT_EQ(probe.Control("trace fail 66"), std::vector<std::string>({"ok trace fail 66"}));
    // Code 66 is 0x42, so the poll sent by the client in this process now fails in the other one.
    EXPECT_EQ(NumberOf([&] { device->PollXQTrace(); }), 0x10002u);
    device.reset();
}

} // namespace
