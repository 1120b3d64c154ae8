/*
 * Checks how a file's reporter passes warnings, status changes and aborts on to the multiplexer
 * that loaded the file. Loaded builds a manager, a multiplexer and a fake main program. The tests
 * then call the reporter while a CObjFileMuxContext is in scope and look for the effect on the
 * multiplexer. Without that context the reporter's calls throw. The last test covers the silent
 * reporter, which needs none of this setup.
 */
#include "objfile/raw_reporter.h"

#include <gtest/gtest.h>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::FakeObjFile;
using objfile_testing::FakeSection;
using objfile_testing::NamedRawFile;

// A main program adopted by its multiplexer, whose reporter is used inside an operation.
struct Loaded {
    // Declared before the multiplexer, which is given its address: members are destroyed in
    // reverse order, so the manager outlives it.
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 1);
    std::shared_ptr<FakeObjFile> file;
    explicit Loaded(std::vector<FakeSection> sections = {}) {
        // The sections are captured by copy because the manager keeps the opener, while the
        // constructor's parameter is gone once construction ends.
        manager.SetPathOpener([&, sections](const std::string& path, CObjFileMux& m) {
            return std::make_shared<FakeObjFile>(std::make_shared<NamedRawFile>(path, 1), m,
                                                 sections);
        });
        EXPECT_EQ(mux->LoadProgram("main.elf", true, true, false, nullptr).second, 1u);
        // The cast holds because the opener set above creates nothing but FakeObjFile objects.
        file = std::static_pointer_cast<FakeObjFile>(manager.Load("main.elf", *mux));
    }
};

TEST(CObjFileReporter, WarningsAboutAnObjectReachTheMultiplexerOncePerObject) {
    Loaded l;
    CObjFileMuxContext context(*l.mux, "test");
    CRawReporter& r = l.file->Reporter();
    // Only the addresses matter: they stand for two different objects that a warning can be about.
    const int a = 0, b = 0;
    struct Step {
        int id;
        const void* object;
        std::size_t warnings_after;
    };
    // The steps build on each other, as the count is a running total. A warning is recognised by
    // number and object together: 47018 about a counts once, about b it raises the total to 2, and
    // 47020 about a raises it to 3.
    const Step steps[] = {
        {47018, &a, 1},
        {47018, &a, 1},
        {47018, &b, 2},
        {47020, &a, 3},
        // The two unknown-DWARF warnings count once per file also without an object.
        {47089, nullptr, 4},
        {47089, nullptr, 4},
        {47074, nullptr, 5},
        {47074, nullptr, 5},
        // Any other warning without an object arrives every time.
        {47021, nullptr, 6},
        {47021, nullptr, 7},
    };
    for (const Step& s : steps) {
        r.Warning(s.id, "detail", s.object);
        EXPECT_EQ(l.mux->Warnings().size(), s.warnings_after) << s.id;
    }
    const ObjFileWarning& w = l.mux->Warnings().front();
    EXPECT_EQ(w.number, 47018);
    EXPECT_EQ(w.text, "Object file: symbol table entry size conflict");
    EXPECT_EQ(w.detail, "detail");
    EXPECT_EQ(w.explanation, "");
}

TEST(CObjFileReporter, WarningsOfUnknownNumbersAndSuppressedWarningsAreDropped) {
    Loaded l;
    CObjFileMuxContext context(*l.mux, "test");
    // This number has no text, so nothing is recorded even though warnings are not suppressed yet.
    l.file->Reporter().Warning(47609, "no text", nullptr);
    EXPECT_TRUE(l.mux->Warnings().empty());
    // Suppression alone changes nothing in mode 0: the next warning still arrives and makes the
    // count 1. Once the mode is 1 the same number is dropped and the count stays there.
    l.mux->SetSuppressAllWarnings();
    l.file->Reporter().Warning(47021, "mode 0 keeps it", nullptr);
    EXPECT_EQ(l.mux->Warnings().size(), 1u);
    l.mux->SetOperatingMode(1);
    l.file->Reporter().Warning(47021, "mode 1 drops it", nullptr);
    EXPECT_EQ(l.mux->Warnings().size(), 1u);
}

