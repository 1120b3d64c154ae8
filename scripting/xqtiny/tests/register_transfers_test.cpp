/*
 * These tests run the register transfer calls of `tiny` against a model probe that holds register
 * values in memory and counts indexed reads and writes. A test usually seeds registers with Set,
 * makes one call, then compares Value and the counters, so both the result and the amount of probe
 * traffic are fixed. The model can also keep chosen bits fixed or fail after a given number of
 * transfers, which shows what is left in the registers after an error.
 */
#include "scripting/xqtiny/register_transfers.h"

#include "library/mips_breakpoint_values.h"
#include "protocol/errors/error.h"
#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"

#include <gtest/gtest.h>

namespace {

using namespace Scripting::tiny_register;
using Scripting::TargetSelection;
using xqtiny_test::BoardOf;
using xqtiny_test::MipsCore;
using xqtiny_test::TinyOnModel;

// The board below has a single core, and this all-zero selection is the one used to reach it.
const TargetSelection core{0, 0, 0, 0};

bsp::LegacyBoardTable Board() {
    return BoardOf({{MipsCore(0x00019300, 0, {0x80008482, 0x80000000, 0x80000000, 0})}});
}

using xqtiny_test::ErrorOf;

TEST(RegisterTransfersTest, HardwareProbesNeedFirmwareThatHandlesTriggerRegisters) {
    struct Case {
        const char* identifier;
        std::array<std::uint32_t, 4> firmware;
        std::string error;
    };
    const Case cases[] = {
        {"ZA-zez 00042",
         {5, 6, 9, 9},
         "Please upgrade your ZA-zez to version 5.7.0.0 or above (current version is 5.6.9.9) "
         "to use hardware breakpoints"},
        {"ZA-zez 00042", {5, 7, 0, 0}, "no error"},
        {"ZA-zez 00042", {6, 0, 0, 0}, "no error"},
        {"Simulator sim", {0, 0, 0, 0}, "no error"},
        {"Quillbox 127.0.0.1", {1, 0, 0, 0}, "no error"},
    };
    for (const Case& c : cases) {
        TinyOnModel t(c.identifier, Board(), c.firmware);
        t.probe().Set(ejtag_ibs, 0x1234);
        EXPECT_EQ(ErrorOf([&] { t.tiny.CheckTriggerFirmware(); }), c.error) << c.identifier;
        // Taken after CheckTriggerFirmware, so the difference below counts the reads of
        // ReadRegisterChecked alone.
        const int reads = t.probe().indexReads;
        EXPECT_EQ(ErrorOf([&] { t.tiny.ReadRegisterChecked(core, ejtag_ibs); }), c.error);
        // Refused before the register is touched.
        EXPECT_EQ(t.probe().indexReads, reads + (c.error == "no error" ? 1 : 0));
    }
}

TEST(RegisterTransfersTest, RegistersMoveByIdUnderTheTargetsAbi) {
    TinyOnModel t("Simulator sim", Board());
    t.tiny.WriteRegisters(core, {pc, debug}, {std::uint32_t{0x80001000}, std::uint32_t{0x4000}});
    EXPECT_EQ(t.tiny.ReadRegister(core, pc).to_uint64(), 0x80001000u);
    // Asked for in the reverse of the order written, because values must come back in the order of
    // the ids.
    const std::vector<integer_variant> values = t.tiny.ReadRegisters(core, {debug, pc});
    EXPECT_EQ(values.at(0).to_uint64(), 0x4000u);
    EXPECT_EQ(values.at(1).to_uint64(), 0x80001000u);
    // Two ids with one value must be refused before the first write. A check made too late would
    // leave 1 in pc, so pc is read again afterwards.
    EXPECT_THROW(t.tiny.WriteRegisters(core, {pc, debug}, {std::uint32_t{1}}),
                 Scripting::InvalidArgError);
    EXPECT_EQ(t.probe().Value(pc), 0x80001000u);
}

TEST(RegisterTransfersTest, TriggerActionsChangeOnlyTheirField) {
    TinyOnModel t("Simulator sim", Board());
    // Starting from all ones makes a bit that is cleared by mistake show up in the comparison.
    t.probe().Set(drseg_ibp0_1_action, 0xFFFFFFFF);
    t.tiny.SetTriggerAction(core, drseg_ibp0_1_action, 1, 3);
    const BreakpointActionChange set = BreakpointActionUpdate(drseg_ibp0_1_action, 1, 3);
    EXPECT_EQ(t.probe().Value(set.register_index), (0xFFFFFFFFu & set.clear_mask) | set.set_bits);

    t.probe().Set(traceibpc, 0xFFFFFFFF);
    t.tiny.ClearTriggerAction(core, traceibpc, 2);
    const BreakpointActionChange clear = BreakpointActionUpdate(traceibpc, 2, 0);
    EXPECT_EQ(t.probe().Value(clear.register_index), 0xFFFFFFFFu & clear.clear_mask);
}

TEST(RegisterTransfersTest, GuestCapableTriggersAreFoundAndTheRegistersKeepTheirValues) {
    TinyOnModel t("ZA-zez 00042", Board(), {5, 7, 0, 0});
    auto& probe = t.probe();
    EXPECT_EQ(t.tiny.ProbeGuestCapableTriggers(core, {0, 0}), 0u);
    EXPECT_EQ(probe.indexReads + probe.indexWrites, 0);

    probe.Set(ejtag_ibasid0, 0x11);
    probe.Set(ejtag_ibasid0 + 1, 0x22);
    probe.Set(ejtag_dbasid0, 0x33);
    // With bit 23 held fixed, a mark written there does not take, so this trigger must be reported
    // as not guest capable.
    probe.fixedBits[ejtag_ibasid0] = 1u << 23;
    // Instruction triggers report from bit 0 and data triggers from bit 16. Here instruction
    // trigger 0 drops out, trigger 1 gives 0b10 and data trigger 0 gives 1 << 16.
    EXPECT_EQ(t.tiny.ProbeGuestCapableTriggers(core, {2, 1}), 0b10u | (1u << 16));
    EXPECT_EQ(probe.Value(ejtag_ibasid0), 0x11u);
    EXPECT_EQ(probe.Value(ejtag_ibasid0 + 1), 0x22u);
    EXPECT_EQ(probe.Value(ejtag_dbasid0), 0x33u);
}

// When the read-back fails the marked values must not stay in the trigger registers.
TEST(RegisterTransfersTest, AFailedReadBackRestoresTheTriggerRegisters) {
    TinyOnModel t("ZA-zez 00042", Board(), {5, 7, 0, 0});
    auto& probe = t.probe();
    probe.Set(ejtag_ibasid0, 0x11);
    probe.Set(ejtag_ibasid0 + 1, 0x22);
    // One read succeeds, the one that saves the old values, and the read-back after marking fails.
    probe.readsBeforeFailure = 1;
    EXPECT_THROW(t.tiny.ProbeGuestCapableTriggers(core, {2, 0}), Nail::Error::any);
    EXPECT_EQ(probe.Value(ejtag_ibasid0), 0x11u);
    EXPECT_EQ(probe.Value(ejtag_ibasid0 + 1), 0x22u);
    // Two writes for two registers: one transfer marks both and one puts both back.
    EXPECT_EQ(probe.indexWrites, 2);

    // A marking write that fails part-way is undone as well.
    probe.readsBeforeFailure = -1;
    probe.writesBeforeFailure = 0;
    EXPECT_THROW(t.tiny.ProbeGuestCapableTriggers(core, {2, 0}), Nail::Error::any);
    EXPECT_EQ(probe.Value(ejtag_ibasid0), 0x11u);
}

TEST(RegisterTransfersTest, FlagMasksHitsAndBreakStatus) {
    TinyOnModel t("ZA-zez 00042", Board(), {5, 7, 0, 0});
    auto& probe = t.probe();
    probe.Set(ejtag_ibc0, 0);
    // Bit 6 is the flag. Instruction trigger 2 gives bit 2 of the mask and data trigger 1 gives
    // bit 17; the extra bit 0 set in the data register has no effect.
    probe.Set(ejtag_ibc0 + 2, 1u << 6);
    probe.Set(ejtag_dbc0 + 1, (1u << 6) | 1u);
    EXPECT_EQ(t.tiny.ReadTriggerFlagMask(core, {3, 2}), 0b100u | (0b10u << 16));
    EXPECT_EQ(t.tiny.ReadTriggerFlagMask(core, {0, 0}), 0u);

    probe.Set(ejtag_ibs, 0x12008005);
    probe.Set(ejtag_dbs, 0x0300FFFF);
    // The last argument picks the status word. Bit 1 is clear in ibs but set in dbs, and bit 14
    // the other way round, so reading the wrong word would fail one of these checks.
    EXPECT_TRUE(t.tiny.TriggerHit(core, 2, 1));
    EXPECT_FALSE(t.tiny.TriggerHit(core, 1, 1));
    EXPECT_TRUE(t.tiny.TriggerHit(core, 14, 2));
    t.tiny.ClearBreakStatus(core);
    // The low 15 bits are cleared and bit 15 upwards is kept: 0x12008005 becomes 0x12008000.
    EXPECT_EQ(probe.Value(ejtag_ibs), 0x12008000u);
    EXPECT_EQ(probe.Value(ejtag_dbs), 0x03008000u);

    // Other probe kinds leave the status alone.
    TinyOnModel simulator("Simulator sim", Board());
    simulator.probe().Set(ejtag_ibs, 0x7FFF);
    simulator.tiny.ClearBreakStatus(core);
    EXPECT_EQ(simulator.probe().Value(ejtag_ibs), 0x7FFFu);
    EXPECT_EQ(simulator.probe().indexReads + simulator.probe().indexWrites, 0);
}

} // namespace
