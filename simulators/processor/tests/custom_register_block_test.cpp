#include "simulators/processor/custom_register_block.h"

#include "cores/framework/memory/map.h"
#include "foundation/log/logger.h"
#include "probe_server/server_exception.h"
#include "simulators/processor/tests/test_target.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using processor_test::test_target;

constexpr std::uint32_t family = 255;

struct block_fixture {
    block_fixture() : target(family), block(utilities, target) {}

    xq_testing::sim_utilities utilities;
    test_target target;
    simulator::custom_register_block block;
};

std::uint32_t failure_code(const std::function<void()>& call) {
    try {
        call();
    } catch (const exceptions::base_exception& e) {
        return e.code();
    }
    return 0;
}

TEST(CustomRegisterBlockTest, OnlyTheProgramCounterReadsAndNothingWrites) {
    block_fixture f;
    const integer_variant pc = f.block.read_register(0, 0);
    EXPECT_TRUE(pc.is_uint32());
    EXPECT_EQ(pc.to_uint64(), 0u);
    struct register_case {
        bool write;
        std::uint32_t index;
    };
    const register_case cases[] = {{false, 1}, {false, 66}, {true, 0}, {true, 1}};
    for (const register_case& c : cases) {
        try {
            if (c.write) {
                f.block.write_register(0, c.index, integer_variant(std::uint32_t{5}));
            } else {
                f.block.read_register(0, c.index);
            }
            ADD_FAILURE() << "register " << c.index << " reached";
        } catch (const registers::invalid_register_index& e) {
            EXPECT_EQ(e.index(), c.index);
        }
    }
    EXPECT_FALSE(f.block.register_table(0).contains(0));
    EXPECT_TRUE(f.target.events.empty());
}

TEST(CustomRegisterBlockTest, FixedAnswersOfADeviceThatNeverRuns) {
    block_fixture f;
    const integer_variant pc(std::uint32_t{0});
    struct answer_case {
        const char* slot;
        std::uint64_t answer;
        std::uint64_t expected;
    };
    const answer_case cases[] = {
        {"is_big_endian", f.block.is_big_endian(), 0},
        {"address_size_kind", f.block.address_size_kind(), 1},
        {"thread_count", f.block.thread_count(), 1},
        {"is_stopped", f.block.is_stopped(0), 0},
        {"stop_reason", f.block.stop_reason(0, pc, 0), 7},
        {"handle_break", f.block.handle_break(0, 7, pc), 3},
        {"halt_code", f.block.halt_code(0, 7, pc), 0},
        {"pc_register_index", f.block.pc_register_index(), 0},
        {"core_config", f.block.core_config(), 0},
        {"processor_revision", f.block.processor_revision(), 0},
        {"needs_halt_mask", f.block.needs_halt_mask(), 0},
        {"held", f.block.held(), 0},
    };
    for (const answer_case& c : cases) {
        EXPECT_EQ(c.answer, c.expected) << c.slot;
    }
    EXPECT_FALSE(f.block.context_registers(0, 0));
    f.block.resume(0, false);
    f.block.resume(0, true);
    f.block.halt(0);
    EXPECT_TRUE(f.target.events.empty());

    f.block.connect();
    EXPECT_EQ(f.utilities.texts_at(zel::log_level::info),
              std::vector<std::string>{"Connected To Memory Mapped Device"});
}

TEST(CustomRegisterBlockTest, AHardResetAlsoResetsTheLink) {
    struct reset_case {
        bool soft;
        std::vector<std::string> events;
    };
    const reset_case cases[] = {
        {true, {"reset_target"}},
        {false, {"reset_target", "hard_reset"}},
    };
    for (const reset_case& c : cases) {
        block_fixture f;
        f.block.reset(c.soft);
        EXPECT_EQ(f.target.events, c.events) << c.soft;
    }
}

