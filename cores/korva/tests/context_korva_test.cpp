/*
 * Checks that registers and register blocks written through the context land in the modelled core,
 * and that values placed in the model come back through it. The tests drive rig.context and look
 * at the other end with rig.inspect(), which runs a function on the port model, so the two sides
 * are compared independently. The first suite runs over both front ends and three ways of
 * arbitration, the second over the front ends with a DSP thread, and the last test replaces the
 * execution model. Access and scan counts show when the hardware must be left alone.
 */
#include "cores/korva/context_korva.h"

#include "cores/korva/execution_korva.h"

#include "cores/korva/tests/support/korva_rig.h"
#include "testing/jtag_chain/korva_core_model.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using korva_test::rig_options;
using xq_testing::korva_port_model;
namespace unit = xq_testing::korva_unit;
namespace number = korva::register_number;

// How core registers move: plainly, under LOCK2, under the register interlock.
enum class arbitration { plain, lock2, interlock };

using context_param = std::tuple<front_end, arbitration>;

// Plain arbitration is the case where both switches stay off. Two threads are set up so that an
// access that lands on the wrong thread shows.
rig_options options_of(const context_param& p) {
    rig_options o;
    o.via = std::get<0>(p);
    o.threads = 2;
    o.negotiate_lock2 = std::get<1>(p) == arbitration::lock2;
    o.use_interlock = std::get<1>(p) == arbitration::interlock;
    return o;
}

class context_test : public ::testing::TestWithParam<context_param> {
protected:
    context_test() : rig(options_of(GetParam())) {}

    // Reads the model's storage directly, past the context, so a value remembered by the context
    // cannot make a check pass.
    std::uint32_t model_register(unsigned t, std::uint32_t u, std::uint32_t index) {
        return rig.inspect(
            [&](korva_port_model& m) { return m.core().thread(t).registers[u][index]; });
    }
    // Counts the writes to the transfer request address that have bit 16 clear, over the whole
    // access history. A test has to clear the history first to get the count of a single call.
    std::size_t transfer_requests() {
        return rig.inspect([](korva_port_model& m) {
            std::size_t n = 0;
            for (const auto& a : m.accesses()) {
                n += !a.read && a.address == xq_testing::korva_core_address::transfer_request &&
                             (a.data & 0x331FFu) != 0x331FFu && (a.data & 0x10000u) == 0
                         ? 1
                         : 0;
            }
            return n;
        });
    }

    korva_rig rig;
};

struct core_row {
    std::uint32_t number;
    std::uint32_t unit;
    std::uint32_t index;
};

// pc_alias and pc are two numbers for one register, so both rows expect unit pc, index 0. The
// offsets differ from row to row, so that an index that is ignored would show.
const std::vector<core_row> core_rows{
    {number::pc_alias, unit::pc, 0}, {number::pc, unit::pc, 0},     {number::pcx, unit::pc, 1},
    {number::d0 + 3, unit::d0, 3},   {number::d1 + 7, unit::d1, 7}, {number::a0 + 2, unit::a0, 2},
    {number::a1 + 1, unit::a1, 1},   {number::fx + 5, unit::fx, 5}};

TEST_P(context_test, core_registers_move_one_by_one_through_the_transfer_port) {
    for (const unsigned t : {0u, 1u}) {
        for (const core_row& r : core_rows) {
            SCOPED_TRACE(std::to_string(t) + " " + std::to_string(r.number));
            // The thread goes into the top byte and the register number into the low part: number
            // 5 would be 0x11000005 on thread 0 and 0x22000005 on thread 1.
            const std::uint32_t value = 0x11000000u * (t + 1) + r.number;
            ASSERT_TRUE(
                rig.context->write_register(static_cast<std::uint16_t>(t), r.number, value));
            EXPECT_EQ(model_register(t, r.unit, r.index), value);
            // The model's copy is changed behind the context's back. The read below passes just
            // when it fetches the register anew and does not return the value last written.
            rig.inspect([&](korva_port_model& m) {
                m.core().thread(t).registers[r.unit][r.index] = value ^ 0xFFu;
                return 0;
            });
            std::uint32_t out = 0;
            ASSERT_TRUE(rig.context->read_register(static_cast<std::uint16_t>(t), r.number, out));
            EXPECT_EQ(out, value ^ 0xFFu);
        }
    }
    // The interlock is free again and the debugger holds no LOCK2.
    if (std::get<1>(GetParam()) == arbitration::interlock) {
        // Setting bit 31 on the value read makes the check accept either state of that bit; the
        // other bits have to match the free value.
        EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().transfer_request(); }) |
                      0x80000000u,
                  korva::core_register_interlock::free_value);
    }
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.debugger_holds_lock2(); }));
}

