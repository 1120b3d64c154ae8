/*
 * Checks how context_mips32 sorts register accesses by index, sends them to the comms, the GCR or
 * physical memory, and leaves out registers the core does not have. A fake core and a table of
 * registers stand for the target and record the accesses, so most tests compare a whole trace,
 * order included. Further tests cover the PC cache, thread contexts, the temporary enabling of CPC
 * and GIC, read-modify-write, block transfers in target byte order and the core-other scope. The
 * last test runs context_mipscm, which gives access to far fewer registers.
 */
#include "cores/mips/model/context.h"

#include "cores/mips/model/tests/support/context_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace mips_context_testing;

constexpr std::uint32_t config3_cmgcr = 1u << 29;

class context_test : public ::testing::Test {
protected:
    context_test() {
        auto owned = std::make_unique<fake_core>();
        // Taken before the move, since the context owns the fake from then on; tests change the
        // core's behaviour through this pointer.
        core = owned.get();
        ctx = std::make_unique<context_mips32>(std::move(owned), comms);
    }

    // A list of 4-byte registers and its value buffer.
    struct list_of {
        explicit list_of(std::vector<comms::register_entry> e) : entries(std::move(e)) {
            std::size_t words = 0;
            for (auto& x : entries) {
                words += comms::value_words(x.size);
            }
            values.assign(words, 0);
            list = std::make_unique<comms::register_list>(entries, values);
        }
        std::vector<comms::register_entry> entries;
        std::vector<std::uint32_t> values;
        std::unique_ptr<comms::register_list> list;
    };

    // The block counts as present only with both the Config3 bit and a nonzero base; the presence
    // table below has a row for each one missing.
    void with_cm() {
        core->configs[3] |= config3_cmgcr;
        comms->registers[183] = 0x1FBF8000; // CMGCRBase
    }

    std::shared_ptr<table_comms> comms = std::make_shared<table_comms>();
    fake_core* core = nullptr;
    std::unique_ptr<context_mips32> ctx;
};

// Returns category * 1000 + code with the message, or 0 when nothing was thrown, so a test can
// compare the number, the text or both.
template <typename F>
std::pair<int, std::string> failure_of(F f) {
    try {
        f();
    } catch (const exceptions::base_exception& e) {
        return {e.category() * 1000 + e.code(), e.what()};
    }
    return {0, "no error"};
}

