/*
 * Encodes captures with a model encoder, loads them through the engine and compares the result
 * with what the encoder says should be stored. Encode returns both the file's bytes and the
 * expected samples per thread; the bytes go into a scratch directory, and the store writes its own
 * files beside them. The samples are checked twice, through the store's calls and by reading those
 * files back, which needs a Flush in between. The remaining tests cover the choice of event
 * handler, the thread table, failed and cancelled loads, and input from a pipe.
 */
#include "debug/trace/mips_real_time_trace_data.h"

#include <gtest/gtest.h>

#include "foundation/log/logger.h"
#include "foundation/tests/support/scratch_directory.h"
#include "mips_rtt_encoder.h"
#include "scripting/values/script_error.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace rtt = mips_rtt_stand_in;

// Every message and percentage, and a stop after a number of continue questions.
class recording_progress : public zel::progress {
public:
    // A negative count never stops the load; otherwise that many questions are answered yes and
    // the next one no, so 3 stops at the fourth.
    explicit recording_progress(int continues = -1) : continues_(continues) {}
    bool should_continue() const override {
        ++questions;
        return continues_ < 0 || questions <= continues_;
    }
    int level() const override { return zel::log_level::debug; }
    void set_percentage(double percent) override { percentages.push_back(percent); }
    void enable_progress(bool) override {}

    struct Message {
        int level;
        std::string tag, text;
    };
    std::vector<Message> messages;
    std::vector<double> percentages;
    // Counts refused questions too, and is mutable because should_continue is const.
    mutable int questions = 0;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        messages.push_back({level, tag, text});
    }

private:
    int continues_;
};

// Both callbacks hold their values by copy, so the engine may call them long after this function's
// locals are gone.
CMipsRealTimeTraceData::ThreadOs Os(std::uint32_t kind, VersionRecord version) {
    COSInfo info;
    info.osKind = kind;
    return {[info] { return info; }, [version] { return version; }};
}

VersionRecord Unknown() {
    return VersionRecord(0, 0, 0, 0, "unknown");
}