TEST_P(context_test, control_trace_and_unit_registers_are_memory_mapped) {
    struct row {
        std::uint16_t thread;
        std::uint32_t number;
        std::uint32_t address;
    };
    // Control register 4 lies at 4 * 8 = 0x20 in its thread's area, and the areas are 0x1000
    // apart, hence 0x04800020 and 0x04801020. The last two rows are numbers that lead to addresses
    // outside these areas.
    const std::vector<row> rows{{0, 4, 0x04800020},
                                {1, 4, 0x04801020},
                                {1, number::tr + 3, 0x04801818},
                                {0, 0x01000002, 0x0480FF10},
                                {0, 0x06000004, 0x04830030}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.number);
        ASSERT_TRUE(rig.context->write_register(r.thread, r.number, 0xABC00000u + r.number));
        EXPECT_EQ(rig.inspect([&](korva_port_model& m) { return m.core().read(r.address); }),
                  0xABC00000u + r.number);
        std::uint32_t out = 0;
        ASSERT_TRUE(rig.context->read_register(r.thread, r.number, out));
        EXPECT_EQ(out, 0xABC00000u + r.number);
    }
    // Starts at 1, which differs from the expected 3, so a read that leaves the variable untouched
    // fails.
    std::uint32_t hwstat = 1;
    rig.inspect([](korva_port_model& m) {
        m.core().write(0x04800000, 1);
        m.core().write(0x04800000, 0);
        return 0;
    });
    ASSERT_TRUE(rig.context->read_register(0, number::hwstatkorva, hwstat));
    // Compared with the model and with a literal: the first shows that the value was carried over,
    // the second that the two writes above had an effect in the model.
    EXPECT_EQ(hwstat, rig.inspect([](korva_port_model& m) { return m.core().hwstat(); }));
    EXPECT_EQ(hwstat, 3u);
}

TEST_P(context_test, threads_beyond_the_core_are_refused_without_a_scan) {
    // Taken before the refused calls and compared after them, so a scan made by one of them would
    // be noticed.
    const std::uint64_t scans = rig.inspect([](korva_port_model& m) { return m.port_scans(); });
    std::uint32_t out = 0;
    std::uint32_t block[korva::context_korva::gpr_words] = {};
    std::uint32_t size = sizeof block;
    // 2 is the first number beyond this two-thread core, 4 the first beyond four threads, and
    // 0xFFFF the largest the type holds.
    for (const std::uint16_t t : {std::uint16_t{2}, std::uint16_t{4}, std::uint16_t{0xFFFF}}) {
        EXPECT_FALSE(rig.context->read_register(t, number::pc_alias, out));
        EXPECT_FALSE(rig.context->write_register(t, 0, 1));
        EXPECT_FALSE(rig.context->read_context(korva::context_kind::gpr, t, block, size));
        EXPECT_FALSE(rig.context->write_context(korva::context_kind::cr, t, block, 160));
    }
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.port_scans(); }), scans);
}