TEST(context_category, follows_the_index_ranges) {
    // First and last index of each range, so a bound that is off by one shows up. Categories need
    // not be contiguous: 12 covers 719 to 919, 927 to 1050 and 7656 to 7685. 30 stands for no
    // category, both in the gap from 7746 to 16383 and from 43522 upwards.
    const std::pair<std::uint32_t, int> cases[] = {
        {0, 0},      {31, 0},     {32, 1},     {63, 1},           {64, 2},     {65, 2},
        {66, 3},     {67, 4},     {71, 4},     {72, 5},           {327, 5},    {328, 6},
        {334, 6},    {335, 7},    {366, 7},    {367, 8},          {398, 8},    {399, 9},
        {430, 9},    {431, 10},   {686, 10},   {687, 11},         {718, 11},   {719, 12},
        {919, 12},   {920, 13},   {926, 13},   {927, 12},         {1050, 12},  {1051, 14},
        {1064, 14},  {1065, 15},  {1079, 15},  {1080, 16},        {1288, 16},  {1289, 17},
        {1305, 17},  {1306, 18},  {1436, 18},  {1437, 19},        {1445, 19},  {1446, 20},
        {1456, 20},  {1457, 21},  {4549, 21},  {4550, 22},        {7654, 22},  {7655, 23},
        {7656, 12},  {7685, 12},  {7686, 24},  {7697, 24},        {7698, 15},  {7713, 15},
        {7714, 25},  {7745, 25},  {7746, 30},  {16383, 30},       {16384, 27}, {40959, 27},
        {40960, 26}, {41471, 26}, {41472, 24}, {41473, 24},       {41474, 28}, {42497, 28},
        {42498, 29}, {43521, 29}, {43522, 30}, {0xFFFFFFFFu, 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(context::category_of(c.first), c.second) << "index " << c.first;
    }
}

TEST_F(context_test, mixed_list_goes_to_three_accessors_in_order) {
    with_cm();
    comms->registers[2] = 0x1234;
    comms->registers[66] = 0x80001000;
    core->gcr[0] = 0xABCD0001; // gcr_config
    list_of l({{2, 4}, {66, 4}, {1080, 4}});
    ctx->read_register_list(0, 0, -1, *l.list);

    // Register 183 is read before 66 although 1080 comes last in the list: the accessor of the
    // next entry is chosen before the run ahead of it is sent.
    const std::vector<table_comms::call> expected = {
        {"read", 0, -1, {2}},
        {"read", 0, -1, {183}}, // presence of the GCR block
        {"read", 0, -1, {66}},
    };
    EXPECT_EQ(comms->calls_made, expected);
    EXPECT_EQ(core->log, std::vector<std::string>{"read_gcr 0 0"});
    EXPECT_EQ(l.values, (std::vector<std::uint32_t>{0x1234, 0x80001000, 0xABCD0001}));
}

// General, CP0 and hi/lo registers are different categories but share an accessor, so they travel
// as one call that keeps the list's order.
TEST_F(context_test, runs_of_the_same_accessor_go_together) {
    list_of l({{2, 4}, {3, 4}, {84, 4}, {64, 4}});
    ctx->read_register_list(0, 0, -1, *l.list);
    ASSERT_EQ(comms->calls_made.size(), 1u);
    EXPECT_EQ(comms->calls_made[0].indexes, (std::vector<std::uint32_t>{2, 3, 84, 64}));
}

TEST_F(context_test, empty_list_does_nothing) {
    std::vector<comms::register_entry> none;
    std::vector<std::uint32_t> no_values;
    comms::register_list empty(none, no_values);
    ctx->read_register_list(0, 0, -1, empty);
    ctx->write_register_list(0, 0, -1, empty);
    EXPECT_TRUE(comms->calls_made.empty());
}

// With the last argument false the routing is skipped as a whole: 32 is sent without a look at
// Status and 1080 without a GCR access, both in one call.
TEST_F(context_test, without_accessors_the_list_goes_straight_to_the_comms) {
    list_of l({{32, 4}, {1080, 4}});
    ctx->read_register_list(1, 0, -1, *l.list, false);
    ASSERT_EQ(comms->calls_made.size(), 1u);
    EXPECT_EQ(comms->calls_made[0].indexes, (std::vector<std::uint32_t>{32, 1080}));
    EXPECT_TRUE(core->log.empty());
}

// Changing the table behind the context's back shows where a value comes from: the old PC means
// the cache, the new one a fresh read. Entries belong to threads, so the first read by thread 1
// goes to the target although thread 0 has its PC cached.
TEST_F(context_test, pc_is_read_once_until_invalidated) {
    comms->registers[66] = 0x80000200;
    EXPECT_EQ(ctx->read_register(0, 0, -1, 66).to_uint64(), 0x80000200u);
    comms->registers[66] = 0x80000300; // the target moved without the context knowing
    EXPECT_EQ(ctx->read_register(0, 0, -1, 66).to_uint64(), 0x80000200u);
    EXPECT_EQ(comms->calls_for(66).size(), 1u);

    ctx->invalidate_pc(0);
    EXPECT_EQ(ctx->read_register(0, 0, -1, 66).to_uint64(), 0x80000300u);
    EXPECT_EQ(comms->calls_for(66).size(), 2u);

    // Another thread has its own entry.
    EXPECT_EQ(ctx->read_register(1, 0, -1, 66).to_uint64(), 0x80000300u);
    EXPECT_EQ(comms->calls_for(66).size(), 3u);
}

TEST_F(context_test, pc_write_fills_the_cache) {
    ctx->write_register(0, 0, -1, 66, integer_variant(std::uint32_t{0x9FC00000}));
    EXPECT_EQ(comms->registers[66], 0x9FC00000u);
    // A read that went to the target would now return 0.
    comms->registers[66] = 0;
    EXPECT_EQ(ctx->read_register(0, 0, -1, 66).to_uint64(), 0x9FC00000u);
    EXPECT_EQ(comms->calls_for(66).size(), 1u); // the write only
}

// On an MT core the second read goes out again instead of being answered from the cache.
TEST_F(context_test, pc_is_always_read_on_mt_cores) {
    core->mt = true;
    comms->registers[66] = 0x80000200;
    ctx->read_register(0, 0, -1, 66);
    ctx->read_register(0, 0, -1, 66);
    EXPECT_EQ(comms->calls_for(66).size(), 2u);
}

TEST_F(context_test, floating_point_registers_are_absent_without_cu1) {
    // Only bit 22 is set; CU1 is bit 29.
    comms->registers[84] = 0x00400000; // Status, CU1 clear
    comms->registers[32] = 0x3F800000;
    comms->registers[335] = 0x1122334455667788ull;
    list_of l({{32, 4}, {335, 8}, {67, 4}});
    // Filled with a nonzero pattern so that the zeros expected below must have been written by the
    // read, not left over from the buffer's creation.
    std::fill(l.values.begin(), l.values.end(), 7u);
    ctx->read_register_list(0, 0, -1, *l.list);
    EXPECT_EQ(l.values, (std::vector<std::uint32_t>{0, 0, 0, 0}));
    // A write to an absent register is dropped without an error, and no call for 32 is made.
    ctx->write_register(0, 0, -1, 32, integer_variant(std::uint32_t{1}));
    EXPECT_TRUE(comms->calls_for(32).empty());
    // Status was read once per list operation.
    EXPECT_EQ(comms->calls_for(84).size(), 2u);

    comms->registers[84] = 1u << 29;
    EXPECT_EQ(ctx->read_register(0, 0, -1, 32).to_uint64(), 0x3F800000u);
    EXPECT_EQ(ctx->read_register(0, 0, -1, 335).to_uint64(), 0x1122334455667788ull);
}

// Each row gets its own context, so nothing learned about one core can affect the next. The tested
// register holds 0x5A: a present one returns it after exactly one call, an absent one returns 0
// without being asked for.
TEST_F(context_test, presence_of_the_optional_register_sets) {
    struct presence_case {
        const char* what;
        std::uint32_t config3;
        std::map<std::uint32_t, std::uint64_t> regs;
        std::uint32_t prid;
        std::uint32_t index;
        bool present;
    };
    const std::uint32_t dspp = 1u << 10, msap = 1u << 28, vz = 1u << 23;
    // Most features need two conditions, and rows with just one of them must come out absent. DSP
    // needs Config3 bit 10 and Status bit 24, MSA needs Config3 bit 28 and bit 27 of register 248.
    // An all-ones register 248 has bit 27 set too, yet counts as disabled when bits 15 to 8 of the
    // processor id are 0x99.
    const presence_case cases[] = {
        {"dsp with MX", dspp, {{84, 1u << 24}}, 0, 328, true},
        {"dsp without MX", dspp, {{84, 0}}, 0, 328, false},
        {"MX without DSPP", 0, {{84, 1u << 24}}, 0, 328, false},
        {"msa enabled", msap, {{248, 1u << 27}}, 0, 367, true},
        {"msa disabled", msap, {{248, 0}}, 0, 399, false},
        {"msa absent", 0, {{248, 1u << 27}}, 0, 367, false},
        {"config5 all ones", msap, {{248, 0xFFFFFFFF}}, 0x0001A000, 367, true},
        {"config5 all ones on 0x99", msap, {{248, 0xFFFFFFFF}}, 0x00019900, 367, false},
        {"guest with VZ", vz, {}, 0, 431, true},
        {"guest without VZ", 0, {}, 0, 431, false},
        {"shadow sets", 0, {{148, 1u << 26}}, 0, 40961, true},
        {"no shadow sets", 0, {{148, 0}}, 0, 40961, false},
        {"gcr without CMGCR", 0, {{183, 0x1FBF8000}}, 0, 1080, false},
        {"gcr with zero base", config3_cmgcr, {{183, 0}}, 0, 1080, false},
        {"dbu", 0, {}, 0, 1051, false},
        {"trace funnel", 0, {}, 0, 7686, false},
        {"drseg", 0, {}, 0, 719, true},
    };
    for (const auto& c : cases) {
        auto comms2 = std::make_shared<table_comms>();
        auto owned = std::make_unique<fake_core>();
        owned->configs[3] = c.config3;
        owned->prid_value = c.prid;
        fake_core* view = owned.get();
        context_mips32 context2(std::move(owned), comms2);
        comms2->registers = c.regs;
        // Set after the row's registers are copied in, since that assignment replaces the whole
        // table.
        comms2->registers[c.index] = 0x5A;
        EXPECT_EQ(context2.read_register(0, 0, -1, c.index).to_uint64(), c.present ? 0x5Au : 0u)
            << c.what;
        EXPECT_EQ(comms2->calls_for(c.index).size(), c.present ? 1u : 0u) << c.what;
        // Presence is decided from core and comms registers alone, without a GCR or physical
        // access.
        EXPECT_TRUE(view->log.empty()) << c.what;
    }
}

// 50000 lies past the last range, which ends at 43521. Such an index is an error, unlike a known
// register that is merely absent and reads as 0.
TEST_F(context_test, index_outside_every_category_is_refused) {
    auto f = failure_of([&] { ctx->read_register(0, 0, -1, 50000); });
    EXPECT_EQ(f.first, 2003);
    EXPECT_EQ(f.second, "Register Index out of range");
}

// Reads, writes and PC invalidation check the thread number alike, and the lists are refused
// before the target is touched.
TEST_F(context_test, thread_beyond_the_tables_is_refused) {
    list_of l({{2, 4}});
    EXPECT_EQ(failure_of([&] { ctx->read_register_list(4, 0, -1, *l.list); }).first, 2003);
    EXPECT_EQ(failure_of([&] { ctx->write_register_list(4, 0, -1, *l.list); }).first, 2003);
    EXPECT_EQ(failure_of([&] { ctx->invalidate_pc(4); }).first, 2003);
    EXPECT_TRUE(comms->calls_made.empty());
}

// On an MT core TCBind is read first to learn the current TC. A requested TC takes precedence over
// the bound one, and -1 means none. If the result is the current TC or none, the plain path with
// tc -1 is used; otherwise the access goes through the per-TC call. So bound 2 and requested 1
// gives a plain read, because TC 1 is current.
TEST_F(context_test, thread_contexts_choose_the_per_tc_path) {
    core->mt = true;
    comms->registers[138] = 1u << 21; // TCBind.CurTC = 1
    comms->registers[2] = 0x22;
    struct tc_case {
        int bound;
        int requested;
        std::string what;
        std::int64_t tc;
    };
    const tc_case cases[] = {
        {-1, -1, "read", -1},                      // nothing bound: the thread's own registers
        {1, -1, "read", -1},                       // bound to the current TC
        {2, -1, "read_tc", 2}, {2, 1, "read", -1}, // the current TC asked for
        {-1, 3, "read_tc", 3},
    };
    for (const auto& c : cases) {
        core->bound[0] = c.bound;
        comms->calls_made.clear();
        EXPECT_EQ(ctx->read_register(0, 0, c.requested, 2).to_uint64(), 0x22u);
        ASSERT_EQ(comms->calls_made.size(), 2u);
        EXPECT_EQ(comms->calls_made[0], (table_comms::call{"read", 0, -1, {138}}));
        EXPECT_EQ(comms->calls_made[1], (table_comms::call{c.what, 0, c.tc, {2}}))
            << c.bound << " " << c.requested;
    }
    core->bound[0] = 2;
    comms->calls_made.clear();
    ctx->write_register(0, 0, -1, 2, integer_variant(std::uint32_t{5}));
    // Only the last call is compared, because the TCBind read comes before the write.
    EXPECT_EQ(comms->calls_made.back(), (table_comms::call{"write_tc", 0, 2, {2}}));
}

// GCR registers are 8 bytes apart inside their block: index 1080 + 3 lies at 3 * 8 = 0x18, 1289 +
// 2 at 0x2000 + 0x10 and 1306 + 1 at 0x6000 + 8. The log shows block and offset as separate hex
// numbers.
TEST_F(context_test, gcr_blocks_use_their_offsets) {
    with_cm();
    list_of l({{1080 + 3, 4}, {1289 + 2, 8}, {1306 + 1, 4}});
    core->gcr[0x18] = 0x11;
    core->gcr[0x2010] = 0x22;
    core->gcr[0x6008] = 0x33;
    ctx->read_register_list(0, 0, -1, *l.list);
    EXPECT_EQ(l.values, (std::vector<std::uint32_t>{0x11, 0x22, 0, 0x33}));
    EXPECT_EQ(core->log,
              (std::vector<std::string>{"read_gcr 0 18", "read_gcr 2000 10", "read_gcr 6000 8"}));

    core->log.clear();
    // While core-other is on, core-local registers move from block 0x2000 to 0x4000; the debug
    // block stays at 0x6000.
    core->other = true;
    ctx->write_register(0, 0, -1, 1289 + 2, integer_variant(std::uint32_t{0x44}));
    ctx->write_register(0, 0, -1, 1306, integer_variant(std::uint32_t{0x55}));
    EXPECT_EQ(core->log, (std::vector<std::string>{"write_gcr 4000 10 44", "write_gcr 6000 0 55"}));
}

// With the enable bit clear, a base of 0x1BDE0000 with bit 0 set is written for the length of the
// access, and the old value is put back afterwards. Core-local register 3 is then at 0x1BDE0000 +
// 0x2000 + 3 * 8 = 0x1BDE2018.
TEST_F(context_test, cpc_block_is_enabled_for_the_access_and_restored) {
    with_cm();
    core->gcr[0x88] = 0; // GCR_CPC_BASE not enabled
    core->phys[0x1BDE0000 + 0x2000 + 3 * 8] = 0xC0DE;
    EXPECT_EQ(ctx->read_register(0, 0, -1, 42498 + 3).to_uint64(), 0xC0DEu);
    EXPECT_EQ(core->log, (std::vector<std::string>{
                             "read_gcr 0 88",
                             "write_gcr 0 88 1bde0001",
                             "read_phys32 1bde2018",
                             "write_gcr 0 88 0",
                         }));
}

TEST_F(context_test, cpc_base_is_restored_when_the_access_fails) {
    with_cm();
    // Nonzero but with bit 0 clear, so the block still counts as disabled and the fixed address is
    // used instead of this one.
    core->gcr[0x88] = 0x1FBE0000;
    core->fail_phys = true;
    auto f = failure_of([&] { ctx->read_register(0, 0, -1, 41474); });
    EXPECT_EQ(f.second, "bus error");
    // The last write must happen although the read before it threw; otherwise the target would
    // keep the temporary base.
    EXPECT_EQ(core->log, (std::vector<std::string>{
                             "read_gcr 0 88",
                             "write_gcr 0 88 1bde0001",
                             "read_phys32 1bde0000",
                             "write_gcr 0 88 1fbe0000",
                         }));
}

// The first attempt fails while writing the temporary base. Had the context taken that base for
// the original, the second attempt would finish by writing 1bde0001 instead of 1fbe0000.
TEST_F(context_test, failed_enabling_of_the_cpc_block_leaves_its_base_as_it_was) {
    with_cm();
    core->gcr[0x88] = 0x1FBE0000; // GCR_CPC_BASE not enabled
    core->fail_gcr_write = true;
    EXPECT_EQ(failure_of([&] { ctx->read_register(0, 0, -1, 41474); }).second, "gcr write failed");
    // Once the block can be enabled, the base put back afterwards is the block's own.
    core->fail_gcr_write = false;
    core->log.clear();
    ctx->read_register(0, 0, -1, 41474);
    ASSERT_FALSE(core->log.empty());
    EXPECT_EQ(core->log.back(), "write_gcr 0 88 1fbe0000");
    EXPECT_EQ(core->gcr[0x88], 0x1FBE0000u);
}

TEST_F(context_test, enabled_cpc_base_is_used_as_it_is) {
    with_cm();
    // Bit 0 is the enable bit and is removed to get the address. As the block is already enabled,
    // no GCR write surrounds the access.
    core->gcr[0x88] = 0x1FBE0001;
    struct cpc_case {
        std::uint32_t index;
        bool other;
        const char* address;
    };
    // Both numberings lead to the same addresses. Global register 1 is at base + 8; core-local
    // register 2 is at base + 0x2000 + 0x10, or base + 0x4000 + 0x10 while core-other is on.
    const cpc_case cases[] = {
        {41474 + 1, false, "write_phys32 1fbe0008 9"},
        {1437 + 1, false, "write_phys32 1fbe0008 9"}, // first numbering
        {1446 + 2, false, "write_phys32 1fbe2010 9"},
        {42498 + 2, true, "write_phys32 1fbe4010 9"},
        {1446 + 2, true, "write_phys32 1fbe4010 9"},
    };
    for (const auto& c : cases) {
        core->log.clear();
        core->other = c.other;
        ctx->write_register(0, 0, -1, c.index, integer_variant(std::uint32_t{9}));
        EXPECT_EQ(core->log, (std::vector<std::string>{"read_gcr 0 88", c.address})) << c.index;
    }
}

// VP-local registers are 4 bytes apart from offset 0x8000, so number 3 is at 0x800C; shared ones
// are 8 bytes apart, so number 2 is at 0x10. An 8-byte entry is read as two 32-bit words, the one
// at the lower address being the low half.
TEST_F(context_test, gic_registers_use_their_stride_and_wide_ones_two_words) {
    with_cm();
    core->gcr[0x80] = 0; // GIC not enabled: fixed place
    core->phys[0x1BDC0000 + 0x8000 + 3 * 4] = 0x77;
    core->phys[0x1BDC0000 + 2 * 8] = 0x89ABCDEF;
    core->phys[0x1BDC0000 + 2 * 8 + 4] = 0x01234567;
    list_of l({{4550 + 3, 4}, {1457 + 2, 8}});
    ctx->read_register_list(0, 0, -1, *l.list);
    EXPECT_EQ(l.values, (std::vector<std::uint32_t>{0x77, 0x89ABCDEF, 0x01234567}));
    // A base of 0 counts as not read yet, so each entry's accessor asks for it again.
    EXPECT_EQ(core->log, (std::vector<std::string>{
                             "read_gcr 0 80",
                             "read_gcr 0 80",
                             "write_gcr 0 80 1bdc0001",
                             "read_phys32 1bdc800c",
                             "write_gcr 0 80 0",
                             "write_gcr 0 80 1bdc0001",
                             "read_phys32 1bdc0010",
                             "read_phys32 1bdc0014",
                             "write_gcr 0 80 0",
                         }));
}

TEST_F(context_test, unreachable_gcr_is_an_error_not_a_value) {
    with_cm();
    core->gcr_unreachable = true;
    // One index each for the GCR itself, the CPC and the GIC; the last two need the GCR for their
    // base.
    for (std::uint32_t index : {1080u, 41474u, 4550u}) {
        core->log.clear();
        EXPECT_EQ(failure_of([&] { ctx->read_register(0, 0, -1, index); }).first, 2001) << index;
        // Nothing is read or written at an address made from the failed base.
        for (const auto& line : core->log) {
            EXPECT_EQ(line.rfind("read_gcr", 0), 0u) << index << ": " << line;
        }
    }
}

// The operation is in the flags from bit 24 up: 0 sets, 1 adds, 2 is xor. Its result is cut to the
// register size and then merged under the mask, with bits outside the mask keeping their old
// value. For "set under mask", 0x12345678 keeps 0x12340078 and takes 0xEF00 from the operand,
// giving 0x1234EF78. In the 2-byte case 0xFFFF + 2 = 0x10001 is cut to 1.
TEST_F(context_test, read_mod_write_computes_at_the_register_size) {
    struct rmw_case {
        const char* what;
        std::uint32_t op;
        std::uint32_t size;
        std::uint64_t old_value;
        std::uint64_t operand;
        std::uint64_t mask;
        std::uint64_t written;
    };
    const rmw_case cases[] = {
        {"add wraps at 4 bytes", 1, 4, 0xFFFFFFFF, 1, ~0ull, 0},
        {"mask 0 keeps the old value", 1, 4, 0xFFFFFFFF, 1, 0, 0xFFFFFFFF},
        {"add carries across words", 1, 8, 0x00000000FFFFFFFF, 1, ~0ull, 0x100000000},
        {"set under mask", 0, 4, 0x12345678, 0xABCDEF00, 0x0000FF00, 0x1234EF78},
        {"xor", 2, 4, 0xF0F0F0F0, 0xFFFF0000, ~0ull, 0x0F0FF0F0},
        {"2 bytes", 1, 2, 0xFFFF, 2, ~0ull, 1},
    };
    for (const auto& c : cases) {
        comms->registers[2] = c.old_value;
        comms->calls_made.clear();
        list_of l({{2, c.size}});
        list_of r({{2, c.size}});
        ctx->read_mod_write_registers(0, 0, -1, c.op << 24, c.operand, c.mask, *l.list, *r.list);
        EXPECT_EQ(comms->registers[2], c.written) << c.what;
        // The first list receives the value before the change, the second the value written.
        EXPECT_EQ(l.list->value(0).to_uint64(), c.old_value) << c.what;
        EXPECT_EQ(r.list->value(0).to_uint64(), c.written) << c.what;
        // One read and one write, even when a mask of 0 changes nothing.
        EXPECT_EQ(comms->calls_made.size(), 2u) << c.what;
    }
}

TEST_F(context_test, read_mod_write_reads_back_and_restores) {
    comms->registers[2] = 5;
    list_of l({{2, 4}});
    list_of r({{2, 4}});
    // Operation 1 (add), with bits 8 and 0 asking for the two extra steps.
    const std::uint32_t flags = (1u << 24) | (1u << 8) | 1u;
    ctx->read_mod_write_registers(0, 0, -1, flags, 10, ~0ull, *l.list, *r.list);
    std::vector<std::string> kinds;
    for (auto& c : comms->calls_made) {
        kinds.push_back(c.what);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"read", "write", "read", "write"}));
    // The second list keeps the changed value, 5 + 10 = 15, although the register itself is back
    // at 5 by then.
    EXPECT_EQ(r.list->value(0).to_uint64(), 15u);
    EXPECT_EQ(comms->registers[2], 5u);
}