// A file that cannot be opened reads as empty, so a missing store file shows up as a wrong size in
// the checks that follow.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copies the bytes because the offset need not suit T's alignment. The caller must make sure that
// offset plus the size of T lies within the string.
template <typename T>
T At(const std::string& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A loop of nine instructions: the addresses rise by 4 from the base to base + 0x20, and the step
// back of 0x20 then returns to the base. Entry 9 therefore equals entry 0.
std::vector<std::uint64_t> Pcs(std::size_t count) {
    std::vector<std::uint64_t> pcs;
    std::uint64_t pc = 0xFFFFFFFF80001000ull;
    for (std::size_t i = 0; i < count; ++i) {
        pcs.push_back(pc);
        pc = i % 9 == 8 ? pc - 0x20 : pc + 4;
    }
    return pcs;
}

// The store's files as a second path: each thread's index file names the all-samples records
// (48 bytes, host order) that must equal the model's samples of the thread.
void ExpectFilesHoldTheModel(const std::string& base, const rtt::Encoded& encoded,
                             const std::string& what) {
    const std::string all = ReadFile(base + ".all_samples");
    std::size_t total = 0;
    for (std::size_t t = 0; t < encoded.stored.size(); ++t) {
        const std::vector<rtt::Stored>& expected = encoded.stored[t];
        // A thread without samples is skipped before its index file is read, so no such file is
        // required.
        if (expected.empty()) {
            continue;
        }
        const std::string indexes = ReadFile(base + "." + std::to_string(t) + "_samples");
        // One four-byte index for each sample. A failed ASSERT leaves only this helper, and the
        // calling test goes on.
        ASSERT_EQ(indexes.size(), 4 * expected.size()) << what << " thread " << t;
        for (std::size_t s = 0; s < expected.size(); ++s) {
            const auto index = At<std::uint32_t>(indexes, 4 * s);
            // Must hold before the record is read, since At does no range check of its own.
            ASSERT_LT(48 * std::size_t{index}, all.size()) << what;
            const std::size_t at = 48 * std::size_t{index};
            const rtt::Stored& e = expected[s];
            EXPECT_EQ(At<std::uint64_t>(all, at), e.frame) << what << " " << t << ":" << s;
            EXPECT_EQ(At<std::uint64_t>(all, at + 8), e.address) << what << " " << t << ":" << s;
            EXPECT_EQ(At<std::uint64_t>(all, at + 16), e.data) << what << " " << t << ":" << s;
            EXPECT_EQ(At<std::uint32_t>(all, at + 24), e.kind) << what << " " << t << ":" << s;
            EXPECT_EQ(At<std::uint32_t>(all, at + 32), e.task) << what << " " << t << ":" << s;
            // Each record repeats its own position in the file, so a record written to the wrong
            // place is caught even if its other fields match.
            EXPECT_EQ(At<std::uint32_t>(all, at + 36), index) << what;
            EXPECT_EQ(At<std::int32_t>(all, at + 40), -1) << what;
            EXPECT_EQ(At<std::uint32_t>(all, at + 44), 0u) << what;
        }
        total += expected.size();
    }
    // The threads' samples together must account for the whole file, so a record that no thread
    // refers to fails here.
    EXPECT_EQ(all.size(), 48 * total) << what;
}

struct Scenario {
    const char* name;
    std::uint32_t version;
    bool header;
    char endian;
    VersionRecord os;
    // Whether the encoder uses the newer Ulvix encoding. With an unknown OS it follows the file
    // version, new from 2 on; a known Ulvix version overrides that, so 2.0.1 is new in a version 1
    // file and 1.3 is old in a version 2 file.
    bool newer;
    // Handed to the encoder, whose model then decides which samples are still expected; 0 in the
    // rows with a complete last record.
    std::uint32_t cut;
};

// Runs each scenario in its own scratch directory, because a load fails when store files of the
// same name exist already.
TEST(MipsRealTimeTraceData, LoadsEachThreadsSamplesAsTheEncoderWroteThem) {
    const Scenario scenarios[] = {
        {"no header", 0, false, 'B', Unknown(), false, 0},
        {"version 0 header", 0, true, 'L', Unknown(), false, 0},
        {"version 1", 1, true, 'B', Unknown(), false, 0},
        {"version 1 Ulvix 2.0.1", 1, true, 'B', VersionRecord(2, 0, 1, 0, "Ulvix"), true, 0},
        {"version 2", 2, true, 'L', Unknown(), true, 0},
        {"version 2 Ulvix 1.3", 2, true, 'B', VersionRecord(1, 3, 0, 0, "Ulvix"), false, 0},
        {"version 1 short last", 1, true, 'B', Unknown(), false, 13},
        {"version 2 short last", 2, true, 'B', Unknown(), true, 30},
        {"version 2 shorter last", 2, true, 'B', Unknown(), true, 7},
    };
    const std::vector<std::uint64_t> pcs = Pcs(400);
    for (const Scenario& s : scenarios) {
        test_support::scratch_directory scratch;
        rtt::Scenario scenario;
        scenario.version = s.version;
        scenario.header = s.header;
        scenario.endian = s.endian;
        // Two TCs of a core, a second core, and a thread that shares the first's core and TC
        // with another ASID.
        scenario.threads = {{0, 0, 3}, {0, 1, 3}, {1, 0, 9}, {0, 0, 200}};
        scenario.chunk = 7;
        scenario.modeEvery = 23;
        scenario.counterEvery = 5;
        scenario.ulvixEvery = 17;
        scenario.newEncoding = s.newer;
        scenario.cut = s.cut;
        const rtt::Encoded encoded = rtt::Encode(scenario, pcs);
        const std::string file = scratch.path() + "capture.rtt";
        WriteFile(file, encoded.bytes);

        // The OS kind is 0 throughout, so only the version record and the file version differ
        // between the rows.
        CMipsRealTimeTraceData engine(Os(0, s.os));
        MipsTraceSampleStore store;
        recording_progress progress;
        ASSERT_EQ(engine.LoadTraceFile(file, progress, store), "") << s.name;
        EXPECT_EQ(engine.FileVersion(), s.version) << s.name;
        EXPECT_EQ(engine.Path(), file);
        ASSERT_EQ(engine.ThreadCount(), encoded.stored.size()) << s.name;
        // The store has vectors up to the last thread that stored a sample.
        std::size_t withSamples = 0;
        for (std::size_t t = 0; t < encoded.stored.size(); ++t) {
            // Threads at the end without samples do not count, but an empty one between others
            // does: sizes 3, 0, 2, 0 give 3.
            withSamples = encoded.stored[t].empty() ? withSamples : t + 1;
        }
        ASSERT_EQ(store.ThreadCount(), withSamples) << s.name;
        for (std::uint32_t t = 0; t < withSamples; ++t) {
            const std::vector<rtt::Stored>& expected = encoded.stored[t];
            MipsTraceSampleStore::IndexVector* samples = store.ThreadSamples(t);
            ASSERT_NE(samples, nullptr);
            ASSERT_EQ(samples->Count(), static_cast<std::int64_t>(expected.size())) << s.name;
            for (std::uint32_t i = 0; i < expected.size(); ++i) {
                // Two steps: the thread's vector maps its i-th sample to an index over all
                // threads, and the store looks the sample up by that index.
                const MipsTraceSample got = store.SampleAt(samples->At(i));
                EXPECT_EQ(got.frame, expected[i].frame) << s.name << " " << t << ":" << i;
                EXPECT_EQ(got.address, expected[i].address) << s.name << " " << t << ":" << i;
                EXPECT_EQ(got.asid, expected[i].task) << s.name << " " << t << ":" << i;
                // The event text comes from the engine and not the store, so it must be asked of
                // the engine that did the load.
                EXPECT_EQ(engine.DescribeEvent(t, got), expected[i].event)
                    << s.name << " " << t << ":" << i;
            }
        }
        // The files are read through separate streams next, so everything the store still holds in
        // memory has to be written out first.
        store.Flush();
        ExpectFilesHoldTheModel(file, encoded, s.name);

        // The messages: what is processed, and the byte order only for a non-zero version.
        std::vector<std::string> texts;
        for (const auto& m : progress.messages) {
            EXPECT_EQ(m.level, 20);
            EXPECT_EQ(m.tag, "");
            texts.push_back(m.text);
        }
        std::vector<std::string> expected{"processing '" + file + "'"};
        // A version 0 file gives no byte order message even when it has a header, as the second
        // scenario does.
        if (s.version != 0) {
            expected.push_back(std::string("Trace data is ") +
                               (s.endian == 'L' ? "little" : "big") + " endian, file version " +
                               std::to_string(s.version));
        }
        EXPECT_EQ(texts, expected) << s.name;
        // 0 first, 100 last, and a step for each 32nd of the file between.
        ASSERT_GE(progress.percentages.size(), 2u);
        EXPECT_EQ(progress.percentages.front(), 0.0);
        EXPECT_EQ(progress.percentages.back(), 100.0);
        // The range leaves room for steps that do not fall exactly on a 32nd of the file.
        EXPECT_GE(progress.percentages.size(), 31u) << s.name;
        EXPECT_LE(progress.percentages.size(), 35u) << s.name;
        // One question goes with each step; the opening 0 and the closing 100 ask none.
        EXPECT_EQ(static_cast<std::size_t>(progress.questions), progress.percentages.size() - 2);
    }
}

// Without Ulvix on the thread, no word is consumed: every user trace sample is stored.
TEST(MipsRealTimeTraceData, OtherOperatingSystemsKeepEveryUserTraceSample) {
    test_support::scratch_directory scratch;
    rtt::Scenario scenario;
    scenario.version = 2;
    scenario.ulvixEvery = 4;
    const rtt::Encoded encoded = rtt::Encode(scenario, Pcs(60));
    const std::string file = scratch.path() + "linux.rtt";
    WriteFile(file, encoded.bytes);
    std::size_t userTrace = 0;
    std::size_t kept = 0;
    for (const rtt::Record& r : encoded.records) {
        // Counter records are left out of the kept count because they are never stored as samples,
        // whatever the OS.
        userTrace += r.kind == rtt::kUserTraceKind;
        kept += r.kind != rtt::kCounterKind;
    }
    // Without enough user trace records the comparisons below would pass and prove nothing.
    ASSERT_GT(userTrace, 20u);
    for (const std::uint32_t kind : {1u, 2u, 9u}) {
        CMipsRealTimeTraceData engine(Os(kind, Unknown()));
        MipsTraceSampleStore store;
        zel::null_progress progress;
        ASSERT_EQ(engine.LoadTraceFile(file, progress, store), "");
        EXPECT_EQ(engine.EventHandler(), nullptr);
        EXPECT_EQ(store.SampleCount(), kept);
        // Clears the way for the next load of the same file, which would otherwise fail to create
        // them. The capture has one thread, so these two are all there are.
        std::remove((file + ".all_samples").c_str());
        std::remove((file + ".0_samples").c_str());
    }
    // Ulvix 2's kind consumes them as an unknown OS does.
    CMipsRealTimeTraceData engine(Os(4, Unknown()));
    MipsTraceSampleStore store;
    zel::null_progress progress;
    ASSERT_EQ(engine.LoadTraceFile(file, progress, store), "");
    EXPECT_NE(engine.EventHandler(), nullptr);
    EXPECT_EQ(store.SampleCount(), encoded.stored[0].size());
    // Strictly fewer than the other kinds keep, which shows that the handler really consumed some
    // words.
    EXPECT_LT(encoded.stored[0].size(), kept);
}

TEST(MipsRealTimeTraceData, ModeRecordsAndTheThreadTable) {
    test_support::scratch_directory scratch;
    rtt::Scenario scenario;
    scenario.version = 1;
    // Core, TC and ASID of each thread. The first and third share a core and the first two an
    // ASID, so no single field is enough to tell the threads apart.
    scenario.threads = {{2, 1, 7}, {0, 0, 7}, {2, 0, 5}};
    scenario.modeEvery = 10;
    const rtt::Encoded encoded = rtt::Encode(scenario, Pcs(50));
    const std::string file = scratch.path() + "modes.rtt";
    WriteFile(file, encoded.bytes);
    CMipsRealTimeTraceData engine(Os(0, Unknown()));
    MipsTraceSampleStore store;
    zel::null_progress progress;
    ASSERT_EQ(engine.LoadTraceFile(file, progress, store), "");
    // Thread indexes in order of first appearance; a key seen again keeps its index, a new one
    // gets the next.
    MipsTraceSample sample;
    sample.asid = 7;
    // The core sits from bit 24 and the TC from bit 16, so with ASID 7 this is the key of the
    // first thread: core 2, TC 1.
    sample.attributes = (2u << 24) | (1u << 16);
    EXPECT_EQ(engine.ThreadIndexOf(sample), 0u);
    sample.attributes = (2u << 24);
    sample.asid = 5;
    EXPECT_EQ(engine.ThreadIndexOf(sample), 2u);
    sample.asid = 6;
    // Core 2, TC 0 with ASID 6 is a new key, so the lookup itself adds a fourth thread.
    EXPECT_EQ(engine.ThreadIndexOf(sample), 3u);
    // The context records of each thread are its init mode and mode change records in order.
    for (std::uint32_t t = 0; t < 3; ++t) {
        std::vector<std::uint64_t> modes;
        for (const rtt::Stored& s : encoded.stored[t]) {
            if (s.kind == rtt::kInitModeKind || s.kind == rtt::kModeChangeKind) {
                modes.push_back(s.data);
            }
        }
        const std::vector<ContextRecord>* records = engine.ContextRecords(t);
        ASSERT_NE(records, nullptr);
        std::vector<std::uint64_t> got;
        for (const ContextRecord& r : *records) {
            got.push_back(r.data);
            // The sample index in a context record counts over the whole store and not within the
            // thread, so it goes straight to SampleAt.
            EXPECT_EQ(store.SampleAt(r.sampleIndex).data, r.data);
            EXPECT_EQ(store.SampleAt(r.sampleIndex).frame, r.frame);
        }
        EXPECT_EQ(got, modes) << t;
        std::uint64_t data = 0;
        std::uint64_t frame = 0;
        ASSERT_TRUE(engine.LastContextRecord(t, data, frame));
        EXPECT_EQ(data, modes.back());
    }
    std::uint64_t data = 0;
    std::uint64_t frame = 0;
    // Index 3 exists only through the lookup above and has no context records, so there is no last
    // one to return.
    EXPECT_FALSE(engine.LastContextRecord(3, data, frame));
    // Reset empties the store that the load was given along with the engine's own threads and
    // context records, but keeps the file version and the path.
    engine.Reset();
    EXPECT_EQ(store.ThreadCount(), 0u);
    EXPECT_EQ(store.SampleCount(), 0u);
    EXPECT_EQ(engine.ThreadCount(), 0u);
    EXPECT_FALSE(engine.LastContextRecord(0, data, frame));
    EXPECT_EQ(engine.FileVersion(), 1u);
    EXPECT_EQ(engine.Path(), file);
}

// Joins the message and the argument name with a bar; the texts expected below end in the bar
// because the argument name is empty. Exceptions of other types pass through and fail the test.
std::string RaisedText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Scripting::InvalidArgError& error) {
        return error.message() + "|" + error.argument_name();
    }
    return "no error";
}

