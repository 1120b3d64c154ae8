// The version 1 reader over the hand-written DWARF 1 fixtures (testing/dwarf1_fixtures): the
// reading pass gives the entries of the table beside the fixtures' sources, in its order, with
// their tags (read back through the entry reader), names, kinds and links; the enumerators,
// constants, addresses and ranges are the table's and nm's; the units' line tables, found at the
// offsets the reading pass records, hold a row at each line label nm shows; and the loader's whole
// build of the tables runs over each program without an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/records/dwarf1_die.h"
#include "symbols/dwarf/tests/support/dwarf1_fixtures.h"

namespace {

using dwarf_testing::Dwarf1Fixture;
using symbols::CDWARFEntry;

// The fixtures, and the GNU programs that have the second unit as well.
std::vector<Dwarf1Fixture> FixturePrograms() {
    // The second manifest adds programs to the first, so each test below runs over both sets and
    // has to ask `second_unit` where the expected rows differ.
    return dwarf_testing::Dwarf1Fixtures(XQ_DWARF1_FIXTURES_MANIFEST,
                                         XQ_DWARF1_TWO_UNIT_GNU_MANIFEST);
}

// Base 0 lets the prefix choose: "0x10" is 16, "10" is 10, and "010" is octal 8, so table cells
// must not be padded with zeros. Text with no number, such as "-", throws; cells that may hold it
// are tested first.
std::uint32_t Number(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
}

// The fixture loaded, and a version 1 reader of its own that has run only the reading pass.
class Dwarf1FixtureTest : public testing::TestWithParam<Dwarf1Fixture> {
protected:
    // Loads the program, which runs the loader's own reader, then runs a second reader over the
    // same file through the reading pass alone. The tests compare `reader` with the table and turn
    // to `image->Reader()` for what needs the whole build.
    void SetUp() override {
        image = std::make_unique<dwarf_testing::Dwarf1LoadedImage>(
            dwarf_testing::FileBytes(GetParam().elf));
        ASSERT_NE(image->file, nullptr) << GetParam().elf;
        reader =
            std::make_unique<symbols::CDWARF1>(image->file, symbols::CDWARF1::EntryReaderFactory());
        reader->StartReaderLoad();
        // Not guarded, unlike in the tests of damaged entries: these fixtures must read without an
        // abort, and an exception here fails the test.
        reader->ReadDebugInfo();
        rows = dwarf_testing::Dwarf1ExpectedRows(XQ_DWARF1_FIXTURES_EXPECTED, GetParam());
        symbols_by_name = dwarf_testing::Dwarf1Symbols(XQ_DWARF1_NM, GetParam().elf);
    }
    // The first entry of the name (the unit's name for a unit); null when none.
    CDWARFEntry* Named(const std::string& name) {
        // Reading order decides between entries of one name, so a static member's declaration is
        // found before its definition. Callers that want the definition search on by value kind or
        // range.
        for (CDWARFEntry& e : reader->Entries())
            if (name == e.name)
                return &e;
        return nullptr;
    }
    std::uint32_t Symbol(const std::string& name) {
        // Looks up with `find`, since `operator[]` would add a missing name with address 0 and
        // hide the mistake.
        const auto found = symbols_by_name.find(name);
        EXPECT_NE(found, symbols_by_name.end()) << name;
        return found == symbols_by_name.end() ? 0 : found->second;
    }
    // The tag as it stands in the section, which the entry does not keep in that form here. The
    // reader's own decoder is moved to the entry, so its former position is lost; the order Seek,
    // ReadTag, RawTag is needed.
    std::uint16_t RawTag(const CDWARFEntry& e) {
        symbols::CDWARF1DIE* decoder = reader->EntryDecoder();
        decoder->Seek(e.offset);
        decoder->ReadTag();
        return decoder->RawTag();
    }

