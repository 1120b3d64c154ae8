#include "debug/trace/korva_real_trace_data_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/tests/support/python_peer.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "testing/korva_trace/korva_trace_encoder.h"

namespace {

using Cache = CKorvaRealTraceDataCache;
using korva_trace_stand_in::Encoder;
using korva_trace_stand_in::Record;

// Every kind of record on every thread, enough of them that the file is many times the
// stream's buffer: records straddle its bounds.
Encoder LongScenario(unsigned rounds) {
    Encoder e;
    for (unsigned i = 0; i < rounds; ++i) {
        const unsigned thread = i & 3;
        const std::uint32_t pc = 0x80000000u + i * 4;
        e.Counters({static_cast<std::uint16_t>(i & 0xFFF), 1, 2, 3, 4, 5, 6, 4095});
        e.Call(thread, pc, (i & 1) != 0);
        e.Return(thread, pc + 8, (i & 2) != 0);
        e.Control(thread, 0xC0 + (i & 0x1F), i * 0x01000193u);
        e.RecordMove(thread, i % 8, i % 32, ~i);
        e.IrqStart(thread, pc + 0x100);
        e.IrqEnd(thread, pc + 0x104);
        e.All(thread, pc + 12, (i & 4) != 0, static_cast<std::uint8_t>(i));
        e.Mark(thread, i, pc + 16);
        e.Tags(static_cast<std::uint8_t>(i | 1), {7, 8, 9, 10, 11, 12, 13, 14});
        e.Data(korva_trace_stand_in::kReleaseKind, thread, i & 0xFF, (i & 1) != 0, pc, (i & 2) != 0,
               i, 0xA5A5A5A5u ^ i, 0x5A5A5A5Au + i);
        if (i % 7 == 0) {
            e.CreateThread(thread, i, "worker" + std::to_string(i));
        }
    }
    return e;
}

void ExpectRecord(const KorvaTraceEntry& entry, const Record& record, std::size_t index) {
    ASSERT_EQ(entry.Word(), record.word) << index;
    EXPECT_EQ(entry.IsTagRecord(), record.tagRecord) << index;
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(entry.TagValue(i), record.tagRecord ? record.tagValues[i] : 0) << index;
    }
    EXPECT_EQ(entry.PCWord(), record.pc) << index;
    EXPECT_EQ(entry.TagWord(), record.tagWord) << index;
    EXPECT_EQ(entry.DataLow(), record.dataLow) << index;
    EXPECT_EQ(entry.DataHigh(), record.dataHigh) << index;
}

