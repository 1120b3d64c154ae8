// The event lines of packets put into a history by hand, each against the line written out
// here from the texts' tables; the history's thread look-ups by trace thread and ordinal; and a
// history made without a registry, as a profiler makes one, over an encoder scenario.

#include "debug/trace/korva_event_text.h"

#include "debug/facade/real_time_trace_events.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "testing/korva_trace/korva_history_model.h"
#include "testing/korva_trace/korva_trace_scenarios.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using RealTimeTraceEventHelpers::EventPacket;
using RealTimeTraceEventHelpers::ThreadTraceData;

// Builds packets field by field, has their event lines written and compares these with complete
// expected strings. The fixture owns a history with trace thread 0 and a source that points into
// it; tests add symbols, OS threads, extra words or callbacks there before asking for a line. The
// last tests leave the fixture and check how a history finds its threads, then load an encoded
// trace through the facade without a registry. This constant is the header bit for a PC, the next
// one the bit for a tag.
constexpr std::uint16_t kHasPC = 0x2;
constexpr std::uint16_t kHasTag = 0x1;

// Puts the kind in bits 12 to 15 and the control field in bits 4 to 11. Header(11, (3 << 5) | 1,
// kHasPC) gives 0xB612. Nothing is masked, so a field wider than eight bits would spill into the
// kind.
std::uint16_t Header(unsigned kind, unsigned bits11to4, std::uint16_t low = 0) {
    return static_cast<std::uint16_t>((kind << 12) | (bits11to4 << 4) | low);
}

// The top four bits hold 2, the event code starts at bit 19, the number of extra words at bit 12
// and the sub code at bit 0. OSWord(2, 0, 3) is 0x20103000. As nothing is masked, words must stay
// below 128 and sub below 4096.
std::uint32_t OSWord(unsigned code, unsigned sub, unsigned words) {
    return (2u << 28) | (code << 19) | (words << 12) | sub;
}

class korva_event_text_test : public ::testing::Test {
protected:
    korva_event_text_test() {
        // The thread belongs to the history and is only pointed to here. The source's symbolText
        // and counters callbacks stay unset until a test assigns them.
        thread = history.ThreadDataFor(0);
        source.history = &history;
        source.thread = thread;
        source.symbols = &history.Symbols();
    }

    // A mark packet of the OS event word whose extra words are appended to the thread's.
    EventPacket Mark(std::uint32_t word, const std::vector<std::uint32_t>& extra) {
        EventPacket packet;
        packet.header = Header(10, 0);
        packet.flags = EventPacket::kDataLowValid;
        packet.dataLow = word;
        // The index of the event's first extra word has to be taken before the words are pushed.
        // With 5 words already in the list it is 5, and the new ones follow from there.
        packet.dataHigh = static_cast<std::uint32_t>(thread->ExtraWords().Size());
        for (const std::uint32_t w : extra) {
            EXPECT_TRUE(thread->ExtraWords().Push(w));
        }
        return packet;
    }

    // Symbols are always on. The packet need not be stored in the thread, since the line is built
    // from the object passed in.
    std::string Text(const EventPacket& packet, bool conditions = false, bool counters = false,
                     bool hex = false) {
        KorvaEventText::Options options;
        options.useSymbols = true;
        options.showConditions = conditions;
        options.showCounters = counters;
        options.countersInHex = hex;
        return KorvaEventText::Build(source, packet, 0, options);
    }

    EventHistory history;
    ThreadTraceData* thread = nullptr;
    KorvaEventText::Source source;
};

TEST_F(korva_event_text_test, hex_condition_and_tag_texts) {
    EXPECT_EQ(KorvaEventText::HexText(26, 2), "0x1a");
    EXPECT_EQ(KorvaEventText::HexText(26, 8), "0x0000001a");
    EXPECT_EQ(KorvaEventText::ConditionText(0x1000), "");
    // The low two bits of the PC carry the condition: 0 gives no text, 1 a delayed execution, and
    // 3 adds the conditional instruction that did not complete.
    EXPECT_EQ(KorvaEventText::ConditionText(0x1001), " (instruction execution delayed)");
    EXPECT_EQ(KorvaEventText::ConditionText(0x1003),
              " (Conditional instruction did not complete, instruction execution delayed)");
    // 0x4A splits into 4, the interrupt start, and 0xA, whose bit 3 is interrupt mode and bit 1
    // the false branch condition.
    EXPECT_EQ(KorvaEventText::TagFlagsText(0x4A, 2),
              "branch condition = false, interrupt mode, int level: 2, IRQ_START");
    // The high half 0xA adds no event name, and with bit 3 clear the mode is background.
    EXPECT_EQ(KorvaEventText::TagFlagsText(0xA0, 2), "background mode, int level: 2");
    EXPECT_EQ(KorvaEventText::TagFlagsText(0x97, -1),
              "U2U condition = false, branch condition = false, predicted fetch, background "
              "mode, int level: -1, FRET");
    EXPECT_EQ(KorvaEventText::TagText(0x4A, 2, false), ", Tag = 0x4a");
    EXPECT_EQ(KorvaEventText::TagText(0x08, 0, true),
              ", Tag = 0x08 (interrupt mode, int level: 0)");
    EXPECT_STREQ(KorvaEventText::MemoryFaultKind(4), "<unknown>");
    EXPECT_STREQ(KorvaEventText::MemoryFaultKind(15), "read only data fault");
}

