// The download of a probe's trace buffer, against the trace model of a fake UDP probe reached
// through a real XQ device of the protocol client: over UDP (packets dropped and fetched again,
// packets repeated), over a failing UDP path that falls back to channel 4, over the channel
// alone as the per-user setting chooses, then the header and the text dump. Every file is read
// back and compared with the probe model's buffer, the model's log of the dumps it was asked for,
// and a Python printer of the trace's rows.

#include "debug/profilers/korva_trace_download.h"
#include "debug/profilers/tests/support/trace_probe_connection.h"

#include "debug/trace/korva_trace_register_snapshot.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "foundation/settings/section_impl.h"
#include "foundation/settings/user_config.h"
#include "foundation/tests/support/python_peer.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/fake_udp_probe/fake_trace_session.h"
#include "testing/korva_trace/korva_dump_rows_python.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using xq_testing::FakeTraceDump;
using xq_testing::FakeTraceProbeSettings;
using xq_testing::TraceProbeKind;
using xq_testing::TraceSession;
using xq_testing::TraceUdpFault;

const Nail::TargetSelector core(0, 0, 0, -1);
const FakeTraceDump stop_dump{0, 0, 0};

// The probe of the session as the download asks it, straight through the protocol client's
// device: what the probe comms hand on to it.
class DeviceProbe : public TraceDownloadProbe {
public:
    explicit DeviceProbe(Nail::IDevice& device) : device_(device) {}

    bool DumpTraceData(std::uint32_t channel, std::uint32_t start, std::uint32_t length) override {
        return Succeeds([&] { device_.DumpXQTraceData(channel, start, length, 0); });
    }
    bool CollectTracePackets(std::uint16_t firstPort, std::uint16_t endPort, std::uint32_t start,
                             std::uint32_t length, zel::progress& progress,
                             XQTrace::Writer& writer) override {
        XQTrace::WriterPacketSink sink(writer);
        return Succeeds([&] {
                   device_.CollectXQTracePackets(firstPort, endPort, start, length, progress, sink);
               }) &&
               sink.Written() == length;
    }
    bool DrainChannel(std::uint32_t channel, std::uint64_t limit) override {
        drains.push_back(channel);
        Bytes block(0x10000);
        for (std::uint64_t drained = 0; drained < limit;) {
            std::uint32_t count = 0;
            if (!ReadChannel(channel, static_cast<std::uint32_t>(block.size()), count, block.data(),
                             false, 0)) {
                return false;
            }
            if (count == 0) {
                return true;
            }
            drained += count;
        }
        return false;
    }
    bool ReadChannel(std::uint32_t channel, std::uint32_t size, std::uint32_t& count, void* buffer,
                     bool wait, std::uint32_t timeoutMs) override {
        return Succeeds([&] {
            count = device_.ReadChannel(core, channel, size, static_cast<std::uint8_t*>(buffer),
                                        wait ? std::uint64_t{timeoutMs} * 1000 : 0, nullptr);
        });
    }

