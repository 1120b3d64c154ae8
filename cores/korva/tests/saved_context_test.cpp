/*
 * Checks that a thread's registers can be served from a context copy in target memory instead of
 * the live core. A test writes a copy into the model word by word, calls
 * set_context_indirection(), reads and writes registers through the context, then calls
 * remove_context_indirection() and looks at the words left in target memory. Most fill values name
 * their register, so a wrong slot shows up as a wrong number, and the model's scan count shows
 * when nothing went over JTAG.
 */
#include "cores/korva/saved_context.h"

#include "cores/korva/context_korva.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using korva_test::rig_options;
using xq_testing::korva_port_model;
namespace number = korva::register_number;

constexpr std::uint32_t context_at = 0x20000;
constexpr std::uint32_t mask_at = 0x21000;
constexpr std::uint32_t deferred_at = 0x22000;

class saved_context_test : public ::testing::TestWithParam<front_end> {
protected:
    static rig_options options() {
        rig_options o;
        o.via = GetParam();
        // Two threads make 0 and 1 valid; the misuse test relies on 2 being out of range.
        o.threads = 2;
        return o;
    }
    saved_context_test() : rig(options()) {}

    void put(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        // The words go straight into the model under one hold of the chain lock, not through the
        // debug port, so the code under test has no part in placing them.
        rig.inspect([&](korva_port_model& m) {
            for (std::size_t i = 0; i < words.size(); ++i) {
                m.set_word(address + 4 * static_cast<std::uint32_t>(i), words[i]);
            }
            return 0;
        });
    }
    std::uint32_t word(std::uint32_t address) {
        return rig.inspect([address](korva_port_model& m) { return m.word(address); });
    }
    std::uint64_t scans() {
        return rig.inspect([](korva_port_model& m) { return m.port_scans(); });
    }
    // The slow layout: mask, PC, D0/D1 pairs, TXRPT, TXBPOBITS, TXMODE, a kept word, A0/A1.
    static std::vector<std::uint32_t> slow(std::uint32_t mask) {
        // 30 words are 120 bytes. D0.n sits at word 2 + 2n and D1.n at 3 + 2n, so D1.2 is word 7
        // and holds 0xD12; the A pairs follow the same pattern from word 22.
        std::vector<std::uint32_t> w(30, 0);
        w[0] = mask;
        w[1] = 0x3000;
        for (std::uint32_t n = 0; n < 8; ++n) {
            w[2 + 2 * n] = 0xD00 + n;
            w[3 + 2 * n] = 0xD10 + n;
        }
        w[18] = 0x11;
        w[19] = 0x22;
        w[20] = 0x33;
        w[21] = 0x44;
        for (std::uint32_t n = 0; n < 4; ++n) {
            w[22 + 2 * n] = 0xA00 + n;
            w[23 + 2 * n] = 0xA10 + n;
        }
        return w;
    }
    std::uint32_t read(std::uint16_t t, std::uint32_t n) {
        std::uint32_t out = 0;
        // EXPECT, because gtest's ASSERT macros need a function that returns void; a failed read
        // is recorded and the test goes on.
        EXPECT_TRUE(rig.context->read_register(t, n, out));
        return out;
    }

    korva_rig rig;
};

