// RAW trace files written by the trace encoder from scripted flows, each profiled through the
// event history into the profile the flow must give, worked out by hand: calls and counter 1
// (the time counter, advanced by tag records) per call path, task names and hits. And the
// files that fail with each result code.

#include "debug/profilers/trace_profile/korva_raw_trace_profiler.h"

#include "debug/comms/description_head.h"
#include "debug/interfaces/download_progress.h"
#include "debug/profilers/trace_profile/profiler_trace_profile.h"
#include "debug/trace/korva_event_history.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include "debug/profilers/trace_profile/tests/call_node_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using korva_trace_stand_in::Encoder;
namespace raw = korva_raw_profile;

constexpr std::uint32_t kInitial = CProfilerTraceEvent::kInitialTask;
constexpr std::uint32_t kIrq = CProfilerTraceEvent::kInterruptTask;

// Counts positions and cancels when asked to, once.
class CountingProgress : public CProgress {
public:
    void Message(const std::string& text) override { messages.push_back(text); }
    bool Cancelled() override {
        ++queries;
        if (cancelOnce) {
            cancelOnce = false;
            return true;
        }
        return false;
    }
    void SetRange(std::int32_t, std::int32_t) override {}
    bool SetPosition(std::int32_t position) override {
        last = position;
        return true;
    }
    void BeginLoad(const CDownLoadRequest&) override {}
    void Refresh() override {}
    std::int32_t Adjust(std::int32_t value) override { return value; }

    std::vector<std::string> messages;
    bool cancelOnce = false;
    int queries = 0;
    std::int32_t last = -1;
};

// The trace a flow writes: tag records advance counter 1 before the records that follow.
class Flow {
public:
    explicit Flow(unsigned thread = 0) : thread_(thread) {
        // The thread is in the header: trace selected and bit 1 of its TTCTRL.
        encoder.registers[8 + 2 * thread] |= 2;
    }
    Flow& Time(std::uint16_t delta) {
        encoder.Tags(0x01, {delta, 0, 0, 0, 0, 0, 0, 0});
        return *this;
    }
    // A call whose record names the frame pointer.
    Flow& Call(std::uint32_t pc) {
        encoder.Call(thread_, pc, true);
        return *this;
    }
    // A call whose record names the return pointer.
    Flow& CallReturningTo(std::uint32_t pc, std::uint32_t returnPointer) {
        encoder.Data(korva_trace_stand_in::kMoveKind, thread_, 2 << 5 | 4, true, pc, false, 0,
                     returnPointer);
        return *this;
    }
    // A return without the address it returns to.
    Flow& Return(std::uint32_t pc) {
        encoder.Return(thread_, pc, false);
        return *this;
    }
    // A return whose record names the return pointer.
    Flow& ReturnTo(std::uint32_t pc, std::uint32_t returnPointer) {
        encoder.Data(korva_trace_stand_in::kReleaseKind, thread_, 1 << 5 | 4, true, pc, false, 0, 0,
                     returnPointer);
        return *this;
    }
    unsigned Thread() const { return thread_; }

    Encoder encoder;

private:
    unsigned thread_;
};

class RawTraceProfile : public ::testing::Test {
protected:
    int Profile(const Flow& flow, unsigned thread) {
        const std::string path = scratch_.path() + "flow" + std::to_string(files_++) + ".raw";
        EXPECT_TRUE(flow.encoder.Write(path));
        return ProfileFile(path, thread);
    }
    int ProfileFile(const std::string& path, unsigned thread) {
        header_.fill(0x77);
        return ProfileRawTraceFile(thread, DescriptionHead{}, profile_, header_, path, &progress_);
    }
    int Profile(const Flow& flow) { return Profile(flow, flow.Thread()); }

    void ExpectNodes(const std::vector<trace_profile_test::NodeRow>& rows) {
        trace_profile_test::ExpectNodes(profile_, rows);
    }

    std::string TaskName(std::uint32_t task) const {
        const ProfilerTaskContext* context = profile_.tasks.Find(task);
        return context != nullptr && context->taskFunction != nullptr ? context->taskFunction->name
                                                                      : "(none)";
    }

