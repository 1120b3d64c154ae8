/*
 * Checks how trace packets and OS event words are classified and stored. Hand-made packets cover
 * names, event types, validity flags, nesting levels and tag flags; context events cover the
 * packing of up to five words together with their count. An encoded scenario of three interleaved
 * threads then goes through the record reader, and the decoded packets are compared with a model
 * of the history and with what the encoder noted down. Finally both record types are compared byte
 * by byte, since they are stored as they lie in memory.
 */
#include "debug/trace/real_time_trace_event_helpers.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "debug/trace/korva_trace_words.h"
#include "testing/korva_trace/korva_history_model.h"
#include "testing/korva_trace/korva_trace_encoder.h"

namespace {

using korva_trace_stand_in::Encoder;
using korva_trace_stand_in::HistoryModel;
using RealTimeTraceEventHelpers::EventPacket;
using RealTimeTraceEventHelpers::UlvixContextEvent;

// Data low goes in through SetField, which also marks it valid. With lowValid false the packet
// keeps just its header, and its data word must not be used for classification.
EventPacket Packet(std::uint16_t header, std::uint32_t low, bool lowValid = true) {
    EventPacket packet;
    packet.header = header;
    if (lowValid) {
        packet.SetField(kDataLowField, low);
    }
    return packet;
}

TEST(RealTimeTraceEventHelpers, NamesOfTypesAndFields) {
    // Types 1 to 24 have names; 0 and 25 are the nearest numbers outside.
    EXPECT_STREQ(EventTypeName(0), "UNKNOWN");
    EXPECT_STREQ(EventTypeName(25), "UNKNOWN");
    EXPECT_STREQ(EventTypeName(1), "Function Call");
    EXPECT_STREQ(EventTypeName(15), "Semaphore Set End");
    EXPECT_STREQ(EventTypeName(23), "TTRECL");
    EXPECT_STREQ(EventTypeName(24), "Other Event Type");
    EXPECT_STREQ(PacketFieldName(0), "DLOW");
    EXPECT_STREQ(PacketFieldName(1), "DHIGH");
    EXPECT_STREQ(PacketFieldName(2), "PC");
    EXPECT_STREQ(PacketFieldName(3), "TAG");
    EXPECT_STREQ(PacketFieldName(4), "");
}

TEST(RealTimeTraceEventHelpers, EventTypesOfPackets) {
    struct Case {
        EventPacket packet;
        unsigned os, record, type;
    };
    // An OS event word: 2 in the top four bits, the event code from bit 19 up, here 2 for creating
    // a thread.
    const std::uint32_t createThread = 2u << 28 | 2u << 19;
    // The columns are the OS type, the type by record kind and the combined type. An OS type of 24
    // means that there is none, and the combined type then falls back to the record's: 24 and 20
    // give 20, while 5 and 20 give 5. Two words share code 3, but just the one ending in 3 has an
    // OS type. Without valid data low, the create-thread word gives none either.
    const Case cases[] = {
        {Packet(0xA000, createThread), 5, 20, 5},
        // The OS type does not look at bits 31 to 28.
        {Packet(0xA000, 2u << 19), 5, 20, 5},
        {Packet(0xA000, 2u << 28 | 3u << 19 | 3), 15, 20, 15},
        {Packet(0xA000, 2u << 28 | 3u << 19 | 6), 24, 20, 20},
        {Packet(0xA000, 2u << 28 | 11u << 19), 24, 20, 20},
        {Packet(0xA000, 0), 24, 20, 20},
        {Packet(0xA000, createThread, false), 24, 20, 20},
        {Packet(0x8C30, 0), 24, 22, 22},
        {Packet(0x8C40, 0), 24, 19, 19},
        {Packet(0xD000, 0), 24, 22, 22},
        {Packet(0xF000, 0), 24, 18, 18},
        {Packet(0xB000, 0), 24, 21, 21},
        {Packet(0xE000, 0), 24, 23, 23},
        {Packet(0x0005, 0), 24, 24, 24},
        // Moves to the frame or return pointer are calls, of unit 1 register 4 returns.
        {Packet(0xB610, 0), 1, 21, 1},
        {Packet(0xB440, 0), 1, 21, 1},
        {Packet(0xB240, 0), 2, 21, 2},
        {Packet(0xE240, 0), 2, 23, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.packet.OSEventType(), c.os)
            << std::hex << c.packet.header << " " << c.packet.dataLow;
        EXPECT_EQ(c.packet.RecordEventType(), c.record) << std::hex << c.packet.header;
        EXPECT_EQ(c.packet.EventType(), c.type) << std::hex << c.packet.header;
    }
}

TEST(RealTimeTraceEventHelpers, FieldsLevelsAndTagFlags) {
    EventPacket packet;
    packet.header = 0xF000;
    for (unsigned field : {0u, 1u, 2u, 3u, 4u}) {
        EXPECT_FALSE(packet.HasField(field)) << field;
    }
    // The tag field is one byte wide, so 0x1FF is stored as 0xFF.
    packet.SetField(kTagField, 0x1FF);
    EXPECT_EQ(packet.tag, 0xFF);
    // With true the field must be valid to be read. Whether a tag or PC is valid is told by the
    // header's low bits, not by flags, so setting the tag is not enough under header 0xF000; under
    // 0xF003 the same tag can be read.
    EXPECT_EQ(packet.GetField(kTagField, true), 0u);
    EXPECT_EQ(packet.GetField(kTagField, false), 0xFFu);
    packet.header = 0xF003;
    EXPECT_TRUE(packet.HasField(kTagField));
    EXPECT_TRUE(packet.HasField(kPCField));
    EXPECT_EQ(packet.GetField(kTagField, true), 0xFFu);
    packet.SetField(kDataHighField, 9);
    // Just the data high bit is set: storing the tag before left flags alone.
    EXPECT_EQ(packet.flags, EventPacket::kDataHighValid);
    EXPECT_EQ(packet.GetField(kDataHighField, true), 9u);
    // A field number that does not exist is ignored on writing and reads as 0.
    packet.SetField(7, 1);
    EXPECT_EQ(packet.GetField(7, false), 0u);

    // The level is a signed number in the upper five bits of flags: 0xF8 is 11111 followed by 000,
    // which is -1. The lower three bits belong to other flags.
    packet.flags = 0xF8;
    EXPECT_EQ(packet.Level(), -1);
    packet.flags = 0x05;
    // Levels are held within -16 to 15, and the lower three bits stay as they were. For -40 the
    // upper bits become 10000, and with the 101 below them flags is 0x85.
    packet.SetLevel(20);
    EXPECT_EQ(packet.Level(), 15);
    EXPECT_EQ(packet.flags & 7, 5);
    packet.SetLevel(-40);
    EXPECT_EQ(packet.Level(), -16);
    EXPECT_EQ(packet.flags, 0x85);
    packet.SetLevel(-3);
    EXPECT_EQ(packet.Level(), -3);

    // Tag flags: the tag when tagged, else a trace-all's control code, else none.
    EventPacket all;
    all.header = 0xF482;
    // Without a tag, the control code is taken from bits 4 to 11 of the header: 0xF482 gives 0x48.
    EXPECT_EQ(all.TagFlags(), 0x48);
    EXPECT_TRUE(all.InInterruptMode());
    EXPECT_EQ(EventPacket::TagTypeOf(all.TagFlags()), kIRQStartTag);
    // Bit 0 now says that the packet is tagged, so the tag 0x50 wins over the control code 0x48
    // still in the header.
    all.header = 0xF483;
    all.tag = 0x50;
    EXPECT_EQ(all.TagFlags(), 0x50);
    EXPECT_FALSE(all.InInterruptMode());
    EventPacket move;
    // The same bits 4 to 11 as above, but a move has no control code there, so they must not
    // count.
    move.header = 0xB480;
    EXPECT_EQ(move.TagFlags(), 0);
}

TEST(RealTimeTraceEventHelpers, OSEventWordFields) {
    // The arguments are the event code, the sub code and the number of words that follow; each
    // must come back out unchanged.
    const std::uint32_t word = Encoder::EventWord(6, 0x155, 11);
    EXPECT_TRUE(IsOSEventWord(word));
    EXPECT_EQ(OSEventCodeOf(word), 6u);
    EXPECT_EQ(OSEventWordCountOf(word), 11u);
    EXPECT_EQ(OSEventSubCodeOf(word), 0x155u);
    EXPECT_TRUE(IsExecWord(word));
    EXPECT_FALSE(IsForkWord(word));
    // Listed in the order of the event codes, so that test t must accept code t and no other. Code
    // 11 is one past the list and must be refused by all.
    bool (*const tests[])(std::uint32_t) = {
        IsOSStartWord,      IsContextSwitchWord, IsCreateThreadWord, IsSemaphoreWord,
        IsDeleteThreadWord, IsForkWord,          IsExecWord,         IsIRQWord,
        IsSyscallWord,      IsSignalWord,        IsMemoryFaultWord,
    };
    for (unsigned code = 0; code < 12; ++code) {
        for (unsigned t = 0; t < 11; ++t) {
            EXPECT_EQ(tests[t](Encoder::EventWord(code, 1, 2)), t == code) << code << " " << t;
            // Bits 31 to 28 other than 2 make no event.
            EXPECT_FALSE(tests[t](Encoder::EventWord(code, 1, 2) ^ 0x30000000u)) << code;
        }
    }
    // The lowest bits of a PC word are flags, not address: bit 0 for delayed, bit 1 for not
    // completed. Both are cut off here.
    EXPECT_EQ(PCAddressOf(0x80001003), 0x80001000u);
    EXPECT_TRUE(PCNotCompleted(0x2));
    EXPECT_TRUE(PCDelayed(0x1));
    EXPECT_FALSE(PCDelayed(0x2));
}

// The last slot has two uses: below five words it holds the count in coded form, with five it
// holds the fifth word. It is read as signed because the codes are negative.
std::int32_t Slot4(const UlvixContextEvent& event) {
    return static_cast<std::int32_t>(event.words[4]);
}

TEST(RealTimeTraceEventHelpers, ContextEventWords) {
    UlvixContextEvent event;
    // With n words the slot holds 2n - 11, so -11 stands for an empty event and -3 for four words.
    EXPECT_EQ(Slot4(event), -11);
    EXPECT_EQ(event.WordCount(), 0u);
    const std::int32_t counts[] = {-9, -7, -5, -3};
    for (std::uint32_t value = 7; value <= 11; ++value) {
        event.PushWord(value);
        if (value < 11) {
            EXPECT_EQ(Slot4(event), counts[value - 7]);
        }
        EXPECT_EQ(event.WordCount(), value - 6);
    }
    // The fifth word takes the place of the count and is stored as it is. With the slot outside
    // the range of counts, the event has five words.
    EXPECT_EQ(Slot4(event), 11);
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_TRUE(event.HasWord(i));
        EXPECT_EQ(event.Word(i), 7 + i);
    }
    EXPECT_FALSE(event.HasWord(5));
    EXPECT_EQ(event.Word(5), 0u);
    // The event is full, so a sixth word is dropped and the fifth stays.
    event.PushWord(99);
    EXPECT_EQ(event.Word(4), 11u);

