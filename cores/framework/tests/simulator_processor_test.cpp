#include "cores/framework/simulator_processor.h"

#include "cores/framework/processor_base.h"
#include "cores/framework/thread_status_record.h"
#include "probe_server/server_exception.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A processor with nothing of its own beyond a thread that stops after a number of questions.
class waiting_processor : public simulator::processor_base {
public:
    explicit waiting_processor(simulator::virtual_vrell_utilities& utilities)
        : processor_base(utilities) {}

    // -1: never stops.
    int stops_at_question = -1;
    int questions = 0;

    bool is_stopped(std::uint32_t) override {
        ++questions;
        return stops_at_question >= 0 && questions >= stops_at_question;
    }
    integer_variant read_register(std::uint32_t, std::uint32_t) override { return {}; }
    void write_register(std::uint32_t, std::uint32_t, const integer_variant&) override {}
    const registers::simple_table& register_table(std::uint32_t) override {
        throw std::logic_error("no table");
    }
    void resume(std::uint32_t, bool) override {}
    void halt(std::uint32_t) override {}
    memory::accessor& memory() override { return utilities().memory(); }
    bool held() override { return false; }
    void acknowledge_event(std::uint32_t, thread_status_record&) override {}
    bool is_big_endian() override { return false; }
    std::uint32_t pc_register_index() override { return 0; }
    std::uint32_t stop_reason(std::uint32_t, const integer_variant&, std::uint32_t) override {
        return 8;
    }
    std::uint32_t handle_break(std::uint32_t, std::uint32_t, const integer_variant&) override {
        return 3;
    }
    std::uint16_t halt_code(std::uint32_t, std::uint32_t, const integer_variant&) override {
        return 0;
    }
    std::uint32_t needs_halt_mask() override { return 0; }
};

TEST(SimulatorProcessorTest, WaitingForAStopAsksUntilTheRetriesAreSpent) {
    struct wait_case {
        int stops_at_question;
        std::uint32_t retries;
        bool stops;
        int questions;
        unsigned checks;
    };
    const wait_case cases[] = {
        {1, 2000, true, 1, 0}, {5, 2000, true, 5, 4}, {-1, 0, false, 2, 0},
        {-1, 3, false, 5, 3},  {2, 0, true, 2, 0},
    };
    for (const wait_case& c : cases) {
        xq_testing::sim_utilities utilities;
        waiting_processor p(utilities);
        p.stops_at_question = c.stops_at_question;
        if (c.stops) {
            EXPECT_NO_THROW(p.wait_for_stop(0, c.retries));
        } else {
            try {
                p.wait_for_stop(0, c.retries);
                ADD_FAILURE() << "a running thread passed";
            } catch (const exceptions::base_exception& e) {
                EXPECT_EQ(e.category(), 255);
                EXPECT_EQ(e.code(), 9);
                EXPECT_STREQ(e.what(), "Thread did not stop on request");
            }
        }
        EXPECT_EQ(p.questions, c.questions) << c.stops_at_question << " " << c.retries;
        EXPECT_EQ(utilities.canceller_checks(), c.checks) << c.stops_at_question;
    }
}

TEST(SimulatorProcessorTest, WhatAProcessorLacksIsRefusedByName) {
    xq_testing::sim_utilities utilities;
    waiting_processor p(utilities);
    struct refusal_case {
        std::function<void()> call;
        const char* text;
    };
    const refusal_case cases[] = {
        {[&] { p.cache_operation(1, 0x80001000u, 16, 2, 3, 4); },
         "cache_operation(thread=1, address=80001000, line_size=00000010, operation=00000002, "
         "count=00000003, flags=00000004) is not supported by this target"},
        {[&] { p.get_tcs(2); }, "get_tcs(thread=2) is not supported by this target"},
        {[&] { p.set_active_tc(0, 5); },
         "set_active_tc(thread=0, tc=00000005) is not supported by this target"},
        {[&] { p.read_tlb(0, 7); }, "read_tlb(thread=0, index=7) is not supported by this target"},
        {[&] { p.write_tlb(0, 7, simulator::tlb_entry()); },
         "write_tlb(thread=0, index=7) is not supported by this target"},
        {[&] { p.read_cache(0, 1, 0x40, 2, 3, 1); },
         "read_cache(thread=0, type=1, start=0x40, count=2, ways=0x3, flags=0x1)"},
        {[&] { p.write_cache(0, 1, 0x40, 2, 3, 4, 5, 6, 7); },
         "write_cache(thread=0, type=1, start=0x40, count=2, ways=0x3, tag_count=4, "
         "data_count=5, word_size=6, tag_write=0x7)"},
        {[&] { p.remote_breakpoint(0, true, 2, 0x1234); },
         "remote_breakpoint(thread=0, insert=1, type=2, address=00001234) is not supported by "
         "this target"},
    };
    for (const refusal_case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "passed: " << c.text;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), 2);
            EXPECT_EQ(e.code(), 9);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    try {
        p.create_profiler(0, 10);
        ADD_FAILURE() << "a profiler was made";
    } catch (const exceptions::profiler_not_supported& e) {
        EXPECT_EQ(e.code(), 1);
        EXPECT_STREQ(e.what(), "The target does not support a profiler");
    }
    EXPECT_EQ(p.thread_count(), 1u);
    EXPECT_EQ(p.address_size_kind(), 1u);
    EXPECT_FALSE(p.context_registers(0, 0));
    EXPECT_FALSE(p.cpu_info());
    EXPECT_NO_THROW(p.cache_operation64(0, 0x1000, 16, 1, 1, 0));
}

TEST(SimulatorProcessorTest, TheQueriesAProcessorNeedNotAnswerGiveZero) {
    xq_testing::sim_utilities utilities;
    waiting_processor p(utilities);
    struct zero_case {
        const char* slot;
        std::uint64_t answer;
    };
    const zero_case cases[] = {
        {"processor_revision", p.processor_revision()}, {"reserved_query_a", p.reserved_query_a()},
        {"reserved_query_b", p.reserved_query_b()},     {"core_config", p.core_config()},
        {"dcl_event_support", p.dcl_event_support()},
    };
    for (const zero_case& c : cases) {
        EXPECT_EQ(c.answer, 0u) << c.slot;
    }
    EXPECT_EQ(&p.utilities(), &utilities);
    // The idle step leaves the stop records alone.
    std::vector<thread_status_record> records(2);
    records[1].marked = true;
    p.poll_thread(records, 1);
    EXPECT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].marked);
    EXPECT_EQ(p.questions, 0);
}

} // namespace
