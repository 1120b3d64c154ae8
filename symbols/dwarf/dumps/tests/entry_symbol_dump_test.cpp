// The units' raw dump of the file-symbols entry map over the fixture programs: nothing until
// the object file asks for the map, then each unit with a low_pc, its DIE in raw form and its
// name (its path), the units being llvm-dwarfdump-14's.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file.h"
#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/tests/support/dumped_die_tree.h"
#include "symbols/dwarf/tests/support/dwarf1_fixtures.h"

namespace {

// The units of a dump: each entry line's offset, and the line that ends its dump (the name).
std::vector<std::pair<std::uint32_t, std::string>> DumpedUnits(const std::string& text,
                                                               const std::regex& entry) {
    std::vector<std::pair<std::uint32_t, std::string>> units;
    const std::vector<std::string> lines = test_support::output_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, entry))
            continue;
        if (!units.empty())
            units.back().second = lines[i - 1].substr(1);
        units.emplace_back(static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), "");
    }
    std::size_t last = lines.size();
    while (last > 0 && lines[last - 1].empty())
        --last;
    if (!units.empty() && last > 0)
        units.back().second = lines[last - 1].substr(1);
    return units;
}

class EntrySymbolDumpTest : public dwarf_testing::DumpedFixtureTest {};

TEST_P(EntrySymbolDumpTest, EachUnitWithALowPcPrintsItsEntryAndName) {
    symbols::CDWARF& reader = *loaded->reader;
    CObjFile* file = loaded->program.mux->FileOfOwner(loaded->program.main_owner);
    ASSERT_NE(file, nullptr);
    std::ostringstream before;
    reader.DumpSymbols(before, 0);
    EXPECT_EQ(before.str(), "");
    file->SetDisplayFileSymbolsDIEMap();
    std::ostringstream out;
    reader.DumpSymbols(out, 0);
    std::vector<std::pair<std::uint32_t, std::string>> expected, dumped;
    for (const auto& [offset, die] : dies)
        if (die.tag == "DW_TAG_compile_unit" && die.has_low)
            expected.emplace_back(offset, die.name);
    ASSERT_FALSE(expected.empty());
    dumped = DumpedUnits(out.str(), std::regex(R"(^([0-9a-f]{8}) \w+_tag$)"));
    // The reader names a unit by its path, the compilation directory joined to DW_AT_name.
    ASSERT_EQ(dumped.size(), expected.size()) << out.str();
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        EXPECT_EQ(dumped[i].first, expected[i].first);
        const std::string& path = dumped[i].second;
        const std::string& name = expected[i].second;
        EXPECT_TRUE(path == name ||
                    (path.size() > name.size() &&
                     path.compare(path.size() - name.size() - 1, name.size() + 1, "/" + name) == 0))
            << path << " | " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EntrySymbolDumpTest,
                         ::testing::ValuesIn(dwarf_testing::QueryFixtures()),
                         [](const auto& info) { return info.param.name; });

TEST(EntrySymbolDumpDwarf1, EachUnitOfAVersion1ProgramPrintsItsRawEntryAndName) {
    const auto fixtures = dwarf_testing::Dwarf1Fixtures(XQ_DWARF1_FIXTURES_MANIFEST);
    ASSERT_EQ(fixtures.size(), 4u);
    for (const dwarf_testing::Dwarf1Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        dwarf_testing::Dwarf1LoadedImage image(dwarf_testing::FileBytes(f.elf));
        symbols::CDWARF1* reader = image.Reader();
        ASSERT_NE(reader, nullptr);
        std::ostringstream before;
        reader->DumpSymbols(before, 0);
        EXPECT_EQ(before.str(), "");
        image.file->SetDisplayFileSymbolsDIEMap();
        std::ostringstream out;
        reader->DumpSymbols(out, 0);
        // The units of the expected table, in their order.
        std::vector<std::string> expected;
        auto rows = dwarf_testing::Dwarf1ExpectedRows(XQ_DWARF1_FIXTURES_EXPECTED, f);
        for (const auto& row : rows["entry"])
            if (row.size() > 2 && row[0] == "0" && row[1] == "0x0011")
                expected.push_back(row[2]);
        const auto units =
            DumpedUnits(out.str(), std::regex(R"(^([0-9a-f]{8})  TAG_source_file$)"));
        ASSERT_EQ(units.size(), expected.size()) << out.str();
        EXPECT_EQ(units[0].first, 0u);
        for (std::size_t i = 0; i < units.size(); ++i)
            EXPECT_EQ(units[i].second, expected[i]);
        EXPECT_NE(out.str().find("\n AT_low_pc  FORM_addr "), std::string::npos) << out.str();
    }
}

} // namespace
