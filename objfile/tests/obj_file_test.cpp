/*
 * Checks what a CObjFile answers when no real format supplies an answer, and the rules for
 * settings, addresses and descriptions that come with the interface. Three sorts of file carry the
 * tests: a bare one that leaves all it can to the interface, the default file with empty tables of
 * its own, and a fake one built on a multiplexer. The address kind decides how wide an address is,
 * and the operating mode decides which settings take effect. Files on one multiplexer share their
 * settings through it in both directions, while reporting also needs the multiplexer to have
 * adopted the file.
 */
#include "objfile/obj_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "objfile/default_obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_reporter.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/file_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::FakeObjFile;
using objfile_testing::NamedRawFile;

// A file that supplies only what every kind must, so that everything else is the interface's.
class BareObjFile : public CObjFile {
public:
    // All five tables are null, so the interface's defaults have to answer without looking into a
    // table.
    CSectionTable* SectionTable() override { return nullptr; }
    symbols::CLoSymbolTable* LoSymbolTable() override { return nullptr; }
    symbols::CLoSymbolTable* DynamicLoSymbolTable() override { return nullptr; }
    symbols::CHiSymbolTable* HiSymbolTable() override { return nullptr; }
    symbols::CFileTable* FileTable() override { return nullptr; }
    bool HasFilesInfo() override { return false; }
    // Read from a field, so that a test can change the width of one file between two checks.
    int address_kind() override { return kind; }
    std::uint64_t EntryPointImpl() override { return 0; }
    std::uint64_t StartAddrImpl(const handles::OverlayAreaHandle&) override { return 0; }
    std::uint64_t EndAddrImpl(const handles::OverlayAreaHandle&) override { return 0; }
    std::uint64_t StartAddrImpl(const handles::OverlayHandle&) override { return 0; }
    std::uint64_t EndAddrImpl(const handles::OverlayHandle&) override { return 0; }
    bool IDAddressImpl(const handles::SectionHandle&, std::uint64_t& out) override {
        // Needs more than 32 bits: only then can a test see whether the upper half is cleared for
        // a 32-bit file. The section handle plays no part in the answer.
        out = 0x1234567890ull;
        return true;
    }
    // 1 stands for a 32-bit file and 2 for a 64-bit one; addresses of kind 0 are formatted like
    // those of kind 1.
    int kind = 1;
};

