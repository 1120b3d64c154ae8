// The trace target's captures through a collector and its download, against the trace probe
// stand-in reached through a real XQ device of the protocol client. The stand-in has no Korva
// core behind it, so the target serves a thread of a core target made over comms that hand the
// channel, memory and trace requests to that device; the registry's lock is a real recursive
// mutex, taken by the target's calls and by the collector's thread alike. Every effect is read
// back from the stand-in's own state (its settings words, command words and dumps) and from the
// files, and compared with what the trace encoder wrote.

#include "debug/profilers/korva_ip_profiler_targets.h"

#include "debug/profilers/korva_trace_data_collector.h"
#include "debug/profilers/tests/support/probe_device_comms.h"
#include "debug/profilers/tests/support/trace_probe_connection.h"
#include "debug/registry/global_target.h"
#include "debug/targets/trace_data_collector.h"
#include "debug/tests/support/test_target.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "testing/fake_udp_probe/fake_trace_session.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Target = CProfilerTarget_KorvaIPWithTraceMech;
using xq_testing::FakeTraceProbeSettings;
using xq_testing::TraceProbeKind;
using xq_testing::TraceSession;

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);
constexpr std::uint32_t kCount0 = 0x0480FFE0;
constexpr std::uint32_t kCount1 = 0x0480FFE8;
constexpr std::uint32_t kCount0Value = 0x30000123;
constexpr std::uint32_t kCount1Value = 0x80000456;
constexpr std::uint32_t kChannelMode = 4;

using xq_test::EncodedTrace;
using xq_test::FileText;
using xq_test::Text;

// Waits until the condition holds, at most the time given.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The registry of one core target, with the registry's recursive mutex.
class one_target_registry : public TargetLookup {
public:
    CGenericThread* FindThreadOf(const STPID& id) override {
        return target != nullptr ? target->FindThread(id) : nullptr;
    }
    CGenericTarget* FindTargetOf(const STPIDCore&) override { return target; }
    boost::shared_ptr<GlobalVrellLock> LockRegistry() override {
        return boost::shared_ptr<GlobalVrellLock>(
            new GlobalVrellLock(std::make_shared<GlobalVrellLock::ScopedRegistryLock>(mutex)));
    }

    CGenericTarget* target = nullptr;

private:
    std::recursive_mutex mutex;
};

FakeTraceProbeSettings Settings(TraceProbeKind kind, const Bytes& source, std::size_t step) {
    FakeTraceProbeSettings settings;
    settings.kind = kind;
    settings.source = source;
    settings.stream_step = step;
    settings.core_words = {{kCount0, kCount0Value}, {kCount1, kCount1Value}};
    return settings;
}

// A core target whose one thread reaches the stand-in, and the trace target of that thread.
class TraceCaptureChecks : public ::testing::Test {
protected:
    void Make(const FakeTraceProbeSettings& settings) {
        const char* before = std::getenv("ZELKIN_USER_CONFIG");
        if (before != nullptr) {
            savedConfig_ = before;
        }
        ::setenv("ZELKIN_USER_CONFIG", (scratch_.path() + "config").c_str(), 1);
        session_ = std::make_unique<TraceSession>(settings);
        comms_ = boost::make_shared<xq_test::probe_device_comms>(*session_->device);
        target_ = std::make_unique<CGenericTarget>(kCore, xq_test::MipsCore({0}), comms_, &shared_,
                                                   logger_, &registry_);
        registry_.target = target_.get();
        DescriptionHead head;
        head.probe = session_->identifier;
        profiler_ = std::make_unique<Target>(target_->GetThread(0), head);
    }

    void TearDown() override {
        profiler_.reset();
        target_.reset();
        comms_.reset();
        session_.reset();
        if (savedConfig_) {
            ::setenv("ZELKIN_USER_CONFIG", savedConfig_->c_str(), 1);
        } else {
            ::unsetenv("ZELKIN_USER_CONFIG");
        }
    }

