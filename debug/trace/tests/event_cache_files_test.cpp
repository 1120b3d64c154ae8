/*
 * Checks that an event history written to a cache directory can be read back by an independent
 * reader and by a new history object, and that damaged files are refused. BuildHistory writes one
 * fixed history, and the tests then read it, alter one file of it or build over it. The contents
 * come from small functions of the thread and the element number, so expected values are computed
 * again and not copied from the object under test. Several expected texts spell out the stored
 * figures, so a change to the fixed history has to be followed there.
 */
#include "debug/trace/event_cache_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/tests/support/python_peer.h"
#include "foundation/tests/support/scratch_directory.h"

namespace {

using RealTimeTraceEventHelpers::EventPacket;
using RealTimeTraceEventHelpers::ProcessingSettings;
using RealTimeTraceEventHelpers::ThreadRange;
using RealTimeTraceEventHelpers::ThreadTraceData;
using RealTimeTraceEventHelpers::UlvixContextEvent;

// The list headers keep the stamp in 32 bits, so it has to fit there. Its decimal digits also
// appear in the expected index texts, which must change with it.
constexpr std::int64_t kStamp = 1767225600;

// Depends on its two arguments alone, so a test can rebuild any stored packet for comparison.
EventPacket PacketFor(unsigned thread, std::uint32_t i) {
    EventPacket packet;
    // The thread sits above the low byte, so thread 2 with i = 2 gives 0x8202. The low byte
    // repeats after 256 packets, while the index field keeps growing and still tells packets 0 and
    // 256 apart.
    packet.header = static_cast<std::uint16_t>(0x8000u | (thread << 8) | (i & 0xFF));
    // The tag and flags are meant to wrap at 8 bits: i = 86 gives 258, stored as 2.
    packet.tag = static_cast<std::uint8_t>(i * 3);
    packet.flags = static_cast<std::uint8_t>(i * 5);
    packet.pc = 0x80000000u + 4 * i + thread;
    packet.dataLow = i * 0x9E3779B1u;
    // Packets 0, 7, 14 and so on carry all ones, so that the largest 32-bit value passes through
    // the files too.
    packet.dataHigh = i % 7 == 0 ? 0xFFFFFFFFu : i;
    packet.sample = i / 3;
    packet.index = 4 * i + thread;
    return packet;
}

UlvixContextEvent ContextFor(unsigned thread, std::uint32_t i) {
    UlvixContextEvent event;
    event.Start(10 * i, 0x20080000u + i + thread);
    event.endPacket = 10 * i + 9;
    event.time = 1000 * i;
    event.threadEntry = i % 2;
    event.sample = i;
    // The number of words runs from 0 to 5, the full range a stored event has room for. Event 5 is
    // full, its last word being 0x5004, and event 6 has none again.
    for (std::uint32_t w = 0; w < i % 6; ++w) {
        event.PushWord(0x1000 * i + w);
    }
    return event;
}

std::string FileInfo(const std::string& directory) {
    return test_support::file_contents(directory + "/file_info.txt");
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Truncation matters, since a shorter text written over a longer file would otherwise keep the
    // old tail.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::int64_t FileSize(const std::string& path) {
    struct stat status {};
    // The -1 for a failed stat keeps an absent file apart from an empty one, whose size is 0.
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // A pattern that is not found fails the test here. Otherwise the case would go on with the
    // unchanged text and seem to test a damage that was not made.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The packets, context events and extra words of a thread, its table and ranges.
void FillThread(ThreadTraceData& data, unsigned thread, std::uint32_t packets) {
    // The ASSERT macros return from this helper alone, so after a failure the caller carries on
    // with a partly filled thread, and the test is marked as failed.
    for (std::uint32_t i = 0; i < packets; ++i) {
        ASSERT_TRUE(data.Packets().Push(PacketFor(thread, i)));
    }
    for (std::uint32_t i = 0; i < 7; ++i) {
        ASSERT_TRUE(data.ContextEvents().Push(ContextFor(thread, i)));
    }
    // The count depends on the thread, 5 words for thread 0 and 7 for thread 2, so lists mixed up
    // between threads would show.
    for (std::uint32_t i = 0; i < 5 + thread; ++i) {
        ASSERT_TRUE(data.ExtraWords().Push(0xA0000000u + i * 17 + thread));
    }
    data.SetOSKind(thread == 0 ? 1 : 2);
    data.SetLowestLevel(-3 - static_cast<int>(thread));
    data.AddThread(0, 0, "");
    // The name holds two blanks in a row and a line end. It is stored behind its length, 32
    // characters, and a reader that went by lines or blanks would break it.
    const ThreadRange& idle = data.AddThread(7, 12, "task with  blanks\nand a line end");
    // The returned range is the stored one, so setting its end here shows up in the index as 12 40
    // 13 40 1.
    idle.endPacket = 40;
    idle.deletedAt = 40;
    idle.sampleAtDeletion = 13;
    ThreadRange again;
    again.handle = 7;
    again.firstPacket = 90;
    // The second range of handle 7 points at table entry 1, which the first range already uses.
    // The entry must exist before the range refers to it.
    again.entryIndex = 1;
    ASSERT_TRUE(data.InsertRange(again));
    // The handle has its top bit set and appears as 2147488308 in the index, which a signed 32-bit
    // field could not hold.
    data.AddThread(0x80001234u, 41, " leading blank");
}

// One step past what a 32-bit delta can express, which forces a new base.
constexpr std::uint64_t kHigh = std::uint64_t{1} << 32;

// The zero sample, one within the first base, one 2^32 past it (a base of its own) and one
// whose counter 3 went back (it reads as its base's).
const std::vector<CKorvaPerformanceCounterCache::Counters>& StoredSamples() {
    static const std::vector<CKorvaPerformanceCounterCache::Counters> samples = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {1, 2, 3, 4, 5, 6, 7, 8},
        {kHigh + 1, 2, 3, 4, 5, 6, 7, 9},
        {kHigh + 10, 2, 3, 3, 5, 6, 7, 10},
    };
    return samples;
}

// A stored history of trace threads 0 and 2 in the directory.
void BuildHistory(const std::string& directory) {
    // Two threads with a gap between them are used so that a reader that numbers threads by
    // position would be caught.
    EventHistory history;
    history.SetCache(directory, kStamp);
    // Lists are created exclusively, so files of an earlier call in the same directory have to go
    // first. The tests that call this function in a loop depend on it.
    ASSERT_TRUE(history.RemoveCacheFiles());
    FillThread(*history.ThreadDataFor(0), 0, 300);
    FillThread(*history.ThreadDataFor(2), 2, 3);
    // The time is above 32 bits on purpose and must come back whole; in decimal it is 4886718345.
    history.SetMaximumTime(0x123456789ull);
    // The total is set by hand and has to match the 300 and 3 packets filled in above.
    history.SetPacketCount(303);
    history.Symbols()[0][0x80000000u] = "main";
    history.Symbols()[0][0x80000100u] = "  indented (int)";
    history.Symbols()[2][0x9FC00000u] = "start";
    for (const auto& sample : StoredSamples()) {
        ASSERT_TRUE(history.Counters().AddSample(sample));
    }
    // The thread lists and the counters are flushed separately, and both are needed, as a load
    // fails without the files of either.
    ASSERT_TRUE(history.Flush());
    ASSERT_TRUE(history.Counters().Flush());
    ASSERT_TRUE(history.SaveIndex(kStamp));
    ProcessingSettings settings;
    // The pairs are the trace thread and its OS kind, matching what FillThread sets for threads 0
    // and 2.
    settings.osKinds = {{0, 1}, {2, 2}};
    ASSERT_TRUE(history.SaveProcessingSettings(settings));
}

// Gives each test a fresh directory to build in, below a scratch directory that is also made the
// working directory.
class EventCacheFilesTest : public ::testing::Test {
protected:
    std::string Directory() const { return scratch_.path() + "run"; }
    void SetUp() override { ASSERT_EQ(::mkdir(Directory().c_str(), 0770), 0); }

