// The MIPS triggers over the debug-register stand-in: every setting written through the register
// images and read back from the stand-in's registers, the errors of the settings a kind lacks,
// enabling with the three action-register schemes (read back from the thread's comms), pass
// counts, the complex-trigger state against the choices the accessor detects, hit tests and
// suspension. The threads are real MIPS32 and MIPS64 threads over the model comms; the
// comparators' registers are the stand-in's.

#include "debug/breakpoints/mips/mips_trigger_impl.h"

#include "debug/breakpoints/mips/tests/mips_trigger_bench.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace mips_triggers;
using mips_trigger_test::bench;
using mips_trigger_test::Profile;
using mips_trigger_test::scheme;
namespace reg = drseg::bp_register;

// Keys of the action registers in the thread's comms, by scheme: one register per kind for the
// trace and iflowtrace schemes, and one per two comparators for pairs. Instruction comparator 3 is
// therefore looked up in kIbp23 and data comparator 1 in kDbp01.
constexpr std::uint32_t kTraceIbpc = 223;
constexpr std::uint32_t kTraceDbpc = 255;
constexpr std::uint32_t kIflowIt = 924;
constexpr std::uint32_t kIflowDt = 925;
constexpr std::uint32_t kIbp01 = 7702;
constexpr std::uint32_t kIbp23 = 7705;
constexpr std::uint32_t kDbp01 = 7703;

// The two enables of a control image. Action 0 enables through BE; the other actions in the
// enabling table below go through TE.
constexpr std::uint64_t kBe = 1u << 0;
constexpr std::uint64_t kTe = 1u << 2;
// Turns an expected exception into text that one EXPECT_EQ can compare. Only std::runtime_error
// and what derives from it is caught; another exception type leaves the helper and fails the test.
std::string Raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing raised";
}

// ---- Settings through the register images ----

