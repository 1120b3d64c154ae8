/*
 * Checks how a file's progress object turns counted work into reports, and how a load is
 * cancelled. A test drives stages from StartStage through Step or Advance to FinishStage and then
 * reads what reached a recording progress object. The operating mode picks the scale: mode 1 shows
 * the stage's own items, mode 0 shows one position in units of the whole load, and mode 2 reports
 * nothing. File and recorder are joined in a fixture, built anew wherever a test needs a load that
 * starts from zero.
 */
#include "objfile/obj_file_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::FakeObjFile;
using objfile_testing::NamedRawFile;

// Records every report; answers false from the report given on.
class Recorder : public CBrenmoorProgress {
public:
    // Equality lets whole lists of reports be compared, so one report too many fails a test just
    // as a wrong one does.
    struct Report {
        int stage;
        std::int64_t position, total;
        int extra;
        bool operator==(const Report& o) const {
            return stage == o.stage && position == o.position && total == o.total &&
                   extra == o.extra;
        }
    };
    int CurrentPhase() override { return 0; }
    int PhaseTotal() override { return 0; }
    bool Step(int base, int stage, std::int64_t position, std::int64_t total, int extra) override {
        // The first argument names the whole load and is the same in each report; the running
        // phase comes in stage.
        EXPECT_EQ(base, 47400);
        stage_seen = stage;
        total_seen = total;
        positions.push_back(position);
        reports.push_back({stage, position, total, extra});
        // The current report is already counted here. With stop_at 3 the sizes 1 and 2 answer
        // true, and the third report is the first one refused.
        return static_cast<int>(positions.size()) < stop_at;
    }
    std::vector<std::int64_t> positions;
    std::vector<Report> reports;
    int stage_seen = 0;
    std::int64_t total_seen = 0;
    // High enough that no report is refused unless a test lowers it.
    int stop_at = 1 << 30;
};

// Must stay in the namespace of Recorder, where GoogleTest finds it by argument-dependent lookup
// when it prints a failed comparison of reports.
std::ostream& operator<<(std::ostream& out, const Recorder::Report& r) {
    return out << "{" << r.stage << " " << r.position << "/" << r.total << " " << r.extra << "}";
}

// The total carried by each mode 0 report, whatever the item count of the stage.
constexpr std::int64_t kUnits = CObjFileProgress::kLoadUnits;
// Used in two ways. As the next phase given to FinishStage it lies just past 47430, the last
// counted phase, and so finishes all that remain. As the extra value of a mode 0 report it marks a
// phase that was passed over.
constexpr int kSkipped = 47431;

// Members are initialised in the order they are declared: the multiplexer takes the manager's
// address and the file takes the multiplexer, so these lines cannot change places.
struct Fixture {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 1);
    FakeObjFile file{std::make_shared<NamedRawFile>("a.elf", 1), *mux, {}};
    Recorder recorder;
    Fixture(int mode) {
        // The mode is set on the multiplexer; the file follows because it was constructed with it.
        mux->SetOperatingMode(mode);
        file.SetProgress(&recorder);
    }
};

