// Samples charged to reference frames, addresses and functions: nested functions, gaps between
// functions and the pages of wide gaps (the last page of the address space included), separate
// counts per frame, many addresses sampled over and over, and counts that stay at their largest
// value.

#include "scripting/handler/trace/sample_attribution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Scripting::FunctionRange;
using Scripting::kOutsideKnownFunctions;
using Scripting::ReferenceFrame;
using Scripting::StatisticalSharedData;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TargetAddress A32(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}
TargetAddress A64(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_64);
}

struct Known {
    const char* name;
    std::uint64_t start;
    std::uint64_t end;
};

void Fill(StatisticalSharedData& data, const std::vector<Known>& known) {
    for (const Known& k : known)
        data.knownFunctions.Insert(k.name, A32(k.start), A32(k.end), -1, 0, TargetAddress());
    data.knownFunctions.LinkNested();
}

struct Hit {
    std::string name;
    std::uint64_t start;
    std::uint64_t end;
    std::int32_t frame;
    std::int32_t count;
    bool operator==(const Hit& o) const {
        return name == o.name && start == o.start && end == o.end && frame == o.frame &&
               count == o.count;
    }
};

std::ostream& operator<<(std::ostream& out, const Hit& h) {
    return out << h.name << " [" << std::hex << h.start << "," << h.end << ") frame " << std::dec
               << h.frame << " count " << h.count;
}

std::vector<Hit> Hits(const StatisticalSharedData& data) {
    std::vector<Hit> hits;
    for (const auto& e : data.hitFunctions.Entries())
        hits.push_back({e.second.name, e.second.start.value, e.second.end.value, e.second.frame,
                        e.second.count});
    return hits;
}

TEST(SampleAttributionTest, ChargesFunctionsGapsAndPages) {
    const std::vector<Known> nested = {{"outer", 0x1000, 0x1100}, {"inner", 0x1010, 0x1020}};
    const std::vector<Known> deep = {
        {"outer", 0x1000, 0x1100}, {"mid", 0x1010, 0x1080}, {"inner", 0x1020, 0x1030}};
    const std::vector<Known> nestedThenNext = {
        {"outer", 0x1000, 0x1100}, {"inner", 0x1010, 0x1020}, {"next", 0x1400, 0x1500}};
    const std::vector<Known> apart = {
        {"first", 0x1000, 0x1100}, {"near", 0x2000, 0x2100}, {"far", 0x10000, 0x10100}};
    const std::string P = kOutsideKnownFunctions;
    const struct {
        const std::vector<Known>& known;
        std::vector<std::uint64_t> samples;
        std::vector<Hit> hits;
    } cases[] = {
        // Outside the inner function but inside the one enclosing it.
        {nested,
         {0x1015, 0x1050, 0x10fc, 0x1000},
         {{"outer", 0x1000, 0x1100, -1, 3}, {"inner", 0x1010, 0x1020, -1, 1}}},
        // The enclosing function hit first: the inner one's samples are still its own, not
        // the enclosing hit entry's, which holds their addresses too.
        {nested,
         {0x1050, 0x1015, 0x1060, 0x101c},
         {{"outer", 0x1000, 0x1100, -1, 2}, {"inner", 0x1010, 0x1020, -1, 2}}},
        // Above a function nested in a longer one: the gap begins where the longer one ends,
        // not inside it, whether the gap is charged whole or by pages.
        {nestedThenNext, {0x1200, 0x13fc}, {{P, 0x1100, 0x1400, -1, 2}}},
        {nested, {0x1200}, {{P, 0x1100, 0x2000, -1, 1}}},
        {deep, {0x1104, 0x1050}, {{"mid", 0x1010, 0x1080, -1, 1}, {P, 0x1100, 0x2000, -1, 1}}},
        // A narrow gap is one pseudo function.
        {apart, {0x1800, 0x1100, 0x1ffc}, {{P, 0x1100, 0x2000, -1, 3}}},
        // A wide gap is charged by pages, clipped to the gap.
        {apart, {0x5123, 0x5ffc, 0x2104}, {{P, 0x2100, 0x3000, -1, 1}, {P, 0x5000, 0x6000, -1, 2}}},
        {apart, {0x10104, 0xfff0}, {{P, 0xf000, 0x10000, -1, 1}, {P, 0x10100, 0x11000, -1, 1}}},
        // Below the first function.
        {apart, {0x0, 0xffc}, {{P, 0x0, 0x1000, -1, 2}}},
    };
    for (const auto& c : cases) {
        StatisticalSharedData data;
        Fill(data, c.known);
        for (std::uint64_t s : c.samples)
            data.AddSample(A32(s), -1);
        EXPECT_EQ(Hits(data), c.hits) << std::hex << c.samples.front();
        EXPECT_EQ(data.sampleCount, static_cast<std::int32_t>(c.samples.size()));
        std::int32_t counted = 0;
        for (const auto& a : data.addressCounts.at(-1))
            counted += a.second;
        EXPECT_EQ(counted, data.sampleCount);
    }
}

