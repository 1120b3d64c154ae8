// The shader register set built from descriptor counts: its order, numbers and names, the two
// counts and the value block, and the mapping of the numbering in blocks of 10000.

#include "debug/threads/shader/shader_register_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using shader::ShaderDescriptor;
using shader::ShaderRegisterLayout;

namespace {

// Stores the value low byte first, whatever the byte order of the machine running the test.
void Put(ShaderDescriptor& descriptor, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        descriptor.Bytes()[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Members follow the record's offsets 64 to 88, so a braced list reads in record order, not in the
// order the layout lists its registers.
struct Counts {
    std::uint32_t temp, vertex, shared, coeff, pixel, index, internal;
};

ShaderDescriptor WithCounts(const Counts& c) {
    ShaderDescriptor d;
    Put(d, 64, c.temp);
    Put(d, 68, c.vertex);
    Put(d, 72, c.shared);
    Put(d, 76, c.coeff);
    Put(d, 80, c.pixel);
    Put(d, 84, c.index);
    Put(d, 88, c.internal);
    return d;
}

// Joins the entries as "name=number " in layout order, so one comparison covers order, names and
// numbers.
std::string Listing(const ShaderRegisterLayout& layout) {
    std::string text;
    for (const auto& entry : layout.Entries())
        text += entry.name + "=" + std::to_string(entry.number) + " ";
    return text;
}

} // namespace

// With one register of each counted kind, the common part is pc, cluster, task, slot, link, sh0
// and cf0, which makes 7. The per-instance part is inst, 15 ids, p0, pe and five counted
// registers, which makes 23. The block holds the common words once and the others 32 times: 7 + 32
// * 23 = 743 words of 4 bytes.
TEST(ShaderRegisterLayout, AllCountsOneGivesTheFullOrder) {
    const ShaderDescriptor d = WithCounts({1, 1, 1, 1, 1, 1, 1});
    ShaderRegisterLayout layout;
    layout.Build(d);
    std::string expected = "pc=0 cluster=1 task=2 slot=3 link=4 sh0=4096 cf0=8192 inst=5 ";
    for (int i = 0; i < 15; ++i)
        expected += "id" + std::to_string(i) + "=" + std::to_string(6 + i) + " ";
    expected += "p0=21 pe=22 idx0=12288 i0=16384 r0=20480 v0=24576 o0=28672 ";
    EXPECT_EQ(Listing(layout), expected);
    EXPECT_EQ(layout.CommonCount(), 7u);
    EXPECT_EQ(layout.PerInstanceCount(), 23u);
    EXPECT_EQ(layout.BlockBytes(), 743u * 4);
    EXPECT_EQ(layout.Entries()[27].name, "r0");
    // The layout keeps the address of the descriptor it was built from, not a copy, so the
    // descriptor has to outlive any use of that pointer.
    EXPECT_EQ(layout.Descriptor(), &d);
}

// Five common and 18 per-instance registers exist even when all counts are zero. Shared and coeff
// counts add to the common part, as in 5 + 3 + 2 = 10; the other five add to the per-instance
// part, as in 18 + 4 + 5 + 6 + 7 + 8 = 48. The last case shows that a count of 8192 is still
// accepted.
TEST(ShaderRegisterLayout, CountsGiveCommonAndPerInstanceSizes) {
    struct Case {
        Counts counts;
        std::uint32_t common, perInstance;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, 5, 18},       {{0, 0, 3, 2, 0, 0, 0}, 10, 18},
        {{4, 5, 0, 0, 6, 7, 8}, 5, 48},       {{5000, 0, 0, 0, 0, 0, 0}, 5, 5018},
        {{0, 0, 4096, 0, 0, 0, 0}, 4101, 18}, {{0, 0, 0, 0, 0, 0, 8192}, 5, 8210},
    };
    for (const Case& c : cases) {
        const ShaderDescriptor d = WithCounts(c.counts);
        ShaderRegisterLayout layout;
        layout.Build(d);
        EXPECT_EQ(layout.CommonCount(), c.common);
        EXPECT_EQ(layout.PerInstanceCount(), c.perInstance);
        EXPECT_EQ(layout.Entries().size(), std::size_t{c.common} + c.perInstance);
        EXPECT_EQ(layout.BlockBytes(), 4 * (std::size_t{c.common} + 32 * c.perInstance));
        for (std::size_t w = 0; w < layout.BlockBytes() / 4; ++w)
            ASSERT_EQ(layout.Block()[w], 0u);
    }
}

// Each counted kind has 4096 numbers, so r0 to r4095 take 0x5000 to 0x5FFF and the next number,
// 0x6000, already belongs to v0. The remaining 5000 - 4096 = 904 registers keep their place in the
// list, and so their words in the block, but share the number 0xFFFF and the name "invalid".
TEST(ShaderRegisterLayout, RegistersPastTheNamedRangeArePlaceholders) {
    const ShaderDescriptor d = WithCounts({5000, 0, 0, 0, 0, 0, 0});
    ShaderRegisterLayout layout;
    layout.Build(d);
    const auto& entries = layout.Entries();
    // The r registers directly follow the fixed ones here because the idx and i counts, which
    // would come between, are zero.
    const std::size_t first = 5 + 18;
    for (std::uint32_t i = 0; i < 4096; ++i) {
        ASSERT_EQ(entries[first + i].number, 0x5000 + i);
        ASSERT_EQ(entries[first + i].name, "r" + std::to_string(i));
    }
    for (std::size_t i = first + 4096; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].number, 0xFFFFu);
        ASSERT_EQ(entries[i].name, "invalid");
    }
    EXPECT_EQ(entries.size() - first - 4096, 904u);
}

