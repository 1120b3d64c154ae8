#include "debug/breakpoints/breakpoint_soft.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/tests/support/breakpoint_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace {

using xq_test::breakpoint_thread;
using xq_test::CodeRequest;
using xq_test::model_comms;
using Bytes = std::vector<std::uint8_t>;

class BreakpointSoftTest : public ::testing::Test {
protected:
    BreakpointSoftTest() {
        context.breakpointManager = manager;
        comms->PutBytes(0xffc, {0xa0, 0xa1, 0xa2, 0xa3, 0x11, 0x22, 0x33, 0x44, 0xb0, 0xb1});
    }

    // A planted breakpoint of the thread at the address, kept by the manager.
    std::pair<std::uint32_t, CBreakpointSoft*> Plant(breakpoint_thread& thread,
                                                     std::uint64_t address) {
        const CBreakpointRequest request = CodeRequest(address);
        auto breakpoint = std::make_shared<CBreakpointSoft>(
            thread, request, thread.SoftwareBreakOpcode(request.address, 0), true, true);
        CBreakpointSoft* raw = breakpoint.get();
        return {manager->Add(&thread, breakpoint, 0), raw};
    }

    Bytes Read(CGenericThread& thread, std::uint64_t address, std::uint64_t size, bool masked) {
        MemoryAccessOptions request;
        request.width = 1;
        request.masking = masked ? 1 : 0;
        Bytes bytes(size);
        EXPECT_FALSE(
            thread.ReadMemoryChecked(TargetAddress(address, 1), size, bytes.data(), request)
                .AnyFailed());
        return bytes;
    }

    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    std::shared_ptr<BreakpointManager> manager = std::make_shared<BreakpointManager>();
    TargetThreadContext context;
    breakpoint_thread core{comms, context};
    breakpoint_thread other{comms, context, 0};
    const Bytes original{0x11, 0x22, 0x33, 0x44};
};

TEST_F(BreakpointSoftTest, TwoBreakpointsShareTheOriginalAndTheLastRestoresIt) {
    // Threads of different teams, then of one team.
    for (bool teamed : {false, true}) {
        if (teamed) {
            manager->JoinTeam(&core, &other);
        }
        for (bool firstLeavesFirst : {true, false}) {
            SCOPED_TRACE(teamed ? "one team" : "two teams");
            const auto first = Plant(core, 0x1000);
            EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
            EXPECT_FALSE(first.second->IsOriginalShared());
            // The second reads the op-code from memory, but keeps the first one's original.
            const auto second = Plant(other, 0x1000);
            EXPECT_EQ(second.second->original().original, original);
            EXPECT_TRUE(first.second->IsOriginalShared());
            EXPECT_TRUE(second.second->IsOriginalShared());

            EXPECT_EQ(Read(core, 0x1000, 4, true), original);
            EXPECT_EQ(Read(other, 0x1000, 4, true), original);

            EXPECT_TRUE(firstLeavesFirst ? manager->Remove(&core, first.first)
                                         : manager->Remove(&other, second.first));
            EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
            EXPECT_EQ(Read(firstLeavesFirst ? other : core, 0x1000, 4, true), original);
            EXPECT_TRUE(firstLeavesFirst ? manager->Remove(&other, second.first)
                                         : manager->Remove(&core, first.first));
            EXPECT_EQ(comms->GetBytes(0x1000, 4), original);
        }
    }
}

TEST_F(BreakpointSoftTest, ReadsSeeTheOriginalAndWritesKeepTheOpcode) {
    const auto planted = Plant(core, 0x1000);
    struct Case {
        std::uint64_t address;
        std::uint64_t size;
        Bytes masked;
    };
    const Case reads[] = {
        {0xffe, 8, {0xa2, 0xa3, 0x11, 0x22, 0x33, 0x44, 0xb0, 0xb1}},
        {0x1002, 1, {0x33}},
        {0xffc, 4, {0xa0, 0xa1, 0xa2, 0xa3}},
    };
    for (const Case& c : reads) {
        EXPECT_EQ(Read(core, c.address, c.size, true), c.masked) << std::hex << c.address;
    }
    EXPECT_EQ(Read(core, 0x1000, 4, false), breakpoint_thread::kBreakOpcode);
    // A thread of another team does not see this thread's breakpoint; one that uses this
    // thread's breakpoints does.
    EXPECT_EQ(Read(other, 0x1000, 4, true), breakpoint_thread::kBreakOpcode);
    breakpoint_thread child(comms, context, breakpoint_thread::ThreadId(0, 3), &core);
    COSInfo rtos;
    rtos.osKind = 5;
    child.SetOSInfo(rtos, false);
    EXPECT_EQ(Read(child, 0x1000, 4, true), original);

    MemoryAccessOptions write;
    write.width = 1;
    write.masking = 1;
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_FALSE(
        core.WriteMemoryChecked(TargetAddress(0xffe, 1), 8, data.data(), write).AnyFailed());
    EXPECT_EQ(comms->GetBytes(0xffe, 8), (Bytes{1, 2, 0x0d, 0x00, 0x05, 0x00, 7, 8}));
    EXPECT_EQ(planted.second->original().original, (Bytes{3, 4, 5, 6}));
    EXPECT_EQ(Read(core, 0xffe, 8, true), data);
    EXPECT_TRUE(manager->Remove(&core, planted.first));
    EXPECT_EQ(comms->GetBytes(0xffe, 8), data);
}

