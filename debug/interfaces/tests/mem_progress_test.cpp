#include "debug/interfaces/download_progress.h"
#include "debug/interfaces/memory_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

class recording_progress : public zel::basic_null_progress<zel::progress> {
public:
    std::vector<double> percentages;
    bool goOn = true;
    void set_percentage(double percent) override { percentages.push_back(percent); }
    bool should_continue() const override { return goOn; }
};

// A download display that answers stop from the given position on.
class recording_display : public CProgressEx {
public:
    std::vector<int> positions;
    int refreshes = 0;
    int stopAt = 1000;

    bool SetSubPosition(std::int32_t position) override {
        positions.push_back(position);
        return position < stopAt;
    }
    void Refresh() override { ++refreshes; }

    void Message(const std::string&) override {}
    bool Cancelled() override { return false; }
    void SetRange(std::int32_t, std::int32_t) override {}
    bool SetPosition(std::int32_t) override { return true; }
    void BeginLoad(const CDownLoadRequest&) override {}
    std::int32_t Adjust(std::int32_t) override { return 0; }
    void SetSubRange(std::int32_t, std::int32_t) override {}
    void SpareEx() override {}
    bool ObjectFileStep(std::int32_t, std::int32_t, std::int64_t, std::int64_t,
                        std::int32_t) override {
        return true;
    }
};

TEST(CMemProgress, ReportsPercentagesOfItsTotalToTheProgress) {
    struct {
        std::uint32_t low;
        std::uint32_t high;
        std::vector<std::uint32_t> notified;
        std::vector<double> percentages;
    } cases[] = {
        {200, 0, {50, 150}, {25.0, 100.0}},
        // A total past 32 bits counts in full.
        {0, 1, {0x40000000, 0x40000000}, {25.0, 50.0}},
        // Nothing to move is done from the start.
        {0, 0, {0, 0}, {100.0, 100.0}},
    };
    for (const auto& c : cases) {
        recording_progress progress;
        CMemProgress notifier(c.low, c.high, &progress);
        for (std::uint32_t bytes : c.notified) {
            EXPECT_TRUE(notifier.Notify(bytes));
        }
        EXPECT_EQ(progress.percentages, c.percentages);
        EXPECT_FALSE(notifier.IsCancelled());
    }
}

TEST(CMemProgress, AProgressThatAsksToStopCancelsForGood) {
    recording_progress progress;
    CMemProgress notifier(100, 0, &progress);
    EXPECT_TRUE(notifier.Notify(10));
    progress.goOn = false;
    EXPECT_FALSE(notifier.Notify(10));
    progress.goOn = true;
    EXPECT_FALSE(notifier.Notify(10));
    EXPECT_TRUE(notifier.IsCancelled());
    EXPECT_EQ(progress.percentages, (std::vector<double>{10.0, 20.0, 30.0}));
    // Without a progress the counts go nowhere and never stop the transfer.
    CMemProgress quiet(100, 0, nullptr);
    EXPECT_TRUE(quiet.Notify(200));
}

TEST(CMemProgress, TheDownloadDisplayIsAskedUntilItAnswersStop) {
    recording_display display;
    display.stopAt = 50;
    CMemProgress notifier(200, &display);
    EXPECT_TRUE(notifier.Notify(50));
    EXPECT_FALSE(notifier.Notify(51));
    EXPECT_FALSE(notifier.Notify(10));
    EXPECT_TRUE(notifier.IsCancelled());
    EXPECT_EQ(display.positions, (std::vector<int>{25, 50}));
    EXPECT_EQ(display.refreshes, 1);

    recording_display empty;
    CMemProgress nothing(0, &empty);
    EXPECT_TRUE(nothing.Notify(0));
    EXPECT_EQ(empty.positions, std::vector<int>{100});
}

TEST(CMemProgress, CountsOfAnySizeReachTheNotifierInPieces) {
    recording_progress progress;
    CMemProgress notifier(0, 2, &progress);
    EXPECT_TRUE(NotifyBytes(&notifier, std::uint64_t{1} << 32));
    EXPECT_EQ(notifier.DoneBytes(), std::uint64_t{1} << 32);
    EXPECT_EQ(progress.percentages.back(), 50.0);
    EXPECT_TRUE(NotifyBytes(nullptr, 5));
    progress.goOn = false;
    EXPECT_FALSE(NotifyBytes(&notifier, 1));
}

} // namespace
