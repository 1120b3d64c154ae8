#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct raise_case {
    std::function<void()> raise;
    std::uint8_t category;
    std::uint8_t code;
    const char* text;
};

TEST(ExceptionsTest, RaiseOperationsCarryCategoryCodeAndText) {
    const raise_case cases[] = {
        {[] { exceptions::raise_category_error(9, "Command not available in this comms type"); }, 2,
         9, "Command not available in this comms type"},
        {[] { exceptions::raise_probe_category_error(5, "fatal"); }, 1, 5, "fatal"},
        {[] { exceptions::raise_simulator_category_error(9, "Thread did not stop on request"); },
         255, 9, "Thread did not stop on request"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing was thrown for " << c.text;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), c.category);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(ExceptionsTest, CategoryTwoIsCaughtByItsOwnTypeAndAsRuntimeError) {
    EXPECT_THROW(exceptions::raise_category_error(3, "x"), exceptions::category<2>);
    EXPECT_THROW(exceptions::raise_category_error(3, "x"), std::runtime_error);
    try {
        exceptions::raise_category_error(3, "Log type not supported");
    } catch (const exceptions::category<2>& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), 3);
    }
}

} // namespace