// Operation 3 is refused, and so are two lists that name different registers (2 and 3). Both
// checks come before the first read, so a refused request leaves the target alone.
TEST_F(context_test, read_mod_write_refuses_bad_requests_before_touching_the_target) {
    list_of l({{2, 4}});
    list_of other({{3, 4}});
    list_of r({{2, 4}});
    EXPECT_EQ(failure_of([&] {
                  ctx->read_mod_write_registers(0, 0, -1, 3u << 24, 0, 0, *l.list, *r.list);
              }).first,
              2003);
    EXPECT_EQ(failure_of([&] {
                  ctx->read_mod_write_registers(0, 0, -1, 0, 0, 0, *l.list, *other.list);
              }).first,
              2003);
    EXPECT_TRUE(comms->calls_made.empty());
}

TEST_F(context_test, unknown_block_is_not_available) {
    std::vector<std::uint8_t> buffer(64);
    // Caught by its own type here, because failure_of would accept every exception derived from
    // the base. FAIL covers the case where nothing is thrown.
    try {
        ctx->context_block(0, 0, -1, buffer.data(), buffer.size(), 99, 3, true);
        FAIL() << "no error";
    } catch (const exceptions::context_not_available& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), 3);
        EXPECT_NE(std::string(e.what()).find("99"), std::string::npos);
    }
}

