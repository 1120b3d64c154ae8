/*
 * Checks how a loaded board description turns into entries of a memory map. One description is
 * written and loaded for each fixture test; CollectValidRanges then feeds memory blocks, and
 * AddMemoryLayout registers, into a map that records the calls, so that exact sections, cacheable
 * ranges and aliases can be compared. One test uses a real map instead and reads the result back
 * through its queries. The remaining tests cover the text form of a memory type, a context with
 * nothing loaded, and the helpers that translate access and width codes.
 */
#include "bsp/packages/memory_sections.h"

#include "bsp/packages/tests/package_fixture.h"
#include "bsp/packages/ziz_context.h"
#include "debug/memory/memory_map_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using bsp_test::package_fixture;
using test_support::recording_progress;

using Section = std::tuple<bool, bool, std::uint64_t, std::uint64_t, std::uint32_t, bool>;
using Range = std::pair<std::uint64_t, std::uint64_t>;
using Alias = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t>;

// Records what the board description sets, and refuses ranges that start at one of the refused
// addresses; the rest of the map is the thread's own.
class recording_map : public MemoryMapImpl {
public:
    // The overrides below do not call the base class, so what they record never enters the
    // underlying map.
    recording_map() : MemoryMapImpl(0, 1, 0) {}
    void SetValidRange(const MemoryAccessRequest& r) override {
        // Matches the exact start address only, not an overlap. The throw comes before the
        // recording, so a refused range leaves no trace in sections.
        if (refused.count(r.start.value) != 0) {
            throw MemoryMapError("overlaps an existing section");
        }
        // Order of a Section: readable, writable, start, end, access width in bytes, one-shot.
        // Start and end are both inclusive.
        sections.emplace_back((r.properties.direction & kAccessRead) != 0,
                              (r.properties.direction & kAccessWrite) != 0, r.start.value,
                              r.end.value, static_cast<std::uint32_t>(r.properties.size),
                              r.properties.mode == kModeOneShot);
    }
    void AddCacheableRange(const TargetAddress& start, const TargetAddress& end) override {
        cacheable.emplace_back(start.value, end.value);
    }
    void DefineAliasBlock(const TargetAddress& start, const TargetAddress& end, std::int32_t group,
                          bool removable) override {
        aliases.emplace_back(start.value, end.value, static_cast<std::uint32_t>(group),
                             removable ? 1u : 0u);
    }

    std::set<std::uint64_t> refused;
    std::vector<Section> sections;
    std::vector<Range> cacheable;
    std::vector<Alias> aliases;
};

// The number in mtv is what the tests pass as the memory type, so type 1 means sram with ram,
// backwards and rom. Several entries are there for their edge cases: backwards ends before it
// starts, empty has no blocks, status has no literal address, and plain names no memory type.
// Registers refer to their type by name through mtn.
const char* const core_file = R"(
<Processor N="MIPS32">
  <mt N="mem0"><mtv>0</mtv></mt>
  <mt N="sram"><mtv>1</mtv>
    <mb N="ram"><s>0x80000000</s><en>0x8000ffff</en><rw/><sd/><cacheable/><d>main RAM</d>
      <shared N="uncached"><s>0xa0000000</s></shared>
      <shared N="physical"><s>0x00000000</s></shared>
    </mb>
    <mb N="backwards"><s>0x2000</s><en>0x1000</en></mb>
    <mb N="rom"><s>0xbfc00000</s><en>0xbfc0ffff</en><ro/><sb/></mb>
  </mt>
  <mt N="wide"><mtv>4</mtv>
    <mb N="high"><s>0x100000000</s><en>0x10000ffff</en><wo/><sq/>
      <shared N="low"><s>0x1fffff000</s></shared>
    </mb>
  </mt>
  <mt N="empty"><mtv>5</mtv></mt>
  <m N="regs">
    <r N="ctl"><s>0x1f000010</s><sd/><mtn>sram</mtn><rw/></r>
    <r N="status"><s>$cp0.12.0</s><mtn>sram</mtn></r>
    <r N="plain"><s>0x1f000020</s><sw/><ro/></r>
    <r N="once"><s>0x1f000030</s><sb/><roc/><mtn>sram</mtn></r>
    <r N="wonce"><s>0x1f000040</s><sq/><woc/><mtn>sram</mtn></r>
    <r N="top"><s>0xffffffff1f000050</s><sd/><wo/><mtn>wide</mtn></r>
  </m>
