#include "testing/korva_trace/korva_history_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using korva_trace_stand_in::Encoder;
using korva_trace_stand_in::HistoryModel;
using korva_trace_stand_in::kOpen;
using korva_trace_stand_in::ModelThread;

TEST(KorvaHistoryModel, InterruptLevelsMarksAndRefusedEnds) {
    Encoder encoder;
    encoder.IrqStart(0, 0x180);
    encoder.IrqStart(0, 0x184);
    encoder.IrqEnd(0, 0x190);
    encoder.All(0, 0x200, false, 0);
    // Thread 1 traced (bits 9 and 10): an end after a background packet is refused.
    encoder.All(1, 0x300, false, 0);
    encoder.IrqEnd(1, 0x304);
    encoder.All(1, 0x308, false, 0);
    // Thread 2 not traced: the same end is taken, one level down.
    encoder.registers[8 + 2 * 2] = 0;
    encoder.All(2, 0x400, false, 0);
    encoder.IrqEnd(2, 0x404);
    const HistoryModel model(encoder);
    const ModelThread& t0 = model.Threads()[0];
    ASSERT_EQ(t0.packets.size(), 4u);
    EXPECT_EQ(t0.packets[0].level, 1);
    EXPECT_FALSE(t0.packets[0].nestedStart);
    EXPECT_EQ(t0.packets[1].level, 1);
    EXPECT_TRUE(t0.packets[1].nestedStart);
    EXPECT_EQ(t0.packets[1].Flags(), 0x09);
    EXPECT_EQ(t0.packets[2].level, 0);
    const ModelThread& t1 = model.Threads()[1];
    ASSERT_EQ(t1.packets.size(), 2u);
    EXPECT_EQ(t1.packets[0].index, 4u);
    EXPECT_EQ(t1.packets[1].index, 5u);
    EXPECT_EQ(t1.packets[1].record, 6u);
    const ModelThread& t2 = model.Threads()[2];
    ASSERT_EQ(t2.packets.size(), 2u);
    EXPECT_EQ(t2.packets[1].level, -1);
    EXPECT_EQ(t2.packets[1].Flags(), 0xF8);
    EXPECT_EQ(model.PacketCount(), 8u);
    // Each thread's implicit first context holds all its packets.
    EXPECT_EQ(t1.contexts.size(), 1u);
    EXPECT_EQ(t1.contexts[0].endPacket, 2u);
}

TEST(KorvaHistoryModel, ContextSwitchesNamesAndRanges) {
    Encoder encoder;
    encoder.OSStart(0, 1, {});
    encoder.ContextSwitch(0, 1000, 0);
    encoder.All(0, 0x10, false, 0);
    // a, b, c, d in the first word, then e, f, a zero byte and a character after it.
    encoder.Event(0, 2, 0, {0x55, 0x64636261, 0x67006665});
    encoder.ContextSwitch(0, 250, 0x55);
    encoder.All(0, 0x20, false, 0);
    encoder.DeleteThread(0, 0x55);
    encoder.All(0, 0x30, false, 0);
    encoder.Mark(0, 0x1234, 0);
    const HistoryModel model(encoder);
    const ModelThread& t = model.Threads()[0];
    EXPECT_EQ(t.osKind, 1u);
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].handle, 0u);
    EXPECT_EQ(t.entries[1].name, "abcdef");
    EXPECT_EQ(t.entries[1].kind, 3u);
    ASSERT_EQ(t.contexts.size(), 3u);
    // The switch to handle 0 under Ulvix: the entry of handle 0 made at packet 0.
    EXPECT_EQ(t.contexts[1].threadEntry, 0u);
    EXPECT_EQ(t.ranges[0].firstPacket, 0u);
    EXPECT_EQ(t.contexts[1].time, 0u);
    EXPECT_EQ(t.contexts[2].time, 250u);
    EXPECT_EQ(t.contexts[2].threadEntry, 1u);
    EXPECT_EQ(t.contexts[2].words, (std::vector<std::uint32_t>{250, 0x55}));
    EXPECT_EQ(t.contexts[2].firstPacket, 4u);
    EXPECT_EQ(t.contexts[2].endPacket, 9u);
    // Extra words: the created entry, then the deleted one.
    EXPECT_EQ(t.extraWords, (std::vector<std::uint32_t>{1, 1}));
    ASSERT_EQ(t.packets.size(), 9u);
    EXPECT_EQ(t.packets[3].dataHigh, 0u);
    EXPECT_EQ(t.packets[6].dataHigh, 1u);
    EXPECT_EQ(t.packets[8].dataHigh, kOpen);
    ASSERT_EQ(t.ranges.size(), 2u);
    EXPECT_EQ(t.ranges[1].deletedAt, 6u);
    EXPECT_EQ(t.ranges[1].endPacket, 6u);
    EXPECT_EQ(t.ranges[0].endPacket, kOpen);
    EXPECT_EQ(model.Taken().size(), 2u + 3 + 2 + 1);
}

