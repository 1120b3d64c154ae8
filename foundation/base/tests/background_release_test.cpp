#include "foundation/base/background_release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Records on which thread it was freed.
struct Freed {
    explicit Freed(std::atomic<std::thread::id>& where, std::atomic<int>& count)
        : where(where), count(count) {}
    ~Freed() {
        where = std::this_thread::get_id();
        ++count;
    }
    std::atomic<std::thread::id>& where;
    std::atomic<int>& count;
};

// Restores the process's setting at the end of a test.
struct WorkerSetting {
    explicit WorkerSetting(std::size_t count) { zel::set_worker_threads(count); }
    ~WorkerSetting() { zel::set_worker_threads(0); }
};

TEST(BackgroundRelease, FreesOnAnotherThreadAndWaitsForIt) {
    const WorkerSetting setting(4);
    EXPECT_EQ(zel::worker_threads(), 4u);
    std::atomic<std::thread::id> where{};
    std::atomic<int> count{0};
    {
        zel::background_release releases;
        releases.release(std::make_unique<Freed>(where, count));
        releases.release(std::make_unique<Freed>(where, count));
        releases.release(std::unique_ptr<Freed>());
        releases.wait();
        EXPECT_EQ(count, 2);
        EXPECT_NE(where.load(), std::this_thread::get_id());
        // What is handed over after a wait is freed by the time the holder goes.
        releases.release(std::make_unique<Freed>(where, count));
    }
    EXPECT_EQ(count, 3);
}

TEST(BackgroundRelease, OneWorkerFreesAtOnceOnTheCallersThread) {
    const WorkerSetting setting(1);
    std::atomic<std::thread::id> where{};
    std::atomic<int> count{0};
    zel::background_release releases;
    releases.release(std::make_unique<Freed>(where, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(where.load(), std::this_thread::get_id());
}

TEST(BackgroundRelease, TheSettingGoesBackToTheEnvironmentsAtZero) {
    zel::set_worker_threads(3);
    EXPECT_EQ(zel::worker_threads(), 3u);
    zel::set_worker_threads(0);
    EXPECT_GE(zel::worker_threads(), 1u);
}

} // namespace