// Each setting, written with writeRegisters, reaches its bits of its register of comparator 1
// and only those; its getter answers it back. Both widths, both kinds where the kind has it.
TEST(MipsTrigger, EverySettingReachesItsRegisterBitsAndReadsBack) {
    struct setting {
        const char* name;
        bool code;
        bool data;
        std::function<void(MipsTrigger&)> set;
        // Called before writeRegisters, so it answers from the trigger's images. The pass count
        // row returns a constant instead, because that getter reads the core's counter, which has
        // not been written at that point.
        std::function<std::uint64_t(MipsTrigger&)> get;
        // What the getter answers, which can differ from what was set: an ASID of 0x1AB is cut to
        // its low eight bits and read back as 0xAB, and a TC of 0x105 as 5.
        std::uint64_t answer;
        // Register 0 of the kind's row; code first, then data.
        IDXMIPS codeRegister;
        // Rows whose kind lacks the setting hold 0 here or in codeRegister; the kind flags keep
        // that 0 from being used as a register id.
        IDXMIPS dataRegister;
        // The bits the setting may change. Bits outside the mask must keep the value read before
        // the trigger was made; bits inside it must equal the expected ones.
        std::uint64_t mask;
        std::uint64_t bits;
    };
    for (const bool wide : {false, true}) {
        // The 64-bit case uses the sign-extended form of the same 32-bit address, so that the
        // upper half of the register is checked as well.
        const std::uint64_t address = wide ? 0xFFFFFFFF80001234ull : 0x80001234u;
        // The data range field moves with the layout: range 1 is bit 32 of a wide control register
        // and bit 8 of a narrow one.
        const unsigned dataRange = wide ? 32 : 8;
        // Value lanes are eight on a wide core and four on a narrow one, so 0x1FF is cut to 0xFF
        // or 0xF. The row's mask spans bits 4 to 11 in both layouts, so the narrow case also
        // demands that bits 8 to 11 read 0.
        const std::uint64_t vmaskLow = wide ? 0xFFu : 0xFu;
        const std::vector<setting> settings = {
            {"address", true, true, [&](MipsTrigger& t) { t.setAddrOffset(address); },
             [](MipsTrigger& t) { return t.getAddrOffset(); }, address, reg::ejtag_iba0,
             reg::ejtag_dba0, ~0ull, address},
            {"mask", true, true, [](MipsTrigger& t) { t.setAddrMask(0xFFF); },
             [](MipsTrigger& t) { return t.getAddrMask(); }, 0xFFF, reg::ejtag_ibm0,
             reg::ejtag_dbm0, ~0ull, 0xFFF},
            {"asid", true, true, [](MipsTrigger& t) { t.setAsid(0x1AB); },
             [](MipsTrigger& t) { return std::uint64_t(t.getAsid()); }, 0xAB, reg::ejtag_ibasid0,
             reg::ejtag_dbasid0, 0xFFFFFFFF, 0xAB},
            {"asid used", true, true, [](MipsTrigger& t) { t.setAsidUsed(true); },
             [](MipsTrigger& t) { return std::uint64_t(t.isAsidUsed()); }, 1, reg::ejtag_ibc0,
             reg::ejtag_dbc0, 1u << 23, 1u << 23},
            {"tc", true, true, [](MipsTrigger& t) { t.setTc(0x105); },
             [](MipsTrigger& t) { return std::uint64_t(t.getTc()); }, 5, reg::ejtag_ibc0,
             reg::ejtag_dbc0, 0xFF000000u, 0x05000000u},
            {"tc used", true, true, [](MipsTrigger& t) { t.setTcUsed(true); },
             [](MipsTrigger& t) { return std::uint64_t(t.isTcUsed()); }, 1, reg::ejtag_ibc0,
             reg::ejtag_dbc0, 1u << 22, 1u << 22},
            {"guest", true, true,
             [](MipsTrigger& t) {
                 // The guest fields share the ASID register: the flag is bit 23 and the id starts
                 // at bit 24, so guest 5 gives 0x05800000. The row's getter folds the flag into
                 // bit 8 of its answer, hence 0x105.
                 t.setGuestUsed(true);
                 t.setGuest(5);
             },
             [](MipsTrigger& t) { return std::uint64_t(t.getGuest()) | (t.isGuestUsed() << 8); },
             0x105, reg::ejtag_ibasid0, reg::ejtag_dbasid0, 0xFF800000u, 0x05800000u},
            {"range", true, false, [](MipsTrigger& t) { t.setMaskRange(2); },
             [](MipsTrigger& t) { return std::uint64_t(t.getMaskRange()); }, 2, reg::ejtag_ibc0, 0,
             0x30, 0x30},
            {"data range", false, true, [](MipsTrigger& t) { t.setMaskRange(1); },
             [](MipsTrigger& t) { return std::uint64_t(t.getMaskRange()); }, 1, 0, reg::ejtag_dbc0,
             3ull << dataRange, 1ull << dataRange},
            {"value", false, true, [](MipsTrigger& t) { t.setDataValue(0x123456789ABCDEF0ull); },
             [](MipsTrigger& t) { return t.getDataValue(); },
             wide ? 0x123456789ABCDEF0ull : 0x9ABCDEF0u, 0, reg::ejtag_dbv0, ~0ull,
             wide ? 0x123456789ABCDEF0ull : 0x9ABCDEF0u},
            {"value lanes", false, true, [](MipsTrigger& t) { t.setVmask(0x1FF); },
             [](MipsTrigger& t) { return std::uint64_t(t.getVmask()); }, vmaskLow, 0,
             reg::ejtag_dbc0, 0xFFu << 4, vmaskLow << 4},
            {"high value lanes", false, true, [](MipsTrigger& t) { t.setVmaskHigh(0x3); },
             [](MipsTrigger& t) { return std::uint64_t(t.getVmaskHigh()); }, 3, 0, reg::ejtag_dbc0,
             0xFFu << 14, 3u << 14},
            {"invert", false, true, [](MipsTrigger& t) { t.setInvert(true); },
             [](MipsTrigger& t) { return std::uint64_t(t.isInvert()); }, 1, 0, reg::ejtag_dbc0, 2,
             2},
            {"stores only", false, true, [](MipsTrigger& t) { t.setCycle(2); },
             [](MipsTrigger& t) { return std::uint64_t(t.getCycle()); }, 0, 0, reg::ejtag_dbc0,
             3u << 12, 1u << 12},
            {"qualified", true, true, [](MipsTrigger& t) { t.setQualified(true); },
             [](MipsTrigger& t) { return std::uint64_t(t.isQualified()); }, 1, reg::ejtag_ibcc0,
             reg::ejtag_dbcc0, 1u << 4, 1u << 4},
            {"primed index", true, true,
             [](MipsTrigger& t) {
                 // The index is cut to four bits, so 0x13 is stored as 3 in bits 10 to 13. The
                 // answer is 0x13 again only because the getter adds the primed flag as bit 4.
                 t.setPrimed(true);
                 t.setPrimedIndex(0x13);
             },
             [](MipsTrigger& t) { return std::uint64_t(t.getPrimedIndex()) | (t.isPrimed() << 4); },
             0x13, reg::ejtag_ibcc0, reg::ejtag_dbcc0, 0xFu << 10, 3u << 10},
            {"tuple", true, false, [](MipsTrigger& t) { t.setTuple(true); },
             [](MipsTrigger& t) { return std::uint64_t(t.isTuple()); }, 1, reg::ejtag_ibcc0, 0,
             1u << 9, 1u << 9},
            {"data tuple", false, true, [](MipsTrigger& t) { t.setTuple(true); },
             [](MipsTrigger& t) { return std::uint64_t(t.isTuple()); }, 1, 0, reg::ejtag_dbcc0,
             1u << 15, 1u << 15},
            {"pass count", true, true, [](MipsTrigger& t) { t.setPassCount(7); },
             [](MipsTrigger&) { return std::uint64_t(7); }, 7, reg::ejtag_ibpc0, reg::ejtag_dbpc0,
             ~0ull, 7},
        };
        for (const setting& s : settings) {
            for (const bool isData : {false, true}) {
                if (!(isData ? s.data : s.code)) {
                    continue;
                }
                SCOPED_TRACE(std::string(s.name) + (isData ? " data" : " code") +
                             (wide ? " 64" : " 32"));
                // A fresh core for each row and kind, so that bits left by one setting cannot make
                // another row pass.
                bench b(Profile(wide));
                // The rows name the register of comparator 0; the ids of the following comparators
                // are consecutive, so adding 1 gives comparator 1.
                const IDXMIPS id = (isData ? s.dataRegister : s.codeRegister) + 1;
                const std::uint64_t before = b.model->value(id);
                const auto trigger = b.trigger(isData, 1);
                s.set(*trigger);
                EXPECT_EQ(s.get(*trigger), s.answer);
                EXPECT_TRUE(trigger->writeRegisters());
                const std::uint64_t after = b.model->value(id);
                EXPECT_EQ(after & s.mask, s.bits & s.mask);
                EXPECT_EQ(after & ~s.mask, before & ~s.mask);
                // Comparator 0 was not touched.
                EXPECT_EQ(b.model->value(id - 1), 0u);
            }
        }
    }
}

