/*
 * Checks a progress sink that accepts every position without keeping any, and a wrapper that
 * passes object-file steps on to a progress object while remembering the base and total of the
 * current phase. The recording class stands at the receiving end: a test sets its answer before a
 * step, then compares what arrived with what was sent.
 */
#include "debug/download/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A progress object that records the object-file steps it is given and answers as told.
class recording_progress : public DummyProgressNoGUI {
public:
    bool ObjectFileStep(std::int32_t base, std::int32_t stage, std::int64_t position,
                        std::int64_t total, std::int32_t extra) override {
        steps.push_back({base, stage, position, total, extra});
        return answer;
    }
    struct step {
        std::int32_t base, stage;
        std::int64_t position, total;
        std::int32_t extra;
    };
    std::vector<step> steps;
    bool answer = true;
};

TEST(DummyProgress, NeverStopsALoad) {
    DummyProgress sink;
    CProgressEx& p = sink;
    p.SetRange(0, 10);
    p.SetSubRange(0, 100);
    // Runs from -1 to 11, one step past both ends of the range 0 to 10, so positions outside the
    // range must be accepted too.
    for (std::int32_t i = -1; i <= 11; ++i) {
        EXPECT_TRUE(p.SetPosition(i));
        EXPECT_TRUE(p.SetSubPosition(i));
        EXPECT_TRUE(p.ObjectFileStep(47400, 47401, i, 10, 0));
    }
    p.Cancel();
    EXPECT_FALSE(p.Cancelled()) << "the sink keeps no cancel request";
    // Still 0 although the loop's last position was 11.
    EXPECT_EQ(p.Position(), 0);
    EXPECT_EQ(p.Adjust(5), 0);
}

TEST(CProgressDisplayWrapper, RemembersThePhaseOfTheFirstStepWithANewBaseAndForwards) {
    struct step {
        int base;
        int stage;
        std::int64_t position;
        std::int64_t total;
        bool answer;
        int phase_after;
        int total_after;
    };
    // The rows run in order against one wrapper, so each depends on the state left by the row
    // before. The last row returns to base 47400 and expects its own total 12, not the earlier 40:
    // a base counts as new when it differs from the current one, even if it was seen before.
    const std::vector<step> table = {
        {47400, 47401, 0, 40, true, 47400, 40},
        // Same base, other total: the first total stays.
        {47400, 47404, 3, 7, true, 47400, 40},
        // The progress object's stop answer passes through unchanged.
        {47400, 47404, 4, 7, false, 47400, 40},
        {47500, 47501, 1, 9, true, 47500, 9},
        {47400, 47401, 2, 12, true, 47400, 12},
    };
    recording_progress progress;
    CProgressDisplayWrapper wrapper(progress);
    EXPECT_EQ(wrapper.CurrentPhase(), 0);
    EXPECT_EQ(wrapper.PhaseTotal(), 0);
    for (const step& s : table) {
        progress.answer = s.answer;
        EXPECT_EQ(wrapper.Step(s.base, s.stage, s.position, s.total, 0), s.answer);
        EXPECT_EQ(wrapper.CurrentPhase(), s.phase_after);
        EXPECT_EQ(wrapper.PhaseTotal(), s.total_after);
        // Stops the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(progress.steps.empty());
        const auto& seen = progress.steps.back();
        EXPECT_EQ(seen.base, s.base);
        EXPECT_EQ(seen.stage, s.stage);
        EXPECT_EQ(seen.position, s.position);
        EXPECT_EQ(seen.total, s.total);
    }
    // One forwarded step for each call, including those that leave the phase unchanged.
    EXPECT_EQ(progress.steps.size(), table.size());
}

} // namespace
