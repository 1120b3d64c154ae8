/*
 * These tests check how register, CPU, setting, flash and disassembly records turn into the list
 * values handed to scripts. Each conversion is called directly, with no probe, and its elements
 * are read back by position, because position is how a script tells them apart. Where the element
 * type matters the test looks at which() as well as the value, since a number of another width or
 * sign could still compare equal.
 */
#include "scripting/xqtiny/result_conversions.h"

#include "protocol/messages/text_form.h"
#include "scripting/values/script_error.h"
#include "targets/register_naming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Scripting::Any;

TEST(ResultConversionsTest, RegisterInfoGivesNamesSizeAndTheFloatingPointFlag) {
    struct Case {
        targets::abi::type abi;
        std::uint32_t id;
        const char* preferred;
        std::int32_t size;
        bool floating;
    };
    // Under o32 the floating point registers follow the 32 general ones, so id 63 is f31 (32 +
    // 31). The n64 row shows that the size comes from the ABI: a general register is 8 bytes there
    // and 4 under o32.
    const Case cases[] = {
        {targets::abi::o32, 2, "v0", 4, false},
        {targets::abi::o32, 32, "f0", 4, true},
        {targets::abi::o32, 63, "f31", 4, true},
        {targets::abi::n64, 29, "sp", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        const Any entry = Scripting::RegisterInfoEntry(c.abi, c.id);
        ASSERT_EQ(entry.size(), 5u);
        EXPECT_EQ(entry.get_element(0).to_string(), c.preferred);
        EXPECT_EQ(entry.get_element(1).ToInteger(), c.id);
        EXPECT_EQ(entry.get_element(2).ToInteger(), c.size);
        EXPECT_EQ(entry.get_element(3).to_bool(), c.floating);
        const std::vector<std::string> all = targets::register_names(c.abi, c.id);
        // The last element holds the remaining names. The first is left out because it is already
        // element 0.
        EXPECT_EQ(entry.get_element(4).ToStringVector(),
                  std::vector<std::string>(all.begin() + 1, all.end()));
    }
}

TEST(ResultConversionsTest, PropertiesSettingsAndRecordsBecomeTwoOrMoreItemLists) {
    const Any flag = Scripting::CpuInfoEntry({"is_valid", true});
    EXPECT_EQ(flag.get_element(0).to_string(), "is_valid");
    EXPECT_EQ(flag.get_element(1).which(), Scripting::any_bool);
    // A signed 32-bit property is handed over as unsigned with its bits kept, so -1 reads as
    // 0xFFFFFFFF.
    const Any number = Scripting::CpuInfoEntry({"prid", std::int32_t{-1}});
    EXPECT_EQ(number.get_element(1).which(), Scripting::any_uint32);
    EXPECT_EQ(number.get_element(1).to_unsigned(), 0xFFFFFFFFu);
    const Any text = Scripting::CpuInfoEntry({"endian", std::string("big")});
    EXPECT_EQ(text.get_element(1).to_string(), "big");

    // Unlike a CPU property, a setting keeps its own width and sign: an int16 stays an int16.
    const Any setting = Scripting::SettingEntry("clock", integer_variant(std::int16_t{-3}));
    EXPECT_EQ(setting.get_element(1).which(), Scripting::any_int16);

    tsl::tc_status_entry entry;
    entry.tcbind = 1;
    entry.pc = 0x80001000u;
    entry.is_last_halted = 1;
    const Any tc = Scripting::TcStatusEntry(entry);
    ASSERT_EQ(tc.size(), 7u);
    EXPECT_EQ(tc.get_element(4).to_unsigned(), 0x80001000u);
    EXPECT_TRUE(tc.get_element(5).to_bool());
    // The state is not set above, so the expected text is the name of status 0.
    EXPECT_EQ(tc.get_element(6).to_string(), Nail::TargetStatusName(0));

    const Any device = Scripting::FlashDeviceEntry({"boot", 0x1FC00000u, 0x10000u});
    EXPECT_EQ(device.get_element(0).to_string(), "boot");
    EXPECT_EQ(device.get_element(2).to_unsigned(), 0x10000u);

    const Any names = Scripting::AbiNames({targets::abi::o32, targets::abi::n64});
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(names.ToStringVector(), (std::vector<std::string>{"o32", "n64"}));

    const Any result = Scripting::DisassemblyResult("addiu", {"sp", "sp", "-8"});
    EXPECT_EQ(result.get_element(0).to_string(), "addiu");
    EXPECT_EQ(result.get_element(1).ToStringVector(), (std::vector<std::string>{"sp", "sp", "-8"}));
}

TEST(ResultConversionsTest, PairsNeedExactlyTwoItems) {
    const Any item(std::vector<Any>{Any::FromUInt32(5), Any::FromUInt32(6)});
    // The option's name is turned into text while its value keeps its type, so {5, 6} becomes "5"
    // and an unsigned 6. PairFromAny turns both into text.
    const Any option = Scripting::OptionItem(item);
    EXPECT_EQ(option.get_element(0).which(), Scripting::any_string);
    EXPECT_EQ(option.get_element(0).to_string(), "5");
    EXPECT_EQ(option.get_element(1).which(), Scripting::any_uint32);
    EXPECT_EQ(Scripting::PairFromAny(item), std::make_pair(std::string("5"), std::string("6")));
    // Lengths on both sides of 2, including the empty list. The message must give the length
    // found.
    for (const std::uint32_t length : {0u, 1u, 3u}) {
        const Any wrong(std::vector<std::uint32_t>(length, 1u), "options");
        try {
            Scripting::PairFromAny(wrong);
            ADD_FAILURE() << length;
        } catch (const Scripting::InvalidConversion& e) {
            EXPECT_EQ(e.message(), "Conversion to pair : Invalid length (expecting 2 got " +
                                       std::to_string(length) + ")");
        }
        // The same length rule holds for OptionItem, so a wrong list is refused there and not cut
        // or padded.
        EXPECT_THROW(Scripting::OptionItem(wrong), Scripting::InvalidConversion);
    }
}

} // namespace
