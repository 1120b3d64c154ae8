// The texts of producer kinds, languages and language classes, written directly and through
// their formatter objects.

#include "symbols/dwarf/records/debug_info_names.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using symbols::CDwfLangVal;
using symbols::CDwfProdVal;

// Rows of numbers go through the free printers and, for producers and languages, also through a
// formatter object written with <<. Both ways must give the same text, so a formatter that binds
// its values wrongly is caught as well as a wrong name. Each row uses fresh streams, because a
// printer may leave its number format behind.
TEST(DebugInfoNames, ProducersLanguagesAndClassesHaveTheirTexts) {
    struct Row {
        int producer;
        const char* text;
    } producers[] = {{0, "GreenHills"}, {1, "GNU/ACE"}, {2, "Parvane"}, {3, "ARM"},
                     {4, "Unknown"},    {5, ""},        {-1, ""}};
    for (const Row& row : producers) {
        std::ostringstream direct, formatted;
        symbols::PrintProducer(direct, CDwfProdVal(row.producer));
        formatted << symbols::ProducerFormatter(CDwfProdVal(row.producer));
        EXPECT_EQ(direct.str(), row.text) << row.producer;
        EXPECT_EQ(formatted.str(), row.text) << row.producer;
    }
    // A language is looked up together with its producer: 0x8001 is LANG_MIPS_ASM for producer 1
    // and plain hexadecimal for 0 and 2. Unnamed values print as eight digits, so -1 becomes
    // ffffffff.
    struct LanguageRow {
        int language;
        int producer;
        const char* text;
    } languages[] = {
        {1, 0, "LANG_C89"},
        {2, 1, "LANG_C"},
        {3, 1, "LANG_Ada83"},
        {4, 1, "LANG_C++"},
        {5, 1, "LANG_Cobol74"},
        {6, 1, "LANG_Cobol85"},
        {7, 1, "LANG_Fortran77"},
        {8, 1, "LANG_Fortran90"},
        {9, 1, "LANG_Pascal83"},
        {10, 1, "LANG_Modula2"},
        {12, 1, "LANG_0x0000000c"},
        {0, 1, "LANG_0x00000000"},
        {0x8001, 0, "LANG_0x00008001"},
        {0x8001, 1, "LANG_MIPS_ASM"},
        {0x8001, 2, "LANG_0x00008001"},
        {-1, 1, "LANG_0xffffffff"},
    };
    for (const LanguageRow& row : languages) {
        std::ostringstream direct, formatted;
        symbols::PrintLanguage(direct, CDwfLangVal(row.language), CDwfProdVal(row.producer));
        formatted << symbols::LanguageFormatter(CDwfLangVal(row.language),
                                                CDwfProdVal(row.producer));
        EXPECT_EQ(direct.str(), row.text) << row.language;
        EXPECT_EQ(formatted.str(), row.text) << row.language;
    }
    // The hexadecimal form leaves the stream in hexadecimal with '0' fill.
    std::ostringstream out;
    // The 12 prints as 0000000c; the 10 that follows, in a width of 3, then comes out as 00a
    // instead of a blank-padded 10.
    symbols::PrintLanguage(out, CDwfLangVal(12), CDwfProdVal(1));
    out << std::setw(3) << 10;
    EXPECT_EQ(out.str(), "LANG_0x0000000c00a");
    // Classes are plain ints and are checked through the direct printer alone; a number outside 0
    // to 3 writes nothing.
    struct ClassRow {
        int language_class;
        const char* text;
    } classes[] = {{0, "unknown"}, {1, "c"}, {2, "cpp"}, {3, "asm"}, {4, ""}, {-1, ""}};
    for (const ClassRow& row : classes) {
        std::ostringstream text;
        symbols::PrintLanguageClass(text, row.language_class);
        EXPECT_EQ(text.str(), row.text) << row.language_class;
    }
}

} // namespace