    test_support::scratch_directory scratch_;
    // Declared after scratch_ because its initialiser uses that path. Members are destroyed in
    // reverse, so this one also goes before the directory it refers to.
    test_support::working_directory here_{scratch_.path()};
};

// What Python's struct reads from the files: every element of each list after its {version,
// time stamp} header, and the index texts line by line.
TEST_F(EventCacheFilesTest, TheFilesReadBackThroughPythonAndReload) {
    BuildHistory(Directory());
    std::ostringstream expected;
    // The order of the output here has to follow the script's loops exactly, since the two are
    // compared as one text.
    for (unsigned t : {0u, 2u}) {
        const std::uint32_t packets = t == 0 ? 300 : 3;
        expected << "event_packets" << t << " 3 " << kStamp << ' ' << packets << '\n';
        for (std::uint32_t i = 0; i < packets; ++i) {
            const EventPacket p = PacketFor(t, i);
            // The 8-bit fields are widened because a stream would print them as characters.
            expected << p.header << ' ' << unsigned{p.tag} << ' ' << unsigned{p.flags} << ' '
                     << p.pc << ' ' << p.dataLow << ' ' << p.dataHigh << ' ' << p.sample << ' '
                     << p.index << '\n';
        }
        expected << "context_switches" << t << " 1 " << kStamp << " 7\n";
        for (std::uint32_t i = 0; i < 7; ++i) {
            const UlvixContextEvent e = ContextFor(t, i);
            expected << e.firstPacket << ' ' << e.endPacket << ' ' << e.time << ' ' << e.threadEntry
                     << ' ' << e.eventWord << ' ' << e.sample;
            // All the word slots are printed, used or not, as the file keeps a fixed record of 11
            // values for an event: six fields and five words.
            for (std::uint32_t w : e.words) {
                expected << ' ' << w;
            }
            expected << '\n';
        }
        expected << "extra_data" << t << " 2 " << kStamp << ' ' << 5 + t << '\n';
        for (std::uint32_t i = 0; i < 5 + t; ++i) {
            expected << 0xA0000000u + i * 17 + t << '\n';
        }
    }
    // The "<" in the formats means little-endian without padding, which makes a packet 24 bytes
    // and an event 44. The assertions stop the script when a file does not end on a whole record,
    // and that shows in its exit status. The text files are split at line ends and printed as
    // lists, so blanks and empty lines stay visible.
    const char* script = R"(
import struct, sys, os
d = sys.argv[1]
for t in (0, 2):
    for name, fmt in (("event_packets", "<HBBIIIII"), ("context_switches", "<11I"), ("extra_data", "<I")):
        data = open(os.path.join(d, name + str(t)), "rb").read()
        size = struct.calcsize(fmt)
        version, value = struct.unpack_from("<II", data, 0)
        assert (len(data) - 8) % size == 0
        print(name + str(t), version, value, (len(data) - 8) // size)
        for i in range(8, len(data), size):
            print(" ".join(str(v) for v in struct.unpack_from(fmt, data, i)))
for name, fmt in (("perf_counters_bases", "<8Q"), ("perf_counters_deltas", "<8I"), ("perf_counters_baseixs", "<2I")):
    data = open(os.path.join(d, name), "rb").read()
    size = struct.calcsize(fmt)
    assert (len(data) - 8) % size == 0
    print(name, *struct.unpack_from("<II", data, 0))
    for i in range(8, len(data), size):
        print(" ".join(str(v) for v in struct.unpack_from(fmt, data, i)))
for name in ("file_info.txt", "sym_info.txt", "processing_settings.txt"):
    print(repr(open(os.path.join(d, name), "rb").read().decode("latin-1").split("\n")))
)";
    // Samples 0 and 1 count from base 0, and sample 2 opens base 1, so its delta is all zeros and
    // the index list gets the pair 2 1. Sample 3 is 9 above that base in its first counter and 1
    // in its last; its counter 3 fell from 4 to 3, which is stored as 0.
    expected << "perf_counters_bases 2 " << kStamp << "\n0 0 0 0 0 0 0 0\n"
             << kHigh + 1 << " 2 3 4 5 6 7 9\n"
             << "perf_counters_deltas 2 " << kStamp
             << "\n0 0 0 0 0 0 0 0\n1 2 3 4 5 6 7 8\n0 0 0 0 0 0 0 0\n9 0 0 0 0 0 0 1\n"
             << "perf_counters_baseixs 2 " << kStamp << "\n0 0\n2 1\n";
    // The name with the line end takes up two items because the script splits at line ends. Fields
    // that were not set on a range are stored as 4294967295.
    const std::string table0 =
        "'1', '-3', '3', '0 0 0', '', '7 32 3', 'task with  blanks', 'and a line end', "
        "'2147488308 14 3', ' leading blank', '4', '0 4294967295 4294967295 4294967295 0', "
        "'12 40 13 40 1', '90 4294967295 4294967295 4294967295 1', "
        "'41 4294967295 4294967295 4294967295 2'";
    // FillThread gives both threads the same table, so just the OS kind and the lowest level
    // differ: 2 and -5 for thread 2.
    const std::string table2 = ReplaceOnce(table0, "'1', '-3'", "'2', '-5'");
    // The last item of each list is empty because the files end with a line end. The symbol file
    // opens with 4294967041, which is -255 as an unsigned 32-bit number.
    expected << "['16', '1767225600', '4886718345', '303', '2', '0', " << table0 << ", '2', "
             << table2 << ", '-1', '']\n"
             << "['4294967041', '2', '0', '2', '2147483648', 'main', '2147483904', "
                "'  indented (int)', '2', '1', '2680160256', 'start', '']\n"
             << "['3', '0', '1', '0', '2', '0 1', '2 2', '']\n";
    xq_test::python_peer peer(script, {Directory()});
    // A script that fails part of the way gives a shorter text here, and the status below then
    // tells a crash from a plain difference.
    EXPECT_EQ(peer.finish(), expected.str());
    EXPECT_EQ(peer.status(), 0);

    // Reloaded: the lists serve their stored elements, the last one known without a read.
    EventHistory history;
    // The directory and stamp must be set before the load, which looks for the files there.
    history.SetCache(Directory(), kStamp);
    ASSERT_TRUE(history.LoadIndex(kStamp));
    EXPECT_EQ(history.MaximumTime(), 0x123456789ull);
    EXPECT_EQ(history.PacketCount(), 303u);
    ASSERT_EQ(history.Threads().size(), 2u);
    ThreadTraceData& data = *history.ThreadDataFor(0);
    ASSERT_EQ(data.PacketCount(), 300u);
    const EventPacket last = PacketFor(0, 299);
    // Comparing raw bytes is sound because the packet has no padding: its fields add up to the 24
    // bytes of a stored record.
    EXPECT_EQ(std::memcmp(&data.Packets().Last(), &last, sizeof last), 0);
    // Differences are counted so that a broken list gives one failure and not 300.
    int wrong = 0;
    for (std::uint32_t i = 0; i < 300; ++i) {
        const EventPacket expectedPacket = PacketFor(0, i);
        wrong += std::memcmp(&data.Packets().At(i), &expectedPacket, sizeof expectedPacket) != 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(data.ContextEvents().At(6).WordCount(), 0u);
    EXPECT_EQ(data.ContextEvents().At(5).Word(4), 0x5004u);
    EXPECT_EQ(data.ExtraWords().At(4), 0xA0000000u + 4 * 17);
    // Thread 0 has five extra words, so index 5 is one past the end; such a read gives 0 and is no
    // error.
    EXPECT_EQ(data.ExtraWords().At(5), 0u);
    EXPECT_EQ(data.OSKind(), 1u);
    EXPECT_EQ(data.LowestLevel(), -3);
    ASSERT_EQ(data.Entries().size(), 3u);
    EXPECT_EQ(data.Entries()[1].name, "task with  blanks\nand a line end");
    // A table entry lists its ranges by their first packets, and both ranges of handle 7 come back
    // under the one entry.
    EXPECT_EQ(data.Entries()[1].ranges, (std::vector<std::uint32_t>{12, 90}));
    EXPECT_EQ(data.Entries()[2].handle, 0x80001234u);
    EXPECT_EQ(data.Entries()[2].name, " leading blank");
    ASSERT_EQ(data.Ranges().size(), 4u);
    const ThreadRange& deleted = *std::next(data.Ranges().begin());
    EXPECT_EQ(deleted.handle, 7u);
    EXPECT_EQ(deleted.endPacket, 40u);
    EXPECT_EQ(deleted.sampleAtDeletion, 13u);
    // The third range starts at packet 90 and was not ended, so it reaches up to the highest
    // packet index there can be.
    EXPECT_TRUE(std::next(data.Ranges().begin(), 2)->Contains(0xFFFFFFFEu));
    // A symbol text loses its leading blanks.
    const EventHistory::SymbolMap symbols = {
        {0, {{0x80000000u, "main"}, {0x80000100u, "indented (int)"}}},
        {2, {{0x9FC00000u, "start"}}}};
    EXPECT_EQ(history.Symbols(), symbols);
    // The samples read back, the one whose counter went back with its base's value; a new
    // sample counts from the last base stored.
    CKorvaPerformanceCounterCache& counters = history.Counters();
    ASSERT_EQ(counters.SampleCount(), 4u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(counters.Sample(k), StoredSamples()[k]) << k;
    }
    EXPECT_EQ(counters.Sample(3),
              (CKorvaPerformanceCounterCache::Counters{kHigh + 10, 2, 3, 4, 5, 6, 7, 10}));
    EXPECT_EQ(counters.LastSample(), counters.Sample(3));
    // The first counter is 19 above the last base and fits a delta, so no third base is stored, as
    // the size below confirms.
    ASSERT_TRUE(counters.AddSample({kHigh + 20, 2, 3, 4, 5, 6, 7, 11}));
    EXPECT_EQ(counters.Sample(4),
              (CKorvaPerformanceCounterCache::Counters{kHigh + 20, 2, 3, 4, 5, 6, 7, 11}));
    EXPECT_EQ(counters.Bases().Size(), 2);
    // Pushes after the reload go behind the stored elements.
    ASSERT_TRUE(data.Packets().Push(PacketFor(0, 300)));
    ASSERT_TRUE(history.Flush());
    // 8 bytes of header and 301 packets of 24 bytes. A list that started its file afresh would be
    // far shorter.
    EXPECT_EQ(FileSize(Directory() + "/event_packets0"), 8 + 301 * 24);
    EXPECT_EQ(data.Packets().At(300).pc, PacketFor(0, 300).pc);
}

// Reloads of the stored directory with one file changed: each malformed, truncated or hostile
// form fails the load (and leaves no thread behind), the rest reload.
TEST_F(EventCacheFilesTest, LoadIndexTakesOnlyWellFormedBoundedFiles) {
    BuildHistory(Directory());
    const std::string info = FileInfo(Directory());
    const std::string packets0 = test_support::file_contents(Directory() + "/event_packets0");
    const std::string symbols = test_support::file_contents(Directory() + "/sym_info.txt");
    const std::string head = "16\n1767225600\n4886718345\n303\n2\n0\n";
    // The replacements below lean on this beginning. A changed layout stops the test here, before
    // patterns could match in the wrong place.
    ASSERT_EQ(info.compare(0, head.size(), head), 0) << info;
    // Builds the 8 bytes that open a list file. The cases pass 0 as the stamp and two of them
    // still load, so a load does not hold a list's own stamp against it.
    auto header = [](std::uint32_t version, std::uint32_t value) {
        std::string bytes(8, '\0');
        std::memcpy(&bytes[0], &version, 4);
        std::memcpy(&bytes[4], &value, 4);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string file;
        std::string bytes;
        bool loads;
    };
    const std::string p = "event_packets0";
    // Each replacement changes the first match. In the index, a 2 on a line of its own followed by
    // another is trace thread 2 and its OS kind, so replacing the first figure renumbers the
    // thread. The counts and lengths just below 2^32 and the one at 2^64 check that a stated size
    // is held against the file before it is used. Cutting 3 bytes off the index removes the
    // closing -1 with its line end, and cutting 7 off the symbols removes the last name and the
    // line end before it.
    const Case cases[] = {
        {"as stored", p, packets0, true},
        {"format 15", "file_info.txt", ReplaceOnce(info, "16\n", "15\n"), false},
        {"another time stamp", "file_info.txt", ReplaceOnce(info, "1767225600", "1767225601"),
         false},
        {"a trace thread above 3", "file_info.txt", ReplaceOnce(info, "\n2\n2\n", "\n4\n2\n"),
         false},
        {"a trace thread below -1", "file_info.txt", ReplaceOnce(info, "\n2\n2\n", "\n-2\n2\n"),
         false},
        {"a thread stored twice", "file_info.txt", ReplaceOnce(info, "\n2\n2\n", "\n0\n2\n"),
         false},
        {"more threads stated", "file_info.txt", ReplaceOnce(info, "303\n2\n", "303\n3\n"), false},
        {"five threads stated", "file_info.txt", ReplaceOnce(info, "303\n2\n", "303\n5\n"), false},
        {"a word for a thread", "file_info.txt", ReplaceOnce(info, "\n2\n2\n", "\nx\n2\n"), false},
        {"no closing -1", "file_info.txt", info.substr(0, info.size() - 3), false},
        {"a range's entry past the table", "file_info.txt",
         ReplaceOnce(info, "12 40 13 40 1", "12 40 13 40 3"), false},
        {"a negative entry count", "file_info.txt", ReplaceOnce(info, "-3\n3\n", "-3\n-1\n"),
         false},
        {"an entry count past the file", "file_info.txt",
         ReplaceOnce(info, "-3\n3\n", "-3\n4294967295\n"), false},
        {"a name length past the file", "file_info.txt",
         ReplaceOnce(info, "7 32 3", "7 4294967295 3"), false},
        {"a name length past 64 bits", "file_info.txt",
         ReplaceOnce(info, "7 32 3", "7 18446744073709551616 3"), false},
        {"a range count past the file", "file_info.txt",
         ReplaceOnce(info, "\n4\n0 ", "\n4294967294\n0 "), false},
        {"a packet past 32 bits", "file_info.txt",
         ReplaceOnce(info, "12 40 13 40 1", "4294967296 40 13 40 1"), false},
        {"a packet file ending inside a packet", p, packets0 + "12345", false},
        {"a packet file of another version", p, header(2, 0) + packets0.substr(8), false},
        {"a packet file without its header", p, std::string(), false},
        {"a packet file of its header only", p, header(3, 0), true},
        {"an extra word file ending inside a word", "extra_data2", header(2, 0) + "abc", false},
        {"a base file of another version", "perf_counters_bases",
         header(3, 0) + std::string(64, '\0'), false},
        {"a delta file ending inside a delta", "perf_counters_deltas",
         header(2, 0) + std::string(31, '\0'), false},
        {"a base index file of its header only", "perf_counters_baseixs", header(2, 0), true},
        {"a base index file without its header", "perf_counters_baseixs", "abc", false},
        {"symbols under another mark", "sym_info.txt", "4294967040\n1\n0\n1\n5\nx\n", true},
        {"symbols of -255", "sym_info.txt", "-255\n1\n0\n1\n5\nx\n", true},
        {"a symbol count past the file", "sym_info.txt",
         ReplaceOnce(symbols, "\n2\n0\n2\n", "\n2\n0\n4294967295\n"), false},
        {"a symbol thread above 3", "sym_info.txt", ReplaceOnce(symbols, "\n2\n1\n", "\n7\n1\n"),
         false},
        {"symbols cut short", "sym_info.txt", symbols.substr(0, symbols.size() - 7), false},
    };
    for (const Case& c : cases) {
        // The files are built again for each case, so the damage of one case does not reach the
        // next.
        BuildHistory(Directory());
        WriteFile(Directory() + "/" + c.file, c.bytes);
        EventHistory history;
        history.SetCache(Directory(), kStamp);
        EXPECT_EQ(history.LoadIndex(kStamp), c.loads) << c.what;
        // The thread count must be 0 after a refusal: threads read before the bad place was met
        // may not stay behind.
        EXPECT_EQ(history.Threads().size(), c.loads ? 2u : 0u) << c.what;
    }
    // Missing files: an index or list file fails the load, a symbol file does not.
    for (const char* name : {"file_info.txt", "context_switches2", "extra_data0", "sym_info.txt",
                             "perf_counters_deltas"}) {
        BuildHistory(Directory());
        ASSERT_EQ(::unlink((Directory() + "/" + name).c_str()), 0);
        EventHistory history;
        history.SetCache(Directory(), kStamp);
        EXPECT_EQ(history.LoadIndex(kStamp), std::string(name) == "sym_info.txt") << name;
        // This holds for the failed loads as well, which may not leave symbols behind.
        EXPECT_TRUE(history.Symbols().empty()) << name;
    }
    // Every proper prefix of file_info.txt but the one without the last line end fails.
    for (std::size_t length = 0; length < info.size(); ++length) {
        BuildHistory(Directory());
        WriteFile(Directory() + "/file_info.txt", info.substr(0, length));
        EventHistory history;
        history.SetCache(Directory(), kStamp);
        // A cut inside a number can leave a shorter but valid number, so it takes the closing -1
        // to tell a whole file. Without the last line end that -1 is still complete, and the load
        // succeeds.
        EXPECT_EQ(history.LoadIndex(kStamp), length + 1 == info.size()) << length;
    }
}

// A packet file of 8 + 24 * 3 bytes holds three packets; elements past the 32-bit index
// (0xFFFFFFFF names no element) are refused.
TEST_F(EventCacheFilesTest, AListValidatesWholeElementsWithinTheIndex) {
    const std::string path = Directory() + "/event_packets1";
    struct Case {
        std::int64_t size;
        bool valid;
        std::int64_t count;
    };
    // The sizes are the header plus whole packets, then 5 bytes too many, then less than a header,
    // then the largest count the index allows and one more.
    const Case cases[] = {
        {8 + 24 * 3, true, 3},
        {8 + 24 * 3 + 5, false, 0},
        {7, false, 0},
        {8 + 24 * std::int64_t{0xFFFFFFFE}, true, 0xFFFFFFFE},
        {8 + 24 * std::int64_t{0xFFFFFFFF}, false, 0},
    };
    for (const Case& c : cases) {
        {
            const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
            ASSERT_NE(fd, -1);
            const std::uint32_t words[2] = {3, 99};
            // The header carries version 3 and stamp 99, the stamp given to the list below. For
            // the 7-byte case just 7 bytes are written, so the header itself is cut.
            ASSERT_EQ(::write(fd, words, c.size < 8 ? c.size : 8), c.size < 8 ? c.size : 8);
            // Growing the file this way leaves a hole that reads as zeros. The largest cases state
            // about 103 GB without writing it, which needs a file system with sparse files.
            ASSERT_EQ(::ftruncate(fd, c.size), 0);
            ::close(fd);
        }
        RealTimeTraceEventHelpers::EventList list(99, path);
        EXPECT_EQ(list.Validate(), c.valid) << c.size;
        EXPECT_EQ(list.Size(), c.count) << c.size;
        // Index 5 is past the end of three packets, belongs to no element in a refused file and
        // lies in the hole of the largest valid one, so the answer is 0 in all cases.
        EXPECT_EQ(list.At(5).pc, 0u) << c.size;
    }
    ASSERT_EQ(::unlink(path.c_str()), 0);
}

// A rebuild removes the earlier build's list, counter and index files first, so that it can
// create each list anew; without that, the exclusive creation fails and so does the build.
TEST_F(EventCacheFilesTest, ARebuildRemovesTheEarlierFilesFirst) {
    BuildHistory(Directory());
    for (const std::string& name : EventHistory::CacheFileNames()) {
        // Overwrites the counter files and adds files for trace thread 3, which the stored history
        // does not have, so the removal has to go by the names and not by the threads of the last
        // build.
        if (name.compare(0, 13, "perf_counters") == 0 || name.back() == '3') {
            WriteFile(Directory() + "/" + name, "earlier");
        }
    }
    // This name is not among the cache files, so it has to outlive the removal.
    WriteFile(Directory() + "/raw.hdr", "kept");
    {
        EventHistory stale;
        stale.SetCache(Directory(), kStamp + 1);
        ThreadTraceData& data = *stale.ThreadDataFor(0);
        // The first push still succeeds; the existing file is met on the second one, and from then
        // on the list reports failure.
        ASSERT_TRUE(data.Packets().Push(PacketFor(0, 0)));
        EXPECT_FALSE(data.Packets().Push(PacketFor(0, 1)));
        EXPECT_FALSE(stale.Flush());
        stale.Reset();
    }
    // The failed build left the stored packets as they were.
    EXPECT_EQ(FileSize(Directory() + "/event_packets0"), 8 + 300 * 24);

    EventHistory history;
    history.SetCache(Directory(), kStamp + 1);
    ASSERT_TRUE(history.RemoveCacheFiles());
    std::vector<std::string> left = test_support::directory_entries(Directory());
    EXPECT_EQ(left, std::vector<std::string>{"raw.hdr"});
    ThreadTraceData& data = *history.ThreadDataFor(1);
    for (std::uint32_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(data.Packets().Push(PacketFor(1, i)));
    }
    ASSERT_TRUE(history.Counters().AddSample({}));
    ASSERT_TRUE(history.Flush());
    ASSERT_TRUE(history.Counters().Flush());
    ASSERT_TRUE(history.SaveIndex(kStamp + 1));
    // The same object is used for the load below. The reset drops its data but keeps the
    // directory, as no second SetCache is needed.
    history.Reset();
    left = test_support::directory_entries(Directory());
    // Sorting makes the comparison independent of the order in which the directory gives its
    // entries.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"context_switches1", "event_packets1", "extra_data1",
                                              "file_info.txt", "perf_counters_baseixs",
                                              "perf_counters_bases", "perf_counters_deltas",
                                              "raw.hdr", "sym_info.txt"}));
    // One sample makes one base of eight 64-bit counters and one delta of eight 32-bit values.
    EXPECT_EQ(FileSize(Directory() + "/perf_counters_bases"), 8 + 64);
    EXPECT_EQ(FileSize(Directory() + "/perf_counters_deltas"), 8 + 32);
    EXPECT_EQ(FileSize(Directory() + "/event_packets1"), 8 + 2 * 24);
    // A list without elements still gets its file with a header, which the load requires.
    EXPECT_EQ(FileSize(Directory() + "/context_switches1"), 8);
    EXPECT_TRUE(history.LoadIndex(kStamp + 1));
    EXPECT_EQ(history.ThreadDataFor(1)->Packets().At(1).pc, PacketFor(1, 1).pc);
}

