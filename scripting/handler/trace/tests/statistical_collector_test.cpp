// The statistical collector over a model comms whose channel 4 holds sample records: its thread
// drains the channel and counts what it decodes; Start, Stop and the destructor end and join the
// thread on every way out, and what ended the thread is logged on the progress.

#include "debug/tests/support/model_comms.h"
#include "foundation/log/logger.h"
#include "scripting/handler/trace/statistical_collector.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Scripting::StatisticalSampleCollector;

// The sampled thread's target: PC sampling requests are recorded, the channel is the model
// comms' channel 4, read under a lock so that the test may queue bytes meanwhile.
class CommsSamplingTarget : public Scripting::SamplingTarget {
public:
    struct Shared {
        std::mutex lock;
        xq_test::model_comms comms;
        std::vector<std::string> sampling;
        // The text a sampling request with this duration throws as std::runtime_error.
        std::uint32_t failingDuration = 0xFFFFFFFF;
    };

    explicit CommsSamplingTarget(Shared& shared) : shared_(shared) {}

    void SamplePC(std::uint32_t duration, std::uint32_t threads,
                  std::uint32_t oversamples) override {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.sampling.push_back("SamplePC " + std::to_string(duration) + " " +
                                   std::to_string(threads) + " " + std::to_string(oversamples));
        if (duration == shared_.failingDuration) {
            throw std::runtime_error("sampling refused");
        }
    }
    void DrainSamples() override {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.sampling.push_back("Drain");
        shared_.comms.channels[4].clear();
    }
    std::uint32_t ReadSamples(std::uint8_t* buffer, std::uint32_t size) override {
        std::lock_guard<std::mutex> hold(shared_.lock);
        std::uint32_t count = 0;
        return shared_.comms.ReadChannel(STPID(), 4, size, count, buffer, false, 5000) ? count : 0;
    }
    bool BigEndianSamples() override { return false; }
    Scripting::SampleFamily Family() override { return Scripting::SampleFamily::equals; }
    std::uint32_t AddressKind() override { return TargetAddress::kind_32; }

private:
    Shared& shared_;
};

// Counts addresses; raises from the collector thread when told to.
class TallyAttribution : public Scripting::SampleAttribution {
public:
    struct Shared {
        std::vector<std::uint64_t> addresses;
        bool cancel = false;
        bool raise = false;
        int finished = 0;
        // The coverage setting of each line processing.
        std::vector<bool> lineCoverage;
    };
    explicit TallyAttribution(Shared& shared) : shared_(shared) {}

    void CountSample(const TargetAddress& address) override {
        if (shared_.raise) {
            throw std::logic_error("attribution failed");
        }
        shared_.addresses.push_back(address.value);
    }
    void CountContextSample(const TargetAddress& address,
                            const Scripting::ReferenceFrame&) override {
        CountSample(address);
    }
    void Reset() override { shared_.addresses.clear(); }
    void Prepare(const boost::shared_ptr<zel::progress>&) override {
        if (shared_.cancel) {
            throw Scripting::cancelled_progress();
        }
    }
    void FinishFunctions() override { ++shared_.finished; }
    void ProcessLineInformation(bool coverage) override {
        shared_.lineCoverage.push_back(coverage);
    }
    std::uint32_t NumberOfFunctionSamples() const override { return 0; }
    std::uint32_t NumberOfAddressSamples() const override {
        return static_cast<std::uint32_t>(shared_.addresses.size());
    }
    std::uint32_t NumberOfLineSamples() const override { return 0; }
    Scripting::Any ReadFunctionSamples(int, int) const override { return {}; }
    Scripting::Any ReadAddressSamples(int, int) const override { return {}; }
    Scripting::Any ReadLineSamples(int, int) const override { return {}; }
    Scripting::Any ReadLineCoverage() const override { return Scripting::Any::FromString("lines"); }
    Scripting::Any ReadFunctionCoverage() const override { return {}; }
    Scripting::Any GetReferenceFrame(std::uint32_t) const override { return {}; }

private:
    Shared& shared_;
};