TEST_F(korva_event_text_test, record_kinds_give_their_lines) {
    EventPacket tag;
    EXPECT_EQ(Text(tag, true, true), "Trace Tag Event");
    EventPacket control;
    // For kind 8 the control field decides the name: 0xC3 is written as TTREC, another value such
    // as 0x12 as TTCTRL.
    control.header = Header(8, 0xC3, kHasPC);
    control.pc = 0x1000;
    control.dataLow = 26;
    EXPECT_EQ(Text(control), "TTREC Event, PC = 0x00001000, Data Low = 0x0000001a");
    control.header = Header(8, 0x12, kHasPC);
    EXPECT_EQ(Text(control), "TTCTRL Event, PC = 0x00001000, Data Low = 0x0000001a");
    EventPacket record;
    record.header = Header(13, 0, kHasPC);
    // The low bits of 0x2003 are the condition, not part of the address: the line shows 0x00002000
    // with or without the condition text.
    record.pc = 0x2003;
    record.dataLow = 0xDEADBEEF;
    EXPECT_EQ(Text(record, true),
              "TTREC Event, PC = 0x00002000 (Conditional instruction did not complete, "
              "instruction execution delayed), Data Low = 0xdeadbeef");
    EXPECT_EQ(Text(record, false), "TTREC Event, PC = 0x00002000, Data Low = 0xdeadbeef");
    EventPacket all;
    all.header = Header(15, 0x08, kHasPC);
    all.pc = 0x200;
    // The packet is stored here because the level in the text is counted from the lowest level of
    // the thread's packets.
    EXPECT_TRUE(thread->Packets().Push(all));
    // The thread's lowest level (0) is its lowest in interrupt mode: levels count from 1.
    EXPECT_EQ(Text(all, true),
              "ZELTRACE ALL Event, PC = 0x00000200, Tag = 0x08 (interrupt mode, int level: 1)");
    EventPacket tagged;
    // With the tag bit set, the tag field 0x4A is shown and the 0x08 in the header is passed over;
    // without it, as above, the header's own bits serve as the tag.
    tagged.header = Header(15, 0x08, kHasPC | kHasTag);
    tagged.pc = 0x204;
    tagged.tag = 0x4A;
    EXPECT_EQ(Text(tagged, true),
              "ZELTRACE ALL Event, PC = 0x00000204, Tag = 0x4a (branch condition = false, "
              "interrupt mode, int level: 1, IRQ_START)");
    // A kind without a text of its own gives just this, even with conditions and counters on.
    EventPacket unknown;
    unknown.header = Header(9, 0);
    EXPECT_EQ(Text(unknown, true, true), "Unknown Event Type");
}