// An index file that cannot be written, or a cache file that cannot be removed, is reported:
// here each name is taken by a directory.
TEST_F(EventCacheFilesTest, AnIndexOrCacheFileInTheWayIsReported) {
    // A directory of that name can be neither opened for writing nor unlinked as a file.
    ASSERT_EQ(::mkdir((Directory() + "/file_info.txt").c_str(), 0770), 0);
    {
        EventHistory history;
        history.SetCache(Directory(), kStamp);
        FillThread(*history.ThreadDataFor(1), 1, 4);
        ASSERT_TRUE(history.Flush());
        EXPECT_FALSE(history.SaveIndex(kStamp));
        // The symbol file is written even though the index failed: the mark and a count of 0
        // threads.
        EXPECT_EQ(test_support::file_contents(Directory() + "/sym_info.txt"), "4294967041\n0\n");
        EXPECT_FALSE(history.LoadIndex(kStamp));
        EXPECT_FALSE(history.RemoveCacheFiles());
    }
    std::vector<std::string> left = test_support::directory_entries(Directory());
    // The removal does not stop at the name it fails on; the other cache files are gone.
    EXPECT_EQ(left, std::vector<std::string>{"file_info.txt"});
    ASSERT_EQ(::rmdir((Directory() + "/file_info.txt").c_str()), 0);
}

