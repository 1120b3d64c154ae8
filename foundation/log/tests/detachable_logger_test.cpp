/*
 * Exercises a forwarding logger in front of a recording target, first from one thread and then
 * while four threads log through it. Until detach the target receives what passes its threshold,
 * and answers for level, continuation and channels. After detach the forwarder must drop messages
 * itself, on channels handed out earlier as well as on new ones. The recorder keeps texts in
 * vectors and makes its channels on request, so a test can tell both where a message arrived and
 * whether a channel was ever asked for.
 */
#include "foundation/log/detachable_logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what passes its threshold; its channels are recording loggers of their own.
class recording_logger : public zel::logger {
public:
    explicit recording_logger(int threshold = 20) : threshold_(threshold) {}
    int level() const override { return threshold_; }
    bool should_continue() const override { return go_on; }
    zel::logger& channel(const std::string& name) override {
        // The lookup inserts an empty entry for a new name, so the map also records which names
        // were requested. That is how the test shows that "new" never reached the target.
        auto& child = channels[name];
        if (!child) {
            child = std::make_unique<recording_logger>(threshold_);
        }
        return *child;
    }
    // Takes the lock because the threaded test polls this while writers append. Reading texts
    // directly is left to the test that has a single thread.
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts.size();
    }

    bool go_on = true;
    std::vector<std::string> texts;
    std::map<std::string, std::unique_ptr<recording_logger>> channels;

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        texts.push_back(text);
    }

private:
    int threshold_;
    mutable std::mutex mutex_;
};

using texts = std::vector<std::string>;

TEST(DetachableLoggerTest, PassesMessagesAndQuestionsOnUntilDetached) {
    recording_logger target(30);
    zel::detachable_logger logger(target);
    logger.info("below the target's threshold");
    logger.warning("passed");
    logger.channel("sim").error("on its channel");
    EXPECT_EQ(logger.level(), 30);
    target.go_on = false;
    EXPECT_FALSE(logger.should_continue());
    target.go_on = true;
    EXPECT_TRUE(logger.should_continue());
    EXPECT_EQ(target.texts, texts{"passed"});
    ASSERT_EQ(target.channels.count("sim"), 1u);
    EXPECT_EQ(target.channels["sim"]->texts, texts{"on its channel"});
    // The same channel each time.
    EXPECT_EQ(&logger.channel("sim"), &logger.channel("sim"));

    logger.detach();
    EXPECT_FALSE(logger.attached());
    logger.error("after detaching");
    logger.channel("sim").error("on the channel after detaching");
    logger.channel("new").error("on a channel asked for after detaching");
    logger.flush();
    EXPECT_FALSE(logger.should_continue());
    EXPECT_FALSE(logger.channel("sim").should_continue());
    // An error has level 40, so a threshold above it makes even errors fail the level check.
    EXPECT_GT(logger.level(), zel::log_level::error);
    EXPECT_EQ(target.texts, texts{"passed"});
    EXPECT_EQ(target.channels["sim"]->texts, texts{"on its channel"});
    EXPECT_EQ(target.channels.count("new"), 0u);
}

TEST(DetachableLoggerTest, NothingReachesTheTargetOnceDetachReturnsWhateverOtherThreadsDo) {
    // Threads log through the logger and a channel without pause; once detach returns the target
    // may go: nothing reaches it afterwards (the sanitizers see a use of the gone target).
    auto target = std::make_unique<recording_logger>(0);
    auto logger = std::make_shared<zel::detachable_logger>(*target);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([logger, &stop, i] {
            // Writers 0 and 2 use the logger itself, writers 1 and 3 its channel, so both paths
            // are busy when detach runs.
            zel::logger& out =
                i % 2 == 0 ? static_cast<zel::logger&>(*logger) : logger->channel("late");
            while (!stop) {
                out.error("late message");
            }
        });
    }
    // Messages on the channel land in the child recorder, so these 100 come from the two direct
    // writers. Waiting for them ensures that detach happens in the middle of real traffic.
    while (target->count() < 100) {
        std::this_thread::yield();
    }
    logger->detach();
    // The count has to be read between detach and reset: earlier it could still grow, later the
    // target no longer exists.
    const std::size_t seen = target->count();
    target.reset();
    // Leaves the writers running for a while with the target destroyed, so a late forward would
    // touch freed memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (std::thread& t : writers) {
        t.join();
    }
    EXPECT_GE(seen, 100u);
}

} // namespace