TEST(SampleAttributionTest, EmptyTableChargesThePageEvenTheLastOne) {
    const struct {
        TargetAddress sample;
        std::uint64_t start;
        std::uint64_t end;
    } cases[] = {
        {A32(0x80001234), 0x80001000, 0x80002000},
        // The last page ends at the gap's top, the highest address, instead of wrapping to 0.
        {A32(0xfffff800), 0xfffff000, 0xffffffff},
        {A64(0xfffffffffffff010), 0xfffffffffffff000, 0xffffffffffffffff},
        // The highest address itself lies past that end; its samples still add up there.
        {A32(0xffffffff), 0xfffff000, 0xffffffff},
        {A64(0xffffffffffffffff), 0xfffffffffffff000, 0xffffffffffffffff},
        {A64(0x123456789000), 0x123456789000, 0x12345678a000},
    };
    for (const auto& c : cases) {
        StatisticalSharedData data;
        for (int i = 0; i < 3; ++i)
            data.AddSample(c.sample, -1);
        const std::vector<Hit> want = {{kOutsideKnownFunctions, c.start, c.end, -1, 3}};
        EXPECT_EQ(Hits(data), want) << c.sample.ToString();
        EXPECT_EQ(data.addressCounts.at(-1).at(c.sample), 3);
    }
}

TEST(SampleAttributionTest, FramesCountApartAndAreAnnouncedOnce) {
    StatisticalSharedData data;
    Fill(data, {{"f", 0x400, 0x480}});
    ReferenceFrame one;
    one.asid = 5;
    one.tc_id = 1;
    ReferenceFrame two = one;
    two.flags = 0x220; // EVA kernel mode: another frame
    ReferenceFrame same_as_one = one;
    same_as_one.flags = 0x0c1; // only bits outside the frame's flag bits differ
    std::ostringstream out;
    data.AddFrameSample(A32(0x404), one, out);
    data.AddFrameSample(A32(0x408), same_as_one, out);
    data.AddFrameSample(A32(0x404), two, out);
    data.AddSample(A32(0x410), -1);
    EXPECT_EQ(out.str(), "new reference frame : asid=5,tc_id=1\n"
                         "new reference frame : asid=5,tc_id=1,eva kernel mode\n");
    const std::vector<Hit> want = {
        {"f", 0x400, 0x480, 0, 2}, {"f", 0x400, 0x480, 1, 1}, {"f", 0x400, 0x480, -1, 1}};
    EXPECT_EQ(Hits(data), want);
    EXPECT_EQ(data.referenceFrames.size(), 2u);
    EXPECT_EQ(data.addressCounts.at(0).at(A32(0x404)), 1);
    EXPECT_EQ(data.addressCounts.at(0).at(A32(0x408)), 1);
    EXPECT_EQ(data.addressCounts.at(1).at(A32(0x404)), 1);
    EXPECT_EQ(data.sampleCount, 4);
}

