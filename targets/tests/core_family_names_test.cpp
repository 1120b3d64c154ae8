#include "targets/core_family_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(CoreFamilyNamesTest, NamesTheFamiliesOfDetectionTables) {
    struct Case {
        std::uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0, "korva_legacy"}, {1, "korva_wob"},
        {2, "korva_pyrn"},   {3, "jov"},
        {4, "korva_zov"},    {5, "korva_zib"},
        {6, "mips_legacy"},  {7, nullptr},
        {31, nullptr},       {32, "mips"},
        {33, nullptr},       {37, "mips64r6"},
        {48, "mips_cm"},     {64, "hethra"},
        {99, "ignore"},      {255, "custom_register_block"},
        {256, nullptr},      {0xFFFFFFFFu, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = targets::core_family_name(c.code);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.code;
        } else {
            ASSERT_NE(name, nullptr) << c.code;
            EXPECT_EQ(std::string(name), c.name) << c.code;
        }
    }
}

} // namespace
