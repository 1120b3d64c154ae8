// The Korva trace field tables, each against its listing: one line per entry in order, the value
// in hexadecimal, then the name.

#include "debug/trace/korva_trace_setup_choices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// In this table the top four bits alone tell the events apart. The raw string starts right after
// its parenthesis and ends in a newline, because the comparison is exact and a blank first line
// would fail it.
const char* const basic_counter_events = R"(00000000 Cycles with SuperThreads
10000000 Data Cache Misses (Rewinds)
20000000 Cycles with Rewinds and SuperThreads
30000000 Cycles since Execution Start
80000000 Data Cache Hits
90000000 Instruction Cache Hits
A0000000 Instruction Cache Misses
B0000000 Data Cache Stalls in MMU
C0000000 Instruction Cache Stalls in MMU
)";

// Keeps the nine basic values, though events 2 and 3 get "(ALL Threads)" added to their names.
// Groups 0xF and 0xD have a second number below the top four bits: group 0xF holds it in bits 12
// to 15, so F0009000 is sub-event 9, and group 0xD in the lowest four bits, so D000000A is
// sub-event 0xA. Group 0xF is listed before group 0xD, and that order is checked too.
const char* const extended_counter_events = R"(00000000 Cycles with SuperThreads
10000000 Data Cache Misses (Rewinds)
20000000 Cycles with Rewinds and SuperThreads (ALL Threads)
30000000 Cycles since Execution Start (ALL Threads)
40000000 Count Predicted Conditional Branches
50000000 Count Missed Predicted Conditional Branches
60000000 Count Predicted Function Returns
70000000 Count Missed Predicted Function Returns
80000000 Data Cache Hits
90000000 Instruction Cache Hits
A0000000 Instruction Cache Misses
B0000000 Data Cache Stalls in MMU
C0000000 Instruction Cache Stalls in MMU
F0000000 Write Combiner Output Write Burst
F0001000 Write Combiner Output Write
F0002000 Write Combiner Output Read Burst
F0003000 Write Combiner Output Read
F0004000 Pre-arbiter Port Stalls
F0005000 Core Memory Request Stalls at Cross Bar Input
F0009000 Core Register Request Stalls at Cross Bar
F000B000 Core Register Port Stalls
F000C000 Core Memory Port Stalls
F000D000 Write Combiner Port Stalls
F000F000 Master System Port Stalls
D0000000 Data Cache Read TLB hit and Cache Misses
D0000001 Instruction Cache TLB hit and Cache Misses
D0000002 Data Cache TLB Misses
D0000003 Instruction Cache TLB Misses
D0000004 Data Cache Write TLB Hits
D0000005 Data Cache Write TLB Misses
D0000008 Data Cache Read, Cache Line Fetch
D0000009 Instruction Cache Read, Cache Line Fetch
D000000A Data Cache Read, Single Word Fetch
D000000B Instruction Cache Read, Single Word Fetch
)";

// The choice sits in bits 12 to 15, and the values 4 to 7 are skipped between the thread counters
// and the performance counters.
const char* const reference_metrics = R"(00000000 Thread 0 event counter
00001000 Thread 1 event counter
00002000 Thread 2 event counter
00003000 Thread 3 event counter
00008000 Performance counter 0
00009000 Performance counter 1
0000C000 Timer counter
0000D000 Issue counter
)";

// Uses bits 26 and 27, which do not overlap the timer modes in bits 24 and 25.
const char* const issue_modes = R"(00000000 No Events
04000000 All Issues for all threads
08000000 Super threaded issues for all threads
0C000000 Non-super threaded issues for all threads
)";

// Uses the lowest two bits, and unlike the modes for all threads it has no entry for non-super
// threaded issues.
const char* const thread_issue_modes = R"(00000000 No Events
00000001 All Issues for this thread
00000002 Super threaded issues for this thread
)";

const char* const timer_modes = R"(00000000 Disabled
01000000 Record 1MHz time events
)";

// Repeats the two entries of the shorter table and adds the one for clock ticks at the end.
const char* const timer_modes_with_clock_ticks = R"(00000000 Disabled
01000000 Record 1MHz time events
02000000 Record Clock Ticks (Reference metric threshold in multiples of 64 ticks)
)";

// The table in the listing's form; an entry whose number is not -1 shows it.
std::string Listing(const std::vector<NamedFieldValue>& table) {
    std::string text;
    for (const NamedFieldValue& entry : table) {
        char value[16];
        // Eight digits, a space and the terminating zero take ten of the sixteen characters. The
        // digits are upper case, as in the listings.
        std::snprintf(value, sizeof value, "%08X ", entry.value);
        text += value + entry.name;
        // No listing contains a "#", so an entry with a number other than -1 makes the comparison
        // fail.
        if (entry.number != -1) {
            text += " #" + std::to_string(entry.number);
        }
        text += "\n";
    }
    return text;
}

