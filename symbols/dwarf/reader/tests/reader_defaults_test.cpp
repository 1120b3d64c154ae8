// The common reader's default operations, as the version readers keep them until they read
// their sections; its small services; and the source-file table that the reader owns and that
// an ELF file loaded through the DWARF table maker takes as its own.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"
#include "symbols/elf_location.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;
using SymH = handles::HiSymHandle;

// What a default answers, as text, for every reader version.
struct DefaultRow {
    const char* operation;
    std::function<std::string(CDWARF&)> answer;
    const char* version1;
    const char* version2;
};

std::string Bool(bool b) {
    return b ? "true" : "false";
}

std::string Count(std::int64_t (CDWARF::*count)(std::int64_t&), CDWARF& r) {
    std::int64_t step = -7;
    const std::int64_t total = (r.*count)(step);
    return std::to_string(total) + " step " + std::to_string(step);
}

TEST(DWARFReaderDefaults, EveryVersionHookAnswersItsDefault) {
    dwarf_testing::ReaderFixture f;
    const SymH good(f.owner, 0x0103);
    const DefaultRow rows[] = {
        {"AsDWARF1", [](CDWARF& r) { return Bool(static_cast<CDWARF*>(r.AsDWARF1()) == &r); },
         "true", "false"},
        {"AsDWARF2", [](CDWARF& r) { return Bool(static_cast<CDWARF*>(r.AsDWARF2()) == &r); },
         "false", "true"},
        {"AsDWARF1 null", [](CDWARF& r) { return Bool(r.AsDWARF1() == nullptr); }, "false", "true"},
        {"DebugInfoSectionName", [](CDWARF& r) { return std::string(r.DebugInfoSectionName()); },
         ".debug", ".debug_info"},
        {"HasSourceFile", [](CDWARF& r) { return Bool(r.HasSourceFile(0, 1)); }, "false", "false"},
        {"ResolveUserType",
         [](CDWARF& r) {
             CDWARFEntry e;
             return Bool(r.ResolveUserType(0x10, e));
         },
         "false", "false"},
        // The version 2-5 reader counts its function records (none here) one step at least.
        {"FunctionRecordCount", [](CDWARF& r) { return Count(&CDWARF::FunctionRecordCount, r); },
         "0 step 0", "0 step 1"},
        {"FunctionInstanceCount",
         [](CDWARF& r) { return Count(&CDWARF::FunctionInstanceCount, r); }, "0 step 0",
         "0 step 1"},
        {"NoiseFunctionCount", [](CDWARF& r) { return Count(&CDWARF::NoiseFunctionCount, r); },
         "0 step 0", "0 step 1"},
        // Both versions count their line tables one step each.
        {"LineTableCount", [](CDWARF& r) { return Count(&CDWARF::LineTableCount, r); }, "0 step 1",
         "0 step 1"},
        {"RawElements", [](CDWARF& r) { return std::to_string(r.RawElements()); }, "0", "0"},
        {"AllElements", [](CDWARF& r) { return std::to_string(r.AllElements()); }, "0", "0"},
        {"AddressHoleList", [](CDWARF& r) { return std::to_string(r.AddressHoleList().size()); },
         "0", "0"},
        {"ElementCountExpressionImpl",
         [&](CDWARF& r) {
             return Bool(r.ElementCountExpressionImpl(handles::HiTypeHandle(f.owner, 0x100), 0) ==
                         nullptr);
         },
         "true", "true"},
        {"EntryLocation",
         [](CDWARF& r) {
             CDWARFEntry e;
             return Bool(r.EntryLocation(e) == nullptr);
         },
         "true", "true"},
        {"Location of a bad handle",
         [&](CDWARF& r) {
             bool needs_list = true;
             return Bool(r.Location(good, &needs_list, false) == nullptr);
         },
         "true", "true"},
        {"Kind of a symbol", [&](CDWARF& r) { return std::to_string(int(r.Kind(good))); }, "3",
         "3"},
        {"Kind of a scope",
         [&](CDWARF& r) {
             return std::to_string(int(r.Kind(handles::HiScopeHandle(f.owner, 0x0205))));
         },
         "5", "5"},
        {"ObjfileSimpleName", [](CDWARF& r) { return std::string(r.ObjfileSimpleName()); },
         "/work/dwarf.elf", "/work/dwarf.elf"},
        {"SectionTable",
         [&](CDWARF& r) { return Bool(r.SectionTable() == f.file->SectionTable()); }, "true",
         "true"},
        {"LoSymbolTable",
         [&](CDWARF& r) { return Bool(r.LoSymbolTable() == f.file->LoSymbolTable()); }, "true",
         "true"},
        {"LinesRead", [](CDWARF& r) { return Bool(r.LinesRead()); }, "false", "false"},
        {"TempState", [](CDWARF& r) { return Bool(r.TempState() == nullptr); }, "true", "true"},
    };
    symbols::CDWARF1 version1(f.file);
    // The fake file has no .debug_info for the version 2 to 5 decoder: the hooks are read
    // without one.
    symbols::CDWARF2 version2(f.file, [](CObjFile*, symbols::CSymbolContext&, symbols::CDWARF&) {
        return std::unique_ptr<symbols::CDWARFDIE>(new symbols::CNoDIEReader());
    });
    for (const DefaultRow& row : rows) {
        EXPECT_EQ(row.answer(version1), row.version1) << row.operation << " of version 1";
        EXPECT_EQ(row.answer(version2), row.version2) << row.operation << " of versions 2-5";
    }
}