    // Declared before `reader` so that it is destroyed after it; the reader was built from the
    // file this image holds.
    std::unique_ptr<dwarf_testing::Dwarf1LoadedImage> image;
    std::unique_ptr<symbols::CDWARF1> reader;
    // Rows of cells by their kind: "entry", "enumerator", "constant", "address", "range" and
    // "line". Asking for a kind that is absent gives an empty list, not an error.
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    std::map<std::string, std::uint32_t> symbols_by_name;
};

TEST_P(Dwarf1FixtureTest, TheReadingPassListsTheTablesEntriesInItsOrder) {
    const auto& expected = rows["entry"];
    std::ostringstream listed;
    for (const CDWARFEntry& e : reader->Entries())
        listed << std::hex << e.offset << " " << e.name << "\n";
    // Equal sizes are required before the loop, which uses one index for both lists; the listing
    // shows where they part.
    ASSERT_EQ(reader->Entries().size(), expected.size()) << listed.str();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& row = expected[i];
        // The cells are depth, tag, name, symbol kind, type kind, scope kind, pending and class
        // member, in that order.
        ASSERT_EQ(row.size(), 8u);
        const CDWARFEntry& e = *reader->Entries().At(i);
        SCOPED_TRACE(testing::Message()
                     << "entry " << i << " (" << row[2] << ") at 0x" << std::hex << e.offset);
        EXPECT_EQ(e.depth, Number(row[0]));
        EXPECT_EQ(RawTag(e), Number(row[1]));
        // An entry without a name is written as "-" in the table and has an empty string in the
        // reader.
        EXPECT_STREQ(e.name, row[2] == "-" ? "" : row[2].c_str());
        EXPECT_EQ(e.symbol_kind, Number(row[3]));
        EXPECT_EQ(e.type_kind, Number(row[4]));
        EXPECT_EQ(e.scope_kind, Number(row[5]));
        EXPECT_EQ(e.pending, Number(row[6]));
        EXPECT_EQ(e.class_member, Number(row[7]));
    }
}

// Works the links out again from the `parent` fields and the order of the list, then compares them
// with those the reader stored. It needs no table, so it holds for a new fixture too.
TEST_P(Dwarf1FixtureTest, TheLinksAreTheTreeOfTheSiblingChains) {
    const auto& entries = reader->Entries();
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const CDWARFEntry& e = *entries.At(i);
        SCOPED_TRACE(testing::Message() << "entry " << i << " " << e.name);
        EXPECT_EQ(e.index, i);
        // The following sibling: the next entry of the same parent after this one's subtree.
        std::uint32_t next = symbols::kNoEntry;
        std::uint32_t last_child = symbols::kNoEntry;
        // One scan finds both links: the first later entry with the same parent is the next
        // sibling, and the last one whose parent is `i` is the last child. For a unit 0, a
        // structure 1, its member 2 and a variable 3, entry 1 gets 3 as its sibling and 2 as its
        // last child.
        for (std::uint32_t j = i + 1; j < entries.size(); ++j) {
            if (entries.At(j)->parent == e.parent && next == symbols::kNoEntry)
                next = j;
            if (entries.At(j)->parent == i)
                last_child = j;
        }
        EXPECT_EQ(e.next_sibling, next);
        EXPECT_EQ(e.last_child, last_child);
        // Entries are listed parent first, so a first child, if there is one, directly follows its
        // parent.
        EXPECT_EQ(e.first_child, last_child == symbols::kNoEntry ? symbols::kNoEntry : i + 1);
        // A root entry's parent is no entry, for which `At` is expected to give null; its depth
        // must then be 0.
        if (const CDWARFEntry* parent = entries.At(e.parent)) {
            EXPECT_EQ(e.depth, parent->depth + 1u);
        } else {
            EXPECT_EQ(e.depth, 0u);
        }
    }
}

