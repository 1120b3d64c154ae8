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
#include "debug/tests/support/bench_program.h"
#include "debug/tests/support/symbol_fixture_programs.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using korva_trace_stand_in::Encoder;
namespace raw = korva_raw_profile;

constexpr std::uint32_t kInitial = CProfilerTraceEvent::kInitialTask;
constexpr std::uint32_t kIrq = CProfilerTraceEvent::kInterruptTask;

// Counts positions and cancels when asked to, once; fails with an error of its own at a message
// or, once the records are processed, at a position when asked to.
class CountingProgress : public CProgress {
public:
    static constexpr const char* kProcessing = "Processing RAW file please wait...";

    void Message(const std::string& text) override {
        messages.push_back(text);
        if (text == failAtMessage) {
            throw std::runtime_error("the progress failed");
        }
    }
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
        if (position == failAtPosition && messages.back() == kProcessing) {
            throw std::runtime_error("the progress failed");
        }
        return true;
    }
    void BeginLoad(const CDownLoadRequest&) override {}
    void Refresh() override {}
    std::int32_t Adjust(std::int32_t value) override { return value; }

    std::vector<std::string> messages;
    bool cancelOnce = false;
    std::string failAtMessage;
    std::int32_t failAtPosition = -1;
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

// The same limit after thousands of events: the profile holds every event before the one that
// failed and nothing after it, and the terminating event repeats the last event with counters
// before it.
TEST_F(RawTraceProfile, StackLimitAfterThousandsOfEvents) {
    Flow flow;
    for (int i = 0; i < 1500; ++i) {
        flow.Time(1).Call(0x3000);
        flow.Time(2).Return(0x3040);
    }
    for (int i = 0; i < 255; ++i) {
        flow.Time(1).Call(0x1000 + 0x100 * (i % 2));
    }
    // Never seen: the walk ends at the failing call.
    flow.Time(7).Return(0x1040);
    ASSERT_EQ(Profile(flow), raw::kStackLimit);
    EXPECT_TRUE(AllFramesClosed());
    const CProfilerFunctionRecord* f = profile_.functions.FindFunction(0x3000);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->CallCount(), 1500u);
    EXPECT_EQ(f->counters.CounterTotal(1), 3000u);
    EXPECT_EQ(f->counters.CounterMin(1), 2u);
    EXPECT_EQ(f->counters.CounterMax(1), 2u);
    EXPECT_EQ(profile_.functions.FindFunction(0x1000)->CallCount(), 127u);
    EXPECT_EQ(profile_.functions.FindFunction(0x1100)->CallCount(), 127u);
    // Counter 1 is 1 at the entry point and 4,500 + 254 at the last call taken.
    EXPECT_EQ(profile_.rootFunction.counters.CounterTotal(1), 4753u);
    // The 0x1000 call that failed records no hit.
    EXPECT_EQ(profile_.hits.HitCounter(0x1000), 127u);
    EXPECT_EQ(profile_.hits.HitCounter(0x1100), 127u);
    EXPECT_EQ(profile_.hits.HitCounter(0x3000), 1500u);
    EXPECT_EQ(profile_.hits.HitCounter(0x3040), 1500u);
    EXPECT_EQ(profile_.hits.HitCounter(0x1040), 0u);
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

