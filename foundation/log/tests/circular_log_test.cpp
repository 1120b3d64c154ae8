#include "foundation/log/circular_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct rings {
    std::string pending, history, warnings, errors;
};

rings read_all(zel::circular_log& log) {
    return {log.read_pending(), log.read_history(), log.read_warnings(), log.read_errors()};
}

TEST(CircularLogTest, LevelsPrefixesAndRings) {
    struct Case {
        int level;
        std::string line;
        bool warnings, errors;
    };
    const Case cases[] = {
        {20, "m\n", false, false},         {21, "Warning: m\n", false, false},
        {30, "Warning: m\n", true, false}, {31, "Error: m\n", true, false},
        {35, "Error: m\n", true, false},   {40, "Error: m\n", true, true},
        {1000, "Error: m\n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        zel::circular_log_impl log(256);
        log.log(c.level, "ignored tag", "m");
        const rings r = read_all(log);
        EXPECT_EQ(r.pending, c.line);
        EXPECT_EQ(r.history, c.line);
        EXPECT_EQ(r.warnings, c.warnings ? c.line : "");
        EXPECT_EQ(r.errors, c.errors ? c.line : "");
    }
}

TEST(CircularLogTest, BelowTwentyNothingIsStoredEvenWhenCalledDirectly) {
    // A subclass that lowers the threshold still does not keep debug messages.
    struct low : zel::circular_log_impl {
        low() : zel::circular_log_impl(64) {}
        int level() const override { return 0; }
    } log;
    log.log(19, "", "debug");
    log.log(10, "", "debug");
    const rings r = read_all(log);
    EXPECT_EQ(r.pending + r.history + r.warnings + r.errors, "");
}

TEST(CircularLogTest, ReadingKeepsTheContent) {
    zel::circular_log_impl log(64);
    log.error("e");
    EXPECT_EQ(log.read_errors(), "Error: e\n");
    EXPECT_EQ(log.read_errors(), "Error: e\n");
    EXPECT_EQ(log.read_pending(), "Error: e\n");
    EXPECT_EQ(log.read_pending(), "Error: e\n");
}

TEST(CircularLogTest, FullPendingRingLosesNewTextUntilCleared) {
    zel::circular_log_impl log(10);
    log.info("abcdef"); // 7 bytes with the newline
    log.info("123456"); // 3 bytes free: the last three characters, no newline
    EXPECT_EQ(log.read_pending(), "abcdef\n456");
    log.info("lost");
    EXPECT_EQ(log.read_pending(), "abcdef\n456");
    // The history ring goes on, dropping its oldest lines.
    EXPECT_EQ(log.read_history(), "lost\n");

    log.clear();
    EXPECT_EQ(log.read_pending(), "");
    EXPECT_EQ(log.read_history(), "lost\n"); // clear touches the pending ring only
    log.info("again");
    EXPECT_EQ(log.read_pending(), "again\n");
}

TEST(CircularLogTest, HistoryDropsWholeOldestLines) {
    zel::circular_log_impl log(16);
    log.info("aaaa");
    log.info("bbbb");
    log.info("cccc"); // 15 bytes stored
    log.info("dd");   // needs 2 more: the whole first line goes
    EXPECT_EQ(log.read_history(), "bbbb\ncccc\ndd\n");
}

TEST(CircularLogTest, WithoutALineEndOnlyTheBytesNeededGo) {
    zel::circular_log_impl log(8);
    log.info("abcdefgh"); // fills the ring; its newline must push out one byte
    EXPECT_EQ(log.read_history(), "bcdefgh\n");
}

TEST(CircularLogTest, LineLongerThanTheRingKeepsItsEnd) {
    zel::circular_log_impl log(8);
    log.info("first");
    log.error("0123456789AB");
    EXPECT_EQ(log.read_history(), "56789AB\n");
    EXPECT_EQ(log.read_errors(), "56789AB\n");
    EXPECT_EQ(log.read_pending(), "first\nAB"); // stop-when-full keeps the end that fits
}

TEST(CircularLogTest, ZeroCapacityStoresNothing) {
    zel::circular_log_impl log(0);
    log.error("x");
    const rings r = read_all(log);
    EXPECT_EQ(r.pending + r.history + r.warnings + r.errors, "");
    log.clear();
}

// Writes many lines of varied lengths through the ring's wrap point and checks that the
// history is always a run of the newest whole lines, nearly filling the ring.
TEST(CircularLogTest, HistoryIsAlwaysTheNewestWholeLines) {
    const unsigned capacity = 61;
    zel::circular_log_impl log(capacity);
    std::string all;
    std::string pending_expected;
    for (int i = 0; i < 500; ++i) {
        const std::string text = std::to_string(i) + std::string(i % 13, '.');
        log.info(text);
        all += text + "\n";
        const std::string history = log.read_history();
        ASSERT_LE(history.size(), capacity);
        ASSERT_EQ(all.compare(all.size() - history.size(), history.size(), history), 0) << i;
        ASSERT_TRUE(history.size() == all.size() || all[all.size() - history.size() - 1] == '\n')
            << "history starts inside a line: " << history;
        if (all.size() >= capacity) {
            // At most the one line that had to go and the part of a line that would not fit.
            ASSERT_GE(history.size(), capacity - 2 * 16u) << i;
        }

        pending_expected += text + "\n";
        if (i % 4 == 3) {
            EXPECT_EQ(log.read_pending(), pending_expected);
            log.clear();
            pending_expected.clear();
        }
    }
}

TEST(CircularLogTest, ConcurrentWritersKeepLinesWhole) {
    zel::circular_log_impl log(4096);
    const std::string line(40, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&log, &line] {
            for (int i = 0; i < 500; ++i) {
                log.info(line);
                if (i % 50 == 0) {
                    log.clear();
                }
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        const std::string history = log.read_history();
        ASSERT_EQ(history.size() % (line.size() + 1), 0u);
    }
    for (auto& w : writers) {
        w.join();
    }
    const std::string history = log.read_history();
    std::string expected;
    while (expected.size() + line.size() + 1 <= 4096) {
        expected += line + "\n";
    }
    EXPECT_EQ(history, expected);
}

} // namespace
