#include "debug/memory/memory_type_info.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

TEST(MemoryTypeDescriptionTest, DefaultsAndTheFilledForm) {
    const MemoryTypeDescription plain;
    EXPECT_FALSE(plain.filled);
    EXPECT_EQ(plain.FirstValue(), 0u);
    EXPECT_EQ(plain.SecondValue(), 0x100000000u);
    EXPECT_EQ(plain.unit, 1u);
    EXPECT_EQ(plain.width, 8u);
    EXPECT_EQ(plain.value5, 16);
    EXPECT_EQ(plain.value6, 8);
    EXPECT_EQ(plain.registerName, "pc");
    EXPECT_EQ(plain.sharedMapType, MemoryTypeDescription::kOwnMap);
    EXPECT_EQ(plain.value7, 0);
    EXPECT_FALSE(plain.fixedSize);

    // The constructor fills the record; a unit of 0 and a width below 8 are raised, and the
    // option texts are split at ':', ',' and '|' into their non-empty pieces.
    struct made_case {
        std::uint32_t unit;
        std::uint32_t width;
        std::string options;
        std::uint32_t wantUnit;
        std::uint32_t wantWidth;
        Texts wantOptions;
    };
    const std::vector<made_case> cases = {
        {0, 0, "", 1, 8, {}},
        {2, 7, "a:b,c|d", 2, 8, {"a", "b", "c", "d"}},
        {4, 32, "::one||two,", 4, 32, {"one", "two"}},
        {1, 9, "whole text", 1, 9, {"whole text"}},
    };
    for (const made_case& c : cases) {
        const MemoryTypeDescription made("Code", "code memory", 0x10, 0x2, -1, 0, c.unit, c.width,
                                         true, "ip", c.options, "x|y", 12);
        EXPECT_TRUE(made.filled);
        EXPECT_EQ(made.name, "Code");
        EXPECT_EQ(made.description, "code memory");
        EXPECT_EQ(made.FirstValue(), 0x200000010u);
        EXPECT_EQ(made.SecondValue(), 0xFFFFFFFFu);
        EXPECT_EQ(made.unit, c.wantUnit) << c.options;
        EXPECT_EQ(made.width, c.wantWidth) << c.options;
        EXPECT_TRUE(made.fixedSize);
        EXPECT_EQ(made.registerName, "ip");
        EXPECT_EQ(made.optionsA, c.wantOptions) << c.options;
        EXPECT_EQ(made.optionsB, (Texts{"x", "y"}));
        EXPECT_EQ(made.value5, 12);
        EXPECT_EQ(made.value6, 8);
        EXPECT_EQ(made.sharedMapType, MemoryTypeDescription::kOwnMap);
        EXPECT_EQ(made.value7, 0);
    }
}

// A thread that describes its memory type 3 and counts how often it is asked.
class describing_thread : public xq_test::model_thread {
public:
    using model_thread::model_thread;
    MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType) override {
        ++asked;
        if (memoryType != 3) {
            return MemoryTypeDescription();
        }
        return MemoryTypeDescription("Data", "", 0, 0, 0x100, 0, 2, 16, false, "", "", "", 16);
    }
    int asked = 0;
};

TEST(MemoryTypeInfoTest, TheDescriptionIsAskedOfTheOwnerUntilItIsFilled) {
    describing_thread thread(boost::make_shared<xq_test::model_comms>());
    MemoryTypeInfo data(3, "Data", 1, &thread);
    EXPECT_EQ(data.Fetch().unit, 2u);
    EXPECT_EQ(data.Fetch().SecondValue(), 0x100u);
    EXPECT_EQ(thread.asked, 1);
    // The owner's answer for an undescribed type is not filled: it is asked again.
    MemoryTypeInfo other(4, "Other", 0, &thread);
    other.Fetch();
    other.Fetch();
    EXPECT_EQ(thread.asked, 3);
    // Without an owner the record's own description stands.
    MemoryTypeInfo alone(3, "Data");
    EXPECT_EQ(alone.Fetch().unit, 1u);
    EXPECT_FALSE(alone.Fetch().filled);
    EXPECT_EQ(thread.asked, 3);
}

TEST(MemoryTypeInfoTest, TheDefaultRecordIsRam) {
    const MemoryTypeInfo& ram = MemoryTypeInfo::Default();
    EXPECT_EQ(&ram, &MemoryTypeInfo::Default());
    EXPECT_EQ(ram.id, 0);
    EXPECT_EQ(ram.name, "Ram");
    EXPECT_EQ(ram.defaultAccess, 0);
    EXPECT_TRUE(ram.description.filled);
    EXPECT_EQ(ram.description.unit, 1u);
    EXPECT_EQ(ram.owner, nullptr);
}

} // namespace