// A new trigger starts from the control and complex control registers the core holds; every
// other image is 0 until set, and only BE read from the core makes it enabled.
TEST(MipsTrigger, ANewTriggerStartsFromTheCoresControlRegisters) {
    for (const bool wide : {false, true}) {
        bench b(Profile(wide));
        // Set before the trigger is made, because the control images are taken at construction.
        // The complex value 0x8010 is bit 15, the tuple bit of a data trigger, and bit 4,
        // qualified; both getters must see them without a setter having run.
        b.model->set(reg::ejtag_dbc0 + 2, 0x00C01001u | kBe);
        b.model->set(reg::ejtag_dbcc0 + 2, 0x8010);
        b.model->set(reg::ejtag_dba0 + 2, 0x80002000);
        const auto enabled = b.trigger(true, 2);
        const auto images = bench::images(*enabled);
        EXPECT_EQ(images[kControlImage], 0x00C01001u | kBe);
        EXPECT_EQ(images[kComplexImage], 0x8010u);
        // The core holds 0x80002000 here, so a zero image shows that the address was not loaded
        // from it.
        EXPECT_EQ(images[kAddressImage], 0u);
        EXPECT_TRUE(enabled->isEnable());
        EXPECT_TRUE(enabled->isQualified());
        EXPECT_TRUE(enabled->isTuple());
        const auto plain = b.trigger(false, 0);
        EXPECT_FALSE(plain->isEnable());
        EXPECT_EQ(plain->getAddrOffset(), 0u);
        EXPECT_EQ(plain->getAddrMask(), 0u);
    }
    // Without the complex block the complex control register is not read.
    bench plain(Profile(false, false));
    // Bit 4 would show up as qualified if the register were loaded. The zero image and the read
    // log are both checked, since a read whose value was dropped would leave the image at 0 too.
    plain.model->set(reg::ejtag_ibcc0, 0x10);
    const auto trigger = plain.trigger(false, 0);
    EXPECT_EQ(bench::images(*trigger)[kComplexImage], 0u);
    for (const IDXMIPS id : plain.model->ids_of("read")) {
        EXPECT_NE(id, reg::ejtag_ibcc0);
    }
}

TEST(MipsTrigger, MaskRangeAndCycleFollowTheirBits) {
    bench b(Profile(true));
    const auto code = b.trigger(false, 0);
    const auto data = b.trigger(true, 0);
    for (const auto& trigger : {code, data}) {
        // The order matters: 0 follows 2, so it must read back as 0 although a bit of range 2
        // stays behind. The unlisted range 7 is taken as range 1.
        for (const int range : {1, 2, 0, 7}) {
            trigger->setMaskRange(range);
            EXPECT_EQ(trigger->getMaskRange(), range == 7 ? 1 : range);
        }
    }
    // Range 0 keeps the range-mode bit.
    code->setMaskRange(2);
    // Range 2 sets bits 4 and 5 of an instruction control image, 0x30. Range 0 then clears bit 4
    // and leaves 0x20.
    code->setMaskRange(0);
    EXPECT_EQ(bench::images(*code)[kControlImage] & 0x30, 0x20u);
    struct cycle_case {
        int cycle;
        std::uint64_t bits;
        // A refused cycle throws, but only after the image has changed: both cycle bits are left
        // set, so the image after a refusal is not the one from before the call.
        bool refused;
    } cases[] = {{1, 1u << 13, false},
                 {2, 1u << 12, false},
                 {3, 0, false},
                 {0, 3u << 12, true},
                 {4, 3u << 12, true}};
    for (const cycle_case& c : cases) {
        SCOPED_TRACE(c.cycle);
        // Cycle 3 clears both bits, which gives each case the same starting point whatever the
        // previous one left.
        data->setCycle(3);
        EXPECT_EQ(Raised([&] { data->setCycle(c.cycle); }),
                  c.refused ? kInvalidCycle : "nothing raised");
        EXPECT_EQ(bench::images(*data)[kControlImage] & (3u << 12), c.bits);
        // The getter answers 0 for each of these cycles, so the image bits above are what tells
        // them apart.
        EXPECT_EQ(data->getCycle(), 0);
    }
    // On an instruction trigger cycle 0 is accepted and does nothing, while cycle 1 is refused;
    // unlike on a data trigger, the refusal leaves the images as they were.
    const auto before = bench::images(*code);
    code->setCycle(0);
    EXPECT_EQ(Raised([&] { code->setCycle(1); }), kInvalidCycle);
    EXPECT_EQ(bench::images(*code), before);
}

