#include "cores/korva/korva_debug_port.h"

#include "cores/korva/tests/support/korva_rig.h"
#include "jtag/tap/tap.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_port_model;

class debug_port_test : public ::testing::TestWithParam<front_end> {
protected:
    debug_port_test() : rig({GetParam()}) {}

    std::uint64_t scans() {
        return rig.inspect([](korva_port_model& m) { return m.port_scans(); });
    }

    korva_rig rig;
};

TEST_P(debug_port_test, an_empty_wait_succeeds_without_a_scan) {
    const std::uint64_t before = scans();
    EXPECT_TRUE(rig.port->poll_status(0));
    EXPECT_EQ(scans(), before);
    EXPECT_TRUE(rig.port->poll_status(korva::port_status::ready));
    EXPECT_EQ(scans(), before + 1);
}

TEST_P(debug_port_test, debug_registers_keep_what_is_written) {
    const std::vector<std::uint32_t> registers{4, 5, 9, 15};
    for (const std::uint32_t r : registers) {
        SCOPED_TRACE(r);
        const std::uint32_t value = 0xC0DE0000u + r;
        rig.port->write_debug_reg(r, value);
        EXPECT_EQ(rig.inspect([r](korva_port_model& m) { return m.debug_register(r); }), value);
        EXPECT_EQ(rig.port->read_debug_reg(r, true), value);
        EXPECT_EQ(rig.port->read_debug_reg(r, false), value);
    }
}

TEST_P(debug_port_test, a_read_with_diagnostics_polls_before_and_after_the_command) {
    const std::uint64_t before = scans();
    rig.port->read_debug_reg(korva::debug_register::ctrl1, true);
    // Poll, command, poll, data.
    EXPECT_EQ(scans(), before + 4);
}

TEST_P(debug_port_test, a_write_waits_once_for_its_command_and_data) {
    if (GetParam() != front_end::socket) {
        GTEST_SKIP() << "only the socket TAP waits for replies";
    }
    std::uint64_t waits = rig.jtag->round_trips();
    ASSERT_TRUE(rig.port->poll_status(korva::port_status::ready));
    const std::uint64_t poll_waits = rig.jtag->round_trips() - waits;
    const std::uint64_t before = scans();
    waits = rig.jtag->round_trips();
    rig.port->write_debug_reg(5, 0xC0DE0005u);
    // Poll, command, data: the data scan goes out with the command, in one wait after the
    // poll's.
    EXPECT_EQ(scans(), before + 3);
    EXPECT_EQ(rig.jtag->round_trips() - waits, poll_waits + 1);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.debug_register(5); }), 0xC0DE0005u);
}

TEST_P(debug_port_test, thread_selection_lands_in_ctrl1) {
    struct row {
        std::uint16_t thread;
        bool quick;
    };
    for (const row r : std::vector<row>{{2, false}, {1, true}, {3, false}, {0, true}}) {
        SCOPED_TRACE(r.thread);
        EXPECT_TRUE(r.quick ? rig.port->set_thread_quick(r.thread)
                            : rig.port->set_thread(r.thread, true));
        EXPECT_EQ(rig.port->current_thread(), r.thread);
        const std::uint32_t ctrl1 = rig.inspect([](korva_port_model& m) { return m.ctrl1(); });
        EXPECT_EQ(ctrl1 >> 4 & 3u, r.thread);
    }
    // Already addressed: nothing is scanned.
    const std::uint64_t before = scans();
    EXPECT_TRUE(rig.port->set_thread(0, false));
    EXPECT_EQ(scans(), before);
}

TEST_P(debug_port_test, lock2_is_taken_and_given_back) {
    EXPECT_TRUE(rig.port->request_LOCK2(1, 0));
    EXPECT_TRUE(rig.inspect([](korva_port_model& m) { return m.debugger_holds_lock2(); }));
    EXPECT_NE(rig.port->status_scan() & korva::port_status::lock2_held, 0u);
    EXPECT_EQ(rig.port->current_thread(), 1u);
    EXPECT_TRUE(rig.port->unrequest_LOCK2(1));
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.debugger_holds_lock2(); }));
    EXPECT_EQ(rig.port->status_scan() & korva::port_status::lock2_held, 0u);
}

TEST_P(debug_port_test, lock2_held_by_the_software_times_out_and_withdraws_the_request) {
    ASSERT_TRUE(rig.inspect([](korva_port_model& m) { return m.set_software_lock2(true); }));
    const std::uint64_t start = rig.clock.now();
    EXPECT_FALSE(rig.port->request_LOCK2(0, 0));
    EXPECT_GE(rig.clock.now() - start, 1400u * 1000);
    const std::uint32_t ctrl1 = rig.inspect([](korva_port_model& m) { return m.ctrl1(); });
    EXPECT_EQ(ctrl1 & korva::ctrl1::lock2_request, 0u);
    // Once the software lets go the debugger gets it.
    rig.inspect([](korva_port_model& m) { return m.set_software_lock2(false); });
    EXPECT_TRUE(rig.port->request_LOCK2(0, 0));
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.set_software_lock2(true); }));
    EXPECT_TRUE(rig.port->unrequest_LOCK2(0));
}

