#include "cores/korva/core_register_interlock.h"

#include "cores/korva/tests/support/korva_rig.h"
#include "foundation/log/server_log.h"
#include "probe_server/tests/support/diagnostic_log.h"
#include "testing/jtag_chain/korva_core_model.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_port_model;

class interlock_test : public ::testing::Test {
protected:
    interlock_test()
        : rig({front_end::in_process, 1, false, true}),
          interlock(*rig.port, xq_testing::korva_core_address::transfer_request) {}

    std::uint32_t request() {
        return rig.inspect([](korva_port_model& m) { return m.core().transfer_request(); });
    }

    korva_rig rig;
    korva::core_register_interlock interlock;
};

TEST_F(interlock_test, a_free_request_register_is_taken_and_given_back) {
    ASSERT_TRUE(interlock.claim(0, 0x10051));
    EXPECT_EQ(request(), 0x10051u);
    EXPECT_TRUE(interlock.release(0));
    EXPECT_EQ(request() | 0x80000000u, korva::core_register_interlock::free_value);
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.debugger_holds_lock2(); }));
}

TEST_F(interlock_test, a_register_the_software_holds_is_not_taken) {
    rig.inspect([](korva_port_model& m) {
        m.core().set_transfer_request(0x10023);
        return 0;
    });
    const std::uint64_t start = rig.clock.now();
    EXPECT_FALSE(interlock.claim(0, 0x10051));
    EXPECT_GE(rig.clock.now() - start, korva::core_register_interlock::claim_ms * 1000);
    EXPECT_EQ(request(), 0x10023u);
    // A core register read then fails instead of reading another's transfer.
    std::uint32_t out = 0;
    EXPECT_FALSE(rig.context->read_register(0, korva::register_number::d0, out));
    ASSERT_TRUE(interlock.initialise());
    EXPECT_TRUE(rig.context->read_register(0, korva::register_number::d0, out));
}

// LOCK2 that never comes (the software holds it for good): the initialisation gives up once its
// time has passed, writes nothing into the request register and reports the failure; once the
// software lets LOCK2 go it succeeds.
TEST_F(interlock_test, initialise_gives_up_when_lock2_never_comes) {
    rig.inspect([](korva_port_model& m) {
        m.core().set_transfer_request(0x10023);
        return m.set_software_lock2(true);
    });
    server_log_detail::reset_for_tests();
    const std::uint64_t start = rig.clock.now();
    EXPECT_FALSE(interlock.initialise());
    const std::uint64_t taken_ms = (rig.clock.now() - start) / 1000;
    EXPECT_GE(taken_ms, korva::core_register_interlock::initialise_ms);
    // One more LOCK2 request may be under way when the time runs out, and no more.
    EXPECT_LE(taken_ms, 2 * korva::core_register_interlock::initialise_ms + 100);
    EXPECT_EQ(request(), 0x10023u);
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.debugger_holds_lock2(); }));
    EXPECT_NE(log_test::diagnostic_log("XQ Error Log").find("Failed to initialise TXUXXRXRC port."),
              std::string::npos);

    rig.inspect([](korva_port_model& m) { return m.set_software_lock2(false); });
    ASSERT_TRUE(interlock.initialise());
    EXPECT_EQ(request() | 0x80000000u, korva::core_register_interlock::free_value);
}

} // namespace