// A version reader that records what its location hook is asked.
class LocationRecorder : public symbols::CDWARF2 {
public:
    using CDWARF2::CDWARF2;
    ObjFileExprPtr EntryLocation(const CDWARFEntry& entry, bool* needs_list, std::uint64_t address,
                                 bool list_flag, std::uint8_t extra) override {
        std::ostringstream out;
        out << entry.index << (needs_list == nullptr ? " null" : " flag") << " " << std::hex
            << address << " " << list_flag << " " << unsigned(extra);
        asked.push_back(out.str());
        return std::make_shared<symbols::CELFLocation>(CObjFileExpr::ok_register,
                                                       std::int32_t(entry.index));
    }
    std::vector<std::string> asked;
};

TEST(DWARFReaderDefaults, LocationsOfGoodHandlesGoToTheVersionsEntryLocation) {
    dwarf_testing::ReaderFixture f;
    // The fake file has no .debug_info for the version 2 to 5 decoder: the hooks are read
    // without one.
    LocationRecorder reader(f.file, [](CObjFile*, symbols::CSymbolContext&, symbols::CDWARF&) {
        return std::unique_ptr<symbols::CDWARFDIE>(new symbols::CNoDIEReader());
    });
    for (int i = 0; i < 3; ++i) {
        CDWARFEntry e;
        e.offset = 0x10 + i;
        e.index = i;
        reader.Entries().push_back(e);
    }
    bool needs_list = false;
    EXPECT_EQ(reader.Location(SymH(f.owner, 0x0203), &needs_list, true)->PeekKind(),
              CObjFileExpr::ok_register);
    EXPECT_NE(reader.LocationImpl(SymH(f.owner, 0x0103), 0x80001000u), nullptr);
    EXPECT_NE(reader.LocationOf(SymH(f.owner, 0x0003), &needs_list, 5, false, 0x1ff), nullptr);
    // Past the entries, all ones and the null handle are bad: no location, nothing asked.
    EXPECT_EQ(reader.Location(SymH(f.owner, 0x0303), &needs_list, false), nullptr);
    EXPECT_EQ(reader.LocationImpl(SymH(f.owner, ~std::uint64_t(0)), 0), nullptr);
    EXPECT_EQ(reader.Location(handles::NullHiSymHandle(), &needs_list, false), nullptr);
    const std::vector<std::string> expected = {"2 flag 0 1 0", "1 flag 80001000 0 0",
                                               "0 flag 5 0 ff"};
    EXPECT_EQ(reader.asked, expected);
}

TEST(DWARFReaderLocking, AQueryWaitsForTheStepThatHoldsTheReader) {
    dwarf_testing::ReaderFixture f;
    CDWARF& reader = *f.reader;
    std::atomic<bool> answered{false};
    int elements = -1;
    std::unique_lock<std::recursive_mutex> step(reader.Mutex());
    std::thread query([&] {
        elements = reader.AllElements();
        bool needs_list = false;
        EXPECT_EQ(reader.Location(SymH(f.owner, 0x0003), &needs_list, false), nullptr);
        answered = true;
    });
    // While the step holds the reader the query does not answer; the step's entry is there
    // when it does.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered);
    f.Add(0x10, CDWARFEntry::ek_var);
    step.unlock();
    query.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(elements, 1);
}