TEST(CObjFile, AnEmptyFileAnswersEveryQueryWithItsDefault) {
    BareObjFile f;
    // Ordinary handles, not the null ones. A default that answers with a fixed handle can so be
    // told from one that hands its argument back.
    const handles::OverlayHandle overlay(3, 4);
    const handles::OverlayAreaHandle area(3, 4);
    std::vector<handles::OverlayAreaHandle> areas;
    std::vector<handles::OverlayHandle> overlays;
    // Wrapping each query as a yes-or-no function lets one loop run them all and name the one that
    // fails.
    struct Case {
        const char* query;
        std::function<bool()> holds;
    };
    // The lambdas hold f, areas and overlays by reference and run later, in table order, on the
    // same object. A call that changed the file would show in a later row: GetOverlay follows
    // SetOverlay and must still answer the any handle, and PrimaryFile follows the load calls and
    // must still be the file itself.
    const Case cases[] = {
        {"Warnings", [&] { return f.Warnings().empty(); }},
        {"HasSymbols", [&] { return !f.HasSymbols(); }},
        {"HasDSPTypes", [&] { return !f.HasDSPTypes(); }},
        {"AsObjFile", [&] { return f.AsObjFile() == &f; }},
        {"AsExtendedObjFile", [&] { return f.AsExtendedObjFile() == nullptr; }},
        {"AsELFObj", [&] { return f.AsELFObj() == nullptr; }},
        {"endian", [&] { return f.endian() == 0 && !f.IsBigEndian(); }},
        {"Kind", [&] { return f.Kind() == 2; }},
        {"ABI", [&] { return f.ABI() == 9; }},
        {"ArchitectureEndian", [&] { return f.ArchitectureEndian() == 0; }},
        {"Architecture", [&] { return f.Architecture() == 0; }},
        {"ArchitectureASE", [&] { return f.ArchitectureASE() == 0; }},
        {"Information",
         [&] {
             // The address kind here is 0 although this file's own address_kind() answers 1, so
             // the default description is not filled in from the file. An override has to set the
             // fields itself.
             const ObjFileDescription d = f.Information();
             return d.address_kind == 0 && d.word == 2 && d.family == 0 && d.abi == 9 &&
                    d.byte_order == 0 && d.architecture == 0 && d.extensions == 0 &&
                    !d.load_addresses_match;
         }},
        {"IsFailed", [&] { return !f.IsFailed(); }},
        {"ErrorNumber", [&] { return f.ErrorNumber() == 0; }},
        {"ErrorText", [&] { return f.ErrorText().empty() && f.ErrorDetail().empty(); }},
        {"IsInternalError", [&] { return !f.IsInternalError() && !f.IsInconsistent(); }},
        {"SimpleName", [&] { return f.SimpleName() == nullptr; }},
        {"Time", [&] { return f.Time() == 0; }},
        {"IsExecutable", [&] { return !f.IsExecutable(); }},
        {"IsAnOverlay", [&] { return !f.IsAnOverlay() && !f.HasOverlays(); }},
        {"IsABadOverlayHandle",
         [&] {
             // Of the three handles tried, null is the bad one. The any handle has to pass,
             // because SetOverlay and GetOverlay answer with it by default.
             return f.IsABadOverlayHandle(handles::NullOverlayHandle()) &&
                    !f.IsABadOverlayHandle(overlay) &&
                    !f.IsABadOverlayHandle(handles::AnyOverlayHandle());
         }},
        {"IsABadOverlayAreaHandle",
         [&] {
             return f.IsABadOverlayAreaHandle(handles::NullOverlayAreaHandle()) &&
                    !f.IsABadOverlayAreaHandle(area);
         }},
        {"OverlayAreas", [&] { return f.OverlayAreas(areas) == 0 && areas.empty(); }},
        {"Overlays", [&] { return f.Overlays(area, overlays) == 0 && overlays.empty(); }},
        {"OverlayArea(overlay)",
         [&] { return f.OverlayArea(overlay) == handles::NullOverlayAreaHandle(); }},
        {"OverlayArea(address)",
         [&] {
             return f.OverlayArea(TargetAddress(0x100, 1)) == handles::NullOverlayAreaHandle();
         }},
        {"OverlayID", [&] { return f.OverlayID(overlay) == -1 && f.InvalidOverlayID() == -1; }},
        {"OverlayName", [&] { return f.OverlayName(overlay) == nullptr; }},
        {"GetOverlayHandle",
         [&] { return f.GetOverlayHandle(area, 1) == handles::NullOverlayHandle(); }},
        {"SetOverlay", [&] { return f.SetOverlay(area, overlay) == handles::AnyOverlayHandle(); }},
        {"GetOverlay", [&] { return f.GetOverlay(area) == handles::AnyOverlayHandle(); }},
        {"LoadRawFile",
         [&] { return f.LoadRawFile(nullptr, 0x1000) == std::make_pair<CObjFile*>(&f, 0u); }},
        {"LoadProgram",
         [&] {
             // The first half of the pair is the file itself and not null, as with LoadRawFile
             // above.
             return f.LoadProgram("a.elf", true, true, false, nullptr) ==
                    std::make_pair<CObjFile*>(&f, 0u);
         }},
        {"LoadSharedObject",
         [&] { return f.LoadSharedObject("b.so", 0x1000, nullptr, nullptr, true) == 0; }},
        {"RelocateSharedObject", [&] { return !f.RelocateSharedObject("b.so", 0x2000); }},
        {"Unload", [&] { return f.Unload("b.so") == 0; }},
        {"Clone", [&] { return f.Clone() == nullptr; }},
        {"Members", [&] { return f.Members().empty(); }},
        {"SetupTables", [&] { return f.SetupTables() == 0; }},
        {"LoaderName", [&] { return f.LoaderName().empty(); }},
        {"EndAddressImpl", [&] { return f.EndAddressImpl() == 0; }},
        {"StartAddressImpl(owner)", [&] { return f.StartAddressImpl(1) == ~std::uint64_t(0); }},
        {"EndAddressImpl(owner)", [&] { return f.EndAddressImpl(1) == 0; }},
        {"InstructionModeImpl", [&] { return f.InstructionModeImpl(0x1000) == 0; }},
        {"ExtendAddress", [&] { return f.ExtendAddress(0x80000000u) == 0x80000000u; }},
        {"ReduceAddress",
         [&] { return f.ReduceAddress(0xFFFFFFFF80000000ull) == 0xFFFFFFFF80000000ull; }},
        {"PrimaryFile", [&] { return f.PrimaryFile() == &f; }},
        {"Machine", [&] { return f.Machine() == 0 && !f.IsELF64(); }},
        {"LoadMacros", [&] { return f.LoadMacros() && !f.NoSource(); }},
        {"DisplayAllSymbolsDIEMap", [&] { return f.DisplayAllSymbolsDIEMap(); }},
        {"DisplayElfHeader", [&] { return !f.DisplayElfHeader() && !f.DisplaySymbolMap(); }},
        {"SymbolDIEOffsets", [&] { return f.SymbolDIEOffsets().empty(); }},
        {"Reporter", [&] { return &f.Reporter() == &SilentRawReporter(); }},
        {"Print",
         [&] {
             // Both forms write to one stream, so the text stays empty only if neither of them
             // prints.
             std::ostringstream out;
             f.Print(out, area);
             f.Print(out, overlay, true);
             return out.str().empty();
         }},
    };
    // Two groups of answers are easy to misread. For an owner the start is all ones and the end 0,
    // a range that holds no address. ExtendAddress leaves 0x80000000 without extending its sign,
    // and ReduceAddress keeps the upper half, even though this is a 32-bit file.
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds()) << c.query;
}

