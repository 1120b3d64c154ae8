// The scope maps of real programs: the code scopes of each DWARF fixture, as pyelftools reads
// them (scope_sets.py), flatten into maps that name at every 4-byte code address the deepest
// scope that the script finds; the rows that the line reader reads from the same programs scope
// into them, and the rows outside every scope are warned about once per file.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_tables.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using namespace symbols;

// The name only labels failures through SCOPED_TRACE; the elf path is what ReadScopeSets hands to
// the script.
struct ScopeProgram {
    std::string name;
    std::string elf;
};

// Gathers programs from two sources: the manifest, then the table of symbol fixtures, whose prefix
// tells them apart in a failure. A manifest that can't be opened adds nothing, because the first
// extraction already fails.
std::vector<ScopeProgram> ScopePrograms() {
    std::vector<ScopeProgram> programs;
    std::ifstream manifest(XQ_DWARF_FIXTURES_MANIFEST);
    std::string name, elf, walk;
    // Each manifest entry is three words. The third is read and dropped, since it would otherwise
    // be taken for the name of the next program.
    while (manifest >> name >> elf >> walk)
        programs.push_back({name, elf});
    for (const auto& f : symbols_fixture::SymbolFixtures())
        programs.push_back({"symbol_fixture_" + f.name, f.elf});
    return programs;
}

// What the script tells of one program.
struct ScopeSets {
    struct Piece {
        // The script's own number for the scope. The test adds pieces in the order read and looks
        // for piece n at store entry n + 1, so the ids have to count up from 0.
        std::uint32_t id = 0;
        // -1 marks a scope with no scope around it; the test then hangs it on the unit entry.
        std::int64_t parent = -1;
        std::string kind;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint32_t offset = 0;
        std::string name;
    };
    struct Unit {
        std::uint32_t offset = 0;
        std::uint32_t program = 0;
        std::string name;
    };
    std::vector<Piece> pieces;
    // Maps a code address to the id of the deepest scope there, or to -1 where no scope holds it.
    std::map<std::uint64_t, std::int64_t> expected;
    std::vector<Unit> units;
    std::map<std::string, std::vector<std::uint8_t>> sections;
    bool big_endian = false;
    bool address8 = false;
};

// Turns pairs of hex digits into bytes: "0a1f" gives 0x0a and 0x1f. The bound i + 1 < size() also
// holds for empty text and leaves out an odd last digit.
std::vector<std::uint8_t> HexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Runs the script on one program and parses its output word by word; the first word of a record
// decides how the rest is read. Answers false when the pipe can't be opened, the script fails or
// an unknown record turns up, and in that last case the sets are already partly filled.
bool ReadScopeSets(const std::string& elf, ScopeSets& sets) {
    const std::string command = "/usr/bin/python3 " XQ_SCOPE_SETS_SCRIPT " '" + elf + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;)
        text.append(buffer, n);
    // pclose waits for the script and gives its exit status, so the output of a script that failed
    // midway is dropped before any of it is parsed.
    if (pclose(pipe) != 0)
        return false;
    std::istringstream lines(text);
    std::string word;
    while (lines >> word) {
        if (word == "scope") {
            ScopeSets::Piece p;
            std::string parent;
            // std::hex stays set on the stream, so all the numbers of the record are hexadecimal:
            // "1f" reads as 31.
            lines >> std::hex >> p.id >> parent >> p.kind >> p.start >> p.end >> p.offset >> p.name;
            p.parent = parent == "-1" ? -1 : std::stoll(parent, nullptr, 16);
            sets.pieces.push_back(p);
        } else if (word == "expect") {
            std::uint64_t address = 0;
            std::string id;
            lines >> std::hex >> address >> id;
            sets.expected[address] = id == "-1" ? -1 : std::stoll(id, nullptr, 16);
        } else if (word == "unit") {
            ScopeSets::Unit u;
            lines >> std::hex >> u.offset >> u.program >> u.name;
            sets.units.push_back(u);
        } else if (word == "section") {
            std::string name, bytes;
            lines >> name >> bytes;
            sets.sections[name] = HexBytes(bytes);
        } else if (word == "format") {
            int big = 0, wide = 0;
            // An earlier record may have left the stream in hex, hence the explicit return to
            // decimal.
            lines >> std::dec >> big >> wide;
            sets.big_endian = big != 0;
            sets.address8 = wide != 0;
        } else {
            // The length of an unknown record can't be told, so going on could take its words for
            // records.
            return false;
        }
    }
    return true;
}

