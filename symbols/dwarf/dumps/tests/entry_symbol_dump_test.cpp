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
#include "symbols/dwarf/tests/support/dumped_die_tree.h"

namespace {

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
    const std::regex entry(R"(^([0-9a-f]{8}) \w+$)");
    bool open = false;
    for (const std::string& line : test_support::output_lines(out.str())) {
        std::smatch m;
        if (!open && std::regex_match(line, m, entry)) {
            dumped.emplace_back(static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), "");
            open = true;
        } else if (open && line.rfind(' ', 0) == 0) {
            dumped.back().second = line.substr(1);
            open = false;
        }
    }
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

} // namespace