    std::vector<std::uint32_t> drains;

private:
    template <class F>
    static bool Succeeds(F f) {
        try {
            f();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    Nail::IDevice& device_;
};

using xq_test::EncodedTrace;
using xq_test::FileText;
using xq_test::Text;

DescriptionHead ZaRedadHead() {
    DescriptionHead head;
    head.probe = VrellSerialNum::FromNumber(VrellSerialNum::ZaRedad, 42);
    return head;
}

// The per-user configuration lives in a scratch directory for the test's length; the
// "FastTransfer" key of the "Profiler" section is written there when given.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        const char* before = std::getenv("ZELKIN_USER_CONFIG");
        if (before != nullptr) {
            saved_ = before;
        }
        ::setenv("ZELKIN_USER_CONFIG", (scratch_.path() + "config").c_str(), 1);
        snapshot_.words[KorvaTraceRegisterSnapshot::GTEXEC] = 0x0F;
        snapshot_.words[KorvaTraceRegisterSnapshot::TTCTRL_T2] = 0x600;
        snapshot_.words[KorvaTraceRegisterSnapshot::PERF_CNT_1] = 0x12345678;
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("ZELKIN_USER_CONFIG", saved_->c_str(), 1);
        } else {
            ::unsetenv("ZELKIN_USER_CONFIG");
        }
    }

    void SetFastTransfer(std::optional<std::uint32_t> value) {
        zel::persistence::iosection section = zel::persistence::make_section_impl();
        if (value) {
            section.set_uint32("FastTransfer", *value);
        }
        zel::persistence::save_user_config("Profiler", section);
    }

    // Downloads into raw (and processed, when named); the header saver writes the test's
    // snapshot and notes the name it was given.
    void Run(TraceSession& session, std::uint32_t start, std::uint32_t length,
             const std::string& processed = std::string()) {
        DeviceProbe probe(*session.device);
        CKorvaRealTimeTraceConfiguration configuration(ZaRedadHead());
        configuration.SetFileName(raw_);
        configuration.processedFileName = processed;
        DownloadTraceData(probe, configuration, start, length, progress_,
                          [&](const std::string& file) {
                              headers_.push_back(file);
                              return WriteHeaderFile(file, snapshot_.ToText(""));
                          });
        drains_ = probe.drains;
    }

    // The info lines of the download (and of the device's transfer), in order.
    std::vector<std::string> InfoLines() const {
        std::vector<std::string> lines;
        for (const auto& line : progress_.lines) {
            if (line.first == zel::log_level::info) {
                lines.push_back(line.second);
            }
        }
        return lines;
    }

    // The header file is there, holding the snapshot, and the saver was given the raw file.
    void ExpectHeader() {
        EXPECT_EQ(headers_, std::vector<std::string>{raw_});
        EXPECT_EQ(FileText(raw_ + ".hdr"), snapshot_.ToText(""));
    }
    void ExpectNoHeader() {
        EXPECT_TRUE(headers_.empty());
        EXPECT_EQ(FileText(raw_ + ".hdr"), std::nullopt);
    }

    test_support::scratch_directory scratch_;
    std::string raw_ = scratch_.path() + "capture.raw";
    test_support::recording_progress progress_;
    std::vector<std::string> headers_;
    std::vector<std::uint32_t> drains_;
    KorvaTraceRegisterSnapshot snapshot_;
    std::optional<std::string> saved_;
};

FakeTraceProbeSettings ZaRedad(Bytes source) {
    FakeTraceProbeSettings settings;
    settings.source = std::move(source);
    settings.packet_size = 1024;
    return settings;
}

// The dumps the probe was asked for after the first stop, with the UDP ones' port (which the
// device chooses) checked to lie in the range and then cleared.
std::vector<FakeTraceDump> DumpsAfterStop(const TraceSession& session) {
    std::vector<FakeTraceDump> dumps = session.trace->State().dumps;
    EXPECT_FALSE(dumps.empty());
    if (dumps.empty()) {
        return dumps;
    }
    EXPECT_EQ(dumps.front(), stop_dump);
    dumps.erase(dumps.begin());
    for (FakeTraceDump& dump : dumps) {
        if (dump.destination >= 256) {
            EXPECT_GE(dump.destination, korva_trace_download::kUdpFirstPort);
            EXPECT_LT(dump.destination, korva_trace_download::kUdpEndPort);
            dump.destination = 1;
        }
    }
    return dumps;
}