// Every address lies in a section; reports are kept.
class ScopeFixtureLineSite : public CDWARF2LineSite {
public:
    // Puts every address in section 1, the same number that ReadRows passes to BeginLines.
    bool PlaceAddress(std::uint64_t, std::uint64_t, std::uint64_t& section) override {
        section = 1;
        return true;
    }
    // All three kinds of report land in one vector, so a single check for emptiness covers them.
    void ReportWarning(int number, const std::string&) override { warnings.push_back(number); }
    void Warning(int number, const std::string&) override { warnings.push_back(number); }
    void Error(int number, const std::string&) override { warnings.push_back(number); }
    void Advance(int) override {}
    std::vector<int> warnings;
};

// One row the line reader read: its file's name, line and address.
struct ReadRow {
    std::string file;
    std::uint32_t line;
    std::uint64_t address;
};

// Makes two passes with one line reader: the first walks the source files of every unit, the
// second steps through the lines. A program without .debug_line gives no rows, which the caller's
// assertion turns into a failure.
std::vector<ReadRow> ReadRows(const ScopeSets& sets) {
    std::vector<ReadRow> rows;
    const auto line = sets.sections.find(".debug_line");
    if (line == sets.sections.end())
        return rows;
    const auto strings = sets.sections.find(".debug_line_str");
    // A program may lack .debug_line_str, where DWARF 5 line tables can keep their file names; the
    // table then gets a null pointer and size 0. The sets outlive all objects of this call, so the
    // section pointers stay valid.
    auto line_str = std::make_shared<CDWARF2Strings>(
        strings == sets.sections.end() ? nullptr : strings->second.data(),
        strings == sets.sections.end() ? 0u : static_cast<std::uint32_t>(strings->second.size()));
    ScopeFixtureLineSite site;
    CDWARF2Lines lines(site, 5, line->second.data(), line->second.size(), sets.big_endian,
                       sets.address8, line_str);
    lines.BeginLines(1, 0);
    for (const ScopeSets::Unit& u : sets.units) {
        EXPECT_TRUE(
            lines.ProcessUnit(u.program, u.offset, u.name.c_str(), CDWARF2Lines::kNoOverlayKey))
            << u.name;
        // The body is empty because the stepping is the work: a unit's files are walked to their
        // end before the next unit is processed.
        while (lines.MoreSourceFiles()) {
        }
    }
    lines.BeginLines(1, 1);
    while (lines.MoreLECs()) {
        const std::string file = lines.CurrentFileName();
        while (lines.NextLine())
            rows.push_back({file, lines.LineNumber(), lines.LineAddress()});
    }
    EXPECT_TRUE(site.warnings.empty());
    return rows;
}

