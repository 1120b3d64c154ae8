// The collector of streamed Korva trace, driven through the trace probe stand-in over the real
// protocol client: the stand-in's channel 4 (its live stream, in the channel order of a ZA-redad
// or a Vrell probe) and its trace port words reach a thread whose comms are the connected
// device. Every capture is read back from the raw file and its header file and compared with
// what the trace encoder wrote; the stand-in's own state tells what was taken from it.

#include "debug/profilers/korva_trace_data_collector.h"

#include "debug/comms/description_head.h"
#include "debug/profilers/tests/support/probe_device_comms.h"
#include "debug/profilers/tests/support/trace_probe_connection.h"
#include "debug/profilers/trace_profile/korva_raw_trace_profiler.h"
#include "debug/profilers/trace_profile/profiler_trace_profile.h"
#include "debug/tests/support/model_thread.h"
#include "debug/trace/korva_trace_register_snapshot.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/client/tests/support/usage_sandbox.h"
#include "protocol/client/udp_transport.h"
#include "testing/fake_tamsel_probe/running_probe.h"
#include "testing/fake_udp_probe/fake_trace_probe.h"
#include "testing/fake_udp_probe/fake_udp_probe.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using xq_testing::FakeTraceProbe;
using xq_testing::FakeTraceProbeSettings;
using xq_testing::TraceProbeKind;

using xq_test::EncodedTrace;