// The first entry of the value, as users of the tables look it up; null when none.
const NamedFieldValue* Find(const std::vector<NamedFieldValue>& table, std::uint32_t value) {
    for (const NamedFieldValue& entry : table) {
        if (entry.value == value) {
            // The pointer goes into the caller's table and is valid only as long as that table
            // lives.
            return &entry;
        }
    }
    return nullptr;
}

TEST(KorvaTraceFieldTables, EachTableIsItsListing) {
    struct Case {
        const char* name;
        std::vector<NamedFieldValue> table;
        const char* listing;
        std::size_t entries;
    };
    // Each table is checked through its own function, and both counter event tables once more
    // through the function that picks one by flag: false gives the basic table, true the extended
    // one.
    const Case cases[] = {
        {"basic counter events", KorvaBasicCounterEvents(), basic_counter_events, 9},
        {"extended counter events", KorvaExtendedCounterEvents(), extended_counter_events, 34},
        {"counter events without channel counters", KorvaCounterEventNames(false),
         basic_counter_events, 9},
        {"counter events with channel counters", KorvaCounterEventNames(true),
         extended_counter_events, 34},
        {"reference metrics", KorvaReferenceMetricChoices(), reference_metrics, 8},
        {"issue modes", KorvaIssueModeChoices(), issue_modes, 4},
        {"thread issue modes", KorvaThreadIssueModeChoices(), thread_issue_modes, 3},
        {"timer modes", KorvaTimerModeChoices(false), timer_modes, 2},
        {"timer modes with clock ticks", KorvaTimerModeChoices(true), timer_modes_with_clock_ticks,
         3},
    };
    for (const Case& c : cases) {
        // One comparison of the whole text catches a changed value or name as well as a missing,
        // additional or moved entry.
        EXPECT_EQ(Listing(c.table), c.listing) << c.name;
        EXPECT_EQ(c.table.size(), c.entries) << c.name;
    }
}

TEST(KorvaTraceFieldTables, ValuesWithoutANameInATable) {
    const std::vector<NamedFieldValue> basic = KorvaCounterEventNames(false);
    const std::vector<NamedFieldValue> extended = KorvaCounterEventNames(true);
    // Event 4 exists only in the extended table, so the same value has a name or none depending on
    // the flag.
    EXPECT_EQ(Find(basic, 0x40000000), nullptr);
    ASSERT_NE(Find(extended, 0x40000000), nullptr);
    EXPECT_EQ(Find(extended, 0x40000000)->name, "Count Predicted Conditional Branches");
    // Group 0xF: sub-events 6, 7, 8, 0xA and 0xE have no name; group 0xE none at all; group 0xD
    // only 0 to 5 and 8 to 0xB.
    for (const std::uint32_t value :
         {0xF0006000u, 0xF0007000u, 0xF0008000u, 0xF000A000u, 0xF000E000u, 0xE0000000u, 0xD0000006u,
          0xD0000007u, 0xD000000Cu, 0xD000000Fu}) {
        EXPECT_EQ(Find(extended, value), nullptr) << std::hex << value;
    }
    EXPECT_EQ(Find(KorvaTimerModeChoices(false), 0x02000000), nullptr);
    ASSERT_NE(Find(KorvaIssueModeChoices(), 0), nullptr);
    // The table is a temporary that lasts until the end of the full expression, so the name has to
    // be read within the same expression as the lookup.
    EXPECT_EQ(Find(KorvaIssueModeChoices(), 0)->name, "No Events");
    EXPECT_EQ(Find(KorvaThreadIssueModeChoices(), 0)->name, "No Events");
    // Value 1 belongs to the thread table alone, since the modes for all threads start at bit 26.
    EXPECT_EQ(Find(KorvaIssueModeChoices(), 1), nullptr);
    EXPECT_EQ(Find(KorvaThreadIssueModeChoices(), 1)->name, "All Issues for this thread");
}

TEST(KorvaTraceFieldTables, EveryCallBuildsItsOwnTable) {
    std::vector<NamedFieldValue> first = KorvaReferenceMetricChoices();
    // Changes both an entry and the length of the returned table; the next call must still give
    // all eight entries under their own names.
    first[0].name = "changed by a caller";
    first.pop_back();
    EXPECT_EQ(Listing(KorvaReferenceMetricChoices()), reference_metrics);
}

} // namespace