TEST_F(Download, OverUdpRefetchesDroppedPacketsAndIgnoresRepeats) {
    struct Case {
        const char* what;
        std::uint32_t start;
        std::uint32_t length;
        std::set<std::uint32_t> drop;
        std::set<std::uint32_t> repeat;
        std::vector<FakeTraceDump> dumps;
        std::vector<std::uint32_t> refetched;
        std::vector<std::string> lines;
    };
    constexpr std::uint32_t mib = 0x100000;
    const std::vector<Case> cases = {
        {"one request",
         0,
         20000,
         {3, 11},
         {4, 5},
         {{1, 0, 20000}},
         {3, 11},
         {"Downloading Trace Data...", "Attempting to download data using UDP...",
          "Collecting 20 packets of 1024 bytes", "Retrieving 2 dropped packets..."}},
        {"exactly the first request's size, from within the buffer",
         4096,
         mib,
         {},
         {7},
         {{1, 4096, mib}},
         {},
         {"Downloading Trace Data...", "Attempting to download data using UDP...",
          "Collecting 1024 packets of 1024 bytes"}},
        {"a test request, then the rest",
         0,
         mib + 5000,
         {2},
         {3},
         {{1, 0, mib}, {1, mib, 5000}},
         {2, 2},
         {"Downloading Trace Data...", "Testing UDP transfer with partial download...",
          "Collecting 1024 packets of 1024 bytes", "Retrieving 1 dropped packets...",
          "Partial download succeeded - downloading remainder...",
          "Collecting 5 packets of 1024 bytes", "Retrieving 1 dropped packets..."}},
    };
    SetFastTransfer(1);
    const Bytes source = EncodedTrace(mib + 8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        progress_.lines.clear();
        headers_.clear();
        FakeTraceProbeSettings settings = ZaRedad(source);
        settings.drop_packets = c.drop;
        settings.repeat_packets = c.repeat;
        TraceSession session(settings);
        xq_testing::CaptureIntoBuffer(*session.device);
        Run(session, c.start, c.length);
        const Bytes buffer = session.trace->Buffer();
        EXPECT_EQ(FileText(raw_),
                  Text(Bytes(buffer.begin() + c.start, buffer.begin() + c.start + c.length)));
        EXPECT_EQ(DumpsAfterStop(session), c.dumps);
        EXPECT_EQ(session.trace->State().refetched, c.refetched);
        EXPECT_EQ(InfoLines(), c.lines);
        EXPECT_TRUE(drains_.empty());
        ExpectHeader();
        // A download leaves the buffer's state as it was.
        EXPECT_EQ(session.device->PollXQTrace().first, 3u);
    }
}

// A UDP transfer that fails after writing some packets: the channel brings the whole range, and
// the file holds it alone, nothing of the failed transfer before or after it.
TEST_F(Download, FailingUdpFallsBackToTheChannelIntoARewoundFile) {
    struct Case {
        TraceUdpFault fault;
        std::set<std::uint32_t> drop;
        std::vector<std::string> transfer_lines;
    };
    const std::vector<Case> cases = {
        {TraceUdpFault::refetch_error, {2}, {"Retrieving 1 dropped packets..."}},
        {TraceUdpFault::refetch_error, {6}, {"Retrieving 1 dropped packets..."}},
        {TraceUdpFault::wrong_packet, {1, 4}, {"Retrieving 2 dropped packets..."}},
    };
    SetFastTransfer(7);
    const Bytes source = EncodedTrace(8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.drop.begin());
        progress_.lines.clear();
        headers_.clear();
        FakeTraceProbeSettings settings = ZaRedad(source);
        settings.drop_packets = c.drop;
        settings.udp_fault = c.fault;
        settings.stale_channel = Bytes(3000, 0xEE);
        TraceSession session(settings);
        xq_testing::CaptureIntoBuffer(*session.device);
        Run(session, 0, 8192);
        EXPECT_EQ(FileText(raw_), Text(source));
        const std::vector<FakeTraceDump> dumps = {{1, 0, 8192}, stop_dump, {4, 0, 8192}};
        EXPECT_EQ(DumpsAfterStop(session), dumps);
        EXPECT_EQ(drains_, std::vector<std::uint32_t>{4});
        std::vector<std::string> lines = {"Downloading Trace Data...",
                                          "Attempting to download data using UDP...",
                                          "Collecting 8 packets of 1024 bytes"};
        lines.insert(lines.end(), c.transfer_lines.begin(), c.transfer_lines.end());
        lines.push_back("UDP transfer failed, falling back to channels...");
        EXPECT_EQ(InfoLines(), lines);
        ExpectHeader();
    }
}

