#include "scripting/xqtiny/trigger_programming.h"

#include "library/mips_breakpoint_values.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/register_transfers.h"
#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Scripting::tiny_register;
using Scripting::BreakpointRecord;
using Scripting::TargetSelection;
using xqtiny_test::BoardOf;
using xqtiny_test::ErrorOf;
using xqtiny_test::MipsCore;
using xqtiny_test::TinyOnModel;

constexpr std::uint32_t prid_24k = 0x00019300;
constexpr std::uint32_t config0_be = 0x80008482;
constexpr std::uint32_t config0_mips64 = 0x80004482;
constexpr std::uint32_t dcr_triggers = (1u << 16) | (1u << 17);
const char* const hardware = "ZA-zez 00042";

bsp::LegacyBoardTable Board(std::uint32_t config0 = config0_be) {
    return BoardOf({{MipsCore(prid_24k, dcr_triggers, {config0, 0x80000000, 0x80000000, 0})}});
}

BreakpointRecord Record(std::int32_t type, std::int32_t trigger, std::int32_t thread = 0) {
    BreakpointRecord record;
    record.target = TargetSelection{0, 0, 0, thread};
    record.type = type;
    record.triggerIndex = trigger;
    return record;
}

// The (id, value) pairs the probe was given, in order.
std::vector<std::pair<std::uint32_t, std::uint64_t>> Writes(const TinyOnModel& t) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> writes;
    for (std::size_t i = 0; i < t.probe().writtenIds.size(); ++i) {
        writes.emplace_back(t.probe().writtenIds[i], t.probe().written[i].to_uint64());
    }
    return writes;
}

TEST(TriggerProgrammingTest, ActionsGiveControlBitsAndTheirTraceField) {
    struct Case {
        std::int32_t action;
        bool enable;
        std::uint32_t control;
        // The trace action field written; -1 cleared, -2 left as it was.
        std::int32_t field;
    };
    const Case cases[] = {
        {0, true, 1, -1},  {1, true, 4, -1},  {2, true, 4, 1},   {3, true, 4, 2}, {4, true, 4, 3},
        {5, true, 4, 0},   {6, true, 4, 5},   {7, true, 4, 6},   {8, true, 4, 7}, {9, true, 4, 4},
        {10, true, 4, -2}, {2, false, 0, -1}, {0, false, 0, -1},
    };
    for (const Case& c : cases) {
        TinyOnModel t(hardware, Board());
        const TargetSelection core{0, 0, 0, 0};
        t.probe().Set(traceibpc, 0xFFFFFFFF);
        EXPECT_EQ(t.tiny.TriggerControlBits(core, c.enable, c.action, traceibpc, 1), c.control)
            << c.action;
        std::uint64_t expected = 0xFFFFFFFF;
        if (c.field != -2) {
            const BreakpointActionChange change = BreakpointActionUpdate(
                traceibpc, 1, c.field < 0 ? 0 : static_cast<std::uint32_t>(c.field));
            expected = (expected & change.clear_mask) | change.set_bits;
        }
        EXPECT_EQ(t.probe().Value(traceibpc), expected) << c.action << " " << c.enable;
    }
}

TEST(TriggerProgrammingTest, CoresChooseTheirTraceActionRegister) {
    struct Case {
        std::uint32_t prid;
        std::uint32_t config3;
        std::uint32_t instruction;
        std::uint32_t data;
    };
    const Case cases[] = {
        {prid_24k, 0x100, ejtag_drseg_ift_it_trig_en, ejtag_drseg_ift_dt_trig_en},
        {0x0001B000, 0x100, ejtag_drseg_ift_it_trig_en, ejtag_drseg_ift_dt_trig_en},
        {0x0001B000, 0, drseg_ibp0_1_action, drseg_dbp0_1_action},
        {prid_24k, 0, traceibpc, tracedbpc},
    };
    for (const Case& c : cases) {
        const targets::mips::config config(c.prid, 0, dcr_triggers,
                                           {config0_be, 0x80000000, 0x80000000, c.config3});
        EXPECT_EQ(Scripting::TraceActionRegister(config, true), c.instruction) << c.prid;
        EXPECT_EQ(Scripting::TraceActionRegister(config, false), c.data) << c.prid;
    }
}

