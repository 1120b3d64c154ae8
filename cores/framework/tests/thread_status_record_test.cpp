#include "cores/framework/thread_status_record.h"

#include <gtest/gtest.h>

namespace {

thread_status_record busy() {
    thread_status_record r;
    r.status = {1, 2, 3, 4, 5, 6};
    r.value = integer_variant(std::uint64_t{77});
    r.marked = true;
    r.flags = {1, 1};
    r.run_mode = 5;
    r.mode_flags = {1, 1, 1};
    return r;
}

TEST(ThreadStatusRecordTest, ResetClearsEverythingAndSetsRunModeTwo) {
    thread_status_record r = busy();
    r.reset();
    EXPECT_EQ(r.status, (std::array<std::uint8_t, 6>{}));
    EXPECT_FALSE(r.value.valid());
    EXPECT_FALSE(r.marked);
    EXPECT_EQ(r.flags, (std::array<std::uint8_t, 2>{}));
    EXPECT_EQ(r.run_mode, 2u);
    EXPECT_EQ(r.mode_flags, (std::array<std::uint8_t, 3>{}));
    EXPECT_EQ(thread_status_record().run_mode, 2u);
}

TEST(ThreadStatusRecordTest, SettingTheRunModeKeepsStatusAndValue) {
    thread_status_record r = busy();
    r.set_run_mode(7);
    EXPECT_EQ(r.run_mode, 7u);
    EXPECT_EQ(r.status, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.value.to_uint64(), 77u);
    EXPECT_FALSE(r.marked);
    EXPECT_EQ(r.flags, (std::array<std::uint8_t, 2>{}));
    EXPECT_EQ(r.mode_flags, (std::array<std::uint8_t, 3>{}));
}

TEST(ThreadStatusRecordTest, TheUnknownStatus) {
    const thread_status_record r = thread_status_record::unknown();
    EXPECT_EQ(r.status, (std::array<std::uint8_t, 6>{}));
    EXPECT_TRUE(r.value.is_uint32());
    EXPECT_EQ(r.value.to_uint64(), 0x9c9c9c9cu);
}

} // namespace