</Processor>)";

// Members are constructed in the order of declaration, and the initializer of context_ uses fs_
// and package_, so both must stay above it.
class MemorySections : public testing::Test {
protected:
    void SetUp() override {
        package_.write("d1/core.xml", core_file);
        // The file has to be written before this call. A fatal failure in SetUp makes GoogleTest
        // skip the test body, so no test runs on an unloaded context.
        ASSERT_TRUE(context_.Load(progress_)) << context_.lastError;
    }

    package_fixture package_;
    bsp::CachedBspFileSystem fs_;
    bsp::ZizContext context_{fs_, "MIPS32",   TargetCoreRecord{},
                             0,   "core.xml", package_.directories()};
    recording_progress progress_;
};

TEST_F(MemorySections, BlocksBecomeSectionsCacheableRangesAndAliases) {
    struct Case {
        const char* name;
        std::uint32_t value;
        // 1 selects 32-bit addresses and 2 selects 64-bit ones.
        std::uint32_t address_kind;
        std::set<std::uint64_t> refused;
        bool result;
        std::vector<Section> sections;
        std::vector<Range> cacheable;
        std::vector<Alias> aliases;
        std::vector<std::string> logged;
    };
    // An alias takes its length from the block: ram spans 0xffff past its start, so the view at
    // 0xa0000000 ends at 0xa000ffff. The block itself is entered as the first alias of its group.
    // In the 32-bit view start and end are cut to their low 32 bits separately: 0x1fffff000 to
    // 0x20000efff becomes 0xfffff000 to 0xefff. The block backwards yields neither a section nor a
    // log line.
    const std::vector<Case> cases = {
        {"32-bit memory with aliases",
         1,
         1,
         {},
         true,
         {Section{true, true, 0x80000000, 0x8000ffff, 4, false},
          Section{true, false, 0xbfc00000, 0xbfc0ffff, 1, false}},
         {Range{0x80000000, 0x8000fffe}},
         {Alias{0x80000000, 0x8000ffff, 1, 0}, Alias{0xa0000000, 0xa000ffff, 1, 0},
          Alias{0x00000000, 0x0000ffff, 1, 0}},
         {}},
        {"a refused section is logged and skipped",
         1,
         1,
         {0x80000000},
         true,
         {Section{true, false, 0xbfc00000, 0xbfc0ffff, 1, false}},
         {Range{0x80000000, 0x8000fffe}},
         {Alias{0x80000000, 0x8000ffff, 1, 0}, Alias{0xa0000000, 0xa000ffff, 1, 0},
          Alias{0x00000000, 0x0000ffff, 1, 0}},
         {"Failed to add memory section : overlaps an existing section"}},
        {"64-bit addresses",
         4,
         2,
         {},
         true,
         {Section{false, true, 0x100000000, 0x10000ffff, 8, false}},
         {},
         {Alias{0x100000000, 0x10000ffff, 1, 0}, Alias{0x1fffff000, 0x20000efff, 1, 0}},
         {}},
        {"32-bit view of 64-bit addresses",
         4,
         1,
         {},
         true,
         {Section{false, true, 0, 0xffff, 8, false}},
         {},
         {Alias{0, 0xffff, 1, 0}, Alias{0xfffff000, 0xefff, 1, 0}},
         {}},
        {"a type without blocks", 5, 1, {}, false, {}, {}, {}, {}},
        {"no such type", 9, 1, {}, false, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_map map;
        map.refused = c.refused;
        recording_progress log;
        // The result tells whether the type has blocks, not whether the map took them: with ram
        // refused it is still true, and the cacheable range and aliases of ram are still entered.
        EXPECT_EQ(CollectValidRanges(context_, map, c.value, c.address_kind, log), c.result);
        EXPECT_EQ(map.sections, c.sections);
        EXPECT_EQ(map.cacheable, c.cacheable);
        EXPECT_EQ(map.aliases, c.aliases);
        std::vector<std::string> logged;
        for (const auto& line : log.lines) {
            EXPECT_EQ(line.first, zel::log_level::info);
            logged.push_back(line.second);
        }
        EXPECT_EQ(logged, c.logged);
    }
}

// The blocks reach a thread's own map: its validity ranges, cacheable ranges and alias blocks
// read back as the board description gives them.
TEST_F(MemorySections, BlocksFillARealMemoryMap) {
    const std::shared_ptr<MemoryMap> map = CreateMemoryMap(TargetAddress::kind_32, 1, 0);
    recording_progress log;
    ASSERT_TRUE(CollectValidRanges(context_, *map, 1, 1, log));
    std::ostringstream ranges;
    for (const MemoryAccessRequest& r : map->ValidRanges()) {
        ranges << r;
    }
    // Width and access come first, then the inclusive range. The block backwards is missing here
    // too.
    EXPECT_EQ(ranges.str(), "(4,rw)[0x0000000080000000, 0x000000008000ffff]"
                            "(1,r)[0x00000000bfc00000, 0x00000000bfc0ffff]");
    EXPECT_TRUE(map->IsCacheableRange(TargetAddress(0x80000000, 1), 0x100));
    EXPECT_FALSE(map->IsCacheableRange(TargetAddress(0xbfc00000, 1), 4));
    // Three alias blocks: ram itself and its two shared views.
    EXPECT_EQ(map->AliasBlockCount(), 3);
    TargetAddress view;
    // The offset into the block is kept: 0x80000010 lies 0x10 past the start of ram, which gives
    // 0xa0000010 in the view.
    EXPECT_TRUE(
        map->TranslateToAlias(TargetAddress(0x80000010, 1), TargetAddress(0xa0000000, 1), view));
    EXPECT_EQ(view, TargetAddress(0xa0000010, 1));
    // A write is refused by the read-only block, a read allowed.
    const MemorySpaceSelector ram(1, 0);
    EXPECT_TRUE(map->ValidRangesFor(TargetAddress(0xbfc00000, 1), TargetAddress(0xbfc00003, 1),
                                    kAccessWrite, 0, ram, 4)
                    .empty());
    EXPECT_EQ(map->ValidRangesFor(TargetAddress(0xbfc00000, 1), TargetAddress(0xbfc00003, 1),
                                  kAccessRead, 0, ram, 4)
                  .size(),
              1u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(MemorySections, RegistersAtLiteralAddressesBecomeSections) {
    struct Case {
        const char* name;
        std::uint32_t value;
        std::uint32_t unit;
        std::uint32_t address_kind;
        std::vector<Section> sections;
    };
    // A register's end is its start plus its bytes divided by the addressing unit, less one. With
    // unit 1 the 4-byte ctl runs from 0x1f000010 to 0x1f000013; with unit 4 it fills the single
    // address 0x1f000010, and the 8-byte wonce fills two. The one-byte once is dropped with unit
    // 4, because 1 / 4 leaves no whole unit. The register status never appears, as $cp0.12.0 is
    // not a literal address.
    const std::vector<Case> cases = {
        {"bytes",
         1,
         1,
         1,
         {Section{true, true, 0x1f000010, 0x1f000013, 4, false},
          Section{true, false, 0x1f000030, 0x1f000030, 1, true},
          Section{false, true, 0x1f000040, 0x1f000047, 8, true}}},
        {"words: a byte register is smaller than the unit",
         1,
         4,
         1,
         {Section{true, true, 0x1f000010, 0x1f000010, 4, false},
          Section{false, true, 0x1f000040, 0x1f000041, 8, true}}},
        {"registers without memory type belong to type 0",
         0,
         1,
         1,
         {Section{true, false, 0x1f000020, 0x1f000021, 2, false}}},
        {"a 64-bit address does not fit a 32-bit target", 4, 1, 1, {}},
        {"64-bit target",
         4,
         1,
         2,
         {Section{false, true, 0xffffffff1f000050, 0xffffffff1f000053, 4, false}}},
        {"address kind 0 converts nothing", 1, 1, 0, {}},
        {"an addressing unit of 0 is refused", 1, 0, 1, {}},
        {"no such type", 9, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_map map;
        recording_progress log;
        // Nothing is returned, so a refused unit or an unknown type shows only as a map left
        // empty.
        AddMemoryLayout(context_, map, c.value, c.unit, c.address_kind, log);
        EXPECT_EQ(map.sections, c.sections);
        EXPECT_TRUE(map.cacheable.empty());
        EXPECT_TRUE(map.aliases.empty());
    }
}

TEST_F(MemorySections, DescribesTheBlocksOfAType) {
    // The fields after the name are start, end, width code, access code, cacheable flag and
    // description. The line for high shows the order: 3 is its 8-byte width, 1 its write-only
    // access. The block backwards is listed although it never becomes a section, and its 2:2 shows
    // the defaults of 4 bytes and read-write. Addresses are padded to eight digits and grow when
    // they need more.
    EXPECT_EQ(DescribeMemoryType(context_, 1), "block:\nram\n0x80000000:0x8000ffff:2:2:1:main RAM\n"
                                               "block:\nbackwards\n0x00002000:0x00001000:2:2:0:\n"
                                               "block:\nrom\n0xbfc00000:0xbfc0ffff:0:0:0:\n");
    EXPECT_EQ(DescribeMemoryType(context_, 4), "block:\nhigh\n0x100000000:0x10000ffff:3:1:0:\n");
    // A type without blocks and an unknown type give the same empty text.
    EXPECT_EQ(DescribeMemoryType(context_, 5), "");
    EXPECT_EQ(DescribeMemoryType(context_, 9), "");
}

// Before a load, and after a failed one, there is nothing to describe or add.
TEST(MemorySectionsWithoutDescription, DoNothing) {
    package_fixture package;
    bsp::CachedBspFileSystem fs;
    bsp::ZizContext context(fs, "MIPS32", TargetCoreRecord{}, 0, "missing.xml",
                            package.directories());
    recording_map map;
    recording_progress log;
    // Both passes use the same context and map: the first runs before any load, the second after
    // one that failed for want of the file.
    for (bool load : {false, true}) {
        if (load) {
            EXPECT_FALSE(context.Load(log));
        }
        EXPECT_FALSE(CollectValidRanges(context, map, 1, 1, log));
        AddMemoryLayout(context, map, 1, 1, 1, log);
        EXPECT_EQ(DescribeMemoryType(context, 1), "");
        EXPECT_TRUE(map.sections.empty());
    }
}

// The access codes and width codes, including codes outside the known ones.
TEST(MemorySectionHelpers, MapAccessAndWidthCodes) {
    // Codes 3 and 4 repeat 0 and 1 as one-shot accesses. An unknown code such as 9 falls back to
    // plain reading.
    const std::vector<std::pair<std::int32_t, Section>> access = {
        {0, Section{true, false, 1, 2, 4, false}}, {1, Section{false, true, 1, 2, 4, false}},
        {2, Section{true, true, 1, 2, 4, false}},  {3, Section{true, false, 1, 2, 4, true}},
        {4, Section{false, true, 1, 2, 4, true}},  {9, Section{true, false, 1, 2, 4, false}},
    };
    for (const auto& c : access) {
        recording_map map;
        recording_progress log;
        bsp::AddMemorySection(map, c.first, 4, 1, 2, 1, log);
        EXPECT_EQ(map.sections, std::vector<Section>{c.second}) << c.first;
    }
    recording_map map;
    recording_progress log;
    // Start 3 lies after end 2, so no section is added.
    bsp::AddMemorySection(map, 2, 4, 3, 2, 1, log);
    EXPECT_TRUE(map.sections.empty());

    // Codes 0 to 3 double the width from 1 to 8 bytes; a code outside that range, negative ones
    // included, counts as 4 bytes.
    const std::vector<std::pair<std::int32_t, std::uint32_t>> widths = {{0, 1}, {1, 2}, {2, 4},
                                                                        {3, 8}, {4, 4}, {-1, 4}};
    for (const auto& w : widths) {
        EXPECT_EQ(bsp::SectionWidthBytes(w.first), w.second) << w.first;
    }
}

} // namespace