TEST(KorvaHistoryModel, ForkAndExec) {
    Encoder encoder;
    encoder.OSStart(1, 2, {});
    encoder.CreateThread(1, 7, "init");
    // The child already has an unnamed entry: it is reused.
    encoder.DeleteThread(1, 0);
    encoder.ContextSwitch(1, 5, 8);
    encoder.Fork(1, 7, 8);
    // An exec of the unnamed child renames it in place; one of the named parent starts a
    // process image.
    encoder.Exec(1, 8, "sh");
    encoder.Exec(1, 7, "ls");
    const HistoryModel model(encoder);
    const ModelThread& t = model.Threads()[1];
    EXPECT_EQ(t.osKind, 2u);
    ASSERT_EQ(t.entries.size(), 4u);
    EXPECT_EQ(t.entries[0].handle, 0u);
    EXPECT_EQ(t.entries[1].name, "init");
    EXPECT_EQ(t.entries[2].handle, 8u);
    EXPECT_EQ(t.entries[2].name, "sh");
    EXPECT_EQ(t.entries[2].kind, 3u);
    EXPECT_EQ(t.entries[3].name, "ls");
    // Contexts: the OS start's, the switch's, the exec of the parent's.
    ASSERT_EQ(t.contexts.size(), 3u);
    EXPECT_EQ(t.contexts[2].words, (std::vector<std::uint32_t>{0, 7, 0, 7, 0}));
    EXPECT_EQ(t.contexts[2].threadEntry, 1u);
    // Create: entry 1; delete of 0: none; fork: 7, 8; exec sh: entry 2; exec ls: entry 3.
    EXPECT_EQ(t.extraWords, (std::vector<std::uint32_t>{1, kOpen, 7, 8, 2, 3}));
}

} // namespace

namespace {

// Interleaved threads: the words each event takes are the ones the encoder wrote for it, and
// the packets in number order are the untaken data records in stream order.
TEST(KorvaHistoryModel, InterleavedThreadsTakeTheirOwnWords) {
    const Encoder encoder = korva_trace_stand_in::InterleavedThreads();
    const HistoryModel model(encoder);
    std::set<std::size_t> written;
    for (std::size_t i = 0; i < encoder.Records().size(); ++i) {
        if (encoder.Records()[i].taken) {
            written.insert(i);
        }
    }
    EXPECT_EQ(model.Taken(), written);
    std::vector<std::size_t> byIndex(model.PacketCount());
    for (const ModelThread& thread : model.Threads()) {
        for (const auto& packet : thread.packets) {
            ASSERT_LT(packet.index, byIndex.size());
            byIndex[packet.index] = packet.record;
        }
    }
    std::vector<std::size_t> records;
    for (std::size_t i = 0; i < encoder.Records().size(); ++i) {
        if (!encoder.Records()[i].tagRecord && !encoder.Records()[i].taken) {
            records.push_back(i);
        }
    }
    EXPECT_EQ(byIndex, records);
    EXPECT_EQ(model.Threads()[2].extraWords, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(model.Threads()[0].entries.at(0).name, "a thread with a long name");
    EXPECT_EQ(model.Threads()[1].entries.at(1).handle, 2u);
    EXPECT_EQ(model.Threads()[1].entries.at(1).name, "/bin/true");
}

} // namespace