TEST_F(korva_event_text_test, calls_and_returns_name_their_pointers) {
    history.Symbols()[0][0x1000] = "main";
    EventPacket frame;
    // In a kind 11 header the control field tells the calls, returns and plain moves of this test
    // apart. Here dataLow is a frame pointer and gets no symbol, although 0x1004 lies 4 above
    // main; the next packet shows the same value as a return pointer, and there it does.
    frame.header = Header(11, (3 << 5) | 1, kHasPC);
    frame.pc = 0x1010;
    frame.dataLow = 0x1004;
    EXPECT_EQ(Text(frame), "Function Call, PC = 0x00001010 : main + 0x10, Frame Pointer = "
                           "0x00001004");
    EventPacket back;
    back.header = Header(11, (2 << 5) | 4, kHasPC);
    // An address equal to the symbol's is written as the bare name, without an offset.
    back.pc = 0x1000;
    back.dataLow = 0x1004;
    EXPECT_EQ(Text(back), "Function Call, PC = 0x00001000 : main, Return Pointer = 0x00001004 : "
                          "main + 0x4");
    EventPacket ret;
    ret.header = Header(11, (1 << 5) | 4);
    ret.dataLow = 0x1004;
    EXPECT_EQ(Text(ret), "Function Return, Frame Pointer = 0x00001004");
    EventPacket move;
    move.header = Header(11, (1 << 5) | 5);
    move.dataLow = 0x1004;
    EXPECT_EQ(Text(move), "TTMOV Event, Data Low = 0x00001004");
    EventPacket release;
    release.header = Header(14, (1 << 5) | 4);
    release.dataLow = 0x20;
    release.dataHigh = 0x1000 + 0x10000;
    // 0x10000 above the symbol is out of its reach.
    EXPECT_EQ(Text(release),
              "Function Return, Frame Pointer = 0x00000020, Return Pointer = 0x00011000");
    // Under control field 3 the same packet is plain data. 0x10FF is only 0xFF above main, yet no
    // symbol is added, because Data High is not treated as an address.
    release.header = Header(14, (1 << 5) | 3);
    release.dataHigh = 0x10FF;
    EXPECT_EQ(Text(release), "TTREC_L Event, Data Low = 0x00000020, Data High = 0x000010ff");
}

TEST_F(korva_event_text_test, a_symbol_text_equal_to_the_address_stands_alone) {
    std::vector<std::uint32_t> asked;
    // This callback takes the place of the symbol table and records what it is asked for, so the
    // end of the test can show one request per line.
    source.symbolText = [&asked](std::uint32_t address) {
        asked.push_back(address);
        // The first answer differs from the address text only in the case of the X, so it replaces
        // the address. The second merely begins with the address and is therefore appended after
        // it.
        return address == 0x1000 ? std::string("0X00001000") : std::string("0x00001004:  f");
    };
    EventPacket record;
    record.header = Header(13, 0, kHasPC);
    record.pc = 0x1000;
    EXPECT_EQ(Text(record), "TTREC Event, PC = 0X00001000, Data Low = 0x00000000");
    record.pc = 0x1004;
    EXPECT_EQ(Text(record), "TTREC Event, PC = 0x00001004 : 0x00001004:  f, Data Low = 0x00000000");
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{0x1000, 0x1004}));
}

TEST_F(korva_event_text_test, counters_that_are_not_zero_follow_the_line) {
    source.counters = [](std::uint32_t sample) {
        EXPECT_EQ(sample, 3u);
        // Only entries 1, 3 and 7 are non-zero and appear in the line. The last, 2^32 + 1, shows
        // that values wider than 32 bits are not cut.
        return KorvaPerformanceCounters::Counters{0, 5, 0, 7, 0, 0, 0, 0x100000001ull};
    };
    EventPacket record;
    record.header = Header(13, 0);
    record.sample = 3;
    EXPECT_EQ(Text(record, false, true), "TTREC Event, Data Low = 0x00000000, Performance "
                                         "Counter 0=5, Issues=7, Issues Thread 3=4294967297");
    // Eight hex digits are a minimum width: 5 is padded to 0x00000005, while 0x100000001 keeps its
    // nine digits.
    EXPECT_EQ(Text(record, false, true, true),
              "TTREC Event, Data Low = 0x00000000, Performance Counter 0=0x00000005, "
              "Issues=0x00000007, Issues Thread 3=0x100000001");
}

