#include "protocol/client/device_services.h"

#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/errors/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using test_support::recording_progress;

TEST(TimedProgressTest, ReportsTheElapsedShareAndStopsAtTheTimeOut) {
    recording_progress inner;
    uint64_t now = 1000;
    {
        zel::timed_progress timed(inner, 400, [&] { return now; });
        EXPECT_TRUE(timed.should_continue());
        EXPECT_DOUBLE_EQ(inner.percent, 0.0);
        now += 100;
        EXPECT_TRUE(timed.should_continue());
        EXPECT_DOUBLE_EQ(inner.percent, 25.0);
        now += 299;
        EXPECT_TRUE(timed.should_continue());
        EXPECT_FALSE(timed.expired());
        now += 1;
        EXPECT_FALSE(timed.should_continue());
        EXPECT_TRUE(timed.expired());
        EXPECT_DOUBLE_EQ(inner.percent, 100.0);
        timed.log(zel::log_level::info, "", "passed on");
        inner.percent = 3;
    }
    EXPECT_DOUBLE_EQ(inner.percent, 100.0);
    ASSERT_EQ(inner.lines.size(), 1u);
    EXPECT_EQ(inner.lines[0].second, "passed on");
}

TEST(TimedProgressTest, StopsWhenTheInnerProgressDoesAndNeverRunsOutWithoutALimit) {
    recording_progress inner;
    uint64_t now = 0;
    zel::timed_progress zero(inner, 0, [&] { return now; });
    EXPECT_FALSE(zero.should_continue());
    zel::timed_progress unlimited(inner, ~uint64_t{0}, [&] { return now; });
    now = ~uint64_t{0} - 1;
    EXPECT_TRUE(unlimited.should_continue());
    inner.go_on = false;
    EXPECT_FALSE(unlimited.should_continue());
}

TEST(ProgressMultiplexerTest, TheTargetSeesTheWeightedSumOfTheClients) {
    struct Case {
        const char* name;
        std::vector<int32_t> weights;
        std::vector<double> values; // reported by the clients in turn
        double expected;
    };
    const Case cases[] = {
        {"weights 1 and 3", {1, 3}, {100, 50}, 62.5},
        {"a lone client of weight 0", {0}, {80}, 0.0},
        {"values are not cut to 0..100", {1, 1}, {300, -20}, 140.0},
        // A negative total divides by 1.
        {"negative total", {-2, 1}, {10, 4}, -16.0},
        {"positive total with a negative weight", {-1, 3}, {10, 10}, 10.0},
    };
    for (const Case& c : cases) {
        recording_progress target;
        zel::progress_multiplexer parts(target);
        std::vector<zel::progress*> clients;
        for (const int32_t weight : c.weights) {
            clients.push_back(parts.AddClient(weight));
        }
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            clients[i]->set_percentage(c.values[i]);
        }
        EXPECT_EQ(target.percent, c.expected) << c.name;
        EXPECT_EQ(target.percentages.size(), c.weights.size() + c.values.size()) << c.name;
    }
}

TEST(ProgressMultiplexerTest, AddingAClientReportsAtOnce) {
    recording_progress target;
    zel::progress_multiplexer parts(target);
    parts.AddClient(1)->set_percentage(100);
    EXPECT_EQ(target.percentages, (std::vector<double>{0.0, 100.0}));
    parts.AddClient(1);
    EXPECT_EQ(target.percentages, (std::vector<double>{0.0, 100.0, 50.0}));
    parts.Update();
    EXPECT_EQ(target.percentages.back(), 50.0);
}

TEST(ProgressMultiplexerTest, TheContinueAnswerIsLatchedOnceTheTargetSaysNo) {
    // Counts how often it is asked.
    struct asking_progress : recording_progress {
        bool should_continue() const override {
            ++asked;
            return go_on;
        }
        mutable int asked = 0;
    } target;
    zel::progress_multiplexer parts(target);
    zel::progress* one = parts.AddClient(1);
    zel::progress* two = parts.AddClient(2);
    EXPECT_TRUE(one->should_continue());
    EXPECT_TRUE(parts.KeepGoing());
    EXPECT_EQ(target.asked, 2);
    target.go_on = false;
    EXPECT_FALSE(two->should_continue());
    target.go_on = true;
    EXPECT_FALSE(one->should_continue());
    EXPECT_FALSE(parts.KeepGoing());
    EXPECT_EQ(target.asked, 3);
}

TEST(ProgressMultiplexerTest, ClientsPassLogLinesLevelAndChannelToTheTarget) {
    recording_progress target;
    target.threshold = zel::log_level::warning;
    zel::progress_multiplexer parts(target);
    zel::progress* client = parts.AddClient(1);
    EXPECT_EQ(client->level(), zel::log_level::warning);
    EXPECT_EQ(parts.Level(), zel::log_level::warning);
    EXPECT_EQ(&client->channel("any"), &target);
    client->log(zel::log_level::info, "", "below the threshold");
    client->log(zel::log_level::error, "", "from a client");
    ASSERT_EQ(target.lines.size(), 1u);
    EXPECT_EQ(target.lines[0], std::make_pair(zel::log_level::error, std::string("from a client")));
}

