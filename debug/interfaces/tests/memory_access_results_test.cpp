#include "debug/interfaces/memory_access_results.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TargetAddress At32(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

TargetAddress At64(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_64);
}

struct Stretch {
    std::uint64_t address;
    std::uint64_t length;
    std::int32_t code;
};

MemoryAccessResults Build(const std::vector<Stretch>& stretches) {
    MemoryAccessResults results;
    for (const Stretch& s : stretches) {
        results.AddResult(At32(s.address), s.length, s.code);
    }
    return results;
}

// "address+length:code" for each result.
std::string Describe(const MemoryAccessResults& results) {
    std::string text;
    for (const MemoryAccessResult& r : results) {
        char piece[64];
        std::snprintf(piece, sizeof piece, "%s%llx+%llx:%d", text.empty() ? "" : " ",
                      static_cast<unsigned long long>(r.address.value),
                      static_cast<unsigned long long>(r.length), r.code);
        text += piece;
    }
    return text;
}

TEST(MemoryAccessResults, AppendJoinsOnlyTouchingStretchesOfOneCode) {
    struct {
        std::vector<Stretch> stretches;
        const char* expected;
    } cases[] = {
        {{{0x100, 0x10, 0}, {0x110, 0x20, 0}}, "100+30:0"},
        {{{0x100, 0x10, 0}, {0x110, 0x20, 1}}, "100+10:0 110+20:1"},
        {{{0x100, 0x10, 0}, {0x111, 0x20, 0}}, "100+10:0 111+20:0"},
        {{{0x100, 0, 0}, {0x100, 4, 4}, {0x104, 0, 4}}, "100+4:4"},
        {{{0x100, 4, 1}, {0x104, 4, 1}, {0x108, 4, 1}}, "100+c:1"},
        {{}, ""},
        // A stretch that ends at the top of a 32-bit space touches one at address 0.
        {{{0xfffffff0, 0x10, 0}, {0, 4, 0}}, "fffffff0+14:0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Describe(Build(c.stretches)), c.expected);
    }
}

TEST(MemoryAccessResults, AppendKeepsTheFirstTextAndComparesSpaceAndFlag) {
    MemoryAccessResults results;
    results.AddResult(At32(0x100), 4, CommsFailure, "first");
    results.AddResult(At32(0x104), 4, CommsFailure, "second");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "first");
    EXPECT_EQ(results[0].length, 8u);

    MemoryAccessResults spaces;
    spaces.AddResult(At32(0x100), 4, 0);
    spaces.AddResult(TargetAddress(0x104, TargetAddress::kind_32, 1), 4, 0);
    spaces.AddResult(TargetAddress(0x108, TargetAddress::kind_32, 1, 1), 4, 0);
    EXPECT_EQ(spaces.size(), 3u);
}

TEST(MemoryAccessResults, ConstructorAndConcatenate) {
    EXPECT_TRUE(MemoryAccessResults(At32(0x100), 0, 0).empty());
    // A refusal of no bytes keeps its result, so that it never reads as success.
    const MemoryAccessResults refused = MemoryAccessResults::Refused(At32(0x100), 0, InvalidRange);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_FALSE(refused.AllSucceeded());
    EXPECT_EQ(refused.FirstFailureCode(), InvalidRange);
    EXPECT_EQ(refused[0].length, 0u);
    const MemoryAccessResults a(At32(0x100), 4, 0);
    const MemoryAccessResults b = Build({{0x104, 4, 0}, {0x108, 4, 3}});
    EXPECT_EQ(Describe(MemoryAccessResults::Concatenate(a, b)), "100+8:0 108+4:3");
    EXPECT_EQ(Describe(a), "100+4:0");
    MemoryAccessResults all = a;
    all.AppendAll(b);
    EXPECT_EQ(all, MemoryAccessResults::Concatenate(a, b));
    EXPECT_NE(all, a);
}