    bool AllFramesClosed() const {
        for (const auto& context : profile_.tasks.All()) {
            if (!context.second->stack.Frames().empty()) {
                return false;
            }
        }
        return true;
    }

    test_support::scratch_directory scratch_;
    CProfilerTraceProfile profile_;
    raw::HeaderWords header_{};
    CountingProgress progress_;
    int files_ = 0;
};

TEST_F(RawTraceProfile, NestedCallsOfTheInitialTask) {
    Flow flow;
    flow.Time(100).Call(0x1000);
    flow.Time(10).CallReturningTo(0x1100, 0x1010);
    flow.Time(20).CallReturningTo(0x1200, 0x1110);
    // Returns to f's return pointer, two frames down: g and f return.
    flow.Time(30).ReturnTo(0x1230, 0x1010);
    flow.Time(30).Return(0x1040);
    ASSERT_EQ(Profile(flow), raw::kProfiled);
    // The last record with counters closes the task's root frame.
    ExpectNodes({{{}, 3, 90},
                 {{kInitial}, 1, 90},
                 {{kInitial, 0x1000}, 1, 90},
                 {{kInitial, 0x1000, 0x1100}, 1, 50},
                 {{kInitial, 0x1000, 0x1100, 0x1200}, 1, 30}});
    EXPECT_EQ(TaskName(kInitial), "INITIAL TASK");
    EXPECT_EQ(profile_.rootFunction.name, "0x00001000 ENTRY POINT");
    EXPECT_EQ(profile_.rootFunction.counters.CounterTotal(1), 90u);
    for (std::uint64_t address : {0x1000u, 0x1100u, 0x1200u, 0x100Cu, 0x1230u, 0x1040u}) {
        EXPECT_EQ(profile_.hits.HitCounter(address), 1u) << address;
    }
    EXPECT_EQ(profile_.hits.ListCounter(), 6u);
    EXPECT_TRUE(AllFramesClosed());
    // The header as the file holds it: every header file is written with the version word.
    raw::HeaderWords written = flow.encoder.registers;
    written[0] = KorvaTraceRegisterSnapshot::kVersion;
    EXPECT_EQ(header_, written);
    EXPECT_EQ(progress_.messages, (std::vector<std::string>{"Initialising raw trace data access",
                                                            "Creating event history",
                                                            "Processing RAW file please wait..."}));
    // Fewer than 100 records: every record advances the position.
    EXPECT_EQ(progress_.last, 5);
    // The search tree holds the functions the calls made.
    ASSERT_NE(profile_.functions.FindByAddress(0x1100), nullptr);
    EXPECT_EQ(profile_.functions.FindByAddress(0x1100)->start, 0x1100u);
}

TEST_F(RawTraceProfile, InterruptByLevelAndItsReturnReplayedAsACall) {
    Flow flow;
    flow.Time(0).Call(0x1000);
    flow.Time(10).encoder.IrqStart(0, 0x3000);
    // A call in interrupt mode: an interrupt's end after it is taken (with bit 1 of TTCTRL set
    // the history refuses an end that follows a record outside interrupt mode).
    flow.Time(5).encoder.Data(korva_trace_stand_in::kMoveKind, 0, 3 << 5 | 1, true, 0x3100, true,
                              0x08, 0x3200);
    // A call record that ends the interrupt: the return from interrupt, then the call.
    flow.Time(25).encoder.Data(korva_trace_stand_in::kMoveKind, 0, 3 << 5 | 1, true, 0x2000, true,
                               0x58, 0x7000);
    flow.Time(10).Return(0x2010);
    flow.Time(5).Return(0x1040);
    ASSERT_EQ(Profile(flow), raw::kProfiled);
    ExpectNodes({{{}, 4, 55},
                 {{kInitial}, 1, 25},
                 {{kInitial, 0x1000}, 1, 25},
                 {{kInitial, 0x1000, 0x2000}, 1, 10},
                 {{kIrq}, 1, 30},
                 {{kIrq, 0x3000}, 1, 30},
                 {{kIrq, 0x3000, 0x3100}, 1, 25}});
    EXPECT_EQ(TaskName(kInitial), "INITIAL TASK");
    EXPECT_EQ(TaskName(kIrq), "INTERRUPT TASK");
    EXPECT_EQ(profile_.functions.FindFunction(0x3000)->kind, 2u);
    // The replayed return records no hit; the call does.
    EXPECT_EQ(profile_.hits.HitCounter(0x2000), 1u);
    EXPECT_TRUE(AllFramesClosed());
}

