#include "debug/trace/korva_event_history.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "testing/korva_trace/korva_counter_model.h"
#include "testing/korva_trace/korva_history_model.h"

namespace {

using korva_trace_stand_in::CounterModel;
using korva_trace_stand_in::Encoder;
using korva_trace_stand_in::HistoryModel;
using korva_trace_stand_in::ModelRange;
using korva_trace_stand_in::ModelThread;
using RealTimeTraceEventHelpers::ThreadRange;
using RealTimeTraceEventHelpers::ThreadTraceData;

struct Scenario {
    const char* name;
    std::function<Encoder()> make;
};

Encoder UlvixStart() {
    Encoder e;
    e.OSStart(0, 1, {0x11});
    e.ContextSwitch(0, 1000, 0);
    e.Call(0, 0x80001000, true);
    // a, b, c, d in the first word, then e, f, a zero byte and a character after it.
    e.Event(0, 2, 0, {0x55, 0x64636261, 0x67006665});
    e.ContextSwitch(0, 250, 0x55);
    e.Return(0, 0x80001010, false);
    e.DeleteThread(0, 0x55);
    e.ContextSwitch(0, 30, 0x55);
    e.All(0, 0x30, false, 0);
    e.DeleteThread(0, 0);
    e.Mark(0, 0x1234, 0x40);
    return e;
}

Encoder LinuxProcesses() {
    Encoder e;
    e.OSStart(1, 2, {});
    e.CreateThread(1, 7, "init");
    e.ContextSwitch(1, 5, 8);
    e.Fork(1, 7, 8);
    e.ContextSwitch(1, 7, 9);
    e.Fork(1, 8, 9);
    e.Exec(1, 8, "sh");
    e.Exec(1, 7, "ls");
    e.Exec(1, 7, "a process image with a long name");
    e.ContextSwitch(1, 12, 7);
    e.DeleteThread(1, 9);
    e.Event(1, 8, 0, {1, 2, 3});
    e.Event(1, 9, 0, {4});
    e.Call(1, 0x400100, false);
    return e;
}

// Thread 0 traced (TTCTRL bits 9 and 10), thread 2 with bit 9 only, thread 3 with bit 10 only,
// thread 1 not traced: an interrupt's end after a background packet is refused only when a bit
// is set.
Encoder InterruptNesting() {
    Encoder e;
    e.registers[8 + 2 * 1] = 0;
    e.registers[8 + 2 * 2] = 0x200;
    e.registers[8 + 2 * 3] = 0x400;
    for (unsigned t = 0; t < 4; ++t) {
        e.IrqStart(t, 0x180);
        e.IrqStart(t, 0x184);
        e.All(t, 0x188, true, 0x08);
        e.IrqEnd(t, 0x190);
        e.All(t, 0x200, false, 0);
        e.IrqEnd(t, 0x204);
        e.IrqEnd(t, 0x208);
        e.All(t, 0x20C, true, 0x48);
    }
    return e;
}

// Events whose data records run out: a later mark of the thread ends the search, or the data
// ends; the records taken are still skipped and the marks are still packets.
Encoder ShortDataRuns() {
    Encoder e;
    e.OSStart(0, 1, {});
    e.Mark(0, Encoder::EventWord(2, 0, 3), 0x10);
    e.RecordMove(0, 1, 2, 0x44);
    e.Control(0, 0xC3, 0x61);
    e.Mark(0, Encoder::EventWord(1, 0, 2), 0x20);
    e.RecordMove(0, 1, 2, 500);
    e.Call(1, 0x50, true);
    e.Mark(0, Encoder::EventWord(4, 0, 4), 0x30);
    e.RecordMove(0, 1, 2, 0x44);
    return e;
}

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"ulvix", UlvixStart},
        {"linux", LinuxProcesses},
        {"irq", InterruptNesting},
        {"interleaved", korva_trace_stand_in::InterleavedThreads},
        {"short", ShortDataRuns},
        {"counters", [] { return korva_trace_stand_in::CounterRuns(6000); }},
    };
    return scenarios;
}