TEST(MemoryAccessResults, SuccessAndFailureTests) {
    struct {
        std::vector<Stretch> stretches;
        bool allSucceeded;
        std::int32_t firstFailure;
        bool noHardFailure;
    } cases[] = {
        {{}, true, 0, false},
        {{{0, 4, 0}}, true, 0, true},
        {{{0, 4, 1}, {4, 4, 2}, {8, 4, 5}}, false, 1, true},
        {{{0, 4, 0}, {4, 4, 9}}, false, 9, false},
        {{{0, 4, 0}, {4, 4, 5}, {8, 4, 3}}, false, 5, false},
        {{{0, 4, 4}}, false, 4, false},
        {{{0, 4, -1}}, false, -1, false},
        {{{0, 4, 42}}, false, 42, false},
    };
    for (const auto& c : cases) {
        const MemoryAccessResults results = Build(c.stretches);
        SCOPED_TRACE(Describe(results));
        EXPECT_EQ(results.AllSucceeded(), c.allSucceeded);
        EXPECT_EQ(results.AnyFailed(), !c.allSucceeded);
        EXPECT_EQ(results.FirstFailureCode(), c.firstFailure);
        EXPECT_EQ(results.NoHardFailure(), c.noHardFailure);
        bool anyFailed = !c.allSucceeded;
        std::int32_t first = 12345;
        EXPECT_EQ(results.Summarise(&anyFailed, &first), c.noHardFailure);
        EXPECT_EQ(anyFailed, !c.allSucceeded);
        EXPECT_EQ(first, c.firstFailure);
        EXPECT_EQ(results.Summarise(&anyFailed, nullptr), c.noHardFailure);
    }
}

TEST(MemoryAccessResults, ClipKeepsThePartInsideTheRange) {
    const MemoryAccessResults results = Build({{0x100, 0x10, 0}, {0x110, 0x10, 1}, {0x120, 8, 0}});
    struct {
        std::uint64_t start;
        std::uint64_t length;
        const char* expected;
    } cases[] = {
        {0x100, 0x28, "100+10:0 110+10:1 120+8:0"},
        {0x108, 0x10, "108+8:0 110+8:1"},
        {0x0, 0x100, ""},
        {0x128, 0x100, ""},
        {0x104, 0, ""},
        {0x11f, 2, "11f+1:1 120+1:0"},
        {0x0, 0xffffffff, "100+10:0 110+10:1 120+8:0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Describe(results.Clip(At32(c.start), c.length)), c.expected)
            << std::hex << c.start << "+" << c.length;
    }
    // The clipped stretches keep their texts.
    const MemoryAccessResults failed(At32(0x100), 0x10, CommsFailure, "comms down");
    EXPECT_EQ(failed.Clip(At32(0x104), 4)[0].text, "comms down");
}

TEST(MemoryAccessResults, InUnitsDividesAndClearsSpaceAndFlag) {
    MemoryAccessResults results;
    results.AddResult(TargetAddress(0x100, TargetAddress::kind_32, 3, 1), 0x10, 0, "t");
    results.AddResult(TargetAddress(0x110, TargetAddress::kind_32, 3, 1), 0x8, 1);
    const MemoryAccessResults units = results.InUnits(4);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].address, TargetAddress(0x40, TargetAddress::kind_32));
    EXPECT_EQ(units[0].address.kind, TargetAddress::kind_32);
    EXPECT_EQ(units[0].length, 4u);
    EXPECT_EQ(units[0].text, "t");
    EXPECT_EQ(units[1].address, TargetAddress(0x44, TargetAddress::kind_32));
    EXPECT_EQ(units[1].length, 2u);
    EXPECT_EQ(results.InUnits(0), results.InUnits(1));
    EXPECT_EQ(results.InUnits(1)[0].address.space, 0u);
}

TEST(MemoryAccessResults, ValidByteMapMarksSuccessfulBytes) {
    struct {
        std::vector<Stretch> stretches;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {{}, {}},
        {{{0x100, 2, 0}, {0x102, 2, 1}, {0x104, 1, 0}}, {1, 1, 0, 0, 1}},
        // A gap between results stays 0.
        {{{0x100, 1, 0}, {0x103, 1, 0}}, {1, 0, 0, 1}},
        // Results out of address order are marked only inside the span.
        {{{0x100, 2, 0}, {0xfe, 4, 0}, {0x101, 2, 1}}, {1, 0, 0}},
        {{{0x100, 4, 0}, {0x80, 2, 0}}, {}},
        // The span may end exactly at the top of a 32-bit space.
        {{{0xfffffffe, 2, 0}}, {1, 1}},
    };
    for (const auto& c : cases) {
        const MemoryAccessResults results = Build(c.stretches);
        EXPECT_EQ(results.ValidByteMap(), c.expected) << Describe(results);
    }
}