    // The configuration names the raw and processed files and the channel capture, and goes to
    // core and probe.
    void Configure(const std::string& processed = std::string()) {
        boost::shared_ptr<CRealTimeTraceConfiguration> configuration =
            profiler_->GetConfiguration();
        ASSERT_NE(configuration, nullptr);
        configuration->SetFileName(raw_);
        configuration->processedFileName = processed;
        ASSERT_TRUE(configuration->Modes().Select(kChannelMode));
        ASSERT_TRUE(profiler_->ApplyConfiguration(configuration));
    }

    bool Control(bool start, std::uint32_t& error) {
        ProfileControlRequest request;
        request.enable = start;
        request.type = eProfileKorvaTraceMechanism;
        return profiler_->Control(request, error);
    }

    xq_testing::FakeTraceProbeState State() const { return session_->trace->State(); }

    test_support::scratch_directory scratch_;
    const std::string raw_ = scratch_.path() + "capture.raw";
    std::optional<std::string> savedConfig_;
    xq_test::core_models models_;
    FileServerSettings shared_;
    xq_test::recording_logger logger_;
    one_target_registry registry_;
    std::unique_ptr<TraceSession> session_;
    boost::shared_ptr<xq_test::probe_device_comms> comms_;
    std::unique_ptr<CGenericTarget> target_;
    std::unique_ptr<Target> profiler_;
};

// The snapshot in a header file: its version, and the counter words the core held at the start.
void ExpectHeaderOfCore(const std::string& rawFile, const Target& profiler) {
    KorvaTraceRegisterSnapshot loaded;
    ASSERT_TRUE(ReadHeaderFile(rawFile, loaded));
    EXPECT_EQ(loaded.words[KorvaTraceRegisterSnapshot::VERSION_NO],
              KorvaTraceRegisterSnapshot::kVersion);
    EXPECT_EQ(loaded.words[KorvaTraceRegisterSnapshot::PERF_CNT_0], kCount0Value);
    EXPECT_EQ(loaded.words[KorvaTraceRegisterSnapshot::PERF_CNT_1], kCount1Value);
    EXPECT_EQ(FileText(HeaderFileName(rawFile)), profiler.Snapshot().ToText(""));
}

class TraceCapture : public TraceCaptureChecks,
                     public ::testing::WithParamInterface<TraceProbeKind> {};