TEST(CustomRegisterBlockTest, WhatADeviceLacksIsRefusedWithoutTouchingIt) {
    block_fixture f;
    const std::function<void()> calls[] = {
        [&] { f.block.cache_operation(0, 0x1000, 16, 1, 1, 0); },
        [&] { f.block.get_tcs(0); },
        [&] { f.block.set_active_tc(0, 1); },
        [&] { f.block.read_tlb(0, 0); },
        [&] { f.block.write_tlb(0, 0, simulator::tlb_entry()); },
        [&] { f.block.read_cache(0, 1, 0, 1, 1, 0); },
        [&] { f.block.write_cache(0, 1, 0, 1, 1, 1, 1, 4, 0); },
        [&] { f.block.remote_breakpoint(0, true, 0, 0x1000); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(failure_code(call), 9u);
    }
    EXPECT_THROW(f.block.create_profiler(0, 100), exceptions::profiler_not_supported);
    // Halting the device cannot succeed.
    try {
        f.block.wait_for_stop(0, 3);
        ADD_FAILURE() << "the device stopped";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 255);
        EXPECT_EQ(e.code(), 9);
        EXPECT_STREQ(e.what(), "Thread did not stop on request");
    }
    EXPECT_EQ(f.utilities.canceller_checks(), 3u);
    EXPECT_TRUE(f.target.events.empty());
}

TEST(CustomRegisterBlockTest, TheDescriptionRecordIsMadeAfreshWithKind255) {
    block_fixture f;
    const auto first = f.block.cpu_info();
    const auto second = f.block.cpu_info();
    ASSERT_TRUE(first);
    EXPECT_NE(first.get(), second.get());
    const std::vector<std::uint32_t>& w = first->words;
    ASSERT_EQ(w.size(), 54u);
    EXPECT_EQ(w[0], 216u);
    EXPECT_EQ(w[1], 255u);
    for (std::size_t i = 36; i <= 39; ++i) {
        EXPECT_EQ(w[i], 153u) << i;
    }
    EXPECT_EQ(w[51], 0u);
    EXPECT_EQ(w[52], 0u);
    // The defaults of the shape around them.
    EXPECT_EQ(w[2], 1u);
    EXPECT_EQ(w[12], 0xffffffffu);
    EXPECT_EQ(w[17], 1u);
    EXPECT_EQ(w[53], 0xffffffffu);
}

TEST(CustomRegisterBlockTest, TheDevicesMemoryIsReachedThroughTheMapUpToItsWindowEdges) {
    block_fixture f;
    f.target.offered_types = {0};
    f.target.map_window(0, 0x1000, 0x1010);
    f.target.map_window(0, 0xfffffff0u, std::uint64_t{1} << 32);
    f.block.register_memory(f.utilities.memory_registrar());
    EXPECT_NE(f.utilities.map().describe_map().find("JTag memory"), std::string::npos);

    struct access_case {
        std::uint32_t address;
        std::uint32_t length;
        std::uint8_t type;
        // 0: served; otherwise the failure's code.
        std::uint32_t failure;
    };
    const access_case cases[] = {
        {0x1000, 4, 0, 0},       {0x100c, 4, 0, 0},      {0x1000, 16, 0, 0},
        {0xfffffff0u, 16, 0, 0}, {0xfffffffcu, 4, 0, 0}, {0x100e, 4, 0, 3},
        {0x0ffe, 4, 0, 3},       {0xffffffecu, 8, 0, 3}, {0x1000, 4, 1, 3},
    };
    for (const access_case& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::uint8_t> out(c.length);
        for (std::uint32_t i = 0; i < c.length; ++i) {
            out[i] = static_cast<std::uint8_t>(c.address + i * 7);
        }
        const zel::address_range range = zel::make_range32(c.address, c.length);
        const std::uint32_t written = failure_code(
            [&] { f.utilities.map().write(memory::request(0, range, out.data(), c.type)); });
        std::vector<std::uint8_t> in(c.length);
        const std::uint32_t read = failure_code([&] {
            memory::request r(0, range, in.data(), c.type);
            f.utilities.map().read(r);
        });
        EXPECT_EQ(written, c.failure);
        EXPECT_EQ(read, c.failure);
        if (c.failure == 0) {
            EXPECT_EQ(in, out);
        }
    }
}

TEST(CustomRegisterBlockTest, ASimulatorWithoutMemoryType0GetsNoRegion) {
    block_fixture f;
    f.target.offered_types = {1};
    f.target.map_window(0, 0, 0x100);
    f.block.register_memory(f.utilities.memory_registrar());
    std::uint8_t bytes[4] = {};
    memory::request r(0, zel::make_range32(0, 4), bytes, 0);
    EXPECT_THROW(f.utilities.map().read(r), exceptions::memory_not_mapped);
    EXPECT_EQ(f.target.accesses(), 0u);
}

} // namespace