// The general block starts zero, at, v0, ...; its values here are 0x11223300 + index.
TEST_F(context_test, block_read_in_target_byte_order) {
    for (std::uint32_t i = 0; i < 32; ++i) {
        comms->registers[i] = 0x11223300 + i;
    }
    std::vector<std::uint8_t> buffer(8, 0xEE); // two registers only
    core->big = true;
    // The final argument true reads registers into the buffer. The buffer size limits the
    // transfer: 8 bytes make two registers, and the others are not requested from the target.
    EXPECT_TRUE(ctx->context_block(0, 0, -1, buffer.data(), buffer.size(), 0, 0, true));
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x00, 0x11, 0x22, 0x33, 0x01}));
    ASSERT_EQ(comms->calls_made.size(), 1u);
    EXPECT_EQ(comms->calls_made[0].indexes, (std::vector<std::uint32_t>{0, 1}));

    core->big = false;
    std::vector<std::uint8_t> odd(7, 0xEE); // room for one whole register
    EXPECT_TRUE(ctx->context_block(0, 0, -1, odd.data(), odd.size(), 0, 0, true));
    // Bytes past the last whole register keep their 0xEE filling.
    EXPECT_EQ(odd, (std::vector<std::uint8_t>{0x00, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE}));
}

TEST_F(context_test, block_write_in_target_byte_order) {
    const std::vector<std::uint8_t> buffer = {0xAA, 0xBB, 0xCC, 0xDD, 1, 2, 3, 4};
    core->big = true;
    // context_block takes one non-const pointer for both directions, hence the cast. The vector is
    // const, so a write to the registers must not change the buffer.
    ctx->context_block(0, 0, -1, const_cast<std::uint8_t*>(buffer.data()), buffer.size(), 0, 0,
                       false);
    EXPECT_EQ(comms->registers[0], 0xAABBCCDDu);
    EXPECT_EQ(comms->registers[1], 0x01020304u);
    core->big = false;
    ctx->context_block(0, 0, -1, const_cast<std::uint8_t*>(buffer.data()), buffer.size(), 0, 0,
                       false);
    EXPECT_EQ(comms->registers[0], 0xDDCCBBAAu);
    EXPECT_EQ(comms->registers[1], 0x04030201u);
}

