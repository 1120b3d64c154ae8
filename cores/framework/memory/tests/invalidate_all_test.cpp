#include "cores/framework/memory/invalidate_all.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A cache model that logs what the policy asks of it.
class recording_mechanism : public cache::mechanism {
public:
    std::vector<std::string> calls;
    std::uint32_t mode = 0;
    bool icache_on = true;
    bool has_flush_registers = true;

    void refresh() override { calls.push_back("refresh"); }
    std::uint32_t mmu_mode() override { return mode; }
    bool instruction_cache_enabled() override { return icache_on; }
    void flush_thread(std::uint32_t thread, bool local) override {
        calls.push_back("flush " + std::to_string(thread) + (local ? " local" : " global"));
    }
    void update_instruction_lines(std::uint32_t thread, bool local) override {
        calls.push_back("lines " + std::to_string(thread) + (local ? " local" : " global"));
    }
    void flush_all() override {
        if (!has_flush_registers) {
            throw std::runtime_error("no flush registers");
        }
        calls.push_back("flush all");
    }
};

memory::request write_at(std::uint32_t thread, std::uint64_t start,
                         std::uint32_t kind = TargetAddress::kind_32) {
    memory::request r;
    r.thread = thread;
    r.range.start = start;
    r.range.end = start + 4;
    r.range.kind = kind;
    return r;
}

enum class which { lines, flush };

std::unique_ptr<cache::invalidate_all> make(which policy, cache::mechanism& model) {
    if (policy == which::lines) {
        return std::make_unique<cache::invalidate_all_using_lines>(model);
    }
    return std::make_unique<cache::invalidate_all_using_flush>(model);
}

struct noting_case {
    const char* name;
    which policy;
    std::uint32_t thread;
    std::uint64_t start;
    std::uint32_t kind;
    bool thread_marked;
    bool global_marked;
};

TEST(InvalidateAllTest, WritesAreNotedByRange) {
    const noting_case cases[] = {
        {"local under lines", which::lines, 1, 0x08000000, TargetAddress::kind_32, true, false},
        {"last local byte", which::lines, 0, 0x7FFFFFFC, TargetAddress::kind_32, true, false},
        {"between the ranges", which::lines, 0, 0x80001000, TargetAddress::kind_32, false, false},
        {"global under lines", which::lines, 2, 0x88000000, TargetAddress::kind_32, false, true},
        {"above global", which::lines, 0, 0xFFFF0000, TargetAddress::kind_32, false, false},
        {"below local", which::lines, 0, 0x04800000, TargetAddress::kind_32, false, false},
        {"high word of a 32-bit range", which::lines, 3, 0x1'08000000, TargetAddress::kind_32, true,
         false},
        {"high word of a 64-bit range", which::lines, 3, 0x1'08000000, TargetAddress::kind_64,
         false, false},
        {"between the ranges under flush", which::flush, 0, 0x80001000, TargetAddress::kind_32,
         true, true},
        {"anywhere under flush", which::flush, 3, 0x10, TargetAddress::kind_32, true, true},
    };
    for (const noting_case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_mechanism model;
        auto policy = make(c.policy, model);
        policy->note_write(write_at(c.thread, c.start, c.kind));
        EXPECT_EQ(policy->thread_written(c.thread), c.thread_marked);
        EXPECT_EQ(policy->global_written(), c.global_marked);
        EXPECT_TRUE(model.calls.empty());
    }
}

TEST(InvalidateAllTest, AThreadBeyondTheFourIsNotNotedAnywhere) {
    recording_mechanism model;
    cache::invalidate_all_using_flush policy(model);
    policy.note_write(write_at(9, 0x08000000));
    EXPECT_FALSE(policy.thread_written(9));
    EXPECT_TRUE(policy.global_written());
    policy.apply_pending(9);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"refresh", "flush all"}));
}

struct applying_case {
    const char* name;
    which policy;
    std::uint32_t writer;
    std::uint64_t start;
    std::uint32_t mode;
    bool icache_on;
    std::vector<std::string> calls_for_writer;
};