// With "FastTransfer" 0 or missing, or no configuration at all, only the channel is used: the
// stale bytes drained first, the range dumped, its bytes in the file.
TEST_F(Download, WithoutFastTransferOnlyTheChannelIsUsed) {
    struct Case {
        const char* what;
        bool write;
        std::optional<std::uint32_t> value;
    };
    const std::vector<Case> cases = {
        {"FastTransfer 0", true, 0u},
        {"no FastTransfer key", true, std::nullopt},
        {"no configuration", false, std::nullopt},
    };
    const Bytes source = EncodedTrace(0x50000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        progress_.lines.clear();
        progress_.percentages.clear();
        headers_.clear();
        if (c.write) {
            SetFastTransfer(c.value);
        }
        FakeTraceProbeSettings settings = ZaRedad(source);
        settings.stale_channel = Bytes(5000, 0xEE);
        TraceSession session(settings);
        xq_testing::CaptureIntoBuffer(*session.device);
        Run(session, 0x100, 0x48000);
        EXPECT_EQ(FileText(raw_), Text(Bytes(source.begin() + 0x100, source.begin() + 0x48100)));
        EXPECT_EQ(DumpsAfterStop(session), (std::vector<FakeTraceDump>{{4, 0x100, 0x48000}}));
        EXPECT_EQ(drains_, std::vector<std::uint32_t>{4});
        EXPECT_EQ(InfoLines(), std::vector<std::string>{"Downloading Trace Data..."});
        EXPECT_EQ(session.trace->State().packets_sent, 0u);
        // Two channel blocks; without a dump the download is the whole of the progress.
        ASSERT_FALSE(progress_.percentages.empty());
        EXPECT_EQ(progress_.percentages.back(), 100.0);
        ExpectHeader();
    }
}

// A length that is no multiple of 16 counts as done only when the channel brings it rounded
// down; the probe brings it all, so the bytes are in the file but the download failed.
TEST_F(Download, ChannelLengthOffSixteenFailsWhenAllOfItCame) {
    SetFastTransfer(0);
    const Bytes source = EncodedTrace(4000);
    TraceSession session(ZaRedad(source));
    xq_testing::CaptureIntoBuffer(*session.device);
    Run(session, 0, 1000, scratch_.path() + "capture.txt");
    EXPECT_EQ(FileText(raw_), Text(Bytes(source.begin(), source.begin() + 1000)));
    ExpectNoHeader();
    EXPECT_EQ(FileText(scratch_.path() + "capture.txt"), std::nullopt);
}

// A caller that says stop: the block read before the question is dropped, and the download ends
// without a header.
TEST_F(Download, StopAskedByTheCallerEndsTheChannelTransfer) {
    SetFastTransfer(0);
    TraceSession session(ZaRedad(EncodedTrace(4096)));
    xq_testing::CaptureIntoBuffer(*session.device);
    progress_.go_on = false;
    Run(session, 0, 4096);
    EXPECT_EQ(FileText(raw_), std::string());
    ExpectNoHeader();
    EXPECT_EQ(DumpsAfterStop(session), (std::vector<FakeTraceDump>{{4, 0, 4096}}));
    EXPECT_EQ(session.trace->State().channel_bytes_read, 4096u);
    EXPECT_EQ(session.trace->State().channel_waiting, 0u);
}

// The processed file: the rows of the downloaded file as the Python printer reads them.
TEST_F(Download, TextDumpMatchesAnIndependentPrinter) {
    SetFastTransfer(1);
    const std::string stream = korva_trace_stand_in::InterleavedThreads().Stream();
    const Bytes source(stream.begin(), stream.end());
    FakeTraceProbeSettings settings = ZaRedad(source);
    settings.drop_packets = {1};
    TraceSession session(settings);
    xq_testing::CaptureIntoBuffer(*session.device);
    const std::string processed = scratch_.path() + "out/capture.txt";
    Run(session, 0, static_cast<std::uint32_t>(source.size()), processed);
    ASSERT_EQ(FileText(raw_), stream);
    ExpectHeader();

    const std::string script = std::string(korva_trace_stand_in::kDumpRowsPython) + R"(
print(dump(open(sys.argv[1], "rb").read(), ""), end="")
)";
    xq_test::python_peer peer(script, {raw_});
    const std::string expected = peer.finish();
    EXPECT_EQ(peer.status(), 0);
    EXPECT_EQ(FileText(processed), expected);
    const std::vector<std::string> lines = InfoLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Creating processed debug file...");
}