TEST_P(TraceCapture, ChannelCaptureGoesThroughTheCollectorOnTheCoreTarget) {
    const TraceProbeKind kind = GetParam();
    const Bytes source = EncodedTrace(40000);
    Make(Settings(kind, source, 0));
    const std::string processed = scratch_.path() + "capture.txt";
    Configure(processed);
    const std::size_t writtenBefore = State().written.size();

    std::uint32_t error = 77;
    ASSERT_TRUE(Control(true, error));
    EXPECT_EQ(error, 77u);
    EXPECT_TRUE(State().streaming);
    if (kind == TraceProbeKind::vrell) {
        EXPECT_EQ(State().command_words, (std::vector<std::uint32_t>{0xDEBDAB20}));
    } else {
        ASSERT_EQ(State().written.size(), writtenBefore + 1);
        EXPECT_EQ(State().written.back(), (std::array<std::uint32_t, 6>{1, 0, 4, 1, 0, 0}));
    }
    const std::shared_ptr<CTraceDataCollector> collector = target_->GetTraceDataCollector();
    ASSERT_NE(collector, nullptr);
    ASSERT_TRUE(Eventually([&] { return profiler_->Query(6) >= source.size(); }));
    EXPECT_EQ(profiler_->Query(6), source.size());
    EXPECT_EQ(profiler_->Query(1), 1u);
    std::uint64_t counted = 0;
    EXPECT_TRUE(collector->GetStatus(counted));
    EXPECT_EQ(counted, source.size());

    ASSERT_TRUE(Control(false, error));
    EXPECT_EQ(error, 77u);
    EXPECT_FALSE(State().streaming);
    if (kind == TraceProbeKind::vrell) {
        EXPECT_EQ(State().command_words, (std::vector<std::uint32_t>{0xDEBDAB20, 0xDEBDAB21}));
    } else {
        EXPECT_EQ(State().written.back(), (std::array<std::uint32_t, 6>{0, 0, 4, 0, 0, 0}));
    }
    EXPECT_EQ(profiler_->Query(1), 0u);
    EXPECT_EQ(profiler_->Query(6), 0u);
    // Stopped, and left installed until the next start.
    EXPECT_EQ(target_->GetTraceDataCollector(), collector);
    EXPECT_FALSE(dynamic_cast<CKorvaTraceDataCollector&>(*collector).HasThread());

    EXPECT_EQ(FileText(raw_), Text(source));
    ExpectHeaderOfCore(raw_, *profiler_);
    const std::optional<std::string> dump = FileText(processed);
    ASSERT_TRUE(dump.has_value());
    // The dump's title line, then the header lines of the capture's registers.
    const std::string title = "# Korva Real Time data : ";
    EXPECT_EQ(dump->substr(0, title.size()), title);
    const std::size_t lineEnd = dump->find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string dumpHeader = profiler_->Snapshot().ToText("# ");
    EXPECT_EQ(dump->substr(lineEnd + 1, dumpHeader.size()), dumpHeader);
    EXPECT_GT(dump->size(), lineEnd + 1 + dumpHeader.size());

    // The next start makes a new collector and releases the old one.
    ASSERT_TRUE(Control(true, error));
    EXPECT_NE(target_->GetTraceDataCollector(), collector);
    EXPECT_EQ(collector.use_count(), 1);
    ASSERT_TRUE(Control(false, error));
}

// Stops while the stream still runs, under the registry's lock as a script's entry point holds
// it: the collector's thread goes on reading meanwhile (it never waits for that lock), and the
// stop, which waits for that thread to end, returns. Every capture's file holds what was
// counted, in the encoder's order.
TEST_P(TraceCapture, StopsWhileTheStreamRunsEndTheCollector) {
    const Bytes source = EncodedTrace(4 << 20);
    Make(Settings(GetParam(), source, 64));
    Configure();
    for (int capture = 0; capture < 12; ++capture) {
        std::uint32_t error = 0;
        ASSERT_TRUE(Control(true, error)) << capture;
        const std::shared_ptr<CTraceDataCollector> collector = target_->GetTraceDataCollector();
        ASSERT_NE(collector, nullptr);
        ASSERT_TRUE(Eventually([&] { return profiler_->Query(6) >= 1024; })) << capture;
        bool read = false;
        bool stopped = false;
        {
            const boost::shared_ptr<GlobalVrellLock> entry = registry_.LockRegistry();
            const std::uint32_t before = profiler_->Query(6);
            read =
                Eventually([&] { return profiler_->Query(6) > before; }, std::chrono::seconds(5));
            stopped = read && Control(false, error);
        }
        ASSERT_TRUE(read) << "the collector waits for the registry's lock, capture " << capture;
        ASSERT_TRUE(stopped) << capture;
        EXPECT_FALSE(State().streaming);
        EXPECT_FALSE(dynamic_cast<CKorvaTraceDataCollector&>(*collector).HasThread());
        std::uint64_t counted = 0;
        EXPECT_FALSE(collector->GetStatus(counted));
        EXPECT_LT(counted, source.size());
        const std::optional<std::string> raw = FileText(raw_);
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(raw->size(), counted) << capture;
        EXPECT_EQ(*raw, Text(source).substr(0, raw->size())) << capture;
    }
}