TEST_F(BreakpointSoftTest, RangeIsRefused) {
    CBreakpointRequest request = CodeRequest(0x1000);
    request.is_range = true;
    request.range_end_address = "0x1010";
    CBreakpointSoft breakpoint(core, request, core.SoftwareBreakOpcode(request.address, 0), true,
                               false);
    EXPECT_FALSE(breakpoint.IsActive());
    EXPECT_TRUE(breakpoint.GetRequestRef().invalid);
    EXPECT_EQ(breakpoint.GetLastError(), "Software breakpoints cannot have a range");
    EXPECT_EQ(comms->GetBytes(0x1000, 4), original);
}

TEST_F(BreakpointSoftTest, MemoryFailuresRaiseAndReconfiguringAnswersFalse) {
    struct Case {
        const char* failing;
        const char* message;
    };
    const Case cases[] = {
        {"ReadDataBuffer", "failed to read original instruction whilst trying to insert a "
                           "software breakpoint at 0x00001000"},
        {"WriteDataBuffer", "failed to write breakpoint op-code whilst trying to insert a "
                            "software breakpoint at 0x00001000"},
    };
    for (const Case& c : cases) {
        comms->Fail(c.failing);
        const CBreakpointRequest request = CodeRequest(0x1000);
        try {
            CBreakpointSoft planted(core, request, core.SoftwareBreakOpcode(request.address, 0),
                                    true, false);
            ADD_FAILURE() << c.failing;
        } catch (const BreakpointMemoryNotWriteable& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
        CBreakpointSoft later(core, request, core.SoftwareBreakOpcode(request.address, 0), false,
                              false);
        EXPECT_FALSE(later.Enable(core)) << c.failing;
        EXPECT_FALSE(later.IsActive());
        comms->Heal(c.failing);
    }
}

TEST_F(BreakpointSoftTest, VerifyReadsTheOpcodeBack) {
    // The original is read once, and the op-code once more after the first insertion.
    const CBreakpointRequest request = CodeRequest(0x1000);
    CBreakpointSoft planted(core, request, core.SoftwareBreakOpcode(request.address, 0), true,
                            true);
    EXPECT_TRUE(planted.IsActive());
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 2);
}

TEST_F(BreakpointSoftTest, HitOnlyBySoftwareBreakStopsAtItsAddress) {
    const auto planted = Plant(core, 0x1000);
    struct Case {
        std::uint64_t pc;
        int cause;
        bool hit;
    };
    const Case cases[] = {{0x1000, 10, true}, {0x1000, 11, false}, {0x1004, 10, false}};
    core.hasPC = true;
    for (const Case& c : cases) {
        core.pc = TargetAddress(c.pc, 1);
        EXPECT_EQ(planted.second->WasHit(core, c.cause), c.hit) << c.pc << " " << c.cause;
    }
    core.pc = TargetAddress(0x1000, 1);
    EXPECT_EQ(manager->FindTriggered(&core, 0, 10), planted.second);
    EXPECT_EQ(manager->FindTriggered(&core, 0, 11), nullptr);
    EXPECT_EQ(manager->FindTriggered(&core, 2, 10), nullptr);
    planted.second->Suppress(core);
    EXPECT_FALSE(planted.second->WasHit(core, 10));
}