// More addresses than a collection keeps shortcuts for, sampled over and over in two frames and
// after a reset: each count comes out as the samples made it.
TEST(SampleAttributionTest, ManyAddressesCountOnceEachAcrossResets) {
    constexpr std::uint64_t base = 0x100000;
    constexpr std::uint64_t size = 0x4000;
    constexpr int functions = 48;
    constexpr int passes = 2;
    std::vector<Known> known;
    std::vector<std::string> names;
    for (int f = 0; f < functions; ++f)
        names.push_back("f" + std::to_string(f));
    for (int f = 0; f < functions; ++f)
        known.push_back({names[f].c_str(), base + f * size, base + (f + 1) * size});
    ReferenceFrame frame;
    frame.asid = 3;
    StatisticalSharedData data;
    for (int round = 0; round < 2; ++round) {
        data.Reset();
        Fill(data, known);
        std::ostringstream out;
        for (int pass = 0; pass < passes; ++pass) {
            // The second round from the top down, so that its table entries are not made
            // where the first round's were.
            for (std::uint64_t i = 0; i < functions * size; i += 4) {
                const std::uint64_t a = round == 0 ? base + i : base + functions * size - 4 - i;
                data.AddSample(A32(a), -1);
                if (a % 64 == 0)
                    data.AddFrameSample(A32(a), frame, out);
            }
        }
        std::vector<Hit> want;
        for (int f = 0; f < functions; ++f)
            want.push_back({names[f], base + f * size, base + (f + 1) * size, 0,
                            static_cast<std::int32_t>(passes * size / 64)});
        for (int f = 0; f < functions; ++f)
            want.push_back({names[f], base + f * size, base + (f + 1) * size, -1,
                            static_cast<std::int32_t>(passes * size / 4)});
        EXPECT_EQ(Hits(data), want);
        ASSERT_EQ(data.addressCounts.at(-1).size(), functions * size / 4);
        ASSERT_EQ(data.addressCounts.at(0).size(), functions * size / 64);
        for (const auto& [address, count] : data.addressCounts.at(-1))
            ASSERT_EQ(count, passes) << address.ToString();
        for (const auto& [address, count] : data.addressCounts.at(0))
            ASSERT_EQ(count, passes) << address.ToString();
        EXPECT_EQ(data.sampleCount, static_cast<std::int32_t>(
                                        passes * (functions * size / 4 + functions * size / 64)));
    }
}

TEST(SampleAttributionTest, FrameTexts) {
    const struct {
        ReferenceFrame frame;
        const char* text;
    } cases[] = {
        {ReferenceFrame{}, ""},
        {ReferenceFrame{-1, 255, 0xFFFF, 255, -1, 0x220}, "eva kernel mode"},
        {ReferenceFrame{-1, 255, 0xFFFF, 255, -1, 0x200}, ""},
        {ReferenceFrame{7, 2, 3, 1, 99, 0}, "asid=7,tc_id=2,guest_id=3,pom=1,context_id=99"},
        {ReferenceFrame{-1, 255, 0, 255, -1, 0x320}, "guest_id=0,eva kernel mode"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.frame.ToString(), c.text);
}

TEST(SampleAttributionTest, CountsStayAtTheirLargestValue) {
    StatisticalSharedData data;
    Fill(data, {{"f", 0x400, 0x480}});
    data.AddSample(A32(0x400), -1);
    data.addressCounts[-1][A32(0x400)] = kMax;
    data.sampleCount = kMax;
    EXPECT_TRUE(data.hitFunctions.AddHit(A32(0x400), -1, kMax));
    data.AddSample(A32(0x400), -1);
    EXPECT_EQ(data.addressCounts.at(-1).at(A32(0x400)), kMax);
    EXPECT_EQ(data.sampleCount, kMax);
    EXPECT_EQ(data.hitFunctions.Find(A32(0x400), -1)->count, kMax);
}

TEST(SampleAttributionTest, NeighboursAndStarts) {
    StatisticalSharedData data;
    Fill(data, {{"a", 0x100, 0x200}, {"b", 0x300, 0x400}});
    const auto& t = data.knownFunctions;
    TargetAddress below;
    TargetAddress above;
    EXPECT_TRUE(t.FindNeighbours(A32(0x250), -1, below, above));
    EXPECT_EQ(below.value, 0x200u);
    EXPECT_EQ(above.value, 0x300u);
    EXPECT_FALSE(t.FindNeighbours(A32(0x150), -1, below, above));
    EXPECT_TRUE(t.FindNeighbours(A32(0x500), -1, below, above));
    EXPECT_EQ(below.value, 0x400u);
    EXPECT_EQ(above.value, 0xffffffffu);
    EXPECT_TRUE(t.StartsAt(A32(0x300), -1));
    EXPECT_FALSE(t.StartsAt(A32(0x304), -1));
    EXPECT_FALSE(t.StartsAt(A32(0x300), 0));
}

} // namespace