TEST_F(RawTraceProfile, TwoTasksByContextSwitchesAndADeletedTask) {
    Flow flow;
    Encoder& e = flow.encoder;
    e.OSStart(0, 1, {});
    e.CreateThread(0, 0x11, "alpha");
    e.CreateThread(0, 0x22, "beta");
    e.ContextSwitch(0, 1, 0x11);
    flow.Time(100).Call(0x1000);
    e.ContextSwitch(0, 2, 0x22);
    flow.Time(30).Call(0x2000);
    e.ContextSwitch(0, 3, 0x11);
    flow.Time(20).Return(0x1040);
    e.ContextSwitch(0, 4, 0x22);
    flow.Time(20);
    e.DeleteThread(0, 0x22);
    ASSERT_EQ(Profile(flow), raw::kProfiled);
    std::uint32_t alpha = 0;
    std::uint32_t beta = 0;
    for (const auto& context : profile_.tasks.All()) {
        const std::string name = TaskName(context.first);
        (name == "alpha" ? alpha : beta) = context.first;
        EXPECT_TRUE(name == "alpha" || name == "beta") << name;
    }
    EXPECT_EQ(profile_.tasks.All().size(), 2u);
    // Each task counts while it runs; beta's b is unwound by the deletion.
    ExpectNodes({{{}, 2, 70},
                 {{alpha}, 1, 50},
                 {{alpha, 0x1000}, 1, 30},
                 {{beta}, 1, 20},
                 {{beta, 0x2000}, 1, 20}});
    EXPECT_TRUE(AllFramesClosed());
}

TEST_F(RawTraceProfile, RecursionCountsTheOutermostCallOnce) {
    Flow flow;
    flow.Time(0).Call(0x1000);
    flow.Time(10).Call(0x1000);
    flow.Time(10).Call(0x1000);
    flow.Time(30).Return(0x1040);
    flow.Time(30).Return(0x1040);
    flow.Time(20).Return(0x1040);
    ASSERT_EQ(Profile(flow), raw::kProfiled);
    ExpectNodes({{{}, 3, 100},
                 {{kInitial}, 1, 100},
                 {{kInitial, 0x1000}, 1, 100},
                 {{kInitial, 0x1000, 0x1000}, 1, 70},
                 {{kInitial, 0x1000, 0x1000, 0x1000}, 1, 30}});
    const CProfilerFunctionRecord* f = profile_.functions.FindFunction(0x1000);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->CallCount(), 3u);
    EXPECT_EQ(f->counters.CounterTotal(1), 100u);
    EXPECT_EQ(f->counters.CounterMin(1), 100u);
    EXPECT_EQ(profile_.hits.HitCounter(0x1000), 3u);
    EXPECT_EQ(profile_.hits.HitCounter(0x1040), 3u);
}

TEST_F(RawTraceProfile, StackLimitFinishesTheProfile) {
    Flow flow;
    for (int i = 0; i < 255; ++i) {
        flow.Time(1).Call(0x1000 + 0x100 * (i % 2));
    }
    ASSERT_EQ(Profile(flow), raw::kStackLimit);
    EXPECT_TRUE(AllFramesClosed());
    EXPECT_EQ(TaskName(kInitial), "INITIAL TASK");
    EXPECT_EQ(profile_.functions.FindFunction(0x1000)->CallCount(), 127u);
    EXPECT_EQ(profile_.functions.FindFunction(0x1100)->CallCount(), 127u);
    EXPECT_NE(profile_.functions.FindByAddress(0x1000), nullptr);
}