std::string WriteBytes(const test_support::scratch_directory& scratch, const std::string& name,
                       const std::string& bytes) {
    const std::string path = scratch.path() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

bool IsEmptyTag(const KorvaTraceEntry& entry) {
    return entry.IsTagRecord() && entry.Word() == 0 &&
           entry.Flags() == KorvaTraceEntry::kZeroTagHeader;
}

// The records of an encoded file, walked forward, read back at their offsets last first, and
// stepped from each offset.
TEST(KorvaRealTraceDataCache, ReadsTheEncodersRecordsEveryWay) {
    test_support::scratch_directory scratch;
    const Encoder encoder = LongScenario(1500);
    const std::string path = scratch.path() + "long.raw";
    ASSERT_TRUE(encoder.Write(path));
    const std::vector<Record>& records = encoder.Records();
    std::vector<std::int64_t> offsets;
    std::int64_t at = 0;
    for (const Record& record : records) {
        offsets.push_back(at);
        at += static_cast<std::int64_t>(record.bytes.size());
    }
    ASSERT_GT(at, 20 * 8192);

    Cache cache(path);
    ASSERT_TRUE(cache.IsOpen());
    EXPECT_EQ(cache.FileName(), path);
    EXPECT_EQ(cache.FileSize(), at);
    EXPECT_EQ(cache.DataStart(), 0);
    std::size_t index = 0;
    const TraceEntryCursor end = cache.End();
    EXPECT_EQ(end.Position(), at);
    for (TraceEntryCursor cursor = cache.Begin(); cursor != end; cursor.Advance(), ++index) {
        ASSERT_LT(index, records.size());
        ASSERT_EQ(cursor.Position(), offsets[index]);
        ExpectRecord(*cursor.Entry(), records[index], index);
    }
    EXPECT_EQ(index, records.size());
    EXPECT_EQ(cache.Count(), static_cast<std::int64_t>(records.size()));

    // The offsets and control words as Python finds them in the file's bytes.
    std::string walked;
    for (TraceEntryCursor cursor = cache.Begin(); cursor != end; cursor.Advance()) {
        walked +=
            std::to_string(cursor.Position()) + " " + std::to_string(cursor.Entry()->Word()) + "\n";
    }
    xq_test::python_peer peer(R"(
import struct, sys
data = open(sys.argv[1], "rb").read()
at = 0
while at < len(data):
    (w,) = struct.unpack_from("<H", data, at)
    print(at, w)
    if w < 0x8000:
        at += 2 + 2 * bin(w & 0xFF).count("1")
    else:
        words = {15: 0, 14: 2}.get(w >> 12, 1) + ((w >> 1) & 1) + (w & 1)
        at += 2 + 4 * words
)",
                              {path});
    EXPECT_EQ(peer.finish(), walked);
    EXPECT_EQ(peer.status(), 0);

    // Backwards: every read seeks.
    for (std::size_t i = records.size(); i-- > 0;) {
        ExpectRecord(*cache.ReadAt(offsets[i]), records[i], i);
        std::int64_t position = offsets[i];
        EXPECT_EQ(cache.Next(position), i + 1 < records.size() ? offsets[i + 1] : -1);
        EXPECT_EQ(position, i + 1 < records.size() ? offsets[i + 1] : -1);
    }
    // A cursor made at the last record, and one at the first after the end was read.
    TraceEntryCursor last(&cache, offsets.back());
    ExpectRecord(*last.Entry(), records.back(), records.size() - 1);
    EXPECT_TRUE(last.Advance() == end);
    EXPECT_TRUE(IsEmptyTag(*last.Entry()));
    EXPECT_TRUE(last.Advance() == end);
    TraceEntryCursor first = cache.Begin();
    ExpectRecord(*first.Entry(), records.front(), 0);
    ExpectRecord(*first.Advance().Entry(), records[1], 1);

    // Past the data and at no record's offset inside it.
    for (std::int64_t position : {std::int64_t{-1}, std::int64_t{-2}, at, at + 1, INT64_MAX}) {
        EXPECT_TRUE(IsEmptyTag(*cache.ReadAt(position))) << position;
        std::int64_t moved = position;
        cache.Next(moved);
        EXPECT_EQ(moved, -1) << position;
    }
    ExpectRecord(*cache.ReadAt(offsets[17]), records[17], 17);

    cache.Close();
    EXPECT_EQ(cache.FileSize(), 0);
    EXPECT_TRUE(cache.Begin() == cache.End());
    EXPECT_TRUE(IsEmptyTag(*cache.ReadAt(0)));
    std::int64_t closed = 0;
    EXPECT_EQ(cache.Next(closed), -1);
    EXPECT_EQ(cache.Count(), 0);
}