TEST_P(context_test, a_gpr_block_matches_the_model_and_writes_only_what_changed) {
    // Just 8 data registers in each unit and 4 address registers in each unit are seeded. The
    // first word after each group is where the block must report an absent register.
    rig.inspect([](korva_port_model& m) {
        auto& t = m.core().thread(1);
        for (std::uint32_t i = 0; i < 8; ++i) {
            t.registers[unit::d0][i] = 0xD000u + i;
            t.registers[unit::d1][i] = 0xD100u + i;
        }
        for (std::uint32_t i = 0; i < 4; ++i) {
            t.registers[unit::a0][i] = 0xA000u + i;
            t.registers[unit::a1][i] = 0xA100u + i;
        }
        t.registers[unit::pc][0] = 0x1000;
        t.registers[unit::pc][1] = 0x2000;
        return 0;
    });
    std::uint32_t block[korva::context_korva::gpr_words] = {};
    std::uint32_t size = sizeof block;
    ASSERT_TRUE(rig.context->read_context(korva::context_kind::gpr, 1, block, size));
    EXPECT_EQ(size, sizeof block);
    // The checks fix the block's layout: d0 from word 0, d1 from 32, a0 from 64, a1 from 80, then
    // pc at 96 and pcx at 97.
    EXPECT_EQ(block[3], 0xD003u);
    EXPECT_EQ(block[8], korva::absent_register);
    EXPECT_EQ(block[32 + 7], 0xD107u);
    EXPECT_EQ(block[64 + 2], 0xA002u);
    EXPECT_EQ(block[64 + 4], korva::absent_register);
    EXPECT_EQ(block[80 + 3], 0xA103u);
    EXPECT_EQ(block[96], 0x1000u);
    EXPECT_EQ(block[97], 0x2000u);

    // The read above made transfers of its own, so they are dropped before counting.
    rig.inspect([](korva_port_model& m) {
        m.clear_history();
        return 0;
    });
    ASSERT_TRUE(rig.context->write_context(korva::context_kind::gpr, 1, block, sizeof block));
    // The block is what was just read, so writing it back must cost no transfer.
    EXPECT_EQ(transfer_requests(), 0u);
    block[32 + 2] = 0x12345678;
    block[96] = 0x1040;
    ASSERT_TRUE(rig.context->write_context(korva::context_kind::gpr, 1, block, sizeof block));
    // Two words differ from the remembered block. The count runs from the last clear_history(),
    // and the write before added nothing to it.
    EXPECT_EQ(transfer_requests(), 2u);
    EXPECT_EQ(model_register(1, unit::d1, 2), 0x12345678u);
    EXPECT_EQ(model_register(1, unit::pc, 0), 0x1040u);
    // A thread start forgets the block: everything is written again.
    rig.context->clear_cached_state(1);
    rig.inspect([](korva_port_model& m) {
        m.clear_history();
        return 0;
    });
    // The length is in bytes: 16 covers four words, and they are sent although their values have
    // not changed.
    ASSERT_TRUE(rig.context->write_context(korva::context_kind::gpr, 1, block, 16));
    EXPECT_EQ(transfer_requests(), 4u);
}

TEST_P(context_test, a_cr_block_fills_the_registers_a_thread_lacks) {
    // Control registers are 8 bytes apart, so 0x04800018 is word 3 of the block. The second
    // address is register 1 of the group that starts at word 32, seen as word 33.
    rig.inspect([](korva_port_model& m) {
        m.core().write(0x04800018, 0x33);
        m.core().write(0x04800800 + 8, 0x7171);
        return 0;
    });
    std::uint32_t block[60] = {};
    std::uint32_t size = sizeof block;
    ASSERT_TRUE(rig.context->read_context(korva::context_kind::cr, 0, block, size));
    // The buffer has room for 60 words; the size must come back as the 40 that were filled.
    EXPECT_EQ(size, 40u * 4);
    EXPECT_EQ(block[0], rig.inspect([](korva_port_model& m) { return m.core().txenable(0); }));
    EXPECT_EQ(block[3], 0x33u);
    // General-purpose threads have no CT.5 to CT.10.
    EXPECT_EQ(block[5], korva::unavailable_control);
    EXPECT_EQ(block[10], korva::unavailable_control);
    EXPECT_EQ(block[33], 0x7171u);
    block[3] = 0x44;
    ASSERT_TRUE(rig.context->write_context(korva::context_kind::cr, 0, block, 40 * 4));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().read(0x04800018); }), 0x44u);
}

TEST_P(context_test, numbers_outside_every_range_are_not_read_as_values) {
    // The odd start value shows that a refused read leaves the output as it was.
    std::uint32_t out = 0x5555;
    EXPECT_FALSE(rig.context->read_register(0, 0x00100001, out));
    EXPECT_FALSE(rig.context->read_register(0, 200, out));
    EXPECT_FALSE(rig.context->read_register(0, 0x0C000000, out));
    EXPECT_EQ(out, 0x5555u);
}

// The result becomes part of a test name, so the texts must differ from one another and stay
// within letters, digits and underscores.
std::string arbitration_name(arbitration a) {
    switch (a) {
    case arbitration::plain:
        return "plain";
    case arbitration::lock2:
        return "lock2";
    default:
        return "interlock";
    }
}

// Two front ends times three arbitrations give six runs of each test in the suite.
INSTANTIATE_TEST_SUITE_P(
    paths, context_test,
    ::testing::Combine(::testing::Values(front_end::socket, front_end::in_process),
                       ::testing::Values(arbitration::plain, arbitration::lock2,
                                         arbitration::interlock)),
    [](const auto& info) {
        return korva_test::name_of(std::get<0>(info.param)) + "_" +
               arbitration_name(std::get<1>(info.param));
    });

} // namespace