TEST_P(debug_port_test, lock2_taken_by_another_on_release_ends_the_wait_at_its_bound) {
    ASSERT_TRUE(rig.port->request_LOCK2(0, 0));
    rig.inspect([](korva_port_model& m) {
        m.show_lock2_held(true);
        return true;
    });
    const std::uint64_t start = rig.clock.now();
    // The debugger's part is done once its request is withdrawn: LOCK2 still shown held is
    // another holder's, so the release succeeds after the wait.
    EXPECT_TRUE(rig.port->unrequest_LOCK2(0));
    EXPECT_GE(rig.clock.now() - start, 240u * 1000);
    const std::uint32_t ctrl1 = rig.inspect([](korva_port_model& m) { return m.ctrl1(); });
    EXPECT_EQ(ctrl1 & korva::ctrl1::lock2_request, 0u);
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.debugger_holds_lock2(); }));
    EXPECT_NE(rig.port->status_scan() & korva::port_status::lock2_held, 0u);
}

TEST_P(debug_port_test, register_words_move_through_both_paths) {
    struct row {
        std::uint32_t mode;
        std::uint32_t address;
    };
    const std::vector<row> rows{{1, 0x10000}, {3, 0x10004},    {5, 0x10008},
                                {7, 0x2000C}, {1, 0x04800040}, {3, 0x04800048}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.address);
        const std::uint32_t value = 0x5A000000u ^ r.address ^ r.mode;
        EXPECT_TRUE(rig.port->write_register(r.address, value, r.mode, 0));
        std::uint32_t out = 0;
        EXPECT_TRUE(rig.port->read_register(r.address, out, r.mode, 0));
        EXPECT_EQ(out, value);
        const std::uint32_t seen = rig.inspect([&](korva_port_model& m) {
            return xq_testing::korva_core_model::owns(r.address) ? m.core().read(r.address)
                                                                 : m.word(r.address);
        });
        EXPECT_EQ(seen, value);
    }
}

TEST_P(debug_port_test, a_register_access_for_another_thread_selects_it_first) {
    std::uint32_t out = 0;
    ASSERT_TRUE(rig.port->read_register(0x10000, out, 3, 2));
    EXPECT_EQ(rig.port->current_thread(), 2u);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.ctrl1(); }) >> 4 & 3u, 2u);
}

TEST_P(debug_port_test, kdbg_diag_is_written_only_with_bit_15) {
    std::uint16_t previous = 0xFFFF;
    EXPECT_TRUE(rig.port->write_kdbg_diag(0x8000 | 0x1234, previous));
    EXPECT_EQ(previous, 0u);
    EXPECT_TRUE(rig.port->write_kdbg_diag(0x0777, previous));
    EXPECT_EQ(previous, 0x1234u);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.kdbg_diag(); }), 0x1234u);
    // The debug port answers again afterwards.
    rig.port->write_debug_reg(5, 0x99);
    EXPECT_EQ(rig.port->read_debug_reg(5, true), 0x99u);
}

TEST_P(debug_port_test, the_route_bit_is_clear_only_while_a_korva2_access_lasts) {
    rig.port->select_thread(0);
    {
        korva::korva2_debug_around around(*rig.port, true);
        EXPECT_EQ(rig.port->route_bit(), 0u);
        EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.ctrl1(); }) & 0x40u, 0u);
    }
    EXPECT_EQ(rig.port->route_bit(), 1u);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.ctrl1(); }) & 0x40u, 0x40u);
}

TEST_P(debug_port_test, a_halt_routed_to_the_port_raises_attention_until_acknowledged) {
    EXPECT_FALSE(rig.port->attention_pending());
    rig.inspect([](korva_port_model& m) {
        auto& t = m.core().thread(0);
        t.triggers[0] = t.triggers[1] = t.triggers[3] = 1;
        m.core().write(0x04800000, 1);
        m.core().write(0x04800000, 0);
        return 0;
    });
    EXPECT_NE(rig.port->status_scan() & korva::port_status::attention, 0u);
    EXPECT_TRUE(rig.port->attention_pending());
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().attention(); }));
    EXPECT_FALSE(rig.port->attention_pending());
}

TEST_P(debug_port_test, conditional_lock2_is_refused_while_a_request_stands) {
    EXPECT_TRUE(rig.port->request_conditional_lock2());
    EXPECT_NE(rig.inspect([](korva_port_model& m) { return m.ctrl1(); }) &
                  korva::ctrl1::conditional_lock2_request,
              0u);
    EXPECT_FALSE(rig.port->request_conditional_lock2());
    rig.port->select_thread(0);
    EXPECT_TRUE(rig.port->request_conditional_lock2());
}

INSTANTIATE_TEST_SUITE_P(front_ends, debug_port_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace

namespace {

TEST(debug_port_forcing_test, a_port_that_stays_busy_is_forced_once_then_given_up) {
    korva_rig rig({front_end::in_process});
    rig.inspect([](korva_port_model& m) {
        m.set_ready_bits(0x13);
        return 0;
    });
    EXPECT_FALSE(rig.port->poll_status(0x05));
    // The forcing asked for a conditional LOCK2 through diagnostics and took both back.
    const std::uint32_t ctrl1 = rig.inspect([](korva_port_model& m) { return m.ctrl1(); });
    EXPECT_EQ(ctrl1 & (korva::ctrl1::conditional_lock2_request | 0x30u), 0u);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.kdbg_diag(); }) & 0x4u, 0u);
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.debugger_holds_lock2(); }));
    // A port that becomes ready again answers at once.
    rig.inspect([](korva_port_model& m) {
        m.set_ready_bits(0x17);
        return 0;
    });
    EXPECT_TRUE(rig.port->poll_status(0x05));
    EXPECT_THROW(
        {
            rig.inspect([](korva_port_model& m) {
                m.set_ready_bits(0);
                return 0;
            });
            rig.port->write_debug_reg(4, 1);
        },
        std::exception);
}

} // namespace
