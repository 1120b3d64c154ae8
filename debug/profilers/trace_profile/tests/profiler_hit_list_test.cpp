// Hit lists: their counting rules as tables of cases, and the source-line list folded from the
// samples of the 32-bit symbol fixture programs, whose line starts are the first rows
// llvm-dwarfdump decodes for each line.

#include "debug/profilers/trace_profile/profiler_hit_list.h"

#include "debug/profilers/trace_profile/profiler_address_range.h"
#include "debug/profilers/trace_profile/profiler_function_index.h"
#include "debug/tests/support/bench_program.h"
#include "debug/tests/support/symbol_fixture_programs.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/tests/support/symbol_lock_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Checks the hit lists from both ends: small lists whose counters, extents, range sums, texts,
// functions and tags are stated by hand, then whole programs sampled word by word. The hand-made
// tests feed a list by sampling, storing or recording, and read it back both per hit and as list
// totals, which are kept apart and can differ. The last test works out the expected source-line
// list from the decoded line rows alone and compares it with what BuildSourceLineHits makes of the
// same samples. The constant is the all-ones value that an untouched minimum holds, and it also
// starts the search for the lowest address.
constexpr std::uint64_t kAll = ~std::uint64_t{0};

TEST(ProfilerHitListTest, SamplesMakeAndCountHits) {
    CProfilerStatisticalHitList list;
    list.AddSample(0x1000, 1);
    const CProfilerHit* hit = list.FindHit(0x1000);
    ASSERT_NE(hit, nullptr);
    // The first sample only sets the total.
    EXPECT_EQ(hit->SampleCount(), 1u);
    EXPECT_EQ(hit->counters.CounterMax(0), 0u);
    EXPECT_EQ(hit->counters.CounterMin(0), 0u);
    // The stored minimum is still all ones after one sample; CounterMin reports that untouched
    // state as 0, so a reader of the raw field has to handle it separately.
    EXPECT_EQ(hit->counters.Find(0)->min, kAll);
    EXPECT_EQ(hit->tag, -2);
    EXPECT_EQ(hit->extent, 0u);
    EXPECT_EQ(hit->function, nullptr);
    list.AddSample(0x1000, 1);
    // The hit pointer taken after the first sample shows the second one too: sampling an address
    // again updates its hit in place.
    EXPECT_EQ(hit->SampleCount(), 2u);
    EXPECT_EQ(hit->counters.CounterMax(0), 1u);
    EXPECT_EQ(hit->counters.CounterMin(0), 1u);
    EXPECT_EQ(list.ListCounter(), 2u);
    EXPECT_EQ(list.HitCounter(0x1000), 2u);
    EXPECT_EQ(list.HitCounter(0x1004), 0u);
    EXPECT_EQ(list.FindHit(0x1004), nullptr);

    // Replacing a hit keeps what it added to the list's totals.
    EXPECT_EQ(list.SetHit(0, 0x1000, 0, 5, 5, 5, 3), 7u);
    // The hit now holds only the 5 it was set to, while the list total goes from 2 to 2 + 5 = 7,
    // so the list total is not the sum over the present hits.
    EXPECT_EQ(list.HitCounter(0x1000), 5u);
    EXPECT_EQ(list.ListCounter(), 7u);
    EXPECT_EQ(list.FindHit(0x1000)->tag, 3);
    list.ReplaceHit(0x1000, 0x1010, 4);
    // This replacement starts with a count of 0 and adds nothing, so the list total stays 7 while
    // the 5 samples vanish from the hit.
    EXPECT_EQ(list.HitCounter(0x1000), 0u);
    EXPECT_EQ(list.FindHit(0x1000)->extent, 0x1010u);
    EXPECT_EQ(list.ListCounter(), 7u);
    // A sample after a replacement counts in the hit that replaced the one sampled before.
    list.AddSample(0x1000, 2);
    EXPECT_EQ(list.HitCounter(0x1000), 2u);
    // The maximum is 2 after a single sample because the replacement hit already existed. The
    // sample that creates a hit leaves the maximum at 0, as at the start of this test.
    EXPECT_EQ(list.FindHit(0x1000)->counters.CounterMax(0), 2u);
    EXPECT_EQ(list.ListCounter(), 9u);

    list.Clear();
    EXPECT_TRUE(list.AllHits().empty());
    EXPECT_EQ(list.ListCounter(), 0u);
    // Nor does a sample after the list was cleared reach a hit it held.
    list.AddSample(0x1000, 1);
    EXPECT_EQ(list.HitCounter(0x1000), 1u);
    EXPECT_EQ(list.AllHits().size(), 1u);
    EXPECT_EQ(list.ListCounter(), 1u);
}

