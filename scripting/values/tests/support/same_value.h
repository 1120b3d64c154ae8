#pragma once

// Two values alike down to every type word (a list's elements included), so that the script
// converters make the same objects of both.

#include "scripting/values/any.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace values_test {

inline void ExpectSameValue(const Scripting::Any& got, const Scripting::Any& want,
                            const std::string& where) {
    ASSERT_EQ(got.type(), want.type()) << where;
    if (want.kind() != Scripting::kind_list) {
        EXPECT_TRUE(got == want) << where << ": " << got << " is not " << want;
        return;
    }
    ASSERT_EQ(got.size(), want.size()) << where;
    for (std::uint32_t i = 0; i < want.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        ExpectSameValue(got.get_element(index), want.get_element(index),
                        where + "[" + std::to_string(i) + "]");
    }
}

} // namespace values_test