TEST_P(Dwarf1FixtureTest, EnumeratorsConstantsAndAddressesAreTheTablesAndNms) {
    const CDWARFEntry* colour = Named("colour");
    ASSERT_NE(colour, nullptr);
    // The enumerators made from the enumeration's list live apart from Entries(), under the index
    // of the enumeration.
    const auto& made = reader->TempState()->synthetic[1][colour->index];
    const auto& enumerators = rows["enumerator"];
    ASSERT_EQ(made.size(), enumerators.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        const CDWARFEntry& e = *made.At(i);
        EXPECT_STREQ(e.name, enumerators[i][1].c_str());
        EXPECT_EQ(e.value, Number(enumerators[i][2]));
        // Enumerators have no entry of their own in the section, so their offsets are made up: the
        // top bit set plus the position in the list, 0x80000002 for the third.
        EXPECT_EQ(e.offset, 0x80000000u + i);
        EXPECT_EQ(e.parent, colour->index);
        EXPECT_EQ(e.symbol_kind, CDWARFEntry::ek_enum_memb);
        // The link is a step, not an index: each enumerator but the last has 1 whatever its
        // position, so three of them have 1, 1 and kNoEntry.
        EXPECT_EQ(e.next_sibling, i + 1 == made.size() ? symbols::kNoEntry : 1u);
    }
    for (const auto& row : rows["constant"]) {
        const CDWARFEntry* e = Named(row[0]);
        ASSERT_NE(e, nullptr) << row[0];
        // A third cell, where there is one, is the value a little-endian program gives; big-endian
        // programs use the second cell.
        const std::string& value = row.size() > 2 && !GetParam().big_endian ? row[2] : row[1];
        // Read as 64 bits, since Number would cut a constant wider than 32.
        EXPECT_EQ(e->value, std::stoull(value, nullptr, 0)) << row[0];
        EXPECT_EQ(e->value_kind, CDWARFEntry::vk_cv) << row[0];
    }
    for (const auto& row : rows["address"]) {
        if (row[0] == "extra_value" && !GetParam().second_unit)
            continue;
        const CDWARFEntry* e = Named(row[0]);
        ASSERT_NE(e, nullptr) << row[0];
        // The definition of a static member follows its declaration of the same name.
        const CDWARFEntry* located = e;
        for (const CDWARFEntry& other : reader->Entries())
            if (std::strcmp(other.name, e->name) == 0 && other.value_kind == CDWARFEntry::vk_av)
                located = &other;
        EXPECT_EQ(located->value, Symbol(row[1])) << row[0];
        EXPECT_EQ(located->value_kind, CDWARFEntry::vk_av) << row[0];
        EXPECT_EQ(located->address_space, 0) << row[0];
    }
}

TEST_P(Dwarf1FixtureTest, RangesOfUnitsFunctionsAndBlocksAreNms) {
    for (const auto& row : rows["range"]) {
        if (row[0] == "extra_get" && !GetParam().second_unit)
            continue;
        const CDWARFEntry* e = nullptr;
        // A lexical block has no name to look for, so "-" selects by kind; with several blocks the
        // last one listed would be taken.
        if (row[0] == "-") {
            for (const CDWARFEntry& b : reader->Entries())
                if (b.symbol_kind == CDWARFEntry::ek_lexblk)
                    e = &b;
        } else {
            // Asking for a second value picks the entry that has an end address, passing over
            // others of the same name without one.
            for (const CDWARFEntry& f : reader->Entries())
                if (row[0] == f.name && f.value2 != 0)
                    e = &f;
        }
        ASSERT_NE(e, nullptr) << row[0];
        EXPECT_EQ(e->value, Symbol(row[1])) << row[0];
        // A "-" in the third cell means that the table gives no end address to compare.
        if (row[2] != "-") {
            EXPECT_EQ(e->value2, Symbol(row[2])) << row[0];
        }
        EXPECT_EQ(e->value_kind, CDWARFEntry::vk_av) << row[0];
        // An entry with a range must also be registered as a scope, under its index.
        EXPECT_NE(reader->CommonState()->scopes.Find(e->index), reader->CommonState()->scopes.end())
            << row[0];
    }
}