TEST(CObjFile, TheDefaultFileAnswersItsOwnKindAndEmptyTables) {
    // The three kinds must differ in nothing checked here but the kind they answer.
    for (int kind : {0, 1, 2}) {
        CDefaultObjFile f(kind, *symbols::TableMaker());
        EXPECT_EQ(f.address_kind(), kind);
        EXPECT_TRUE(f.IsExecutable());
        EXPECT_FALSE(f.HasFilesInfo());
        // Starts at a value other than 0, so that a write by IDAddressImpl would show. The call
        // answers false and has to leave its output alone.
        std::uint64_t id_address = 5;
        // The calls are made while this table is being filled, so IDAddressImpl has already had
        // its chance to change id_address when that is checked after the loop. Its bool becomes 1
        // or 0 to fit the column.
        const struct {
            const char* what;
            std::uint64_t answer;
        } addresses[] = {
            {"EntryPointImpl", f.EntryPointImpl()},
            {"StartAddressImpl", f.StartAddressImpl()},
            {"EndAddressImpl", f.EndAddressImpl()},
            {"StartAddrImpl(area)", f.StartAddrImpl(handles::OverlayAreaHandle())},
            {"EndAddrImpl(area)", f.EndAddrImpl(handles::OverlayAreaHandle())},
            {"StartAddrImpl(overlay)", f.StartAddrImpl(handles::OverlayHandle())},
            {"EndAddrImpl(overlay)", f.EndAddrImpl(handles::OverlayHandle())},
            {"IDAddressImpl", f.IDAddressImpl(handles::NullSectionHandle(), id_address) ? 1u : 0u},
        };
        for (const auto& a : addresses)
            EXPECT_EQ(a.answer, 0u) << a.what << " kind " << kind;
        EXPECT_EQ(id_address, 5u);
        // ASSERT and not EXPECT, because the next line goes through the pointer.
        ASSERT_NE(f.SectionTable(), nullptr);
        EXPECT_EQ(f.SectionTable()->Elements(), 0);
        EXPECT_EQ(f.LoSymbolTable()->Elements(), 0);
        EXPECT_EQ(f.DynamicLoSymbolTable()->Elements(), 0);
        // Both low-level tables are empty, so the pointers are what shows that there are two of
        // them and not one table handed out twice.
        EXPECT_NE(f.LoSymbolTable(), f.DynamicLoSymbolTable());
        EXPECT_EQ(f.HiSymbolTable()->Elements(), 0);
        EXPECT_EQ(f.FileTable()->Elements(), 0);
        // True although no table has an element, where the bare file answers false: the answer
        // does not depend on a symbol count.
        EXPECT_TRUE(f.HasSymbols());
        // Each of the five tables is the file's own.
        EXPECT_EQ(f.SectionTable()->ObjFile(), &f);
        EXPECT_EQ(f.LoSymbolTable()->ObjFile(), &f);
        EXPECT_EQ(f.DynamicLoSymbolTable()->ObjFile(), &f);
        EXPECT_EQ(f.HiSymbolTable()->ObjFile(), &f);
        EXPECT_EQ(f.FileTable()->ObjFile(), &f);
    }
    // Addresses of a 64-bit default file print with 16 digits, of a 32-bit one with 8.
    CDefaultObjFile wide(2, *symbols::TableMaker());
    EXPECT_EQ(wide.FormatAddress(0x80001000u), "0x0000000080001000");
    CDefaultObjFile narrow(1, *symbols::TableMaker());
    EXPECT_EQ(narrow.FormatAddress(0x80001000u), "0x80001000");
}