// Setters change only their own bits: TC keeps bits 32 to 34 of a 64-bit control image, the
// narrow lane field keeps everything beside bits 7:4.
TEST(MipsTrigger, SettersKeepTheBitsTheyDoNotName) {
    bench wide(Profile(true));
    wide.model->set(reg::ejtag_dbc0, 0x700000000ull);
    const auto data = wide.trigger(true, 0);
    // 200 is above 127, so its top bit lands in bit 31. Shifted as a signed 32-bit value it would
    // spread ones over bits 32 and up; the expected image is 0x7C8000000, with the upper three
    // bits kept.
    data->setTc(200);
    EXPECT_EQ(bench::images(*data)[kControlImage], 0x700000000ull | (200ull << 24));
    EXPECT_TRUE(data->isRangeCapable());

    bench narrow(Profile(false));
    // All bits but the lane field are set, so a setter that reaches too far shows up when it
    // clears. 0x1FF must fill just bits 4 to 7, giving 0xFFFFFFFF, and 0 must bring back
    // 0xFFFFFF0F.
    narrow.model->set(reg::ejtag_dbc0, 0xFFFFFF0Fu);
    const auto lanes = narrow.trigger(true, 0);
    lanes->setVmask(0x1FF);
    EXPECT_EQ(bench::images(*lanes)[kControlImage], 0xFFFFFFFFu);
    lanes->setVmask(0);
    EXPECT_EQ(bench::images(*lanes)[kControlImage], 0xFFFFFF0Fu);
    // The narrow layout's range-implemented bit is bit 10.
    EXPECT_TRUE(lanes->isRangeCapable());
    // Clearing comparator 1 takes its range bit away. The capability is asked of a trigger made
    // after the change, as the control image is taken at construction. Instruction comparators
    // have the bit at position 6 instead of 10.
    narrow.model->set(reg::ejtag_dbc0 + 1, 0);
    EXPECT_FALSE(narrow.trigger(true, 1)->isRangeCapable());
    narrow.model->set(reg::ejtag_ibc0, 1u << 6);
    EXPECT_TRUE(narrow.trigger(false, 0)->isRangeCapable());
    EXPECT_FALSE(narrow.trigger(false, 1)->isRangeCapable());
}

// Every data-only setting of an instruction trigger throws its text and changes no image.
TEST(MipsTrigger, AnInstructionTriggerRefusesTheDataSettings) {
    struct refusal {
        std::function<void(MipsTrigger&)> call;
        const char* text;
    };
    // Getters refuse as well as setters, and each group has its own text, which is compared
    // exactly.
    const std::vector<refusal> refusals = {
        {[](MipsTrigger& t) { t.getDataValue(); }, kNoDataValues},
        {[](MipsTrigger& t) { t.setDataValue(1); }, kNoDataValues},
        {[](MipsTrigger& t) { t.getDataValueSecond(); }, kNoDataValues},
        {[](MipsTrigger& t) { t.setDataValueSecond(1); }, kNoDataValues},
        {[](MipsTrigger& t) { t.getVmask(); }, kNoValueMask},
        {[](MipsTrigger& t) { t.setVmask(1); }, kNoValueMask},
        {[](MipsTrigger& t) { t.getVmaskHigh(); }, kNoValueMask},
        {[](MipsTrigger& t) { t.setVmaskHigh(1); }, kNoValueMask},
        {[](MipsTrigger& t) { t.getVmaskSecond(); }, kNoValueMask},
        {[](MipsTrigger& t) { t.setVmaskSecond(1); }, kNoValueMask},
        {[](MipsTrigger& t) { t.getAmask(); }, kNoAddressMask},
        {[](MipsTrigger& t) { t.setAmask(1); }, kNoAddressMask},
        {[](MipsTrigger& t) { t.isInvert(); }, kNoInvert},
        {[](MipsTrigger& t) { t.setInvert(true); }, kNoInvert},
    };
    for (const bool wide : {false, true}) {
        bench b(Profile(wide));
        // With the control bits set and an address in place, a refused setter that cleared
        // something before throwing would change the images.
        b.model->set(reg::ejtag_ibc0, 0xFFFFFFFF);
        const auto code = b.trigger(false, 0);
        code->setAddrOffset(0x80001000);
        const auto before = bench::images(*code);
        // The images are compared after each call, so a failure points to the call that caused it.
        for (const refusal& r : refusals) {
            EXPECT_EQ(Raised([&] { r.call(*code); }), r.text);
            EXPECT_EQ(bench::images(*code), before);
        }
        // The data trigger has them all.
        const auto data = b.trigger(true, 0);
        // The same calls pass on a data trigger, which shows that the kind of trigger decides the
        // refusal and not the arguments.
        for (const refusal& r : refusals) {
            EXPECT_EQ(Raised([&] { r.call(*data); }), "nothing raised");
        }
    }
}

TEST(MipsTrigger, TheSecondControlAndValueRegistersOfA64BitCoreWithMsa) {
    xq_testing::drseg_profile profile = Profile(true);
    // Set before the bench is built, since the config and the accessors are made from the profile
    // in its constructor.
    profile.msa = true;
    bench b(profile);
    const auto data = b.trigger(true, 0);
    // The address mask is cut to eight bits, 0xA5, and shares the second control register with the
    // second lane mask, which starts at bit 32: 0x3C and 0xA5 together read 0x3C000000A5.
    data->setAmask(0x1A5);
    data->setVmaskSecond(0x3C);
    data->setDataValueSecond(0x1122334455667788ull);
    EXPECT_EQ(data->getAmask(), 0xA5);
    EXPECT_EQ(data->getVmaskSecond(), 0x3C);
    data->writeRegisters();
    EXPECT_EQ(b.model->value(reg::ejtag_dbcs0), 0x3C000000A5ull);
    EXPECT_EQ(b.model->value(reg::ejtag_dbvs0), 0x1122334455667788ull);
}

// ---- Enabling and the action registers ----