void ExpectThreadEqualsModel(ThreadTraceData& data, const ModelThread& model,
                             const CounterModel& counters, const std::string& where) {
    EXPECT_EQ(data.OSKind(), model.osKind) << where;
    ASSERT_EQ(data.Packets().Size(), static_cast<std::int64_t>(model.packets.size())) << where;
    for (std::size_t i = 0; i < model.packets.size(); ++i) {
        const auto packet = data.Packets().At(static_cast<unsigned>(i));
        const auto& m = model.packets[i];
        const std::string at = where + " packet " + std::to_string(i);
        EXPECT_EQ(packet.header, m.header) << at;
        EXPECT_EQ(packet.tag, m.tag) << at;
        EXPECT_EQ(packet.flags, m.Flags()) << at;
        EXPECT_EQ(packet.pc, m.pc) << at;
        EXPECT_EQ(packet.dataLow, m.dataLow) << at;
        EXPECT_EQ(packet.dataHigh, m.dataHigh) << at;
        EXPECT_EQ(packet.index, m.index) << at;
        EXPECT_EQ(packet.sample, counters.SampleOfRecord(m.record)) << at;
    }
    ASSERT_EQ(data.ContextEvents().Size(), static_cast<std::int64_t>(model.contexts.size()))
        << where;
    for (std::size_t i = 0; i < model.contexts.size(); ++i) {
        const auto context = data.ContextEvents().At(static_cast<unsigned>(i));
        const auto& m = model.contexts[i];
        const std::string at = where + " context " + std::to_string(i);
        EXPECT_EQ(context.firstPacket, m.firstPacket) << at;
        EXPECT_EQ(context.endPacket, m.endPacket) << at;
        EXPECT_EQ(context.time, m.time) << at;
        EXPECT_EQ(context.threadEntry, m.threadEntry) << at;
        EXPECT_EQ(context.eventWord, m.eventWord) << at;
        // An announced context starts at its mark's packet, whose sample it has.
        const std::size_t sample =
            m.eventWord == 0 ? 0 : counters.SampleOfRecord(model.packets.at(m.firstPacket).record);
        EXPECT_EQ(context.sample, sample) << at;
        std::vector<std::uint32_t> words;
        for (unsigned w = 0; w < context.WordCount(); ++w) {
            words.push_back(context.Word(w));
        }
        EXPECT_EQ(words, m.words) << at;
    }
    std::vector<std::uint32_t> extra;
    for (std::int64_t i = 0; i < data.ExtraWords().Size(); ++i) {
        extra.push_back(data.ExtraWords().At(static_cast<unsigned>(i)));
    }
    EXPECT_EQ(extra, model.extraWords) << where;
    ASSERT_EQ(data.Entries().size(), model.entries.size()) << where;
    for (std::size_t i = 0; i < model.entries.size(); ++i) {
        EXPECT_EQ(data.Entries()[i].handle, model.entries[i].handle) << where << " entry " << i;
        EXPECT_EQ(data.Entries()[i].name, model.entries[i].name) << where << " entry " << i;
        EXPECT_EQ(data.Entries()[i].kind, model.entries[i].kind) << where << " entry " << i;
    }
    std::vector<ModelRange> expected = model.ranges;
    std::sort(expected.begin(), expected.end(), [](const ModelRange& a, const ModelRange& b) {
        return std::tie(a.handle, a.firstPacket) < std::tie(b.handle, b.firstPacket);
    });
    std::vector<std::vector<std::uint32_t>> got;
    std::vector<std::vector<std::uint32_t>> want;
    for (const ThreadRange& r : data.Ranges()) {
        got.push_back({r.handle, r.firstPacket, r.endPacket, r.deletedAt, r.entryIndex});
    }
    for (const ModelRange& r : expected) {
        want.push_back({r.handle, r.firstPacket, r.endPacket, r.deletedAt, r.entry});
    }
    EXPECT_EQ(got, want) << where;
}