TEST_F(BreakpointSoftTest, CloneForAnotherThreadPlantsItsOwn) {
    const auto planted = Plant(core, 0x1000);
    std::unique_ptr<CGenericBreakpoint> clone(planted.second->Clone(other, true, false));
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsActive());
    EXPECT_EQ(clone->GetOwnerId(), other.id());
    EXPECT_EQ(dynamic_cast<CBreakpointSoft&>(*clone).original().original, original);
    clone->Suppress(other);
    EXPECT_TRUE(manager->Remove(&core, planted.first));
    EXPECT_EQ(comms->GetBytes(0x1000, 4), original);
}

TEST_F(BreakpointSoftTest, BreakpointInAnAbsentOverlayTouchesNothing) {
    CBreakpointRequest request = CodeRequest(0x1000);
    request.in_overlayed_area = true;
    CBreakpointSoft breakpoint(core, request, core.SoftwareBreakOpcode(request.address, 0), true,
                               false);
    EXPECT_TRUE(breakpoint.Activate(core));
    EXPECT_FALSE(breakpoint.IsActive());
    EXPECT_EQ(comms->GetBytes(0x1000, 4), original);
    EXPECT_FALSE(breakpoint.GetAffectedData(core, TargetAddress(0x1000, 1),
                                            TargetAddress(0x1003, 1), false, nullptr));
    EXPECT_EQ(comms->CountOf("WriteDataBuffer"), 0);
}

TEST_F(BreakpointSoftTest, UnplantedCloneLeavesMemoryAlone) {
    const auto planted = Plant(core, 0x1000);
    std::unique_ptr<CGenericBreakpoint> parked(planted.second->Clone(other, false, true));
    ASSERT_NE(parked, nullptr);
    EXPECT_FALSE(parked->IsActive());
    EXPECT_TRUE(parked->Release(other));
    parked.reset();
    EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
    EXPECT_TRUE(planted.second->IsActive());
}

// Bytes at the very top of a 32-bit space: the breakpoint's op-code ends at its last byte.
TEST_F(BreakpointSoftTest, PatchesAtTheTopOfTheSpaceStayInsideTheBuffer) {
    const Bytes top{0x51, 0x52, 0x53, 0x54};
    comms->PutBytes(0xfffffff8, {0x41, 0x42, 0x43, 0x44});
    comms->PutBytes(0xfffffffc, top);
    const auto planted = Plant(core, 0xfffffffc);
    ASSERT_TRUE(planted.second->IsActive());
    ASSERT_EQ(comms->GetBytes(0xfffffffc, 4), breakpoint_thread::kBreakOpcode);
    struct Case {
        std::uint64_t start;
        std::uint64_t length;
        Bytes seen; // what the read shows: 0xee where the buffer keeps its filler
    };
    const Case cases[] = {
        {0xfffffffc, 4, top},
        {0xfffffff8, 8, {0xee, 0xee, 0xee, 0xee, 0x51, 0x52, 0x53, 0x54}},
        {0xfffffffe, 2, {0x53, 0x54}},
        {0xffffffff, 1, {0x54}},
        {0xfffffff4, 4, {0xee, 0xee, 0xee, 0xee}},
        {0x0, 8, Bytes(8, 0xee)},
    };
    const MemoryAccessDescriptor access{0, 1, 0, 0};
    constexpr std::size_t kGuard = 8;
    for (const Case& c : cases) {
        Bytes buffer(c.length + kGuard, 0xee);
        planted.second->PatchReadData(core, TargetAddress(c.start, TargetAddress::kind_32),
                                      buffer.data(), c.length, access);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.length)),
                  c.seen)
            << std::hex << c.start;
        EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(c.length), buffer.end()),
                  Bytes(kGuard, 0xee))
            << std::hex << c.start;
    }
    // Through the thread's checked read and write, as scripts reach them.
    EXPECT_EQ(Read(core, 0xfffffff8, 8, true),
              (Bytes{0x41, 0x42, 0x43, 0x44, 0x51, 0x52, 0x53, 0x54}));
    MemoryAccessOptions write;
    write.width = 1;
    write.masking = 1;
    const Bytes data{9, 8, 7, 6, 5, 4};
    ASSERT_FALSE(
        core.WriteMemoryChecked(TargetAddress(0xfffffffa, 1), 6, data.data(), write).AnyFailed());
    EXPECT_EQ(planted.second->original().original, (Bytes{7, 6, 5, 4}));
    EXPECT_EQ(comms->GetBytes(0xfffffffc, 4), breakpoint_thread::kBreakOpcode);
    EXPECT_TRUE(manager->Remove(&core, planted.first));
    EXPECT_EQ(comms->GetBytes(0xfffffffc, 4), (Bytes{7, 6, 5, 4}));
}

