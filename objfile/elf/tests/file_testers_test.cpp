#include "objfile/elf/file_testers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/symbol_table_maker.h"

namespace {

// What the installed creation function saw and does.
struct CreatorLog {
    int calls = 0;
    int report = 0;
    bool make = false;
    std::shared_ptr<CRawFile> last_raw;
};
CreatorLog creator_log;

CObjFile* logging_creator(std::shared_ptr<CRawFile> raw, CObjFileMux& mux) {
    ++creator_log.calls;
    creator_log.last_raw = raw;
    if (creator_log.report != 0) {
        mux.ReportError(creator_log.report, "", false);
        mux.SetProcessingStatus(1);
    }
    if (!creator_log.make)
        return nullptr;
    return new objfile_testing::FakeObjFile(std::move(raw), mux, {});
}

std::string sample(const char* name) {
    return std::string(XQ_ELF_SAMPLES) + "/" + name;
}

std::uint64_t size_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<std::uint64_t>(in.tellg());
}

class Probe : public ::testing::Test {
protected:
    // The manager installs the ELF reader's factory; these cases start from the stand-in.
    void SetUp() override { SetELFObjCreator(nullptr); }
    void TearDown() override {
        SetELFObjCreator(nullptr);
        creator_log = CreatorLog();
    }
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 0);
};

TEST_F(Probe, FileThatCannotBeOpened) {
    EXPECT_EQ(OpenObjFileOnDisk("/nonexistent/file.elf", *mux, 100, 0), nullptr);
    EXPECT_EQ(mux->ErrorNumber(), 47000);
    EXPECT_EQ(mux->ErrorDetail(), "unable to open file");
    EXPECT_FALSE(mux->IsFailed()); // the one refusal that leaves the status alone
    EXPECT_EQ(ProbeRawFile(nullptr, *mux), nullptr);
    EXPECT_EQ(mux->ErrorDetail(), "unable to open file");
}

TEST_F(Probe, RefusalOfTheELFCheckIsKept) {
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "text.elf";
    std::ofstream(path) << "not an object file at all";
    EXPECT_EQ(OpenObjFileOnDisk(path, *mux, size_of(path), 0), nullptr);
    EXPECT_EQ(mux->ErrorNumber(), 47004);
    EXPECT_EQ(mux->ErrorText(), "not an ELF");
    EXPECT_TRUE(mux->IsFailed());
}

TEST_F(Probe, NoObjectAndNoReasonGives47000) {
    const std::string path = sample("tiny_mips-linux-gnu.elf");
    // Without the ELF reader's factory the headers are checked and no object is made.
    EXPECT_EQ(OpenObjFileOnDisk(path, *mux, size_of(path), 0), nullptr);
    EXPECT_EQ(mux->ErrorNumber(), 47000);
    EXPECT_EQ(mux->ErrorDetail(), "");
    EXPECT_TRUE(mux->IsFailed());
    EXPECT_TRUE(mux->Warnings().empty());
}

TEST_F(Probe, RejectedFileIsOfferedTwiceWithTheSameReport) {
    SetELFObjCreator(logging_creator);
    creator_log.report = 47008;
    const std::string path = sample("tiny_mipsel-linux-gnu.elf");
    EXPECT_EQ(OpenObjFileOnDisk(path, *mux, size_of(path), 0), nullptr);
    EXPECT_EQ(creator_log.calls, 2);
    EXPECT_EQ(mux->ErrorNumber(), 47008);
    // The root tester took itself out of the registry; the ELF tester stays.
    EXPECT_EQ(RegisteredTesterCount(), 1u);

    creator_log = CreatorLog();
    mux->ClearError();
    EXPECT_EQ(OpenObjFileOnDisk(path, *mux, size_of(path), 0), nullptr);
    EXPECT_EQ(creator_log.calls, 2);
    EXPECT_EQ(mux->ErrorNumber(), 47000);
}

TEST_F(Probe, FirstObjectMadeIsTheAnswerAndHoldsTheRawFile) {
    SetELFObjCreator(logging_creator);
    creator_log.make = true;
    const std::string path = sample("tiny_x86_64-linux-gnu.o");
    std::unique_ptr<CObjFile> file(OpenObjFileOnDisk(path, *mux, size_of(path), 77));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(creator_log.calls, 1);
    EXPECT_EQ(mux->ErrorNumber(), 0);
    ASSERT_TRUE(file->RawFile());
    EXPECT_EQ(file->RawFile(), creator_log.last_raw);
    creator_log.last_raw.reset();
    // The object file is the raw file's only holder, and the raw file was opened for it.
    EXPECT_EQ(file->RawFile().use_count(), 1);
    EXPECT_STREQ(file->RawFile()->Name(), path.c_str());
    EXPECT_EQ(file->RawFile()->Time(), 77u);
    char magic[4];
    EXPECT_EQ(file->RawFile()->Read(0, magic, 4), 4u);
    EXPECT_EQ(std::string(magic + 1, 3), "ELF");
}

TEST_F(Probe, ImageInMemoryIsProbedAlike) {
    SetELFObjCreator(logging_creator);
    creator_log.make = true;
    const std::string contents =
        test_support::file_contents(sample("tiny_mipsisa64r6-linux-gnuabi64.elf"));
    auto raw = std::make_shared<CRawFileFromImageArray>(
        std::make_shared<const RawFileBytes>(contents.begin(), contents.end()));
    std::unique_ptr<CObjFile> file(ProbeRawFile(raw, *mux));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->RawFile(), raw);
}

TEST(TypeKeys, ELFKeyDerivesFromTheRoot) {
    EXPECT_EQ(ObjFileKey().parent, nullptr);
    EXPECT_EQ(ELFObjKey().parent, &ObjFileKey());
}

} // namespace
