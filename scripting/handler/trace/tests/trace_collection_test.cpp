// Real-time trace collection over a profiler of the tests' own: it keeps its configuration, its
// capture state and a log of what it was asked, as a thread's profiler does.

#include "scripting/handler/trace/trace_collection.h"

#include "foundation/tests/support/scratch_directory.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::TraceChoice;

// Drives the free functions that start, stop, download and report a trace collection against an
// in-memory profiler and configuration. A test sets the profiler's public fields to pose a
// hardware state, makes the call, then compares the log, whose order shows which requests were
// made before a refusal. The profiler hands out its configuration by shared pointer, so what a
// call stores there is visible to the test afterwards. Errors are turned into text so that the
// kind and the message are compared together.
class KeptConfiguration : public Scripting::RealTimeTraceConfiguration {
public:
    void SetRawFileName(const std::string& file) override { raw = file; }
    std::string RawFileName() const override { return raw; }
    void SetProcessedFileName(const std::string& file) override { processed = file; }
    std::string ProcessedFileName() const override { return processed; }
    std::uint32_t SourceDestination() const override { return destination; }
    void SetSourceDestination(std::uint32_t value) override { destination = value; }
    std::vector<TraceChoice> SourceDestinationChoices() const override { return choices; }

    std::string raw;
    std::string processed;
    std::uint32_t destination = 0;
    // The second value is 132072 in decimal, the form in which the log shows it.
    std::vector<TraceChoice> choices = {{"jtag", 4, 0}, {"ddr", 0x203e8, 0}};
};

// Answers from its fields and logs the requests that would change or fetch something; queries and
// polls leave no entry, so an expected log need not list them.
class KeptProfiler : public Scripting::TraceCollectionPeer {
public:
    bool SupportsRealTimeTrace() override { return supported; }
    std::uint32_t QueryFeature(std::uint32_t feature) override {
        return feature == 2 ? traceMemory : feature == 6 ? collectionProgress : 0;
    }
    std::shared_ptr<Scripting::RealTimeTraceConfiguration>
    GetRealTimeTraceConfiguration() override {
        return configuration;
    }
    void ApplyRealTimeTraceConfiguration(
        const std::shared_ptr<Scripting::RealTimeTraceConfiguration>&) override {
        // Logs the destination held by the kept configuration, not the argument, so a test without
        // a configuration must never get here: the pointer would be null.
        log.push_back("apply " + std::to_string(configuration->destination));
    }
    bool ControlCollection(const Scripting::CollectionControl& control,
                           std::uint32_t& error) override {
        // Logged before the outcome is decided, so a refused start or stop still leaves its entry.
        log.push_back(control.start ? "start" : "stop");
        error = refusal;
        // Success also needs profile type 9, so a caller passing another type fails here even with
        // no refusal set.
        return refusal == 0 && control.profileType == 9;
    }
    void PollTraceCapture(std::uint32_t& state, std::uint32_t& progress) override {
        state = captureState;
        progress = captured;
    }
    void DownloadTraceData(const std::shared_ptr<Scripting::RealTimeTraceConfiguration>&,
                           std::uint32_t first, std::uint32_t count,
                           const boost::shared_ptr<zel::progress>&) override {
        log.push_back("download " + std::to_string(first) + "+" + std::to_string(count));
    }
    bool ReadTraceConfig(Scripting::TraceSetupWords& words) override {
        words = setup;
        return setupReadable;
    }
    bool WriteTraceConfig(const Scripting::TraceSetupWords& words) override {
        // The words are kept, so a second write in the same call starts from what the first one
        // left.
        setup = words;
        log.push_back("setup " + std::to_string(words[0]) + " " + std::to_string(words[3]));
        return true;
    }

    bool supported = true;
    std::uint32_t traceMemory = 1;
    std::uint32_t collectionProgress = 0;
    std::shared_ptr<KeptConfiguration> configuration = std::make_shared<KeptConfiguration>();
    std::uint32_t refusal = 0;
    std::uint32_t captureState = 0;
    std::uint32_t captured = 0;
    bool setupReadable = true;
    // Sevens, so that a 0 or 1 in a logged setup shows the word was really written and not left as
    // it was.
    Scripting::TraceSetupWords setup = {7, 7, 7, 7, 7, 7};
    std::vector<std::string> log;
};