// A maker of the default tables that fails to make the table of a given number (0 the first).
class FailingDefaultTableMaker : public symbols::CSymbolTables {
public:
    // The four tables asked of this maker have the numbers 0 to 3, so 4 means that none fails.
    explicit FailingDefaultTableMaker(int fail_at) : fail_at_(fail_at) {}
    std::shared_ptr<symbols::CLoSymbolTable> DefaultLoSymbolTable(CObjFile& f) const override {
        // The base class has to be named: a plain call would come back to this override and never
        // end.
        return keep("lo", symbols::CSymbolTables::DefaultLoSymbolTable(f));
    }
    std::shared_ptr<symbols::CHiSymbolTable> DefaultHiSymbolTable(CObjFile& f) const override {
        return keep("hi", symbols::CSymbolTables::DefaultHiSymbolTable(f));
    }
    std::shared_ptr<symbols::CFileTable> DefaultFileTable(CObjFile& f) const override {
        return keep("files", symbols::CSymbolTables::DefaultFileTable(f));
    }
    // Mutable because the overrides are const and still have to record what they made.
    mutable std::vector<std::string> made;
    // Weak pointers watch the tables without owning them. Shared ones would keep every table
    // alive, and the check that they are destroyed could not pass.
    mutable std::vector<std::weak_ptr<void>> alive;

private:
    template <class T>
    std::shared_ptr<T> keep(const char* what, std::shared_ptr<T> table) const {
        // The count of tables made so far is also the number of the current one. The table is
        // already built at this point; returning null lets go of it. The count does not grow on a
        // refusal, so a further request would be refused as well.
        if (static_cast<int>(made.size()) == fail_at_)
            return nullptr;
        made.push_back(what);
        alive.push_back(table);
        return table;
    }
    int fail_at_;
};

// The default file makes its tables in the order section table, low-level table, second
// low-level table, high-level table, file table; when one cannot be made, those made before are
// destroyed and the failure passes on.
TEST(CObjFile, TheDefaultFileMakesItsTablesInOrderAndDropsThemWhenOneFails) {
    // The section table is missing here because this maker has no override that records it. "lo"
    // stands twice, first for the low-level table and then for the second one.
    const std::vector<std::string> order{"lo", "lo", "hi", "files"};
    for (int fail_at = 0; fail_at <= 4; ++fail_at) {
        SCOPED_TRACE(fail_at);
        FailingDefaultTableMaker maker(fail_at);
        if (fail_at == 4) {
            // No request is refused this time, so the constructor succeeds and the record holds
            // all four names in order.
            CDefaultObjFile f(1, maker);
            EXPECT_EQ(maker.made, order);
            continue;
        }
        // A null from the maker has to end in an exception from the constructor, so that no file
        // with a missing table can come out of it.
        EXPECT_THROW(CDefaultObjFile(1, maker), ObjFile::internal_processing_error);
        // With fail_at 2 the record is "lo", "lo": the refused high-level table is not in it, and
        // the file table was never asked for.
        EXPECT_EQ(maker.made, std::vector<std::string>(order.begin(), order.begin() + fail_at));
        // Leaving the constructor by an exception destroys the members built so far. A table still
        // owned anywhere would keep its weak pointer from expiring.
        for (const std::weak_ptr<void>& table : maker.alive)
            EXPECT_TRUE(table.expired());
    }
}