TEST(ProfilerHitListTest, StoredAndRecordedCountersWidenTheExtent) {
    CProfilerHitList list;
    list.StoreCounter(0x200, 0x210, 3, 40, 4, 20);
    const CProfilerHit* hit = list.FindHit(0x200);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->counters.CounterTotal(3), 40u);
    EXPECT_EQ(hit->counters.CounterMin(3), 4u);
    EXPECT_EQ(hit->counters.CounterMax(3), 20u);
    EXPECT_EQ(hit->extent, 0x210u);
    // A smaller extent keeps the stored one; the counter is overwritten, the list total added to.
    list.StoreCounter(0x200, 0x208, 3, 10, 1, 2);
    // The hit pointer stays good across stores and records to the same address, since both change
    // the hit in place.
    EXPECT_EQ(hit->extent, 0x210u);
    EXPECT_EQ(hit->counters.CounterTotal(3), 10u);
    EXPECT_EQ(list.ListCounter(3), 50u);
    list.RecordCounter(0x200, 0x220, 3, 7, 100, 100);
    EXPECT_EQ(hit->extent, 0x220u);
    // Recording adds where storing overwrites: 10 + 7 = 17. On a counter that already exists the
    // amount 7 is what widens the bounds, so the minimum stays 1 and the maximum goes from 2 to 7;
    // the two 100s passed in have no effect.
    EXPECT_EQ(hit->counters.CounterTotal(3), 17u);
    EXPECT_EQ(hit->counters.CounterMin(3), 1u);
    EXPECT_EQ(hit->counters.CounterMax(3), 7u);
    EXPECT_EQ(list.ListCounter(3), 57u);
    list.RecordCounter(0x300, 0, 4, 9, 1, 2);
    // A counter that recording creates takes the minimum passed in, here 1, rather than the
    // recorded amount 9.
    EXPECT_EQ(list.FindHit(0x300)->counters.CounterMin(4), 1u);

    CProfilerHit copy;
    // Lookup is by exact address: 0x204 lies between the hit's address 0x200 and its extent 0x220,
    // yet it finds no hit.
    EXPECT_FALSE(list.CopyHit(0x204, copy));
    list.FindHit(0x200)->marked = 1;
    ASSERT_TRUE(list.CopyHit(0x200, copy));
    EXPECT_EQ(copy.address, 0x200u);
    EXPECT_EQ(copy.extent, 0x220u);
    EXPECT_EQ(copy.marked, 1u);
    EXPECT_EQ(copy.counters.CounterTotal(3), 17u);
    // A copy onto the hit itself changes nothing.
    ASSERT_TRUE(list.CopyHit(0x200, *list.FindHit(0x200)));
    EXPECT_EQ(list.HitCounter(0x200, 3), 17u);
}

TEST(ProfilerHitListTest, RangeCounterRules) {
    // address, extent, samples
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> hits = {
        {0x100, 0, 1}, {0x110, 0, 2}, {0x120, 0x118, 4}, {0x130, 0, 8}, {0x140, 0x108, 16},
    };
    CProfilerHitList list;
    for (const auto& [address, extent, samples] : hits) {
        list.AddSample(address, samples);
        // AddSample takes no extent, so it is set on the hit afterwards. Two of the extents lie
        // below their address, which lets a hit above a range still count through its extent:
        // 0x120 with extent 0x118 belongs to the range 0x108 to 0x118.
        list.FindHit(address)->extent = extent;
    }
    // Counter 5 is stored on a hit that already has samples; its 1000 must leave the sample counts
    // in the cases below unchanged.
    list.StoreCounter(0x110, 0, 5, 1000, 0, 0);
    struct Case {
        const char* what;
        std::uint64_t low, high;
        std::uint64_t samples;
    };
    // The walk starts at the first hit at or above the low address. For 0x108 to 0x124 it takes
    // 0x110 (2) and 0x120 (4), then stops at 0x130, whose extent 0 is outside; the hit at 0x140 is
    // not reached, although its extent 0x108 is inside. When low equals high there is no upper
    // bound: 0x110 gives 2 + 4 + 8 + 16 = 30.
    const Case cases[] = {
        {"the whole list", 0x100, 0x140, 31},
        {"inside, and the next hit, whose extent is inside", 0x108, 0x118, 2 + 4},
        {"inside, up to a hit whose extent is not", 0x128, 0x130, 8},
        {"an extent inside brings a hit above", 0x110, 0x11C, 2 + 4},
        {"the walk stops at the first hit above without its extent inside", 0x108, 0x124, 2 + 4},
        {"one address sums everything from it on", 0x110, 0x110, 2 + 4 + 8 + 16},
        {"one address between hits", 0x131, 0x131, 16},
        {"past the last hit", 0x141, 0x200, 0},
        {"low above high", 0x130, 0x100, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.RangeCounter(c.low, c.high), c.samples) << c.what;
        EXPECT_EQ(list.RangeStatistic(8, 0, c.low, c.high), c.samples) << c.what;
    }
    EXPECT_EQ(list.RangeCounter(5, 0x100, 0x140), 1000u);
    EXPECT_EQ(list.RangeCounter(6, 0x100, 0x140), 0u);
    // The average per sample, or the sum itself without samples.
    EXPECT_EQ(list.RangeStatistic(10, 5, 0x100, 0x140), 1000u / 31);
    // Neither samples nor counter 5 are found past the last hit, so the result is 0 and not a
    // division by zero.
    EXPECT_EQ(list.RangeStatistic(10, 5, 0x141, 0x200), 0u);
    EXPECT_EQ(list.RangeStatistic(9, 0, 0x100, 0x140), 0u);
    CProfilerHitList counted;
    counted.StoreCounter(0x10, 0, 5, 70, 0, 0);
    // This list has a stored counter but no samples, so the sum 70 comes back undivided.
    EXPECT_EQ(counted.RangeStatistic(10, 5, 0x10, 0x20), 70u);
}