// Gives the kind and text of what the call raised, or a fixed phrase when it returned. An
// exception of another type passes through and fails the test.
std::string Raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const Scripting::ProfilerError& e) {
        return "ProfilerError " + e.message();
    } catch (const Scripting::InvalidArgError& e) {
        return "InvalidArgError " + e.argument_name();
    } catch (const Scripting::Error& e) {
        return "Error " + e.message();
    }
    return "nothing raised";
}

using Log = std::vector<std::string>;

TEST(TraceCollectionTest, StartChoosesTheDestinationAndTrigger) {
    KeptProfiler profiler;
    // Mode 0 leaves the choice to the hardware: with probe trace memory it takes 132072, without
    // it 4, as the jtag case below shows. The configuration is applied before the start is sent.
    Scripting::StartCollection(profiler, "raw.rtt", "out.rtt", false, 0);
    EXPECT_EQ(profiler.configuration->raw, "raw.rtt");
    EXPECT_EQ(profiler.log, (Log{"apply 132072", "start"}));

    // Mode 5: refused after the file names were stored.
    KeptProfiler refused;
    EXPECT_EQ(Raised([&] { Scripting::StartCollection(refused, "a", "b", false, 5); }),
              "InvalidArgError SourceDestinationMode");
    EXPECT_EQ(refused.configuration->processed, "b");
    EXPECT_TRUE(refused.log.empty());
    // Mode 3 is not among the hardware's choices.
    EXPECT_EQ(Raised([&] { Scripting::StartCollection(refused, "a", "b", false, 3); }),
              "InvalidArgError SourceDestinationMode");

    // A trigger without probe trace memory: refused after the configuration was applied.
    KeptProfiler jtag;
    jtag.traceMemory = 0;
    EXPECT_EQ(Raised([&] { Scripting::StartCollection(jtag, "a", "", true, 0); }),
              "Error Trigger events are not supported by trace hardware");
    EXPECT_EQ(jtag.log, (Log{"apply 4"}));

    // With a trigger no "start" is logged; the setup words are written instead. An idle capture
    // (0) needs one write, ending in 1. States 2 and 3 first write 0 and then 1, and states 1 and
    // 0xFFFFFFFF write nothing.
    const struct {
        std::uint32_t state;
        Log log;
    } triggers[] = {
        {0, {"apply 132072", "setup 0 1"}},
        {1, {"apply 132072"}},
        {2, {"apply 132072", "setup 0 0", "setup 0 1"}},
        {3, {"apply 132072", "setup 0 0", "setup 0 1"}},
        {0xFFFFFFFF, {"apply 132072"}},
    };
    for (const auto& c : triggers) {
        KeptProfiler triggered;
        triggered.captureState = c.state;
        Scripting::StartCollection(triggered, "a", "", true, 2);
        EXPECT_EQ(triggered.log, c.log) << c.state;
    }

    // The refusal code picks the message: 1 has its own text, while a code without one, such as
    // 77, gets the general text.
    KeptProfiler refusing;
    refusing.refusal = 1;
    EXPECT_EQ(Raised([&] { Scripting::StartCollection(refusing, "a", "", false, 1); }),
              "ProfilerError Failed to start collecting trace data");
    refusing.refusal = 77;
    EXPECT_EQ(Raised([&] { Scripting::StartCollection(refusing, "a", "", false, 1); }),
              "ProfilerError Unknown profiler error");

    // Without a configuration the start returns quietly, with nothing applied or started; an
    // unsupported profiler raises instead.
    KeptProfiler none;
    none.configuration.reset();
    Scripting::StartCollection(none, "a", "", false, 0);
    EXPECT_TRUE(none.log.empty());
    none.supported = false;
    EXPECT_EQ(Raised([&] { Scripting::StartCollection(none, "a", "", false, 0); }),
              "ProfilerError No profiler available");
}

