// The raw dump of every entry of the hand-written DWARF 1 fixture programs, with their units'
// line tables, against the golden texts of data/ (one per producer): both byte orders print the
// same text, the walk over the entries covers the whole section, and the text is written beside
// the test's other outputs for a look when it differs.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf1/dwarf1_lines.h"
#include "symbols/dwarf/records/dwarf1_die.h"
#include "symbols/dwarf/tests/support/dwarf1_fixtures.h"
#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"

namespace {

using namespace symbols;

std::string Dwarf1GoldenText(const std::string& producer) {
    std::ifstream in(std::string(XQ_DUMPS_DATA) + "/dwarf1_" + producer + ".dump");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CDWARF1DIEDumpFixtures, EveryEntryPrintsAsTheGoldenText) {
    const std::vector<dwarf_testing::Dwarf1Fixture> fixtures =
        dwarf_testing::Dwarf1Fixtures(XQ_DWARF1_FIXTURES_MANIFEST);
    ASSERT_EQ(fixtures.size(), 4u);
    for (const dwarf_testing::Dwarf1Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        auto sections =
            dwarf_testing::DumpProgramSections(f.elf, XQ_LLVM_OBJCOPY, {".debug", ".line"});
        const std::vector<std::uint8_t>& debug = sections.at(".debug");
        const std::vector<std::uint8_t>& line = sections.at(".line");
        ASSERT_FALSE(debug.empty());
        ASSERT_FALSE(line.empty());
        CSilentRawReporter reporter;
        const bool big = f.big_endian;
        CDWARF1DIE die(debug.data(), static_cast<std::uint32_t>(debug.size()), 0x1000, big, nullptr,
                       5, &reporter);
        CDWARF1Lines lines(line.data(), static_cast<std::uint32_t>(line.size()), 0x2000, &reporter,
                           die.NeedsSwap());
        const auto extras = std::make_shared<CDWARF1DIEExtras>(&lines);
        std::ostringstream out;
        std::uint32_t at = 0;
        std::size_t entries = 0;
        while (at < debug.size()) {
            ASSERT_TRUE(die.Seek(at)) << at;
            die.Dump(out, extras, 2);
            ++entries;
            ASSERT_GE(die.EntryLength(), 4u);
            at = die.LocatedOffset() + die.EntryLength();
        }
        EXPECT_EQ(at, debug.size());
        EXPECT_GT(entries, 50u);
        const std::string text = out.str();
        std::ofstream(f.name + ".dump") << text;
        EXPECT_EQ(text, Dwarf1GoldenText(f.gnu ? "gnu" : "other"));
    }
}

} // namespace