TEST_P(saved_context_test, the_slow_layout_serves_the_interrupted_registers) {
    const std::uint32_t mask = 1u << 22 | 1u << 30 | 5u;
    put(context_at, slow(mask));
    // These four words directly follow the 120 bytes; register 17 is later read from the second of
    // them, 0xC1.
    put(context_at + 120, {0xC0, 0xC1, 0xC2, 0xC3});
    ASSERT_TRUE(rig.context->set_context_indirection(1, 2, context_at, 0xCAFEBABE, mask_at));
    EXPECT_TRUE(rig.context->is_indirected(1));
    EXPECT_FALSE(rig.context->is_indirected(0));
    // Taken after the indirection is set, so the equal count below shows that these reads came
    // from a copy already fetched.
    const std::uint64_t before = scans();
    EXPECT_EQ(read(1, number::pc_alias), 0x3000u);
    EXPECT_EQ(read(1, number::d0 + 3), 0xD03u);
    EXPECT_EQ(read(1, number::d1 + 7), 0xD17u);
    EXPECT_EQ(read(1, number::a1 + 2), 0xA12u);
    EXPECT_EQ(read(1, 1), 0x33u);
    EXPECT_EQ(read(1, 3), 0x11u);
    EXPECT_EQ(read(1, 11), 0x22u);
    EXPECT_EQ(read(1, 17), 0xC1u);
    // TXSTATUS is put together: bit 22 and the low value 5 come from the mask word, the 2 passed
    // to set_context_indirection() goes in at bit 18, and the mask's bit 30 does not appear.
    EXPECT_EQ(read(1, number::txstatus), (1u << 22) | (2u << 18) | 5u);
    EXPECT_EQ(scans(), before);

    std::uint32_t block[98] = {};
    std::uint32_t size = sizeof block;
    ASSERT_TRUE(rig.context->read_context(korva::context_kind::gpr, 1, block, size));
    // In the block D0.n is at index n, D1.n at 32 + n and the PC at 96.
    EXPECT_EQ(block[5], 0xD05u);
    EXPECT_EQ(block[32 + 1], 0xD11u);
    EXPECT_EQ(block[96], 0x3000u);
    std::uint32_t cr[40] = {};
    size = sizeof cr;
    ASSERT_TRUE(rig.context->read_context(korva::context_kind::cr, 1, cr, size));
    // Just the low 16 bits of the 0xCAFEBABE passed at set-up show here.
    EXPECT_EQ(cr[35], 0xBABEu);
    EXPECT_EQ(cr[1], 0x33u);

    ASSERT_TRUE(rig.context->write_register(1, number::d1 + 2, 0x999));
    ASSERT_TRUE(rig.context->write_register(1, number::pc_alias, 0x3100));
    // The live PC is still 0, so the write of 0x3100 went to the copy and not to the thread.
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().pc(1); }), 0u);
    ASSERT_TRUE(rig.context->remove_context_indirection(1));
    EXPECT_FALSE(rig.context->is_indirected(1));
    EXPECT_EQ(word(context_at + 4 * (3 + 2 * 2)), 0x999u);
    EXPECT_EQ(word(context_at + 4), 0x3100u);
    // The copy's mask word stays as it was; the value passed at set-up goes to mask_at instead.
    EXPECT_EQ(word(context_at), mask);
    EXPECT_EQ(word(mask_at), 0xCAFEBABEu);
    // Live again.
    EXPECT_EQ(read(1, number::pc_alias), 0u);
}

TEST_P(saved_context_test, a_deferred_pair_and_its_extension_blocks_go_back_where_they_were) {
    const std::uint32_t mask = 1u << 28 | 1u << 24;
    std::vector<std::uint32_t> copy = slow(mask);
    // Word 27 is the slot of A1.2. Here it holds the address of a block that starts with the real
    // A0.2 and A1.2, followed by the D pairs 8 to 15, so D1.9 is extension word 2 * 1 + 1 = 3, or
    // 0xE03.
    copy[27] = deferred_at;
    put(context_at, copy);
    std::vector<std::uint32_t> deferred{0xDEF0, 0xDEF1};
    for (std::uint32_t i = 0; i < 16; ++i) {
        deferred.push_back(0xE00 + i);
    }
    put(deferred_at, deferred);
    ASSERT_TRUE(rig.context->set_context_indirection(0, 1, context_at, 7, mask_at));
    EXPECT_EQ(read(0, number::a0 + 2), 0xDEF0u);
    EXPECT_EQ(read(0, number::a1 + 2), 0xDEF1u);
    EXPECT_EQ(read(0, number::d0 + 8), 0xE00u);
    EXPECT_EQ(read(0, number::d1 + 9), 0xE03u);
    ASSERT_TRUE(rig.context->write_register(0, number::a0 + 2, 0x1234));
    ASSERT_TRUE(rig.context->write_register(0, number::d0 + 15, 0x5678));
    // With both blocks zeroed in target memory, the values checked after the removal, untouched
    // registers included, can only have been written back from the held copy.
    put(context_at, std::vector<std::uint32_t>(30, 0));
    put(deferred_at, std::vector<std::uint32_t>(18, 0));
    ASSERT_TRUE(rig.context->remove_context_indirection(0));
    EXPECT_EQ(word(deferred_at), 0x1234u);
    EXPECT_EQ(word(deferred_at + 4), 0xDEF1u);
    // The 120 bytes get back the words the pair replaced.
    EXPECT_EQ(word(context_at + 4 * 26), 0xA02u);
    EXPECT_EQ(word(context_at + 4 * 27), deferred_at);
    EXPECT_EQ(word(context_at + 4 * 2), 0xD00u);
    EXPECT_EQ(word(deferred_at + 8 + 4 * 14), 0x5678u);
    EXPECT_EQ(word(deferred_at + 8 + 4 * 1), 0xE01u);
}