    // A fifth word that would read back as a count is dropped; -12 to -2 are such words.
    struct Case {
        std::int32_t fifth;
        unsigned count;
    };
    // A fifth word of -5 would read back as three words, since 2 * 3 - 11 = -5, and the event
    // would lose its fourth. It is dropped instead and the count stays at 4. The neighbours -1 and
    // -13 lie just outside the range and are kept.
    const Case cases[] = {{-5, 4}, {-12, 4},        {-2, 4},         {-1, 5},       {-13, 5},
                          {0, 5},  {0x7FFFFFFF, 5}, {0x7FFFFFF4, 5}, {INT32_MIN, 5}};
    for (const Case& c : cases) {
        UlvixContextEvent four;
        for (std::uint32_t v = 1; v <= 4; ++v) {
            four.PushWord(v);
        }
        four.PushWord(static_cast<std::uint32_t>(c.fifth));
        EXPECT_EQ(four.WordCount(), c.count) << c.fifth;
        EXPECT_EQ(four.Word(4), c.count == 5 ? static_cast<std::uint32_t>(c.fifth) : 0u) << c.fifth;
    }

    // The highest slot values: the count is computed without overflow.
    for (std::uint32_t slot : {0x7FFFFFFFu, 0x7FFFFFF5u, 0x80000000u, 0xFFFFFFFFu}) {
        UlvixContextEvent raw;
        raw.words[4] = slot;
        EXPECT_EQ(raw.WordCount(), 5u) << std::hex << slot;
    }
    UlvixContextEvent minusTwo;
    // Written into the slot directly, as PushWord would not store it: an even value inside the
    // range counts too, and (-2 + 11) / 2 is 4 in whole numbers.
    minusTwo.words[4] = static_cast<std::uint32_t>(-2);
    EXPECT_EQ(minusTwo.WordCount(), 4u);

