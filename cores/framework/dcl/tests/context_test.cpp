#include "cores/framework/dcl/context.h"

#include "cores/framework/dcl/exception.h"
#include "cores/framework/dcl/tests/support/fake_binding.h"

#include <gtest/gtest.h>

namespace {

class context_test : public ::testing::Test {
protected:
    dcl_test::fake_world world_;
    dcl::attach_map attachments_;
    std::shared_ptr<dcl::context> context_ = dcl_test::make_context(world_, attachments_, 3);
};

TEST_F(context_test, StartsOnItsThreadWithClearState) {
    EXPECT_EQ(context_->current_thread(), 3);
    EXPECT_EQ(context_->initial_thread(), 3);
    EXPECT_EQ(context_->program_counter(), 0u);
    const dcl::flags f = context_->get_flags();
    EXPECT_FALSE(f.z || f.n || f.v || f.c);
    EXPECT_EQ(context_->elapsed_us(), 0u);
    world_.now_us += 1234;
    EXPECT_EQ(context_->elapsed_us(), 1234u);
}

TEST_F(context_test, RunsResetCounterAndThreadButKeepFlagsAndLocals) {
    context_->set_program_counter(9);
    context_->set_current_thread(7);
    context_->get_flags().c = true;
    context_->write_local(2, integer_variant(std::int16_t{-5}));
    context_->begin_run(11, 12, dcl::context::no_time_limit);
    EXPECT_EQ(context_->program_counter(), 0u);
    EXPECT_EQ(context_->current_thread(), 3);
    EXPECT_EQ(context_->list_id(), 11u);
    EXPECT_EQ(context_->event_id(), 12u);
    EXPECT_TRUE(context_->get_flags().c);
    const integer_variant local = context_->read_local(2);
    EXPECT_TRUE(local.is_int16());
    EXPECT_EQ(local.to_int64(), -5);
}

TEST_F(context_test, LocalsUpTo0xffffExistAndReadZeroUntilWritten) {
    const integer_variant unwritten = context_->read_local(5);
    EXPECT_TRUE(unwritten.is_uint32());
    EXPECT_EQ(unwritten.to_uint64(), 0u);
    context_->write_local(0xFFFF, integer_variant(std::uint8_t{7}));
    EXPECT_EQ(context_->read_local(0xFFFF).to_uint64(), 7u);
    for (std::uint32_t index : {0x10000u, 70000u, 0xFFFFFFFFu}) {
        try {
            context_->read_local(index);
            ADD_FAILURE() << index;
        } catch (const dcl::exception_code<dcl::exception_codes::too_many_locals>& e) {
            EXPECT_STREQ(e.what(),
                         "No more than 0xffff local variables allowed in this implementation");
        }
        EXPECT_THROW(context_->write_local(index, integer_variant(1)), dcl::exception);
    }
}

TEST_F(context_test, DetachLeavesTheEventsSetInPlace) {
    context_->attach(3, 7);
    context_->attach(3, 8);
    context_->detach(3, 7);
    context_->detach(4, 1);
    EXPECT_EQ(attachments_.at(3), (std::set<std::uint32_t>{8}));
    ASSERT_EQ(attachments_.count(4), 1u);
    EXPECT_TRUE(attachments_.at(4).empty());
}

TEST_F(context_test, TimeLimitCountsFromTheStartOfTheRun) {
    world_.now_us += 50000; // time before the run does not count
    context_->begin_run(1, 1, 10000);
    world_.now_us += 9999;
    EXPECT_NO_THROW(context_->check_time_limit());
    world_.now_us += 1;
    try {
        context_->check_time_limit();
        ADD_FAILURE() << "no failure at the limit";
    } catch (const dcl::exception& e) {
        EXPECT_EQ(e.code(), dcl::exception_codes::time_limit);
        EXPECT_STREQ(e.what(), "Command list ran for longer than 10ms");
    }
    context_->begin_run(1, 1, dcl::context::no_time_limit);
    world_.now_us += 1000000000000;
    EXPECT_NO_THROW(context_->check_time_limit());
}

class no_channels : public dcl::channel_creator {
public:
    std::shared_ptr<dcl::channel> create_target_channel(std::int32_t) override { return nullptr; }
    std::shared_ptr<dcl::channel> create_host_channel(std::int32_t) override { return nullptr; }
};

TEST_F(context_test, ChannelsComeFromTheCreatorAndAMissingOneFails) {
    const auto host = context_->get_host_channel(2);
    const auto target = context_->get_target_channel(2);
    EXPECT_EQ(host, world_.host_channels.at(2));
    EXPECT_EQ(target, world_.target_channels.at(2));
    EXPECT_NE(world_.host_channels.at(2), world_.target_channels.at(2));

    dcl::context empty(std::make_unique<dcl_test::fake_target>(world_),
                       std::make_unique<no_channels>(), 0, attachments_);
    try {
        empty.get_target_channel(1);
        ADD_FAILURE() << "a missing channel was returned";
    } catch (const dcl::exception& e) {
        EXPECT_EQ(e.code(), dcl::exception_codes::channel_out_of_range);
        EXPECT_STREQ(e.what(), "channel out of range\n");
    }
}

} // namespace