// A core target torn down while its collector still reads the thread ends the collector's
// thread before the thread goes.
TEST_P(TraceCapture, ATargetTornDownWhileCapturingEndsItsCollectorFirst) {
    const Bytes source = EncodedTrace(1 << 20);
    Make(Settings(GetParam(), source, 256));
    Configure();
    std::uint32_t error = 0;
    ASSERT_TRUE(Control(true, error));
    const std::shared_ptr<CTraceDataCollector> collector = target_->GetTraceDataCollector();
    ASSERT_NE(collector, nullptr);
    ASSERT_TRUE(Eventually([&] { return profiler_->Query(6) > 0; }));
    profiler_.reset();
    target_.reset();
    registry_.target = nullptr;
    EXPECT_FALSE(dynamic_cast<CKorvaTraceDataCollector&>(*collector).HasThread());
    std::uint64_t counted = 0;
    EXPECT_FALSE(collector->GetStatus(counted));
    EXPECT_GT(counted, 0u);
    EXPECT_LT(counted, source.size());
    // What was counted is in the file, in the encoder's order.
    const std::optional<std::string> raw = FileText(raw_);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(*raw, Text(source).substr(0, raw->size()));
    EXPECT_GE(raw->size(), counted);
}

INSTANTIATE_TEST_SUITE_P(Probes, TraceCapture,
                         ::testing::Values(TraceProbeKind::za_redad, TraceProbeKind::vrell),
                         [](const ::testing::TestParamInfo<TraceProbeKind>& info) {
                             return std::string(info.param == TraceProbeKind::vrell ? "Vrell"
                                                                                    : "ZaRedad");
                         });

// Settings the offered capture modes do not know, or a channel capture without a raw file,
// fail start and stop with their codes, before anything reaches the probe.
TEST_F(TraceCaptureChecks, UnknownModeAndMissingRawFileFailWithTheirCodes) {
    struct Case {
        std::array<std::uint32_t, 6> settings;
        bool rawFile;
        std::uint32_t code;
    };
    const Case cases[] = {
        {{0, 0, 4, 0, 0, 0}, false, Target::kNoRawFile},
        {{0, 1, 4, 0, 0, 0}, true, Target::kInvalidSourceDestination},
        {{0, 0, 1000, 0, 1, 0}, true, Target::kInvalidSourceDestination},
    };
    for (const Case& c : cases) {
        Make(Settings(TraceProbeKind::za_redad, EncodedTrace(1000), 0));
        if (c.rawFile) {
            Configure();
        }
        session_->device->WriteTraceConfig(c.settings);
        const std::size_t written = State().written.size();
        for (bool start : {true, false}) {
            std::uint32_t error = 77;
            EXPECT_FALSE(Control(start, error)) << c.code << start;
            EXPECT_EQ(error, c.code) << start;
        }
        EXPECT_EQ(State().written.size(), written) << c.code;
        EXPECT_FALSE(State().streaming);
        EXPECT_EQ(target_->GetTraceDataCollector(), nullptr) << c.code;
        TearDown();
    }
}

// The target's download takes the probe's buffer over channel 4 into the raw file and writes
// its own header beside it.
TEST_F(TraceCaptureChecks, DownloadWritesTheBufferAndTheTargetsHeader) {
    const Bytes source = EncodedTrace(50000);
    Make(Settings(TraceProbeKind::za_redad, source, 0));
    xq_testing::CaptureIntoBuffer(*session_->device);
    ASSERT_EQ(State().buffer_state, 3u);
    boost::shared_ptr<CRealTimeTraceConfiguration> configuration = profiler_->GetConfiguration();
    ASSERT_NE(configuration, nullptr);
    configuration->SetFileName(raw_);
    test_support::recording_progress progress;
    korva_profiler_targets::DownloadTraceData(*profiler_, configuration, 0x100, 0x8000, progress);
    const std::vector<xq_testing::FakeTraceDump> dumps = State().dumps;
    EXPECT_EQ(dumps, (std::vector<xq_testing::FakeTraceDump>{{0, 0, 0}, {4, 0x100, 0x8000}}));
    EXPECT_EQ(FileText(raw_), Text(Bytes(source.begin() + 0x100, source.begin() + 0x8100)));
    ExpectHeaderOfCore(raw_, *profiler_);
}

} // namespace