TEST(MemoryAccessResults, LeadingStringReadsTheFirstSuccessfulStretch) {
    const char bytes[] = {'a', 'b', 0, 'c', 'd'};
    EXPECT_EQ(MemoryAccessResults(At32(0), 5, 0).LeadingString(bytes, 100), "ab");
    EXPECT_EQ(MemoryAccessResults(At32(0), 5, 0).LeadingString(bytes + 3, 2), "cd");
    EXPECT_EQ(MemoryAccessResults(At32(0), 1, 0).LeadingString(bytes, 100), "a");
    const MemoryAccessResults refused[] = {
        MemoryAccessResults(),
        MemoryAccessResults(At32(0), 5, DeniedByZiz),
        MemoryAccessResults(At32(0), 5, 0),
        // Only the low 32 bits of the length count.
        MemoryAccessResults(At64(0), std::uint64_t{1} << 32, 0),
    };
    const std::uint32_t maxLengths[] = {100, 100, 0, 100};
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        try {
            refused[i].LeadingString(bytes, maxLengths[i]);
            ADD_FAILURE() << "case " << i;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No results at all");
        }
    }
}

TEST(MemoryAccessResults, Texts) {
    struct {
        TargetAddress address;
        std::uint64_t length;
        std::int32_t code;
        const char* text;
        const char* expected;
    } cases[] = {
        {At32(0x100), 0x10, 0, "", "[0x00000100,0x00000110) Successful"},
        {At32(0x100), 0x10, 0, "ignored", "[0x00000100,0x00000110) Successful"},
        {At32(0x100), 4, 4, "link lost",
         "[0x00000100,0x00000104) Failed - comms returned failure : link lost"},
        {At32(0x100), 4, 1, "", "[0x00000100,0x00000104) Failed - access denied due to ZIZ"},
        {At32(0xfffffff0), 0x10, 5, "",
         "[0xfffffff0,0xffffffffffffffff] Failed - the memory is not mapped in the MMU or has no "
         "TLB entry"},
        {At64(0xfffffffffffffff0), 0x10, 0, "",
         "[0xfffffffffffffff0,0xffffffffffffffff] Successful"},
        {At64(0x100000000), 0x10, 9, "", "[0x100000000,0x100000010) Verify Warning"},
        {At32(0), 1, 77, "", "[0x00000000,0x00000001) Failed - unknown reason"},
    };
    for (const auto& c : cases) {
        MemoryAccessResult r{c.address, c.length, c.code, c.text};
        EXPECT_EQ(r.ToString(), c.expected);
    }
    MemoryAccessResults list;
    list.AddResult(At32(0x100), 4, 0);
    list.AddResult(At32(0x104), 4, 4, "down");
    list.AddResult(At32(0x108), 4, 8);
    EXPECT_EQ(list.ToString(), "[0x00000100,0x00000104) Successful\n"
                               "[0x00000104,0x00000108) Failed - comms returned failure : down\n"
                               "[0x00000108,0x0000010c) Verify Failure");
    EXPECT_EQ(list.FailureText(), "[0x00000104,0x00000108) Failed - comms returned failure : down\n"
                                  "[0x00000108,0x0000010c) Verify Failure");
    EXPECT_EQ(MemoryAccessResults(At32(0), 4, 0).FailureText(), "");
    EXPECT_EQ(MemoryAccessResults().ToString(), "");
}

TEST(MemoryAccessResults, CodeTexts) {
    const char* const texts[] = {
        "Successful",
        "Failed - access denied due to ZIZ",
        "Failed - access denied due to one shot request not being set",
        "Failed - incorrect access size to word aligned memory",
        "Failed - comms returned failure",
        "Failed - the memory is not mapped in the MMU or has no TLB entry",
        "Failed - failed to connect to target",
        "Failed - the address and/or range given is invalid",
        "Verify Failure",
        "Verify Warning",
    };
    for (std::int32_t code = 0; code < 10; ++code) {
        EXPECT_EQ(CodeText(code), texts[code]);
        std::ostringstream out;
        out << static_cast<MemoryAccessCode>(code);
        EXPECT_EQ(out.str(), texts[code]);
    }
    for (std::int32_t code : {-1, 10, 1000}) {
        EXPECT_EQ(CodeText(code), "Failed - unknown reason");
    }
    for (std::int32_t code : {0, 1, 2, 5}) {
        EXPECT_FALSE(IsHardFailureCode(code)) << code;
    }
    for (std::int32_t code : {3, 4, 6, 7, 8, 9, -1, 10}) {
        EXPECT_TRUE(IsHardFailureCode(code)) << code;
    }
}

} // namespace