TEST(MipsTrigger, EnablingSetsTheActionsEnablesAndTraceEntry) {
    struct action_case {
        const char* name;
        // In the pairs scheme an even comparator has the lower 16 bits of its register and an odd
        // one the upper. Action 12 on instruction comparator 0 turns 0xFFFF0002 into 0xFFFF0005
        // and keeps the neighbour's half; action 14 on comparator 3 puts 4 in the upper half.
        scheme actions;
        bool isData;
        std::int32_t index;
        int action;
        bool enable;
        // The action register the row watches. Under iflowtrace each comparator has one bit in it:
        // data comparator 4 has 0x10, which action 2 sets and action 3 clears, while 0x10000000 is
        // set in either case.
        std::uint32_t reg;
        std::uint64_t before;
        std::uint64_t after;
        // The enables expected in the control image, which must be right even where the action
        // register is left alone.
        std::uint64_t control;
    };
    // Under trace_bpc each comparator has a three-bit field: data comparator 1 has bits 3 to 5,
    // and action 2 stores 1 there, 0x08. A write also sets 0x30000000, so starting from 0 gives
    // 0x30000008. Breaking or disabling clears the field. Instruction comparator 9 has no field:
    // its register keeps 0x12345678, without even the two upper bits, yet the trigger still gets
    // TE.
    const action_case cases[] = {
        {"trace data 1 action 2", scheme::trace_bpc, true, 1, 2, true, kTraceDbpc, 0xFFFFFFFF,
         (0xFFFFFFFFu & ~0x38u) | 0x08u, kTe},
        {"trace data 1 action 2 from 0", scheme::trace_bpc, true, 1, 2, true, kTraceDbpc, 0,
         0x30000008, kTe},
        {"trace instruction 9 out of range", scheme::trace_bpc, false, 9, 2, true, kTraceIbpc,
         0x12345678, 0x12345678, kTe},
        {"trace disable", scheme::trace_bpc, false, 2, 0, false, kTraceIbpc, 0x1C0, 0x30000000, 0},
        {"trace break", scheme::trace_bpc, false, 0, 0, true, kTraceIbpc, 0x7, 0x30000000, kBe},
        {"iflowtrace data 4 action 2", scheme::iflowtrace, true, 4, 2, true, kIflowDt, 0,
         0x10000010, kTe},
        {"iflowtrace data 4 action 3", scheme::iflowtrace, true, 4, 3, true, kIflowDt, 0x10000010,
         0x10000000, kTe},
        {"iflowtrace instruction 14 trigger", scheme::iflowtrace, false, 14, 1, true, kIflowIt,
         0x4000, 0x10000000, kTe},
        {"pairs instruction 3 action 14", scheme::pairs, false, 3, 14, true, kIbp23, 0x00030000,
         0x00040000, kTe},
        {"pairs instruction 0 action 12", scheme::pairs, false, 0, 12, true, kIbp01, 0xFFFF0002,
         0xFFFF0005, kTe},
        {"pairs data 1 action 11", scheme::pairs, true, 1, 11, true, kDbp01, 0x00070000, 0x00060000,
         kTe},
        {"pairs data 1 action 13", scheme::pairs, true, 1, 13, true, kDbp01, 0, 0x00070000, kTe},
    };
    for (const action_case& c : cases) {
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (wide ? " 64" : " 32"));
            // Fifteen comparators of each kind, because the rows go up to index 14, beyond the
            // four that Profile() gives.
            xq_testing::drseg_profile profile = xq_testing::full_complex_profile(15, 15);
            profile.sixty_four = wide;
            profile.width = wide ? 8 : 4;
            bench b(profile, c.actions);
            // Seeded before enabling, because the entry is merged into what the register already
            // holds; the neighbouring bits in the expected value come from here.
            b.comms->registers[c.reg] = integer_variant::from_bytes(c.before, 4, false);
            const auto trigger = b.trigger(c.isData, c.index);
            // The action is chosen first, since enabling uses it to pick between BE and TE and to
            // build the trace entry.
            trigger->setAction(c.action);
            trigger->setEnable(c.enable);
            EXPECT_EQ(b.action(c.reg), c.after);
            // The action registers stay four bytes wide under a 64-bit thread too.
            EXPECT_EQ(b.comms->registers[c.reg].width(), 4u);
            EXPECT_EQ(bench::images(*trigger)[kControlImage] & (kBe | kTe), c.control);
            EXPECT_EQ(trigger->isEnable(), c.enable);
            // Nothing reached the comparator: the enables wait for writeRegisters.
            EXPECT_EQ(b.model->count_of("write"), 0u);
        }
    }
}

// An action outside the table changes neither the control image nor the core, yet the trigger
// counts as enabled; the instruction half of a tuple keeps its enables for action 1.
TEST(MipsTrigger, UnknownActionsAndTupleHalvesKeepTheirEnables) {
    bench b(Profile(false));
    b.comms->registers[kTraceIbpc] = integer_variant::from_bytes(0x55, 4, false);
    const auto trigger = b.trigger(false, 0);
    trigger->setAction(7);
    const auto before = bench::images(*trigger);
    // Making the trigger may already have used the comms; clearing here leaves just the calls of
    // setEnable to be checked.
    b.comms->ClearCalls();
    trigger->setEnable(true);
    EXPECT_TRUE(trigger->isEnable());
    EXPECT_EQ(bench::images(*trigger), before);
    EXPECT_TRUE(b.comms->calls.empty());
    EXPECT_EQ(b.action(kTraceIbpc), 0x55u);

    // Only the enables are held back for this half of a tuple. Its trace entry is still written:
    // the field of comparator 1 is cleared, taking 0x55 to 0x45, and 0x30000000 is added, giving
    // 0x30000045.
    const auto tuple = b.trigger(false, 1);
    tuple->setTuple(true);
    tuple->setAction(1);
    tuple->setEnable(true);
    EXPECT_EQ(bench::images(*tuple)[kControlImage] & (kBe | kTe), 0u);
    EXPECT_EQ(b.action(kTraceIbpc), 0x30000000u | (0x55u & ~0x38u));
}