void ExpectHistoryEqualsModel(KorvaEventHistory& history, const HistoryModel& model,
                              const CounterModel& counters, const std::string& where) {
    EXPECT_EQ(history.PacketCount(), model.PacketCount()) << where;
    CKorvaPerformanceCounterCache& store = history.Counters();
    ASSERT_EQ(store.SampleCount(), counters.Samples().size()) << where;
    for (std::uint32_t k = 0; k < store.SampleCount(); ++k) {
        ASSERT_EQ(store.Sample(k), counters.Samples()[k]) << where << " sample " << k;
    }
    for (unsigned t = 0; t < 4; ++t) {
        const bool has = history.Threads().count(t) != 0;
        ASSERT_EQ(has, model.Threads()[t].seen) << where << " thread " << t;
        if (has) {
            ExpectThreadEqualsModel(*history.Threads().at(t), model.Threads()[t], counters,
                                    where + " thread " + std::to_string(t));
        }
    }
}

// Builds or reloads the history of the raw file with a fresh reader and history.
bool Process(KorvaEventHistory& history, const std::string& raw,
             const KorvaEventHistory::ProgressStep& step = nullptr) {
    CKorvaRealTraceDataCache cache(raw);
    EXPECT_TRUE(ReadHeaderFile(raw, history.registers)) << raw;
    return history.Process(cache, raw, 0, step ? 10 : 0, step);
}

// A minute ahead: the raw file's time stamp changes.
constexpr long kLater = 60;

// Every scenario as the model has it, built from the raw file, then reopened from the cache
// files by another history.
TEST(KorvaEventHistory, BuildAndReloadEqualTheModel) {
    for (const Scenario& scenario : Scenarios()) {
        test_support::scratch_directory scratch;
        const Encoder encoder = scenario.make();
        const HistoryModel model(encoder);
        const CounterModel counters(encoder);
        const std::string raw = scratch.path() + scenario.name + ".raw";
        ASSERT_TRUE(encoder.Write(raw));
        KorvaEventHistory built;
        EXPECT_FALSE(Process(built, raw)) << scenario.name;
        EXPECT_EQ(built.CacheDirectory(), scratch.path() + scenario.name);
        ExpectHistoryEqualsModel(built, model, counters, std::string(scenario.name) + " built");
        KorvaEventHistory reloaded;
        EXPECT_TRUE(Process(reloaded, raw)) << scenario.name;
        ExpectHistoryEqualsModel(reloaded, model, counters,
                                 std::string(scenario.name) + " reloaded");
    }
}

// A trace many read blocks long, whose events' words lie ahead of their marks behind other
// threads' records, across the blocks' bounds too: built and reloaded as the model has it.
TEST(KorvaEventHistory, ALongTraceEqualsTheModelAcrossReadBlocks) {
    std::vector<Encoder> parts(3);
    for (std::uint32_t round = 0; round < 1500; ++round) {
        for (unsigned t = 0; t < parts.size(); ++t) {
            Encoder& e = parts[t];
            const std::uint32_t pc = 0x80000000u + t * 0x100000u + round * 0x40;
            if (round % 500 == 0) {
                e.OSStart(t, t == 1 ? 2 : 1, {0x11});
                e.CreateThread(t, 0x100 + t, "worker " + std::to_string(t));
            }
            e.ContextSwitch(t, 3 + round % 7, 0x100 + t + (round % 3) * 0x10);
            e.Call(t, pc, round % 2 == 0);
            e.IrqStart(t, pc + 0x200);
            e.Control(t, 0xC5, round);
            e.IrqEnd(t, pc + 0x204);
            e.Return(t, pc + 8, round % 3 == 0);
            if (round % 4 == t) {
                e.Counters({static_cast<std::uint16_t>(round & 0xFFF), 1, 2, 3, 4, 5, 6, 7});
                e.Event(t, 8, 0, {round, 2, 3, 4, 5, 6});
            }
        }
    }
    const Encoder encoder = Encoder::Interleave(parts);
    ASSERT_GT(encoder.Stream().size(), 4 * CKorvaRealTraceDataCache::kReadBytes);
    const HistoryModel model(encoder);
    const CounterModel counters(encoder);
    test_support::scratch_directory scratch;
    const std::string raw = scratch.path() + "long.raw";
    ASSERT_TRUE(encoder.Write(raw));
    KorvaEventHistory built;
    EXPECT_FALSE(Process(built, raw));
    ExpectHistoryEqualsModel(built, model, counters, "built");
    KorvaEventHistory reloaded;
    EXPECT_TRUE(Process(reloaded, raw));
    ExpectHistoryEqualsModel(reloaded, model, counters, "reloaded");
}