TEST_P(saved_context_test, the_fast_layout_is_read_and_written_in_its_own_order) {
    // No indirection is set yet, so this goes to the live register.
    ASSERT_TRUE(rig.context->write_register(0, number::txdivtime, 0x8000));
    const std::uint32_t mask = 1u << 23 | 2u << 25;
    std::vector<std::uint32_t> first{0xA00, 0xA10, 0xA01, 0xA11, 0xD00, 0xD10,
                                     0xD04, 0xD14, 0x33,  0x11,  mask,  0x4000};
    put(context_at, first);
    put(context_at + 48, {0xC0, 0xC1, 0xC2, 0xC3});
    std::vector<std::uint32_t> second{0x77,  0x88,  0xD01, 0xD11, 0xD02, 0xD12,
                                      0xD03, 0xD13, 0xD05, 0xD15, 0xD06, 0xD16,
                                      0xD07, 0xD17, 0xA02, 0xA12, 0xA03, 0xA13};
    // The second block starts 80 bytes in: 48 for the first block, 16 for the four extra words and
    // 16 that this test leaves unset. It holds the D pairs missing from the first block (1 to 3, 5
    // to 7), then A pairs 2 and 3.
    const std::uint32_t second_at = context_at + 48 + 16 + 16;
    put(second_at, second);
    ASSERT_TRUE(rig.context->set_context_indirection(0, 3, context_at, 0, mask_at));
    EXPECT_EQ(read(0, number::pc_alias), 0x4000u);
    EXPECT_EQ(read(0, number::d0 + 4), 0xD04u);
    EXPECT_EQ(read(0, number::d1 + 5), 0xD15u);
    EXPECT_EQ(read(0, number::a1 + 3), 0xA13u);
    EXPECT_EQ(read(0, 16), 0xC0u);
    EXPECT_EQ(read(0, number::txstatus), 3u << 18);
    ASSERT_TRUE(rig.context->write_register(0, number::d0 + 6, 0xBEE));
    ASSERT_TRUE(rig.context->remove_context_indirection(0));
    // Pair 4 is in the first block, so pair 6 is the fifth one here: D0.6 is word 2 + 2 * 4 = 10.
    EXPECT_EQ(word(second_at + 4 * 10), 0xBEEu);
    EXPECT_EQ(word(second_at), 0x77u);
    // This word was 0x88 before; it comes back as 0, while the word before it keeps 0x77.
    EXPECT_EQ(word(second_at + 4), 0u);
    EXPECT_EQ(word(context_at + 4 * 11), 0x4000u);
}

TEST_P(saved_context_test, misuse_touches_nothing) {
    const std::uint64_t before = scans();
    // Threads 2 and 4 do not exist on this rig, and thread 1 has no indirection to remove. The
    // equal scan count shows that the refusals cause no traffic.
    EXPECT_FALSE(rig.context->set_context_indirection(2, 0, context_at, 0, mask_at));
    EXPECT_FALSE(rig.context->set_context_indirection(4, 0, context_at, 0, mask_at));
    EXPECT_FALSE(rig.context->remove_context_indirection(1));
    EXPECT_FALSE(rig.context->is_indirected(9));
    EXPECT_EQ(scans(), before);
}

INSTANTIATE_TEST_SUITE_P(front_ends, saved_context_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