TEST(ProfilerHitListTest, AddressTexts) {
    struct Case {
        std::uint64_t address, extent;
        std::string text;
    };
    // The text keeps the low 32 bits as eight upper-case digits, so addresses that differ only
    // above bit 31 read the same: 0x1'8000'1000 prints as 0x80001000. An extent of 0 means none
    // and leaves out the second half.
    const Case cases[] = {
        {0x80001000, 0, "0x80001000"},
        {0xabc, 0, "0x00000ABC"},
        {0x80001000, 0x8000100f, "0x80001000 to 0x8000100F"},
        {0x1'8000'1000, 0x2'0000'0010, "0x80001000 to 0x00000010"},
        {0xF'0000'0001, 0, "0x00000001"},
    };
    for (const Case& c : cases) {
        CProfilerHit hit;
        hit.address = c.address;
        hit.extent = c.extent;
        EXPECT_EQ(hit.AddressText(), c.text);
    }
}

// Answers the address's low byte as its region and notes the contexts it was given.
class ByteRegions : public RegionResolver {
public:
    std::int32_t Resolve(const TargetAddress& address, std::uint32_t argument,
                         std::uintptr_t context) override {
        contexts.push_back(context);
        EXPECT_EQ(argument, 7u);
        EXPECT_EQ(address.kind, TargetAddress::kind_32);
        return static_cast<std::int32_t>(address.value & 0xFF);
    }
    std::vector<std::uintptr_t> contexts;
};

TEST(ProfilerHitListTest, HitsResolveToFunctionsAndTags) {
    CProfilerFunctionIndex index;
    CProfilerFunctionRecord* f = index.NewNamed("f", 0x1000, 0x1040);
    CProfilerFunctionRecord* g = index.NewNamed("g", 0x2000, 0x2010);
    index.AddFunction(f);
    index.AddFunction(g);
    index.BuildSearchTree();
    CProfilerStatisticalHitList list;
    for (const std::uint64_t address :
         {0x1000ull, 0x1040ull, 0x1044ull, 0x2008ull, 0x1'0000'2008ull})
        list.AddSample(address, 1);
    list.ResolveFunctions(index);
    EXPECT_EQ(list.FindHit(0x1000)->function, f);
    // The end address belongs to the function: 0x1040 still resolves to f, and the next word,
    // 0x1044, to nothing.
    EXPECT_EQ(list.FindHit(0x1040)->function, f);
    EXPECT_EQ(list.FindHit(0x1044)->function, nullptr);
    EXPECT_EQ(list.FindHit(0x2008)->function, g);
    // Functions are matched on the whole 64-bit address, so this hit does not fall into g although
    // its low 32 bits do.
    EXPECT_EQ(list.FindHit(0x1'0000'2008)->function, nullptr);

    ByteRegions regions;
    list.ResolveTags(regions, 7);
    EXPECT_EQ(list.FindHit(0x1044)->tag, 0x44);
    // The contexts come in address order, one for each hit, and are cut to 32 bits: the last hit,
    // 0x1'0000'2008, passes 0x2008 just as the one before it does.
    EXPECT_EQ(regions.contexts,
              (std::vector<std::uintptr_t>{0x1000, 0x1040, 0x1044, 0x2008, 0x2008}));
}

// ---- Source lines of the symbol fixtures. ----

