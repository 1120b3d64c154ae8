// The OS-feature record in the twelve words a thread keeps it in, the slots of the OS types,
// and what a feature change answers and changes for each slot state.

#include "scripting/operations/os/os_feature_record.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

namespace {

using Scripting::OsFeatureRecord;

TEST(OsFeatureRecordTest, TheWordsHoldValueBytesStatesStatusAndMode) {
    OverlayHandling handling;
    handling.words = {0x04030201u, 0x00010100u, 0, 1, 2, 3, 2, 2, 1, 0, 2, 1};
    const OsFeatureRecord record = OsFeatureRecord::FromHandling(handling);
    EXPECT_EQ(record.values, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 0, 1, 1, 0}));
    EXPECT_EQ(record.states, (std::array<std::uint32_t, 8>{0, 1, 2, 3, 2, 2, 1, 0}));
    EXPECT_EQ(record.status, 2);
    EXPECT_EQ(record.mode, 1);
    EXPECT_EQ(record.ToHandling(), handling);
    // The default record of a thread the registry does not know: status 1, mode 0.
    OverlayHandling unknown;
    unknown.words[10] = 1;
    EXPECT_EQ(OsFeatureRecord::FromHandling(unknown).status, 1);
    EXPECT_EQ(OsFeatureRecord::FromHandling(unknown).mode, 0);
}

TEST(OsFeatureRecordTest, OsTypesTwoToNineHaveTheirSlots) {
    const int expected[] = {-1, -1, 4, 0, 1, 2, 3, 5, 6, 7, -1};
    for (std::uint32_t type = 0; type <= 10; ++type) {
        EXPECT_EQ(OsFeatureRecord::SlotOf(type), expected[type]) << type;
    }
    EXPECT_EQ(OsFeatureRecord::SlotOf(0xFFFFFFFFu), -1);
}

TEST(OsFeatureRecordTest, AChangeAnswersByTheSlotState) {
    struct change_case {
        std::uint32_t state;
        std::uint8_t value;
        std::uint8_t newValue;
        std::int32_t answer;
        bool changed;
    };
    const change_case cases[] = {
        {OsFeatureRecord::kStateUnknown, 0, 1, -1, false},
        {OsFeatureRecord::kStateUnavailable, 0, 1, -2, false},
        {OsFeatureRecord::kStateAvailable, 0, 1, 0, true},
        {OsFeatureRecord::kStateAvailable, 1, 0, 1, true},
        {OsFeatureRecord::kStateAvailable, 1, 1, 1, false},
    };
    for (const change_case& c : cases) {
        OsFeatureRecord record;
        record.states[3] = c.state;
        record.values[3] = c.value;
        bool changed = true;
        EXPECT_EQ(record.ChangeFeature(3, c.newValue, changed), c.answer) << c.state;
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(record.values[3], c.changed ? c.newValue : c.value);
    }
    OsFeatureRecord invalid;
    invalid.states[0] = 3;
    bool changed = false;
    try {
        invalid.ChangeFeature(0, 1, changed);
        ADD_FAILURE() << "an invalid state was taken";
    } catch (const Scripting::InvalidArgError& e) {
        EXPECT_STREQ(e.what(), "Invalid OS status");
        EXPECT_EQ(e.argument_name(), "");
    }
}

} // namespace