// A directory satisfies this as well as a regular file: stat only has to resolve the path.
bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = xq_testing::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Waits until the condition holds, at most 30 s.
bool Eventually(const std::function<bool()>& condition) {
    // The steady clock keeps the limit independent of changes to the wall clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the deadline, so one that already holds returns true without
    // a sleep. The limit is looked at only between two tests: a condition that blocks can run past
    // it.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Drops the running flag that GetStatus returns and keeps the count, which is filled in for a
// paused or stopped collector too. The tests rely on that when they read the total after Stop.
std::uint64_t CountOf(CKorvaTraceDataCollector& collector) {
    std::uint64_t count = 0;
    collector.GetStatus(count);
    return count;
}

// At least, not exactly: the count moves by whole deliveries and may step over the value between
// two polls. Whether too much was taken is left to the comparison of the files afterwards.
bool Reaches(CKorvaTraceDataCollector& collector, std::uint64_t count) {
    return Eventually([&] { return CountOf(collector) >= count; });
}

// Gives the trace sources the reference type they take, for a thread that no registry knows. The
// lock function hands out a default-constructed holder, and the thread stays the caller's, so it
// has to outlive the reference and each source built from it.
LockedRef<CGenericThread> Unregistered(CGenericThread& thread) {
    return LockedRef<CGenericThread>(
        &thread, [] { return VornLockHolder(); }, nullptr);
}

// A thread whose comms are a real XQ device connected over UDP to a probe with the trace model.
struct TraceProbeThread {
    // Brings up the whole path a capture uses: the fake trace model, the UDP probe that serves it,
    // the transport, the connected device, and a thread whose comms go through that device. The
    // tests then act at both ends, on the device or thread and on the trace model.
    explicit TraceProbeThread(const FakeTraceProbeSettings& traceSettings)
        : identifier(xq_test::TraceProbeIdentifier(traceSettings.kind)),
          trace(std::make_shared<FakeTraceProbe>(traceSettings)), probe(ProbeSettings()),
          transport({}, zel::sockets::port_number(static_cast<unsigned short>(probe.port()))) {
        transport.SetUsagePlace(usage.place);
        device = transport.ConnectDevice(identifier, log, xq_test::LoopbackConnectOptions());
        // A constructor cannot use gtest's fatal assertions, so a failed connection is thrown. The
        // test fails there, before the null device is dereferenced below.
        if (!device) {
            throw std::runtime_error("no device");
        }
        comms = boost::make_shared<xq_test::probe_device_comms>(*device);
        thread = std::make_unique<xq_test::model_thread>(comms);
    }
    // Users go before what they use: the thread holds the comms, and the comms were built on the
    // device. The transport that made the device is a member declared earlier, so it is destroyed
    // after this body has run.
    ~TraceProbeThread() {
        thread.reset();
        comms.reset();
        device.reset();
    }

    // Called from the initialiser list while the object is only partly built, so it may read
    // nothing but identifier and trace, which are already set by then.
    xq_testing::FakeUdpProbeSettings ProbeSettings() const {
        xq_testing::FakeUdpProbeSettings settings;
        // The probe answers with the address of the identifier that ConnectDevice is given, so the
        // two describe one probe.
        settings.mac = identifier.MacAddress();
        settings.session = true;
        // Shared, not copied: what a test feeds into trace, and the state it reads from it, belong
        // to the same object the probe serves.
        settings.trace = trace;
        return settings;
    }

    // The core's trace starts streaming into channel 4: a ZA-redad probe is set to capture to
    // destination 4, a Vrell probe is told by the command word.
    void StartStream(TraceProbeKind kind) {
        if (kind == TraceProbeKind::vrell) {
            const Bytes start = {0x20, 0xAB, 0xBD, 0xDE};
            std::uint32_t done = 0;
            // One item of four bytes is sent, so a complete write reports 1 in done, not 4.
            device->WriteMemory(Nail::TargetSelector(0, 0, 0, -1), 0, TargetAddress(0x87FFFFFC, 0),
                                4, 1, start.data(), done, std::nullopt, nullptr, std::nullopt);
            ASSERT_EQ(done, 1u);
        } else {
            device->WriteTraceConfig({0, 0, 4, 0, 0, 0});
            device->WriteTraceConfig({1, 0, 4, 1, 0, 0});
        }
        // Both ways of starting are checked against the fake's own state. An ASSERT here leaves
        // this function only, not the test that called it.
        ASSERT_TRUE(trace->State().streaming);
    }

    // The result points at the thread member. A collector running on it must be gone before this
    // object is, which is why the tests declare the collector after the probe.
    LockedRef<CGenericThread> Thread() { return Unregistered(*thread); }

    // The order of these members matters, since they are initialised in the order of declaration:
    // ProbeSettings() reads identifier and trace while probe is being built, and transport needs
    // the port of the running probe.
    VrellSerialNum identifier;
    std::shared_ptr<FakeTraceProbe> trace;
    xq_testing::RunningProbe<xq_testing::FakeUdpProbe> probe;
    test_support::UsageSandbox usage;
    Nail::UDPTransport transport;
    test_support::recording_progress log;
    std::unique_ptr<Nail::IDevice> device;
    boost::shared_ptr<xq_test::probe_device_comms> comms;
    std::unique_ptr<xq_test::model_thread> thread;
};

// A step of 0 makes the whole source available at once; another value releases it piece by piece,
// one step per command, so that the collector meets a stream that is still growing.
FakeTraceProbeSettings Settings(TraceProbeKind kind, const Bytes& source, std::size_t step) {
    FakeTraceProbeSettings settings;
    settings.kind = kind;
    settings.source = source;
    settings.stream_step = step;
    return settings;
}

// The name the kernel holds for the calling thread.
std::string OwnThreadName() {
    // The entries under /proc/self/task are named by the kernel's thread id, which is not the
    // value of std::thread::id or pthread_self.
    const long id = ::syscall(SYS_gettid);
    std::string name = ReadText("/proc/self/task/" + std::to_string(id) + "/comm");
    // The kernel ends the comm file with a newline, which is not part of the name.
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

// The source, and the name of the thread that first called it.
struct NamingSource {
    std::int32_t operator()(Bytes& bytes) {
        // Only the first call reads /proc; the later ones find the name set and go straight to the
        // inner source.
        if (name->empty()) {
            *name = OwnThreadName();
        }
        return inner(bytes);
    }
    TraceDataSource inner;
    // Behind a shared pointer, so that a copy of this functor and the test's own object write and
    // read one string. The string has no lock: the test reads it only after Stop, when the
    // collector has no thread any more.
    std::shared_ptr<std::string> name = std::make_shared<std::string>();
};

TEST(KorvaTraceDataCollector, ChannelCaptureIsTheEncodersStream) {
    struct Case {
        const char* what;
        TraceProbeKind kind;
        std::size_t size;
        std::size_t step;
    };
    // Odd sizes leave an incomplete last unit, which stays as it came.
    const Case cases[] = {
        {"ZA-redad, all at once", TraceProbeKind::za_redad, 60001, 0},
        {"ZA-redad, a step per command", TraceProbeKind::za_redad, 9000, 700},
        {"Vrell, all at once", TraceProbeKind::vrell, 50003, 0},
        {"Vrell, a step per command", TraceProbeKind::vrell, 9001, 300},
    };
    // The sizes reach the tails of both orders. ZA-redad data is exchanged in groups of four
    // bytes, and 60001 is 15000 groups and one byte; Vrell data is exchanged in pairs, and 50003
    // is 25001 pairs and one byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes source = EncodedTrace(c.size);
        TraceProbeThread probe(Settings(c.kind, source, c.step));
        test_support::scratch_directory scratch;
        // The directory does not exist yet: the collector makes it.
        const std::string raw = scratch.path() + "/capture/trace.raw";
        NamingSource naming;
        naming.inner = ChannelBasedAccess::DataCollectorFunctor(probe.Thread(),
                                                                c.kind == TraceProbeKind::vrell);
        CKorvaTraceDataCollector collector(raw, naming);
        // Start makes the thread but takes nothing yet; reading begins with Resume. The stream can
        // therefore be switched on in between, with the collector already in place.
        ASSERT_TRUE(collector.Start());
        probe.StartStream(c.kind);
        collector.Resume();
        // The wait has to come before Stop, which ends the collecting whether or not the probe
        // still holds bytes.
        ASSERT_TRUE(Reaches(collector, source.size())) << CountOf(collector);
        std::uint64_t count = 0;
        EXPECT_TRUE(collector.GetStatus(count));
        EXPECT_EQ(count, source.size());
        const std::string header = "TTEXEC_0 = 0x1\nGTEXEC = 0x80000000\n";
        // The first 15 characters are exactly the first line with its newline. The pieces must
        // come out joined as given, with nothing put between them, and both are handed over before
        // Stop because the header file is written as the thread ends.
        collector.AppendHeader(header.substr(0, 15));
        collector.AppendHeader(header.substr(15));
        collector.Stop();
        EXPECT_FALSE(collector.HasThread());
        EXPECT_EQ(xq_testing::ReadFileBytes(raw), source);
        EXPECT_EQ(ReadText(HeaderFileName(raw)), header);
        // The kernel keeps at most 15 characters of a thread name, and this one has exactly 15; a
        // longer name would come back cut.
        EXPECT_EQ(*naming.name, "CollectorThread");
        const xq_testing::FakeTraceProbeState state = probe.trace->State();
        // Together with the equal file this shows that each byte was taken once and that nothing
        // stayed behind in the probe.
        EXPECT_EQ(state.channel_bytes_read, source.size());
        EXPECT_EQ(state.channel_waiting, 0u);
        EXPECT_EQ(state.stream_left, 0u);
    }
}

// A scripted flow streamed by the probe, captured with the header of its trace registers, is a
// RAW file the trace profile takes end to end: the initial task calls 0x1000, which calls 0x1100
// 10 after; counter 1 (the time) reads 100, 110, 140 and 170 at the four records.
TEST(KorvaTraceDataCollector, ACapturedFlowProfilesEndToEnd) {
    korva_trace_stand_in::Encoder encoder;
    // Thread 0 traced: bit 1 of its TTCTRL.
    encoder.registers[8] |= 2;
    // Each tag carries a difference, not a reading: 100, 10, 30 and 30 add up to the readings 100,
    // 110, 140 and 170. Only the first of the eight values is selected by the mask.
    const auto time = [&encoder](std::uint16_t delta) {
        encoder.Tags(0x01, {delta, 0, 0, 0, 0, 0, 0, 0});
    };
    time(100);
    encoder.Call(0, 0x1000, true);
    time(10);
    encoder.Call(0, 0x1100, true);
    time(30);
    encoder.Return(0, 0x1130, false);
    time(30);
    encoder.Return(0, 0x1040, false);
    const std::string stream = encoder.Stream();
    const Bytes source(stream.begin(), stream.end());

    TraceProbeThread probe(Settings(TraceProbeKind::za_redad, source, 0));
    test_support::scratch_directory scratch;
    const std::string raw = scratch.path() + "/flow.raw";
    CKorvaTraceDataCollector collector(
        raw, ChannelBasedAccess::DataCollectorFunctor(probe.Thread(), false));
    ASSERT_TRUE(collector.Start());
    probe.StartStream(TraceProbeKind::za_redad);
    collector.Resume();
    ASSERT_TRUE(Reaches(collector, source.size())) << CountOf(collector);
    // The profiler needs the registers to know which thread was traced, so the encoder's header
    // must be given before Stop writes the header file.
    collector.AppendHeader(encoder.HeaderText());
    collector.Stop();
    ASSERT_EQ(xq_testing::ReadFileBytes(raw), source);

    CProfilerTraceProfile profile;
    korva_raw_profile::HeaderWords header{};
    ASSERT_EQ(ProfileRawTraceFile(0, DescriptionHead{}, profile, header, raw, nullptr),
              korva_raw_profile::kProfiled);
    // The header words began as zeros, so a set bit proves that they were read back from the file
    // the collector wrote.
    EXPECT_EQ(header[8] & 2u, 2u);
    struct Node {
        CallPath path;
        std::uint64_t calls;
        std::uint64_t time;
    };
    constexpr std::uint64_t kInitial = CProfilerTraceEvent::kInitialTask;
    // Times include the callees and run from the first record. The initial task and 0x1000 last
    // from 100 to 170, which is 70; 0x1100 lasts from 110 to 140, which is 30. The 100 before the
    // first call counts for nobody.
    const Node nodes[] = {
        {{kInitial}, 1, 70},
        {{kInitial, 0x1000}, 1, 70},
        {{kInitial, 0x1000, 0x1100}, 1, 30},
    };
    for (const Node& n : nodes) {
        const CallPathEntry* node = profile.FindCallNode(n.path);
        ASSERT_NE(node, nullptr) << n.path.size();
        // Counter 0 of a node holds its calls and counter 1 its time. The path length in the
        // message, 1 to 3, tells which node failed.
        EXPECT_EQ(node->timers.CounterTotal(0), n.calls) << n.path.size();
        EXPECT_EQ(node->timers.CounterTotal(1), n.time) << n.path.size();
    }
    EXPECT_EQ(profile.functions.FindFunction(0x1100)->CallCount(), 1u);
    EXPECT_EQ(profile.tasks.Find(CProfilerTraceEvent::kInitialTask)->taskFunction->name,
              "INITIAL TASK");
}

TEST(KorvaTraceDataCollector, ChannelBytesTakeTheRawFilesOrder) {
    struct Case {
        bool swapBytes;
        Bytes in;
        Bytes out;
    };
    // Without swapBytes the two halves of each four-byte group change places, and a shorter rest
    // is left alone: of 0 to 6, the bytes 4, 5 and 6 stay. With swapBytes the two bytes of each
    // pair change places, so only the odd byte 6 stays.
    const Case cases[] = {
        {false, {0, 1, 2, 3, 4, 5, 6}, {2, 3, 0, 1, 4, 5, 6}},
        {false, {0, 1, 2, 3, 4, 5, 6, 7}, {2, 3, 0, 1, 6, 7, 4, 5}},
        {true, {0, 1, 2, 3, 4, 5, 6}, {1, 0, 3, 2, 5, 4, 6}},
        {true, {9}, {9}},
        {false, {}, {}},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.in;
        ChannelBasedAccess::RearrangeChannelBytes(bytes.data(), bytes.size(), c.swapBytes);
        EXPECT_EQ(bytes, c.out);
        // The stand-in's channel order is the same exchange: putting it back gives the input.
        ChannelBasedAccess::RearrangeChannelBytes(bytes.data(), bytes.size(), c.swapBytes);
        EXPECT_EQ(bytes, c.in);
    }
}

TEST(KorvaTraceDataCollector, PortSourceTakesTheFedUnits) {
    struct Case {
        const char* what;
        Bytes fed;
        Bytes captured;
    };
    const Bytes long_trace = EncodedTrace(4000);
    // A data word carries two units of two bytes. Three units thus take two words, and the capture
    // grows from 6 bytes to 8; seven bytes are first filled up to four units. The long trace of
    // 4000 bytes is 1000 full words and needs no filling.
    const Case cases[] = {
        {"units in pairs", long_trace, long_trace},
        // The last poll sees one unit: its word's second half comes with it (the unit is not 0).
        {"three units", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 0, 0}},
        {"an incomplete last unit", {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7, 0}},
        // One zero unit alone: the empty second half is dropped.
        {"a single zero unit", {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceProbeThread probe(Settings(TraceProbeKind::za_redad, {}, 0));
        test_support::scratch_directory scratch;
        const std::string raw = scratch.path() + "/port.raw";
        CKorvaTraceDataCollector collector(
            raw, DirectPortBasedAccess::DataCollectorFunctor(probe.Thread()));
        collector.Start();
        collector.Resume();
        probe.trace->FeedPort(c.fed);
        ASSERT_TRUE(Reaches(collector, c.captured.size())) << CountOf(collector);
        // Reaching the count says nothing of units still queued behind it, so the port must also
        // be empty before the stop.
        ASSERT_TRUE(Eventually([&] { return probe.trace->State().port_waiting == 0; }));
        collector.Stop();
        EXPECT_EQ(xq_testing::ReadFileBytes(raw), c.captured);
        // No header text was appended, and then no header file is made.
        EXPECT_FALSE(Exists(HeaderFileName(raw)));
    }
}

// One call of the port source on words the stand-in never shows, as a core could: the status
// and data words are plain memory of a model target.
TEST(KorvaTraceDataCollector, PortSourceReadsTheStatusThenTheData) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
        Bytes appended;
        std::uint32_t status;
    };
    // The high half of the data word is the first unit, each unit low byte first: 0xA1B20000 gives
    // B2 A1, then 00 00. The low half is dropped only if the status shows no further unit and the
    // first unit is zero, so 0x00001234 gives 0 0 under status 0x00200000 but 0 0 34 12 under
    // 0x00210000.
    const Case cases[] = {
        {"no unit beyond the first, the data's high half empty",
         {{0x87FFFF30, 0x00200000}, {0x87FFFF34, 0x00001234}},
         {0, 0},
         0x00200000},
        {"units beyond the first",
         {{0x87FFFF30, 0x00210000}, {0x87FFFF34, 0x00001234}},
         {0, 0, 0x34, 0x12},
         0x00210000},
        {"the first unit not zero",
         {{0x87FFFF30, 0x00200000}, {0x87FFFF34, 0xA1B20000}},
         {0xB2, 0xA1, 0, 0},
         0x00200000},
        {"no data waiting", {{0x87FFFF30, 0x001F0000}, {0x87FFFF34, 0x12345678}}, {}, 0x001F0000},
        {"the data word unreadable", {{0x87FFFF30, 0x00200000}}, {}, 0x00200000},
        {"the status unreadable", {{0x87FFFF34, 0x12345678}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto comms = boost::make_shared<xq_test::model_comms>();
        // Reads of words that were never put must fail; the two unreadable cases depend on it.
        comms->strictMemory = true;
        for (const auto& word : c.words) {
            // The model target holds bytes, so each word is laid out with its least significant
            // byte first.
            comms->PutBytes(word.first, {static_cast<std::uint8_t>(word.second),
                                         static_cast<std::uint8_t>(word.second >> 8),
                                         static_cast<std::uint8_t>(word.second >> 16),
                                         static_cast<std::uint8_t>(word.second >> 24)});
        }
        xq_test::model_thread thread(comms);
        DirectPortBasedAccess::DataCollectorFunctor source(Unregistered(thread));
        // A byte already in the buffer shows that the source appends to it, and that it returns
        // the size of the whole buffer, not the bytes it added: two new units give 5, no data
        // gives 1.
        Bytes bytes = {0xEE};
        EXPECT_EQ(source(bytes), static_cast<std::int32_t>(1 + c.appended.size()));
        Bytes expected = {0xEE};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(bytes, expected);
        // The status is kept even if the data read after it fails, and is 0 when it could not be
        // read itself.
        EXPECT_EQ(source.status, c.status);
        // The data word is read only when the status says data waits.
        const bool waits = (c.status >> 21 & 1u) != 0;
        // A read that fails is counted too, so the case with the unreadable data word also makes
        // two.
        EXPECT_EQ(comms->CountOf("ReadDataBuffer"), waits ? 2 : 1);
    }
}

TEST(KorvaTraceDataCollector, ResumeCountsAfreshAndTheFileKeepsTheEarlierBytes) {
    // Both sizes are multiples of four, so the port delivers full words and no filling bytes
    // disturb the counts.
    const Bytes first = EncodedTrace(3000);
    const Bytes second = EncodedTrace(5000);
    TraceProbeThread probe(Settings(TraceProbeKind::za_redad, {}, 0));
    test_support::scratch_directory scratch;
    const std::string raw = scratch.path() + "/port.raw";
    CKorvaTraceDataCollector collector(raw,
                                       DirectPortBasedAccess::DataCollectorFunctor(probe.Thread()));
    collector.Start();
    // Starts at 1 so that the 0 expected below must have been written by GetStatus.
    std::uint64_t count = 1;
    EXPECT_FALSE(collector.GetStatus(count));
    EXPECT_EQ(count, 0u);
    collector.Resume();
    probe.trace->FeedPort(first);
    ASSERT_TRUE(Reaches(collector, first.size()));
    collector.Pause();
    EXPECT_FALSE(collector.GetStatus(count));
    // A pause clears the running flag but leaves the count readable.
    EXPECT_EQ(count, first.size());
    collector.Resume();
    EXPECT_TRUE(collector.GetStatus(count));
    // This can only be checked because the port is still empty; once the second trace is fed, the
    // collector's thread may count at any moment.
    EXPECT_EQ(count, 0u);
    probe.trace->FeedPort(second);
    ASSERT_TRUE(Reaches(collector, second.size()));
    collector.Stop();
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(xq_testing::ReadFileBytes(raw), both);
}

TEST(KorvaTraceDataCollector, StoppedCollectorStartsAgainOnANewFile) {
    const Bytes first = EncodedTrace(7000);
    const Bytes second = EncodedTrace(3000);
    TraceProbeThread probe(Settings(TraceProbeKind::za_redad, first, 0));
    test_support::scratch_directory scratch;
    const std::string raw = scratch.path() + "/trace.raw";
    CKorvaTraceDataCollector collector(
        raw, ChannelBasedAccess::DataCollectorFunctor(probe.Thread(), false));
    collector.Start();
    probe.StartStream(TraceProbeKind::za_redad);
    collector.Resume();
    ASSERT_TRUE(Reaches(collector, first.size()));
    collector.AppendHeader("first\n");
    collector.Stop();
    ASSERT_EQ(xq_testing::ReadFileBytes(raw), first);
    ASSERT_EQ(ReadText(HeaderFileName(raw)), "first\n");

    // The stream ends and starts again with what the core emits now.
    probe.device->WriteTraceConfig({0, 0, 4, 1, 0, 0});
    // Changed while the stream is off, so the next StartStream begins with the second trace.
    probe.trace->SetSource(second);
    collector.Start();
    probe.StartStream(TraceProbeKind::za_redad);
    collector.Resume();
    ASSERT_TRUE(Reaches(collector, second.size())) << CountOf(collector);
    collector.AppendHeader("second\n");
    collector.Stop();
    // The second Start replaces the raw file, where Resume after Pause continues it, and the
    // header text of the first run is not carried over.
    EXPECT_EQ(xq_testing::ReadFileBytes(raw), second);
    EXPECT_EQ(ReadText(HeaderFileName(raw)), "second\n");
    EXPECT_EQ(probe.trace->State().channel_bytes_read, first.size() + second.size());
}

TEST(KorvaTraceDataCollector, StartAndStopWithoutResumeLeaveAnEmptyFile) {
    for (const std::string header : {"", "TTCTRL_0 = 0x200\n"}) {
        SCOPED_TRACE(header);
        TraceProbeThread probe(Settings(TraceProbeKind::za_redad, EncodedTrace(2000), 0));
        // The stream runs before the collector exists, so bytes are waiting for it throughout.
        // That none are taken is then due to the absent Resume, not to an empty channel.
        probe.StartStream(TraceProbeKind::za_redad);
        test_support::scratch_directory scratch;
        const std::string raw = scratch.path() + "/trace.raw";
        { std::ofstream(raw) << "an earlier capture"; }
        CKorvaTraceDataCollector collector(
            raw, ChannelBasedAccess::DataCollectorFunctor(probe.Thread(), false));
        // Neither the constructor nor a Stop without a Start may touch the file; the earlier
        // capture is lost only once the collector is started.
        collector.Stop();
        EXPECT_EQ(ReadText(raw), "an earlier capture");
        collector.Start();
        collector.AppendHeader(header);
        collector.Stop();
        EXPECT_EQ(xq_testing::ReadFileBytes(raw), Bytes());
        // Empty header text counts as none, even though AppendHeader was called.
        EXPECT_EQ(Exists(HeaderFileName(raw)), !header.empty());
        if (!header.empty()) {
            EXPECT_EQ(ReadText(HeaderFileName(raw)), header);
        }
        // Nothing was taken from the channel.
        EXPECT_EQ(probe.trace->State().channel_bytes_read, 0u);
        // A second Stop on a collector that has already stopped must do nothing.
        collector.Stop();
    }
}

// A source of fixed chunks: `chunks` of `size` bytes of the value, then nothing.
struct ChunkSource {
    std::int32_t operator()(Bytes& bytes) {
        // Calls that deliver nothing are counted as well, so calls can exceed delivered, and a
        // test can tell whether the source was asked again.
        ++*calls;
        if (*delivered == chunks) {
            return 0;
        }
        ++*delivered;
        bytes.assign(size, 0x5A);
        return static_cast<std::int32_t>(bytes.size());
    }
    std::size_t size;
    std::size_t chunks;
    // Shared and atomic: the collector's thread counts through its copy of the source while the
    // test polls through its own.
    std::shared_ptr<std::atomic<std::size_t>> calls = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<std::size_t>> delivered =
        std::make_shared<std::atomic<std::size_t>>(0);
};

TEST(KorvaTraceDataCollector, CountGoesPast2GiB) {
    // 33 chunks of 64 MiB are 2,214,592,512 bytes, above the 2,147,483,647 that a signed 32-bit
    // count can hold, while each single chunk still fits the source's 32-bit result.
    constexpr std::size_t chunk = std::size_t{64} << 20;
    constexpr std::size_t chunks = 33;
    constexpr std::uint64_t total = std::uint64_t{chunk} * chunks;
    static_assert(total > std::numeric_limits<std::int32_t>::max(), "past 2 GiB");
    ChunkSource source{chunk, chunks};
    // The bytes go nowhere; the count is what is measured.
    CKorvaTraceDataCollector collector("/dev/null", source);
    collector.Start();
    collector.Resume();
    ASSERT_TRUE(Eventually([&] { return *source.delivered == chunks; }));
    // The source counts a chunk as delivered before the collector has written it, so the count
    // needs a wait of its own. Equality is enough here, because the source is then exhausted and
    // the count settles.
    ASSERT_TRUE(Eventually([&] { return CountOf(collector) == total; })) << CountOf(collector);
    std::int32_t narrow = 0;
    EXPECT_TRUE(collector.GetStatusSaturated(narrow));
    // The narrow status stops at the largest value instead of wrapping to a negative one.
    EXPECT_EQ(narrow, std::numeric_limits<std::int32_t>::max());
    collector.Stop();
    EXPECT_EQ(CountOf(collector), total);
}

TEST(KorvaTraceDataCollector, FailedWriteEndsTheCaptureUncounted) {
    // A chunk of 100 bytes is small enough to sit unnoticed in a stream buffer. The single call
    // expected below therefore demands that the failure is seen before the source is asked again.
    ChunkSource source{100, 1000};
    // Every write to the full device fails.
    CKorvaTraceDataCollector collector("/dev/full", source);
    collector.Start();
    collector.Resume();
    zel::latch* finished = collector.Finished();
    ASSERT_NE(finished, nullptr);
    ASSERT_TRUE(
        finished->wait_until(1, std::chrono::steady_clock::now() + std::chrono::seconds(20)))
        << "the collector went on after a failed write";
    std::uint64_t count = 1;
    EXPECT_FALSE(collector.GetStatus(count));
    // The 100 bytes came from the source but never reached the file, so they must not appear in
    // the count.
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(collector.WriteFailed());
    EXPECT_EQ(*source.calls, 1u);
    // Resume cannot set a failed capture going again.
    collector.Resume();
    EXPECT_FALSE(collector.GetStatus(count));
    collector.Stop();
    EXPECT_EQ(*source.calls, 1u);
}

TEST(KorvaTraceDataCollector, StopSwallowsWhatEndedTheThread) {
    struct Case {
        const char* what;
        std::function<void()> raise;
    };
    // The thrown int is not derived from std::exception, so a handler for that class alone would
    // miss it. An exception leaving a std::thread's function would end the whole process.
    const Case cases[] = {
        {"a runtime error", [] { throw std::runtime_error("probe gone"); }},
        {"a value that is no exception class", [] { throw 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto calls = std::make_shared<std::atomic<int>>(0);
        const std::function<void()> raise = c.raise;
        test_support::scratch_directory scratch;
        const std::string raw = scratch.path() + "/trace.raw";
        auto collector =
            std::make_unique<CKorvaTraceDataCollector>(raw, [calls, raise](Bytes&) -> std::int32_t {
                ++*calls;
                raise();
                return 0;
            });
        collector->Start();
        // Given before Resume, because the source throws on its first call. The header is then
        // surely in place when the thread ends, and its absence below comes from the way the
        // thread ended.
        collector->AppendHeader("kept\n");
        collector->Resume();
        ASSERT_TRUE(collector->Finished()->wait_until(1, std::chrono::steady_clock::now() +
                                                             std::chrono::seconds(20)));
        EXPECT_NO_THROW(collector->Stop());
        EXPECT_EQ(*calls, 1);
        // The header is written only when the loop ends normally.
        EXPECT_FALSE(Exists(HeaderFileName(raw)));
        EXPECT_TRUE(Exists(raw));
        // And the owner's destructor, which stops its collector first, is safe after that.
        EXPECT_NO_THROW(collector.reset());
    }
    // An empty source ends the thread too.
    test_support::scratch_directory scratch;
    // A default-constructed source holds nothing to call, so the failure comes from the call
    // itself and not from code inside a source.
    CKorvaTraceDataCollector empty(scratch.path() + "/empty.raw", TraceDataSource());
    empty.Start();
    empty.Resume();
    ASSERT_TRUE(empty.Finished()->wait_until(1, std::chrono::steady_clock::now() +
                                                    std::chrono::seconds(20)));
    EXPECT_NO_THROW(empty.Stop());
}

TEST(KorvaTraceDataCollector, UnopenableFileStillGetsTheHeaderGivenBeforeTheStop) {
    test_support::scratch_directory scratch;
    // A directory stands where the raw file should be.
    const std::string raw = scratch.path() + "/trace.raw";
    // A directory cannot be opened for writing, whatever rights the test runs with.
    ASSERT_EQ(::mkdir(raw.c_str(), 0700), 0);
    ChunkSource source{10, 10};
    CKorvaTraceDataCollector collector(raw, source);
    collector.Start();
    // The thread waits for the stop before it reads the header the owner gives meanwhile.
    EXPECT_FALSE(collector.Finished()->wait_until(1, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(300)));
    collector.AppendHeader("header\n");
    collector.Resume();
    collector.Stop();
    // Resume changes nothing without a file: the source is not asked, so no trace is taken from it
    // and lost.
    EXPECT_EQ(*source.calls, 0u);
    EXPECT_EQ(CountOf(collector), 0u);
    // The header's name is made from the raw path and names a file beside the directory, so it can
    // be written although the raw file cannot.
    EXPECT_EQ(ReadText(HeaderFileName(raw)), "header\n");
}

} // namespace
