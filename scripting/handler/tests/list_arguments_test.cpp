// List arguments: native lists copied whatever their signedness, script lists converted element
// by element with integers cut to the width, scalars as one element, and texts refused.

#include "scripting/handler/list_arguments.h"

#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Scripting::Any;

std::string Refusal(const std::function<void()>& convert) {
    try {
        convert();
    } catch (const Scripting::InvalidConversion& e) {
        return e.what();
    }
    return "nothing raised";
}

TEST(ListArgumentsTest, ListsScalarsAndEmptyValues) {
    // Signed and unsigned 32-bit lists are one copy.
    EXPECT_EQ(Scripting::Int32ListArgument(Any(std::vector<std::uint32_t>{0xFFFFFFFF, 2})),
              (std::vector<std::int32_t>{-1, 2}));
    EXPECT_EQ(Scripting::Int32ListArgument(Any::FromInt32Vector({-5, 6})),
              (std::vector<std::int32_t>{-5, 6}));
    // Element by element, integers keep their low bits.
    const Any mixed(std::vector<Any>{Any(1), Any(2), Any(300)});
    EXPECT_EQ(Scripting::Int8ListArgument(mixed), (std::vector<std::int8_t>{1, 2, 44}));
    EXPECT_EQ(Scripting::Int16ListArgument(mixed), (std::vector<std::int16_t>{1, 2, 300}));
    EXPECT_EQ(Scripting::DoubleListArgument(Any(std::vector<Any>{Any(1.5), Any(2)})),
              (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(Scripting::FloatListArgument(Any::FromDoubleVector({0.1})), std::vector<float>{0.1f});
    EXPECT_EQ(Scripting::StringListArgument(Any(std::vector<Any>{Any("a"), Any(7)})),
              (std::vector<std::string>{"a", "7"}));
    // A scalar is a list of one, the empty value a list of none.
    EXPECT_EQ(Scripting::Int64ListArgument(Any(7)), std::vector<std::int64_t>{7});
    EXPECT_EQ(Scripting::Int64ListArgument(Any()), std::vector<std::int64_t>{});
    EXPECT_EQ(Scripting::StringListArgument(Any()), std::vector<std::string>{});
}

TEST(ListArgumentsTest, TextsAreRefusedWithTheElementSize) {
    struct refusal_case {
        std::function<void(const Any&)> convert;
        const char* size;
    };
    const refusal_case cases[] = {
        {[](const Any& v) { Scripting::Int8ListArgument(v); }, "1"},
        {[](const Any& v) { Scripting::Int16ListArgument(v); }, "2"},
        {[](const Any& v) { Scripting::Int32ListArgument(v); }, "4"},
        {[](const Any& v) { Scripting::Int64ListArgument(v); }, "8"},
        {[](const Any& v) { Scripting::FloatListArgument(v); }, "4"},
        {[](const Any& v) { Scripting::DoubleListArgument(v); }, "8"},
        {[](const Any& v) { Scripting::StringListArgument(v); }, "4"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(Refusal([&] { c.convert(Any("abc", "values")); }),
                  std::string("Can't convert string to list of elements of size ") + c.size +
                      " in parameter 'values'");
    }
}

} // namespace
