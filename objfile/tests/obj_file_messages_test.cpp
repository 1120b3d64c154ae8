#include "objfile/obj_file_messages.h"

#include <gtest/gtest.h>

#include "objfile/raw_reporter.h"

namespace {

TEST(ObjFileMessages, NumbersGiveTheirTextsAndPrefixes) {
    struct Case {
        int number;
        const char* text;
        const char* prefix;
    };
    const Case cases[] = {
        {47000, "unrecognised format", "Object file: "},
        {47001, "non-existent file", "Object file: "},
        {47002, "empty file", "Object file: "},
        {47011, "Section offset and size exceed file size", "Warning: Object file: "},
        {47023, "section name offset invlid", "Warning: Object file: "},
        {47074, "unknown DWARF 2, 3, 4 or 5 attribute", "Warning: Object file: "},
        {47075,
         "\tInconsistent overlay information found in the section table\n\t - overlay support "
         "may be limited or misleading",
         "Warning: Object file: "},
        {47089, "unknown DWARF tag", "Warning: Object file: "},
        {47096, "The ELF address size is incompatible with the target address size.",
         "Object file: "},
        {47097, "ObjFile already loaded", "Object file: "},
        {47098, "Shared Object or Kernel Module must have non-zero base address.", "Object file: "},
        {47099, "The base address is already in use.", "Object file: "},
        {47600, "debug section addresses non-zero - check linker script", "Warning: Object file: "},
        {47649, "unknown machine architecture in the ELF header", "Object file: "},
        {12345, "", "Warning: Object file: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ObjFileMessageText(c.number), c.text) << c.number;
        EXPECT_EQ(CRawReporter::MessageText(c.number), c.text) << c.number;
        EXPECT_STREQ(ObjFileMessagePrefix(c.number), c.prefix) << c.number;
        EXPECT_EQ(ObjFileMessageExplanation(c.number), "") << c.number;
    }
}

TEST(ObjFileMessages, TextsAreStableAcrossLookups) {
    const std::string& first = ObjFileMessageText(47001);
    const std::string& second = ObjFileMessageText(47002);
    EXPECT_EQ(first, "non-existent file");
    EXPECT_EQ(second, "empty file");
    EXPECT_NE(&first, &second);
}

TEST(ObjFileMessages, PhasesAreNamedByMode) {
    struct Case {
        int id;
        int mode;
        const char* name;
    };
    const Case cases[] = {
        {47401, 1, "sections:   "}, {47401, 0, "sections"}, {47404, 0, "relocations"},
        {47499, 0, "unknown"},      {47499, 1, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ObjFilePhaseName(c.id, c.mode), c.name) << c.id << " " << c.mode;
    ASSERT_NE(ObjFilePhaseTable(47401), nullptr);
    EXPECT_STREQ(ObjFilePhaseTable(47401)->text, "Processing Section Information...");
    EXPECT_STREQ(ObjFilePhaseTable(47404)->text, "Processing Relocation Information...");
    EXPECT_EQ(ObjFilePhaseTable(47499), nullptr);
}

} // namespace