// No file reaches the result of an error while processing: what the walk reads is bounded and
// the engine fails only at the frame limit. The caller's progress can: failing while the records
// are walked, the profile is finished up to the record; failing before, it is left unmade.
TEST_F(RawTraceProfile, TheProgressFailingWhileProcessing) {
    Flow flow;
    flow.Time(10).Call(0x1000);
    flow.Time(10).Call(0x1100);
    flow.Time(10).Return(0x1140);
    flow.Time(10).Return(0x1040);
    progress_.failAtPosition = 2;
    ASSERT_EQ(Profile(flow), raw::kProcessingFailed);
    // The position after the second call's record: the finish closes both calls there.
    ExpectNodes({{{}, 2, 10},
                 {{kInitial}, 1, 10},
                 {{kInitial, 0x1000}, 1, 10},
                 {{kInitial, 0x1000, 0x1100}, 1, 0}});
    EXPECT_EQ(profile_.hits.ListCounter(), 2u);
    EXPECT_TRUE(AllFramesClosed());
    EXPECT_EQ(TaskName(kInitial), "INITIAL TASK");
    ASSERT_NE(profile_.functions.FindByAddress(0x1100), nullptr);

    CProfilerTraceProfile unmade;
    CountingProgress failing;
    failing.failAtMessage = CountingProgress::kProcessing;
    const std::string path = scratch_.path() + "failing.raw";
    ASSERT_TRUE(flow.encoder.Write(path));
    EXPECT_EQ(ProfileRawTraceFile(0, DescriptionHead{}, unmade, header_, path, &failing),
              raw::kProcessingFailed);
    EXPECT_TRUE(unmade.tasks.All().empty());
    EXPECT_EQ(unmade.hits.ListCounter(), 0u);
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

// ---- Flows over the functions of a gcc-built program. ----

// The symbol fixture programs (gcc-built, with DWARF) loaded as program files: their functions
// fill the profile's index, named from the low-level symbols or from the debug information, and
// a RAW file's calls and returns land in them. main calls first_step (which calls its unit's
// tally), main's own tally, second_step (which calls its unit's tally) and main's tally again.
class RawTraceProgramProfile : public xq_test::SymbolFixtureProgramsTest {
protected:
    using NmFunctionMap = std::map<std::uint64_t, std::pair<std::string, std::uint64_t>>;

    // nm's function of that name, the one at the highest address below limit when several
    // share it (a unit's file-static tally is linked just before the unit's other function).
    static std::uint64_t Start(const NmFunctionMap& nm, const std::string& name,
                               std::uint64_t limit = ~std::uint64_t{0}) {
        std::uint64_t found = 0;
        for (const auto& [start, function] : nm) {
            if (function.first == name && start < limit) {
                found = start;
            }
        }
        return found;
    }

    // The low-level table's function symbols as records of the index, or the debug
    // information's function scopes; either way only nm's functions, of no overlay.
    static void FillIndex(CProfilerTraceProfile& profile, xq_test::bench_program& loaded,
                          const NmFunctionMap& nm, bool fromDebugInformation) {
        symbols::CLoSymbolTable* lo = loaded.context.LoSymbolTable();
        symbols::CHiSymbolTable* hi = loaded.context.HiSymbolTable();
        ASSERT_NE(lo, nullptr);
        ASSERT_NE(hi, nullptr);
        CProfilerFunctionIndex& index = profile.functions;
        if (fromDebugInformation) {
            for (const auto& scope : xq_test::FunctionScopes(*hi)) {
                const std::uint64_t start = hi->StartAddr(scope).value;
                if (nm.count(start) != 0) {
                    index.AddFunction(index.NewFromFunctionSymbol(
                        hi, lo, hi->SymHandle(scope), start, hi->EndAddr(scope).value,
                        &loaded.context, GetDefaultOverlayTag()));
                }
            }
            return;
        }
        for (auto r = lo->begin(); r != lo->end(); r.current = lo->iterate(r.next)) {
            const handles::LoSymHandle& symbol = r.current;
            if (lo->IsABadHandle(symbol) || (lo->Type(symbol) & 1) == 0) {
                continue;
            }
            const std::uint64_t start = lo->LabelAddr(symbol).value;
            const auto function = nm.find(start);
            if (function != nm.end()) {
                index.AddFunction(index.NewFromSymbol(lo, symbol, start,
                                                      start + function->second.second - 2,
                                                      &loaded.context, GetDefaultOverlayTag()));
            }
        }
    }

    test_support::scratch_directory scratch_;
};

TEST_F(RawTraceProgramProfile, CallsIntoTheProgramsFunctionsAreNamedAsNmAndGdbName) {
    for (const symbols_fixture::SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        xq_test::bench_program loaded(f->elf);
        ASSERT_EQ(loaded.result, "");
        const NmFunctionMap nm = xq_test::NmFunctions(*f);
        ASSERT_EQ(nm.size(), 6u);
        const std::uint64_t main = Start(nm, "main");
        const std::uint64_t first = Start(nm, "first_step");
        const std::uint64_t second = Start(nm, "second_step");
        const std::uint64_t tally = Start(nm, "tally", main);
        const std::uint64_t firstTally = Start(nm, "tally", first);
        const std::uint64_t secondTally = Start(nm, "tally", second);
        ASSERT_TRUE(tally < main && main < firstTally && firstTally < first &&
                    first < secondTally && secondTally < second)
            << std::hex << tally << " " << main << " " << first << " " << second;
        // A function returns from the instruction before its delay slot, the last but one.
        const auto end = [&nm](std::uint64_t start) {
            return static_cast<std::uint32_t>(start + nm.at(start).second - 8);
        };
        const auto at = [](std::uint64_t start) { return static_cast<std::uint32_t>(start); };
        Flow flow;
        flow.Time(100).Call(at(main));
        flow.Time(10).Call(at(first));
        flow.Time(5).Call(at(firstTally));
        flow.Time(3).Return(end(firstTally));
        flow.Time(4).Return(end(first));
        flow.Time(2).Call(at(tally));
        flow.Time(1).Return(end(tally));
        flow.Time(6).Call(at(second));
        flow.Time(2).Call(at(secondTally));
        flow.Time(7).Return(end(secondTally));
        flow.Time(1).Return(end(second));
        flow.Time(2).Call(at(tally));
        flow.Time(3).Return(end(tally));
        flow.Time(4).Return(end(main));
        const std::string path = scratch_.path() + f->name + ".raw";
        ASSERT_TRUE(flow.encoder.Write(path));

        std::vector<std::uint64_t> starts;
        for (const auto& function : nm) {
            starts.push_back(function.first);
        }
        const std::map<std::uint64_t, std::string> declarations =
            xq_test::GdbDeclarations(*f, starts);
        ASSERT_EQ(declarations.size(), nm.size());
        for (const bool fromDebugInformation : {false, true}) {
            SCOPED_TRACE(fromDebugInformation ? "from the debug information" : "from nm");
            CProfilerTraceProfile profile;
            FillIndex(profile, loaded, nm, fromDebugInformation);
            raw::HeaderWords header{};
            ASSERT_EQ(ProfileRawTraceFile(0, DescriptionHead{}, profile, header, path, nullptr),
                      raw::kProfiled);
            trace_profile_test::ExpectNodes(profile,
                                            {{{}, 7, 50},
                                             {{kInitial}, 1, 50},
                                             {{kInitial, main}, 1, 50},
                                             {{kInitial, main, first}, 1, 12},
                                             {{kInitial, main, first, firstTally}, 1, 3},
                                             {{kInitial, main, tally}, 2, 4},
                                             {{kInitial, main, second}, 1, 10},
                                             {{kInitial, main, second, secondTally}, 1, 7}});
            // Per function: calls, counter 1 with its shortest and longest call, and what its
            // callees took.
            struct Row {
                std::uint64_t start, calls, counter, min, max, callees;
            };
            for (const Row& row :
                 {Row{main, 1, 50, 50, 50, 26}, Row{first, 1, 12, 12, 12, 3},
                  Row{firstTally, 1, 3, 3, 3, 0}, Row{tally, 2, 4, 1, 3, 0},
                  Row{second, 1, 10, 10, 10, 7}, Row{secondTally, 1, 7, 7, 7, 0}}) {
                const CProfilerFunctionRecord* record = profile.functions.FindFunction(row.start);
                ASSERT_NE(record, nullptr) << std::hex << row.start;
                EXPECT_EQ(record->CallCount(), row.calls) << std::hex << row.start;
                EXPECT_EQ(record->counters.CounterTotal(1), row.counter) << std::hex << row.start;
                EXPECT_EQ(record->counters.CounterMin(1), row.min) << std::hex << row.start;
                EXPECT_EQ(record->counters.CounterMax(1), row.max) << std::hex << row.start;
                EXPECT_EQ(record->calleeTotals.CounterTotal(1), row.callees)
                    << std::hex << row.start;
                // The names nm and gdb give the function at that address, whichever part of the
                // range the hits fall in.
                EXPECT_EQ(record->name, fromDebugInformation ? declarations.at(row.start)
                                                             : nm.at(row.start).first);
                EXPECT_EQ(record->shortName, nm.at(row.start).first);
                EXPECT_EQ(profile.functions.FindByAddress(end(row.start)), record);
                EXPECT_EQ(profile.hits.HitCounter(row.start), row.calls);
                EXPECT_EQ(profile.hits.HitCounter(end(row.start)), row.calls);
            }
            EXPECT_EQ(profile.hits.ListCounter(), 14u);
            EXPECT_EQ(profile.rootFunction.name,
                      (boost::format("0x%08X ENTRY POINT") % main).str());
        }
    }
}

} // namespace
