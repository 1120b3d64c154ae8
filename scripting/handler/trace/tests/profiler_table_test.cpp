// The table of statistical profilers and the rule it enforces: one collecting thread per probe.
// The collector is the tests' own; it keeps its collecting state and what it was asked, as a
// sampling collector does.

#include "scripting/handler/trace/profiler_table.h"

#include "scripting/handler/trace/statistical_profiler.h"
#include "scripting/handler/trace/trace_references.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::ProfilerTable;
using Scripting::StatisticalProfilerImpl;

struct CollectorLog {
    std::vector<std::string> calls;
    bool collecting = false;
};

class KeptStateCollector : public Scripting::StatisticalCollector {
public:
    explicit KeptStateCollector(std::shared_ptr<CollectorLog> log) : log_(std::move(log)) {}

    void SetSetting(const std::string& name, std::uint64_t value) override {
        if (name != "CreateCoverageData") {
            throw Scripting::Error("unknown profiler setting '" + name + "'");
        }
        coverage_ = value;
    }
    Any GetSettings() const override { return Any::FromUInt64(coverage_); }
    void ProfileFromTraceFile(const std::string& file,
                              const boost::shared_ptr<zel::progress>&) override {
        log_->calls.push_back("file " + file);
    }
    void Start(std::uint32_t first, std::uint32_t second,
               const boost::shared_ptr<zel::progress>&) override {
        log_->calls.push_back("start " + std::to_string(first) + " " + std::to_string(second));
        log_->collecting = true;
        samples_ += 3;
    }
    void Stop(const boost::shared_ptr<zel::progress>&) override {
        log_->calls.push_back("stop");
        log_->collecting = false;
    }
    std::int32_t NumberOfSamplesCollected() const override { return samples_; }
    std::uint32_t NumberOfFunctionSamples() const override { return 0; }
    std::uint32_t NumberOfAddressSamples() const override { return 0; }
    std::uint32_t NumberOfLineSamples() const override { return 0; }
    Any ReadFunctionSamples(int, int) const override { return Any(); }
    Any ReadAddressSamples(int, int) const override { return Any(); }
    Any ReadLineSamples(int, int) const override { return Any(); }
    Any ReadLineCoverage() const override { return Any(); }
    Any ReadFunctionCoverage() const override { return Any(); }
    Any GetReferenceFrame(std::uint32_t index) const override { return Any::FromUInt32(index); }
    bool Collecting() const override { return log_->collecting; }

private:
    std::shared_ptr<CollectorLog> log_;
    std::uint64_t coverage_ = 0;
    std::int32_t samples_ = 0;
};

STPID Thread(const std::string& serial, std::uint16_t hardwareThread) {
    return STPID::ForThread(STPIDCore(VrellSerialNum(VrellSerialNum::XqSim, serial), 0, 0),
                            hardwareThread);
}

std::string RaisedText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Scripting::Error& e) {
        return e.message();
    }
    return "nothing raised";
}

class ProfilerTableTest : public ::testing::Test {
protected:
    // A profiler for the thread, entered into the table; its collector's log.
    std::shared_ptr<CollectorLog> Enter(const STPID& thread) {
        auto log = std::make_shared<CollectorLog>();
        auto profiler = std::make_shared<StatisticalProfilerImpl>(
            std::make_unique<KeptStateCollector>(log), thread, table, deferer);
        profilers[thread] = profiler;
        table.Insert(thread, profiler);
        return log;
    }

    ProfilerTable table;
    Scripting::DeferredError deferer;
    std::map<STPID, std::weak_ptr<StatisticalProfilerImpl>> profilers;
};