TEST(ProgressMultiplexerTest, ClientsReportFromSeveralThreads) {
    recording_progress target;
    zel::progress_multiplexer parts(target);
    std::vector<zel::progress*> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(parts.AddClient(1));
    }
    std::vector<std::thread> threads;
    for (zel::progress* client : clients) {
        threads.emplace_back([client] {
            for (int step = 0; step <= 1000; ++step) {
                client->set_percentage(step / 10.0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(target.percent, 100.0);
    EXPECT_EQ(target.percentages.size(), 4u + 4u * 1001u);
}

TEST(TransformValuesTest, AppliesTheOperationUnderTheMaskAndKeepsTheWidth) {
    struct Case {
        integer_variant old;
        uint32_t operation;
        uint64_t value;
        uint64_t mask;
        uint64_t expected;
        uint32_t width;
    };
    const Case cases[] = {
        {uint32_t{0x12345678}, 0, 0xAABBCCDD, 0xFFFFFFFF, 0xAABBCCDD, 4},
        {uint32_t{0x12345678}, 0, 0xAABBCCDD, 0x0000FFFF, 0x1234CCDD, 4},
        {uint8_t{0xFF}, 1, 1, ~uint64_t{0}, 0x00, 1},
        {uint16_t{0x00F0}, 2, 0x0FF0, 0xFFFF, 0x0F00, 2},
        // Any operation code above 1 is an exclusive or.
        {uint16_t{0x00F0}, 7, 0x0FF0, 0x00FF, 0x0000, 2},
        {uint64_t{0xFFFFFFFFFFFFFFFF}, 1, 2, ~uint64_t{0}, 1, 8},
        // A signed value comes back unsigned, cut to its width.
        {int32_t{-1}, 0, 0x1234, 0xFFFF, 0xFFFF1234, 4},
        // Value bits beyond the register are cut off.
        {uint8_t{0x10}, 0, 0x1FF, ~uint64_t{0}, 0xFF, 1},
    };
    for (const Case& c : cases) {
        const std::vector<integer_variant> result =
            Nail::TransformValues({c.old}, c.operation, c.value, c.mask);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].to_uint64(), c.expected) << c.old << " op " << c.operation;
        EXPECT_EQ(result[0].width(), c.width);
        EXPECT_EQ(result[0].kind(), integer_variant::kind_unsigned);
    }
}

TEST(TransformValuesTest, KeepsTheUpperHalfOfA128BitRegister) {
    const zel::large_int<128u, false> old = (zel::large_int<128u, false>(uint64_t{0xAB}) << 64) +
                                            zel::large_int<128u, false>(~uint64_t{0});
    const std::vector<integer_variant> result =
        Nail::TransformValues({integer_variant(old)}, 1, 1, ~uint64_t{0});
    const zel::large_int<128u, false> expected = zel::large_int<128u, false>(uint64_t{0xAB}) << 64;
    EXPECT_EQ(result[0].to_large_unsigned(), expected);
    EXPECT_EQ(result[0].width(), 16u);
}

TEST(RegisterValueTest, PacksAndReadsEachWidthInBothOrders) {
    struct Case {
        uint32_t width;
        bool big_endian;
        std::vector<uint8_t> bytes;
    };
    const integer_variant value(uint64_t{0x0102030405060708});
    const Case cases[] = {
        {1, true, {0x08}},
        {2, true, {0x07, 0x08}},
        {2, false, {0x08, 0x07}},
        {4, true, {0x05, 0x06, 0x07, 0x08}},
        {4, false, {0x08, 0x07, 0x06, 0x05}},
        {8, true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {8, false, {8, 7, 6, 5, 4, 3, 2, 1}},
        {16, true, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {16, false, {8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> packed = {0xEE};
        Nail::AppendRegisterValue(packed, value, c.width, c.big_endian);
        std::vector<uint8_t> expected = {0xEE};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(packed, expected) << c.width << " " << c.big_endian;
        const integer_variant read = Nail::ReadRegisterValue(c.bytes.data(), c.width, c.big_endian);
        EXPECT_EQ(read.width(), c.width);
        EXPECT_EQ(read.kind(), integer_variant::kind_unsigned);
        EXPECT_EQ(read.to_uint64(), c.width >= 8 ? 0x0102030405060708u : value.low_bytes(c.width));
    }
}

TEST(RegisterValueTest, AnEmptyValuePacksAsZeroAndAnOddWidthIsRefused) {
    std::vector<uint8_t> packed;
    Nail::AppendRegisterValue(packed, integer_variant(), 4, true);
    EXPECT_EQ(packed, std::vector<uint8_t>(4, 0));
    for (uint32_t width : {0u, 3u, 5u, 32u}) {
        try {
            Nail::AppendRegisterValue(packed, integer_variant(uint8_t{1}), width, true);
            FAIL() << width;
        } catch (const Nail::Error::any& error) {
            EXPECT_EQ(error.Number(), 0x80003u);
        }
        EXPECT_EQ(packed.size(), 4u);
    }
}

} // namespace
