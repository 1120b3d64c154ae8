#include "symbols/dwarf_file_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/debug_output.h"
#include "symbols/path_components.h"
#include "symbols/symbol_table_maker.h"

#ifdef XQ_LLVM_DWARFDUMP
#include "elf_fixtures.h"
#endif

namespace {

using FileH = handles::FileHandle;
using symbols::CDWARFFileTable;

// A DWARF reader's source-line records, as its file/line index orders them: the search for a
// file and line answers the first record at or after them in (file, line) order, which may be a
// record of a later file.
class LineIndex : public symbols::CDWARFLineRecords {
public:
    bool LinesRead() const override { return lines_read; }
    std::uint64_t SourceLineRecordCount() const override { return rows.size(); }
    std::uint64_t FindSourceLineRecord(std::uint64_t file, std::uint32_t line, int search,
                                       int) override {
        searches.push_back(search);
        const auto at = std::lower_bound(rows.begin(), rows.end(), std::make_pair(file, line));
        return at == rows.end() ? ~std::uint64_t(0) : static_cast<std::uint64_t>(at - rows.begin());
    }
    std::int64_t SourceLineRecordFile(std::uint64_t record) const override {
        return static_cast<std::int64_t>(rows.at(record).first);
    }
    void add(std::uint64_t file, std::uint32_t line) {
        rows.insert(std::upper_bound(rows.begin(), rows.end(), std::make_pair(file, line)),
                    std::make_pair(file, line));
    }

