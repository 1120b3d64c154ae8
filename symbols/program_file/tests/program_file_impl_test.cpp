// The program-file view over real files: loading the ELF fixtures, the errors of files that are
// no program or are cut short, the warning lines and the progress share.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "objfile/obj_file_messages.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "scripting/values/script_error.h"
#include "symbols/program_file/program_file_impl.h"

#include <unistd.h>

#include <string>

namespace {

std::string ProgramFileTestPath(const std::string& leaf) {
    // Named for this process: other trees may run the same test at the same time.
    return testing::TempDir() + "program_file_impl_test_" + std::to_string(::getpid()) + "_" + leaf;
}

// A file of the test's that goes when the test ends.
struct ProgramFileTestFile {
    ProgramFileTestFile(const std::string& leaf, const std::string& bytes)
        : path(ProgramFileTestPath(leaf)) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~ProgramFileTestFile() { std::remove(path.c_str()); }
    ProgramFileTestFile(const ProgramFileTestFile&) = delete;
    ProgramFileTestFile& operator=(const ProgramFileTestFile&) = delete;

    const std::string path;
};

std::string ReadProgramFileTestBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProgramFileWarningLine, KeepsTextsThatDoNotStartWithTheWarningPrefix) {
    const std::string prefix = ObjFileWarningPrefix();
    struct Case {
        std::string text, detail, explanation, line;
    } cases[] = {
        {prefix + "no symbols", "", "", "Warning: no symbols"},
        {prefix + "no symbols", "in a.elf", "", "Warning: no symbols in a.elf"},
        {prefix + "no symbols", "", "rebuild it", "Warning: no symbols rebuild it"},
        {prefix + "x", "d", "e", "Warning: x d e"},
        // An error-class text has the shorter prefix and stays whole.
        {"Object file: cannot read", "", "", "Warning: Object file: cannot read"},
        // Shorter than the prefix.
        {"odd", "", "", "Warning: odd"},
        {"", "", "", "Warning: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program_file::WarningLine(c.text, c.detail, c.explanation), c.line) << c.text;
    }
}

TEST(ProgramFileProgress, ShareOfDoneItemsIsZeroForAnEmptyPhase) {
    struct Case {
        std::int64_t done, total;
        double percent;
    } cases[] = {{0, 0, 0.0}, {7, 0, 0.0}, {1, 4, 25.0}, {3, 3, 100.0}, {0, 9, 0.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(program_file::ProgressPercentage(c.done, c.total), c.percent)
            << c.done << "/" << c.total;
    }
}

TEST(ProgramFileAddressMode, OnlyOneAndTwoArePassedOn) {
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {5, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(program_file::AddressModeOf(c[0]), c[1]) << c[0];
    }
}

TEST(ProgramFileLoad, FixtureAnswersEntryPointAndInformation) {
    struct Case {
        const char* fixture;
        const char* address;
        const char* endian;
        const char* abi;
        const char* isa;
    } cases[] = {
        {"o32_be", "32bit", "big", "o32", "mips32"},
        {"o32_le", "32bit", "little", "o32", "mips32"},
        {"n64_be", "64bit", "big", "n64", "mips64r6"},
        {"n64_le", "64bit", "little", "n64", "mips64r6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string path = objfile_testing::ElfFixturePath(c.fixture);
        std::unique_ptr<ProgramFile> file(program_file::load_program(path));
        const ProgramInfo info = file->program_info();
        EXPECT_EQ(info.address, c.address);
        EXPECT_EQ(info.endian, c.endian);
        EXPECT_EQ(info.abi, c.abi);
        EXPECT_EQ(info.cpu, "mips");
        EXPECT_EQ(info.architecture_ase, c.isa);
        EXPECT_EQ(info.kind, "");
        EXPECT_FALSE(info.segment_virtual_physical_addresses_differ);
        // The record's entry point is the file's, in the width of its addresses.
        const int digits = std::string(c.address) == "64bit" ? 16 : 8;
        char text[32];
        std::snprintf(text, sizeof text, "0x%0*llx", digits,
                      static_cast<unsigned long long>(file->entry_point()));
        EXPECT_EQ(info.entry_point, text);
        EXPECT_NE(file->entry_point(), 0u);
        // Read by name without keeping the file, the same record.
        EXPECT_EQ(program_file::program_info(path).Text(), info.Text());
    }
}

TEST(ProgramFileLoad, FilesThatAreNoProgramRaiseTheirClass) {
    EXPECT_THROW(
        {
            try {
                program_file::load_program("");
            } catch (const Scripting::ProgramFileError& e) {
                EXPECT_EQ(std::string(e.what()), "No program file name given.");
                throw;
            }
        },
        Scripting::ProgramFileError);

    const ProgramFileTestFile text("notes.txt", "just some words\n");
    try {
        program_file::load_program(text.path);
        ADD_FAILURE() << "a text file loaded";
    } catch (const Scripting::NotAnELF& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("Program file load failed: ", 0), 0u) << what;
        EXPECT_NE(what.find("not an ELF"), std::string::npos) << what;
        EXPECT_NE(what.back(), '.') << what;
    }

    const std::string whole = ReadProgramFileTestBytes(objfile_testing::ElfFixturePath("o32_be"));
    ASSERT_GT(whole.size(), 200u);
    const ProgramFileTestFile cut("cut.elf", whole.substr(0, 100));
    try {
        program_file::load_program(cut.path);
        ADD_FAILURE() << "a truncated file loaded";
    } catch (const Scripting::NotAnELF& e) {
        ADD_FAILURE() << "a truncated ELF is an ELF: " << e.what();
    } catch (const Scripting::ProgramFileError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("Program file load failed: ", 0), 0u) << what;
        EXPECT_EQ(what.back(), '.') << what;
    }
}

} // namespace