TEST(InvalidateAllTest, ApplyingActsOnTheNotedWritesOnce) {
    const applying_case cases[] = {
        {"local write, lines",
         which::lines,
         1,
         0x08001000,
         0,
         true,
         {"refresh", "flush 1 local", "lines 1 local"}},
        {"global write, lines",
         which::lines,
         1,
         0x88000100,
         0,
         true,
         {"refresh", "flush 1 global", "lines 1 global"}},
        {"disabled instruction cache", which::lines, 1, 0x08001000, 0, false, {"refresh"}},
        {"bypass mode, lines",
         which::lines,
         1,
         0x08001000,
         cache::mechanism::mmu_bypass,
         true,
         {"refresh"}},
        {"local write, flush",
         which::flush,
         1,
         0x08001000,
         0,
         true,
         {"refresh", "flush 1 global", "flush 1 local", "flush all"}},
        {"bypass mode, flush",
         which::flush,
         1,
         0x88000000,
         cache::mechanism::mmu_bypass,
         true,
         {"refresh"}},
    };
    for (const applying_case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_mechanism model;
        model.mode = c.mode;
        model.icache_on = c.icache_on;
        auto policy = make(c.policy, model);
        policy->note_write(write_at(c.writer, c.start));
        policy->apply_pending(c.writer);
        EXPECT_EQ(model.calls, c.calls_for_writer);
        EXPECT_FALSE(policy->thread_written(c.writer));
        EXPECT_FALSE(policy->global_written());
        model.calls.clear();
        policy->apply_pending(c.writer);
        EXPECT_EQ(model.calls, (std::vector<std::string>{"refresh"}));
    }
}

TEST(InvalidateAllTest, ALocalWriteWaitsForItsOwnThread) {
    recording_mechanism model;
    cache::invalidate_all_using_lines policy(model);
    policy.note_write(write_at(1, 0x08000000));
    policy.apply_pending(0);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"refresh"}));
    EXPECT_TRUE(policy.thread_written(1));
    model.calls.clear();
    policy.apply_pending(1);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"refresh", "flush 1 local", "lines 1 local"}));
}

TEST(InvalidateAllTest, AGlobalWriteIsAppliedByTheFirstThreadOnly) {
    recording_mechanism model;
    cache::invalidate_all_using_lines policy(model);
    policy.note_write(write_at(2, 0x90000000));
    for (std::uint32_t thread = 0; thread < 3; ++thread) {
        policy.apply_pending(thread);
    }
    EXPECT_EQ(model.calls, (std::vector<std::string>{"refresh", "flush 0 global", "lines 0 global",
                                                     "refresh", "refresh"}));
}

TEST(InvalidateAllTest, FlushingAThreadFlushesGlobalThenLocal) {
    recording_mechanism model;
    cache::invalidate_all_using_lines lines(model);
    lines.flush_thread(2);
    cache::invalidate_all_using_flush flush(model);
    flush.flush_thread(3);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"flush 2 global", "flush 2 local",
                                                     "flush 3 global", "flush 3 local"}));
}

TEST(InvalidateAllTest, AModelWithoutFlushRegistersFailsTheApplyAndKeepsNothingHidden) {
    recording_mechanism model;
    model.has_flush_registers = false;
    cache::invalidate_all_using_flush policy(model);
    policy.note_write(write_at(0, 0x88000000));
    EXPECT_THROW(policy.apply_pending(0), std::runtime_error);
}

TEST(InvalidateAllTest, ClearingForgetsEveryNote) {
    recording_mechanism model;
    cache::invalidate_all_using_flush policy(model);
    for (std::uint32_t thread = 0; thread < 4; ++thread) {
        policy.note_write(write_at(thread, 0));
    }
    policy.clear_pending();
    for (std::uint32_t thread = 0; thread < 4; ++thread) {
        EXPECT_FALSE(policy.thread_written(thread));
    }
    EXPECT_FALSE(policy.global_written());
}

} // namespace