TEST(CObjFileProgress, ItemStepsAdvanceEveryNPlusOne) {
    Fixture f(1);
    const std::int64_t step = 1, every_n = 3;
    // With every_n at 3, three calls are held back and the fourth moves the count by the step of
    // 1, so the count changes on calls 4 and 8.
    f.file.Progress().StartStage(47401, 100, &step, &every_n);
    // StartStage reports position 0 by itself, before any work is counted.
    EXPECT_EQ(f.recorder.positions, std::vector<std::int64_t>{0});
    EXPECT_STREQ(f.file.Progress().PhaseName(), "sections:   ");
    for (int call = 1; call <= 8; ++call) {
        f.file.Progress().Step(-1);
        const std::int64_t expected = call < 4 ? 0 : call < 8 ? 1 : 2;
        EXPECT_EQ(f.file.Progress().ItemsDone(), expected) << call;
    }
    // Calls that are held back report nothing: the start and two advances make three positions for
    // eight calls.
    EXPECT_EQ(f.recorder.positions, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(f.recorder.stage_seen, 47401);
    EXPECT_EQ(f.recorder.total_seen, 100);
}

TEST(CObjFileProgress, ByteStepsAdvanceByTheStepOnceTheyExceedIt) {
    Fixture f(1);
    const std::int64_t step = 12;
    f.file.Progress().StartStage(47404, 100, &step, nullptr);
    // Bytes add up to 5, 10 and 15; 15 exceeds 12, so the third call advances the count by 12, not
    // by 15. The 3 left over are dropped: if they were kept, the fifth call would reach 13 and
    // advance, but it takes the sixth.
    const std::int64_t expected[] = {0, 0, 12, 12, 12, 24};
    for (int call = 0; call < 6; ++call) {
        f.file.Progress().Step(5);
        EXPECT_EQ(f.file.Progress().ItemsDone(), expected[call]) << call;
    }
}

TEST(CObjFileProgress, WithoutAStepCountsAdvanceAtOnce) {
    Fixture f(1);
    // A step of 0 turns the holding back off, so 7 is counted by the very call that brings it.
    const std::int64_t step = 0;
    f.file.Progress().StartStage(47401, 100, &step, nullptr);
    f.file.Progress().Step(7);
    f.file.Progress().Step(0);
    EXPECT_EQ(f.file.Progress().ItemsDone(), 7);
    // Finishing lifts the count from 7 to the full 100 and reports it, so a stage that counted too
    // little still ends complete.
    f.file.Progress().FinishStage(47401);
    EXPECT_EQ(f.file.Progress().ItemsDone(), 100);
    EXPECT_EQ(f.recorder.positions.back(), 100);
}

TEST(CObjFileProgress, ReportsFollowTheOperatingMode) {
    struct Case {
        int mode;
        std::size_t reports;
        std::int64_t items;
    };
    // 1000 items in 1000 single advances: mode 1 reports each, mode 0 each grown unit of the
    // load (the stage's share is 100 units), mode 2 nothing, and counts nothing either.
    const Case cases[] = {{1, 1001, 1000}, {0, 101, 1000}, {2, 0, 0}};
    for (const Case& c : cases) {
        Fixture f(c.mode);
        const std::int64_t step = 1;
        // The start gives one report. Mode 1 then adds 1000. In mode 0 an item is worth a tenth of
        // a unit, so the position grows on every tenth advance and adds 100. FinishStage adds
        // none, as the count is already full.
        f.file.Progress().StartStage(47401, 1000, &step, nullptr);
        for (int i = 0; i < 1000; ++i)
            f.file.Progress().Advance(-1);
        f.file.Progress().FinishStage(47401);
        EXPECT_EQ(f.recorder.positions.size(), c.reports) << c.mode;
        EXPECT_EQ(f.file.Progress().ItemsDone(), c.items) << c.mode;
        // Mode 2 does not record the stage at all, so its number stays 0.
        EXPECT_EQ(f.file.Progress().StageId(), c.mode == 2 ? 0 : 47401) << c.mode;
    }
}

TEST(CObjFileProgress, AProgressObjectThatSaysStopCancels) {
    for (const int mode : {0, 1}) {
        Fixture f(mode);
        // StartStage makes the first report and the two advances the next ones, so the second
        // Advance is the call that throws.
        f.recorder.stop_at = 3;
        const std::int64_t step = 1;
        f.file.Progress().StartStage(47401, 10, &step, nullptr);
        f.file.Progress().Advance(-1);
        try {
            f.file.Progress().Advance(-1);
            ADD_FAILURE() << "not cancelled in mode " << mode;
        } catch (const ObjFile::processing_cancelled& e) {
            EXPECT_STREQ(e.what(), "processing cancelled");
            EXPECT_EQ(e.file, &f.file);
        }
        // The refused report's position stays the one reached.
        EXPECT_EQ(f.file.Progress().ItemsDone(), 2) << mode;
        // Two of ten items are 2 * 100 / 10 = 20 units in mode 0. Mode 1 keeps no position over
        // the load, so it stays 0.
        EXPECT_EQ(f.file.Progress().LastPosition(), mode == 0 ? 20 : 0) << mode;
    }
}

TEST(CObjFileProgress, PositionsStayWithinTheTotal) {
    struct Case {
        std::int64_t total;
        std::vector<std::int64_t> advances;
        std::int64_t last;
    };
    // A stage without items, one advanced past its total, one whose counts would overflow.
    const Case cases[] = {{0, {1, 5}, 0},
                          {10, {4, 4, 4, 4}, 10},
                          {std::int64_t(1) << 62, {std::int64_t(1) << 62, INT64_MAX}, 1ll << 62}};
    for (const int mode : {0, 1}) {
        for (const Case& c : cases) {
            Fixture f(mode);
            const std::int64_t step = 1;
            f.file.Progress().StartStage(47402, c.total, &step, nullptr);
            // The advances 4, 4, 4, 4 bring the count to 4, 8, 10 and 10, not 16. Adding INT64_MAX
            // to 1 << 62 does not fit the type, so the limit has to hold without that sum being
            // formed.
            for (const std::int64_t a : c.advances)
                f.file.Progress().Advance(a);
            f.file.Progress().FinishStage(47402);
            EXPECT_EQ(f.file.Progress().ItemsDone(), c.last) << mode << " " << c.total;
            // Mode 1 shows the stage's items; mode 0 the load's units, where the stage ends
            // complete at exactly its share.
            const std::int64_t bound = mode == 0 ? kUnits : c.total;
            std::int64_t previous = 0;
            for (const Recorder::Report& r : f.recorder.reports) {
                EXPECT_GE(r.position, previous) << mode << " " << c.total;
                EXPECT_LE(r.position, bound) << mode << " " << c.total;
                EXPECT_EQ(r.total, bound) << mode << " " << c.total;
                previous = r.position;
            }
            // The next check calls back(), which needs a report to exist; ASSERT leaves the test
            // before that.
            ASSERT_FALSE(f.recorder.reports.empty());
            EXPECT_EQ(f.recorder.reports.back().position, mode == 0 ? 100 : c.last)
                << mode << " " << c.total;
            // A finished stage takes its whole share of 100 units even with no items, so an empty
            // stage does not leave the load short.
            if (mode == 0) {
                EXPECT_EQ(f.file.Progress().LastPosition(), 100) << c.total;
                EXPECT_DOUBLE_EQ(f.file.Progress().OverallFraction(), 100.0 / kUnits) << c.total;
            }
        }
    }
}

TEST(CObjFileProgress, ModeZeroShowsOnePositionOverTheWholeLoad) {
    Fixture f(0);
    CObjFileProgress& p = f.file.Progress();
    const std::int64_t step = 1;
    p.StartStage(47401, 10, &step, nullptr);
    EXPECT_STREQ(p.PhaseName(), "IDS_BRENMOOR_SECTIONS");
    for (int i = 0; i < 10; ++i)
        p.Advance(1);
    // The next stage starts where the first ended, and moves through a share of its own.
    p.StartStage(47402, 4, &step, nullptr);
    for (int i = 0; i < 4; ++i)
        p.Advance(-1);
    p.FinishStage(47402);
    // Ten items share 100 units, so each is worth 10. The four items of the next stage are worth
    // 25 each and run from 100 to 200, and its start repeats 100 under the new number.
    std::vector<Recorder::Report> expected{{47401, 0, kUnits, 0}};
    for (int i = 1; i <= 10; ++i)
        expected.push_back({47401, 10 * i, kUnits, 0});
    expected.push_back({47402, 100, kUnits, 0});
    for (int i = 1; i <= 4; ++i)
        expected.push_back({47402, 100 + 25 * i, kUnits, 0});
    EXPECT_EQ(f.recorder.reports, expected);
    EXPECT_EQ(p.LastPosition(), 200);
    EXPECT_DOUBLE_EQ(p.OverallFraction(), 200.0 / kUnits);
    // Advancing by nothing shows the position again.
    p.Advance(0);
    EXPECT_EQ(f.recorder.reports.back(), (Recorder::Report{47402, 200, kUnits, 0}));
}

TEST(CObjFileProgress, PhasesPassedOverAreReportedAsNotRequired) {
    struct Case {
        int mode;
        int first, next;
        // The reports of the phases passed over, after those of the first stage.
        std::vector<Recorder::Report> skipped;
    };
    std::vector<Recorder::Report> to_the_end, to_the_end_counts;
    // Stage 47409 has filled 100 units by then, so 47410 ends at 100 * (47410 - 47408) = 200 and
    // each later phase 100 further on. Mode 1 has no common scale and shows each as 100 of 100.
    for (int id = 47410; id <= 47430; ++id) {
        to_the_end.push_back({id, 100 * (id - 47408), kUnits, kSkipped});
        to_the_end_counts.push_back({id, 100, 100, 0});
    }
    const Case cases[] = {
        {0, 47401, 47404, {{47402, 200, kUnits, kSkipped}, {47403, 300, kUnits, kSkipped}}},
        {1, 47401, 47404, {{47402, 100, 100, 0}, {47403, 100, 100, 0}}},
        // The end of the table finishes every phase after the current one.
        {0, 47409, kSkipped, to_the_end},
        {1, 47409, kSkipped, to_the_end_counts},
        // A next phase that is not after the current one passes over nothing.
        {0, 47405, 47402, {}},
        {1, 47405, 47405, {}},
    };
    for (const Case& c : cases) {
        Fixture f(c.mode);
        CObjFileProgress& p = f.file.Progress();
        const std::int64_t step = 1;
        p.StartStage(c.first, 2, &step, nullptr);
        // Completing both items here leaves FinishStage nothing to report for the stage itself, so
        // all later reports belong to phases passed over.
        p.Advance(2);
        const std::size_t first_reports = f.recorder.reports.size();
        p.FinishStage(c.next);
        const std::vector<Recorder::Report> skipped(f.recorder.reports.begin() + first_reports,
                                                    f.recorder.reports.end());
        EXPECT_EQ(skipped, c.skipped) << c.mode << " " << c.first << " " << c.next;
        // The current phase stays until the next stage starts.
        EXPECT_EQ(p.StageId(), c.first);
        if (c.mode == 0) {
            const std::int64_t last = c.skipped.empty() ? 100 : c.skipped.back().position;
            EXPECT_EQ(p.LastPosition(), last) << c.first << " " << c.next;
            EXPECT_DOUBLE_EQ(p.OverallFraction(), double(last) / kUnits) << c.first;
        }
    }
}

TEST(CObjFileProgress, PhasesRunOutOfOrderCountOnce) {
    // The ELF reader's order: sections, the debug relocations, then the linkage symbols, and at
    // the end of the load every phase finished.
    Fixture f(0);
    CObjFileProgress& p = f.file.Progress();
    const std::int64_t step = 1;
    // Going from 47401 straight to 47404 passes 47402 and 47403 over, and those two then run late.
    for (const int id : {47401, 47404, 47402, 47403}) {
        p.StartStage(id, 5, &step, nullptr);
        for (int i = 0; i < 5; ++i)
            p.Step(-1);
    }
    p.FinishStage(kSkipped);
    // The current phase is still 47403, so this covers the same range again and must add no
    // report.
    p.FinishStage(kSkipped);
    std::int64_t previous = 0;
    std::vector<int> passed_over;
    for (const Recorder::Report& r : f.recorder.reports) {
        EXPECT_GE(r.position, previous) << r;
        EXPECT_LE(r.position, kUnits) << r;
        EXPECT_EQ(r.total, kUnits) << r;
        previous = r.position;
        if (r.extra == kSkipped)
            passed_over.push_back(r.stage);
    }
    // Each phase is passed over once at most, and a phase that ran is not passed over after it.
    std::vector<int> expected{47402, 47403};
    for (int id = 47405; id <= 47430; ++id)
        expected.push_back(id);
    EXPECT_EQ(passed_over, expected);
    EXPECT_EQ(f.recorder.reports.back(), (Recorder::Report{47430, kUnits, kUnits, kSkipped}));
    EXPECT_EQ(p.LastPosition(), kUnits);
    // A phase started after it was passed over shows the position it finds, without moving it.
    const auto started = [&](int id) {
        // A phase passed over carries kSkipped as its extra value, so a zero there picks out the
        // real start.
        return std::find_if(
            f.recorder.reports.begin(), f.recorder.reports.end(),
            [&](const Recorder::Report& r) { return r.stage == id && r.extra == 0; });
    };
    ASSERT_NE(started(47402), f.recorder.reports.end());
    // Two phases that ran and two passed over make four shares of 100.
    EXPECT_EQ(*started(47402), (Recorder::Report{47402, 400, kUnits, 0}));
    EXPECT_EQ(*started(47403), (Recorder::Report{47403, 400, kUnits, 0}));
    // One report is for passing it over and one for its start; its five steps move nothing and so
    // report nothing.
    EXPECT_EQ(std::count_if(f.recorder.reports.begin(), f.recorder.reports.end(),
                            [](const Recorder::Report& r) { return r.stage == 47402; }),
              2);
}

TEST(CObjFileProgress, PhasesWithoutAShareLeaveThePosition) {
    struct Case {
        int id;
        std::int64_t end;
    };
    // The whole load's phase passes every counted phase over on finishing; the end of the table
    // and a number outside it have none after them.
    const Case cases[] = {{47400, kUnits}, {47431, 0}, {47432, 0}};
    for (const Case& c : cases) {
        Fixture f(0);
        CObjFileProgress& p = f.file.Progress();
        const std::int64_t step = 1;
        p.StartStage(c.id, 10, &step, nullptr);
        // Half of the items would put a counted phase at 50 units; these numbers own no share, so
        // the position stays 0.
        p.Advance(5);
        p.FinishStage(c.id);
        EXPECT_EQ(p.LastPosition(), 0) << c.id;
        for (const Recorder::Report& r : f.recorder.reports)
            EXPECT_EQ(r.position, 0) << c.id;
        p.FinishStage(kSkipped);
        EXPECT_EQ(p.LastPosition(), c.end) << c.id;
        EXPECT_LE(f.recorder.reports.back().position, kUnits) << c.id;
    }
}

} // namespace