// Overlaps of ranges that end at the top of a 64-bit space, where an end address would wrap
// round to 0.
TEST(SoftBreakpointOverlapTest, RangesEndingAtTheTopOfTheSpace) {
    constexpr std::uint64_t kTop = ~std::uint64_t{0};
    struct Case {
        std::uint64_t placed;
        std::uint64_t placedLength;
        std::uint64_t target;
        std::uint64_t targetLength;
        bool overlaps;
        SoftBreakpointOverlap expected;
    };
    const Case cases[] = {
        {kTop - 3, 4, kTop - 3, 4, true, {0, 0, 4}},
        {kTop - 3, 4, kTop - 7, 8, true, {0, 4, 4}},
        {kTop - 7, 8, kTop - 3, 4, true, {4, 0, 4}},
        {kTop, 1, kTop - 15, 16, true, {0, 15, 1}},
        {kTop - 3, 4, 0, 16, false, {}},
        {0, 4, kTop - 3, 4, false, {}},
        {kTop - 3, 4, kTop - 7, 4, false, {}},
        {0x1000, 4, 0x1000, 0, false, {}},
    };
    for (const Case& c : cases) {
        SoftBreakpointOverlap found;
        const bool overlaps = CBreakpointSoft::OverlapAt(
            TargetAddress(c.placed, TargetAddress::kind_64), c.placedLength,
            TargetAddress(c.target, TargetAddress::kind_64), c.targetLength, found);
        ASSERT_EQ(overlaps, c.overlaps) << std::hex << c.placed << " " << c.target;
        if (overlaps) {
            EXPECT_EQ(found.placedOffset, c.expected.placedOffset);
            EXPECT_EQ(found.targetOffset, c.expected.targetOffset);
            EXPECT_EQ(found.length, c.expected.length);
        }
    }
    // Other address spaces never overlap.
    SoftBreakpointOverlap found;
    EXPECT_FALSE(CBreakpointSoft::OverlapAt(TargetAddress(0x1000, TargetAddress::kind_32, 1), 4,
                                            TargetAddress(0x1000, TargetAddress::kind_32, 0), 4,
                                            found));
}

// A thread that sees its memory twice: every address also at kAliasOffset above it (as kseg0
// and kseg1 show one physical memory). It keeps the original it is offered for an alias.
class aliasing_thread : public breakpoint_thread {
public:
    static constexpr std::uint64_t kAliasOffset = 0x20000000;
    using breakpoint_thread::breakpoint_thread;

    bool AliasOfBreakpoint(const MemoryAccessDescriptor&, const TargetAddress& address,
                           TargetAddress& alias, SharedOriginal& record) override {
        alias = TargetAddress(address.value + kAliasOffset, TargetAddress::kind_32, address.space);
        if (stored) {
            record = *stored;
        }
        return true;
    }
    bool StoreAliasOriginal(const MemoryAccessDescriptor&, const TargetAddress&,
                            const TargetAddress&, SharedOriginal& original) override {
        stored = original;
        return true;
    }

    std::optional<SharedOriginal> stored;
};

TEST_F(BreakpointSoftTest, AliasAccessesSeeTheOriginalAndKeepTheOpcode) {
    aliasing_thread twice(comms, context, 1);
    const std::uint64_t alias = 0x1000 + aliasing_thread::kAliasOffset;
    const auto planted = Plant(twice, 0x1000);
    // The model's memory is not really shared: the alias shows what the core planted.
    comms->PutBytes(alias, breakpoint_thread::kBreakOpcode);
    EXPECT_EQ(Read(twice, alias, 4, true), original);
    EXPECT_EQ(Read(twice, alias, 4, false), breakpoint_thread::kBreakOpcode);

    MemoryAccessOptions write;
    write.width = 1;
    write.masking = 1;
    const Bytes data{1, 2, 3, 4};
    ASSERT_FALSE(
        twice.WriteMemoryChecked(TargetAddress(alias, 1), 4, data.data(), write).AnyFailed());
    EXPECT_EQ(comms->GetBytes(alias, 4), breakpoint_thread::kBreakOpcode);
    ASSERT_TRUE(twice.stored.has_value());
    EXPECT_EQ(twice.stored->original, data);
    EXPECT_EQ(planted.second->original().original, data);
    EXPECT_EQ(Read(twice, alias, 4, true), data);
    EXPECT_TRUE(manager->Remove(&twice, planted.first));
    EXPECT_EQ(comms->GetBytes(0x1000, 4), data);
}

} // namespace