TEST_F(RawTraceProfile, CancellingAbandonsTheRestOfTheInterval) {
    Flow flow;
    flow.Time(1).Call(0x1000);
    for (int i = 0; i < 5010; ++i) {
        flow.encoder.All(0, 0x1010, false, 0);
    }
    flow.Return(0x1040);
    progress_.cancelOnce = true;
    ASSERT_EQ(Profile(flow), raw::kProfiled);
    EXPECT_EQ(progress_.queries, 1);
    // The samples up to the check count; the rest of the interval, the return with it, is not
    // seen.
    EXPECT_EQ(profile_.hits.HitCounter(0x1010), 5001u);
    EXPECT_EQ(profile_.hits.HitCounter(0x1040), 0u);
    EXPECT_TRUE(AllFramesClosed());
}

// Overwrites the 32-bit word at the offset of a file of the stored history.
void PatchWord(const std::string& file, std::streamoff offset, std::uint32_t value) {
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(offset);
    io.write(reinterpret_cast<const char*>(&value), sizeof value);
    ASSERT_TRUE(io.good()) << file;
}

std::uint32_t ReadWord(const std::string& file, std::streamoff offset) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    std::uint32_t value = 0;
    in.read(reinterpret_cast<char*>(&value), sizeof value);
    return value;
}

// The stored history beside a RAW file is reopened as it is: what its context and packet lists
// say is bounded by the records there are and by the counter store.
TEST_F(RawTraceProfile, ADamagedStoredHistoryIsBounded) {
    struct Case {
        const char* what;
        std::uint32_t first;
        std::uint32_t end;
        std::uint32_t firstSample;
        std::uint64_t hits;
    };
    // Lists after their 8-byte header: contexts of 44 bytes (first and end packet first),
    // packets of 24 (the counter block index at 16).
    const Case cases[] = {
        {"an interval past the records", 0, 0xFFFFFFF0u, 0, 6},
        {"an interval that starts past its end", 4, 2, 0, 0},
        {"a counter block past the store", 0, 5, 0xFFFFFF00u, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flow flow;
        flow.Time(100).Call(0x1000);
        flow.Time(10).CallReturningTo(0x1100, 0x1010);
        flow.Time(20).CallReturningTo(0x1200, 0x1110);
        flow.Time(30).ReturnTo(0x1230, 0x1010);
        flow.Time(30).Return(0x1040);
        const std::string path = scratch_.path() + "damaged" + std::to_string(files_++) + ".raw";
        ASSERT_TRUE(flow.encoder.Write(path));
        ASSERT_EQ(ProfileFile(path, 0), raw::kProfiled);
        const std::string directory = KorvaEventHistory::CacheDirectoryFor(path);
        const std::string contexts = directory + "/context_switches0";
        const std::string packets = directory + "/event_packets0";
        PatchWord(contexts, 8, c.first);
        PatchWord(contexts, 12, c.end);
        PatchWord(packets, 8 + 16, c.firstSample);

        profile_.Reset();
        ASSERT_EQ(ProfileFile(path, 0), raw::kProfiled);
        // The damaged history was reopened, not rebuilt.
        EXPECT_EQ(ReadWord(contexts, 12), c.end);
        EXPECT_EQ(profile_.hits.ListCounter(), c.hits);
        EXPECT_TRUE(AllFramesClosed());
        if (c.firstSample != 0) {
            // The first call has no counters: what it opened counts nothing of counter 1, what
            // later calls opened is measured as before.
            ExpectNodes({{{kInitial, 0x1000}, 1, 0},
                         {{kInitial, 0x1000, 0x1100}, 1, 50},
                         {{kInitial, 0x1000, 0x1100, 0x1200}, 1, 30}});
        }
        profile_.Reset();
    }
}

// Counters only grow in a RAW file: each tag record adds to them. A stored history whose counter
// store says otherwise (a later sample below an earlier one) makes counter 1 run backwards
// across the inner call: that call counts nothing and is flagged, the outer one is measured as
// the file says.
TEST_F(RawTraceProfile, ACounterRunningBackwardsInTheStoredHistoryIsFlagged) {
    Flow flow;
    // Samples 1 to 4 of counter 1: 100, 110, 140, 170.
    flow.Time(100).Call(0x1000).Time(10).Call(0x1100).Time(30).Return(0x1130);
    flow.Time(30).Return(0x1040);
    const std::string path = scratch_.path() + "backwards.raw";
    ASSERT_TRUE(flow.encoder.Write(path));
    ASSERT_EQ(ProfileFile(path, 0), raw::kProfiled);
    ExpectNodes({{{kInitial, 0x1000}, 1, 70}, {{kInitial, 0x1000, 0x1100}, 1, 30}});

    // Deltas of 32 bytes after the 8-byte header, counter 1 first; the base is all zeros.
    const std::string deltas = KorvaEventHistory::CacheDirectoryFor(path) + "/perf_counters_deltas";
    ASSERT_EQ(ReadWord(deltas, 8 + 3 * 32), 140u);
    PatchWord(deltas, 8 + 3 * 32, 105);
    profile_.Reset();
    ASSERT_EQ(ProfileFile(path, 0), raw::kProfiled);
    ExpectNodes({{{kInitial, 0x1000}, 1, 70}, {{kInitial, 0x1000, 0x1100}, 1, 0}});
    const CallPathEntry* inner = profile_.FindCallNode({kInitial, 0x1000, 0x1100});
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->flags & CallPathEntry::kInaccurate, CallPathEntry::kInaccurate);
    EXPECT_EQ(profile_.functions.FindFunction(0x1100)->flags &
                  CProfilerFunctionRecord::kCounterOverrun,
              CProfilerFunctionRecord::kCounterOverrun);
    EXPECT_EQ(profile_.functions.FindFunction(0x1000)->flags &
                  CProfilerFunctionRecord::kCounterOverrun,
              0);
    EXPECT_TRUE(AllFramesClosed());
}