// Where the data starts, by the bytes before it.
TEST(KorvaRealTraceDataCache, FindsTheDataStart) {
    test_support::scratch_directory scratch;
    Encoder clean;
    for (unsigned i = 0; i < 120; ++i) {
        clean.Call(i & 3, 0x1000 + i, true);
    }
    const std::string records = clean.Stream();
    std::string noKind;
    for (int i = 0; i < 1100; ++i) {
        noKind += std::string("\x00\x90", 2);
    }
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t start; // -1: the file size
        std::int64_t count;
    } cases[] = {
        {"empty", "", 0, 0},
        {"clean", records, 0, 120},
        {"one bad word", std::string("\x00\x90", 2) + records, 2, 120},
        {"bad words", std::string("\x00\xC0\x00\x90\x12\x9F", 6) + records, 6, 120},
        // Tag records whose values exceed the counters' range lead the walk.
        {"misaligned counters",
         std::string("\x01\x00\x00\x20", 4) + std::string("\x01\x00\x05\x00", 4) + records, 2, 122},
        // A tag value out of range after a data record moves nothing.
        {"counters after data",
         records.substr(0, 10) + std::string("\x01\x00\x00\x20", 4) + records.substr(10), 0, 121},
        {"no offset parses", noKind, -1, 0},
        {"first record cut", records.substr(0, 5), -1, 0},
        // The cut record shows as the empty tag record, the last before the end.
        {"last record cut", records.substr(0, records.size() - 1), 0, 120},
    };
    for (const Case& c : cases) {
        const std::string path = WriteBytes(scratch, "start.raw", c.bytes);
        Cache cache(path);
        ASSERT_TRUE(cache.IsOpen()) << c.name;
        EXPECT_EQ(cache.FileSize(), static_cast<std::int64_t>(c.bytes.size())) << c.name;
        EXPECT_EQ(cache.DataStart(), c.start < 0 ? cache.FileSize() : c.start) << c.name;
        EXPECT_EQ(cache.Count(), c.count) << c.name;
        EXPECT_EQ(cache.Begin() == cache.End(), c.count == 0) << c.name;
    }
    Cache missing(scratch.path() + "missing.raw");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.FileSize(), 0);
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_TRUE(IsEmptyTag(*missing.ReadAt(0)));
    // A directory opens as a stream, of a size the host makes up: no trace file.
    Cache directory(scratch.path());
    EXPECT_FALSE(directory.IsOpen());
    EXPECT_EQ(directory.FileSize(), 0);
    EXPECT_EQ(directory.Count(), 0);
    EXPECT_TRUE(directory.Begin() == directory.End());
}

// A word of no kind inside the data reaches the reader, who may step past it.
TEST(KorvaRealTraceDataCache, ABadRecordInTheDataIsReportedAndSteppedOver) {
    test_support::scratch_directory scratch;
    Encoder before;
    for (unsigned i = 0; i < 110; ++i) {
        before.Move(i & 3, 1, 2, i, 0x2000 + i);
    }
    const std::string head = before.Stream();
    Encoder after;
    after.Mark(1, 0x55, 0x3000);
    const std::string path =
        WriteBytes(scratch, "bad.raw", head + std::string("\x34\x92", 2) + after.Stream());
    Cache cache(path);
    EXPECT_EQ(cache.DataStart(), 0);
    EXPECT_EQ(test_support::message_of<KorvaTraceEntry::ParseError>([&] { cache.Count(); }),
              "Unknown trace Entry encountered. Packet header = 0x00009234");
    TraceEntryCursor cursor(&cache, static_cast<std::int64_t>(head.size()));
    EXPECT_THROW(cursor.Entry(), KorvaTraceEntry::ParseError);
    cursor.Advance();
    EXPECT_EQ(cursor.Position(), static_cast<std::int64_t>(head.size()) + 2);
    ExpectRecord(*cursor.Entry(), after.Records()[0], 0);
    EXPECT_TRUE(cursor.Advance() == cache.End());
}

void ExpectWords(const KorvaRecordWords& words, const Record& record, std::size_t index) {
    ASSERT_EQ(words.word, record.word) << index;
    EXPECT_EQ(words.IsTagRecord(), record.tagRecord) << index;
    EXPECT_EQ(words.pc, record.pc) << index;
    EXPECT_EQ(words.tag, record.tagWord) << index;
    EXPECT_EQ(words.dataLow, record.dataLow) << index;
    EXPECT_EQ(words.dataHigh, record.dataHigh) << index;
}

// The words of an empty tag record: what a walk finds past the data.
void ExpectEmptyWords(const KorvaRecordWords& words) {
    EXPECT_TRUE(words.IsTagRecord());
    EXPECT_EQ(words.word, 0);
    EXPECT_EQ(words.pc, 0u);
    EXPECT_EQ(words.tag, 0u);
    EXPECT_EQ(words.dataLow, 0u);
    EXPECT_EQ(words.dataHigh, 0u);
}