TEST(KorvaEventHistory, CacheDirectoryBesideTheRawFile) {
    EXPECT_EQ(KorvaEventHistory::CacheDirectoryFor("/t/run.raw"), "/t/run");
    EXPECT_EQ(KorvaEventHistory::CacheDirectoryFor("/t/run"), "/t/run.dir");
    EXPECT_EQ(KorvaEventHistory::CacheDirectoryFor("/t/a.b/run"), "/t/a.b/run.dir");
    EXPECT_EQ(KorvaEventHistory::CacheDirectoryFor("c:\\t\\run.x.raw"), "c:\\t/run.x");
}

// The links to a file of the cache: a rebuild removes the file and makes a new one, so a link
// kept to the old file is its only one left.
nlink_t Links(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_nlink;
}

// A second load reuses the files; touching the raw file or changing the first setting
// rebuilds them, and the rebuilt history still equals the model.
TEST(KorvaEventHistory, ReuseAndRebuild) {
    test_support::scratch_directory scratch;
    const Encoder encoder = LinuxProcesses();
    const HistoryModel model(encoder);
    const std::string raw = scratch.path() + "run.raw";
    ASSERT_TRUE(encoder.Write(raw));
    const std::string packets = scratch.path() + "run/event_packets1";
    const std::string kept = scratch.path() + "kept";
    struct Step {
        const char* name;
        bool touch;
        bool firstSetting;
        bool reused;
    };
    const Step steps[] = {
        {"first build", false, false, false},   {"second load", false, false, true},
        {"after touching", true, false, false}, {"first setting changed", false, true, false},
        {"reused again", false, true, true},
    };
    for (const Step& step : steps) {
        if (step.touch) {
            ASSERT_TRUE(test_support::advance_modification_time(raw, kLater));
        }
        KorvaEventHistory history;
        history.firstSetting = step.firstSetting;
        EXPECT_EQ(Process(history, raw), step.reused) << step.name;
        ExpectHistoryEqualsModel(history, model, CounterModel(encoder), step.name);
        if (step.reused) {
            EXPECT_EQ(Links(kept), 2u) << step.name;
        } else if (&step != &steps[0]) {
            EXPECT_EQ(Links(kept), 1u) << step.name;
        }
        ::unlink(kept.c_str());
        ASSERT_EQ(::link(packets.c_str(), kept.c_str()), 0);
    }
}

// A load cancelled from the progress step throws and leaves no index, also over the index of
// an earlier build; the next load builds again.
TEST(KorvaEventHistory, CancelledLoadLeavesNoIndex) {
    test_support::scratch_directory scratch;
    const Encoder encoder = UlvixStart();
    const std::string raw = scratch.path() + "run.raw";
    ASSERT_TRUE(encoder.Write(raw));
    const std::string index = scratch.path() + "run/file_info.txt";
    std::vector<int> steps;
    const auto cancel = [&steps](int percent) {
        steps.push_back(percent);
        if (percent == 3) {
            throw std::runtime_error("Load cancelled.");
        }
    };
    for (int round = 0; round < 2; ++round) {
        steps.clear();
        KorvaEventHistory history;
        EXPECT_EQ(
            test_support::message_of<std::runtime_error>([&] { Process(history, raw, cancel); }),
            "Load cancelled.");
        EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_FALSE(test_support::path_exists(index)) << round;
        KorvaEventHistory complete;
        EXPECT_FALSE(Process(complete, raw));
        EXPECT_TRUE(test_support::path_exists(index));
        ASSERT_TRUE(test_support::advance_modification_time(raw, kLater));
    }
}