// RAW files damaged beside a header that traces thread 0: cut short of their first record they
// fail to load; bytes that read as records of no use to the thread leave it without records.
// Either way nothing is profiled.
TEST_F(RawTraceProfile, DamagedRawFiles) {
    Flow flow;
    flow.Time(1).Call(0x1000);
    const std::string whole = flow.encoder.Stream();
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    };
    const Case cases[] = {
        {"no bytes at all", "", raw::kLoadFailed},
        {"one byte of a record", whole.substr(0, 1), raw::kLoadFailed},
        {"all ones", std::string(64, '\xFF'), raw::kNoThreadRecords},
        {"all zeros", std::string(64, '\0'), raw::kNoThreadRecords},
    };
    for (const Case& c : cases) {
        const std::string path = scratch_.path() + "damaged" + std::to_string(files_++) + ".raw";
        ASSERT_TRUE(flow.encoder.Write(path));
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        }
        EXPECT_EQ(ProfileFile(path, 0), c.result) << c.what;
        EXPECT_TRUE(profile_.tasks.All().empty()) << c.what;
        EXPECT_EQ(header_[0], 0x77u) << c.what;
    }
}

TEST_F(RawTraceProfile, FailingFiles) {
    Flow flow(1);
    flow.Time(1).Call(0x1000);
    const std::string path = scratch_.path() + "t1.raw";
    ASSERT_TRUE(flow.encoder.Write(path));
    // Thread 0 is traced in the header but has no records.
    {
        Flow other(0);
        other.encoder = flow.encoder;
        other.encoder.registers[8] |= 2;
        ASSERT_TRUE(other.encoder.Write(path));
    }
    EXPECT_EQ(ProfileFile(path, 0), raw::kNoThreadRecords);
    EXPECT_TRUE(profile_.tasks.All().empty());
    EXPECT_EQ(ProfileFile(path, 4), raw::kThreadNotInHeader);
    // Thread 2 is traced but lacks bit 1.
    EXPECT_EQ(ProfileFile(path, 2), raw::kThreadNotInHeader);
    // The header alone, without its RAW file.
    std::rename(path.c_str(), (path + ".moved").c_str());
    EXPECT_EQ(ProfileFile(path, 1), raw::kLoadFailed);
    EXPECT_EQ(header_[0], 0x77u);
    std::remove((path + ".hdr").c_str());
    EXPECT_EQ(ProfileFile(path, 1), raw::kNoHeaderFile);
    EXPECT_TRUE(profile_.tasks.All().empty());
}

} // namespace