TEST(CObjFile, ProgressObjectIsNeverNull) {
    class Counting : public CBrenmoorProgress {
    public:
        int CurrentPhase() override { return 0; }
        int PhaseTotal() override { return 0; }
        // Answers false, the opposite of the dummy object, though no load runs here that it could
        // cancel.
        bool Step(int, int, std::int64_t, std::int64_t, int) override { return false; }
    } counting;
    BareObjFile f;
    EXPECT_EQ(f.ProgressObject(), DummyBrenmoorProgress());
    f.SetProgress(&counting);
    EXPECT_EQ(f.ProgressObject(), &counting);
    // Null is accepted and means going back to the dummy, so callers can use ProgressObject()
    // without testing it.
    f.SetProgress(nullptr);
    EXPECT_EQ(f.ProgressObject(), DummyBrenmoorProgress());
    // The dummy has to answer true: a false from Step cancels the load, and a file that was given
    // no progress object would never finish loading.
    EXPECT_TRUE(DummyBrenmoorProgress()->Step(47400, 47401, 1, 10, 0));
    EXPECT_EQ(DummyBrenmoorProgress()->CurrentPhase(), 0);
    EXPECT_EQ(DummyBrenmoorProgress()->PhaseTotal(), 0);
}

TEST(CObjFile, SettingsFollowTheOperatingMode) {
    struct Case {
        int mode;
        bool load_macros, no_source, suppress_all, suppress_after_first;
    };
    // After SetNoLoadMacros, SetNoSource and SetSuppressAllWarnings, with the
    // suppress-after-first flag left clear.
    const Case cases[] = {
        {0, true, false, false, true},
        {1, false, true, true, false},
        {2, true, false, false, false},
    };
    for (const Case& c : cases) {
        BareObjFile f;
        // These three settings take effect in mode 1 alone. In modes 0 and 2 macros are still
        // loaded, NoSource stays false and warnings are not all suppressed, although the same
        // setters ran.
        f.SetNoLoadMacros();
        f.SetNoSource();
        f.SetSuppressAllWarnings();
        // The mode is set after the settings and still decides the answers, so callers need not
        // choose the mode first.
        f.SetOperatingMode(c.mode);
        EXPECT_EQ(f.OperatingMode(), c.mode);
        EXPECT_EQ(f.LoadMacros(), c.load_macros) << c.mode;
        EXPECT_EQ(f.NoSource(), c.no_source) << c.mode;
        EXPECT_EQ(f.EffectiveSuppressAllWarnings(), c.suppress_all) << c.mode;
        EXPECT_EQ(f.EffectiveSuppressAfterFirstWarning(), c.suppress_after_first) << c.mode;
        // Once the flag is set, each mode suppresses after the first warning. Without it mode 0
        // does so on its own, while modes 1 and 2 do not.
        f.SetSuppressAfterFirstWarning();
        EXPECT_TRUE(f.EffectiveSuppressAfterFirstWarning()) << c.mode;
    }
}

TEST(CObjFile, SymbolMapOffsetDecidesTheSymbolMapFlag) {
    BareObjFile f;
    // An offset of 0 turns the flag on. Any other offset is kept for SymbolMapOffset and turns the
    // flag off; using the same file for both calls shows that 0x40 clears a flag that was already
    // set.
    f.SetDisplaySymbolMap(0);
    EXPECT_TRUE(f.DisplaySymbolMap());
    EXPECT_EQ(f.SymbolMapOffset(), 0u);
    f.SetDisplaySymbolMap(0x40);
    EXPECT_FALSE(f.DisplaySymbolMap());
    EXPECT_EQ(f.SymbolMapOffset(), 0x40u);
}

