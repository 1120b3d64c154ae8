// The source queries over maps built here by hand: a unit with two functions (one with a nested
// block), one line compiled to two places, a record without a scope, an overlay-start record
// in an overlay area whose overlay has its own map, and an overlaid unit whose members lie in
// several overlays. The object file answers one overlay area with a selected overlay that the
// test chooses.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;
using symbols::kNoEntry;
using SrcH = handles::HiSourceHandle;
using ScopeH = handles::HiScopeHandle;
using Record = CDWARF::AddressFileLineScopeRecord;

constexpr std::uint64_t kAll = ~std::uint64_t(0);
constexpr std::uint64_t kAreaStart = 0x2000;
constexpr std::uint64_t kAreaEnd = 0x3000;

// A file with one overlay area, [0x2000, 0x3000), whose selected overlay the test sets (all
// ones: none selected).
class OverlayAreaFile : public objfile_testing::FakeObjFile {
public:
    using FakeObjFile::FakeObjFile;
    std::uint64_t selected = 1;

    int OverlayAreas(std::vector<handles::OverlayAreaHandle>& list) override {
        list.emplace_back(owner(), 0);
        return 1;
    }
    handles::OverlayAreaHandle OverlayArea(const TargetAddress& at) override {
        return at.value >= kAreaStart && at.value < kAreaEnd
                   ? handles::OverlayAreaHandle(owner(), 0)
                   : handles::AnyOverlayAreaHandle();
    }
    handles::OverlayHandle GetOverlay(const handles::OverlayAreaHandle&) override {
        return handles::OverlayHandle(owner(), selected);
    }
    std::uint64_t StartAddrImpl(const handles::OverlayAreaHandle&) override { return kAreaStart; }
    std::uint64_t EndAddrImpl(const handles::OverlayAreaHandle&) override { return kAreaEnd; }
    using FakeObjFile::EndAddrImpl;
    using FakeObjFile::StartAddrImpl;

private:
    std::uint32_t owner() { return static_cast<std::uint32_t>(ObjFileMux().FileIndexOf(this)); }
};

// A reader whose scopes answer their entries' ranges.
class ScopedLinesReader : public dwarf_testing::TestReader {
public:
    using TestReader::TestReader;
    std::uint64_t StartAddrImpl(const ScopeH& scope) override {
        const CDWARFEntry* e = Entries().At(EntryNumberOf(scope.Index()));
        return e == nullptr ? kAll : e->value;
    }
    std::uint64_t EndAddrImpl(const ScopeH& scope) override {
        const CDWARFEntry* e = Entries().At(EntryNumberOf(scope.Index()));
        return e == nullptr ? kAll : e->value2;
    }
};

// Entry numbers of the maps below.
enum : std::uint32_t { kUnit, kF, kBlock, kG, kOverlaidUnit, kH, kHVar, kK, kKVar, kEndless };

struct SourceMaps {
    explicit SourceMaps(bool overlays = true) {
        manager.SetPathOpener([](const std::string& path, CObjFileMux& m) {
            return std::shared_ptr<CObjFile>(std::make_shared<OverlayAreaFile>(
                std::make_shared<objfile_testing::NamedRawFile>(path, 7), m,
                std::vector<objfile_testing::FakeSection>{
                    {".text", 0x1000, 0x1000, objfile_testing::fake_code_section}}));
        });
        mux = CObjFileMux::Create(&manager, 1, 1);
        owner = mux->LoadProgram("/work/lines.elf", true, overlays, false, nullptr).second;
        file = dynamic_cast<OverlayAreaFile*>(mux->PrimaryFile());
        reader = std::make_unique<ScopedLinesReader>(file);
        // Queries run in the multiplexer's context, which binds its members to it.
        context = std::make_unique<CObjFileMuxContext>(*mux, "SourceMaps");
        Build();
    }