// Two threads' marks interleaved: thread 0 takes the records at 2 and 5, thread 1 those at 3
// and 4, so the record after the first taken one is taken too though it is not the earliest
// position left to skip.
TEST(KorvaEventHistory, TakenRecordsOfInterleavedMarksAreNoPackets) {
    test_support::scratch_directory scratch;
    Encoder e;
    e.Mark(0, Encoder::EventWord(8, 0, 2), 0x10);
    e.Mark(1, Encoder::EventWord(8, 0, 2), 0x20);
    e.RecordMove(0, 1, 2, 0xA0);
    e.RecordMove(1, 1, 2, 0xB0);
    e.RecordMove(1, 1, 2, 0xB1);
    e.RecordMove(0, 1, 2, 0xA1);
    e.Call(0, 0x30, true);
    const HistoryModel model(e);
    ASSERT_EQ(model.Taken(), (std::set<std::size_t>{2, 3, 4, 5}));
    const std::string raw = scratch.path() + "marks.raw";
    ASSERT_TRUE(e.Write(raw));
    KorvaEventHistory history;
    Process(history, raw);
    EXPECT_EQ(history.PacketCount(), 3u);
    ExpectHistoryEqualsModel(history, model, CounterModel(e), "interleaved marks");
}

// The lowest level of a packet made in interrupt mode, interrupt starts and ends aside: the
// mode is a tagged packet's tag flags or an untagged trace-all's control code. Levels: the start
// raises to 1, the two ends lower to 0 and -1.
TEST(KorvaEventHistory, LowestInterruptLevelOfThePacketsInInterruptMode) {
    using korva_trace_stand_in::kAllKind;
    struct Case {
        const char* what;
        std::uint8_t lastControl; // the control code of the last three untagged packets
        int lowest;
    };
    const Case cases[] = {
        {"untagged in interrupt mode at -1", 0x08, -1},
        {"untagged in background at -1", 0x00, 1},
        {"untagged of another tag type in interrupt mode", 0x38, -1},
    };
    for (const Case& c : cases) {
        test_support::scratch_directory scratch;
        Encoder e;
        e.IrqStart(0, 0x180);
        e.All(0, 0x184, true, 0x08);
        e.IrqEnd(0, 0x188);
        e.IrqEnd(0, 0x18C);
        for (std::uint32_t pc : {0x190u, 0x194u, 0x198u}) {
            e.Data(kAllKind, 0, c.lastControl, true, pc, false, 0);
        }
        const std::string raw = scratch.path() + "irq.raw";
        ASSERT_TRUE(e.Write(raw));
        KorvaEventHistory history;
        Process(history, raw);
        ThreadTraceData& thread = *history.Threads().at(0);
        ASSERT_EQ(thread.PacketCount(), 7u) << c.what;
        EXPECT_EQ(thread.Packets().At(6).Level(), -1) << c.what;
        EXPECT_EQ(thread.LowestInterruptLevel(), c.lowest) << c.what;
        // The level kept while the history was built is the one worked out again from the
        // same packets, stored by a list of their own.
        ThreadTraceData copy(0, std::string(), 0);
        for (std::uint32_t p = 0; p < thread.PacketCount(); ++p) {
            ASSERT_TRUE(copy.Packets().Push(thread.Packets().At(p))) << c.what;
        }
        EXPECT_EQ(copy.LowestInterruptLevel(), c.lowest) << c.what;
    }
}