// The script's scopes become store entries, two stages flatten them into maps that are compared
// with the script address by address, and a later stage scopes the line reader's rows. A failed
// ASSERT ends the test for the remaining programs too, while a failed EXPECT lets them run.
TEST(DWARFScopeFixtures, MapsNameTheDeepestScopeAndRowsScopeIntoThem) {
    const std::vector<ScopeProgram> programs = ScopePrograms();
    ASSERT_FALSE(programs.empty());
    for (const ScopeProgram& program : programs) {
        SCOPED_TRACE(program.name);
        ScopeSets sets;
        ASSERT_TRUE(ReadScopeSets(program.elf, sets));
        ASSERT_FALSE(sets.pieces.empty());
        ASSERT_FALSE(sets.expected.empty());

        dwarf_testing::ReaderFixture f;
        f.mux->SetOperatingMode(1);
        const CObjFileMuxContext context(*f.mux, "scope fixtures");
        // The unit takes entry 0, which is why a script id n is entry n + 1 from here on.
        f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "unit");
        for (const ScopeSets::Piece& p : sets.pieces) {
            // A parent of -1 becomes 0, the unit, and a parent of 0 becomes entry 1, the first
            // scope.
            const std::uint32_t parent =
                p.parent < 0 ? 0 : static_cast<std::uint32_t>(p.parent + 1);
            CDWARFEntry& e =
                f.Add(p.offset, p.kind == "func" ? CDWARFEntry::ek_func : CDWARFEntry::ek_lexblk,
                      parent, p.name == "-" ? nullptr : p.name.c_str());
            e.value = p.start;
            e.value2 = p.end;
        }
        LineProcessingState& state = f.reader->ProcessingTables().line_state;
        ScopeAndLineGroup& group = state.Group(1);
        // Starts at 1 to leave out the unit. Each scope goes into two tables, because the final
        // map is built from scope_entries and the temporary one from the group.
        for (std::uint32_t i = 1; i < f.reader->Entries().size(); ++i) {
            state.scope_entries.emplace(&f.At(i), 0);
            LinePayload payload;
            MakeLinePayload(payload, f.reader->Entries(), f.At(i), false);
            group.AddScope(f.At(i), payload);
        }
        const CDWARF::StageList& list = CDWARF::LineStageList(1);
        const CDWARF::Stage* stage = list.first;
        // The stage is found by its id, but the later ones are reached as stage + 1 and stage + 3,
        // so the test also depends on the order of the list.
        for (; stage != list.end && stage->progress_id != 47422; ++stage) {
        }
        ASSERT_NE(stage, list.end);
        EXPECT_EQ(BuildTemporaryScopeMaps(*f.reader, *stage), 1);
        EXPECT_EQ(BuildFinalScopeMaps(*f.reader, *(stage + 1)), 1);
        // Compilers nest their scopes: no overlap is reported.
        EXPECT_TRUE(f.mux->Warnings().empty());

        int checked = 0;
        for (const auto& [address, id] : sets.expected) {
            const std::uint32_t want = id < 0 ? kNoEntry : static_cast<std::uint32_t>(id + 1);
            // Both maps get the same question. An answer of end() means that no interval holds the
            // address and counts as kNoEntry, the counterpart of the script's -1.
            const auto flat = FindScope(address, f.reader->AddressScopeMap());
            const auto source = FindScope(address, group.addr_scope_source_map);
            const std::uint32_t got_flat =
                flat == f.reader->AddressScopeMap().end() ? kNoEntry : flat->entry->index;
            const std::uint32_t got_source =
                source == group.addr_scope_source_map.end() ? kNoEntry : source->entry->index;
            EXPECT_EQ(got_flat, want) << std::hex << address;
            EXPECT_EQ(got_source, want) << std::hex << address;
            ++checked;
        }
        EXPECT_GT(checked, 0);

        // The rows of the line reader, by address, their files registered for the unit.
        const std::vector<ReadRow> rows = ReadRows(sets);
        ASSERT_FALSE(rows.empty());
        CDWARFFileTable& table = *f.reader->SharedFileTable();
        std::set<std::uint32_t> unscoped_files;
        std::map<std::uint64_t, std::uint32_t> row_scopes;
        for (const ReadRow& r : rows) {
            const int file = table.AddFileAutoKey(f.reader->StringPool().Intern(r.file.c_str()),
                                                  nullptr, nullptr);
            // A negative number would turn into a huge file number in the casts below.
            ASSERT_GE(file, 0);
            // The group holds one row for each address, so the first row read wins and later ones
            // only register their file.
            if (group.rows.count(r.address) != 0)
                continue;
            LineValue& v = group.rows[r.address];
            v.file_line.file = static_cast<std::uint32_t>(file);
            v.file_line.line = r.line;
            // Where the script saw code, the deepest scope; elsewhere (past every scope, the
            // end of a sequence) none.
            const auto known = sets.expected.find(r.address);
            const std::uint32_t scope = known == sets.expected.end() || known->second < 0
                                            ? kNoEntry
                                            : static_cast<std::uint32_t>(known->second + 1);
            row_scopes[r.address] = scope;
            // A set, because warnings come once per file: five unscoped rows from two files make
            // two warnings.
            if (scope == kNoEntry)
                unscoped_files.insert(static_cast<std::uint32_t>(file));
        }
        // Leaves only the reports of the scoping stage, so that the count at the end can be exact.
        f.mux->ClearWarnings();
        EXPECT_EQ(symbols::ScopeSourceAddresses(*f.reader, *(stage + 3)), 1);
        for (const auto& [address, scope] : row_scopes) {
            // At the address of an unscoped row a derived record is allowed; only a record with
            // derived 0 would mean that the row itself was scoped.
            const auto at = group.ov_addr_file_line_scope_map.Find(address);
            if (scope == kNoEntry) {
                EXPECT_TRUE(at == group.ov_addr_file_line_scope_map.end() || at->derived != 0)
                    << std::hex << address;
                continue;
            }
            ASSERT_NE(at, group.ov_addr_file_line_scope_map.end()) << std::hex << address;
            EXPECT_EQ(at->scope, scope) << std::hex << address;
            EXPECT_EQ(at->derived, 0) << std::hex << address;
            EXPECT_EQ(at->line, group.rows[address].file_line.line);
        }
        EXPECT_EQ(f.mux->Warnings().size(), unscoped_files.size());
        for (const ObjFileWarning& w : f.mux->Warnings())
            EXPECT_EQ(w.number, 47602);
    }
}

} // namespace