    UlvixContextEvent started;
    started.PushWord(3);
    started.time = 5;
    // Start makes the object ready for another event: both packet numbers become 42, while the old
    // time and the pushed word are gone.
    started.Start(42, 0x20080000);
    EXPECT_EQ(started.firstPacket, 42u);
    EXPECT_EQ(started.endPacket, 42u);
    EXPECT_EQ(started.eventWord, 0x20080000u);
    EXPECT_EQ(started.time, 0u);
    EXPECT_EQ(started.WordCount(), 0u);
    started.Reset();
    EXPECT_EQ(started.firstPacket, 0u);
    EXPECT_EQ(started.eventWord, 0u);
    EXPECT_EQ(Slot4(started), -11);
}

// The records of an interleaved scenario, decoded, give the packets' fields and event types
// the encoder wrote them as, and the OS events' words and names.
TEST(RealTimeTraceEventHelpers, EncodedScenarioClassifiesAsWritten) {
    std::vector<Encoder> threads(3);
    threads[0].OSStart(0, kUlvixStart, {0x11, 0x22});
    threads[0].CreateThread(0, 0x100, "idle");
    threads[0].Counters({1, 2, 3, 4, 5, 6, 7, 8});
    threads[0].ContextSwitch(0, 1000, 0x100);
    threads[0].Call(0, 0x80000010, true);
    threads[0].IrqStart(0, 0x80000180);
    threads[0].IrqEnd(0, 0x80000190);
    threads[0].Return(0, 0x80000020, false);
    threads[1].OSStart(1, kLinuxStart, {});
    threads[1].CreateThread(1, 0x201, "a much longer name");
    threads[1].Fork(1, 0x201, 0x202);
    threads[1].Exec(1, 0x202, "sh");
    threads[1].Call(1, 0x1000, false);
    threads[1].Return(1, 0x1004, true);
    threads[1].DeleteThread(1, 0x202);
    threads[2].Control(2, 0xC3, 1);
    threads[2].Control(2, 0xC5, 2);
    threads[2].RecordMove(2, 3, 2, 3);
    threads[2].Event(2, 3, 4, {9, 10});
    threads[2].Event(2, 3, 7, {});
    threads[2].Mark(2, 0x12345678, 0x2000);
    threads[2].All(2, 0x3000, false, 0);
    // Mixes the records of the three threads into one stream, so words of an event may be parted
    // from their mark by records of other threads.
    const Encoder encoder = Encoder::Interleave(threads);

    const std::string stream = encoder.Stream();
    std::istringstream in(stream);
    const auto pool = boost::make_shared<KorvaTraceHelpers::Allocator>();
    std::vector<boost::shared_ptr<KorvaTraceEntry>> records;
    // Looks ahead before each read, so that the reader is not called at the end of the stream.
    while (in.peek() != std::char_traits<char>::eof()) {
        records.push_back(ReadKorvaTraceEntry(pool, in));
    }
    ASSERT_EQ(records.size(), encoder.Records().size());

    // The packets the history must make, in number order: each made of its record here.
    const HistoryModel model(encoder);
    // Starts with null pointers, and the model's packets are put at their own numbers. A number
    // left out is found as a null below, and one too large makes at() throw.
    std::vector<const korva_trace_stand_in::ModelPacket*> expected(model.PacketCount());
    for (const korva_trace_stand_in::ModelThread& thread : model.Threads()) {
        for (const korva_trace_stand_in::ModelPacket& p : thread.packets) {
            expected.at(p.index) = &p;
        }
    }
    std::size_t untaken = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->Word(), encoder.Records()[i].word) << i;
        // Tag records and the records that carry an event's words make no packet of their own; the
        // rest must match the model's packets in number.
        untaken += records[i]->IsTagRecord() || model.Taken().count(i) != 0 ? 0 : 1;
    }
    EXPECT_EQ(untaken, expected.size());
    for (const korva_trace_stand_in::ModelPacket* want : expected) {
        ASSERT_NE(want, nullptr);
        const std::size_t i = want->record;
        const KorvaTraceEntry& record = *records[i];
        EventPacket packet;
        packet.header = record.Word();
        packet.pc = record.PCWord();
        if (record.HasTagWord()) {
            packet.SetField(kTagField, record.TagWord());
        }
        if (record.HasDataLow()) {
            packet.SetField(kDataLowField, record.DataLow());
        }
        if (record.HasDataHigh()) {
            packet.SetField(kDataHighField, record.DataHigh());
        }
        // Added with |= because the valid bits are already set. SetLevel then fills the upper five
        // bits and leaves these three alone.
        packet.flags |= want->nestedStart ? EventPacket::kNestedStart : 0;
        packet.SetLevel(want->level);
        EXPECT_EQ(packet.EventType(), encoder.Records()[i].eventType)
            << i << " " << std::hex << record.Word();
        EXPECT_EQ(packet.flags, want->Flags()) << i;
        EXPECT_EQ(packet.tag, want->tag) << i;
        EXPECT_EQ(packet.pc, want->pc) << i;
        EXPECT_EQ(packet.dataLow, want->dataLow) << i;
        // Data high is not compared for marker records.
        if (!IsMarkerWord(record.Word())) {
            EXPECT_EQ(record.DataHigh(), want->dataHigh) << i;
        }
        EXPECT_EQ(packet.Thread(), encoder.Records()[i].thread) << i;
        if (encoder.Records()[i].tagWord == 0x48) {
            EXPECT_TRUE(packet.InInterruptMode()) << i;
            EXPECT_EQ(EventPacket::TagTypeOf(packet.TagFlags()), kIRQStartTag) << i;
        }
    }

    // Each OS event: its mark's word, then its words on the same thread, names as text.
    for (const korva_trace_stand_in::OSEvent& event : encoder.OSEvents()) {
        const KorvaTraceEntry& mark = *records[event.markRecord];
        EXPECT_TRUE(IsOSEventWord(mark.DataLow()));
        EXPECT_EQ(OSEventWordCountOf(mark.DataLow()), event.words.size());
        EXPECT_EQ(mark.Header().Thread(), event.thread);
        std::vector<std::uint32_t> words;
        // An event's words are the data low values of the next records on the mark's thread. Tag
        // records and other threads are passed over, and the word count in the mark says when to
        // stop.
        for (std::size_t i = event.markRecord + 1;
             i < records.size() && words.size() < OSEventWordCountOf(mark.DataLow()); ++i) {
            if (!records[i]->IsTagRecord() && records[i]->Header().Thread() == event.thread) {
                words.push_back(records[i]->DataLow());
                EXPECT_TRUE(encoder.Records()[i].taken) << i;
            }
        }
        EXPECT_EQ(words, event.words);
        if (IsCreateThreadWord(mark.DataLow()) || IsExecWord(mark.DataLow())) {
            std::string name;
            // The first word is not part of the name. The name's letters follow four to a word,
            // lowest byte first, and a zero byte ends them.
            for (std::size_t w = 1; w < words.size(); ++w) {
                for (unsigned b = 0; b < 4 && (words[w] >> (8 * b) & 0xFF) != 0; ++b) {
                    name.push_back(static_cast<char>(words[w] >> (8 * b) & 0xFF));
                }
            }
            EXPECT_EQ(name, event.name);
        }
    }
    // Three events on thread 0, five on thread 1 and two on thread 2. The plain mark 0x12345678 is
    // not one, as its top four bits are 1.
    EXPECT_EQ(encoder.OSEvents().size(), 10u);
    // Two words for the start, three for the created thread and two for the switch. "idle" fills
    // one word, and its closing zero needs another; with the word before the name that makes
    // three.
    EXPECT_EQ(encoder.EventWords(0).size(), 2u + 3 + 2);
    EXPECT_EQ(encoder.EventWords(1).size(), 6u + 2 + 2 + 1);
    EXPECT_EQ(encoder.EventWords(2), (std::vector<std::uint32_t>{9, 10}));
    EXPECT_TRUE(encoder.EventWords(3).empty());
}