// llvm-dwarfdump's rows: each line table's sequences of (address, line, file), each closed by its
// end row.
struct LineRow {
    std::uint64_t address;
    std::uint32_t line, file;
    // An end row only gives the address where its sequence stops; the span from it to the next row
    // is a gap that belongs to no line.
    bool end;
};
std::vector<std::vector<LineRow>> LineTables(const std::string& elf) {
    std::vector<std::vector<LineRow>> tables;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output("llvm-dwarfdump-14 --debug-line " + elf))) {
        if (line.rfind("debug_line[", 0) == 0)
            tables.emplace_back();
        // Only lines that start with an address are rows; headers and other text are skipped, as
        // is anything before the first table, when there is no table to add to.
        if (line.rfind("0x", 0) != 0 || tables.empty())
            continue;
        std::istringstream in(line);
        std::string address;
        // The column is read only to get past it to the file number.
        std::uint32_t number = 0, column = 0, file = 0;
        in >> address >> number >> column >> file;
        tables.back().push_back({std::stoull(address, nullptr, 16), number, file,
                                 line.find("end_sequence") != std::string::npos});
    }
    return tables;
}

class ProfilerSourceLineHitsTest : public xq_test::SymbolFixtureProgramsTest {};

TEST_F(ProfilerSourceLineHitsTest, SamplesFoldOntoTheFirstRowOfTheirLine) {
    for (const symbols_fixture::SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        xq_test::bench_program loaded(f->elf);
        ASSERT_EQ(loaded.result, "");
        // The expected folding: each address of a row's span goes to the lowest address of the
        // rows of its table, file and line.
        std::map<std::uint64_t, std::uint64_t> expected;
        std::map<std::uint64_t, std::uint64_t> lineStartOf;
        std::uint64_t low = kAll, high = 0;
        const auto tables = LineTables(f->elf);
        // Guards the parsing: without llvm-dwarfdump's output there would be no tables and nothing
        // to compare.
        ASSERT_GE(tables.size(), 3u);
        for (const auto& rows : tables) {
            // The map is made anew for each table, since file numbers have a meaning only inside
            // their own table.
            std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> starts;
            for (const LineRow& row : rows)
                if (!row.end && row.line != 0) {
                    // try_emplace keeps an address already there, and the minimum then lowers it,
                    // so the lowest address wins in whatever order the rows come.
                    auto& start =
                        starts.try_emplace({row.file, row.line}, row.address).first->second;
                    start = std::min(start, row.address);
                }
            // Each row spans up to the next row's address. Writing the bound as i + 1 < size keeps
            // an empty table from wrapping the unsigned size.
            for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
                if (rows[i].end || rows[i].line == 0)
                    continue;
                // Rows that share an address give an empty span for all but the last, so the last
                // one decides the line of that word.
                for (std::uint64_t a = rows[i].address; a < rows[i + 1].address; a += 4)
                    lineStartOf[a] = starts.at({rows[i].file, rows[i].line});
                low = std::min(low, rows[i].address);
                high = std::max(high, rows[i + 1].address);
            }
        }
        // Every word from the first row to past the last is sampled, (a / 4) % 3 + 1 times, and
        // an address far from any code once.
        CProfilerStatisticalHitList hits;
        hits.AddSample(0x10, 1);
        // The two words from high on lie past every row, so their samples must be dropped, as must
        // the one at 0x10.
        for (std::uint64_t a = low; a < high + 8; a += 4) {
            // Neighbouring words get different counts, so a word folded onto the wrong line shows
            // in the sums. At 0x1000, a / 4 is 1024, the remainder is 1 and the count is 2.
            const std::uint64_t n = (a / 4) % 3 + 1;
            hits.AddSample(a, n);
            const auto start = lineStartOf.find(a);
            if (start != lineStartOf.end())
                expected[start->second] += n;
        }
        ASSERT_GT(expected.size(), 20u);

        CProfilerStatisticalSourceLineHitList lines;
        // This earlier sample must be gone after the build: neither the folded hits nor the list
        // total below may contain its 100.
        lines.AddSample(0x4, 100);
        BuildSourceLineHits(hits, lines, loaded.context);
        std::map<std::uint64_t, std::uint64_t> folded;
        for (const auto& [address, hit] : lines.AllHits()) {
            folded[address] = hit->SampleCount();
            EXPECT_EQ(hit->extent, 0u);
        }
        EXPECT_EQ(folded, expected);
        std::uint64_t samples = 0;
        for (const auto& line : expected)
            samples += line.second;
        EXPECT_EQ(lines.ListCounter(), samples);
        // The lock is given back.
        EXPECT_TRUE(objfile_testing::SymbolLockFreeForOthers());
    }
}

} // namespace
