/*
 * Checks the list of boot modes and what applying one does to a thread, here a model host with a
 * register map, sets of failing registers and an access log. One test pins the texts, ISA modes
 * and prepared flags in their order. The other applies one mode per row and compares the result,
 * a0 and Status with the row.
 */
#include "debug/threads/mips/stop/mips_boot_mode.h"

#include "debug/threads/mips/stop/tests/support/mips_stop_host_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mips_stop_test::mips_stop_host_model;

TEST(MipsBootMode, TheUhiBootAndNone) {
    const std::vector<mips_stop::MipsBootModeEntry> modes = mips_stop::GetBootModes();
    // Ends the test on a wrong count, since the lines below index both entries.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].text, "UHI command line boot (Status.BEV = 1)");
    EXPECT_EQ(modes[0].isaMode, 0x1000000u);
    EXPECT_TRUE(modes[0].prepared);
    EXPECT_EQ(modes[1].text, "None");
    EXPECT_EQ(modes[1].isaMode, 0u);
    EXPECT_FALSE(modes[1].prepared);
}

// The register file afterwards shows what the boot did: a0 all ones, Status with BEV added.
TEST(MipsBootMode, UhiBootSetsA0AndStatusBev) {
    struct Case {
        const char* name;
        std::uint32_t mode;
        bool a0Fails;
        bool statusReadable;
        bool statusWriteFails;
        bool result;
        std::uint64_t a0After;
        std::uint64_t statusAfter;
    };
    // Bit 0x400000 is clear here, so a successful boot has to turn 0x10000003 into 0x10400003.
    const std::uint64_t status = 0x10000003;
    const std::uint64_t a0 = 0x1234;
    // Both rows with a failing Status expect a0 to be all ones although the result is false: the
    // a0 write comes first and is not undone.
    const Case cases[] = {
        {"uhi", 0x1000000, false, true, false, true, ~std::uint64_t{0}, status | 0x400000},
        // A failed a0 write is not reported.
        {"a0 fails", 0x1000000, true, true, false, true, a0, status | 0x400000},
        {"status unreadable", 0x1000000, false, false, false, false, ~std::uint64_t{0}, status},
        {"status unwritable", 0x1000000, false, true, true, false, ~std::uint64_t{0}, status},
        {"none", 0, false, true, false, false, a0, status},
        {"mips64", 0x2000000, false, true, false, false, a0, status},
        {"uhi with an ASE bit", 0x1000008, false, true, false, false, a0, status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mips_stop_host_model host;
        host.registers[mips_stop::kRegisterA0] = a0;
        host.registers[mips_stop::kRegisterStatus] = status;
        if (c.a0Fails) {
            host.failing.insert(mips_stop::kRegisterA0);
        }
        if (!c.statusReadable) {
            // Unreadable but kept, so that the test sees it was not written.
            host.failing.insert(mips_stop::kRegisterStatus);
        }
        if (c.statusWriteFails) {
            host.unwritable.insert(mips_stop::kRegisterStatus);
        }
        EXPECT_EQ(mips_stop::ApplyBootMode(c.mode, host), c.result);
        EXPECT_EQ(host.registers[mips_stop::kRegisterA0], c.a0After);
        EXPECT_EQ(host.registers[mips_stop::kRegisterStatus], c.statusAfter);
        // Other modes are turned down before the first access, even 0x1000008, which differs from
        // the UHI mode by one low bit.
        if (c.mode != 0x1000000) {
            EXPECT_TRUE(host.log.empty());
        }
    }
}

} // namespace