// A listed trace of a thread of the given processor kind.
class ListedTraces : public Scripting::TraceFileSource {
public:
    struct Shared {
        int kind = mips_kind;
        std::vector<MipsTraceSample> records;
        std::vector<std::string> loads;
        int closed = 0;
    };
    explicit ListedTraces(Shared& shared) : shared_(shared) {}

    int ProcessorKind() override { return shared_.kind; }
    void Load(const std::string& file, zel::progress&) override { shared_.loads.push_back(file); }
    MipsTraceSample Record(std::uint32_t index) override {
        return index < shared_.records.size() ? shared_.records[index] : MipsTraceSample();
    }
    void Close() override { ++shared_.closed; }

private:
    Shared& shared_;
};

// Keeps the texts logged; raises (a type that is no std::runtime_error) when a text is logged
// that it was told to raise at.
class RecordingProgress : public zel::progress {
public:
    std::vector<std::string> texts;
    std::string raiseAt;

    bool should_continue() const override { return true; }
    void set_percentage(double percent) override {
        texts.push_back("% " + std::to_string(static_cast<int>(percent)));
    }
    void enable_progress(bool) override {}

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        texts.push_back(text);
        if (!raiseAt.empty() && text == raiseAt) {
            throw std::logic_error("progress raised at " + text);
        }
    }
};

const std::vector<std::uint8_t> record = {'=', 0, 0x80, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0};

class StatisticalCollectorTest : public ::testing::Test {
protected:
    CommsSamplingTarget::Shared target;
    TallyAttribution::Shared tally;
    boost::shared_ptr<RecordingProgress> progress = boost::make_shared<RecordingProgress>();
    std::unique_ptr<StatisticalSampleCollector> collector =
        std::make_unique<StatisticalSampleCollector>(std::make_unique<CommsSamplingTarget>(target),
                                                     std::make_unique<TallyAttribution>(tally), 33);