// One count above 8192 rejects the whole set, including the fixed registers. The cases include
// 8193, just past the bound, and 0x40000000, whose size in bytes would wrap to 0 in 32 bits. The
// last case shows that valid counts beside a bad one do not help.
TEST(ShaderRegisterLayout, ACountBeyondTheBoundBuildsNoRegisters) {
    const Counts cases[] = {
        {0xFFFFFFFF, 0, 0, 0, 0, 0, 0}, {0, 0x80000000, 0, 0, 0, 0, 0},
        {0, 0, 0x40000000, 0, 0, 0, 0}, {0, 0, 0, 8193, 0, 0, 0},
        {0, 0, 0, 0, 0x10000, 0, 0},    {0, 0, 0, 0, 0, 0x7FFFFFFF, 0},
        {1, 1, 1, 1, 1, 1, 0xFFFFFFFF},
    };
    for (const Counts& counts : cases) {
        const ShaderDescriptor d = WithCounts(counts);
        ShaderRegisterLayout layout;
        layout.Build(d);
        EXPECT_TRUE(layout.Entries().empty());
        EXPECT_EQ(layout.CommonCount(), 0u);
        EXPECT_EQ(layout.PerInstanceCount(), 0u);
        EXPECT_EQ(layout.BlockBytes(), 0u);
    }
}

// The first build gives 26 registers; 23 after the second shows that its entries replace the old
// ones instead of adding to them.
TEST(ShaderRegisterLayout, BuildingAgainStartsOver) {
    ShaderRegisterLayout layout;
    layout.Build(WithCounts({3, 0, 0, 0, 0, 0, 0}));
    const ShaderDescriptor d = WithCounts({0, 0, 0, 0, 0, 0, 0});
    layout.Build(d);
    EXPECT_EQ(layout.Entries().size(), 23u);
}

