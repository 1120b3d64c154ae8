// The QB34 placeholder: the engine operations report the upgrade message as a probe error, the
// rest behaves as a harmless software TAP so the host can still connect.

#include "jtag/tap/j3_tap_faulty.h"

#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// All the failing operations are compared with this one text, so the message must be identical
// whichever call is refused.
const char* const upgrade_text = "FPGA upgrade needed. Please fit FPGA programming loopback cable.";

TEST(j3_tap_faulty, engine_operations_report_the_upgrade_message) {
    j3_tap_faulty faulty;
    std::uint32_t word = 0;
    // Each call sits in its own closure, so one loop can run operations with different signatures;
    // word serves as both input and output because its value is not checked.
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"set_ir_lengths",
         [&] {
             faulty.set_ir_lengths({5, 4});
         }},
        {"scan_sequence", [&] { faulty.scan_sequence(0, 4, 32, 1, &word, &word, true); }},
        {"ir_dr_scan", [&] { faulty.ir_dr_scan(0, 1, 32, &word, &word); }},
        {"tap_reset", [&] { faulty.tap_reset(2); }},
        {"temperature", [&] { faulty.temperature(); }},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // ADD_FAILURE is non-fatal: a call that returns normally is reported by name and the
            // loop still tries the others.
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(1, e.category()) << c.name;
            EXPECT_EQ(5, e.code()) << c.name;
            EXPECT_EQ(upgrade_text, std::string(e.what())) << c.name;
        }
    }
}

TEST(j3_tap_faulty, everything_else_keeps_the_software_defaults) {
    j3_tap_faulty faulty;
    EXPECT_TRUE(faulty.ir_lengths().empty());
    EXPECT_EQ(0u, faulty.jtag_clock());
    // The requested rate comes back unrounded and is remembered, since no engine divider is
    // involved.
    EXPECT_EQ(4000000u, faulty.set_jtag_clock(4000000));
    EXPECT_EQ(4000000u, faulty.jtag_clock());
    faulty.set_sideband(0, false);
    EXPECT_TRUE(faulty.get_sideband(3));
    faulty.set_scan_logging(true);
    EXPECT_TRUE(faulty.scan_logging());
    EXPECT_EQ(0, faulty.adapter_kind());
    EXPECT_EQ(1024u, faulty.max_block_words());
    EXPECT_EQ(50u, faulty.timeout_factor());
    EXPECT_TRUE(faulty.notifies_resets());
    EXPECT_FALSE(faulty.fpga_accelerated());
    EXPECT_EQ(0, faulty.trace_action(1, 2));
    EXPECT_THROW(faulty.set_poll_bits(1), std::runtime_error);
}

} // namespace