TEST_P(Dwarf1FixtureTest, EachUnitsLineTableHoldsARowAtEachLineLabel) {
    bool big_endian = false;
    std::vector<dwarf_testing::ImageSection> sections =
        dwarf_testing::ReadElf32Sections(dwarf_testing::FileBytes(GetParam().elf), big_endian);
    const dwarf_testing::ImageSection* line = dwarf_testing::FindImageSection(sections, ".line");
    ASSERT_NE(line, nullptr);
    // Reads a number in the fixture's byte order, taking the most significant byte first: at `at`
    // upwards for big-endian, from `at + size - 1` down for little-endian. The bytes 34 12 with
    // size 2 are 0x1234 in the second case. `at` throws if a table runs off the section.
    const auto word = [&](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | line->bytes.at(at + (big_endian ? i : size - 1 - i));
        return value;
    };
    const auto& units = reader->SymbolContext().LineState().unit_statement_lists;
    ASSERT_EQ(units.size(), GetParam().second_unit ? 2u : 1u);
    std::size_t rows_seen = 0;
    for (const auto& [unit, offset] : units) {
        const CDWARFEntry* u = reader->Entries().At(unit);
        ASSERT_NE(u, nullptr);
        // The expected rows hold the bare file name, so the directory is cut off; a unit's name
        // must contain a '/' for that.
        const std::string unit_name = std::strrchr(u->name, '/') + 1;
        // A table is a length (4 bytes, counting the header), a base address (4) and rows of ten
        // bytes: line (4), column (2) and distance from the base (4). The first row's distance is
        // therefore at 8 + 6 = 14, and the last row's at `end - 4`.
        const std::uint32_t base = word(offset + 4, 4);
        EXPECT_EQ(base, u->value) << unit_name;
        std::map<std::uint32_t, std::uint32_t> table;
        const std::uint32_t end = offset + word(offset, 4);
        for (std::uint32_t at = offset + 8; at + 10 <= end; at += 10)
            if (word(at, 4) != 0)
                table[word(at, 4)] = base + word(at + 6, 4);
        // The table is one run of code, from its first entry to the entry of line 0 at its end.
        const std::pair<std::uint64_t, std::uint64_t> code{base + word(offset + 14, 4),
                                                           base + word(end - 4, 4)};
        for (const auto& expected : rows["line"]) {
            if (expected[0] != unit_name)
                continue;
            // Counts the rows compared, so that a unit name that matches nothing fails at the end
            // instead of passing with no comparison made.
            ++rows_seen;
            const auto found = table.find(Number(expected[1]));
            ASSERT_NE(found, table.end()) << unit_name << " line " << expected[1];
            EXPECT_EQ(found->second, Symbol(expected[2])) << unit_name << " line " << expected[1];
            // The loaded reader breaks on the line at its row, in the table's code.
            symbols::CDWARF1* loaded = image->Reader();
            ASSERT_NE(loaded, nullptr);
            const auto source = loaded->SourceInfoImpl(found->second, 2, 0);
            std::vector<std::uint64_t> places;
            symbols::CHiSymbolTable::AddressPairs ranges;
            loaded->LineBreakAddresses(source, places, &ranges);
            EXPECT_EQ(places, std::vector<std::uint64_t>{found->second}) << expected[1];
            EXPECT_EQ(ranges, symbols::CHiSymbolTable::AddressPairs{code}) << expected[1];
        }
    }
    // Three of the line labels belong to the second unit, hence 21 with it and 18 without.
    EXPECT_EQ(rows_seen, GetParam().second_unit ? 21u : 18u);
}

TEST_P(Dwarf1FixtureTest, TheLoaderBuildsTheTablesOfTheProgram) {
    symbols::CDWARF1* loaded = image->Reader();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(image->mux->ErrorNumber(), 0)
        << image->mux->ErrorText() << " " << image->mux->ErrorDetail();
    // The whole build may add entries to those of the reading pass but must not lose any.
    EXPECT_GE(loaded->Entries().size(), reader->Entries().size());
    EXPECT_EQ(loaded->Producer(), GetParam().gnu ? 1 : 4);
    // The source at each line label's address is that line of that file, in each unit whatever
    // the producer.
    std::size_t found = 0;
    for (const auto& row : rows["line"]) {
        if (!GetParam().second_unit && row[0] == "dwarf1_extra.c")
            continue;
        const auto source = loaded->SourceInfoImpl(Symbol(row[2]), 2, 0);
        // Must hold before the line number and file name are asked of the handle.
        ASSERT_FALSE(loaded->IsABadHandle(source)) << row[2];
        EXPECT_EQ(loaded->LineNo(source), static_cast<int>(Number(row[1]))) << row[2];
        EXPECT_EQ(std::string(loaded->FileName(source)), "/work/dwarf1/" + row[0]) << row[2];
        // Counted as in the line table test, so that skipped rows cannot empty the check.
        ++found;
    }
    EXPECT_EQ(found, GetParam().second_unit ? 21u : 18u);
}

INSTANTIATE_TEST_SUITE_P(Programs, Dwarf1FixtureTest, testing::ValuesIn(FixturePrograms()),
                         [](const testing::TestParamInfo<Dwarf1Fixture>& info) {
                             // The name becomes part of the test's name, so it must be unique
                             // among the programs and made of letters, digits and underscores.
                             return info.param.name;
                         });

} // namespace
