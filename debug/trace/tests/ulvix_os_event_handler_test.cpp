/*
 * Feeds hand-built user-trace samples to Ulvix_OSEventHandler and checks which ones it keeps, what
 * each decode reports and what text a kept start sample later gets. A sample at address 1 carries
 * an event id and opens an event on its thread; samples at address 2 carry the words that fill it.
 * Decode answers false for a sample it consumes. Feed advances the sample index only for kept
 * samples, and Describe finds an event again by its thread and that index. The version given to
 * the constructor decides how ids map to kinds, so both encodings are covered.
 */
#include "debug/trace/ulvix_os_event_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The default frame of 0 differs from the all-ones frame that an unfinished decode reports, so a
// completed event can be recognised even when a test passes no frame.
MipsTraceSample UserTrace(std::uint64_t address, std::uint64_t data, std::uint32_t index,
                          std::uint64_t frame = 0) {
    MipsTraceSample sample;
    sample.kind = MipsTraceSampleKind::kUserTraceInfo;
    sample.address = address;
    sample.data = data;
    sample.index = index;
    sample.frame = frame;
    return sample;
}

VersionRecord Version(int major, int minor, int third) {
    return VersionRecord(major, minor, third, 0, "Ulvix");
}

TEST(UlvixOSEventHandler, EncodingFollowsTheReportedVersionAndTheFileVersion) {
    // Two routes lead to the newer encoding: a version above 2.0.0, even with file version 0, or a
    // version of exactly 0.0.0 with file version 2. So 2.0.1 with file 0 is newer, while 2.0.0 and
    // 0.0.1 with file 2 are not.
    struct Case {
        int major, minor, third;
        std::uint32_t file;
        bool newer;
    } const cases[] = {
        {3, 0, 0, 0, true},  {2, 1, 0, 0, true},   {2, 0, 1, 0, true}, {2, 0, 0, 2, false},
        {1, 9, 9, 2, false}, {-1, 0, 0, 2, false}, {0, 0, 0, 2, true}, {0, 0, 0, 1, false},
        {0, 1, 0, 2, false}, {0, 0, 1, 2, false},
    };
    for (const Case& c : cases) {
        const Ulvix_OSEventHandler handler(Version(c.major, c.minor, c.third), c.file);
        EXPECT_EQ(handler.UsesNewEncoding(), c.newer)
            << c.major << "." << c.minor << "." << c.third << " file " << c.file;
    }
}

