#include "cores/korva/mcm.h"

#include "cores/korva/tests/support/korva_rig.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_port_model;

class mcm_test : public ::testing::TestWithParam<front_end> {
protected:
    mcm_test() : rig({GetParam()}) {}

    korva::mcm& port() { return *rig.mcm_port; }
    bool debugger_holds() {
        return rig.inspect([](korva_port_model& m) { return m.core().debugger_holds_mcm(); });
    }
    std::size_t collisions() {
        return rig.inspect([](korva_port_model& m) { return m.core().mcm_collisions(); });
    }
    std::size_t writes_to(std::uint32_t address) {
        return rig.inspect([address](korva_port_model& m) {
            std::size_t n = 0;
            for (const auto& a : m.accesses()) {
                n += !a.read && a.address == address ? 1 : 0;
            }
            return n;
        });
    }

    korva_rig rig;
};

TEST_P(mcm_test, a_free_port_is_claimed_after_the_quiet_time_and_given_back) {
    const std::uint64_t start = rig.clock.now();
    ASSERT_TRUE(port().claim(0));
    EXPECT_GE(rig.clock.now() - start, korva::mcm::quiet_ms * 1000);
    EXPECT_EQ(port().saved_unit(), 0xFFu);
    EXPECT_TRUE(debugger_holds());
    EXPECT_TRUE(port().release(0));
    EXPECT_FALSE(debugger_holds());
    EXPECT_EQ(port().saved_unit(), 0u);
    // The debugger leaves LOCK2 behind it.
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.debugger_holds_lock2(); }));
}

TEST_P(mcm_test, a_claim_waits_while_the_software_holds_the_port) {
    rig.inspect([](korva_port_model& m) {
        m.core().software_claim_mcm(0x23, 200);
        return 0;
    });
    ASSERT_TRUE(port().claim(0));
    EXPECT_EQ(collisions(), 0u);
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().software_holds_mcm(); }));
    // The software gave it back as 0xFC: that is what goes back on release.
    EXPECT_EQ(port().saved_unit(), 0xFCu);
    rig.inspect([](korva_port_model& m) {
        m.clear_history();
        return 0;
    });
    EXPECT_TRUE(port().release(0));
    const auto last = rig.inspect([](korva_port_model& m) { return m.accesses().back(); });
    EXPECT_EQ(last.address, korva::mcm_register::control);
    EXPECT_EQ(last.data, 0x0FC00000u);
}

TEST_P(mcm_test, a_port_the_software_never_gives_back_is_not_claimed) {
    rig.inspect([](korva_port_model& m) {
        m.core().software_claim_mcm(0x23, 1u << 30);
        return 0;
    });
    const std::uint64_t start = rig.clock.now();
    EXPECT_FALSE(port().claim(0));
    EXPECT_GE(rig.clock.now() - start, korva::mcm::claim_ms * 1000);
    EXPECT_EQ(collisions(), 0u);
    EXPECT_EQ(writes_to(korva::mcm_register::control), 0u);
    EXPECT_EQ(port().saved_unit(), 0u);
}

TEST_P(mcm_test, without_lock2_only_tracing_may_claim) {
    rig.inspect([](korva_port_model& m) { return m.set_software_lock2(true); });
    EXPECT_FALSE(port().claim(0));
    EXPECT_EQ(writes_to(korva::mcm_register::control), 0u);
    port().set_tracing_active(true);
    EXPECT_TRUE(port().claim(0));
    EXPECT_TRUE(debugger_holds());
}

TEST_P(mcm_test, a_release_without_a_claim_writes_nothing) {
    EXPECT_FALSE(port().release(0));
    EXPECT_EQ(writes_to(korva::mcm_register::control), 0u);
}

TEST_P(mcm_test, unit_words_move_both_ways) {
    ASSERT_TRUE(port().claim(0));
    struct row {
        std::uint32_t unit;
        std::uint32_t address;
        std::vector<std::uint32_t> words;
    };
    const std::vector<row> rows{{0x10, 0x100, {1, 2, 3, 4}},
                                {0x18, 0x7FFC, {0xAABBCCDD}},
                                {4, 0x40, {7, 8, 9}},
                                {8, 0x20, {5, 6}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.unit);
        const auto n = static_cast<std::uint32_t>(r.words.size());
        ASSERT_TRUE(port().write(r.words.data(), n, r.address, r.unit, 0));
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(rig.inspect([&](korva_port_model& m) {
                return m.core().unit_word(r.unit, r.address + 4 * i);
            }),
                      r.words[i]);
        }
        rig.inspect([](korva_port_model& m) {
            m.clear_history();
            return 0;
        });
        std::vector<std::uint32_t> back(n, 0);
        ASSERT_TRUE(port().read(back.data(), n, r.address, r.unit, 0));
        EXPECT_EQ(back, r.words);
        // Every word but the last from the data register, the last from the last-data one.
        const auto reads = rig.inspect([](korva_port_model& m) {
            std::vector<std::uint32_t> from;
            for (const auto& a : m.accesses()) {
                if (a.read && (a.address == korva::mcm_register::data ||
                               a.address == korva::mcm_register::last_data)) {
                    from.push_back(a.address);
                }
            }
            return from;
        });
        std::vector<std::uint32_t> expected(n - 1, korva::mcm_register::data);
        expected.push_back(korva::mcm_register::last_data);
        EXPECT_EQ(reads, expected);
    }
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().unclaimed_mcm_transfers(); }),
              0u);
    EXPECT_TRUE(port().release(0));
}

TEST_P(mcm_test, odd_counts_to_the_line_memories_are_refused) {
    ASSERT_TRUE(port().claim(0));
    const std::uint32_t words[3] = {1, 2, 3};
    for (const std::uint32_t unit : {8u, 12u}) {
        EXPECT_FALSE(port().write(words, 3, 0, unit, 0));
        EXPECT_EQ(rig.inspect([unit](korva_port_model& m) { return m.core().unit_word(unit, 0); }),
                  0u);
    }
    EXPECT_TRUE(port().write(words, 3, 0, 4, 0));
    EXPECT_TRUE(port().write(words, 0, 0, 8, 0));
    EXPECT_TRUE(port().read(nullptr, 0, 0, 8, 0));
}

TEST_P(mcm_test, a_scoped_claim_releases_on_the_way_out) {
    {
        korva::scoped_claim claim{port(), port().claim(1), 1};
        EXPECT_TRUE(claim.claimed);
        EXPECT_TRUE(debugger_holds());
    }
    EXPECT_FALSE(debugger_holds());
    { korva::scoped_claim unclaimed{port(), false, 1}; }
    EXPECT_EQ(writes_to(korva::mcm_register::control), 2u);
}

INSTANTIATE_TEST_SUITE_P(front_ends, mcm_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