TEST(MipsRealTimeTraceData, FilesThatCannotBeOpenedOrMadeFailTheLoadNamingThem) {
    test_support::scratch_directory scratch;
    rtt::Scenario scenario;
    scenario.threads = {{0, 0, 1}, {0, 1, 1}};
    const rtt::Encoded encoded = rtt::Encode(scenario, Pcs(30));
    const std::string file = scratch.path() + "twice.rtt";
    WriteFile(file, encoded.bytes);
    CMipsRealTimeTraceData engine(Os(0, Unknown()));
    MipsTraceSampleStore store;
    zel::null_progress progress;
    EXPECT_EQ(
        RaisedText([&] { engine.LoadTraceFile(scratch.path() + "absent.rtt", progress, store); }),
        "Real Time Trace : Failed to open " + scratch.path() + "absent.rtt|");
    ASSERT_EQ(engine.LoadTraceFile(file, progress, store), "");
    const std::uint64_t first = store.SampleCount();
    EXPECT_EQ(first, encoded.stored[0].size() + encoded.stored[1].size());
    // Loaded again beside the first load's files: the store files exist already.
    EXPECT_EQ(RaisedText([&] { engine.LoadTraceFile(file, progress, store); }),
              "Real Time Trace : Failed to create " + file + ".all_samples|");
    EXPECT_EQ(store.SampleCount(), 0u);
    EXPECT_EQ(store.ThreadCount(), 0u);
    EXPECT_EQ(engine.ThreadCount(), 0u);
    // The first load's files are untouched.
    EXPECT_EQ(ReadFile(file + ".all_samples").size(), 48 * first);
    // A thread's file that is in the way.
    std::remove((file + ".all_samples").c_str());
    std::remove((file + ".0_samples").c_str());
    EXPECT_EQ(RaisedText([&] { engine.LoadTraceFile(file, progress, store); }),
              "Real Time Trace : Failed to create " + file + ".1_samples|");
    EXPECT_EQ(store.SampleCount(), 0u);
}