TEST(TraceCollectionTest, DownloadsTakeTheLastUnitsCaptured) {
    test_support::scratch_directory scratch;
    // The count is cut to what was captured and taken from the end: 100 of 1000 starts at 900, 100
    // of 40 starts at 0 with 40. A count of 0 still makes the request, at the end of the capture.
    const struct {
        std::uint32_t count, captured;
        const char* download;
    } cases[] = {
        {100, 40, "download 0+40"},
        {100, 1000, "download 900+100"},
        {0, 1000, "download 1000+0"},
    };
    for (const auto& c : cases) {
        KeptProfiler profiler;
        profiler.captureState = 3;
        profiler.captured = c.captured;
        // Neither "runs" nor "one" is made by the test, so the download has to create both levels.
        const std::string raw = scratch.path() + "/runs/one/raw.rtt";
        Scripting::DownloadCollection(profiler, raw, "", c.count, nullptr);
        EXPECT_EQ(profiler.log, Log{c.download}) << c.count;
        struct stat status;
        ASSERT_EQ(stat((scratch.path() + "/runs/one").c_str(), &status), 0);
        // rwxrwx--- less what the process's file mode mask takes away.
        const mode_t mask = umask(0);
        // The mask can only be read by setting it, so the old one is put back at once. A mask of
        // 022 makes the expected mode 0750.
        umask(mask);
        EXPECT_EQ(status.st_mode & 0777, 0770u & ~mask);
    }
    KeptProfiler incomplete;
    incomplete.captureState = 2;
    EXPECT_EQ(Raised([&] { Scripting::DownloadCollection(incomplete, "r", "", 1, nullptr); }),
              "ProfilerError Cannot download data as data collection is not complete");
}

// Stopping a capture in state 3 also downloads all its units, from 0; in state 2 the stop is sent
// alone.
TEST(TraceCollectionTest, StopDownloadsACompleteCapture) {
    KeptProfiler profiler;
    profiler.captureState = 3;
    profiler.captured = 12;
    Scripting::StopCollection(profiler, nullptr);
    EXPECT_EQ(profiler.log, (Log{"stop", "download 0+12"}));

    KeptProfiler running;
    running.captureState = 2;
    Scripting::StopCollection(running, nullptr);
    EXPECT_EQ(running.log, Log{"stop"});

    KeptProfiler refusing;
    refusing.refusal = 2;
    EXPECT_EQ(Raised([&] { Scripting::StopCollection(refusing, nullptr); }),
              "ProfilerError Failed to stop collecting trace data");
}

TEST(TraceCollectionTest, ProgressFollowsTheCaptureState) {
    // With probe trace memory the capture state decides: 0 and 1 report 0, 2 and 3 report the
    // units captured, and 4 raises. Without it the state is not consulted, so state 9 does no harm
    // and feature 6 supplies the 17.
    const struct {
        std::uint32_t traceMemory, state;
        const char* result;
    } cases[] = {
        {1, 0, "0"},
        {1, 1, "0"},
        {1, 2, "55"},
        {1, 3, "55"},
        {1, 4, "ProfilerError No profiler available"},
        {0, 9, "17"},
    };
    for (const auto& c : cases) {
        KeptProfiler profiler;
        profiler.traceMemory = c.traceMemory;
        profiler.collectionProgress = 17;
        profiler.captureState = c.state;
        profiler.captured = 55;
        std::string result;
        const std::string raised =
            Raised([&] { result = std::to_string(Scripting::CollectionProgress(profiler)); });
        // The result is still empty if the call raised, so the error text is compared in its
        // place.
        EXPECT_EQ(raised == "nothing raised" ? result : raised, c.result) << c.state;
    }
    // The capture state is 0 here, which would report 0, so the error comes from the unreadable
    // setup alone.
    KeptProfiler unreadable;
    unreadable.setupReadable = false;
    EXPECT_EQ(Raised([&] { Scripting::CollectionProgress(unreadable); }),
              "ProfilerError No profiler available");
}

} // namespace
