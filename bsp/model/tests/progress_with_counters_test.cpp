#include "bsp/model/progress_with_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A progress that records what reaches it.
class Recorder : public zel::progress {
public:
    explicit Recorder(int threshold) : threshold_(threshold) {}
    bool should_continue() const override { return go_on; }
    int level() const override { return threshold_; }
    void set_percentage(double percent) override { percents.push_back(percent); }
    void enable_progress(bool) override { ++enables; }

    struct Entry {
        int level;
        std::string text;
    };
    std::vector<Entry> entries;
    std::vector<double> percents;
    int enables = 0;
    bool go_on = true;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        entries.push_back({level, text});
    }

private:
    int threshold_;
};

TEST(BspProgressWithCounters, CountsWarningsAndErrorsAndPrefixesTheFileName) {
    Recorder inner(10);
    bsp::ProgressWithCountersAndFilename report(inner, "board.xml");
    report.log(20, "", "reading");
    report.warning("first");
    report.log(39, "", "second");
    report.error("broken");
    report.log(50, "", "worse");
    EXPECT_EQ(report.warnings(), 2);
    EXPECT_EQ(report.errors(), 2);
    ASSERT_EQ(inner.entries.size(), 5u);
    const Recorder::Entry expected[] = {{20, "reading"},
                                        {30, "board.xml first"},
                                        {39, "board.xml second"},
                                        {40, "board.xml broken"},
                                        {50, "board.xml worse"}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(inner.entries[i].level, expected[i].level);
        EXPECT_EQ(inner.entries[i].text, expected[i].text);
    }
}

TEST(BspProgressWithCounters, FollowsTheInnerThresholdAndProgress) {
    Recorder quiet(40);
    bsp::ProgressWithCountersAndFilename report(quiet, "f");
    EXPECT_EQ(report.level(), 40);
    report.warning("below the threshold");
    EXPECT_TRUE(quiet.entries.empty());
    EXPECT_EQ(report.warnings(), 0);

    report.set_percentage(42.0);
    report.enable_progress(true);
    EXPECT_EQ(quiet.percents, std::vector<double>{42.0});
    EXPECT_EQ(quiet.enables, 0);
    EXPECT_TRUE(report.should_continue());
    quiet.go_on = false;
    EXPECT_FALSE(report.should_continue());

    Recorder chatty(20);
    bsp::ProgressWithCountersAndFilename second(chatty, "g");
    second.warning("w");
    ASSERT_EQ(chatty.entries.size(), 1u);
    EXPECT_EQ(chatty.entries[0].level, 30);
}

} // namespace