// The history refuses the packet that would bring its count to the limit, the open-range mark:
// with a limit of 5 it holds four packets and the fifth is an error.
TEST(KorvaEventHistory, StopsBeforeThePacketCountReachesTheOpenMark) {
    test_support::scratch_directory scratch;
    for (unsigned packets : {4u, 5u}) {
        Encoder e;
        for (unsigned i = 0; i < packets; ++i) {
            e.Call(i & 1, 0x100 + 4 * i, true);
        }
        const std::string raw = scratch.path() + "p" + std::to_string(packets) + ".raw";
        ASSERT_TRUE(e.Write(raw));
        KorvaEventHistory history(5);
        if (packets == 4) {
            EXPECT_FALSE(Process(history, raw));
            EXPECT_EQ(history.PacketCount(), 4u);
        } else {
            EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { Process(history, raw); }),
                      "the trace holds too many packets for one event history");
            EXPECT_FALSE(test_support::path_exists(scratch.path() + "p5/file_info.txt"));
        }
    }
}

// A list whose file cannot be made (a directory holds its name) fails the build: no index.
TEST(KorvaEventHistory, FailingAppendFailsTheBuild) {
    test_support::scratch_directory scratch;
    const Encoder encoder = UlvixStart();
    const std::string raw = scratch.path() + "run.raw";
    ASSERT_TRUE(encoder.Write(raw));
    ASSERT_EQ(::mkdir((scratch.path() + "run").c_str(), 0770), 0);
    ASSERT_EQ(::mkdir((scratch.path() + "run/event_packets0").c_str(), 0770), 0);
    KorvaEventHistory history;
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { Process(history, raw); }),
              "cannot append to the event packet file");
    EXPECT_FALSE(test_support::path_exists(scratch.path() + "run/file_info.txt"));
    ASSERT_EQ(::rmdir((scratch.path() + "run/event_packets0").c_str()), 0);
}

// A mark packet reads back the words its event attached: a fork's parent and child, a create's
// entry; an ordinary packet or a mark without words has none; a first word past the list
// reads nothing.
TEST(KorvaEventHistory, ExtraWordsOfAMarkPacket) {
    test_support::scratch_directory scratch;
    Encoder e;
    e.OSStart(0, 2, {});
    e.Fork(0, 7, 8);
    e.CreateThread(0, 9, "nine");
    e.Mark(0, 0x1234, 0x10);
    e.Call(0, 0x20, true);
    const std::string raw = scratch.path() + "marks.raw";
    ASSERT_TRUE(e.Write(raw));
    KorvaEventHistory history;
    Process(history, raw);
    auto& packets = history.Threads().at(0)->Packets();
    ASSERT_EQ(packets.Size(), 5);
    std::uint32_t w0 = 0;
    std::uint32_t w1 = 0;
    EXPECT_FALSE(packets.At(0).ExtraWord0(history, w0));
    ASSERT_TRUE(packets.At(1).ExtraWords01(history, w0, w1));
    EXPECT_EQ(w0, 7u);
    EXPECT_EQ(w1, 8u);
    // The create's one word, then nothing: its event has three words but the list ends.
    ASSERT_TRUE(packets.At(2).ExtraWord0(history, w0));
    const auto& entries = history.Threads().at(0)->Entries();
    ASSERT_LT(w0, entries.size());
    EXPECT_EQ(entries[w0].name, "nine");
    EXPECT_FALSE(packets.At(2).ExtraWord(history, 1, w1));
    EXPECT_FALSE(packets.At(3).ExtraWord0(history, w0));
    EXPECT_FALSE(packets.At(4).ExtraWord0(history, w0));
    RealTimeTraceEventHelpers::EventPacket damaged = packets.At(1);
    damaged.dataHigh = 5;
    EXPECT_FALSE(damaged.ExtraWord0(history, w0));
}

