#include "scripting/values/packed_list.h"

#include "scripting/values/script_error.h"

#include "scripting/values/tests/support/same_value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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

// A filler writing the cases, count to a part, as many parts as it takes; a part of the index
// given fails instead.
PackedList::PartFiller CaseParts(std::size_t count, int failing = -1) {
    auto next = std::make_shared<std::size_t>(0);
    auto made = std::make_shared<int>(0);
    return [next, made, count, failing](PackedList& part) {
        if ((*made)++ == failing) {
            ThrowError("no part " + std::to_string(failing));
        }
        const std::vector<Case> cases = Cases();
        for (std::size_t i = 0; i < count && *next < cases.size(); ++i) {
            cases[(*next)++].write(part);
        }
        return *next < cases.size();
    };
}

TEST(PackedListTest, AListMadeInPartsReadsAsItsPartsInOrder) {
    const std::vector<Case> cases = Cases();
    for (std::size_t count : {std::size_t{1}, std::size_t{4}, cases.size()}) {
        const std::shared_ptr<const PackedList> packed = PackedList::MakeInParts(CaseParts(count));
        EXPECT_TRUE(packed->in_parts());
        // One part after another, as the script converters read it.
        std::size_t seen = 0;
        std::size_t index = 0;
        for (; const PackedList* part = packed->part(index); ++index) {
            for (std::size_t i = 0; i < part->size(); ++i, ++seen) {
                ExpectSameValue(part->element(i), cases.at(seen).value, cases.at(seen).what);
            }
        }
        EXPECT_EQ(index, (cases.size() + count - 1) / count) << count;
        EXPECT_EQ(packed->part(index + 5), nullptr);
        // Whole, as everything else reads it.
        ASSERT_EQ(packed->size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            ExpectSameValue(packed->element(i), cases[i].value, cases[i].what);
        }
    }
}

TEST(PackedListTest, APartThatCannotBeMadeFailsWhoeverReadsPastThePartsBeforeIt) {
    const std::shared_ptr<const PackedList> packed = PackedList::MakeInParts(CaseParts(2, 2));
    ASSERT_NE(packed->part(1), nullptr);
    ExpectSameValue(packed->part(1)->element(1), Cases()[3].value, "before the failure");
    for (const std::function<void()>& read : std::vector<std::function<void()>>{
             [&] { packed->part(2); }, [&] { packed->size(); }, [&] { packed->element(0); },
             [&] { MakePackedList(packed).ToVector(); }}) {
        try {
            read();
            ADD_FAILURE() << "no failure";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), "no part 2");
        }
    }
}

TEST(PackedListTest, AListDroppedWhileItIsMadeStopsItsThread) {
    // A filler that never ends; the list is dropped after its first part has been read.
    auto parts = std::make_shared<std::atomic<int>>(0);
    {
        const std::shared_ptr<const PackedList> packed =
            PackedList::MakeInParts([parts](PackedList& part) {
                part.add_uint32(static_cast<std::uint32_t>((*parts)++));
                return true;
            });
        ASSERT_NE(packed->part(0), nullptr);
    }
    const int made = parts->load();
    EXPECT_GE(made, 1);
    // The thread is gone: nothing more is made.
    std::this_thread::yield();
    EXPECT_EQ(parts->load(), made);
}

} // namespace