// A cancelled load returns its text instead of raising an error, and leaves neither samples nor
// threads behind.
TEST(MipsRealTimeTraceData, ACancelledLoadLeavesTheEngineReset) {
    test_support::scratch_directory scratch;
    rtt::Scenario scenario;
    const rtt::Encoded encoded = rtt::Encode(scenario, Pcs(3000));
    const std::string file = scratch.path() + "cancel.rtt";
    WriteFile(file, encoded.bytes);
    CMipsRealTimeTraceData engine(Os(0, Unknown()));
    MipsTraceSampleStore store;
    recording_progress progress(3);
    EXPECT_EQ(engine.LoadTraceFile(file, progress, store), "User Cancelled");
    EXPECT_EQ(progress.questions, 4);
    EXPECT_EQ(store.SampleCount(), 0u);
    EXPECT_EQ(store.ThreadCount(), 0u);
    EXPECT_EQ(engine.ThreadCount(), 0u);
    // Four 32nds of the file were read, and the percentages say so.
    ASSERT_EQ(progress.percentages.size(), 5u);
    // Four 32nds are 12.5 percent; the bounds, 9.375 and 15.625, allow one 32nd either way.
    EXPECT_GT(progress.percentages.back(), 300.0 / 32);
    EXPECT_LT(progress.percentages.back(), 500.0 / 32);
}