    CDWARFEntry& Add(std::uint32_t offset, int kind, std::uint32_t parent, std::uint64_t low,
                     std::uint64_t high) {
        CDWARFEntry e;
        e.offset = offset;
        e.index = static_cast<std::uint32_t>(reader->Entries().size());
        e.symbol_kind = static_cast<std::uint8_t>(kind);
        e.value = low;
        e.value2 = high;
        CDWARFEntry& added = reader->Entries().push_back(e);
        if (parent != kNoEntry) {
            CDWARFEntry& p = *reader->Entries().At(parent);
            added.parent = parent;
            if (p.first_child == kNoEntry)
                p.first_child = added.index;
            else
                reader->Entries().At(p.last_child)->next_sibling = added.index;
            p.last_child = added.index;
        }
        return added;
    }

    static Record Row(std::uint64_t at, std::uint32_t scope, std::uint32_t file, std::uint32_t line,
                      std::uint32_t function, std::uint32_t source) {
        Record r(at, source, scope);
        r.file = file;
        r.line = line;
        r.payload.function = function;
        return r;
    }

    void Build() {
        Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, 0x1000, 0x1100);
        Add(0x20, CDWARFEntry::ek_func, kUnit, 0x1000, 0x1040);
        Add(0x30, CDWARFEntry::ek_lexblk, kF, 0x1010, 0x1020);
        Add(0x40, CDWARFEntry::ek_func, kUnit, 0x1050, 0x1080);
        // The overlaid unit: members in the overlays 1, 1, 2 and 1, the unit itself outside.
        Add(0x50, CDWARFEntry::ek_src_file, kNoEntry, 0x2000, 0x2100);
        Add(0x60, CDWARFEntry::ek_func, kOverlaidUnit, 0x2000, 0x2020);
        Add(0x64, CDWARFEntry::ek_var, kOverlaidUnit, 0, 0);
        Add(0x68, CDWARFEntry::ek_func, kOverlaidUnit, 0x2000, 0x2010);
        Add(0x6c, CDWARFEntry::ek_var, kOverlaidUnit, 0, 0);
        // A scope that claims to end at address 0.
        Add(0x70, CDWARFEntry::ek_func, kUnit, 0x4000, 0);
        auto& steps = reader->OffsetSteps();
        steps.Set(0x50, {0x80000000u, 0x80000000u, 0});
        steps.Set(0x60, {0, 1, 0});
        steps.Set(0x68, {0, 2, 0});
        steps.Set(0x6c, {0, 1, 0});
        steps.Set(0x70, {0x80000000u, 0x80000000u, 0});

        symbols::CDWARFFileTable& files = *reader->SharedFileTable();
        files.AddFile("a.c", 0x0b, reinterpret_cast<void*>(std::uintptr_t(kUnit)), nullptr);
        files.AddFile("b.h", 0x0c, reinterpret_cast<void*>(std::uintptr_t(kUnit)), nullptr);
        files.AddFile("ov.c", 0x50, reinterpret_cast<void*>(std::uintptr_t(kOverlaidUnit)),
                      nullptr);

        // The file/line index: (file, line, map index), sorted.
        reader->FileLineIndex() = {{0, 10, 0},   {0, 11, 1},   {0, 11, 3}, {0, 12, 2},
                                   {0, 13, 4},   {0, 20, 5},   {1, 5, 6},  {1, 7, 7},
                                   {2, 30, ~0u}, {2, 31, ~1u}, {2, 40, 9}};
        auto& main = reader->AddressFileLineScopeMap().items;
        main = {Row(0x1000, kF, 0, 10, kF, 0),
                Row(0x1008, kF, 0, 11, kF, 1),
                Row(0x1010, kBlock, 0, 12, kF, 3),
                Row(0x1018, kBlock, 0, 11, kF, 2),
                Row(0x1020, kF, 0, 13, kF, 4),
                Row(0x1050, kG, 0, 20, kG, 5),
                Row(0x1060, kG, 1, 5, kG, 6),
                Row(0x1090, kNoEntry, 1, 7, kNoEntry, 7),
                Row(0x2000, kNoEntry, kNoEntry, 0, kNoEntry, 0x80000000u),
                Row(0x4000, kEndless, 2, 40, kEndless, 10)};
        CDWARF::OverlayLineMap overlay;
        overlay.overlay = 1;
        overlay.map.items = {Row(0x2000, kH, 2, 30, kH, 8), Row(0x2010, kH, 2, 31, kH, 9)};
        reader->OverlayLineMaps().push_back(overlay);
        reader->SetLineState(2);
        reader->SetLinesRead(true);
    }

    std::int64_t At(std::uint64_t address, int kind, std::uint64_t limit) {
        return reader->SourceIndexAtAddress(reader->AddressFileLineScopeMap(), address, kind, limit,
                                            nullptr);
    }
    handles::FileHandle File(const char* name) { return reader->SharedFileTable()->Index(name); }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    OverlayAreaFile* file = nullptr;
    std::uint32_t owner = 0;
    std::unique_ptr<ScopedLinesReader> reader;
    std::unique_ptr<CObjFileMuxContext> context;
};