// Only a readable processing_settings.txt whose first setting differs calls for a rebuild;
// formats 0 and 1 keep the first setting in their low bit.
TEST_F(EventCacheFilesTest, TheFirstProcessingSettingDecidesTheReuse) {
    BuildHistory(Directory());
    const std::string path = Directory() + "/processing_settings.txt";
    // BuildHistory left the first setting at its default, the 0 after the format number. The last
    // three lines are the count of OS kinds and the two pairs.
    EXPECT_EQ(test_support::file_contents(path), "3\n0\n1\n0\n2\n0 1\n2 2\n");
    struct Case {
        const char* text;
        bool first;
        bool rebuild;
    };
    // In formats 2 and 3 the second line gives the first setting directly, 1 for true. In formats
    // 0 and 1 its sense is turned round: a 1 there agrees with false and a 0 with true. Empty or
    // unreadable text does not call for a rebuild, whatever setting is asked for.
    const Case cases[] = {
        {"3\n0\n1\n0\n0\n", false, false},
        {"3\n0\n1\n0\n0\n", true, true},
        {"3\n1\n0\n5\n0\n", true, false},
        {"2\n1\n0\n5\n", false, true},
        {"0\n1\n0\n", true, true},
        {"0\n1\n0\n", false, false},
        {"1\n0\n0\n", true, false},
        {"1\n0\n0\n", false, true},
        {"3\n2\n1\n0\n0\n", false, false},
        {"", true, false},
        {"three", true, false},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.text);
        EventHistory history;
        history.SetCache(Directory(), kStamp);
        EXPECT_EQ(history.SettingsCallForRebuild(c.first), c.rebuild) << c.text << c.first;
        // The index and its stamp are good in these cases, so the settings alone decide whether
        // the stored files are reused.
        EXPECT_EQ(history.Reuse(kStamp, c.first), !c.rebuild) << c.text << c.first;
    }
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EventHistory history;
    history.SetCache(Directory(), kStamp);
    // Without a settings file there is nothing to disagree with, so the cache is kept.
    EXPECT_FALSE(history.SettingsCallForRebuild(true));
    EXPECT_TRUE(history.Reuse(kStamp, true));
    // The stamp is still checked on its own: one that differs from the stored index refuses the
    // reuse.
    EXPECT_FALSE(history.Reuse(kStamp - 1, true));
}

} // namespace