TEST(CObjFile, EachSetterSetsItsOwnGetter) {
    using Set = void (*)(CObjFile&);
    using Get = bool (*)(CObjFile&);
    // Function pointers are enough because the lambdas capture nothing. Each takes its file as an
    // argument, so a pair can be run on any number of files.
    struct Case {
        const char* name;
        Set set;
        Get get;
    };
    // A new row needs a getter that answers false on a new file, because the loop below also asks
    // it after every other row's setter has run. A flag that starts out true, such as
    // DisplayAllSymbolsDIEMap, does not fit in this table.
    const Case cases[] = {
        {"ElfHeader", [](CObjFile& f) { f.SetDisplayElfHeader(); },
         [](CObjFile& f) { return f.DisplayElfHeader(); }},
        {"RawSymbolTable", [](CObjFile& f) { f.SetDisplayRawSymbolTable(); },
         [](CObjFile& f) { return f.DisplayRawSymbolTable(); }},
        {"RawSectionTable", [](CObjFile& f) { f.SetDisplayRawSectionTable(); },
         [](CObjFile& f) { return f.DisplayRawSectionTable(); }},
        {"ScopeMap", [](CObjFile& f) { f.SetDisplayScopeMap(); },
         [](CObjFile& f) { return f.DisplayScopeMap(); }},
        {"SymbolDIEMap", [](CObjFile& f) { f.SetDisplaySymbolDIEMap(8, true); },
         [](CObjFile& f) { return f.DisplaySymbolDIEMap(); }},
        {"SymbolDIEMapList",
         [](CObjFile& f) { f.SetDisplaySymbolDIEMap(std::vector<std::uint64_t>{8}, true); },
         [](CObjFile& f) { return f.DisplaySymbolDIEMap(); }},
        {"Elements", [](CObjFile& f) { f.SetDisplayElements(); },
         [](CObjFile& f) { return f.DisplayElements(); }},
        {"TempSAddrScope", [](CObjFile& f) { f.SetDisplayTempSAddrScope(); },
         [](CObjFile& f) { return f.DisplayTempSAddrScope(); }},
        {"TempAddrScope", [](CObjFile& f) { f.SetDisplayTempAddrScope(); },
         [](CObjFile& f) { return f.DisplayTempAddrScope(); }},
        {"AddrScope", [](CObjFile& f) { f.SetDisplayAddrScope(); },
         [](CObjFile& f) { return f.DisplayAddrScope(); }},
        {"TempAddrFileLine", [](CObjFile& f) { f.SetDisplayTempAddrFileLine(); },
         [](CObjFile& f) { return f.DisplayTempAddrFileLine(); }},
        {"TempAddrFileLineScope", [](CObjFile& f) { f.SetDisplayTempAddrFileLineScope(); },
         [](CObjFile& f) { return f.DisplayTempAddrFileLineScope(); }},
        {"TempScopeAddrs", [](CObjFile& f) { f.SetDisplayTempScopeAddrs(); },
         [](CObjFile& f) { return f.DisplayTempScopeAddrs(); }},
        {"ScopeAddrs", [](CObjFile& f) { f.SetDisplayScopeAddrs(); },
         [](CObjFile& f) { return f.DisplayScopeAddrs(); }},
        {"AddrFileLineScope", [](CObjFile& f) { f.SetDisplayAddrFileLineScope(); },
         [](CObjFile& f) { return f.DisplayAddrFileLineScope(); }},
        {"FileLineIndex", [](CObjFile& f) { f.SetDisplayFileLineIndex(); },
         [](CObjFile& f) { return f.DisplayFileLineIndex(); }},
        {"TempFileLineIndex", [](CObjFile& f) { f.SetDisplayTempFileLineIndex(); },
         [](CObjFile& f) { return f.DisplayTempFileLineIndex(); }},
        {"Labels", [](CObjFile& f) { f.SetDisplayLabels(); },
         [](CObjFile& f) { return f.DisplayLabels(); }},
        {"SymbolNames", [](CObjFile& f) { f.SetDisplaySymbolNames(true); },
         [](CObjFile& f) { return f.DisplaySymbolNames(); }},
        {"ProducerOverlayMap", [](CObjFile& f) { f.SetDisplayProducerOverlayMap(); },
         [](CObjFile& f) { return f.DisplayProducerOverlayMap(); }},
        {"FileMap", [](CObjFile& f) { f.SetDisplayFileMap(); },
         [](CObjFile& f) { return f.DisplayFileMap(); }},
        {"ProxyStaticMap", [](CObjFile& f) { f.SetDisplayProxyStaticMap(); },
         [](CObjFile& f) { return f.DisplayProxyStaticMap(); }},
        {"StaticProxyMap", [](CObjFile& f) { f.SetDisplayStaticProxyMap(); },
         [](CObjFile& f) { return f.DisplayStaticProxyMap(); }},
        {"NamespaceMap", [](CObjFile& f) { f.SetDisplayNamespaceMap(); },
         [](CObjFile& f) { return f.DisplayNamespaceMap(); }},
        {"FollowRefChain", [](CObjFile& f) { f.SetFollowRefChain(true); },
         [](CObjFile& f) { return f.FollowRefChain(); }},
        {"Interactive", [](CObjFile& f) { f.SetInteractive(true); },
         [](CObjFile& f) { return f.Interactive(); }},
        {"AnonymousMembersTree", [](CObjFile& f) { f.SetDisplayAnonymousMembersTree(); },
         [](CObjFile& f) { return f.DisplayAnonymousMembersTree(); }},
        {"AnonymousMembersTypeChains",
         [](CObjFile& f) { f.SetDisplayAnonymousMembersTypeChains(true); },
         [](CObjFile& f) { return f.DisplayAnonymousMembersTypeChains(); }},
        {"OneDefinitionViolations", [](CObjFile& f) { f.SetDisplayOneDefinitionViolations(); },
         [](CObjFile& f) { return f.DisplayOneDefinitionViolations(); }},
        {"DeclarationCoordinates", [](CObjFile& f) { f.SetDisplayDeclarationCoordinates(); },
         [](CObjFile& f) { return f.DisplayDeclarationCoordinates(); }},
        {"MemoryStats", [](CObjFile& f) { f.SetDisplayMemoryStats(); },
         [](CObjFile& f) { return f.DisplayMemoryStats(); }},
        {"TempMacroMap", [](CObjFile& f) { f.SetDisplayTempMacroMap(); },
         [](CObjFile& f) { return f.DisplayTempMacroMap(); }},
        {"MacroMap", [](CObjFile& f) { f.SetDisplayMacroMap(); },
         [](CObjFile& f) { return f.DisplayMacroMap(); }},
        {"FramesMap", [](CObjFile& f) { f.SetDisplayFramesMap(); },
         [](CObjFile& f) { return f.DisplayFramesMap(); }},
    };
    for (const Case& c : cases) {
        // A new file for each row: flags left by the row before would make the check of the other
        // getters fail.
        BareObjFile f;
        c.set(f);
        EXPECT_TRUE(c.get(f)) << c.name;
        // No other getter of the table moved.
        for (const Case& other : cases) {
            // rfind from position 0 can match only at the start, so this tests for a prefix. The
            // two SymbolDIEMap rows go through different overloads, one offset or a list of them,
            // but read the same getter, so each is bound to move the other.
            const bool shared = std::string(other.name).rfind("SymbolDIEMap", 0) == 0 &&
                                std::string(c.name).rfind("SymbolDIEMap", 0) == 0;
            if (&other != &c && !shared) {
                EXPECT_FALSE(other.get(f)) << c.name << " moved " << other.name;
            }
        }
    }
}