// The words of every record of a file several read blocks long, walked forward, then read at
// offsets that jump ahead across blocks and back as an event's look-ahead does; past the data,
// at its cut end and on a closed cache the walk ends on the words of an empty tag record, and
// at a control word of no kind with the stream reader's error.
TEST(KorvaRealTraceDataCache, ReadsTheWordsOfEveryRecordAcrossItsReadBlocks) {
    test_support::scratch_directory scratch;
    const Encoder encoder = LongScenario(6000);
    const std::string path = scratch.path() + "long.raw";
    ASSERT_TRUE(encoder.Write(path));
    const std::vector<Record>& records = encoder.Records();

    // Each record starts where the one before ends.
    Cache cache(path);
    std::vector<std::int64_t> offsets;
    std::int64_t size = 0;
    KorvaRecordWords words;
    for (std::int64_t position = cache.Begin().Position(); position != Cache::kNoPosition;) {
        const std::size_t index = offsets.size();
        ASSERT_LT(index, records.size());
        ASSERT_EQ(position, size);
        offsets.push_back(position);
        cache.ReadWords(position, words);
        ExpectWords(words, records[index], index);
        size += static_cast<std::int64_t>(records[index].bytes.size());
    }
    EXPECT_EQ(offsets.size(), records.size());
    EXPECT_EQ(size, cache.FileSize());
    ASSERT_GT(size, static_cast<std::int64_t>(4 * Cache::kReadBytes));

    for (std::size_t i = 0; i + 1 < records.size(); i += 997) {
        const std::size_t ahead = std::min(records.size() - 1, i + 4000);
        for (std::size_t j : {i, ahead, i + 1}) {
            std::int64_t position = offsets[j];
            cache.ReadWords(position, words);
            ExpectWords(words, records[j], j);
            EXPECT_EQ(position, j + 1 < records.size() ? offsets[j + 1] : -1) << j;
        }
    }
    for (std::int64_t position : {std::int64_t{-1}, std::int64_t{-2}, size, size + 1, INT64_MAX}) {
        std::int64_t moved = position;
        words.word = 0xFFFF;
        cache.ReadWords(moved, words);
        EXPECT_EQ(moved, -1) << position;
        ExpectEmptyWords(words);
    }

    // Cut inside the last record: it reads as the empty tag record that ends the walk, as the
    // cursor's walk reads it.
    const std::string stream = encoder.Stream();
    const std::string cutPath = WriteBytes(scratch, "cut.raw", stream.substr(0, stream.size() - 3));
    Cache cut(cutPath);
    std::vector<std::int64_t> walked;
    for (std::int64_t position = cut.Begin().Position(); position != Cache::kNoPosition;) {
        walked.push_back(position);
        cut.ReadWords(position, words);
    }
    ExpectEmptyWords(words);
    std::vector<std::int64_t> cursorWalk;
    const TraceEntryCursor end = cut.End();
    for (TraceEntryCursor cursor = cut.Begin(); cursor != end; cursor.Advance()) {
        cursorWalk.push_back(cursor.Position());
    }
    EXPECT_EQ(walked, cursorWalk);
    ASSERT_EQ(walked.size(), records.size());
    EXPECT_EQ(walked.back(), offsets.back());

    // A control word of no kind, blocks into the file, stops the walk with the stream
    // reader's error.
    const std::string badPath = WriteBytes(scratch, "bad.raw", stream + std::string("\x34\x92", 2));
    Cache bad(badPath);
    std::int64_t position = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        bad.ReadWords(position, words);
        ExpectWords(words, records[i], i);
    }
    EXPECT_EQ(position, size);
    EXPECT_EQ(test_support::message_of<KorvaTraceEntry::ParseError>(
                  [&] { bad.ReadWords(position, words); }),
              "Unknown trace Entry encountered. Packet header = 0x00009234");

    cache.Close();
    std::int64_t closed = 0;
    words.word = 0xFFFF;
    cache.ReadWords(closed, words);
    EXPECT_EQ(closed, -1);
    ExpectEmptyWords(words);
}