TEST(DWARFReaderDefaults, AddressHolesReadTheirEntriesEachTime) {
    CDWARFEntry before, after;
    before.value = 0x1000;
    before.value2 = 0x1040;
    after.value = 0x1080;
    after.value2 = 0x1100;
    const auto hole = std::make_shared<symbols::CDWARFBaseTypes::dw_addr_hole>(before, after);
    std::shared_ptr<CHiSymbolTableTypes::address_hole> as_base = hole;
    EXPECT_EQ(hole->HoleStart(), 0x1040u);
    EXPECT_EQ(hole->HoleEnd(), 0x1080u);
    before.value2 = 0xffffffff00001050u;
    after.value = 0xffffffff00002000u;
    EXPECT_EQ(hole->HoleStart(), 0xffffffff00001050u);
    EXPECT_EQ(hole->HoleEnd(), 0xffffffff00002000u);
}

std::string WorkingDirectory() {
    char* d = ::getcwd(nullptr, 0);
    std::string text = d == nullptr ? "" : d;
    std::free(d);
    return text;
}

TEST(DWARFReaderServices, TheWorkingDirectoryComesBackAfterWorkElsewhere) {
    const std::string start = WorkingDirectory();
    std::string saved;
    CDWARF::CurrentDirectory(saved);
    EXPECT_EQ(saved, start);
    {
        test_support::scratch_directory elsewhere;
        ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
        EXPECT_NE(WorkingDirectory(), start);
        CDWARF::RestoreDirectory(saved);
    }
    EXPECT_EQ(WorkingDirectory(), start);
    EXPECT_TRUE(saved.empty());
}

TEST(DWARFReaderServices, TheEntryWriterWritesTheEntrysDumpLine) {
    CDWARFEntry e;
    e.offset = 0x2a;
    e.index = 3;
    e.parent = 1;
    e.symbol_kind = CDWARFEntry::ek_var;
    e.type_kind = 7;
    for (std::uint32_t flags : {0x1u, 0x7fu, std::uint32_t(symbols::elp_all)}) {
        std::ostringstream direct, written;
        symbols::WriteEntryLine(e, direct, flags);
        CDWARF::MakeEntryWriter(e, flags)(written);
        EXPECT_EQ(written.str(), direct.str()) << std::hex << flags;
        EXPECT_FALSE(written.str().empty());
    }
}

TEST(DWARFReaderServices, WarningsGoToTheMultiplexerOfTheReadersFile) {
    dwarf_testing::ReaderFixture f;
    f.mux->ClearWarnings();
    // Outside an operation of the multiplexer its members do not know it.
    f.reader->ReportWarning(47603, "outside");
    EXPECT_TRUE(f.mux->Warnings().empty());
    const CObjFileMuxContext context(*f.mux, "WarningsGoToTheMultiplexerOfTheReadersFile");
    f.reader->ReportWarning(47603, "detail of the scope");
    // A number without a message is dropped.
    f.reader->ReportWarning(12, "no such message");
    ASSERT_EQ(f.mux->Warnings().size(), 1u);
    EXPECT_EQ(f.mux->Warnings()[0].number, 47603);
    EXPECT_EQ(f.mux->Warnings()[0].detail, "detail of the scope");
    EXPECT_NE(f.mux->Warnings()[0].text.find("scope ignored"), std::string::npos);
    // A reader without an object file has nowhere to report to.
    symbols::CDWARF2 fileless(nullptr);
    fileless.ReportWarning(47603, "lost");
    EXPECT_EQ(f.mux->Warnings().size(), 1u);
}

// An entry reader whose dump names the extras and the indentation it was given.
class DumpingDIE : public symbols::CNoDIEReader {
public:
    std::ostream& Dump(std::ostream& out, const std::shared_ptr<symbols::CDWARFDIEExtras>& extras,
                       int indent) override {
        ++dumps;
        return out << "DIE at " << positioned << (extras ? " with extras" : "") << " indent "
                   << indent;
    }
    bool Seek(std::uint32_t offset) override {
        positioned = offset;
        return true;
    }
    std::uint32_t positioned = 0;
    int dumps = 0;
};

