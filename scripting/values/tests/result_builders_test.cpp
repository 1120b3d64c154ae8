/*
 * Checks how C++ results become script values: MakeTuple turns each argument into a list element,
 * factories such as Any::FromStringVector turn one container into one value, and
 * TransformToAnyVector applies a converter to each item of a sequence. Expected type words are
 * written out as numbers, so a change in the encoding of a kind shows up here. ElementTypes reads
 * a list back as type words, and ExpectNamelessNative checks name and language support down
 * through nested lists.
 */
#include "scripting/values/result_builders.h"

#include "foundation/numbers/integer_variant.h"
#include "scripting/values/lang_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Scripting::Any;

// The type word of every element of a list, in order.
std::vector<std::uint32_t> ElementTypes(const Any& list) {
    std::vector<std::uint32_t> types;
    // The size is unsigned but get_element takes a signed index, hence the cast. The empty value
    // inside a list still adds its type word 0, so positions in the result match positions in the
    // list.
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        types.push_back(list.get_element(static_cast<std::int32_t>(i)).type());
    }
    return types;
}

// A tuple and everything in it belong to the native support and carry no name.
void ExpectNamelessNative(const Any& value) {
    EXPECT_EQ(value.name(), "");
    // Compared by address: the value must point to the one native support object, not to an equal
    // one.
    EXPECT_EQ(value.lang(), &Scripting::Native::instance());
    // Only lists of this one type are walked. Typed lists and mappings are checked at their top
    // level and not entered.
    if (value.type() == Scripting::any_list_any) {
        for (const Any& element : value.ToVector()) {
            ExpectNamelessNative(element);
        }
    }
}

// The static C++ type of an argument decides its type word, not its bits: int32 -1 and uint32
// 0xFFFFFFFF have the same bits but give 0x28204 and 0x20204. An integer_variant takes the word of
// the integer it holds, so int64 -5 gives 0x28208. The last row passes fourteen arguments to show
// that a long argument list keeps every element.
TEST(result_builders, tuple_elements_take_the_kind_of_their_type) {
    // Stands outside the table so that its name can be read again after a tuple was built from it.
    const Any named = Any::FromInt32(3, "named");
    const struct {
        Any tuple;
        // One word for each argument, in argument order.
        std::vector<std::uint32_t> types;
    } cases[] = {
        {Scripting::MakeTuple(std::int32_t{-1}, std::uint32_t{0xFFFFFFFF}), {0x28204, 0x20204}},
        {Scripting::MakeTuple(std::uint64_t{1}, std::uint8_t{2}, true),
         {0x20208, 0x20201, 0x10101}},
        {Scripting::MakeTuple(std::string("s"), "literal", static_cast<const char*>("c")),
         {0x50500, 0x50500, 0x50500}},
        {Scripting::MakeTuple(std::vector<std::string>{"a"}, std::vector<Any>{Any(1)},
                              std::vector<std::uint32_t>{1, 2}),
         {0x64500, 0x64700, 0x64204}},
        {Scripting::MakeTuple(std::map<std::string, Any>{{"k", Any(1)}},
                              std::map<std::string, std::string>{{"k", "v"}}),
         {0x94501, 0x94500}},
        // An absent value keeps its place as the empty value.
        {Scripting::MakeTuple(Any(), named, std::string()), {0, 0x28204, 0x50500}},
        {Scripting::MakeTuple(integer_variant(std::uint32_t{5}), integer_variant(std::int64_t{-5}),
                              integer_variant(std::uint64_t{5})),
         {0x20204, 0x28208, 0x20208}},
        {Scripting::MakeTuple(std::int32_t{1}, std::int32_t{2}, std::int32_t{3}, std::int32_t{4},
                              std::int32_t{5}, std::int32_t{6}, std::int32_t{7}, std::int32_t{8},
                              std::int32_t{9}, std::int32_t{10}, std::int32_t{11}, std::int32_t{12},
                              std::int32_t{13}, std::int32_t{14}),
         std::vector<std::uint32_t>(14, 0x28204)},
    };
    for (const auto& c : cases) {
        // The tuple's own type is the same in every row, whatever its elements are.
        EXPECT_EQ(c.tuple.type(), 0x64700u);
        EXPECT_EQ(ElementTypes(c.tuple), c.types);
        ExpectNamelessNative(c.tuple);
    }
    // The named value went in as a nameless copy; the original keeps its name.
    EXPECT_EQ(named.name(), "named");
}