    bool lines_read = true;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> rows;
    std::vector<int> searches;
};

// A table of the multiplexer's default file, which carries the owner id 0xFFFFFFFD.
struct Table {
    Table() : mux(CObjFileMux::Create(&manager, 0, 1)) {
        mux->EndFile()->SetObjFileMux(mux.get());
        table = std::make_unique<CDWARFFileTable>(mux->EndFile(), &reader);
    }
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    LineIndex reader;
    std::unique_ptr<CDWARFFileTable> table;
};

constexpr std::uint32_t end_file_owner = 0xFFFFFFFDu;

TEST(DWARFFileTable, NamesAreDistinctWithoutRegardToCase) {
    Table t;
    EXPECT_EQ(t.table->AddFile("foo.c", 1, nullptr, nullptr), 0);
    EXPECT_EQ(t.table->AddFile("Foo.C", 2, nullptr, "Dir\\Foo.C"), 0);
    EXPECT_EQ(t.table->Elements(), 1);
    EXPECT_STREQ((*t.table)[FileH(end_file_owner, 0)], "foo.c");
    // The raw text is the first registration's: none, so the name.
    EXPECT_STREQ(t.table->RawFilename(FileH(end_file_owner, 0)), "foo.c");
    EXPECT_EQ(t.table->IndexOfKey(2), 0);
    t.table->Initialise();
    EXPECT_EQ(t.table->Extensions(), "c");
}

TEST(DWARFFileTable, ExtensionsOfTheNamesLowerCaseAndOnce) {
    const struct {
        std::vector<const char*> names;
        const char* extensions;
    } cases[] = {
        {{"a.c", "b.h", "c.cpp"}, "c|h|cpp"},
        // "pp" and "h" are held already.
        {{"a.c", "b.h", "c.cpp", "d.pp", "e.H"}, "c|h|cpp"},
        {{"a.c", "b.h", "c.cpp", "f.s"}, "c|h|cpp|s"},
        // Only the last component's text after its last dot counts, whatever the separators.
        {{"dir.x/noext", "src\\Start.ASM", "/a/b.tar.GZ", "trailing."}, "asm|gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extensions);
        Table t;
        for (const char* name : c.names)
            t.table->AddFileAutoKey(name, nullptr, nullptr);
        t.table->Initialise();
        EXPECT_EQ(t.table->Extensions(), c.extensions);
    }
}

TEST(DWARFFileTable, InitialiseWaitsForTheLinesAndRunsOnce) {
    Table t;
    t.reader.lines_read = false;
    t.table->Initialise();
    EXPECT_FALSE(t.table->IsSetUp()); // nothing registered
    t.table->AddFileAutoKey("a.c", nullptr, nullptr);
    t.table->Initialise();
    EXPECT_FALSE(t.table->IsSetUp());
    EXPECT_EQ(t.table->Extensions(), "");
    t.reader.lines_read = true;
    t.reader.add(0, 3);
    t.table->Initialise();
    EXPECT_TRUE(t.table->IsSetUp());
    EXPECT_EQ(t.reader.searches, std::vector<int>{3});
    // Later files and lines change nothing.
    t.table->AddFileAutoKey("b.h", nullptr, nullptr);
    t.table->Initialise();
    EXPECT_EQ(t.table->Extensions(), "c");
    EXPECT_EQ(t.reader.searches.size(), 1u);
    EXPECT_TRUE(t.table->HasSource(FileH(end_file_owner, 0)));
    EXPECT_FALSE(t.table->HasSource(FileH(end_file_owner, 1)));
    // The two automatic keys, one after the other.
    EXPECT_EQ(t.table->IndexOfKey(0xf0000000u), 0);
    EXPECT_EQ(t.table->IndexOfKey(0xf0000001u), 1);
}

TEST(DWARFFileTable, HasSourceOnlyForFilesWhoseFirstLineIsTheirOwn) {
    Table t;
    for (const char* name : {"a.c", "b.h", "c.c", "d.h"})
        t.table->AddFileAutoKey(name, nullptr, nullptr);
    // b.h has no line (its search lands on c.c's), d.h none at all (no record after it).
    t.reader.add(0, 1);
    t.reader.add(0, 9);
    t.reader.add(2, 4);
    t.table->Initialise();
    const struct {
        FileH file;
        bool has_source;
    } cases[] = {
        {FileH(end_file_owner, 0), true},   {FileH(end_file_owner, 1), false},
        {FileH(end_file_owner, 2), true},   {FileH(end_file_owner, 3), false},
        {FileH(end_file_owner, 4), false},  {FileH(7, 2), true}, // the owner is not examined
        {handles::NullFileHandle(), false}, {FileH(end_file_owner, ~std::uint64_t(0) - 5), false}};
    for (const auto& c : cases)
        EXPECT_EQ(t.table->HasSource(c.file), c.has_source) << c.file;
}

TEST(DWARFFileTable, LookupsOfNamesKeysAndIndexes) {
    Table t;
    EXPECT_EQ(t.table->AddFile(nullptr, 1, nullptr, nullptr), -1);
    EXPECT_EQ(t.table->AddFileAutoKey("", nullptr, nullptr), -1);
    int data = 0;
    EXPECT_EQ(t.table->AddFileAutoKey("src/a.c", &data, "src\\a.c"), 0);
    EXPECT_EQ(t.table->AddFileAutoKey("b.h", nullptr, nullptr), 1);
    // The empty name used up a key, which leads nowhere.
    EXPECT_EQ(t.table->IndexOfKey(CDWARFFileTable::first_auto_key), -1);
    EXPECT_EQ(t.table->IndexOfKey(CDWARFFileTable::first_auto_key + 1), 0);
    EXPECT_EQ(t.table->IndexOfKey(CDWARFFileTable::first_auto_key + 2), 1);
    EXPECT_EQ(t.table->IndexOfKey(CDWARFFileTable::first_auto_key + 3), -1);
    EXPECT_STREQ(t.table->RawFilename(FileH(end_file_owner, 0)), "src/a.c");
    EXPECT_STREQ(t.table->NameOf(1), "b.h");
    EXPECT_STREQ(t.table->NameOf(-1), "");
    EXPECT_STREQ((*t.table)[FileH(end_file_owner, 2)], "");
    EXPECT_EQ(t.table->IndexOfName("B.H"), 1);
    EXPECT_EQ(t.table->IndexOfName("c.s"), -1);
    const auto* found = t.table->FindFile("SRC/a.c", CDWARFFileTable::first_auto_key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->data, &data);
    EXPECT_EQ(t.table->FindFile("c.s", 0), nullptr);
    // Handles: internal ones before the set-up, the mapped ones after.
    EXPECT_EQ(t.table->Index("b.H"), FileH(end_file_owner, 1));
    EXPECT_EQ(t.table->Index("c.s"), handles::NullFileHandle());
    t.reader.add(0, 1);
    t.table->Initialise();
    ASSERT_TRUE(t.table->IsSetUp());
    EXPECT_EQ(t.table->Index("b.H"), t.table->HandleAt(1));
    EXPECT_EQ(t.table->InternalHandleAt(-1), FileH(end_file_owner, ~std::uint64_t(0)));
    // The abbreviated table is an empty one, and the owner the table's file.
    EXPECT_EQ(t.table->AbbreviatedTable()->Elements(), 0);
    EXPECT_EQ(t.table->OwnerObjFile(), t.mux->EndFile());
}

TEST(DWARFFileTable, TheFileMapGoesToTheDebugStreamWhenAsked) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        Table t;
        t.mux->EndFile()->SetOperatingMode(1);
        if (asked)
            t.mux->EndFile()->SetDisplayFileMap();
        t.table->AddFile("a.c", 5, nullptr, nullptr);
        std::ostringstream out;
        std::ostream* previous = ObjFileDebug::SetDebugStream(&out);
        t.table->Initialise();
        ObjFileDebug::SetDebugStream(previous);
        std::ostringstream listing;
        if (asked)
            t.table->Store().Print(listing) << '\n';
        EXPECT_EQ(out.str(), listing.str());
        if (asked) {
            EXPECT_NE(out.str().find("CDWARFFileTable\nIndex  -> Name map\na.c\n   0: (5, "),
                      std::string::npos);
        }
    }
}