// The GIC must point at the other VPE before core-other goes on, and is set back to 0 only after
// it goes off. The address comes from the enabled GIC base: 0x1BDC0000 + 0x8000 + 0x80 =
// 0x1BDC8080. The GCR read in between uses block 0x4000, which shows that the flag was in force.
TEST_F(context_test, core_other_scope_points_the_gic_at_the_other_vpe) {
    with_cm();
    core->gcr[0x80] = 0x1BDC0001;
    core->gcr[0x2000] = 0;
    {
        // The inner braces end the scope, so its destructor is what undoes both steps.
        core_other_scope scope;
        scope.open(*ctx, 0, 2, 3, 1);
        EXPECT_TRUE(core->other);
        ctx->read_register(0, 0, -1, 1289); // GCR core-local while core-other
    }
    EXPECT_FALSE(core->other);
    EXPECT_EQ(core->log, (std::vector<std::string>{
                             "read_gcr 0 80",
                             "write_phys32 1bdc8080 7", // gic_vl_other_address = 2 * 3 + 1
                             "core_other on",
                             "read_gcr 4000 0",
                             "core_other off",
                             "read_gcr 0 80",
                             "write_phys32 1bdc8080 0",
                         }));
}

// With 1 instead of 2 as the third argument, neither the GIC nor its base is touched. Closing
// twice is allowed, and the second close does nothing.
TEST_F(context_test, core_other_scope_of_other_kinds_only_sets_the_flag) {
    core_other_scope scope;
    scope.open(*ctx, 0, 1, 3, 1);
    scope.close();
    scope.close();
    EXPECT_EQ(core->log, (std::vector<std::string>{"core_other on", "core_other off"}));
}