TEST(DWARFReaderServices, TheDIEWriterDumpsWhereTheDecoderStandsWhenWritten) {
    DumpingDIE decoder;
    const auto extras = std::make_shared<symbols::CDWARFDIEExtras>();
    const CDWARF::StreamWriter writer = CDWARF::MakeDIEWriter(decoder, extras, 3);
    EXPECT_EQ(decoder.dumps, 0);
    decoder.Seek(0x2c);
    std::ostringstream out;
    writer(out) << ";";
    EXPECT_EQ(out.str(), "DIE at 44 with extras indent 3;");
    std::ostringstream bare;
    CDWARF::MakeDIEWriter(decoder, nullptr, 0)(bare);
    EXPECT_EQ(bare.str(), "DIE at 44 indent 0");
    EXPECT_EQ(decoder.dumps, 2);
}

TEST(DWARFReaderServices, ABadOffsetIsWarnedAboutUntilTheTablesAreBuilt) {
    dwarf_testing::ReaderFixture f;
    f.Add(0x10, CDWARFEntry::ek_var);
    const CObjFileMuxContext context(*f.mux, "ABadOffsetIsWarnedAboutUntilTheTablesAreBuilt");
    f.mux->ClearWarnings();
    EXPECT_EQ(f.reader->OffsetResolver().IndexOf(0x10), 0u);
    EXPECT_EQ(f.reader->OffsetResolver().IndexOf(0x999), symbols::kNoEntry);
    ASSERT_EQ(f.mux->Warnings().size(), 1u);
    EXPECT_EQ(f.mux->Warnings()[0].number, 47061);
    EXPECT_NE(f.mux->Warnings()[0].detail.find(".debug_info[0x"), std::string::npos);
    EXPECT_NE(f.mux->Warnings()[0].detail.find("referencing bad offset 0x00000999"),
              std::string::npos)
        << f.mux->Warnings()[0].detail;
    // After the build the miss is only a miss.
    f.reader->SetLoadFinished(true);
    EXPECT_EQ(f.reader->OffsetResolver().IndexOf(0x998), symbols::kNoEntry);
    EXPECT_EQ(f.mux->Warnings().size(), 1u);
    EXPECT_EQ(f.reader->BadOffsets().size(), 2u);
}

// A file/line index of records (file, line), each record its own address record.
void FillIndex(CDWARF& reader,
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records) {
    reader.FileLineIndex().clear();
    for (const auto& r : records)
        reader.FileLineIndex().push_back(
            {r.first, r.second, static_cast<std::uint32_t>(reader.FileLineIndex().size())});
}

