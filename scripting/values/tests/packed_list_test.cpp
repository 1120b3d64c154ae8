#include "scripting/values/packed_list.h"

#include "scripting/values/script_error.h"

#include "scripting/values/tests/support/same_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Scripting;
using bytes = std::vector<std::uint8_t>;
using texts = std::vector<std::string>;
using values_test::ExpectSameValue;

// One element written packed and the tree of values it stands for.
struct Case {
    const char* what;
    std::function<void(PackedList&)> write;
    Any value;
};

Any Values(const std::vector<Any>& elements) {
    return Any(elements);
}

std::vector<Case> Cases() {
    const std::string long_text(300, 'x');
    return {
        {"u32", [](PackedList& p) { p.add_uint32(0xFFFFFFFFu); }, Any(0xFFFFFFFFu)},
        {"u64", [](PackedList& p) { p.add_uint64(~std::uint64_t{0}); },
         Any(static_cast<std::uint64_t>(~std::uint64_t{0}))},
        {"empty text", [](PackedList& p) { p.add_text(""); }, Any(std::string())},
        {"text with a zero byte and bytes that are not UTF-8",
         [](PackedList& p) { p.add_text(std::string("a\0\xff\xfe", 4)); },
         Any(std::string("a\0\xff\xfe", 4))},
        {"long text", [long_text](PackedList& p) { p.add_text(long_text); }, Any(long_text)},
        {"no texts", [](PackedList& p) { p.add_texts({}); }, Any(texts{})},
        {"texts",
         [](PackedList& p) {
             p.add_texts({"sp", "", "-8"});
         },
         Any(texts{"sp", "", "-8"})},
        {"no bytes", [](PackedList& p) { p.add_bytes(nullptr, 0); }, Any(bytes{})},
        {"bytes",
         [](PackedList& p) {
             p.add_bytes(bytes{0, 0x80, 0xFF}.data(), 3);
         },
         Any(bytes{0, 0x80, 0xFF})},
        {"empty list", [](PackedList& p) { p.begin_values(0); }, Values({})},
        {"nested lists, the inner ones closing with their last element",
         [](PackedList& p) {
             p.begin_values(3);
             p.begin_values(2);
             p.begin_values(0);
             p.begin_values(1);
             p.add_text("jal");
             p.add_uint32(7);
             p.begin_values(1);
             p.add_texts({"ra"});
         },
         Values({Values({Values({}), Values({Any(std::string("jal"))})}), Any(7u),
                 Values({Any(texts{"ra"})})})},
    };
}

TEST(PackedListTest, EachElementReadsAsTheValueItStandsFor) {
    PackedList packed;
    const std::vector<Case> cases = Cases();
    for (const Case& c : cases) {
        c.write(packed);
    }
    ASSERT_EQ(packed.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ExpectSameValue(packed.element(i), cases[i].value, cases[i].what);
    }
}

TEST(PackedListTest, ElementsThatOutgrowTheirChunkMoveWhole) {
    // (room reserved, text length): most elements start in one chunk and end past it, and one
    // is larger than a chunk by itself; small chunks, and the largest ones.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 100}, {std::size_t{64} << 20, 30000}};
    for (const auto& c : cases) {
        PackedList packed;
        packed.reserve(c.first, 0);
        std::vector<Any> expected;
        for (std::uint32_t i = 0; i < 200; ++i) {
            const std::size_t length = i == 100 ? 100 * c.second : c.second + i;
            const std::string text(length, static_cast<char>('a' + i % 26));
            packed.begin_values(3);
            packed.add_uint32(i);
            packed.begin_values(1);
            packed.add_text(text);
            packed.add_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), i % 7);
            expected.push_back(Values(
                {Any(i), Values({Any(text)}), Any(bytes(text.begin(), text.begin() + i % 7))}));
        }
        ASSERT_EQ(packed.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ExpectSameValue(packed.element(i), expected[i],
                            std::to_string(c.first) + " reserved, element " + std::to_string(i));
        }
    }
}

TEST(PackedListTest, AsAValueItIsTheListOfValuesItStandsFor) {
    const auto packed = std::make_shared<PackedList>();
    std::vector<Any> elements;
    for (const Case& c : Cases()) {
        c.write(*packed);
        elements.push_back(c.value);
    }
    const Any value = MakePackedList(packed, "records");
    const Any tree(elements);
    EXPECT_EQ(value.type(), any_list_packed);
    EXPECT_EQ(value.kind(), kind_list);
    EXPECT_EQ(value.name(), "records");
    EXPECT_EQ(type_text(value.type()), type_text(any_list_any));
    EXPECT_EQ(value.size(), elements.size());
    ExpectSameValue(Any(value.ToVector()), tree, "ToVector");
    EXPECT_TRUE(value == tree);
    EXPECT_TRUE(tree == value);
    EXPECT_EQ(to_text(value), to_text(tree));
    // The binary form is that of the list of values, and reads back as one.
    std::ostringstream packedForm;
    std::ostringstream treeForm;
    write_binary(packedForm, value);
    write_binary(treeForm, tree);
    EXPECT_EQ(packedForm.str(), treeForm.str());
    std::istringstream in(packedForm.str());
    ExpectSameValue(read_binary(in), tree, "read back");

    const auto past = static_cast<std::int32_t>(elements.size());
    try {
        value.get_element(past);
        ADD_FAILURE() << "no error for an element past the end";
    } catch (const std::out_of_range& error) {
        EXPECT_EQ(std::string(error.what()), "get_element() : Index value " + std::to_string(past) +
                                                 " out of range for list length " +
                                                 std::to_string(past) + " in argument 'records'");
    }
    // Nothing can change it: its elements are made anew on each reading.
    EXPECT_THROW(value.set_element(0, Any(1u)), InvalidArgError);
    ExpectSameValue(value.get_element(0), elements[0], "after the refused change");
}

} // namespace
