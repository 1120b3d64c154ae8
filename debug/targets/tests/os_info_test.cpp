#include "debug/targets/os_info.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

COSInfo::Property Entry(std::uint8_t first) {
    COSInfo::Property p;
    p.bytes[0] = first;
    p.bytes[19] = static_cast<std::uint8_t>(first * 3);
    return p;
}

TEST(OSInfo, FreshRecordIsEmpty) {
    COSInfo info;
    EXPECT_EQ(info.osKind, COSInfo::kNoOS);
    EXPECT_EQ(info.osVariant, 0u);
    EXPECT_FALSE(info.hasStub);
    EXPECT_EQ(info.breakInstructionSize, 0);
    EXPECT_EQ(info.breakInstruction, (std::array<std::uint8_t, 8>{}));
    EXPECT_TRUE(info.properties.empty());
    EXPECT_FALSE(info.startedThread || info.kernelThread || info.followsCore || info.groupRun);
}

TEST(OSInfo, CopiesAreEqualAndIndependent) {
    auto source = std::make_unique<COSInfo>();
    source->osKind = COSInfo::kLinux;
    source->osVariant = 7;
    source->hasStub = true;
    source->breakInstructionSize = 2;
    source->breakInstruction = {0x0d, 0x00, 0x05, 0x00, 1, 2, 3, 4};
    source->properties = {Entry(1), Entry(2), Entry(3)};
    source->kernelThread = true;
    source->groupRun = true;

    auto copy = std::make_unique<COSInfo>(*source);
    EXPECT_EQ(copy->properties, source->properties);
    EXPECT_EQ(copy->breakInstruction, source->breakInstruction);
    EXPECT_EQ(copy->osVariant, 7u);
    EXPECT_TRUE(copy->kernelThread && copy->groupRun && copy->hasStub);

    copy->properties.erase(Entry(2));
    copy.reset();
    EXPECT_EQ(source->properties.size(), 3u);
    EXPECT_EQ(source->properties.count(Entry(2)), 1u);

    COSInfo assigned;
    assigned = *source;
    EXPECT_EQ(assigned.properties, source->properties);
}

TEST(OSInfo, StubCountsOnlyWithOSInformation) {
    struct Case {
        std::uint32_t kind;
        bool stub;
        bool expected;
    };
    for (const auto& c : std::vector<Case>{{0, true, false},
                                           {0, false, false},
                                           {1, true, true},
                                           {11, true, true},
                                           {5, false, false}}) {
        COSInfo info;
        info.osKind = c.kind;
        info.hasStub = c.stub;
        EXPECT_EQ(HasStub(info), c.expected) << c.kind << " " << c.stub;
    }
}

} // namespace