TEST(TriggerProgrammingTest, InstructionTriggersWriteTheirControlLast) {
    const BreakpointActionChange clear = BreakpointActionUpdate(traceibpc, 2, 0);
    using Pairs = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    // An enabled trigger: its action field cleared, then address, mask, ASID word, both
    // counters and the control word.
    auto enabled = [&](std::uint64_t control) {
        return Pairs{{clear.register_index, 0}, {ejtag_iba0 + 2, 0x80001234},
                     {ejtag_ibm0 + 2, 0xF},     {ejtag_ibasid0 + 2, 3u << 8},
                     {ejtag_ibcc0 + 2, 0},      {ejtag_ibpc0 + 2, 0},
                     {ejtag_ibc0 + 2, control}};
    };
    struct Case {
        const char* what;
        bool enable;
        bool shared;
        Pairs writes;
    };
    const Case cases[] = {
        {"enabled breakpoint", true, false, enabled(1 | 8)},
        {"enabled shared", true, true, enabled(1)},
        {"disabled shared",
         false,
         true,
         {{clear.register_index, 0}, {ejtag_iba0 + 2, 0x80001234}, {ejtag_ibc0 + 2, 0}}},
        {"disabled",
         false,
         false,
         {{clear.register_index, 0}, {ejtag_iba0 + 2, 0x80001234}, {ejtag_ibc0 + 2, 8}}},
    };
    for (const Case& c : cases) {
        TinyOnModel t(hardware, Board());
        BreakpointRecord record = Record(Scripting::hardware_code_breakpoint, 2, 3);
        record.addressMask = 0xF;
        record.allThreads = c.shared;
        t.tiny.ProgramInstructionTrigger(record, 0x80001234, c.enable);
        EXPECT_EQ(Writes(t), c.writes) << c.what;
        // The 32-bit form writes 32-bit values.
        EXPECT_EQ(t.probe().written.back().width(), 4u) << c.what;
    }
}

TEST(TriggerProgrammingTest, DataTriggersCarryAccessTypeLanesAndValue) {
    struct Case {
        const char* what;
        bool wide;
        bool watch;
    };
    const Case cases[] = {{"32-bit, every value", false, false},
                          {"32-bit, watched value", false, true},
                          {"64-bit, watched value", true, true}};
    for (const Case& c : cases) {
        TinyOnModel t(hardware, Board(c.wide ? config0_mips64 : config0_be));
        BreakpointRecord record = Record(Scripting::hardware_data_breakpoint, 1, 2);
        record.accessType = "write";
        record.action = 5; // trace_stop_all: field set to 0
        record.accessSize = 16;
        record.addressMask = 0x3;
        record.watchValue = c.watch ? 0xBEEF : 0;
        record.watchValueMask = c.watch ? 0 : ~std::uint64_t{0};
        const std::uint64_t address = 0x80002006;
        const DataCompareValue compare =
            // The 64-bit core of these tests is little-endian.
            c.wide ? DataCompareValue64(address & 0xFF, record.watchValue, 2, record.watchValueMask,
                                        false)
                   : DataCompareValue32(address & 0xFF, 0xBEEF * c.watch, 2,
                                        static_cast<std::uint32_t>(record.watchValueMask), true);
        c.wide ? t.tiny.ProgramDataTrigger64(record, address, true)
               : t.tiny.ProgramDataTrigger(record, address, true);
        const BreakpointActionChange set = BreakpointActionUpdate(tracedbpc, 1, 0);
        std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {
            // Set to 0, which differs from clearing the field.
            {set.register_index, set.set_bits},
            {ejtag_dba0 + 1, address},
            {ejtag_dbc0 + 1, 4 | 0x1000 | 8 | (std::uint64_t{compare.lane_mask_low} << 4)},
            {ejtag_dbm0 + 1, 0x3},
            {ejtag_dbasid0 + 1, 2u << 16},
            {ejtag_dbv0 + 1, compare.value_low},
            {ejtag_dbcc0 + 1, 0},
            {ejtag_dbpc0 + 1, 0}};
        if (c.wide) {
            expected.push_back({ejtag_dbvs0 + 1, compare.value_high});
            expected.push_back({ejtag_dbcs0 + 1, compare.lane_mask_high});
        }
        EXPECT_EQ(Writes(t), expected) << c.what;
        EXPECT_EQ(t.probe().written.back().width(), c.wide ? 8u : 4u) << c.what;
        // Some lanes are compared only when a value is watched.
        EXPECT_EQ(compare.lane_mask_low == 0xF, !c.watch) << c.what;
    }
}