// A cache that counts its reads, for the cursor's own rules.
class CountingCache : public CRealTraceDataCache {
public:
    int reads = 0;
    std::string FileName() const override { return "counting"; }
    void Close() override {}
    std::int64_t Count() override { return 3; }
    std::int64_t FileSize() const override { return 30; }
    TraceEntryCursor Begin() override { return TraceEntryCursor(this, 0); }
    TraceEntryCursor End() override { return TraceEntryCursor(this, -1); }
    std::int64_t Next(std::int64_t& position) override {
        position = position == -1 || position >= 20 ? -1 : position + 10;
        return position;
    }
    boost::shared_ptr<KorvaTraceEntry> ReadAt(std::int64_t position) override {
        ++reads;
        return boost::shared_ptr<KorvaTraceEntry>(
            new KorvaTraceDataEntry(0xF002, static_cast<std::uint32_t>(position), 0, 0, 0));
    }
};

TEST(TraceEntryCursor, ComparesByCacheAndPositionAndReadsOnce) {
    CountingCache one;
    CountingCache two;
    EXPECT_TRUE(one.Begin() != two.Begin());
    EXPECT_TRUE(one.End() != two.End());
    EXPECT_TRUE(one.Begin() == TraceEntryCursor(&one, 0));
    TraceEntryCursor cursor = one.Begin();
    TraceEntryCursor read = one.Begin();
    read.Entry();
    EXPECT_TRUE(cursor == read);
    EXPECT_EQ(cursor.Entry()->PCWord(), 0u);
    EXPECT_EQ(cursor.Entry()->PCWord(), 0u);
    EXPECT_EQ(one.reads, 2);
    EXPECT_EQ(cursor.Advance().Entry()->PCWord(), 10u);
    EXPECT_EQ(one.reads, 3);
    EXPECT_EQ(cursor.Position(), 10);
    cursor.Advance().Advance();
    EXPECT_TRUE(cursor == one.End());
    EXPECT_EQ(cursor.Position(), 30);
    EXPECT_EQ(one.End().Position(), 30);
}

// Any bytes: the walk moves forward within the file and ends.
// A cache of another kind walks its words through ReadAt and Next.
TEST(CRealTraceDataCache, ReadsWordsThroughItsRecordsByDefault) {
    CountingCache cache;
    std::vector<std::uint32_t> pcs;
    KorvaRecordWords words;
    for (std::int64_t position = 0; position != -1;) {
        cache.ReadWords(position, words);
        EXPECT_EQ(words.word, 0xF002);
        pcs.push_back(words.pc);
    }
    EXPECT_EQ(pcs, (std::vector<std::uint32_t>{0, 10, 20}));
    EXPECT_EQ(cache.reads, 3);
}

TEST(KorvaRealTraceDataCache, AnyBytesWalkForwardToTheirEnd) {
    test_support::scratch_directory scratch;
    std::mt19937 random(127);
    for (int round = 0; round < 40; ++round) {
        std::string bytes(1 + random() % 4000, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random() % 3 == 0 ? 0 : random());
        }
        const std::string path = WriteBytes(scratch, "any.raw", bytes);
        Cache cache(path);
        std::int64_t last = -1;
        std::int64_t steps = 0;
        const TraceEntryCursor end = cache.End();
        TraceEntryCursor cursor = cache.Begin();
        while (cursor != end) {
            ASSERT_GT(cursor.Position(), last);
            ASSERT_LT(cursor.Position(), cache.FileSize());
            last = cursor.Position();
            ASSERT_LE(++steps, cache.FileSize() / 2);
            try {
                cursor.Entry();
            } catch (const KorvaTraceEntry::ParseError&) {
            }
            cursor.Advance();
        }
    }
}

} // namespace
