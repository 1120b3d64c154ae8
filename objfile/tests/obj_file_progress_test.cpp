#include "objfile/obj_file_progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::FakeObjFile;
using objfile_testing::NamedRawFile;

// Records every step; answers false from the step given on.
class Recorder : public CBrenmoorProgress {
public:
    int CurrentPhase() override { return 0; }
    int PhaseTotal() override { return 0; }
    bool Step(int base, int stage, std::int64_t position, std::int64_t total, int extra) override {
        EXPECT_EQ(base, 47400);
        EXPECT_EQ(extra, 0);
        stage_seen = stage;
        total_seen = total;
        positions.push_back(position);
        return static_cast<int>(positions.size()) < stop_at;
    }
    std::vector<std::int64_t> positions;
    int stage_seen = 0;
    std::int64_t total_seen = 0;
    int stop_at = 1 << 30;
};

struct Fixture {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 1);
    FakeObjFile file{std::make_shared<NamedRawFile>("a.elf", 1), *mux, {}};
    Recorder recorder;
    Fixture(int mode) {
        mux->SetOperatingMode(mode);
        file.SetProgress(&recorder);
    }
};

TEST(CObjFileProgress, ItemTicksAdvanceEveryNPlusOne) {
    Fixture f(1);
    const std::int64_t step = 1, every_n = 3;
    f.file.Progress().StartStage(47401, 100, &step, &every_n);
    EXPECT_EQ(f.recorder.positions, std::vector<std::int64_t>{0});
    EXPECT_STREQ(f.file.Progress().PhaseName(), "sections:   ");
    for (int call = 1; call <= 8; ++call) {
        f.file.Progress().Tick(-1);
        const std::int64_t expected = call < 4 ? 0 : call < 8 ? 1 : 2;
        EXPECT_EQ(f.file.Progress().Position(), expected) << call;
    }
    EXPECT_EQ(f.recorder.positions, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(f.recorder.stage_seen, 47401);
    EXPECT_EQ(f.recorder.total_seen, 100);
}

TEST(CObjFileProgress, ByteTicksAdvanceByTheStepOnceTheyExceedIt) {
    Fixture f(1);
    const std::int64_t step = 12;
    f.file.Progress().StartStage(47404, 100, &step, nullptr);
    const std::int64_t expected[] = {0, 0, 12, 12, 12, 24};
    for (int call = 0; call < 6; ++call) {
        f.file.Progress().Tick(5);
        EXPECT_EQ(f.file.Progress().Position(), expected[call]) << call;
    }
}

TEST(CObjFileProgress, WithoutAStepCountsAdvanceAtOnce) {
    Fixture f(1);
    const std::int64_t step = 0;
    f.file.Progress().StartStage(47401, 100, &step, nullptr);
    f.file.Progress().Tick(7);
    f.file.Progress().Tick(0);
    EXPECT_EQ(f.file.Progress().Position(), 7);
    f.file.Progress().EndStage(47401);
    EXPECT_EQ(f.file.Progress().Position(), 100);
    EXPECT_EQ(f.recorder.positions.back(), 100);
}

TEST(CObjFileProgress, ReportsFollowTheOperatingMode) {
    struct Case {
        int mode;
        std::size_t reports;
    };
    // 1000 units in 1000 single advances: mode 1 reports each, mode 0 each grown percent, mode
    // 2 nothing.
    const Case cases[] = {{1, 1001}, {0, 101}, {2, 0}};
    for (const Case& c : cases) {
        Fixture f(c.mode);
        const std::int64_t step = 1;
        f.file.Progress().StartStage(47401, 1000, &step, nullptr);
        for (int i = 0; i < 1000; ++i)
            f.file.Progress().Advance(-1);
        EXPECT_EQ(f.recorder.positions.size(), c.reports) << c.mode;
    }
}

TEST(CObjFileProgress, AProgressObjectThatSaysStopCancels) {
    Fixture f(1);
    f.recorder.stop_at = 3;
    const std::int64_t step = 1;
    f.file.Progress().StartStage(47401, 10, &step, nullptr);
    f.file.Progress().Advance(-1);
    try {
        f.file.Progress().Advance(-1);
        FAIL() << "not cancelled";
    } catch (const ObjFile::processing_cancelled& e) {
        EXPECT_STREQ(e.what(), "processing cancelled");
        EXPECT_EQ(e.file, &f.file);
    }
}

TEST(CObjFileProgress, PositionsStayWithinTheStageTotal) {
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
            for (const std::int64_t a : c.advances)
                f.file.Progress().Advance(a);
            f.file.Progress().EndStage(47402);
            EXPECT_EQ(f.file.Progress().Position(), c.last) << mode << " " << c.total;
            std::int64_t previous = 0;
            for (const std::int64_t p : f.recorder.positions) {
                EXPECT_GE(p, previous) << mode << " " << c.total;
                EXPECT_LE(p, c.total) << mode << " " << c.total;
                previous = p;
            }
        }
    }
}

} // namespace
