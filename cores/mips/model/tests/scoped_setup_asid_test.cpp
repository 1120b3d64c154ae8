/*
 * Checks a guard object that sets the address space ID for one memory access and puts the register
 * back when its scope ends. The constructor picks the ASID from the caller's value or the current
 * register, writes the choice back through the reference it was given, and changes the register
 * only when it has to. The memory type and the core's Config registers decide between EntryHi,
 * guest EntryHi and the MMID register. Other memory types, failed accesses, a failing restore and
 * 64-bit registers are covered as well.
 */
#include "cores/mips/model/scoped_setup_asid.h"

#include "cores/mips/model/tests/support/fake_memory_target.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using memory_testing::fake_core;
using memory_testing::target_state;
namespace reg = mips_memory::reg;

struct asid_fixture {
    target_state state;
    fake_core core{state};
    asid_fixture() {
        state.registers[reg::entry_hi] = 0x80001234u; // VPN2 and ASID 0x234
        state.registers[reg::guest_entry_hi] = 0x00400177u;
        state.registers[reg::mmid] = 0xABCDEFu;
    }
};

TEST(ScopedSetupAsid, ChoosesValueAndRestoresEntryHi) {
    struct row {
        std::uint8_t type;
        // 0xFFFFFFFF takes the ASID already in the register. Other values are cut to the ASID
        // width: 0x105 becomes 0x05 with 8 bits and stays 0x105 with the wide field.
        std::uint32_t asid_in;
        // Replaces a given ASID by the current one, so 0x5 becomes 0x34, but not when the value is
        // negative as a signed number: 0x80000001 is kept and cut to 0x01.
        bool use_current;
        bool wide_asid; // Config4.AE
        std::uint32_t asid_out;
        std::uint32_t written; // EntryHi during the access; 0 when not written
        std::uint32_t index;
    };
    const row rows[] = {
        {0, 0xFFFFFFFFu, false, false, 0x34, 0, reg::entry_hi},
        {0, 0xFFFFFFFFu, false, true, 0x234, 0, reg::entry_hi},
        {0, 0x5, true, false, 0x34, 0, reg::entry_hi},
        {0, 0x105, false, false, 0x05, 0x05, reg::entry_hi},
        {5, 0x105, false, true, 0x105, 0x105, reg::entry_hi},
        {4, 0x80000001u, true, false, 0x01, 0x01, reg::entry_hi}, // negative: not replaced
        {9, 0x42, false, false, 0x42, 0x42, reg::guest_entry_hi},
        {10, 0xFFFFFFFFu, false, false, 0x77, 0, reg::guest_entry_hi},
    };
    for (const row& r : rows) {
        asid_fixture f;
        f.core.settings().mips.use_current_asid = r.use_current;
        if (r.wide_asid) {
            // Set for the core and the guest alike, so the width is the same whichever EntryHi a
            // row uses.
            f.core.configs[4] = 1u << 28;
            f.state.registers[reg::guest_config4] = 1u << 28;
        }
        const std::uint32_t before = f.state.registers[r.index];
        std::uint32_t asid = r.asid_in;
        {
            scoped_setup_asid scope(0, r.type, asid, f.core);
            EXPECT_EQ(asid, r.asid_out) << int(r.type) << " " << r.asid_in;
            if (r.written != 0) {
                EXPECT_EQ(f.state.registers[r.index], r.written);
            } else {
                // When the current ASID is used, the register already holds it and must not be
                // written at all.
                EXPECT_TRUE(f.state.register_writes.empty());
            }
        }
        EXPECT_EQ(f.state.registers[r.index], before);
    }
}

TEST(ScopedSetupAsid, OtherMemoryTypesTouchNothing) {
    for (std::uint8_t type : {1, 2, 3, 8, 11, 16, 31, 32, 64}) {
        asid_fixture f;
        std::uint32_t asid = 7;
        { scoped_setup_asid scope(0, type, asid, f.core); }
        // For these types the caller's ASID must come back unchanged as well.
        EXPECT_EQ(asid, 7u);
        EXPECT_TRUE(f.state.register_writes.empty());
    }
}

TEST(ScopedSetupAsid, MmidCoresUseTheMmidRegister) {
    asid_fixture f;
    // Bit 17 of Config5 says that the core uses MMIDs in place of ASIDs.
    f.core.configs[5] = 1u << 17;
    std::uint32_t asid = 0x1234;
    {
        scoped_setup_asid scope(0, 0, asid, f.core);
        // Not cut to 8 or 10 bits as an ASID would be.
        EXPECT_EQ(asid, 0x1234u);
        EXPECT_EQ(f.state.registers[reg::mmid], 0x1234u);
    }
    EXPECT_EQ(f.state.registers[reg::mmid], 0xABCDEFu);
    EXPECT_EQ(f.state.registers[reg::entry_hi], 0x80001234u);

    asid = 0xFFFFFFFFu;
    {
        scoped_setup_asid scope(0, 0, asid, f.core);
        EXPECT_EQ(asid, 0xABCDEFu);
    }
}

TEST(ScopedSetupAsid, RestoredWhenTheAccessFailsAndRestoreFailureSwallowed) {
    asid_fixture f;
    std::uint32_t asid = 3;
    try {
        scoped_setup_asid scope(0, 0, asid, f.core);
        // Unwinding destroys the guard before the handler runs, so the register must already be
        // restored there.
        throw std::runtime_error("access failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(f.state.registers[reg::entry_hi], 0x80001234u);

    asid = 3;
    {
        scoped_setup_asid scope(0, 0, asid, f.core);
        // Set after the constructor's own write, so only the restoring write fails. That happens
        // in a destructor, where an escaping exception would end the program.
        f.state.fail_register_write = static_cast<int>(reg::entry_hi);
    }
    // The access's value is still there, which shows that the restore was tried and failed.
    EXPECT_EQ(f.state.registers[reg::entry_hi], 3u);
}

} // namespace

namespace {

TEST(ScopedSetupAsid, KeepsTheWholeRegisterOfA64BitCore) {
    struct row {
        std::uint8_t type;
        std::uint32_t index;
        bool mmid;
    };
    const row rows[] = {
        {0, reg::entry_hi, false},
        {9, reg::guest_entry_hi, false},
        {5, reg::mmid, true},
    };
    for (const row& r : rows) {
        asid_fixture f;
        if (r.mmid) {
            f.core.configs[5] = 1u << 17;
        }
        // xkseg, VPN2 above bit 31, ASID 0x34.
        f.core.write_register64(0, r.index, 0xC000001280001234ull);
        f.state.register_writes.clear();
        std::uint32_t asid = 0x77;
        {
            scoped_setup_asid scope(0, r.type, asid, f.core);
            // VPN2 is 0 across the whole register while the access is made.
            EXPECT_EQ(f.core.read_register64(0, r.index), 0x77u) << int(r.type);
        }
        // A save and restore through 32 bits would lose the upper half, 0xC0000012.
        EXPECT_EQ(f.core.read_register64(0, r.index), 0xC000001280001234ull) << int(r.type);
    }
}

} // namespace