TEST(DWARFSourceQueries, AnAddressFindsItsSourceByTheSearchKind) {
    SourceMaps m;
    struct Case {
        const char* what;
        std::uint64_t address;
        int kind;
        std::uint64_t limit;
        std::int64_t index;
    } cases[] = {
        {"exact address", 0x1000, 2, 0, 0},
        {"inside the line", 0x1004, 2, 0, 0},
        {"the block's line", 0x1010, 2, 0, 3},
        {"a line's second instance", 0x1018, 2, 0, 2},
        {"the function again after the block", 0x1020, 2, 0, 4},
        // The scope's end is exclusive.
        {"end of scope, exact", 0x1040, 2, 0, -1},
        {"end of scope, at or before", 0x1040, 0, 0, 4},
        {"end of scope, at or after", 0x1040, 3, kAll, 5},
        {"end of scope, within the function", 0x1040, 1, 0, -1},
        {"at or before, not below the limit", 0x1040, 0, 0x1040, -1},
        {"below the limit", 0x1040, 0, 0x1041, -1},
        {"above the limit", 0x1040, 3, 0x103f, -1},
        // Kind 3 before the first record takes it; no other kind does.
        {"before every record, at or after", 0x0ff0, 3, kAll, 0},
        {"before every record, exact", 0x0ff0, 2, 0, -1},
        {"before every record, at or before", 0x0ff0, 0, 0, -1},
        // A record without a scope covers no address.
        {"a record without a scope, exact", 0x1090, 2, 0, -1},
        {"a record without a scope, at or before", 0x1090, 0, 0, 6},
        {"between scopes, at or before", 0x1085, 0, 0, 6},
        {"between scopes, exact", 0x1085, 2, 0, -1},
        // Past the scope-less record the next one is overlaid: the overlay's map answers.
        {"onward into the overlay", 0x1085, 3, kAll, 8},
        {"overlaid code, exact", 0x2004, 2, 0, 8},
        {"overlaid code, second line", 0x2014, 2, 0, 9},
        {"overlaid code past its scope", 0x2030, 2, 0, -1},
        // A scope ending at 0 would send the search above where it started.
        {"a scope ending at 0, at or before", 0x4004, 0, 0, -1},
        {"a scope ending at 0, within the function", 0x4004, 1, 0, -1},
        {"past every record, at or after", 0x5000, 3, kAll, -1},
        {"a kind outside 0 to 3", 0x1000, 7, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.At(c.address, c.kind, c.limit), c.index) << c.what;
}

TEST(DWARFSourceQueries, OverlaidCodeWithoutItsOverlay) {
    // Overlays not handled: every overlaid record is an unresolved overlay.
    SourceMaps off(false);
    EXPECT_EQ(off.At(0x2004, 2, 0), -2);
    EXPECT_EQ(off.At(0x2004, 0, 0), -2);
    EXPECT_EQ(off.reader->SourceInfoImpl(0x2004, 2, 0), handles::OverlayedSourceHandle());
    // Handled, but no overlay selected in the area: the exact search cannot resolve it.
    SourceMaps none;
    none.file->selected = kAll;
    EXPECT_EQ(none.At(0x2004, 2, 0), -2);
    // An overlay without a map of its own gives no source.
    SourceMaps other;
    other.file->selected = 2;
    EXPECT_EQ(other.At(0x2004, 2, 0), -1);
    EXPECT_EQ(other.reader->SourceIndexInOverlay(0x80000000u, 0x2004, 2, 0), -2);
    EXPECT_EQ(other.reader->SourceIndexInOverlay(kAll, 0x2004, 2, 0), -2);
    EXPECT_EQ(other.reader->SourceIndexInOverlay(1, 0x2004, 2, 0), 8);
}

TEST(DWARFSourceQueries, TheInstanceOfALineThatHoldsTheAddress) {
    SourceMaps m;
    // The map's record for 0x1018 is the second instance of line 11.
    EXPECT_EQ(m.reader->SourceIndexNear(0x1018, 2, 0), 2);
    EXPECT_EQ(m.reader->SourceIndexNear(0x100c, 2, 0), 1);
    const SrcH first = m.reader->SourceInfoImpl(0x100c, 2, 0);
    EXPECT_EQ(first, SrcH(m.owner, 1));
    std::vector<SrcH> instances;
    EXPECT_EQ(m.reader->ObjectInstances(first, instances), 2);
    EXPECT_EQ(instances, (std::vector<SrcH>{SrcH(m.owner, 1), SrcH(m.owner, 2)}));
    // A line that occurs once is its own only instance.
    instances.clear();
    EXPECT_EQ(m.reader->ObjectInstances(SrcH(m.owner, 0), instances), 1);
    EXPECT_EQ(instances, (std::vector<SrcH>{SrcH(m.owner, 0)}));
    // The source dump lists the instances' code ranges.
    std::ostringstream dump;
    m.reader->PrintSource(dump, first, 0);
    EXPECT_NE(dump.str().find("a.c[11, 0x00001008] (oom)start-end:[0x00001008, 0x00001010), "
                              "[0x00001018, 0x00001020)"),
              std::string::npos)
        << dump.str();
    instances.clear();
    EXPECT_EQ(m.reader->ObjectInstances(SrcH(m.owner, 99), instances), 0);
    EXPECT_TRUE(instances.empty());
    std::vector<std::uint64_t> run{77};
    EXPECT_EQ(m.reader->SameLineRun(2, run), 3u);
    EXPECT_EQ(run, (std::vector<std::uint64_t>{77, 1, 2}));
    // Without line information nothing is found.
    m.reader->SetLineState(0);
    EXPECT_EQ(m.reader->SourceIndexNear(0x1000, 2, 0), -1);
    EXPECT_EQ(m.reader->SourceInfoImpl(0x1000, 2, 0), handles::NullHiSourceHandle());
}

TEST(DWARFSourceQueries, APositionNamesItsAddressRecord) {
    SourceMaps m;
    CDWARF& r = *m.reader;
    EXPECT_EQ(r.AddressMapPositionOfSource(8), -1);
    EXPECT_EQ(r.AddressMapPositionOfSource(3), 2);
    EXPECT_EQ(r.AddressRecordOfPosition(-2).start, 0x2010u);
    EXPECT_EQ(r.AddressRecordOfPosition(2).line, 12u);
    // Past the overlay's map, past the main map, and before every overlay map: the shared empty
    // record, whose start is all ones.
    EXPECT_EQ(&r.AddressRecordOfPosition(-3), &CDWARF::EmptyAddressRecord());
    EXPECT_EQ(&r.AddressRecordOfPosition(1000), &CDWARF::EmptyAddressRecord());
    EXPECT_EQ(CDWARF::EmptyAddressRecord().start, kAll);
    EXPECT_EQ(CDWARF::EmptyAddressRecord().file, kNoEntry);
    EXPECT_EQ(CDWARF::EmptyAddressRecord().line, 0u);
    EXPECT_EQ(CDWARF::EmptyAddressRecord().scope, kNoEntry);
    r.OverlayLineMaps().front().first_position = 1;
    std::uint64_t offset = 5;
    EXPECT_EQ(r.OverlayMapOfPosition(-1, offset), nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(&r.AddressRecordOfPosition(-1), &CDWARF::EmptyAddressRecord());
    EXPECT_NE(r.OverlayMapOfPosition(-2, offset), nullptr);
    EXPECT_EQ(offset, 0u);
    r.OverlayLineMaps().clear();
    EXPECT_EQ(&r.AddressRecordOfPosition(-1), &CDWARF::EmptyAddressRecord());
}

TEST(DWARFSourceQueries, TheOperationsOnSourceHandles) {
    SourceMaps m;
    CDWARF& r = *m.reader;
    const std::uint32_t o = m.owner;
    struct Case {
        std::uint64_t index;
        const char* file;
        int line;
        std::uint64_t start;
        std::uint64_t end;
        bool one_of_many;
    } cases[] = {
        {0, "a.c", 10, 0x1000, 0x1008, false},
        // Two instances of one line, the second capped by its block's end.
        {1, "a.c", 11, 0x1008, 0x1010, true},
        {2, "a.c", 11, 0x1018, 0x1020, true},
        // The next record lies beyond the scope's end.
        {6, "b.h", 5, 0x1060, 0x1080, false},
        // No scope: no end.
        {7, "b.h", 7, 0x1090, 0, false},
        {8, "ov.c", 30, 0x2000, 0x2010, false},
        {9, "ov.c", 31, 0x2010, 0x2020, false},
        // The map's last record ends with its scope, which claims to end at 0.
        {10, "ov.c", 40, 0x4000, 0, false},
        // Bad: the empty name, no line, no addresses.
        {11, "", 0, 0, kAll, false},
    };
    for (const Case& c : cases) {
        const SrcH s(o, c.index);
        EXPECT_STREQ(r.FileName(s), c.file) << c.index;
        EXPECT_EQ(r.LineNo(s), c.line) << c.index;
        EXPECT_EQ(r.LineStartAddrImpl(s), c.start) << c.index;
        EXPECT_EQ(r.LineEndAddrImpl(s), c.end) << c.index;
        EXPECT_EQ(r.IsOneOfMany(s), c.one_of_many) << c.index;
    }
    EXPECT_EQ(r.FileIndex(SrcH(o, 0)), m.File("a.c"));
    EXPECT_EQ(r.FileIndex(SrcH(o, 11)), handles::NullFileHandle());
    EXPECT_EQ(r.HasLines(0), 2);
    // Overlays: the overlaid function's sources lie in overlay 1, the others outside.
    EXPECT_EQ(r.Overlay(SrcH(o, 8)), handles::OverlayHandle(o, 1));
    EXPECT_EQ(r.Overlay(SrcH(o, 0)), handles::AnyOverlayHandle());
    EXPECT_EQ(r.Overlay(SrcH(o, 7)), handles::NullOverlayHandle());
    EXPECT_EQ(r.Overlay(SrcH(o, 11)), handles::NullOverlayHandle());
    EXPECT_TRUE(r.IsInActiveOverlay(SrcH(o, 0)));
    EXPECT_TRUE(r.IsInActiveOverlay(SrcH(o, 8)));
    m.file->selected = 2;
    EXPECT_FALSE(r.IsInActiveOverlay(SrcH(o, 8)));
    EXPECT_FALSE(r.IsInActiveOverlay(SrcH(o, 11)));
    SourceMaps off(false);
    EXPECT_FALSE(off.reader->IsInActiveOverlay(SrcH(off.owner, 8)));
    EXPECT_TRUE(off.reader->IsInActiveOverlay(SrcH(off.owner, 0)));
}

TEST(DWARFSourceQueries, ALineFoundByFileAndLine) {
    SourceMaps m;
    CDWARF& r = *m.reader;
    const std::uint32_t o = m.owner;
    const handles::FileHandle a = m.File("a.c");
    EXPECT_EQ(r.SourceInfo(a, 11, 2, false), SrcH(o, 1));
    EXPECT_EQ(r.SourceInfo("a.c", 14, 0, false), SrcH(o, 4));
    EXPECT_EQ(r.SourceInfo("a.c", 14, 3, false), SrcH(o, 5));
    EXPECT_EQ(r.SourceInfo("a.c", 14, 2, false), handles::NullHiSourceHandle());
    EXPECT_EQ(r.SourceInfo("nowhere.c", 1, 0, false), handles::NullHiSourceHandle());
    // The overlay check: the overlaid line while its overlay is selected, not otherwise; a
    // line whose record has no scope never.
    EXPECT_EQ(r.SourceInfo("ov.c", 30, 2, true), SrcH(o, 8));
    EXPECT_EQ(r.SourceInfo("b.h", 7, 2, true), handles::NullHiSourceHandle());
    EXPECT_EQ(r.SourceInfo("b.h", 7, 2, false), SrcH(o, 7));
    m.file->selected = 2;
    EXPECT_EQ(r.SourceInfo("ov.c", 30, 2, true), handles::NullHiSourceHandle());
    EXPECT_EQ(r.SourceInfo("ov.c", 30, 2, false), SrcH(o, 8));
    SourceMaps off(false);
    EXPECT_EQ(off.reader->SourceInfo("ov.c", 30, 2, true), handles::NullHiSourceHandle());
    EXPECT_EQ(off.reader->SourceInfo("a.c", 10, 2, true), SrcH(off.owner, 0));
    r.SetLineState(0);
    EXPECT_EQ(r.SourceInfo(a, 11, 2, false), handles::NullHiSourceHandle());
}

TEST(DWARFSourceQueries, TheLinesOfAScope) {
    SourceMaps m;
    CDWARF& r = *m.reader;
    const auto scope = [&](std::uint32_t entry, int kind) {
        return ScopeH(m.owner, CDWARF::ScopeIndexOfEntry(*r.Entries().At(entry), kind));
    };
    EXPECT_EQ(r.StartLine(scope(kF, 4)), 10);
    EXPECT_EQ(r.EndLine(scope(kF, 4)), 13);
    EXPECT_EQ(r.StartLine(scope(kBlock, 5)), 12);
    EXPECT_EQ(r.EndLine(scope(kBlock, 5)), 11);
    EXPECT_EQ(r.StartLine(scope(kG, 4)), 20);
    EXPECT_EQ(r.EndLine(scope(kG, 4)), 5);
    // File and class scopes have no lines, nor has any scope before the addresses are scoped.
    EXPECT_EQ(r.StartLine(scope(kUnit, 2)), 0);
    EXPECT_EQ(r.EndLine(scope(kUnit, 3)), 0);
    EXPECT_EQ(r.EndLine(scope(kEndless, 4)), 0);
    r.SetLineState(1);
    EXPECT_EQ(r.StartLine(scope(kF, 4)), 0);
    EXPECT_EQ(r.EndLine(scope(kF, 4)), 0);
}

TEST(DWARFSourceQueries, TheOverlaysOfAFileFoldOnlyAdjacentRepeats) {
    SourceMaps m;
    CDWARF& r = *m.reader;
    const std::uint32_t o = m.owner;
    const std::vector<handles::OverlayHandle> expected{
        handles::OverlayHandle(o, 1), handles::OverlayHandle(o, 2), handles::OverlayHandle(o, 1),
        handles::AnyOverlayHandle()};
    EXPECT_EQ(r.Overlays(m.File("ov.c")), expected);
    // A second ask answers from the cache, whatever the entries say now.
    r.Entries().At(kK)->symbol_kind = CDWARFEntry::ek_typedef;
    EXPECT_EQ(r.Overlays(m.File("ov.c")), expected);
    EXPECT_TRUE(r.Overlays(handles::NullFileHandle()).empty());
    EXPECT_EQ(r.Overlays(m.File("a.c")),
              (std::vector<handles::OverlayHandle>{handles::AnyOverlayHandle()}));
}

TEST(DWARFSourceQueries, TheCompileDirectoryIsTextEvenWhenNoneWasRecorded) {
    SourceMaps m;
    CDWARF& r = *m.reader;
    // Before any unit recorded a directory.
    EXPECT_STREQ(r.CompileDirectory(m.File("a.c")), "");
    r.InternEntryName(*r.Entries().At(kOverlaidUnit), "/build/overlays");
    EXPECT_STREQ(r.CompileDirectory(m.File("ov.c")), "/build/overlays");
    EXPECT_STREQ(r.CompileDirectory("ov.c"), "/build/overlays");
    // A unit that recorded none, a bad file and an unknown name.
    EXPECT_STREQ(r.CompileDirectory(m.File("a.c")), "");
    EXPECT_STREQ(r.CompileDirectory(handles::NullFileHandle()), "");
    EXPECT_STREQ(r.CompileDirectory("nowhere.c"), "");
    EXPECT_STREQ(r.CompileDirectory(static_cast<const char*>(nullptr)), "");
}

} // namespace