// The quotient by 10000 picks the register kind and the remainder is added to that kind's first
// number: 120003 is block 12, remainder 3, hence 0x4003. Blocks without a kind, such as 3, 7, 11
// and 13, give 0xFFFF. The remainder is not limited to the 4096 named registers, as 9999 shows.
TEST(ShaderRegisterLayout, MapRegisterNumberByBlock) {
    struct Case {
        std::uint32_t n, expected;
    };
    const Case cases[] = {
        {0, 0x5000},          {9999, 0x5000 + 9999}, {10007, 0x6007},  {20001, 0x2001},
        {30000, 0xFFFF},      {40002, 0x1002},       {50003, 0x3003},  {60004, 0x7004},
        {70000, 0xFFFF},      {110000, 0xFFFF},      {120003, 0x4003}, {130000, 0xFFFF},
        {0xFFFFFFFF, 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shader::MapRegisterNumber(c.n), c.expected) << c.n;
}

TEST(ShaderDescriptor, StartsUnknownAndNamesTheProcessor) {
    ShaderDescriptor initial;
    EXPECT_EQ(initial.ProcessorName(), "00 <type?> (<api?>)");
    EXPECT_EQ(initial.Api(), 0xFFFFFFFFu);
    EXPECT_EQ(initial.Kind(), 0xFFFFFFFFu);
    for (std::size_t i = 0; i < ShaderDescriptor::kSize; ++i)
        if (i < 8 || i >= 16)
            ASSERT_EQ(initial.Bytes()[i], 0) << i;

    struct Case {
        std::uint32_t number, api, kind;
        const char* name;
    };
    // Kind and api fall back to their placeholders independently, and the number is padded to two
    // digits but not cut, as 101 shows.
    const Case cases[] = {
        {3, 1, 0, "03 vertex (OpenGLES2/3)"},
        {12, 5, 2, "12 compute (Renderscript)"},
        {12, 7, 2, "12 compute (<api?>)"},
        {0, 0, 1, "00 pixel (OpenGLES1)"},
        {101, 2, 3, "101 <type?> (OpenGL Desktop)"},
        {7, 3, 0, "07 vertex (OpenCL)"},
        {8, 4, 0, "08 vertex (HSA)"},
    };
    for (const Case& c : cases) {
        ShaderDescriptor d;
        Put(d, 4, c.number);
        Put(d, 8, c.api);
        Put(d, 12, c.kind);
        EXPECT_EQ(d.ProcessorName(), c.name);
    }
}

// Each byte holds its offset plus one, so the lowest byte of an expected value tells where the
// field starts: 0x05 means offset 4. The 64-bit ELF address starts at offset 52, which is not a
// multiple of 8.
TEST(ShaderDescriptor, FieldsAreLittleEndianAtTheirOffsets) {
    std::uint8_t bytes[ShaderDescriptor::kSize];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    ShaderDescriptor d;
    d.Assign(bytes, sizeof bytes);
    EXPECT_EQ(d.ShaderNumber(), 0x08070605u);
    EXPECT_EQ(d.SourceAddress(), 0x1817161514131211u);
    EXPECT_EQ(d.AlternativeSourceAddress(), 0x201F1E1D1C1B1A19u);
    EXPECT_EQ(d.CodeLoadAddress(), 0x2827262524232221u);
    EXPECT_EQ(d.CodeSize(), 0x34333231u);
    EXPECT_EQ(d.ElfImageAddress(), 0x3C3B3A3938373635u);
    EXPECT_EQ(d.ElfImageSize(), 0x403F3E3Du);
    EXPECT_EQ(d.NumTemp(), 0x44434241u);
    EXPECT_EQ(d.NumVertex(), 0x48474645u);
    EXPECT_EQ(d.NumShared(), 0x4C4B4A49u);
    EXPECT_EQ(d.NumCoeff(), 0x504F4E4Du);
    EXPECT_EQ(d.NumPixel(), 0x54535251u);
    EXPECT_EQ(d.NumIndex(), 0x58575655u);
    EXPECT_EQ(d.NumInternal(), 0x5C5B5A59u);

    // Ten bytes reach only the low half of the api at offset 8; its upper half and the kind keep
    // their initial set bits.
    ShaderDescriptor partial;
    partial.Assign(bytes, 10);
    EXPECT_EQ(partial.Api(), 0xFFFF0A09u);
    EXPECT_EQ(partial.Kind(), 0xFFFFFFFFu);
}
