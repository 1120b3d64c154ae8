#include "symbols/dwarf/reader/reader_utilities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::BaseTypeCode;

TEST(DWARFReaderUtilities, BaseTypeCodesOfEveryTypeKind) {
    struct Row {
        int kind;
        bool keep_fixed_point;
        int code;
    };
    const Row rows[] = {
        {0, false, 0},   {7, false, 7},   {20, false, 20}, {20, true, 20},  {21, false, 21},
        {21, true, 31},  {25, false, 21}, {25, true, 35},  {32, false, 21}, {32, true, 42},
        {33, false, 22}, {33, true, 22},  {36, false, 25}, {39, false, 28}, {39, true, 28},
        {40, false, 30}, {40, true, 30},  {41, false, 30}, {46, false, 30}, {47, false, 27},
        {47, true, 27},  {48, false, 30}, {-1, false, 30}, {255, true, 30},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BaseTypeCode(r.kind, r.keep_fixed_point), r.code)
            << r.kind << (r.keep_fixed_point ? " keeping fixed point" : "");
}

TEST(DWARFReaderUtilities, HexadecimalTextIsLowerCaseAndZeroFilledToEightDigits) {
    const std::pair<std::uint64_t, const char*> rows[] = {
        {0x1F, "0000001f"},
        {0, "00000000"},
        {0xDEADBEEF, "deadbeef"},
        // Wider values keep every digit.
        {0x123456789ABull, "123456789ab"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(symbols::FormatHex8(r.first), r.second);
}

// The readers' three argument lists of message texts, each filled as boost.format fills it.
TEST(DWARFReaderUtilities, MessageTextsOfTheReadersArgumentLists) {
    const std::uint32_t at = 0x1c;
    const struct {
        const char* what;
        std::string text;
        const char* expected;
    } rows[] = {
        {"place", symbols::FormatString("%s[0x%08x]", ".debug", at), ".debug[0x0000001c]"},
        {"place, widest offset", symbols::FormatString("%s[0x%08x]", ".debug_info", 0xfffffff0u),
         ".debug_info[0xfffffff0]"},
        {"form detail", symbols::FormatString("%s: form %d at 0x%x", ".debug", 9u, at),
         ".debug: form 9 at 0x1c"},
        {"sibling analysis",
         symbols::FormatString(47065, ".debug", 0x20u, ".debug", 0x40u, "main.c", ".debug", 0x0bu,
                               "bad attribute form."),
         ".debug[0x00000020] analysing sibling at .debug[0x00000040] in: main.c at "
         ".debug[0x0000000b]\nbad attribute form."},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.text, r.expected) << r.what;
    // Callers give as many arguments as the format has directives; fewer is the library's error.
    EXPECT_THROW(symbols::FormatString(47065, ".debug", 0x20u, ".debug", 0x40u, "main.c"),
                 boost::io::too_few_args);
}

// One fake file of a real multiplexer, named as the test asks.
struct NamedProgram {
    explicit NamedProgram(const std::string& path) {
        manager.SetPathOpener([](const std::string& p, CObjFileMux& m) {
            return std::shared_ptr<CObjFile>(std::make_shared<objfile_testing::FakeObjFile>(
                std::make_shared<objfile_testing::NamedRawFile>(p, 7), m,
                std::vector<objfile_testing::FakeSection>{}));
        });
        mux = CObjFileMux::Create(&manager, 1, 1);
        mux->LoadProgram(path, true, true, false, nullptr);
        file = mux->PrimaryFile();
    }
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    CObjFile* file = nullptr;
};

TEST(DWARFReaderUtilities, AFileIsShownByTheLastComponentOfItsName) {
    const std::pair<const char*, const char*> rows[] = {
        {"/work/build/firmware.elf", "firmware.elf"},
        {"C:\\tools\\app.elf", "app.elf"},
        {"plain.elf", "plain.elf"},
    };
    for (const auto& r : rows) {
        NamedProgram program(r.first);
        ASSERT_NE(program.file, nullptr) << r.first;
        EXPECT_EQ(symbols::ObjectFileDisplayName(program.file), r.second) << r.first;
    }
}

TEST(DWARFReaderUtilities, AFileWithoutANameIsShownByItsAddress) {
    NamedProgram program("/work/unnamed.elf");
    ASSERT_NE(program.file, nullptr);
    // The raw file of the main program stays; a file that answers no name is its object.
    struct Nameless : objfile_testing::FakeObjFile {
        using FakeObjFile::FakeObjFile;
        const char* SimpleName() override { return nullptr; }
    };
    Nameless nameless(std::make_shared<objfile_testing::NamedRawFile>("x", 1), *program.mux, {});
    char expected[32];
    std::snprintf(expected, sizeof expected, "%08llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&nameless)));
    EXPECT_EQ(symbols::ObjectFileDisplayName(&nameless), expected);
    EXPECT_EQ(symbols::ObjectFileDisplayName(nullptr), "00000000");
}

} // namespace
