#include "cores/framework/memory/mapping_accessor.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/framework/tests/support/memory_core.h"
#include "cores/framework/tests/support/memory_values.h"

#include <gtest/gtest.h>

#include <boost/function/function_base.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::memory_core;
using test_support::raw_range;

constexpr std::uint32_t k64 = TargetAddress::kind_64;

class recording_policy : public cache::no_flushing {
public:
    std::vector<std::string> seen;
    bool fail = false;
    void note_write(const memory::request& r) override {
        seen.push_back(test_support::describe(r));
        if (fail) {
            throw std::runtime_error("cache sync failed");
        }
    }
};

TEST(MappingAccessorTest, ARelocationMovesTheRangeAndSetsTheType) {
    memory_core core;
    core.place(0x2000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    auto relocated = memory::make_cache_policy_accessor(&core, 0x1000, 3, nullptr);
    std::vector<std::uint8_t> buffer(16);
    memory::request r(4, raw_range(0x1000, 0x1010), buffer.data(), 0);
    relocated->read(r);
    ASSERT_EQ(core.calls().size(), 1u);
    const memory::request seen = core.calls()[0].requests[0];
    EXPECT_EQ(test_support::describe(seen), "[0x00002000, 0x00002010) type 3");
    EXPECT_EQ(seen.buffer, buffer.data());
    EXPECT_EQ(seen.thread, 4u);
    EXPECT_EQ(buffer[15], 16);
    // The caller's request is not changed.
    EXPECT_EQ(test_support::describe(r), "[0x00001000, 0x00001010) type 0");
}

TEST(MappingAccessorTest, RelocationAtTheEdgesOfThe32BitSpace) {
    const struct {
        const char* name;
        zel::address_range range;
        std::uint64_t offset;
        const char* moved; // nullptr: refused
    } cases[] = {
        {"onto the top", raw_range(0x7ffff000, 0x80000000), 0x80000000, "[0xfffff000, 0xffffffff]"},
        {"from the top keeps the length", raw_range(0xfffff000, 0), 0x2000,
         "[0x00001000, 0x00002000)"},
        {"wrapping start", raw_range(0xfffff000, 0xfffff800), 0x1000, "[0x00000000, 0x00000800)"},
        {"running past the top", raw_range(0xffffe000, 0xfffff000), 0x1800, nullptr},
        {"64-bit above 4 GiB", raw_range(0xfffff000, 0x100000000, k64), 0x1000,
         "[0x0000000100000000, 0x0000000100001000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_core core;
        auto relocated = memory::make_cache_policy_accessor(&core, c.offset, 1, nullptr);
        std::vector<std::uint8_t> data(0x1000);
        if (c.moved == nullptr) {
            EXPECT_THROW(relocated->write(memory::request(0, c.range, data.data(), 0)),
                         zel::invalid_range_error);
            EXPECT_TRUE(core.calls().empty());
        } else {
            relocated->write(memory::request(0, c.range, data.data(), 0));
            ASSERT_EQ(core.calls().size(), 1u);
            EXPECT_EQ(core.calls()[0].requests[0].range.text(), c.moved);
        }
    }
}

TEST(MappingAccessorTest, ThePolicySeesEachRewrittenWriteAfterItIsDone) {
    memory_core core;
    recording_policy policy;
    auto relocated = memory::make_cache_policy_accessor(&core, 0x100, 24, &policy);
    const std::vector<std::uint8_t> data(8, 0x5a);
    relocated->write(memory::request(0, raw_range(0x1000, 0x1008), data.data(), 0));
    EXPECT_EQ(policy.seen, std::vector<std::string>{"[0x00001100, 0x00001108) type 24"});
    EXPECT_EQ(core.bytes(0x1100, 8), data);

    policy.seen.clear();
    const std::vector<memory::request> list = {
        memory::request(0, raw_range(0x2000, 0x2004), data.data(), 0),
        memory::request(0, raw_range(0x3000, 0x3004), data.data(), 0)};
    relocated->write_list(list);
    ASSERT_EQ(core.calls().back().kind, "write_list");
    EXPECT_EQ(core.calls().back().requests.size(), 2u);
    EXPECT_EQ(policy.seen, (std::vector<std::string>{"[0x00002100, 0x00002104) type 24",
                                                     "[0x00003100, 0x00003104) type 24"}));

    // Reads never involve the policy; a list read is one inner list call.
    policy.seen.clear();
    std::vector<std::uint8_t> buffer(8);
    std::vector<memory::request> reads = {
        memory::request(0, raw_range(0x1000, 0x1004), buffer.data(), 0),
        memory::request(0, raw_range(0x1004, 0x1008), buffer.data() + 4, 0)};
    relocated->read_list(reads);
    EXPECT_EQ(core.calls().back().kind, "read_list");
    EXPECT_EQ(buffer, data);
    EXPECT_TRUE(policy.seen.empty());
}

TEST(MappingAccessorTest, FailuresOfTheWriteOrThePolicyReachTheWriter) {
    memory_core core;
    recording_policy policy;
    auto relocated = memory::make_cache_policy_accessor(&core, 0, 0, &policy);
    const std::vector<std::uint8_t> data(4, 1);
    core.fail_at(0x1000);
    EXPECT_THROW(relocated->write(memory::request(0, raw_range(0x1000, 0x1004), data.data(), 0)),
                 std::runtime_error);
    EXPECT_TRUE(policy.seen.empty());
    core.fail_at(0);
    policy.fail = true;
    EXPECT_THROW(relocated->write(memory::request(0, raw_range(0x1000, 0x1004), data.data(), 0)),
                 std::runtime_error);
    EXPECT_EQ(core.bytes(0x1000, 4), data);
}

TEST(MappingAccessorTest, AnyMappingCanRewriteTheRequest) {
    memory_core core;
    auto mapped = memory::make_mapping_accessor(
        &core, [](memory::request& r) { r.thread = 9; }, nullptr);
    std::vector<std::uint8_t> buffer(4);
    memory::request r(1, raw_range(0x10, 0x14), buffer.data(), 0);
    mapped->read(r);
    EXPECT_EQ(core.calls()[0].requests[0].thread, 9u);
    EXPECT_EQ(r.thread, 1u);
}

TEST(OnWriteListenerTest, CalledBackOnlyAfterASuccessfulWrite) {
    memory_core core;
    std::vector<std::string> heard;
    auto listener = memory::make_on_write_listener(&core, [&](const memory::request& r) {
        heard.push_back(r.range.text() + " " + std::to_string(core.calls().size()));
    });
    const std::vector<std::uint8_t> data(4, 7);
    listener->write(memory::request(0, raw_range(0x10, 0x14), data.data(), 0));
    EXPECT_EQ(heard, std::vector<std::string>{"[0x00000010, 0x00000014) 1"});

    heard.clear();
    listener->write_list({memory::request(0, raw_range(0x20, 0x24), data.data(), 0),
                          memory::request(0, raw_range(0x30, 0x34), data.data(), 0)});
    EXPECT_EQ(heard, (std::vector<std::string>{"[0x00000020, 0x00000024) 2",
                                               "[0x00000030, 0x00000034) 2"}));

    heard.clear();
    core.fail_at(0x40);
    EXPECT_THROW(listener->write(memory::request(0, raw_range(0x40, 0x44), data.data(), 0)),
                 std::runtime_error);
    EXPECT_THROW(listener->write_list({memory::request(0, raw_range(0x40, 0x44), data.data(), 0)}),
                 std::runtime_error);
    EXPECT_TRUE(heard.empty());

    std::vector<std::uint8_t> buffer(4);
    memory::request r(0, raw_range(0x10, 0x14), buffer.data(), 0);
    listener->read(r);
    EXPECT_EQ(buffer, data);
    EXPECT_TRUE(heard.empty());
}

TEST(BoostFnAccessorTest, ReadsAndWritesCallTheirFunctions) {
    std::vector<std::string> calls;
    memory::boost_fn_accessor both(
        [&](memory::request& r) {
            r.buffer[0] = 0x42;
            calls.push_back("read " + r.range.text());
        },
        [&](const memory::request& r) { calls.push_back("write " + r.range.text()); });
    std::vector<std::uint8_t> buffer(4);
    memory::request r(0, raw_range(0x10, 0x14), buffer.data(), 0);
    both.read(r);
    both.write(r);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(calls, (std::vector<std::string>{"read [0x00000010, 0x00000014)",
                                               "write [0x00000010, 0x00000014)"}));

    memory::boost_fn_accessor empty({}, {});
    EXPECT_THROW(empty.read(r), boost::bad_function_call);
    EXPECT_THROW(empty.write(r), boost::bad_function_call);
}

} // namespace