TEST(CObjFile, FormatAddressFollowsTheAddressKind) {
    BareObjFile f;
    f.kind = 2;
    // 0x123456789 has nine digits. Kind 2 pads it to 16, while kinds 1 and 0 keep the lower 32
    // bits, so the leading 1 is lost and 23456789 remains.
    EXPECT_EQ(f.FormatAddress(0x123456789ull), "0x0000000123456789");
    f.kind = 1;
    EXPECT_EQ(f.FormatAddress(0x123456789ull), "0x23456789");
    f.kind = 0;
    EXPECT_EQ(f.FormatAddress(0x123456789ull), "0x23456789");
}

TEST(CObjFile, AddressGettersClearTheUpperHalfOfThirtyTwoBitFiles) {
    BareObjFile f;
    TargetAddress at;
    EXPECT_TRUE(f.IDAddress(handles::NullSectionHandle(), at));
    // 0x1234567890 loses the 0x12 above its lower 32 bits. The clearing is done by IDAddress and
    // not by IDAddressImpl, which still hands over the whole value.
    EXPECT_EQ(at.value, 0x34567890u);
    // The address carries the file's kind with it, so its width is known without the file.
    EXPECT_EQ(at.kind, 1u);
    f.kind = 2;
    // The kind is read anew on each call: the same file with the same stored value now keeps all
    // its bits.
    EXPECT_TRUE(f.IDAddress(handles::NullSectionHandle(), at));
    EXPECT_EQ(at.value, 0x1234567890ull);
    EXPECT_EQ(at.kind, 2u);
}