// Both records are stored as their bytes: the layouts, little-endian.
TEST(RealTimeTraceEventHelpers, RecordLayouts) {
    EventPacket packet;
    packet.header = 0xA00B;
    packet.tag = 0x12;
    packet.flags = 0x34;
    packet.pc = 0x01020304;
    packet.dataLow = 0x05060708;
    packet.dataHigh = 0x090A0B0C;
    packet.sample = 0x0D0E0F10;
    packet.index = 0x11121314;
    // The field order in memory is header, tag, flags, PC, data low, data high, sample and index.
    // The wide fields have four different bytes each, so a swapped byte or field shows.
    const unsigned char want[24] = {0x0B, 0xA0, 0x12, 0x34, 4,    3,    2,    1,
                                    8,    7,    6,    5,    0x0C, 0x0B, 0x0A, 9,
                                    0x10, 0x0F, 0x0E, 0x0D, 0x14, 0x13, 0x12, 0x11};
    EXPECT_EQ(std::memcmp(&packet, want, sizeof want), 0);
    UlvixContextEvent event;
    event.Start(3, 0x20080000);
    event.PushWord(0xAABBCCDD);
    unsigned char bytes[44];
    std::memcpy(bytes, &event, sizeof bytes);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[4], 3);
    // The event word 0x20080000 begins at byte 16, lowest byte first, so its two upper bytes are
    // at 18 and 19.
    EXPECT_EQ(bytes[16 + 2], 0x08);
    EXPECT_EQ(bytes[16 + 3], 0x20);
    EXPECT_EQ(bytes[24], 0xDD);
    // The words begin at byte 24, which puts the last slot at 40. One word has been pushed, so it
    // holds 2 * 1 - 11 = -9, and its top byte is 0xFF from the sign.
    EXPECT_EQ(bytes[40], static_cast<unsigned char>(-9));
    EXPECT_EQ(bytes[43], 0xFF);
}

} // namespace