TEST_F(ProfilerTableTest, OneThreadOfAProbeCollectsAtATime) {
    const STPID first = Thread("0001", 0);
    const STPID second = Thread("0001", 1);
    const STPID otherProbe = Thread("0002", 0);
    auto firstLog = Enter(first);
    auto secondLog = Enter(second);
    auto otherLog = Enter(otherProbe);

    profilers[first].lock()->Start(5, 6, Any());
    EXPECT_TRUE(table.CollectingOnProbe(second));
    // A profiler's own collection does not count against it.
    EXPECT_FALSE(table.CollectingOnProbe(first));
    EXPECT_FALSE(table.CollectingOnProbe(otherProbe));

    EXPECT_EQ(RaisedText([&] { profilers[second].lock()->Start(1, 2, Any()); }),
              "Statistical Profiler is already collecting on a different hardware thread.");
    EXPECT_TRUE(secondLog->calls.empty());
    // Another probe's thread starts.
    profilers[otherProbe].lock()->Start(1, 2, Any());
    EXPECT_EQ(otherLog->calls, std::vector<std::string>{"start 1 2"});

    // A second start of the collecting profiler is the collector's to judge.
    profilers[first].lock()->Start(7, 8, Any());
    EXPECT_EQ(firstLog->calls, (std::vector<std::string>{"start 5 6", "start 7 8"}));

    profilers[first].lock()->Stop(Any());
    profilers[second].lock()->Start(1, 2, Any());
    EXPECT_EQ(secondLog->calls, std::vector<std::string>{"start 1 2"});
}

TEST_F(ProfilerTableTest, TraceFilesAreRefusedWhileAnyThreadOfTheProbeCollects) {
    const STPID first = Thread("0001", 0);
    const STPID second = Thread("0001", 1);
    auto firstLog = Enter(first);
    auto secondLog = Enter(second);
    const char* const refusal = "Statistical Profiler is already collecting data.";

    profilers[first].lock()->Start(0, 0, Any());
    EXPECT_EQ(RaisedText([&] { profilers[first].lock()->ProfileFromTraceFile("t.rtt", Any()); }),
              refusal);
    EXPECT_EQ(RaisedText([&] { profilers[second].lock()->ProfileFromTraceFile("t.rtt", Any()); }),
              refusal);
    profilers[first].lock()->Stop(Any());
    profilers[second].lock()->ProfileFromTraceFile("t.rtt", Any());
    EXPECT_EQ(secondLog->calls, std::vector<std::string>{"file t.rtt"});
}

TEST_F(ProfilerTableTest, RemovalStopsAndMarksOrErases) {
    const STPID thread = Thread("0001", 0);
    auto log = Enter(thread);
    profilers[thread].lock()->Start(0, 0, Any());
    EXPECT_TRUE(table.HoldsProfiler(thread));

    // The target went away: stopped, kept, no longer blocking a new profiler.
    EXPECT_TRUE(table.Remove(thread, false));
    EXPECT_FALSE(log->collecting);
    EXPECT_FALSE(table.HoldsProfiler(thread));
    Scripting::StatisticalProfilerReference kept(profilers[thread]);
    EXPECT_FALSE(kept.Collecting());
    EXPECT_EQ(kept.NumberOfSamplesCollected(), 3);

    // A replacement releases the old object: its reference raises from then on.
    Enter(thread);
    EXPECT_TRUE(table.HoldsProfiler(thread));
    EXPECT_EQ(RaisedText([&] { kept.Collecting(); }),
              "The statistical profiler has been destroyed.");

    Scripting::StatisticalProfilerReference current(profilers[thread]);
    EXPECT_TRUE(table.Remove(thread, true));
    EXPECT_FALSE(table.HoldsProfiler(thread));
    EXPECT_EQ(RaisedText([&] { current.GetSettings(); }),
              "The statistical profiler has been destroyed.");
    EXPECT_FALSE(table.Remove(thread, true));
    EXPECT_FALSE(table.Remove(thread, false));
}

TEST_F(ProfilerTableTest, SettingsAndReadsReachTheCollector) {
    const STPID thread = Thread("0001", 0);
    Enter(thread);
    Scripting::StatisticalProfilerReference reference(profilers[thread]);
    reference.SetSetting("CreateCoverageData", 1);
    EXPECT_EQ(Any::ToUInt64(reference.GetSettings()), 1u);
    EXPECT_EQ(RaisedText([&] { reference.SetSetting("Depth", 2); }),
              "unknown profiler setting 'Depth'");
    EXPECT_EQ(Any::ToUInt32(reference.GetReferenceFrame(4)), 4u);
}

} // namespace