// The type words are covered above; here each element is read back through the accessor for its
// kind.
TEST(result_builders, tuple_elements_keep_their_values) {
    const Any tuple = Scripting::MakeTuple(std::int32_t{-1}, std::uint32_t{0xFFFFFFFF},
                                           std::uint64_t{0x123456789}, std::string("text"),
                                           std::vector<std::string>{"a", "b"}, false);
    // The first two elements hold the same 32 bits. Read as signed the first is -1, read as
    // unsigned the second is 0xFFFFFFFF.
    EXPECT_EQ(tuple.get_element(0).ToInteger(32), -1);
    EXPECT_EQ(tuple.get_element(1).to_unsigned(), 0xFFFFFFFFu);
    // This number needs 33 bits; cut to 32 it would come back as 0x23456789.
    EXPECT_EQ(tuple.get_element(2).to_unsigned(), 0x123456789u);
    EXPECT_EQ(tuple.get_element(3).to_string(), "text");
    EXPECT_EQ(tuple.get_element(4).ToStringVector(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(tuple.get_element(5).to_bool());
}

TEST(result_builders, copies_of_a_tuple_share_its_elements) {
    const Any payload = Any::FromString("shared");
    const Any tuple = Scripting::MakeTuple(payload, std::int32_t{1});
    const Any copy = tuple;
    // Equal payload addresses mean that copying a tuple copies a reference to its elements, not
    // the elements.
    EXPECT_EQ(copy.payload().get(), tuple.payload().get());
    // Going into the tuple does not duplicate the string either: the element and the original
    // value point to one payload.
    EXPECT_EQ(tuple.get_element(0).payload().get(), payload.payload().get());
}

// Arguments that are already values must keep their own kind: Any::FromBool(true) stays 0x10101
// and does not turn into an integer.
TEST(result_builders, tuples_of_values_keep_each_value_kind) {
    const Any pair = Scripting::MakeTuple(Any::FromInt32(-1), Any());
    EXPECT_EQ(pair.type(), 0x64700u);
    EXPECT_EQ(ElementTypes(pair), (std::vector<std::uint32_t>{0x28204, 0}));
    const Any triple = Scripting::MakeTuple(Any::FromBool(true), Any::FromUInt8(1), Any("x"));
    EXPECT_EQ(ElementTypes(triple), (std::vector<std::uint32_t>{0x10101, 0x20201, 0x50500}));
    // FromSingle makes a list whose one element is the whole pair. Spreading the pair instead
    // would give size 2.
    const Any single = Any::FromSingle(pair);
    EXPECT_EQ(single.type(), 0x64700u);
    EXPECT_EQ(single.size(), 1u);
    EXPECT_EQ(single.get_element(0).payload().get(), pair.payload().get());
}

TEST(result_builders, typed_lists_and_mappings_copy_their_container) {
    // Both lists are out of sorted order on purpose: they must come back as "b", "a" and 3, 1. The
    // mappings start with "z" to show that they do get ordered.
    std::vector<std::string> texts{"b", "a"};
    std::vector<std::uint32_t> numbers{3, 1};
    std::map<std::string, std::string> strings{{"z", "1"}, {"a", "2"}};
    std::map<std::string, Any> values{{"z", Any(1)}, {"a", Any("2")}};
    const Any textList = Any::FromStringVector(texts);
    const Any numberList = Any::FromUInt32Vector(numbers);
    const Any stringMap = Any::FromStringStringMap(strings);
    const Any valueMap = Any::FromStringMap(values);
    // The sources are emptied before the first check, so a value that only referred to its
    // container would come back empty.
    texts.clear();
    numbers.clear();
    strings.clear();
    values.clear();
    EXPECT_EQ(textList.type(), 0x64500u);
    EXPECT_EQ(textList.ToStringVector(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(numberList.type(), 0x64204u);
    EXPECT_EQ(numberList.ToUInt32Vector(), (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ(stringMap.type(), 0x94500u);
    EXPECT_EQ(valueMap.type(), 0x94501u);
    // Keys in ascending byte order.
    const auto items = valueMap.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first.to_string(), "a");
    EXPECT_EQ(items[1].first.to_string(), "z");
    // "a" comes first although "z" was listed first, so the first item's value is "2".
    EXPECT_EQ(stringMap.items()[0].second.to_string(), "2");
    for (const Any& value : {textList, numberList, stringMap, valueMap}) {
        ExpectNamelessNative(value);
    }
}

// The caller picks the element converter: UInt32Element makes one integer of each item,
// IntPairElement makes a two-element list of each pair.
TEST(result_builders, sequences_convert_element_by_element) {
    const std::vector<std::uint32_t> words{7, 0xFFFFFFFF};
    const std::vector<std::pair<std::int32_t, std::int32_t>> pairs{{-1, 2}, {3, -4}};
    const struct {
        std::vector<Any> converted;
        std::vector<std::uint32_t> types;
    } cases[] = {
        {Scripting::TransformToAnyVector(words, Scripting::UInt32Element), {0x20204, 0x20204}},
        {Scripting::TransformToAnyVector(pairs, Scripting::IntPairElement), {0x64700, 0x64700}},
        {Scripting::TransformToAnyVector(std::vector<std::uint32_t>{}, Scripting::UInt32Element),
         {}},
    };
    for (const auto& c : cases) {
        // ElementTypes reads a value, so the converted vector is wrapped in a list first.
        EXPECT_EQ(ElementTypes(Any::MakeList(c.converted)), c.types);
    }
    EXPECT_EQ(cases[0].converted[1].to_unsigned(), 0xFFFFFFFFu);
    EXPECT_EQ(ElementTypes(cases[1].converted[1]), (std::vector<std::uint32_t>{0x28204, 0x28204}));
    // The second pair is {3, -4}; its element 1 must still be negative after conversion.
    EXPECT_EQ(cases[1].converted[1].get_element(1).ToInteger(32), -4);
    // An empty sequence is an empty list, not the empty value.
    const Any none = Any::MakeList(cases[2].converted);
    EXPECT_EQ(none.type(), 0x64700u);
    EXPECT_EQ(none.size(), 0u);
}

} // namespace