namespace {

class block_test : public ::testing::TestWithParam<front_end> {
protected:
    // Static, because it runs to build the argument for rig before that member exists. The DSP
    // code, the FPU and the trace option give the thread the block kinds that the tests below
    // move.
    static rig_options dsp_options() {
        rig_options o;
        o.via = GetParam();
        o.threads = 2;
        o.thread_code = korva::thread_code::dsp;
        o.fpu = true;
        o.trace = true;
        return o;
    }
    block_test() : rig(dsp_options()) {}

    korva_rig rig;
};

struct block_row {
    std::uint32_t kind;
    std::uint32_t words;
    // One word of the block and where the model keeps it.
    std::uint32_t word;
    // Chooses between the model's extended and plain register arrays; it has no effect on
    // memory-mapped rows.
    bool extended;
    std::uint32_t unit;
    std::uint32_t index;
    // Or a memory-mapped register (unit 0xFF).
    std::uint32_t address;
};

TEST_P(block_test, every_block_kind_moves_to_the_model_and_back) {
    // A kind with two rows is probed in two different parts of its block. The addresses follow
    // from the thread: cr word 7 of thread 1 is 0x04801000 + 7 * 8 = 0x04801038. The ubc rows show
    // that block order is not address order, as word 19 lies below word 0.
    const std::vector<block_row> rows{
        {korva::context_kind::gpr, 98, 8, false, unit::d0, 8, 0},
        {korva::context_kind::gpr, 98, 32 + 15, false, unit::d1, 15, 0},
        {korva::context_kind::fpu, 16, 3, false, unit::fx, 3, 0},
        {korva::context_kind::ubc, 20, 0, false, 0xFF, 0, 0x0480FF40},
        {korva::context_kind::ubc, 20, 19, false, 0xFF, 0, 0x0480FF38},
        {korva::context_kind::dspacc, 32, 2, true, unit::d0, 17, 0},
        {korva::context_kind::dspacc, 32, 17 + 6, true, unit::d1, 27, 0},
        {korva::context_kind::dspext, 48, 5, true, unit::d1, 1, 0},
        {korva::context_kind::dspext, 48, 40, true, 0, 8, 0},
        {korva::context_kind::trace, 5, 2, false, 8, 2, 0},
        {korva::context_kind::cr, 40, 7, false, 0xFF, 0, 0x04801038},
    };
    for (const block_row& r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.word));
        std::vector<std::uint32_t> block(r.words);
        for (std::uint32_t i = 0; i < r.words; ++i) {
            // The kind is in the top byte and the position in the low part, so a word from another
            // kind or place does not match.
            block[i] = 0x01000000u * (r.kind + 1) + i;
        }
        ASSERT_TRUE(rig.context->write_context(r.kind, 1, block.data(), 4 * r.words));
        const std::uint32_t seen = rig.inspect([&](korva_port_model& m) {
            auto& t = m.core().thread(1);
            if (r.unit == 0xFF) {
                return m.core().read(r.address);
            }
            return r.extended ? t.extended[r.unit][r.index] : t.registers[r.unit][r.index];
        });
        EXPECT_EQ(seen, block[r.word]);
        // Twelve words more than the block needs, so that the returned size has to shrink to the
        // block's own length.
        std::vector<std::uint32_t> back(r.words + 12, 0);
        std::uint32_t size = 4 * (r.words + 12);
        ASSERT_TRUE(rig.context->read_context(r.kind, 1, back.data(), size));
        EXPECT_EQ(size, 4 * r.words);
        EXPECT_EQ(back[r.word], block[r.word]);
    }
}

TEST_P(block_test, dsp_accumulators_leave_their_gaps_and_move_by_whole_bases) {
    // Filled with a value that is not the absent marker, so a gap passes just when the read has
    // written it.
    std::vector<std::uint32_t> block(32, 0x77);
    std::uint32_t size = 4 * 32;
    ASSERT_TRUE(rig.context->read_context(korva::context_kind::dspacc, 0, block.data(), size));
    for (const std::uint32_t gap : {8u, 10u, 14u, 9u, 24u, 31u}) {
        EXPECT_EQ(block[gap], korva::absent_register) << gap;
    }
    std::vector<std::uint32_t> values(32, 0x4242);
    // Fifteen words fall short of a full group of 16, and the model must stay at 0. Twenty words
    // complete the first group, so extended[1] changes, while the four words left over must not
    // reach extended[2].
    ASSERT_TRUE(rig.context->write_context(korva::context_kind::dspacc, 0, values.data(), 4 * 15));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().thread(0).extended[1][16]; }),
              0u);
    ASSERT_TRUE(rig.context->write_context(korva::context_kind::dspacc, 0, values.data(), 4 * 20));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().thread(0).extended[1][16]; }),
              0x4242u);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().thread(0).extended[2][16]; }),
              0u);
}