TEST(CObjFile, DescriptionPrintsFamilyWidthAndByteOrder) {
    struct Case {
        ObjFileDescription d;
        const char* text;
    };
    // Sets the four fields that vary between the rows and leaves the others at their defaults.
    auto d = [](int kind, int family, int order, int ext) {
        ObjFileDescription r;
        r.address_kind = kind;
        r.family = family;
        r.byte_order = order;
        r.extensions = ext;
        return r;
    };
    // Several extension bits can be set at once, and the order in which they are tested decides
    // the name: with 0x2, 0x4 and 0x1 together 0x2 wins, and 0x4 wins over 0x1. Bit 0x8 adds a
    // suffix instead of replacing the name. An address kind of 3 or a byte order of 2 has no text,
    // but the spaces between the parts stay, so the last row ends in two of them.
    const Case cases[] = {
        {d(1, 5, 1, 0), "mips 32bit big"},
        {d(2, 5, 0, 0x8), "mips+mdmx 64bit little"},
        {d(1, 5, 0, 0x2 | 0x4 | 0x1), "micromips 32bit little"},
        {d(1, 5, 0, 0x4 | 0x1), "mips16e 32bit little"},
        {d(1, 5, 0, 0x1), "nanomips 32bit little"},
        {d(0, 0, 0, 0), "undef unknown little"},
        {d(1, 3, 1, 0), "korva 32bit big"},
        {d(1, 9, 0, 0), "custom register block 32bit little"},
        {d(3, 6, 2, 0), "i386  "},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        out << c.d;
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(CObjFile, AFileNoMultiplexerAdoptedCannotReport) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    auto mux = CObjFileMux::Create(&manager, 0, 1);
    // Passing the multiplexer to the constructor does not make the file one of its members, and no
    // later call adds it. Name and time work all the same, since they come from the raw file.
    FakeObjFile f(std::make_shared<NamedRawFile>("a.elf", 5), *mux, {});
    EXPECT_EQ(f.SimpleName(), std::string("a.elf"));
    EXPECT_EQ(f.Time(), 5);
    try {
        // The qualified call goes past any override in the fake file and runs the interface's own
        // version, which needs the multiplexer and throws when it finds none.
        f.CObjFile::StartAddressImpl();
        FAIL() << "no error";
    } catch (const ObjFile::internal_processing_error& e) {
        EXPECT_STREQ(e.what(), "CObjFileBase::ObjFileMux()");
    }
    EXPECT_THROW(f.Reporter().Warning(47018, "x", nullptr), ObjFile::internal_processing_error);
    // A bare file gets the silent reporter, which is a different object. This file's reporter
    // raises an error instead, so a warning made before adoption is not lost unnoticed.
    EXPECT_NE(&f.Reporter(), &SilentRawReporter());
}

TEST(CObjFile, ASettingMadeOnTheMultiplexerHoldsForItsMembers) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    auto mux = CObjFileMux::Create(&manager, 0, 1);
    FakeObjFile a(std::make_shared<NamedRawFile>("a.elf", 5), *mux, {});
    FakeObjFile b(std::make_shared<NamedRawFile>("b.so", 5), *mux, {});
    // Both files exist before the settings are made, so a copy taken in their constructors would
    // miss them.
    mux->SetDisplayLabels();
    mux->SetOperatingMode(1);
    mux->SetNoSource();
    for (CObjFile* f : {static_cast<CObjFile*>(&a), static_cast<CObjFile*>(&b)}) {
        EXPECT_TRUE(f->DisplayLabels());
        EXPECT_EQ(f->OperatingMode(), 1);
        EXPECT_TRUE(f->NoSource());
    }
    // It works the other way too: a setter called on one file reaches the multiplexer and through
    // it the other file. A setting therefore cannot be given to a single member.
    a.SetDisplayMacroMap();
    EXPECT_TRUE(mux->DisplayMacroMap());
    EXPECT_TRUE(b.DisplayMacroMap());
}

} // namespace