#ifdef XQ_LLVM_DWARFDUMP

std::string FixturePath(const std::string& name) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
        if (name == f.name)
            return f.path;
    return std::string();
}

// One line table as llvm-dwarfdump shows it: its version, directories, file entries (name and
// directory index, by their numbers) and the file number of each row.
struct DumpedLineTable {
    int version = 0;
    std::map<int, std::string> directories;
    std::vector<std::pair<std::string, int>> files;
    std::vector<std::pair<int, std::uint32_t>> rows;
};

DumpedLineTable DumpLines(const std::string& path) {
    const std::string text =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-line " + path);
    DumpedLineTable t;
    const std::regex version(R"re(^\s*version: (\d+)$)re");
    const std::regex directory(R"re(^include_directories\[\s*(\d+)\] = "(.*)"$)re");
    const std::regex name(R"re(^\s*name: "(.*)"$)re");
    const std::regex dir_index(R"re(^\s*dir_index: (\d+)$)re");
    const std::regex row(R"re(^0x[0-9a-f]{16}\s+(\d+)\s+\d+\s+(\d+)\s)re");
    std::istringstream lines(text);
    std::string pending;
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, m, version))
            t.version = std::stoi(m[1]);
        else if (std::regex_match(line, m, directory))
            t.directories[std::stoi(m[1])] = m[2];
        else if (std::regex_match(line, m, name))
            pending = m[1];
        else if (std::regex_match(line, m, dir_index))
            t.files.emplace_back(pending, std::stoi(m[1]));
        else if (std::regex_search(line, m, row))
            t.rows.emplace_back(std::stoi(m[2]), static_cast<std::uint32_t>(std::stoul(m[1])));
    }
    return t;
}