TEST_P(block_test, threads_without_a_block_kind_are_refused) {
    rig_options o;
    o.via = GetParam();
    // A second rig with the default thread code is used here, since the fixture's own thread is a
    // DSP thread that has these blocks.
    korva_rig general(o);
    std::uint32_t block[98] = {};
    for (const std::uint32_t kind :
         {korva::context_kind::dspacc, korva::context_kind::dspext, korva::context_kind::fpu,
          korva::context_kind::trace, 3u, 99u}) {
        // Set anew for each kind, because read_context() takes the size by reference and can
        // change it.
        std::uint32_t size = sizeof block;
        EXPECT_FALSE(general.context->read_context(kind, 0, block, size)) << kind;
        EXPECT_FALSE(general.context->write_context(kind, 0, block, 16)) << kind;
    }
}

TEST_P(block_test, privilege_goes_with_the_thread_number) {
    ASSERT_TRUE(rig.context->set_thread_and_priv(1));
    // The expected 5 is thread number 1 with bit 2 set as well.
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().read(0x04830030); }), 5u);
    EXPECT_TRUE(rig.context->thread_has_priv(1));
    EXPECT_FALSE(rig.context->set_thread_and_priv(4));
    // Checked as false before the write, so that the true below can be put down to the 0x8000 in
    // txdivtime.
    EXPECT_FALSE(rig.context->uses_extended_context(0));
    ASSERT_TRUE(rig.context->write_register(0, korva::register_number::txdivtime, 0x8000));
    EXPECT_TRUE(rig.context->uses_extended_context(0));
}

INSTANTIATE_TEST_SUITE_P(front_ends, block_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace

namespace {

// A Pyrn core's execution model keeps the halt mask itself.
class pyrn_execution : public korva::execution_korva {
public:
    using execution_korva::execution_korva;
    // A fixed mask that differs from the 3 used elsewhere, so the test can tell where the value
    // came from.
    std::uint32_t halted_mask(std::uint16_t) override { return 0x13; }
    // Keeps the bits and clears nothing, which lets the test see what was passed on.
    void clear_halt_mask(std::uint32_t bits) override { cleared = bits; }
    std::uint32_t cleared = 0;
};

TEST(pyrn_context_test, hwstatkorva_of_a_pyrn_thread_comes_from_the_execution_model) {
    rig_options o;
    o.via = front_end::in_process;
    o.thread_code = korva::thread_code::pyrn;
    korva_rig rig(o);
    // Declared after the rig, whose hooks, context and port it refers to, and so destroyed before
    // it.
    pyrn_execution execution(rig.hooks, *rig.context, *rig.port, 1, 0, 0);
    rig.context->set_execution(&execution);
    std::uint32_t out = 0;
    const std::uint64_t scans = rig.inspect([](korva_port_model& m) { return m.port_scans(); });
    ASSERT_TRUE(rig.context->read_register(0, number::hwstatkorva, out));
    EXPECT_EQ(out, 0x13u);
    ASSERT_TRUE(rig.context->write_register(0, number::hwstatkorva, 3));
    EXPECT_EQ(execution.cleared, 3u);
    // Neither the read nor the write of hwstatkorva may touch the port: both are answered by the
    // execution model.
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.port_scans(); }), scans);
    // Pyrn control registers are 4 bytes apart.
    ASSERT_TRUE(rig.context->write_register(0, 13, 0x66));
    // 13 * 4 = 0x34. At the 8-byte spacing of the other threads the register would be at 0x68.
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().read(0x04800034); }), 0x66u);
    std::uint32_t cr[40] = {};
    std::uint32_t size = sizeof cr;
    ASSERT_TRUE(rig.context->read_context(korva::context_kind::cr, 0, cr, size));
    EXPECT_EQ(cr[5], korva::unavailable_control);
    EXPECT_EQ(cr[13], 0x66u);
    // The read before may have changed the size, so the full length is restored; the refusal is
    // then not due to a short buffer.
    size = sizeof cr;
    EXPECT_FALSE(rig.context->read_context(korva::context_kind::ubc, 0, cr, size));
    // Detached before the end of the scope, where the execution model is destroyed ahead of the
    // rig; otherwise the context would be left with a dangling pointer.
    rig.context->set_execution(nullptr);
}

} // namespace