// ---- Complex triggers and pass counts ----

TEST(MipsTrigger, TupleQualifierAndPrimingFollowTheCapabilities) {
    bench b(Profile(false));
    // The enables are put on the core first so that the trigger starts with both, and their
    // removal by setTuple can be seen.
    b.model->set(reg::ejtag_ibc0, kBe | kTe);
    const auto code = b.trigger(false, 0);
    code->setQualified(true);
    code->setPrimed(true);
    code->setPrimedIndex(5);
    code->setPassCount(9);
    // Joining a tuple comes last because it drops what was set before it: the enables,
    // qualification, priming with its index, and the pass count. Bit 9 is all that remains in the
    // complex image.
    code->setTuple(true);
    auto images = bench::images(*code);
    EXPECT_EQ(images[kControlImage] & (kBe | kTe), 0u);
    EXPECT_EQ(images[kComplexImage], 1u << 9);
    EXPECT_EQ(images[kPassCountImage], 0u);
    EXPECT_TRUE(code->isTuple());
    // Priming takes the trigger out of its tuple; unpriming zeroes the primed index.
    code->setPrimed(true);
    EXPECT_FALSE(code->isTuple());
    EXPECT_EQ(bench::images(*code)[kComplexImage], 0u);
    // A non-zero index is stored first, so that the 0 read after unpriming comes from the reset.
    code->setPrimedIndex(3);
    code->setPrimed(false);
    EXPECT_FALSE(code->isPrimed());
    EXPECT_EQ(code->getPrimedIndex(), 0);

    // The lists are the accessor's choices for the comparator.
    for (const bool isData : {false, true}) {
        const auto trigger = b.trigger(isData, 2);
        const drseg::breakpoint_accessor_impl& accessor = isData ? *b.data : *b.code;
        EXPECT_EQ(trigger->getTupleChoices(), (isData ? b.data : b.code)->tuple_choices(2));
        EXPECT_EQ(trigger->getQualifiedChoices(), (isData ? b.data : b.code)->qualified_choices(2));
        EXPECT_EQ(trigger->getPrimedChoices(), (isData ? b.data : b.code)->primed_choices(2));
        EXPECT_EQ(trigger->getPassCountLimit(), (isData ? b.data : b.code)->max_pass_count(2));
        EXPECT_TRUE(accessor.has_complex());
    }
    // Guards the comparisons above, which would also hold between two empty lists. For instruction
    // comparators an empty tuple list is the expected answer.
    EXPECT_FALSE(b.trigger(true, 2)->getTupleChoices().empty());
    EXPECT_FALSE(b.trigger(true, 2)->getQualifiedChoices().empty());
    EXPECT_FALSE(b.trigger(false, 2)->getPrimedChoices().empty());
    EXPECT_TRUE(b.trigger(false, 2)->getTupleChoices().empty());

    // Without the complex block nothing of it is kept, except a data trigger's tuple bit.
    bench plain(Profile(true, false));
    // The instruction counter holds 3, so a pass count of 0 below shows that it is not consulted
    // without the complex block.
    plain.model->set(reg::ejtag_ibpc0, 3);
    for (const bool isData : {false, true}) {
        const auto trigger = plain.trigger(isData, 0);
        const auto before = bench::images(*trigger);
        trigger->setQualified(true);
        trigger->setPrimed(true);
        trigger->setPrimedIndex(2);
        trigger->setPassCount(4);
        // None of the four setters throws or leaves a trace in the images; without the block they
        // are silently ignored.
        EXPECT_EQ(bench::images(*trigger), before);
        EXPECT_FALSE(trigger->isQualified());
        EXPECT_FALSE(trigger->isPrimed());
        EXPECT_EQ(trigger->getPrimedIndex(), 0);
        EXPECT_EQ(trigger->getPassCount(), 0);
        EXPECT_EQ(trigger->getPassCountLimit(), 0u);
        EXPECT_TRUE(trigger->getPrimedChoices().empty());
        // isTuple() answers false for both kinds, although the data trigger's image does keep bit
        // 15: the getter goes by the capability as well as the bit.
        trigger->setTuple(true);
        EXPECT_FALSE(trigger->isTuple());
        EXPECT_EQ(bench::images(*trigger)[kComplexImage], isData ? 1u << 15 : 0u);
    }
}