TEST(KorvaEventHistory, EmptyRawDataIsAnError) {
    test_support::scratch_directory scratch;
    const Encoder encoder;
    const std::string raw = scratch.path() + "empty.raw";
    ASSERT_TRUE(encoder.Write(raw));
    KorvaEventHistory history;
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { Process(history, raw); }),
              "No samples where found to be processed");
}

} // namespace

namespace {

using Full = KorvaPerformanceCounters::Counters;

// What the counter query answers by its own rule, by a scan of every sample: the first sample
// whose metric value reaches the value when it equals it, else the one before it; the last
// sample when none reaches it.
std::size_t ScannedSampleAt(const std::vector<korva_trace_stand_in::CounterValues>& samples,
                            unsigned metric, std::uint64_t value) {
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (samples[k][metric] >= value) {
            return samples[k][metric] > value && k != 0 ? k - 1 : k;
        }
    }
    return samples.size() - 1;
}

// Counters of the encoder's stream, timer widened: the query at values below, between, at and
// above the samples' for every counter equals the scan, the totals the last sample's; metric 8
// finds the packet's own sample.
TEST(KorvaEventHistory, CounterQueriesEqualAScanOfTheSamples) {
    test_support::scratch_directory scratch;
    const Encoder encoder = korva_trace_stand_in::CounterRuns(6000);
    const HistoryModel model(encoder);
    const CounterModel counters(encoder);
    const auto& samples = counters.Samples();
    ASSERT_GT(samples.size(), 3000u);
    // The timer passed 2^32 twice: three bases at least.
    ASSERT_GT(samples.back()[0], std::uint64_t{2} << 32);
    const std::string raw = scratch.path() + "counters.raw";
    ASSERT_TRUE(encoder.Write(raw));
    KorvaEventHistory history;
    EXPECT_FALSE(Process(history, raw));
    EXPECT_GE(history.Counters().Bases().Size(), 3);
    std::uint32_t seed = 99;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (unsigned metric = 0; metric < 8; ++metric) {
        history.SetMetric(metric);
        EXPECT_TRUE(history.MetricIndex().empty());
        EXPECT_EQ(history.TotalMetric(), samples.back()[metric]) << metric;
        std::vector<std::uint64_t> values = {0, 1, samples.back()[metric],
                                             samples.back()[metric] + 1, ~std::uint64_t{0}};
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t k = next() % samples.size();
            values.push_back(samples[k][metric]);
            values.push_back(samples[k][metric] + (next() % 3) - 1);
        }
        for (const std::uint64_t v : values) {
            const std::size_t k = ScannedSampleAt(samples, metric, v);
            ASSERT_EQ(history.CountersAt(v), samples[k])
                << metric << " at " << v << " sample " << k;
        }
        ASSERT_GT(history.MetricIndex().size(), 2u);
        EXPECT_LE(history.MetricIndex().size(), 1100u);
    }
    history.SetMetric(KorvaEventHistory::kPacketIndexMetric);
    EXPECT_EQ(history.TotalMetric(), model.PacketCount());
    for (unsigned t = 0; t < 4; ++t) {
        for (const auto& packet : model.Threads()[t].packets) {
            ASSERT_EQ(history.CountersAt(packet.index),
                      samples[counters.SampleOfRecord(packet.record)])
                << packet.index;
        }
    }
    EXPECT_EQ(history.CountersAt(model.PacketCount()), samples[0]);
}

