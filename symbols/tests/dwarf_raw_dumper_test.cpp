#include "symbols/dwarf_raw_dumper.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_reporter.h"
#include "objfile/tests/support/fake_program.h"

namespace {

// A main program adopted by its multiplexer: its reporter is the object file's own.
using RawDumperFile = objfile_testing::FakeProgram;

// Keeps the progress steps; everything else it is not asked for.
class StepCounter : public CRawReporter {
public:
    [[noreturn]] void Abort(int, const std::string&, bool) override {
        throw std::logic_error("abort");
    }
    void ResetStatus() override {}
    void Warning(int, const std::string&, const void*) override {}
    int OperatingMode() override { return 0; }
    void StartStage(int, std::int64_t, const std::int64_t*, const std::int64_t*) override {}
    void Advance(int count) override { steps.push_back(count); }
    void NoteOverlayBranches() override {}
    void SetStatus(int) override {}
    bool IsFatal() override { return false; }
    std::string FormatAddress(std::uint64_t) override { return std::string(); }
    bool IsInOverlayArea(std::uint64_t) override { return false; }
    std::vector<int> steps;
};

// A dumper that resets its state.
class ResettingDumper : public symbols::CDWARFRaw {
public:
    using CDWARFRaw::CDWARFRaw;
    void Reset() { ClearFresh(); }
};

TEST(CDWARFRaw, KeepsTheLayoutOfItsData) {
    for (const auto& [swap, wide] : {std::pair{false, false}, std::pair{true, false},
                                     std::pair{false, true}, std::pair{true, true}}) {
        ResettingDumper dumper(nullptr, swap, wide);
        EXPECT_EQ(dumper.NeedsByteSwap(), swap);
        EXPECT_EQ(dumper.IsWide(), wide);
        EXPECT_TRUE(dumper.IsFresh());
        dumper.Reset();
        EXPECT_FALSE(dumper.IsFresh());
        EXPECT_EQ(dumper.NeedsByteSwap(), swap);
    }
}

TEST(CDWARFRaw, ProgressStepsGoToTheReporter) {
    StepCounter counter;
    symbols::CDWARFRaw dumper(&counter, false, false);
    dumper.Progress(3);
    dumper.Progress(0);
    dumper.Progress(1);
    EXPECT_EQ(counter.steps, (std::vector<int>{3, 0, 1}));
}

// Through the object file's reporter a warning arrives each time (the unknown-DWARF ones once),
// and a report ends the processing with the error kept by the multiplexer.
TEST(CDWARFRaw, WarningsAndReportsReachTheObjectFile) {
    RawDumperFile f;
    CObjFileMuxContext context(*f.mux, "test");
    symbols::CDWARFRaw dumper(&f.file->Reporter(), true, true);
    const std::pair<int, std::size_t> warnings[] = {{47021, 1}, {47021, 2}, {47089, 3},
                                                    {47089, 3}, {47018, 4}, {47018, 5}};
    for (const auto& [id, after] : warnings) {
        dumper.Warning(id, "detail");
        EXPECT_EQ(f.mux->Warnings().size(), after) << id;
    }
    EXPECT_EQ(f.mux->Warnings().back().detail, "detail");
    EXPECT_THROW(dumper.Report(47015, "the dumper's text", true), ObjFile::processing_aborted);
    EXPECT_EQ(f.mux->ErrorNumber(), 47015);
}

// Without a reporter nothing is reported, but a report still ends the processing.
TEST(CDWARFRaw, WithoutAReporterOnlyReportsHaveAnEffect) {
    symbols::CDWARFRaw dumper(nullptr, false, true);
    dumper.Progress(5);
    dumper.Warning(47021, "nowhere");
    EXPECT_THROW(dumper.Report(47015, "nowhere", false), ObjFile::processing_aborted);
}

} // namespace