// Index 1080 has a value in the table but reads as 0 without reaching comms or core, so three
// calls are counted for four reads. An index outside every category is still refused with 2003,
// though with a different message from context_mips32.
TEST(context_mipscm_test, only_tap_scratch_and_tcb_registers_exist) {
    auto comms = std::make_shared<table_comms>();
    auto owned = std::make_unique<fake_core>();
    fake_core* core = owned.get();
    context_mipscm cm(std::move(owned), comms);
    comms->registers[1080] = 0x99;
    comms->registers[688] = 0x12;
    comms->registers[7714] = 0x34;
    comms->registers[7655] = 0x56;
    EXPECT_EQ(cm.read_register(0, 0, -1, 1080).to_uint64(), 0u);
    EXPECT_EQ(cm.read_register(0, 0, -1, 688).to_uint64(), 0x12u);
    EXPECT_EQ(cm.read_register(0, 0, -1, 7714).to_uint64(), 0x34u);
    EXPECT_EQ(cm.read_register(0, 0, -1, 7655).to_uint64(), 0x56u);
    EXPECT_EQ(comms->calls_made.size(), 3u);
    EXPECT_TRUE(core->log.empty());
    auto f = failure_of([&] { cm.read_register(0, 0, -1, 50000); });
    EXPECT_EQ(f.first, 2003);
    EXPECT_EQ(f.second, "No accessor for reg index");
}

} // namespace