// The choice lists follow what the core's complex control registers let be written: every
// index of a fully writable field, the two of a field with only its lowest bit writable, the
// index the core holds where the field is not writable; four precondition bytes per register the
// priming field's writable bits allow.
TEST(MipsTrigger, TheChoiceListsFollowTheWritableFields) {
    struct lists {
        std::vector<int> tuple;
        std::vector<int> qualified;
        // Only the number of priming choices is compared, not their contents: 16 is four registers
        // of four bytes, 4 is a single register.
        std::size_t primed;
    };
    struct profile_case {
        const char* name;
        xq_testing::drseg_profile profile;
        lists code;
        lists data;
    };
    // The partial profile covers the narrower fields: tuple lists {0, 1} come from a field with
    // one writable bit, and the data list {1} from a field that cannot be written and holds 1.
    const profile_case cases[] = {
        {"full",
         xq_testing::full_complex_profile(4, 4),
         {{}, {0, 1, 2, 3}, 16},
         {{0, 1, 2, 3}, {0, 1, 2, 3}, 16}},
        {"partial", xq_testing::partial_fields_profile(4, 4), {{}, {0, 1}, 4}, {{0, 1}, {1}, 4}},
        {"none", xq_testing::no_complex_profile(4, 4), {{}, {}, 0}, {{}, {}, 0}},
    };
    for (const profile_case& c : cases) {
        SCOPED_TRACE(c.name);
        bench b(c.profile);
        for (const bool isData : {false, true}) {
            const lists& expected = isData ? c.data : c.code;
            // The expected lists are the same for each index, so a comparator's own index is among
            // its choices in the full profile.
            for (std::int32_t index = 0; index < 4; ++index) {
                const auto trigger = b.trigger(isData, index);
                EXPECT_EQ(trigger->getTupleChoices(), expected.tuple);
                EXPECT_EQ(trigger->getQualifiedChoices(), expected.qualified);
                EXPECT_EQ(trigger->getPrimedChoices().size(), expected.primed);
            }
        }
    }
}

// A count of -1 fills the whole register: sixty-four ones on a wide core, thirty-two on a narrow
// one. The later 6 and 2 differ so that the image and the live counter cannot be confused.
TEST(MipsTrigger, PassCountsAreWrittenSignExtendedAndReadLive) {
    for (const bool wide : {false, true}) {
        bench b(Profile(wide));
        const auto trigger = b.trigger(true, 3);
        trigger->setPassCount(-1);
        EXPECT_EQ(bench::images(*trigger)[kPassCountImage],
                  wide ? 0xFFFFFFFFFFFFFFFFull : 0xFFFFFFFFu);
        trigger->setPassCount(6);
        trigger->writeRegisters();
        EXPECT_EQ(b.model->value(reg::ejtag_dbpc0 + 3), 6u);
        // The core counts down; the getter reads the counter, not the image.
        b.model->set(reg::ejtag_dbpc0 + 3, 2);
        EXPECT_EQ(trigger->getPassCount(), 2);
        EXPECT_EQ(bench::images(*trigger)[kPassCountImage], 6u);
    }
}

// ---- Hits, suspension, the ISA bit ----

TEST(MipsTrigger, OnlyABreakTriggersHitIsTakenAndClearedOnce) {
    bench plain(Profile(false, false));
    // No action is set here, and the trigger counts as a break trigger; the other one gets action
    // 1, which makes it a trace trigger.
    const auto breaks = plain.trigger(true, 1);
    const auto triggers = plain.trigger(true, 2);
    triggers->setAction(1);
    // Raises the hits of comparators 1 and 2 while keeping the status register's other bits.
    // Taking the break trigger's hit clears bit 1, so its second check is false, and bit 2 is left
    // as 0x4.
    plain.model->set(reg::ejtag_dbs, plain.model->value(reg::ejtag_dbs) | 0x6);
    EXPECT_FALSE(triggers->checkTriggered());
    EXPECT_TRUE(breaks->checkTriggered());
    EXPECT_FALSE(breaks->checkTriggered());
    // The trigger action's hit stays for whoever looks at it.
    EXPECT_EQ(plain.model->value(reg::ejtag_dbs) & 0x7FFF, 0x4u);
}

// A hit of a primed and qualified trigger restarts its complex condition: the comparator sees
// its complex control without priming and qualification, and then with them again. Through the
// register cache both writes reach the core.
TEST(MipsTrigger, AHitRestartsTheComplexConditionThroughTheCache) {
    bench b(Profile(false), scheme::trace_bpc, true);
    const auto trigger = b.trigger(false, 1);
    trigger->setPrimed(true);
    trigger->setPrimedIndex(6);
    trigger->setQualified(true);
    // Applied rather than just written, so that the armed value is on the core before the hit:
    // index 6 from bit 10 and the qualified bit give 0x1810.
    apply_mips_trigger(*trigger);
    const std::uint64_t armed = b.model->value(reg::ejtag_ibcc0 + 1);
    EXPECT_EQ(armed, (6u << 10) | (1u << 4));
    b.model->set(reg::ejtag_ibs, b.model->value(reg::ejtag_ibs) | 0x2);
    b.model->clear_log();
    // The hit was set directly on the model, behind the cache. A status remembered from earlier
    // would hide it, so it is forgotten before the check.
    b.code->forget_status(1);
    EXPECT_TRUE(trigger->checkTriggered());
    b.code->flush();
    std::vector<std::uint64_t> complexWrites;
    // One logged write can carry several registers, so each entry is searched for this
    // comparator's complex control. The order is part of the check: a cache that merged both
    // writes would send just the armed value, and the condition would not restart.
    for (const auto& t : b.model->log()) {
        for (std::size_t i = 0; t.kind == "write" && i < t.ids.size(); ++i) {
            if (t.ids[i] == reg::ejtag_ibcc0 + 1) {
                complexWrites.push_back(t.values[i].to_uint64());
            }
        }
    }
    EXPECT_EQ(complexWrites, (std::vector<std::uint64_t>{0, armed}));
    EXPECT_EQ(b.model->value(reg::ejtag_ibcc0 + 1), armed);
    // The restart passes through an unprimed state on the core, but the trigger itself must end up
    // primed with its old index.
    EXPECT_TRUE(trigger->isPrimed());
    EXPECT_EQ(trigger->getPrimedIndex(), 6);
    EXPECT_EQ(b.model->value(reg::ejtag_ibs) & 0x7FFF, 0u);
}