// A trace read from a pipe has no size to measure: it loads whole, its progress reads as done
// from the first step on.
TEST(MipsRealTimeTraceData, ATraceFromAPipeLoadsWhole) {
    test_support::scratch_directory scratch;
    rtt::Scenario scenario;
    scenario.ulvixEvery = 9;
    const rtt::Encoded encoded = rtt::Encode(scenario, Pcs(200));
    const std::string pipe = scratch.path() + "pipe.rtt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for writing waits until a reader opens it, so the write needs its own thread;
    // on the test's thread it would block before the load could start.
    std::thread writer([&] { WriteFile(pipe, encoded.bytes); });
    CMipsRealTimeTraceData engine(Os(0, Unknown()));
    MipsTraceSampleStore store;
    recording_progress progress;
    const std::string message = engine.LoadTraceFile(pipe, progress, store);
    // Joined before any check, because an ASSERT that returned early would destroy a thread still
    // joinable and end the whole program.
    writer.join();
    EXPECT_EQ(message, "");
    ASSERT_EQ(store.ThreadCount(), 1u);
    EXPECT_EQ(store.SampleCount(), encoded.stored[0].size());
    store.Flush();
    // The store's files take their names from the pipe's path and are ordinary files that can be
    // read back.
    ExpectFilesHoldTheModel(pipe, encoded, "pipe");
    ASSERT_GE(progress.percentages.size(), 2u);
    EXPECT_EQ(progress.percentages.front(), 0.0);
    for (std::size_t i = 1; i < progress.percentages.size(); ++i) {
        EXPECT_EQ(progress.percentages[i], 100.0) << i;
    }
}

} // namespace