TEST(TriggerProgrammingTest, AsidWordsCarryThreadAndGuest) {
    struct Case {
        std::int32_t type;
        std::int32_t thread;
        std::int32_t guest;
        std::uint32_t word;
        std::string error;
    };
    const std::string bad16 = "Invalid thread 16 for a hardware breakpoint, must be in the range "
                              "0-15. in parameter 'Thread'";
    const Case cases[] = {
        {Scripting::hardware_code_breakpoint, 0, 511, 0, "no error"},
        {Scripting::hardware_code_breakpoint, 3, 511, 0x300, "no error"},
        {Scripting::hardware_data_breakpoint, 3, 511, 0x30000, "no error"},
        {Scripting::hardware_code_breakpoint, 15, 511, 0xF00, "no error"},
        {Scripting::hardware_code_breakpoint, 1, 3, 0x03800100, "no error"},
        {Scripting::hardware_data_breakpoint, 15, 255, 0xFF8F0000, "no error"},
        // Would spill into the guest bits.
        {Scripting::hardware_data_breakpoint, 16, 511, 0, bad16},
        {Scripting::hardware_code_breakpoint, -1, 511, 0,
         "Invalid thread -1 for a hardware breakpoint, must be in the range 0-15. in parameter "
         "'Thread'"},
    };
    for (const Case& c : cases) {
        BreakpointRecord record = Record(c.type, 0, c.thread);
        record.guestId = c.guest;
        std::uint32_t word = 0;
        std::uint64_t wide = 0;
        EXPECT_EQ(ErrorOf([&] { word = Scripting::TriggerAsidWord(record); }), c.error);
        EXPECT_EQ(ErrorOf([&] { wide = Scripting::TriggerAsidWord64(record); }), c.error);
        EXPECT_EQ(word, c.word) << c.thread << " " << c.guest;
        // The thread part never reaches bit 31, so the high word holds nothing.
        EXPECT_EQ(wide, c.word) << c.thread << " " << c.guest;
    }
}

TEST(TriggerProgrammingTest, RefusalsComeBeforeAnyRegisterChanges) {
    struct Case {
        const char* what;
        std::array<std::uint32_t, 4> firmware;
        std::int32_t thread;
        std::string error;
    };
    const Case cases[] = {
        {"old firmware",
         {5, 6, 0, 0},
         0,
         "Please upgrade your ZA-zez to version 5.7.0.0 or above (current version is 5.6.0.0) to "
         "use hardware breakpoints"},
        {"thread beyond the field",
         {9, 0, 0, 0},
         16,
         "Invalid thread 16 for a hardware breakpoint, must be in the range 0-15. in parameter "
         "'Thread'"},
    };
    for (const Case& c : cases) {
        for (std::int32_t type :
             {Scripting::hardware_code_breakpoint, Scripting::hardware_data_breakpoint}) {
            TinyOnModel t(hardware, Board(), c.firmware);
            t.probe().Set(traceibpc, 0xFFFFFFFF);
            t.probe().Set(tracedbpc, 0xFFFFFFFF);
            BreakpointRecord record = Record(type, 1, c.thread);
            record.action = 2; // trace_start: sets the action field
            EXPECT_EQ(ErrorOf([&] {
                          type == Scripting::hardware_code_breakpoint
                              ? t.tiny.ProgramInstructionTrigger(record, 0x80001000, true)
                              : t.tiny.ProgramDataTrigger(record, 0x80001000, true);
                      }),
                      c.error)
                << c.what;
            EXPECT_TRUE(t.probe().writtenIds.empty()) << c.what;
            EXPECT_EQ(t.probe().Value(traceibpc), 0xFFFFFFFFu) << c.what;
            EXPECT_EQ(t.probe().Value(tracedbpc), 0xFFFFFFFFu) << c.what;
        }
    }
}

} // namespace