TEST(CObjFileReporter, AbortReportsSetsStatusTwoAndThrows) {
    Loaded l;
    CObjFileMuxContext context(*l.mux, "test");
    CRawReporter& r = l.file->Reporter();
    EXPECT_FALSE(r.IsFatal());
    // The exception is caught by hand because its members are examined, which EXPECT_THROW does
    // not allow.
    try {
        r.Abort(47010, "at 0x40", false);
        FAIL() << "Abort returned";
    } catch (const ObjFile::processing_aborted& e) {
        EXPECT_STREQ(e.what(), "processing aborted");
        EXPECT_EQ(e.file, l.file.get());
        // With false as the last argument the detail goes to the multiplexer, where ErrorDetail()
        // returns it, and the exception's own detail stays empty.
        EXPECT_EQ(e.detail, "");
    }
    EXPECT_TRUE(r.IsFatal());
    EXPECT_TRUE(l.mux->IsInternalError());
    EXPECT_EQ(l.mux->ErrorNumber(), 47010);
    EXPECT_EQ(l.mux->ErrorText(), "section table offset invalid");
    EXPECT_EQ(l.mux->ErrorDetail(), "at 0x40");
    // Resetting clears the recorded error along with the status: the number returns to 0 and the
    // text to empty.
    r.ResetStatus();
    EXPECT_FALSE(r.IsFatal());
    EXPECT_EQ(l.mux->ErrorNumber(), 0);
    EXPECT_EQ(l.mux->ErrorText(), "");
}

TEST(CObjFileReporter, AbortWithAppendPutsTheDetailIntoTheText) {
    Loaded l;
    CObjFileMuxContext context(*l.mux, "test");
    EXPECT_THROW(l.file->Reporter().Abort(47004, "a.out", true), ObjFile::processing_aborted);
    // With true the detail is joined to the end of the message and ErrorDetail() stays empty, so
    // the same words are not given twice.
    EXPECT_EQ(l.mux->ErrorText(), "not an ELF a.out");
    EXPECT_EQ(l.mux->ErrorDetail(), "");
}

TEST(CObjFileReporter, StatusFormatAndOverlayQueriesGoToTheFile) {
    Loaded l;
    CObjFileMuxContext context(*l.mux, "test");
    CRawReporter& r = l.file->Reporter();
    // Statuses 3 and 4 both leave the multiplexer inconsistent. Status 1 then marks it failed,
    // which is not fatal, unlike the status 2 that Abort sets.
    r.SetStatus(3);
    EXPECT_TRUE(l.mux->IsInconsistent());
    r.SetStatus(4);
    EXPECT_TRUE(l.mux->IsInconsistent());
    r.SetStatus(1);
    EXPECT_TRUE(l.mux->IsFailed());
    EXPECT_FALSE(r.IsFatal());
    // Only the low 32 bits are shown for this file, so the leading 1 of 0x123456789 is lost.
    EXPECT_EQ(r.FormatAddress(0x123456789ull), "0x23456789");
    // The fake answers the null area for every address, which is not the shared "any" area.
    EXPECT_TRUE(r.IsInOverlayArea(0x1000));
    EXPECT_FALSE(l.file->OverlayInfoSeen());
    r.NoteOverlayBranches();
    EXPECT_TRUE(l.file->OverlayInfoSeen());
    // The mode is set on the multiplexer and read back through the reporter, so the reporter must
    // ask for it there.
    l.mux->SetOperatingMode(2);
    EXPECT_EQ(r.OperatingMode(), 2);
}

TEST(CObjFileReporter, OutsideAnOperationTheReporterCannotReach) {
    // No CObjFileMuxContext is created here, and that is the whole difference from the tests
    // above. Even the plain query IsFatal() throws, and Abort throws internal_processing_error in
    // place of processing_aborted.
    Loaded l;
    CRawReporter& r = l.file->Reporter();
    EXPECT_THROW(r.Warning(47021, "", nullptr), ObjFile::internal_processing_error);
    EXPECT_THROW(r.Abort(47021, "", true), ObjFile::internal_processing_error);
    EXPECT_THROW(r.IsFatal(), ObjFile::internal_processing_error);
}

TEST(SilentRawReporter, DiscardsEverythingButStillEndsProcessingOnAbort) {
    CRawReporter& r = SilentRawReporter();
    // Every call hands out the same object, so callers share it. The calls below must therefore
    // leave nothing behind in it.
    EXPECT_EQ(&r, &SilentRawReporter());
    r.Warning(47021, "x", nullptr);
    r.SetStatus(2);
    r.ResetStatus();
    r.NoteOverlayBranches();
    r.Advance(5);
    // Null pointers are accepted for the last two arguments, since nothing is done with the stage.
    r.StartStage(47401, 10, nullptr, nullptr);
    EXPECT_FALSE(r.IsFatal());
    EXPECT_EQ(r.OperatingMode(), 0);
    EXPECT_EQ(r.FormatAddress(0x10), "");
    EXPECT_FALSE(r.IsInOverlayArea(0x10));
    // Callers of Abort rely on it not returning.
    EXPECT_THROW(r.Abort(47077, "x", true), ObjFile::processing_aborted);
}

} // namespace
