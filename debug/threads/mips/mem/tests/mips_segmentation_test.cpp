// Segmentation control and the kseg0/kseg1 alias: segment configurations decoded as tables, the
// alias pair kept while kseg0/kseg1 are classic, and the whole against the Segment Control
// registers of the simulated board's MIPS64 core served by XQ-sim.

#include "debug/threads/mips/mem/mips_segmentation.h"

#include "debug/tests/support/test_registry.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace mips_threads;

constexpr std::uint32_t segKind32 = TargetAddress::kind_32;
constexpr std::uint32_t segKind64 = TargetAddress::kind_64;
// Config3 (CP0 16 select 3) and its SC bit.
constexpr std::uint32_t segConfig3Register = 72 + 16 + 3 * 32;
constexpr std::uint64_t segConfig3Sc = 1u << 25;

// "start-end/group/removable" of each alias block.
std::string SegAliases(MemoryMapImpl& map) {
    std::string text;
    for (std::int32_t i = 0; i < map.AliasBlockCount(); ++i) {
        TargetAddress start;
        TargetAddress end;
        std::int32_t group = 0;
        bool removable = false;
        map.GetAliasBlock(i, start, end, group, removable);
        char piece[80];
        std::snprintf(piece, sizeof piece, "%s%llx-%llx/%d/%d", text.empty() ? "" : " ",
                      static_cast<unsigned long long>(start.value),
                      static_cast<unsigned long long>(end.value), group, removable ? 1 : 0);
        text += piece;
    }
    return text;
}

MemoryMapImpl SegMap(std::uint32_t kind) {
    return MemoryMapImpl(static_cast<std::int32_t>(kind), 1, 0);
}

void SegAlias(MemoryMapImpl& map, std::uint64_t start, std::uint64_t end, std::int32_t group) {
    const auto kind = static_cast<std::uint32_t>(map.addressKind());
    map.DefineAliasBlock(TargetAddress(start, kind), TargetAddress(end, kind), group, false);
}

TEST(MipsSegmentation, DecodesSegmentConfigurations) {
    const struct {
        std::uint32_t half;
        std::uint32_t physical;
        std::uint32_t accessMode;
        bool errorUnmapped;
        std::uint32_t cache;
    } cases[] = {
        {0x0002, 0, 0, false, 2}, {0x0003, 0, 0, false, 3},   {0x0010, 0, 1, false, 0},
        {0x0438, 2, 3, true, 0},  {0xFE7F, 0x7F, 7, true, 7}, {0x0200, 1, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.half);
        const MipsSegmentConfiguration s = DecodeMipsSegment(c.half);
        EXPECT_EQ(s.physical, c.physical);
        EXPECT_EQ(s.accessMode, c.accessMode);
        EXPECT_EQ(s.errorUnmapped, c.errorUnmapped);
        EXPECT_EQ(s.cacheAttribute, c.cache);
    }
    const struct {
        std::uint64_t segCtl1;
        bool classic;
    } layouts[] = {
        {0x00030002, true},
        // kseg0 uncached, kseg1 cached: swapped windows are not the classic pair.
        {0x00020003, false},
        {0x00020002, false},
        {0x00130002, false}, // kseg0 mapped (AM 1)
        {0x00030202, false}, // kseg1 at physical 512 MiB
        {0x000B0002, false}, // kseg0 with EU
        {0x00030012, false}, // kseg1 mapped
        {0xFFFFFFFF00030002ull, true},
    };
    for (const auto& l : layouts) {
        EXPECT_EQ(IsClassicKsegConfiguration(l.segCtl1), l.classic) << std::hex << l.segCtl1;
    }
}