TEST_F(korva_event_text_test, os_events_read_their_words) {
    bool created = false;
    // The order matters: init becomes entry 0 and abcdef entry 1. The create, destroy and exec
    // rows refer to threads by that entry, the fork rows by the id, 7 or 0x55.
    thread->FindOrCreateThread(7, 0, "init", created);
    thread->FindOrCreateThread(0x55, 0, "abcdef", created);
    struct Case {
        std::uint32_t word;
        std::vector<std::uint32_t> extra;
        const char* description;
    };
    // Many rows give fewer extra words than the event word announces. Some events then drop their
    // details altogether, as OS Fork does with one word of two, while a syscall entry lists the
    // two it has of six. The last two rows fall back to TTMARK: code 11 has no text, and 0x1234
    // lacks the 2 in its top bits.
    const Case cases[] = {
        {OSWord(0, 1, 0), {}, "Start OS (ULVIX)"},
        {OSWord(0, 2, 0), {}, "Start OS (Linux)"},
        {OSWord(0, 3, 0), {}, "Start OS <<Unknown OS>>"},
        {OSWord(1, 0, 2), {}, "OS Context Switch"},
        {OSWord(2, 0, 3), {1}, "OS Create Thread 0x00000055 'abcdef'"},
        {OSWord(2, 0, 3), {9}, "OS Create Thread 0x00000000 ''"},
        {OSWord(2, 0, 3), {}, "OS Create Thread"},
        {OSWord(3, 1, 2), {0x10, 0x2}, "OS Semaphore (Init 0x00000010 0x2)"},
        {OSWord(3, 1, 2), {0x10}, "OS Semaphore (Init)"},
        {OSWord(3, 2, 1), {0x10}, "OS Semaphore (set start 0x00000010)"},
        {OSWord(3, 3, 0), {}, "OS Semaphore (set end)"},
        {OSWord(3, 4, 2), {0x10, 0x1f}, "OS Semaphore (test start 0x00000010 0x1f)"},
        {OSWord(3, 5, 1), {0x1f}, "OS Semaphore (test end 0x1f)"},
        {OSWord(3, 5, 1), {}, "OS Semaphore (test end)"},
        {OSWord(3, 6, 0), {}, "OS Semaphore"},
        {OSWord(4, 0, 1), {0}, "OS Destroy Thread 0x00000007 'init'"},
        {OSWord(4, 0, 1), {0xFFFFFFFF}, "OS Destroy Thread"},
        {OSWord(5, 0, 2), {7, 8}, "OS Fork (Parent 'init' 0x00000007, Child 0x00000008)"},
        {OSWord(5, 0, 2), {9, 8}, "OS Fork (Parent '<unknown>' 0x00000009, Child 0x00000008)"},
        {OSWord(5, 0, 2), {7}, "OS Fork"},
        {OSWord(6, 0, 4), {0}, "OS Exec 0x00000007 'init'"},
        {OSWord(7, 0, 1), {0x33}, "OS IRQ entry (0x00000033)"},
        {OSWord(7, 1, 1), {}, "OS IRQ exit"},
        {OSWord(7, 2, 0), {}, "OS IRQ"},
        {OSWord(8, 0, 6), {1, 2}, "OS syscall entry (0x00000001 0x00000002)"},
        {OSWord(8, 0, 6),
         {1, 2, 3, 4, 5, 6},
         "OS syscall entry (0x00000001 0x00000002 0x00000003 "
         "0x00000004 0x00000005 0x00000006)"},
        {OSWord(8, 0, 6), {}, "OS syscall entry"},
        {OSWord(8, 1, 1), {0x5}, "OS syscall exit (0x00000005)"},
        {OSWord(8, 3, 0), {}, "OS syscall"},
        {OSWord(9, 0, 3), {1, 2, 3}, "OS signal post (0x00000001 0x00000002 -> 0x00000003)"},
        {OSWord(9, 0, 3), {1, 2}, "OS signal post"},
        {OSWord(9, 1, 1), {4}, "OS signal deliver (0x00000004)"},
        {OSWord(9, 2, 1), {4}, "OS signal finished (0x00000004)"},
        {OSWord(9, 3, 0), {}, "OS signal"},
        {OSWord(10, 4, 2), {0x1234, 0x5678}, "Memory fault <unknown> pc=00001234 addr=00005678"},
        {OSWord(10, 7, 2),
         {0x1234, 0x5678},
         "Memory fault 1st level data access fault pc=00001234 addr=00005678"},
        {OSWord(10, 7, 2), {0x1234}, "Memory fault"},
        {OSWord(11, 0, 0), {}, "TTMARK Event"},
        {0x1234, {}, "TTMARK Event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The next event's words follow: only the event's own count of them is read.
        EventPacket packet = Mark(c.word, c.extra);
        if (c.extra.empty()) {
            // All ones in place of an index stands for an event without extra words, so nothing is
            // read from the list.
            packet.dataHigh = 0xFFFFFFFF;
        }
        // The whole event word follows each description as Data Low, for example 0x20103000 for
        // the create rows.
        EXPECT_EQ(Text(packet), std::string(c.description) +
                                    ", Data Low = " + KorvaEventText::HexText(c.word, 8));
    }
}

TEST(event_history_threads, ordinals_follow_trace_thread_order) {
    EventHistory history;
    EXPECT_EQ(history.ThreadCount(), 0u);
    EXPECT_EQ(
        test_support::message_of<std::out_of_range>([&] { history.ThreadDataByOrdinal(0, true); }),
        "thread index is not valid");
    // Trace threads 1 and 3 exist while 0 and 2 do not, so ordinals 0 and 1 differ from the thread
    // numbers and a mix-up of the two would show.
    ThreadTraceData* one = history.ThreadDataFor(1);
    ThreadTraceData* three = history.ThreadDataFor(3);
    EXPECT_EQ(history.ThreadCount(), 2u);
    // Compared by address: the look-up must return the stored object, and the pointer to the first
    // thread must still hold after the second was added.
    EXPECT_EQ(&history.ThreadDataByOrdinal(0, true), one);
    EXPECT_EQ(&history.ThreadDataByOrdinal(1, true), three);
    for (const std::int64_t n : {std::int64_t{2}, std::int64_t{-1}}) {
        EXPECT_EQ(test_support::message_of<std::out_of_range>(
                      [&] { history.ThreadDataByOrdinal(n, true); }),
                  "thread index is not valid");
        ThreadTraceData& none = history.ThreadDataByOrdinal(n, false);
        EXPECT_EQ(none.TraceThread(), static_cast<unsigned>(-1));
        EXPECT_EQ(none.PacketCount(), 0u);
    }
    EXPECT_TRUE(history.HasThread(3));
    EXPECT_FALSE(history.HasThread(2));
    // Unlike ThreadDataFor, this look-up must not create the thread: thread 2 stays absent and the
    // count stays 2.
    ThreadTraceData& empty = history.ThreadDataIfExists(2);
    EXPECT_FALSE(history.HasThread(2));
    EXPECT_EQ(history.ThreadCount(), 2u);
    EXPECT_EQ(empty.PacketCount(), 0u);
    EXPECT_EQ(empty.ContextEvents().Size(), 0u);
    EXPECT_EQ(empty.ExtraWords().Size(), 0u);
    EXPECT_TRUE(empty.Entries().empty());
    EXPECT_EQ(&history.ThreadDataIfExists(3), three);
}

TEST(event_history_threads, a_history_without_a_registry_has_no_target_and_no_lines) {
    // The braces matter: with parentheses this would declare a function instead of an object.
    CRealTimeTraceEvents events{STPIDCore()};
    EXPECT_EQ(events.registry(), nullptr);
    EXPECT_EQ(events.Target(), nullptr);
    KorvaEventHistory& history = events.History();
    EXPECT_EQ(history.ThreadCount(), 0u);
    // No samples: the packet-index metric's counters are the zero sample.
    history.SetMetric(8);
    EXPECT_EQ(history.CountersAt(5), KorvaPerformanceCounters::Counters{});

    test_support::scratch_directory scratch;
    const korva_trace_stand_in::Encoder encoder = korva_trace_stand_in::InterleavedThreads();
    // The model works out the expected threads and packets from the encoder itself, independently
    // of the history under test.
    const korva_trace_stand_in::HistoryModel model(encoder);
    const std::string raw = scratch.path() + "trace.raw";
    ASSERT_TRUE(encoder.Write(raw));
    // The path has to be set before LoadAndProcess, which is given no file name of its own.
    events.SetRawTracePath(raw);
    std::unique_ptr<CRealTimeTraceConfiguration> holder;
    std::string error;
    ASSERT_TRUE(events.LoadAndProcess(holder, nullptr, 0, 100, error, false)) << error;
    EXPECT_EQ(error, "");
    std::uint32_t seen = 0;
    for (unsigned t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const korva_trace_stand_in::ModelThread& m = model.Threads()[t];
        EXPECT_EQ(history.HasThread(t), m.seen);
        ThreadTraceData& data = history.ThreadDataIfExists(t);
        EXPECT_EQ(data.PacketCount(), m.packets.size());
        if (m.seen) {
            // The threads are met in ascending order, so the number seen so far is the ordinal of
            // the current one. If threads 0 and 2 were the only ones, 2 would have ordinal 1.
            EXPECT_EQ(&history.ThreadDataByOrdinal(seen, true), &data);
            ++seen;
        }
        for (std::uint32_t p = 0; p < data.PacketCount(); ++p) {
            KorvaEventText::Options options;
            options.showCounters = true;
            options.showConditions = true;
            // Without a registry the text is empty for each packet, even with counters and
            // conditions asked for.
            EXPECT_EQ(KorvaEventText::EventText(events, data.Packets().At(p), p, options), "") << p;
        }
    }
    EXPECT_EQ(history.ThreadCount(), seen);
    // At least two threads must have appeared, or the ordinal check would prove little.
    EXPECT_GT(seen, 1u);
}

} // namespace
