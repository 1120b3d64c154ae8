/*
 * Pins down the defaults a logger inherits when it overrides nothing but do_log, and the threshold
 * check that runs before do_log is called. One recorder keeps the default level and a derived one
 * replaces it, so the same calls show that the check follows the override. The null progress
 * object is tested through its base interface, as callers would use it.
 */
#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct message {
    int level;
    std::string tag, text;
    // Lets whole vectors of messages be compared, so order, level and tag are checked together
    // with the text.
    bool operator==(const message& o) const {
        return level == o.level && tag == o.tag && text == o.text;
    }
};

class recording_logger : public zel::logger {
public:
    std::vector<message> messages;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        messages.push_back({level, tag, text});
    }
};

class threshold_logger : public recording_logger {
public:
    explicit threshold_logger(int threshold) : threshold_(threshold) {}
    int level() const override { return threshold_; }

private:
    int threshold_;
};

TEST(LoggerTest, DefaultsAndThreshold) {
    recording_logger l;
    EXPECT_EQ(l.level(), 20);
    EXPECT_TRUE(l.should_continue());
    // A logger without channels of its own hands back itself for any name.
    EXPECT_EQ(&l.channel("any"), &l);
    l.flush();
    // The comparison is inclusive: 19 is dropped and 20 is kept.
    l.log(19, "t", "dropped");
    l.log(20, "t", "kept");
    l.info("i");
    l.warning("w");
    l.error("e");
    const std::vector<message> expected = {
        {20, "t", "kept"}, {20, "", "i"}, {30, "", "w"}, {40, "", "e"}};
    EXPECT_EQ(l.messages, expected);
}

TEST(LoggerTest, ShorthandsFollowAnOverriddenThreshold) {
    // With 35, info at 20 and warning at 30 are dropped, while error at 40 and the direct message
    // at 35 pass.
    threshold_logger l(35);
    l.info("i");
    l.warning("w");
    l.error("e");
    l.log(35, "", "at");
    const std::vector<message> expected = {{40, "", "e"}, {35, "", "at"}};
    EXPECT_EQ(l.messages, expected);
}

// An error passes exactly when the threshold admits level 40.
TEST(LoggerTest, ErrorsPassUpToThresholdForty) {
    // The values 40 and 41 sit on either side of the boundary.
    const struct {
        int threshold;
        bool logged;
    } cases[] = {{10, true}, {39, true}, {40, true}, {41, false}, {255, false}};
    for (const auto& c : cases) {
        threshold_logger l(c.threshold);
        l.error("e");
        const std::vector<message> expected =
            c.logged ? std::vector<message>{{40, "", "e"}} : std::vector<message>{};
        EXPECT_EQ(l.messages, expected) << "threshold " << c.threshold;
    }
}

TEST(NullProgressTest, AcceptsEverything) {
    zel::null_progress p;
    zel::progress& as_progress = p;
    EXPECT_TRUE(as_progress.should_continue());
    EXPECT_EQ(as_progress.level(), 20);
    // The channel is the object itself, so its address compares equal to that of p.
    EXPECT_EQ(&as_progress.channel("x"), &p);
    as_progress.set_percentage(50.0);
    as_progress.enable_progress(true);
    as_progress.error("ignored");
    as_progress.flush();
}

} // namespace