    void Queue(std::size_t records) {
        std::lock_guard<std::mutex> hold(target.lock);
        auto& channel = target.comms.channels[4];
        for (std::size_t i = 0; i < records; ++i) {
            channel.insert(channel.end(), record.begin(), record.end());
        }
    }
    // Waits (with a generous bound) until the collector has counted the samples.
    void AwaitSamples(std::int32_t count) {
        for (int i = 0; i < 3000 && collector->NumberOfSamplesCollected() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(collector->NumberOfSamplesCollected(), count);
    }
    std::size_t ChannelHolds() {
        std::lock_guard<std::mutex> hold(target.lock);
        return target.comms.channels[4].size();
    }
    std::vector<std::string> Sampling() {
        std::lock_guard<std::mutex> hold(target.lock);
        return target.sampling;
    }
};

TEST_F(StatisticalCollectorTest, TheThreadCountsWhatTheChannelHoldsUntilStop) {
    // Bytes from before the start are drained.
    Queue(3);
    collector->Start(1000, 2, progress);
    EXPECT_TRUE(collector->Collecting());
    EXPECT_TRUE(collector->HasCollectorThread());
    EXPECT_EQ(progress->texts, (std::vector<std::string>{"Processing the function information",
                                                         "Flushing old profile information", "% 50",
                                                         "Starting collector thread", "% 65",
                                                         "Starting collection", "% 80", "% 100"}));
    // Ten records and a record's worth after them, so that the tenth is decoded.
    Queue(11);
    AwaitSamples(11 - 1);
    progress->texts.clear();
    collector->Stop(progress);
    EXPECT_FALSE(collector->Collecting());
    EXPECT_FALSE(collector->HasCollectorThread());
    EXPECT_EQ(tally.finished, 1);
    EXPECT_EQ(tally.addresses, std::vector<std::uint64_t>(10, 0x80000100u));
    // Thread index 33 is sampled with the mask of thread 1.
    EXPECT_EQ(Sampling(), (std::vector<std::string>{"SamplePC 0 2 0", "Drain", "SamplePC 1000 2 2",
                                                    "SamplePC 0 2 0"}));
    EXPECT_EQ(progress->texts,
              (std::vector<std::string>{"Stopping collection", "Stopping collector thread",
                                        "Processing function information",
                                        "Processing line information"}));
    // A stopped collector's Stop does nothing and logs nothing.
    progress->texts.clear();
    collector->Stop(progress);
    EXPECT_TRUE(progress->texts.empty());
    EXPECT_EQ(Sampling().size(), 4u);
}

TEST_F(StatisticalCollectorTest, StartWhileCollectingStopsTheCollectionFirst) {
    collector->Start(10, 0, progress);
    Queue(3);
    AwaitSamples(2);
    progress->texts.clear();
    collector->Start(20, 0, progress);
    ASSERT_GE(progress->texts.size(), 2u);
    EXPECT_EQ(progress->texts[0], "Stopping collection");
    EXPECT_EQ(tally.finished, 1);
    // The new collection counts from nothing.
    EXPECT_EQ(collector->NumberOfSamplesCollected(), 0);
    EXPECT_TRUE(collector->Collecting());
    collector->Stop(progress);
}

TEST_F(StatisticalCollectorTest, ANewCollectionDropsTheCutOffRecordOfTheLast) {
    collector->Start(10, 0, progress);
    // A record, then the first six bytes (its PC whole) of a record of another PC: the channel's
    // last read of the collection.
    const std::vector<std::uint8_t> cut = {'=', 0, 0x80, 0x00, 0x02, 0x00};
    Queue(1);
    {
        std::lock_guard<std::mutex> hold(target.lock);
        auto& channel = target.comms.channels[4];
        channel.insert(channel.end(), cut.begin(), cut.end());
    }
    AwaitSamples(1);
    collector->Stop(progress);
    collector->Start(10, 0, progress);
    // Two whole records: the first is decoded, and nothing of the cut one.
    Queue(2);
    AwaitSamples(1);
    collector->Stop(progress);
    EXPECT_EQ(tally.addresses, std::vector<std::uint64_t>{0x80000100u});
}

TEST_F(StatisticalCollectorTest, EveryFailedStartLeavesNoThread) {
    // A progress raising after the thread started, with a type no sampling error has.
    progress->raiseAt = "Starting collection";
    EXPECT_THROW(collector->Start(10, 0, progress), std::logic_error);
    EXPECT_FALSE(collector->Collecting());
    EXPECT_FALSE(collector->HasCollectorThread());

    // The starting request refused: logged, and the thread stopped.
    progress->raiseAt.clear();
    progress->texts.clear();
    target.failingDuration = 10;
    EXPECT_THROW(collector->Start(10, 0, progress), std::runtime_error);
    EXPECT_FALSE(collector->Collecting());
    EXPECT_FALSE(collector->HasCollectorThread());
    EXPECT_EQ(progress->texts.at(progress->texts.size() - 2), "sampling refused");
    EXPECT_EQ(progress->texts.back(), "Stopping collector thread");

    // A cancel while the tables are built: quiet, idle, no thread.
    progress->texts.clear();
    tally.cancel = true;
    collector->Start(5, 0, progress);
    EXPECT_FALSE(collector->Collecting());
    EXPECT_FALSE(collector->HasCollectorThread());
    EXPECT_EQ(progress->texts, (std::vector<std::string>{"Processing the function information",
                                                         "Stopping collector thread",
                                                         "user canceled load...", "% 100"}));
}

TEST_F(StatisticalCollectorTest, WhatEndedTheThreadIsLoggedAtTheJoin) {
    collector->Start(10, 0, progress);
    tally.raise = true;
    Queue(2);
    // The thread ends on the first record; Stop still joins it.
    for (int i = 0; i < 3000 && !Sampling().empty() && ChannelHolds() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    progress->texts.clear();
    collector->Stop(progress);
    EXPECT_FALSE(collector->HasCollectorThread());
    EXPECT_EQ(progress->texts.at(2), "The collector thread ended with: attribution failed");
}

TEST_F(StatisticalCollectorTest, TheDestructorStopsARunningCollection) {
    collector->Start(10, 0, progress);
    collector.reset();
    EXPECT_EQ(Sampling().back(), "SamplePC 0 2 0");
}

TEST_F(StatisticalCollectorTest, StopFoldsLinesWithTheCoverageSetting) {
    collector->SetSetting("CreateCoverageData", 1);
    collector->Start(10, 0, progress);
    collector->Stop(progress);
    collector->SetSetting("CreateCoverageData", 0);
    collector->Start(10, 0, progress);
    collector->Stop(progress);
    EXPECT_EQ(tally.lineCoverage, (std::vector<bool>{true, false}));
    const std::vector<std::string> ends(progress->texts.end() - 3, progress->texts.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"Stopping collector thread",
                                              "Processing function information",
                                              "Processing line information"}));
}