TEST(MipsTrigger, SuspendAndResumeTakeTheEnablesOffAndBack) {
    bench b(Profile(true));
    const auto trigger = b.trigger(true, 0);
    // With no action set, enabling means BE, which is why BE alone is expected on the core
    // throughout this test.
    trigger->setEnable(true);
    trigger->writeRegisters();
    b.model->clear_log();
    // Never resumed: suspension leaves it alone.
    trigger->suspend();
    EXPECT_EQ(b.model->count_of("write"), 0u);
    EXPECT_EQ(b.model->value(reg::ejtag_dbc0) & (kBe | kTe), kBe);
    // The first resume writes once and marks the trigger as resumed, which is what lets a later
    // suspend act; the repeated call must not write again.
    trigger->resume();
    EXPECT_TRUE(dynamic_cast<MipsTriggerImpl<std::uint64_t>&>(*trigger).resumed());
    trigger->resume();
    EXPECT_EQ(b.model->count_of("write"), 1u);
    trigger->suspend();
    EXPECT_EQ(b.model->value(reg::ejtag_dbc0) & (kBe | kTe), 0u);
    // Suspension takes the enables off the core while the trigger still counts as enabled, and
    // that is what the next resume restores from.
    EXPECT_TRUE(trigger->isEnable());
    trigger->resume();
    EXPECT_EQ(b.model->value(reg::ejtag_dbc0) & (kBe | kTe), kBe);
    // A disabled trigger is neither suspended nor resumed.
    const auto off = b.trigger(true, 1);
    // Starts the log anew, because the count has to cover the disabled trigger alone.
    b.model->clear_log();
    off->resume();
    off->suspend();
    EXPECT_EQ(b.model->count_of("write"), 0u);
}

TEST(MipsTrigger, CompressedCodeIsMatchedWithTheIsaBit) {
    // Where the mode marks compressed code, bit 0 is set in the written address: 0x80001000
    // becomes 0x80001001. The mask gets bit 0 only with a range other than 0, so 0xF0 becomes 0xF1
    // for ranges 1 and 2. In the last two modes both stay as set.
    struct isa_case {
        std::uint32_t mode;
        int range;
        std::uint64_t address;
        std::uint64_t mask;
    } cases[] = {
        {0x3000000, 0, 0x80001001, 0xF0}, {0x3000000, 1, 0x80001001, 0xF1},
        {0x5000000, 2, 0x80001001, 0xF1}, {0xA000000, 0, 0x80001001, 0xF0},
        {0x1000000, 1, 0x80001000, 0xF0}, {0xD000000, 1, 0x80001000, 0xF0},
    };
    for (const isa_case& c : cases) {
        SCOPED_TRACE(c.mode);
        bench b(Profile(false));
        // The mode belongs to the thread and is set before the trigger is made and written, so the
        // trigger works under it from the start.
        b.thread->SetIsaMode(c.mode);
        const auto code = b.trigger(false, 0);
        code->setAddrOffset(0x80001000);
        code->setAddrMask(0xF0);
        code->setMaskRange(c.range);
        code->writeRegisters();
        EXPECT_EQ(b.model->value(reg::ejtag_iba0), c.address);
        EXPECT_EQ(b.model->value(reg::ejtag_ibm0), c.mask);
        // After the write the getter answers the address with the ISA bit, which may differ from
        // the one passed to the setter.
        EXPECT_EQ(code->getAddrOffset(), c.address);
        // A data trigger's address is the address.
        const auto data = b.trigger(true, 0);
        data->setAddrOffset(0x80001000);
        data->writeRegisters();
        EXPECT_EQ(b.model->value(reg::ejtag_dba0), 0x80001000u);
    }
}

TEST(MipsTrigger, UsageAndGuestCapability) {
    xq_testing::drseg_profile profile = Profile(false);
    // Part of the profile the bench is built from; setting it afterwards would not reach the
    // accessors.
    profile.guest_ids = true;
    bench b(profile);
    const auto trigger = b.trigger(true, 0);
    EXPECT_FALSE(trigger->isInUse());
    trigger->setUsage(2);
    EXPECT_TRUE(trigger->isInUse());
    // Agreement with the accessor alone would also hold if both said no, so the next check demands
    // a yes.
    EXPECT_EQ(trigger->isGuestCapable(), b.data->supports_guest(0));
    EXPECT_TRUE(trigger->isGuestCapable());
    bench none(Profile(false));
    EXPECT_FALSE(none.trigger(false, 0)->isGuestCapable());
}

// The writes of apply_mips_trigger reach the core at once through the register cache; a plain
// writeRegisters waits for the next flush.
TEST(MipsTrigger, ApplyingSendsTheHeldBackWrites) {
    bench b(Profile(false), scheme::trace_bpc, true);
    const auto trigger = b.trigger(true, 0);
    trigger->setAddrOffset(0x80004000);
    trigger->writeRegisters();
    // The write is still held in the cache, so the core's register reads 0.
    EXPECT_EQ(b.model->value(reg::ejtag_dba0), 0u);
    // A different address from the held-back one, so that the value on the core can be traced to
    // the applying call.
    trigger->setAddrOffset(0x80004010);
    EXPECT_TRUE(apply_mips_trigger(*trigger));
    EXPECT_EQ(b.model->value(reg::ejtag_dba0), 0x80004010u);
}

} // namespace