// A word of no kind in the captured data: the dump ends with the reader's failure line.
TEST_F(Download, DamagedTraceEndsTheDumpWithTheFailureLine) {
    SetFastTransfer(0);
    const std::string head = korva_trace_stand_in::RecordKindRounds(20).Stream();
    const std::string damaged = head + std::string("\x00\xC1", 2) + head;
    FakeTraceProbeSettings settings = ZaRedad(Bytes(damaged.begin(), damaged.end()));
    TraceSession session(settings);
    xq_testing::CaptureIntoBuffer(*session.device);
    const std::string processed = scratch_.path() + "damaged.txt";
    // Rounded down to 16, as the channel must bring it.
    const auto length = static_cast<std::uint32_t>(damaged.size() & ~std::size_t{15});
    Run(session, 0, length, processed);
    ASSERT_EQ(FileText(raw_), damaged.substr(0, length));
    ExpectHeader();
    const std::string text = FileText(processed).value_or("");
    const std::string failure =
        "|\nDumpTraceData: Fatal Failure Unknown trace Entry encountered. Packet header = "
        "0x0000c100\n";
    ASSERT_GT(text.size(), failure.size());
    EXPECT_EQ(text.substr(text.size() - failure.size()), failure);
}

// A Vrell probe has no trace commands. The stops go without a reply, so the probe's refusal
// shows only in what never comes: the UDP transfer fails at once, the channel brings nothing,
// and the empty raw file is all that is written.
TEST_F(Download, VrellProbeWritesOnlyAnEmptyRawFile) {
    struct Case {
        std::uint32_t fast;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {0, {"Downloading Trace Data..."}},
        {1,
         {"Downloading Trace Data...", "Attempting to download data using UDP...",
          "UDP transfer failed, falling back to channels..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fast);
        progress_.lines.clear();
        SetFastTransfer(c.fast);
        FakeTraceProbeSettings settings = ZaRedad(EncodedTrace(4096));
        settings.kind = TraceProbeKind::vrell;
        TraceSession session(settings);
        Run(session, 0, 4096, scratch_.path() + "vrell.txt");
        EXPECT_EQ(FileText(raw_), std::string());
        EXPECT_EQ(FileText(scratch_.path() + "vrell.txt"), std::nullopt);
        ExpectNoHeader();
        EXPECT_EQ(drains_, std::vector<std::uint32_t>{4});
        EXPECT_TRUE(session.trace->State().dumps.empty());
        EXPECT_EQ(session.trace->State().channel_bytes_read, 0u);
        EXPECT_EQ(InfoLines(), c.lines);
    }
}

// A raw file that cannot be made: the message with the system's text, no header, no transfer.
TEST_F(Download, RawFileThatCannotBeMadeIsReported) {
    SetFastTransfer(1);
    TraceSession session(ZaRedad(EncodedTrace(4096)));
    xq_testing::CaptureIntoBuffer(*session.device);
    raw_ = scratch_.path() + "missing/capture.raw";
    Run(session, 0, 4096);
    EXPECT_EQ(InfoLines(),
              (std::vector<std::string>{"Downloading Trace Data...",
                                        "XQTrace: Failed to open file '" + raw_ +
                                            "' for writing dump data: No such file or directory"}));
    ExpectNoHeader();
    // The stop is sent without waiting for an answer and nothing follows it here, so the probe
    // may take it after the download returned: wait for it, within a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (session.trace->State().dumps.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(session.trace->State().dumps, std::vector<FakeTraceDump>{stop_dump});
}

} // namespace