TEST_F(StatisticalCollectorTest, TraceFilesCountTheirPcRecordsOnMipsThreadsAlone) {
    ListedTraces::Shared traces;
    auto sample = [](std::uint32_t kind, std::uint64_t address) {
        MipsTraceSample s;
        s.kind = kind;
        s.address = address;
        s.index = 0;
        return s;
    };
    // A pc, a mode change (no PC), an instruction, a performance counter (no PC), and a record
    // past the empty one that ends the walk.
    traces.records = {sample(1, 0x80001000),  sample(22, 0x80001004), sample(2, 0x180001008),
                      sample(26, 0x8000100c), MipsTraceSample(),      sample(1, 0x80001010)};
    StatisticalSampleCollector traced(std::make_unique<CommsSamplingTarget>(target),
                                      std::make_unique<TallyAttribution>(tally), 0,
                                      std::make_unique<ListedTraces>(traces));
    traced.ProfileFromTraceFile("capture.rtt", progress);
    EXPECT_EQ(tally.addresses, (std::vector<std::uint64_t>{0x80001000, 0x80001008}));
    EXPECT_EQ(traced.NumberOfSamplesCollected(), 2);
    EXPECT_EQ(traces.loads, std::vector<std::string>{"capture.rtt"});
    EXPECT_EQ(traces.closed, 1);
    EXPECT_EQ(tally.lineCoverage, std::vector<bool>{false});
    EXPECT_EQ(progress->texts, (std::vector<std::string>{"Processing the function information",
                                                         "Processing trace samples ",
                                                         "Processing function information",
                                                         "Processing line information"}));
    // No sampling was asked for and no thread started.
    EXPECT_EQ(Sampling(), std::vector<std::string>{});
    EXPECT_FALSE(traced.HasCollectorThread());

    // On another core the text alone; the results stay.
    traces.kind = 3;
    progress->texts.clear();
    traced.ProfileFromTraceFile("other.rtt", progress);
    EXPECT_EQ(
        progress->texts,
        std::vector<std::string>{"Load from trace file is only supported for MIPS based targets"});
    EXPECT_EQ(traced.NumberOfSamplesCollected(), 2);
    EXPECT_EQ(tally.addresses.size(), 2u);
    EXPECT_EQ(traces.loads.size(), 1u);
}

TEST_F(StatisticalCollectorTest, TheOneSettingAndItsCoverage) {
    EXPECT_THROW(collector->SetSetting("createcoveragedata", 1), std::runtime_error);
    try {
        collector->SetSetting("createcoveragedata", 1);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unknown profiler setting 'createcoveragedata'");
    }
    EXPECT_EQ(collector->ReadLineCoverage().size(), 0u);
    collector->SetSetting("CreateCoverageData", 0x100000000ull);
    EXPECT_TRUE(collector->CreatesCoverage());
    EXPECT_EQ(Scripting::Any::ToString(collector->ReadLineCoverage()), "lines");
    const Scripting::Any settings = collector->GetSettings();
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(Scripting::Any::ToString(settings.get_element(0).get_element(0)),
              "CreateCoverageData");
}

} // namespace
