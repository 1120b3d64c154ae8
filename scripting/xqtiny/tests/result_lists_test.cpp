/*
 * These tests fix the layout of the lists that scripts receive and the behaviour of the small
 * lookup helpers beside them. The Make functions are compared by the type word of each element in
 * order, so adding, dropping or reordering an element fails the test. The helpers are given
 * callbacks that record or count their calls, which shows when a callback is used as well as what
 * comes back.
 */
#include "scripting/xqtiny/result_lists.h"

#include "scripting/values/any.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Scripting::Any;

// The type words of a list's elements, in order.
std::vector<std::uint32_t> ElementTypes(const Any& list) {
    std::vector<std::uint32_t> types;
    for (const Any& element : list.ToVector()) {
        types.push_back(element.type());
    }
    return types;
}

TEST(ResultListsTest, RecordsHaveTheirElementKindsInOrderAndNoNames) {
    using W = Scripting::WhichAny;
    Scripting::DisassemblyLine line;
    line.addressLow = 0x80000010u;
    line.addressHigh = 0x1u;
    line.length = 4;
    line.pieces = {Any(std::string("nop"))};
    // The names "bytes", "named" and "saved" are put on the inputs so that the check for empty
    // names below has something to find if a name is carried over.
    line.bytes = Any(std::vector<std::uint8_t>{0, 0, 0, 0}, "bytes");
    line.further1 = Any::FromBool(true, "named");
    line.furtherWord = 7;
    // Two fields are set and the rest keep their defaults, yet the list must still have its full
    // 14 elements.
    Scripting::BreakpointListFields breakpoint;
    breakpoint.address = 0xFFFFFFFF80001000u;
    breakpoint.savedBytes = Any(std::vector<std::uint8_t>{1, 2}, "saved");
    struct Case {
        const char* name;
        Any list;
        std::vector<std::uint32_t> types;
    };
    // Fields of the disassembly line that were not filled in appear as any_empty elements and are
    // not left out, so later positions do not shift: furtherWord stays at index 6.
    const Case cases[] = {
        {"tc status",
         Scripting::MakeTcStatusList(5, {Any::FromUInt32(1)}),
         {W::any_uint32, W::any_list_any}},
        {"tc entry",
         Scripting::MakeTcEntryList(1, 2, 3, 4, 5, true, "halted"),
         {W::any_uint32, W::any_uint32, W::any_uint32, W::any_uint32, W::any_uint32, W::any_bool,
          W::any_string}},
        {"named range",
         Scripting::MakeNamedRangeList("flash", 1, 2),
         {W::any_string, W::any_uint64, W::any_uint64}},
        {"disassembly",
         Scripting::MakeDisassemblyList(line),
         {W::any_uint64, W::any_uint32, W::any_list_any, W::any_list_uint8, W::any_bool,
          W::any_empty, W::any_uint32, W::any_empty}},
        {"breakpoint",
         Scripting::MakeBreakpointList(breakpoint),
         {W::any_uint64, W::any_bool, W::any_bool, W::any_int32, W::any_string, W::any_int32,
          W::any_list_uint8, W::any_uint64, W::any_string, W::any_uint32, W::any_uint64,
          W::any_uint64, W::any_string, W::any_uint32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list.which(), W::any_list_any);
        EXPECT_EQ(ElementTypes(c.list), c.types);
        EXPECT_EQ(c.list.name(), "");
        for (const Any& element : c.list.ToVector()) {
            EXPECT_EQ(element.name(), "");
        }
    }
    const Any disassembly = Scripting::MakeDisassemblyList(line);
    // The two halves are joined as high << 32 | low: 0x1 and 0x80000010 give 0x180000010.
    EXPECT_EQ(disassembly.get_element(0).to_unsigned(), 0x180000010u);
    EXPECT_EQ(disassembly.get_element(6).to_unsigned(), 7u);
    // The upper half must survive, so the address is not cut to 32 bits.
    EXPECT_EQ(Scripting::MakeBreakpointList(breakpoint).get_element(0).to_unsigned(),
              0xFFFFFFFF80001000u);
}

TEST(ResultListsTest, FlashCommandsMatchExactlyElseTheHandlerDecides) {
    std::vector<std::string> asked;
    // The handler notes what it was asked and answers -1. FlashCommandCode returns that answer as
    // it is, so -1 in the table stands for a text passed to the handler.
    const Scripting::UnknownValueHandler handler =
        [&](const std::string& value, const std::string& option, const std::string& choices) {
            asked.push_back(value + "|" + option + "|" + choices);
            return -1;
        };
    // Matching is case-sensitive: "Erase" goes to the handler, and so does an empty text.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"erase", 0},     {"chiperase", 1}, {"reset", 2},  {"protect", 3},
        {"unprotect", 4}, {"bankswap", 5},  {"Erase", -1}, {"", -1},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(Scripting::FlashCommandCode(text, handler), code) << text;
    }
    const std::string choices = "flash_cmd|erase, chiperase, reset, protect, unprotect, bankswap";
    // Exactly two questions: the six known commands were answered without the handler.
    EXPECT_EQ(asked, (std::vector<std::string>{"Erase|" + choices, "|" + choices}));
}

TEST(ResultListsTest, CollectionHelpersKeepOrderAndCallNothingForNothing) {
    int calls = 0;
    const auto index = [&calls](int& base, const std::string& name) {
        ++calls;
        return static_cast<std::uint32_t>(base + static_cast<int>(name.size()));
    };
    int base = 100;
    EXPECT_TRUE(Scripting::MapNamesToIndices({}, index, base).empty());
    EXPECT_EQ(calls, 0);
    // Each index is base plus the name's length, so 101, 103, 102 shows that the order of the
    // names is kept and not sorted.
    EXPECT_EQ(Scripting::MapNamesToIndices({"a", "abc", "ab"}, index, base),
              (std::vector<std::uint32_t>{101, 103, 102}));

    const std::vector<Any> values = Scripting::MapValuesToAny(
        {integer_variant(std::uint32_t{7}), integer_variant(std::int32_t{-2})},
        [](const integer_variant& v) { return Scripting::AnyFromIntegerVariant(v); });
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].which(), Scripting::any_uint32);
    EXPECT_EQ(values[1].ToInteger(), -2);

    // The finder needs no more of a record than a handle member, so a local type will do.
    struct Record {
        std::uint64_t handle;
    };
    // Handle 9 occurs twice, and the first match is the one returned. An unknown handle gives the
    // end iterator.
    const std::vector<Record> records{{3}, {9}, {9}};
    EXPECT_EQ(Scripting::FindBreakpointByHandle(records.begin(), records.end(), 9),
              records.begin() + 1);
    EXPECT_EQ(Scripting::FindBreakpointByHandle(records.begin(), records.end(), 4), records.end());
}

} // namespace