TEST(UlvixOSEventHandler, KindOfTheId) {
    const Ulvix_OSEventHandler older(Version(1, 0, 0), 2);
    const Ulvix_OSEventHandler newer(Version(2, 0, 1), 2);
    // Kind 16 is the answer for an id outside the known range. The older encoding takes the number
    // below the marker bit as the kind, so 0x80000005 gives 5; the newer one adds 1, which pushes
    // 0x8000000F from 15 to 16. Id 0 is kind 0 in both. The marker may be bit 31 or bit 63, but an
    // id with both set gives 16.
    struct Case {
        std::uint64_t id;
        std::uint32_t older, newer;
    } const cases[] = {
        {0, 0, 0},
        {0x80000005u, 5, 6},
        {0x80000007u, 7, 8},
        {0x8000000Fu, 15, 16},
        {0x8000000Eu, 14, 15},
        {0x80000010u, 16, 16},
        {5, 16, 16},
        {0x8000000080000003ull, 16, 16},
        {0x8000000000000003ull, 3, 4},
        {0x7FFFFFFFFFFFFFFFull, 16, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(older.KindOf(c.id), c.older) << std::hex << c.id;
        EXPECT_EQ(newer.KindOf(c.id), c.newer) << std::hex << c.id;
    }
}

// Feeds the samples of one thread, numbering those the engine keeps, and gathers what each
// decode answered.
struct Fed {
    std::vector<bool> kept;
    std::vector<OSEventHandler::Completed> completed;
    std::vector<std::uint32_t> keptIndex;
};

// A consumed word carries the index that the next kept sample will get, because the caller's index
// moves on only after a keep. Sample i has frame 100 + i, so a test can see whose frame an event
// reports.
Fed Feed(Ulvix_OSEventHandler& handler, std::uint32_t thread,
         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& words, std::uint32_t& index) {
    Fed fed;
    for (std::size_t i = 0; i < words.size(); ++i) {
        OSEventHandler::Completed completed;
        // A stale code shows that Decode clears the result itself: the tests expect 0 from a
        // sample that completes nothing.
        completed.code = 99;
        const bool kept = handler.Decode(
            thread, UserTrace(words[i].first, words[i].second, index, 100 + i), completed);
        fed.kept.push_back(kept);
        fed.completed.push_back(completed);
        if (kept) {
            fed.keptIndex.push_back(index++);
        }
    }
    return fed;
}

TEST(UlvixOSEventHandler, EventsByKindWithTheirWordsReportsAndTexts) {
    // The words column holds exactly as many words as the kind needs, so its last word completes
    // the event. The value is the full 64-bit word while the text shows the low 32 bits. A context
    // switch takes five words in the older encoding and three in the newer.
    struct Case {
        std::uint64_t id;
        bool newer;
        std::vector<std::uint64_t> words;
        std::uint32_t code;
        std::uint64_t value;
        std::string text;
    } const cases[] = {
        {0, false, {0x1111222233334444ull, 0x55}, 1, 0, "enter isr = 0x33334444 0x00000055"},
        {0x80000001u, false, {7, 8}, 2, 0, "exit isr = 0x00000007 0x00000008"},
        {0x80000000u, true, {7, 8}, 2, 0, "exit isr = 0x00000007 0x00000008"},
        {0x80000003u,
         false,
         {0xABCDEF0012345678ull, 9},
         3,
         0xABCDEF0012345678ull,
         "hot wire = 0x12345678 0x00000009"},
        {0x80000002u, false, {4}, 0, 0, ""},
        {0x80000007u,
         false,
         {1, 2, 3, 4, 5},
         0,
         0,
         "context switch = 0x00000001 0x00000002 0x00000003 0x00000004 0x00000005 "},
        {0x80000006u, true, {1, 2, 3}, 0, 0, "context switch = 0x00000001 0x00000002 0x00000003 "},
        {0x80000007u, true, {0xFFFFFFFF00000010ull}, 0, 0, "back trace = 0x00000010"},
        {0x80000009u, false, {0x20}, 0, 0, "raise isr = 0x00000020"},
        {0x8000000Au, false, {0x30, 0x31}, 0, 0, "lower isr = 0x00000030 0x00000031"},
    };
    for (const Case& c : cases) {
        Ulvix_OSEventHandler handler(c.newer ? Version(2, 0, 1) : Version(1, 4, 0), 1);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> words{{1, c.id}};
        for (const std::uint64_t w : c.words) {
            words.emplace_back(2, w);
        }
        // A word past the complete event is kept and changes nothing.
        words.emplace_back(2, 0x77);
        // The start sample takes index 40, the event's own words are consumed, and the extra word
        // takes 41.
        std::uint32_t index = 40;
        const Fed fed = Feed(handler, 3, words, index);
        const std::size_t last = words.size() - 1;
        ASSERT_EQ(fed.keptIndex, (std::vector<std::uint32_t>{40, 41})) << std::hex << c.id;
        for (std::size_t i = 0; i <= last; ++i) {
            EXPECT_EQ(fed.kept[i], i == 0 || i == last) << i;
            // The extra word sits at last, so the event's final word is one before it. With two
            // words, the samples are 0 to 3 and completion falls on 2.
            const bool completes = i == last - 1;
            EXPECT_EQ(fed.completed[i].code, completes ? c.code : 0u) << i;
            EXPECT_EQ(fed.completed[i].value, completes ? c.value : 0u) << i;
            // The frame of the start sample, all ones otherwise.
            EXPECT_EQ(fed.completed[i].frame, completes ? 100u : ~std::uint64_t{0}) << i;
        }
        EXPECT_EQ(handler.Describe(3, UserTrace(1, c.id, 40)), c.text) << std::hex << c.id;
        EXPECT_EQ(handler.Describe(4, UserTrace(1, c.id, 40)), "");
        EXPECT_EQ(handler.Describe(3, UserTrace(2, 0x77, 41)), "");
        handler.Reset();
        EXPECT_EQ(handler.Describe(3, UserTrace(1, c.id, 40)), "");
        EXPECT_TRUE(handler.Events().empty());
    }
}

TEST(UlvixOSEventHandler, WordsWithoutAnOpenEventAndOtherAddresses) {
    Ulvix_OSEventHandler handler(Version(1, 0, 0), 1);
    std::uint32_t index = 0;
    // A word with no start before it is kept; ids of non-events start nothing, so their
    // words are kept too; an address other than 1 and 2 is consumed.
    const Fed fed = Feed(handler, 0,
                         {{2, 1},
                          {1, 0x80000005u},
                          {2, 2},
                          {1, 0x8000000Cu},
                          {2, 3},
                          {3, 4},
                          {0, 5},
                          {1, 0x1234},
                          {2, 6}},
                         index);
    EXPECT_EQ(fed.kept,
              (std::vector<bool>{true, true, true, true, true, false, false, true, true}));
    EXPECT_TRUE(handler.Events().empty());
}

TEST(UlvixOSEventHandler, ANewStartAbandonsTheOpenEventAndThreadsAssembleApart) {
    Ulvix_OSEventHandler handler(Version(2, 0, 1), 2);
    std::uint32_t index = 0;
    OSEventHandler::Completed completed;
    // Thread 0 starts a context switch (3 words) and gets one word; thread 1 interleaves an
    // interrupt entry; thread 0 then starts a back trace.
    EXPECT_TRUE(handler.Decode(0, UserTrace(1, 0x80000006u, index++), completed));
    EXPECT_FALSE(handler.Decode(0, UserTrace(2, 0xA, index), completed));
    EXPECT_TRUE(handler.Decode(1, UserTrace(1, 0, index++), completed));
    EXPECT_FALSE(handler.Decode(1, UserTrace(2, 0xB, index), completed));
    EXPECT_EQ(completed.code, 0u);
    EXPECT_TRUE(handler.Decode(0, UserTrace(1, 0x80000007u, index++), completed));
    // Thread 1 still lacks its second word here, and the start on thread 0 in between must not
    // disturb it.
    EXPECT_FALSE(handler.Decode(1, UserTrace(2, 0xC, index), completed));
    EXPECT_EQ(completed.code, 1u);
    EXPECT_FALSE(handler.Decode(0, UserTrace(2, 0xD, index), completed));
    EXPECT_EQ(completed.code, 0u);
    // A back trace reports code 0, as an unfinished event does, so the frame is what proves
    // completion: 0 from the start sample instead of all ones.
    EXPECT_EQ(completed.frame, 0u);
    // These three samples carry data 0, so the text has to come from the event stored under the
    // index, not from the sample passed in.
    EXPECT_EQ(handler.Describe(0, UserTrace(1, 0, 0)), "");
    EXPECT_EQ(handler.Describe(1, UserTrace(1, 0, 1)), "enter isr = 0x0000000b 0x0000000c");
    EXPECT_EQ(handler.Describe(0, UserTrace(1, 0, 2)), "back trace = 0x0000000d");
    ASSERT_EQ(handler.Events().at(0).size(), 2u);
    // Abandoning removes nothing: the unfinished switch stays first in the list with its one word,
    // and the back trace follows it.
    EXPECT_EQ(handler.Events().at(0)[0].words, (std::vector<std::uint64_t>{0xA}));
}

} // namespace