TEST(MipsSegmentation, WithoutSegmentationControlOnlyAForcedUpdateAddsThePairOnce) {
    for (std::uint32_t kind : {segKind32, segKind64}) {
        SCOPED_TRACE(kind);
        MemoryMapImpl map = SegMap(kind);
        SegAlias(map, 0x1000, 0x1fff, 4);
        MipsSegmentationControl control;
        int reads = 0;
        std::vector<std::uint32_t> events;
        xq_test::capture_logger log;
        const auto read = [&] {
            ++reads;
            return MipsSegmentationControl::Values{};
        };
        const auto post = [&](std::uint32_t e) { events.push_back(e); };
        control.Update(1, map, false, kind, read, post, log);
        EXPECT_EQ(map.AliasBlockCount(), 1);
        control.Update(kForcedSegmentationUpdate, map, false, kind, read, post, log);
        const std::string pair = kind == segKind32
                                     ? "1000-1fff/4/0 80000000-9fffffff/5/0 a0000000-bfffffff/5/0"
                                     : "1000-1fff/4/0 ffffffff80000000-ffffffff9fffffff/5/0 "
                                       "ffffffffa0000000-ffffffffbfffffff/5/0";
        EXPECT_EQ(SegAliases(map), pair);
        EXPECT_TRUE(HasKsegAliasPair(map, kind));
        control.Update(kForcedSegmentationUpdate, map, false, kind, read, post, log);
        EXPECT_EQ(SegAliases(map), pair);
        EXPECT_EQ(reads, 0);
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST(MipsSegmentation, AFailedReadIsLoggedAndChangesNothing) {
    MemoryMapImpl map = SegMap(segKind32);
    AddKsegAliasPair(map, segKind32, true);
    const std::string before = SegAliases(map);
    MipsSegmentationControl control;
    xq_test::capture_logger log;
    std::vector<std::uint32_t> events;
    control.Update(
        kForcedSegmentationUpdate, map, true, segKind32,
        []() -> MipsSegmentationControl::Values { throw std::runtime_error("probe gone"); },
        [&](std::uint32_t e) { events.push_back(e); }, log);
    EXPECT_EQ(SegAliases(map), before);
    EXPECT_FALSE(control.Remembered());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(
        log.At(zel::log_level::error),
        std::vector<std::string>{"Failed to read segmentation control registers: probe gone"});
}

TEST(MipsSegmentation, APairOfAnotherShapeIsNotTakenForTheKsegPair) {
    MemoryMapImpl map = SegMap(segKind32);
    // kseg0 with a kseg1 entry of another group, and one of another length.
    SegAlias(map, 0x80000000u, 0x9fffffffu, 1);
    SegAlias(map, 0xa0000000u, 0xbfffffffu, 2);
    SegAlias(map, 0xa0000000u, 0xafffffffu, 1);
    EXPECT_FALSE(HasKsegAliasPair(map, segKind32));
    EXPECT_EQ(NextAliasGroup(map), 3);
    // A 64-bit thread's pair is sign-extended; the 32-bit values are not it.
    MemoryMapImpl map64 = SegMap(0);
    AddKsegAliasPair(map64, segKind32, false);
    EXPECT_FALSE(HasKsegAliasPair(map64, segKind64));
    MemoryMapImpl none = SegMap(segKind32);
    EXPECT_EQ(NextAliasGroup(none), 1);
}

// The board's MIPS64 core with Segment Control: the registers XQ-sim reads decide the alias, a
// SegCtl1 written through XQ-sim that maps kseg0 takes the pair away, the classic value gives it
// back.
TEST(MipsSegmentationBoard, FollowsTheBoardsSegmentControlRegisters) {
    if (!xq_sim_board::available()) {
        GTEST_FAIL() << "XQ-sim or the MIPS board is not built here";
    }
    xq_sim_board::session board({"--tap", "mips64,halted,segctl"});
    board.halt();
    const bool hasSc = (board.registers({segConfig3Register}).at(0) & segConfig3Sc) != 0;
    ASSERT_TRUE(hasSc);
    int reads = 0;
    const auto read = [&] {
        ++reads;
        const std::vector<std::uint64_t> v =
            board.registers({kSegCtl0Register, kSegCtl1Register, kSegCtl2Register});
        return MipsSegmentationControl::Values{v.at(0), v.at(1), v.at(2)};
    };
    std::vector<std::uint32_t> events;
    const auto post = [&](std::uint32_t e) { events.push_back(e); };
    xq_test::capture_logger log;
    MemoryMapImpl map = SegMap(segKind64);
    MipsSegmentationControl control;

    // Out of reset kseg0 is uncached (its C is Config0.K0, 2): not the classic pair.
    const MipsSegmentationControl::Values reset = read();
    EXPECT_EQ(Kseg0Segment(reset[1]).cacheAttribute, 2u);
    control.Update(kForcedSegmentationUpdate, map, hasSc, segKind64, read, post, log);
    EXPECT_EQ(SegAliases(map), "");
    EXPECT_TRUE(events.empty());

    // Boot code makes kseg0 cacheable: the next update sees the change and adds the pair.
    const std::uint64_t classic = 0x00030002;
    board.set_reg(kSegCtl1Register, static_cast<std::uint32_t>(classic));
    ASSERT_EQ(board.reg(kSegCtl1Register), classic);
    const std::string flaggedPair =
        "ffffffff80000000-ffffffff9fffffff/1/1 ffffffffa0000000-ffffffffbfffffff/1/1";
    control.Update(0, map, hasSc, segKind64, read, post, log);
    EXPECT_EQ(SegAliases(map), flaggedPair);
    EXPECT_EQ(events, std::vector<std::uint32_t>{kSegmentationAliasEvent});
    ASSERT_TRUE(control.Remembered());
    EXPECT_EQ((*control.Remembered())[0], reset[0]);
    EXPECT_EQ((*control.Remembered())[1], classic);
    EXPECT_EQ((*control.Remembered())[2], reset[2]);

    // Unchanged registers: read, and nothing else.
    reads = 0;
    control.Update(0, map, hasSc, segKind64, read, post, log);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(SegAliases(map), flaggedPair);
    EXPECT_EQ(events.size(), 1u);

    // kseg0 mapped (AM 1, MK): the board takes the value, the pair goes and none comes back.
    const std::uint64_t mapped = classic | 0x00100000ull;
    board.set_reg(kSegCtl1Register, static_cast<std::uint32_t>(mapped));
    ASSERT_EQ(board.reg(kSegCtl1Register), static_cast<std::uint32_t>(mapped));
    control.Update(0, map, hasSc, segKind64, read, post, log);
    EXPECT_EQ(SegAliases(map), "");
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(Kseg0Segment((*control.Remembered())[1]).accessMode, 1u);

    // Classic again: the pair returns with a new group number after none.
    board.set_reg(kSegCtl1Register, static_cast<std::uint32_t>(classic));
    control.Update(0, map, hasSc, segKind64, read, post, log);
    EXPECT_EQ(SegAliases(map), flaggedPair);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(log.lines.empty());
}

// The board's MIPS32 core has no Segment Control: its Config3 says so, and a forced update gives
// the unflagged pair without reading anything.
TEST(MipsSegmentationBoard, ACoreWithoutSegmentControlGetsTheClassicPair) {
    if (!xq_sim_board::available()) {
        GTEST_FAIL() << "XQ-sim or the MIPS board is not built here";
    }
    xq_sim_board::session board({"--tap", "mips32"});
    board.halt();
    const bool hasSc = (board.reg(segConfig3Register) & segConfig3Sc) != 0;
    EXPECT_FALSE(hasSc);
    MemoryMapImpl map = SegMap(segKind32);
    MipsSegmentationControl control;
    xq_test::capture_logger log;
    int reads = 0;
    control.Update(
        kForcedSegmentationUpdate, map, hasSc, segKind32,
        [&] {
            ++reads;
            return MipsSegmentationControl::Values{};
        },
        [](std::uint32_t) { ADD_FAILURE() << "no event without segmentation control"; }, log);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(SegAliases(map), "80000000-9fffffff/1/0 a0000000-bfffffff/1/0");
}

} // namespace
