/*
 * Checks how a tee passes one message to several member loggers and how its named channels map to
 * the members' own channels. The members are recorders with a fixed threshold, and their child
 * recorders show whether a text came directly or by a channel. The tee is given references, so the
 * members have to stay alive while it can still use them. Later tests cover members that join
 * after a channel exists, members that serve as their own channel, and a tee inside a tee.
 */
#include "foundation/log/logger_tee.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records what passes its threshold; its channels are recording loggers of their own, so a
// test can see which channel a message arrived on.
class recording_logger : public zel::logger {
public:
    explicit recording_logger(int threshold = 20) : threshold_(threshold) {}
    int level() const override { return threshold_; }
    zel::logger& channel(const std::string& name) override {
        // A first request leaves a null entry that is filled at once. The tests can then use count
        // to see whether the tee asked for a channel.
        auto& child = channels[name];
        if (!child) {
            child = std::make_unique<recording_logger>(threshold_);
        }
        return *child;
    }

    std::vector<std::string> texts;
    std::map<std::string, std::unique_ptr<recording_logger>> channels;

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        texts.push_back(text);
    }

private:
    int threshold_;
};

using texts = std::vector<std::string>;

TEST(LoggerTeeTest, EmptyTeeAnswersFortyAndDropsEverything) {
    zel::logger_tee tee;
    EXPECT_EQ(tee.level(), 40);
    tee.log(100, "", "nobody");
    EXPECT_TRUE(tee.should_continue());
}

TEST(LoggerTeeTest, LevelIsTheLowestMemberThresholdCappedAtForty) {
    struct Case {
        std::vector<int> thresholds;
        int expected;
    };
    // The cap works as one more threshold of 40: {50} gives 40, while {50, 30} gives 30. There is
    // no lower bound, so {-5, 100} gives -5.
    const Case cases[] = {{{20, 10}, 10}, {{50}, 40}, {{50, 30}, 30}, {{-5, 100}, -5}};
    for (const auto& c : cases) {
        // Declared before the tee so that the tee is destroyed first. Holding pointers keeps each
        // recorder at its address when the vector grows.
        std::vector<std::unique_ptr<recording_logger>> loggers;
        zel::logger_tee tee;
        for (int t : c.thresholds) {
            loggers.push_back(std::make_unique<recording_logger>(t));
            tee.add(*loggers.back());
        }
        EXPECT_EQ(tee.level(), c.expected);
    }
}

TEST(LoggerTeeTest, EachMemberAppliesItsOwnThreshold) {
    recording_logger at20(20), at10(10);
    zel::logger_tee tee;
    tee.add(at20);
    tee.add(at10);
    // The tee's own level is 10 here, so 15 gets through it and is then refused by the member at
    // 20.
    tee.log(15, "tag", "fifteen");
    tee.log(25, "tag", "twentyfive");
    EXPECT_EQ(at20.texts, texts{"twentyfive"});
    // The extra parentheses stop the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(at10.texts, (texts{"fifteen", "twentyfive"}));
}

TEST(LoggerTeeTest, AddingTwiceDeliversOnceAndRemoveStopsDelivery) {
    recording_logger a;
    zel::logger_tee tee;
    tee.add(a);
    // If the second add made a second entry, the text would be recorded twice, and one remove
    // might leave a copy behind.
    tee.add(a);
    tee.info("once");
    EXPECT_EQ(a.texts, texts{"once"});
    tee.remove(a);
    tee.info("gone");
    EXPECT_EQ(a.texts, texts{"once"});
    EXPECT_EQ(tee.level(), 40);
    tee.remove(a); // not a member any more: nothing changes
}

TEST(LoggerTeeTest, ChannelIsCreatedOnceAndReachesMembersChannels) {
    recording_logger before, after;
    zel::logger_tee tee;
    tee.add(before);
    zel::logger& sim = tee.channel("simulator");
    EXPECT_EQ(&tee.channel("simulator"), &sim);
    EXPECT_NE(&tee.channel("other"), &sim);

    tee.add(after); // joins the existing channels through its own channel of that name
    sim.info("on channel");
    ASSERT_EQ(before.channels.count("simulator"), 1u);
    ASSERT_EQ(after.channels.count("simulator"), 1u);
    EXPECT_EQ(before.channels["simulator"]->texts, texts{"on channel"});
    EXPECT_EQ(after.channels["simulator"]->texts, texts{"on channel"});
    // A channel message goes to the members' channels instead of the members, not to both.
    EXPECT_TRUE(before.texts.empty());
    EXPECT_TRUE(after.texts.empty());

    tee.remove(after);
    sim.info("later");
    EXPECT_EQ(before.channels["simulator"]->texts, (texts{"on channel", "later"}));
    EXPECT_EQ(after.channels["simulator"]->texts, texts{"on channel"});
}

TEST(LoggerTeeTest, MembersWithoutChannelsReceiveChannelMessagesThemselves) {
    // Returns itself for any name, as the base logger does by default, so the channel and the
    // member are the same object.
    struct self_channel : recording_logger {
        zel::logger& channel(const std::string&) override { return *this; }
    } direct;
    zel::logger_tee tee;
    tee.add(direct);
    tee.channel("x").warning("via channel");
    EXPECT_EQ(direct.texts, texts{"via channel"});
}

TEST(LoggerTeeTest, NestedTeesAndChannelThresholds) {
    recording_logger low(10), high(30);
    zel::logger_tee inner, outer;
    inner.add(low);
    outer.add(inner);
    outer.add(high);
    EXPECT_EQ(outer.level(), 10);
    // Level 20 passes the outer channel, whose threshold is 10, and reaches low's channel through
    // the inner tee. The channel of high has threshold 30 and drops it.
    outer.channel("c").log(20, "", "twenty");
    EXPECT_EQ(low.channels["c"]->texts, texts{"twenty"});
    // Dereferencing this entry relies on the outer tee having asked high for channel "c" even
    // though the message was refused there.
    EXPECT_TRUE(high.channels["c"]->texts.empty());
    EXPECT_EQ(outer.channel("c").level(), 10);
}

} // namespace
