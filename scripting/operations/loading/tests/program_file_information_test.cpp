#include "scripting/operations/loading/program_file_information.h"

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "scripting/values/script_error.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using objfile_testing::FakeObjFile;
using objfile_testing::NamedRawFile;

// A program file that describes itself as told.
class DescribedFile : public FakeObjFile {
public:
    DescribedFile(const std::string& path, CObjFileMux& mux, const ObjFileDescription& d,
                  std::uint64_t entry)
        : FakeObjFile(std::make_shared<NamedRawFile>(path, 7), mux, {}, d.address_kind),
          description_(d), entry_(entry) {}
    ObjFileDescription Information() override { return description_; }
    std::uint64_t EntryPointImpl() override { return entry_; }

private:
    ObjFileDescription description_;
    std::uint64_t entry_;
};

// A manager whose only program file is /work/program.elf, described as given.
struct Files {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    ObjFileDescription description;
    std::uint64_t entry = 0;
    int opens = 0;

    Files() {
        manager.SetPathOpener([this](const std::string& path, CObjFileMux& mux) {
            ++opens;
            if (path != "/work/program.elf")
                return std::shared_ptr<CObjFile>();
            return std::shared_ptr<CObjFile>(
                std::make_shared<DescribedFile>(path, mux, description, entry));
        });
    }
};

TEST(ProgramFileInformation, TheReadersDescriptionGivesTheProcessorKind) {
    struct Case {
        int family;
        int address_kind;
        std::uint32_t kind;
    };
    const Case cases[] = {
        {5, 1, 5},   // MIPS of 32-bit addresses
        {5, 2, 9},   // and of 64-bit ones: MIPS64
        {3, 1, 3},   // Korva
        {4, 1, 4},   // Quv
        {6, 2, 6},   // x86, whatever its width
        {8, 1, 8},   // shader
        {9, 1, 255}, // the register block
        {0, 1, 0},   // undefined
    };
    for (const Case& c : cases) {
        Files files;
        files.description.family = c.family;
        files.description.address_kind = c.address_kind;
        EXPECT_EQ(
            Scripting::ReadProgramFileInformation(files.manager, "/work/program.elf").processorKind,
            c.kind)
            << c.family << " " << c.address_kind;
    }
}

TEST(ProgramFileInformation, TheOtherWordsAreTheReadersAnswers) {
    Files files;
    files.description = {2, 2, 5, 4, 1, 11, 0x100, false};
    files.entry = 0x9000000080001000;
    const Scripting::ProgramFileInformation got =
        Scripting::ReadProgramFileInformation(files.manager, "/work/program.elf");
    EXPECT_EQ(got.processorKind, 9u);
    EXPECT_EQ(got.architectureVariant, 11u);
    EXPECT_EQ(got.abi, 4u);
    EXPECT_EQ(got.entryPoint, 0x9000000080001000);
    EXPECT_EQ(got.byteOrder, 1u);
    EXPECT_EQ(got.operatingSystem, 2u);
    // Each question opens the file again through the manager, which keeps none of it after.
    Scripting::ReadProgramFileInformation(files.manager, "/work/program.elf");
    EXPECT_EQ(files.opens, 2);
    EXPECT_EQ(files.manager.CachedCount(), 0u);
}

TEST(ProgramFileInformation, AFileNoReaderMakesRaisesTheReadersMessage) {
    // Without a reason given, the reader's message of a file no reader took.
    Files files;
    try {
        Scripting::ReadProgramFileInformation(files.manager, "/work/other.elf");
        FAIL() << "no error";
    } catch (const Scripting::ProgramFileError& error) {
        EXPECT_STREQ(error.what(), "Warning: Object file: unrecognised format");
    }
    // A reader's own message, with its detail.
    files.manager.SetPathOpener([](const std::string&, CObjFileMux& mux) {
        mux.ReportError(47004, "notes.txt", false);
        return std::shared_ptr<CObjFile>();
    });
    try {
        Scripting::ReadProgramFileInformation(files.manager, "/work/notes.txt");
        FAIL() << "no error";
    } catch (const Scripting::ProgramFileError& error) {
        EXPECT_STREQ(error.what(), "Object file: not an ELF (notes.txt)");
    }
}

} // namespace