TEST(DWARFReaderSources, ALineIsFoundByItsSearchKind) {
    dwarf_testing::ReaderFixture f;
    FillIndex(*f.reader, {{0, 1}, {0, 5}, {1, 2}, {1, 7}, {3, 4}});
    struct Row {
        std::uint32_t file, line;
        int kind;
        std::int64_t index;
    };
    const Row rows[] = {
        // Present: the record itself whatever the kind.
        {1, 7, 0, 3},
        {1, 7, 2, 3},
        {1, 7, 3, 3},
        {0, 1, -1, 0},
        // Between lines of one file.
        {0, 3, 0, 0},
        {0, 3, 1, 0},
        {0, 3, 2, -1},
        {0, 3, 3, 1},
        {0, 3, -1, 0},
        // After a file's last line: the next record is another file's.
        {0, 9, 0, 1},
        {0, 9, 3, -1},
        {0, 9, -2, 1},
        // Before a file's first line: the record before is another file's.
        {1, 1, 0, -1},
        {1, 1, 3, 2},
        // A file without records.
        {2, 1, 0, -1},
        {2, 1, 3, -1},
        {2, 1, -1, 3},
        // Before everything, and after everything: the ends take any file's record.
        {0, 0, 0, -1},
        {0, 0, 2, -1},
        {0, 0, 3, 0},
        {0, 0, -1, 0},
        {9, 9, 0, 4},
        {9, 9, 1, 4},
        {9, 9, 2, -1},
        {9, 9, 3, -1},
        {9, 9, -1, -1},
        // Numbers compare signed: a file past 0x7fffffff comes first.
        {0x80000000u, 1, 3, 0},
        {0x80000000u, 1, 0, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(f.reader->SourceIndexForLine(r.file, r.line, r.kind, false), r.index)
            << "file " << r.file << " line " << r.line << " kind " << r.kind;
    FillIndex(*f.reader, {});
    EXPECT_EQ(f.reader->SourceIndexForLine(0, 1, 0, false), -1);
    EXPECT_EQ(f.reader->SourceIndexForLine(0, 1, 3, false), -1);
}

TEST(DWARFReaderSources, TheOverlayCheckRefusesARecordWithoutAScope) {
    dwarf_testing::ReaderFixture f;
    FillIndex(*f.reader, {{0, 1}, {0, 5}});
    // Entry 4 is the scope of the first record.
    for (std::uint32_t offset = 0x10; offset <= 0x50; offset += 0x10)
        f.Add(offset, CDWARFEntry::ek_func);
    auto& addresses = f.reader->AddressFileLineScopeMap();
    addresses.items.push_back({0x1000, 0, 4});
    addresses.items.push_back({0x1010, 1, symbols::kNoEntry});
    EXPECT_EQ(f.reader->SourceIndexForLine(0, 1, 0, true), 0);
    EXPECT_EQ(f.reader->SourceIndexForLine(0, 5, 0, true), -1);
    EXPECT_EQ(f.reader->SourceIndexForLine(0, 5, 0, false), 1);
}

TEST(DWARFReaderFileTable, TheLoadedELFFileTakesTheReadersFileTable) {
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram program(manager, 1,
                                           objfile_testing::ElfFixturePath("dwarf4_o32_be"));
    CObjFile* file = program.mux->FileOfOwner(program.main_owner);
    ASSERT_NE(file, nullptr);
    const CObjFileMuxContext context(*program.mux, "TheLoadedELFFileTakesTheReadersFileTable");
    auto* reader = dynamic_cast<CDWARF*>(program.mux->HiSymbolTableOf(file));
    ASSERT_NE(reader, nullptr);
    symbols::CFileTable* files = program.mux->FileTableOf(file);
    ASSERT_EQ(files, reader->SharedFileTable().get());
    EXPECT_EQ(file->FileTable(), files);
    // Files the reader registers are the file's: read back through the file's own table. The
    // load's passes registered the units' files first.
    symbols::CDWARFFileTable& table = *reader->SharedFileTable();
    const int loaded = files->Elements();
    EXPECT_GT(loaded, 0);
    EXPECT_EQ(table.AddFileAutoKey("src/main.c", nullptr, nullptr), loaded);
    EXPECT_EQ(table.AddFileAutoKey("include/util.h", nullptr, nullptr), loaded + 1);
    EXPECT_EQ(table.AddFileAutoKey("src/extra.c", nullptr, nullptr), loaded + 2);
    EXPECT_EQ(files->Elements(), loaded + 3);
    const symbols::CFileTable::H main_c = files->Index("SRC/MAIN.C");
    EXPECT_EQ(main_c.Owner(), program.main_owner);
    EXPECT_STREQ((*files)[main_c], "src/main.c");
    EXPECT_STREQ((*files)[files->Index("include/util.h")], "include/util.h");

    // The load's end finished the table with the maps it built.
    EXPECT_TRUE(table.IsSetUp());

    // A table works out which files have lines once the reader's maps are built: a file has
    // a source when the search for its line 1 (kind 3) lands on a record of its own.
    symbols::CDWARFFileTable later(file, reader);
    for (int i = 0; i < files->Elements(); ++i)
        EXPECT_EQ(later.AddFileAutoKey(table.NameOf(i), nullptr, nullptr), i);
    FillIndex(
        *reader,
        {{std::uint32_t(loaded), 1}, {std::uint32_t(loaded), 4}, {std::uint32_t(loaded) + 2, 3}});
    reader->SetLinesRead(false);
    later.Initialise();
    EXPECT_FALSE(later.IsSetUp());
    reader->SetLinesRead(true);
    later.Initialise();
    EXPECT_TRUE(later.IsSetUp());
    EXPECT_EQ(later.Extensions(), "c|h");
    const bool expected[] = {true, false, true};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(later.HasSource(later.InternalHandleAt(loaded + i)), expected[i]) << i;
}

} // namespace