// With 1000 samples the query's index holds samples 0, 250, 500, 750 and 999; it is made anew
// for another metric.
TEST(KorvaEventHistory, TheMetricIndexStepsByAQuarterOfAThousandSamples) {
    test_support::scratch_directory scratch;
    test_support::working_directory here(scratch.path());
    KorvaEventHistory history;
    for (std::uint64_t k = 0; k < 1000; ++k) {
        ASSERT_TRUE(history.Counters().AddSample({3 * k, k, 0, 0, 0, 0, 0, 5 * k}));
    }
    history.SetMetric(0);
    EXPECT_EQ(history.CountersAt(3 * 600 + 1), (Full{1800, 600, 0, 0, 0, 0, 0, 3000}));
    using Entry = std::pair<std::uint64_t, std::uint32_t>;
    EXPECT_EQ(history.MetricIndex(),
              (std::vector<Entry>{{0, 0}, {750, 250}, {1500, 500}, {2250, 750}, {2997, 999}}));
    history.SetMetric(7);
    EXPECT_TRUE(history.MetricIndex().empty());
    EXPECT_EQ(history.CountersAt(1), (Full{}));
    EXPECT_EQ(history.CountersAt(100000), (Full{2997, 999, 0, 0, 0, 0, 0, 4995}));
    EXPECT_EQ(history.MetricIndex().back(), (Entry{4995, 999}));
    history.Reset();
    EXPECT_TRUE(history.MetricIndex().empty());
}

// A history without samples answers the zero sample and makes no index of a last sample.
TEST(KorvaEventHistory, CounterQueriesWithoutSamplesAnswerZero) {
    KorvaEventHistory history;
    for (std::uint32_t metric : {0u, 3u, 8u}) {
        history.SetMetric(metric);
        EXPECT_EQ(history.TotalMetric(), 0u) << metric;
        for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{5}, ~std::uint64_t{0}}) {
            EXPECT_EQ(history.CountersAt(v), Full{}) << metric << " " << v;
        }
        EXPECT_TRUE(history.MetricIndex().empty()) << metric;
    }
}

// With GTEXEC bits 25-24 equal to 2 a timer value 3 in a record whose control word carries 5 in
// bits 13-8 adds 197; other GTEXEC modes take the value alone.
TEST(KorvaEventHistory, AWideTimerTakesSixBitsOfTheControlWord) {
    const struct {
        std::uint32_t gtexec;
        std::uint64_t timer;
    } cases[] = {{0x02000000u, 197}, {0x01000000u, 3}, {0x03000000u, 3}, {0xFCFFFFFFu, 3}};
    for (const auto& c : cases) {
        test_support::scratch_directory scratch;
        Encoder e;
        e.registers[1] = c.gtexec;
        e.Tags(0x81, {3, 0, 0, 0, 0, 0, 0, 9}, 5);
        e.Call(0, 0x100, true);
        const std::string raw = scratch.path() + "wide.raw";
        ASSERT_TRUE(e.Write(raw));
        KorvaEventHistory history;
        Process(history, raw);
        ASSERT_EQ(history.Counters().SampleCount(), 2u);
        EXPECT_EQ(history.Counters().Sample(1), (Full{c.timer, 0, 0, 0, 0, 0, 0, 9})) << c.gtexec;
        EXPECT_EQ(history.Threads().at(0)->Packets().At(0).sample, 1u);
    }
}

} // namespace

namespace {

// The current sample of a set of accumulators: a new sample only when they moved since the
// newest one.
TEST(KorvaEventHistory, TheCurrentSampleMovesWithTheAccumulators) {
    test_support::scratch_directory scratch;
    test_support::working_directory here(scratch.path());
    KorvaEventHistory history;
    KorvaPerformanceCounters::Counters accumulators{};
    EXPECT_EQ(history.CurrentSampleIndex(accumulators), 0u);
    EXPECT_EQ(history.CurrentSampleIndex(accumulators), 0u);
    accumulators[5] = 3;
    EXPECT_EQ(history.CurrentSampleIndex(accumulators), 1u);
    EXPECT_EQ(history.CurrentSampleIndex(accumulators), 1u);
    accumulators[0] = std::uint64_t{1} << 40;
    EXPECT_EQ(history.CurrentSampleIndex(accumulators), 2u);
    EXPECT_EQ(history.Counters().SampleCount(), 3u);
    EXPECT_EQ(history.Counters().Sample(1), (KorvaPerformanceCounters::Counters{0, 0, 0, 0, 0, 3}));
    EXPECT_EQ(history.Counters().Sample(2), accumulators);
}

} // namespace
