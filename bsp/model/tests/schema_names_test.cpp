#include "bsp/model/schema_names.h"

#include "bsp/model/object.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BspSchemaNames, LongAndShortNamesShareANumber) {
    const auto names = bsp::CreateSchemaNameMap();
    struct Case {
        const char* name;
        std::int32_t number;
    };
    const Case cases[] = {
        {"Processor", bsp::kProcessorType},
        {"p", bsp::kProcessorType},
        {"Group", bsp::kModuleType},
        {"g", bsp::kModuleType},
        {"Bit", bsp::kFormatType},
        {"ioconfig", bsp::kDocType},
        {"shared", bsp::kSharedMemoryType},
        {"CoreID", bsp::kCoreIDType},
        {"Name", bsp::schema::kName},
        {"N", bsp::schema::kName},
        {"LONG", bsp::schema::kDword},
        {"sl", bsp::schema::kDword},
        {"ShiftR", bsp::schema::kShiftRight},
        {"J_ZEL_ATTEN", bsp::schema::kJZelAttention},
        {"FormatBools", bsp::schema::kFormatBools},
        {"a", bsp::schema::kAccessGroup},
        {"CoreIDValue", bsp::schema::kCoreIdValue},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names->id(c.name), c.number) << c.name;
    }
    EXPECT_FALSE(names->isRegistered("Foo"));
    EXPECT_FALSE(names->isRegistered("processor")) << "names are case-sensitive";
}

TEST(BspSchemaNames, ElementsAreWrittenUnderTheFirstShortestName) {
    const auto names = bsp::CreateSchemaNameMap();
    struct Case {
        std::int32_t number;
        const char* name;
    };
    const Case cases[] = {
        {bsp::kModuleType, "m"},
        {bsp::kFormatType, "f"},
        {bsp::schema::kDword, "sd"},
        {bsp::schema::kName, "N"},
        {bsp::schema::kHex, "H"},
        {bsp::schema::kAccessGroup, "a"},
        {bsp::kXQConfigurationType, "XQConfiguration"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names->name(c.number), c.name) << c.number;
    }
    // Every number from 0 to 73 has a name, except the three the vocabulary leaves out.
    for (std::int32_t number = 0; number <= bsp::schema::kFormatBools; ++number) {
        const bool unused = number == 45 || number == 46 || number == 70;
        bool named = true;
        try {
            names->name(number);
        } catch (const std::exception&) {
            named = false;
        }
        EXPECT_EQ(named, !unused) << number;
    }
    // Each call gives a registry of its own; the shared one answers the same.
    EXPECT_NE(bsp::CreateSchemaNameMap(), names);
    EXPECT_EQ(bsp::SchemaNameMap().name(bsp::kRegType), "r");
}

} // namespace