// The compilation unit's name and directory, from its DIE.
std::pair<std::string, std::string> DumpUnit(const std::string& path) {
    const std::string text =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-info " + path);
    std::smatch name, directory;
    const std::regex name_rx(R"re(DW_AT_name\s+\("([^"]*)"\))re");
    const std::regex dir_rx(R"re(DW_AT_comp_dir\s+\("([^"]*)"\))re");
    std::regex_search(text, name, name_rx);
    std::regex_search(text, directory, dir_rx);
    return {name.size() > 1 ? name[1].str() : "", directory.size() > 1 ? directory[1].str() : ""};
}

TEST(DWARFFileTableOfFixtures, NamesAndRowsOfEachVersionGiveExtensionsAndSources) {
    for (int v = 2; v <= 5; ++v) {
        SCOPED_TRACE("DWARF " + std::to_string(v));
        const std::string path = FixturePath("source_files_dwarf" + std::to_string(v));
        if (path.empty())
            GTEST_FAIL() << "no MIPS cross compiler: the DWARF fixtures were not built";
        const DumpedLineTable dumped = DumpLines(path);
        ASSERT_EQ(dumped.version, v);
        ASSERT_FALSE(dumped.files.empty());
        ASSERT_FALSE(dumped.rows.empty());
        const auto [unit_name, unit_directory] = DumpUnit(path);
        ASSERT_FALSE(unit_directory.empty());

        // As a reader registers them: the unit's name as its DIE gives it, then each file entry
        // joined to its directory and the compilation directory. Entries are numbered from 0 in
        // DWARF 5 (where directory 0 is the compilation directory), from 1 before.
        Table t;
        const int unit_index = t.table->AddFileAutoKey(unit_name.c_str(), nullptr, nullptr);
        std::map<int, int> index_of_entry;
        const int first_entry = v >= 5 ? 0 : 1;
        std::set<std::string> distinct_paths;
        for (std::size_t e = 0; e < dumped.files.size(); ++e) {
            const auto& [name, dir] = dumped.files[e];
            std::string directory = unit_directory;
            if (v >= 5 || dir != 0)
                directory = symbols::JoinPath(unit_directory, dumped.directories.at(dir), '/');
            const std::string full = symbols::JoinPath(directory, name, '/');
            distinct_paths.insert(full);
            // A second unit naming the same file in capitals (as a case-blind file system
            // allows) finds the same index.
            std::string shouted = full;
            std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
            const int index = t.table->AddFileAutoKey(full.c_str(), nullptr, nullptr);
            EXPECT_EQ(t.table->AddFileAutoKey(shouted.c_str(), nullptr, nullptr), index);
            index_of_entry[first_entry + static_cast<int>(e)] = index;
        }
        EXPECT_EQ(t.table->Elements(), static_cast<std::int32_t>(distinct_paths.size()) + 1);
        // The reader's records name files by the table's indexes.
        std::set<int> with_rows;
        for (const auto& [file, line] : dumped.rows) {
            ASSERT_TRUE(index_of_entry.count(file)) << "row of file " << file;
            t.reader.add(static_cast<std::uint64_t>(index_of_entry.at(file)), line);
            with_rows.insert(index_of_entry.at(file));
        }
        t.table->Initialise();
        ASSERT_TRUE(t.table->IsSetUp());
        // The fixture's files are C sources and headers.
        EXPECT_EQ(t.table->Extensions(), "c|h");
        for (int i = 0; i < t.table->Elements(); ++i) {
            SCOPED_TRACE(t.table->NameOf(i));
            EXPECT_EQ(t.table->HasSource(t.table->HandleAt(i)), with_rows.count(i) != 0);
        }
        // The unit's own relative name is no row's file.
        EXPECT_FALSE(t.table->HasSource(t.table->HandleAt(unit_index)));
        // Two headers of one name in different directories stay two files.
        std::set<int> headers;
        for (int i = 0; i < t.table->Elements(); ++i) {
            const std::string name = t.table->NameOf(i);
            if (name.size() > 9 && name.compare(name.size() - 9, 9, "/common.h") == 0)
                headers.insert(i);
        }
        EXPECT_EQ(headers.size(), 2u);
    }
}

#endif

} // namespace
