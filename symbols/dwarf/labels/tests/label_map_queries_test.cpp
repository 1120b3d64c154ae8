// The label queries over label maps built in the test: the position rules of the symbols at an
// address, the order of functions and other symbols, the space selectors, the labels of a range
// with an entry of an overlay that is not loaded, the label after a label, the static and global
// variables, and the pruning and dump of the map.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "objfile/support/debug_output.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using dwarf_testing::ReaderFixture;
using dwarf_testing::TestReader;
using symbols::CDWARF;
using symbols::CDWARFEntry;

// A fake file with one overlay area, in which overlay 8 is loaded: overlay 7 is not.
class OverlaidLabelFile : public objfile_testing::FakeObjFile {
public:
    using FakeObjFile::FakeObjFile;
    handles::OverlayAreaHandle OverlayArea(const handles::OverlayHandle&) override {
        return handles::OverlayAreaHandle(1, 3);
    }
    using FakeObjFile::OverlayArea;
    handles::OverlayHandle GetOverlay(const handles::OverlayAreaHandle&) override {
        return handles::MakeOverlayHandle(8);
    }
};

// Space 0: a variable at 0x80000100; two functions and a variable at 0x80000200 (added in that
// order, the variable between the functions). Space 2: a function at 0x80000040.
struct LabelMapFixture : ReaderFixture {
    explicit LabelMapFixture(bool overlaid = false) {
        if (overlaid) {
            reader.reset();
            manager.SetPathOpener([](const std::string& path, CObjFileMux& m) {
                return std::shared_ptr<CObjFile>(std::make_shared<OverlaidLabelFile>(
                    std::make_shared<objfile_testing::NamedRawFile>(path, 7), m,
                    std::vector<objfile_testing::FakeSection>{
                        {".text", 0x80000000, 0x1000, objfile_testing::fake_code_section}}));
            });
            mux = CObjFileMux::Create(&manager, 1, 1);
            owner = mux->LoadProgram("/work/overlaid.elf", true, true, false, nullptr).second;
            file = mux->PrimaryFile();
            reader = std::make_unique<TestReader>(file);
        }
        unit = Add(0x0b, CDWARFEntry::ek_src_file, symbols::kNoEntry, "labels.c").index;
        low_var = Label(0x20, CDWARFEntry::ek_var, "low_var", 0, 0x80000100);
        first_function = Label(0x30, CDWARFEntry::ek_func, "first", 0, 0x80000200);
        high_var = Label(0x40, CDWARFEntry::ek_var, "high_var", 0, 0x80000200);
        second_function = Label(0x50, CDWARFEntry::ek_func, "second", 0, 0x80000200);
        other_space = Label(0x60, CDWARFEntry::ek_func, "other", 2, 0x80000040);
        Enter();
    }
    ~LabelMapFixture() { context.reset(); }
    // The first function's debug information put in overlay 7, which its area has not loaded.
    void OverlayTheFirstFunction() {
        symbols::OverlayPlacement overlaid;
        overlaid.area = 3;
        overlaid.overlay = 7;
        reader->OffsetSteps().Set(0x30, overlaid);
        reader->OffsetSteps().Set(0x31, symbols::OverlayPlacement());
    }
    std::uint32_t Label(std::uint32_t offset, int kind, const char* name, int space,
                        std::uint64_t address) {
        CDWARFEntry& e = Add(offset, kind, unit, name);
        e.value = address;
        e.value_kind = CDWARFEntry::vk_av;
        e.address_space = static_cast<std::int8_t>(space);
        Labels()[space][address].Insert(e.index);
        return e.index;
    }
    // Queries reach the reader through the multiplexer's forwarding context.
    void Enter() { context = std::make_unique<CObjFileMuxContext>(*mux, "LabelMapQueries"); }
    symbols::SymbolAddressMap& Labels() { return reader->ProcessingTables().addresses; }
    std::vector<std::string> Names(const CDWARF::SymDeque& symbols) {
        std::vector<std::string> names;
        for (const auto& h : symbols)
            names.push_back(At(CDWARF::EntryNumberOf(h.Index())).name);
        return names;
    }
    std::vector<std::string> At(std::uint64_t address, int position, int space = 0) {
        CDWARF::SymDeque out;
        const int added = reader->LabelsImpl(address, position, out, space);
        EXPECT_EQ(added, static_cast<int>(out.size()));
        return Names(out);
    }
    using ReaderFixture::At;

    std::unique_ptr<CObjFileMuxContext> context;
    std::uint32_t unit = 0, low_var = 0, first_function = 0, high_var = 0, second_function = 0,
                  other_space = 0;
};

using Names = std::vector<std::string>;

TEST(LabelMapQueries, ThePositionChoosesTheAddress) {
    LabelMapFixture f;
    const Names at_high = {"second", "first", "high_var"};
    const struct {
        const char* what;
        std::uint64_t address;
        int position;
        Names expected;
    } cases[] = {
        {"at or after, above every label: the highest", 0x90000000, 0, at_high},
        {"at or before, above every label: the highest", 0x90000000, 1, at_high},
        {"exactly, above every label", 0x90000000, 2, {}},
        {"strictly at or after, above every label", 0x90000000, 3, {}},
        {"at or before, below every label", 0x80000000, 1, {}},
        {"at or after, below every label: the lowest", 0x80000000, 0, {"low_var"}},
        {"at or before, between", 0x80000180, 1, {"low_var"}},
        {"exactly, between", 0x80000180, 2, {}},
        {"at or after, between", 0x80000180, 0, at_high},
        {"strictly at or after, between", 0x80000180, 3, at_high},
        {"exactly, at a label", 0x80000100, 2, {"low_var"}},
        {"at or before, at a label", 0x80000200, 1, at_high},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.At(c.address, c.position), c.expected);
    }
}

TEST(LabelMapQueries, FunctionsComeFirstTheLaterAddedFirstAndOtherSymbolsAfterThem) {
    LabelMapFixture f;
    CDWARF::SymDeque out;
    // What is there already stays between the functions and the other symbols.
    out.push_back(handles::NullHiSymHandle());
    EXPECT_EQ(f.reader->LabelsImpl(0x80000200, 2, out, 0), 3);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(f.reader->Kind(out[0]), CDWARF::sk_func);
    EXPECT_EQ(f.reader->Kind(out[1]), CDWARF::sk_func);
    EXPECT_EQ(out[2], handles::NullHiSymHandle());
    EXPECT_EQ(f.reader->Kind(out[3]), CDWARF::sk_var);
    out.erase(out.begin() + 2);
    EXPECT_EQ(f.Names(out), (Names{"second", "first", "high_var"}));
}

TEST(LabelMapQueries, SpaceSelectors) {
    LabelMapFixture f;
    const struct {
        const char* what;
        int space;
        Names expected;
    } cases[] = {
        {"no space", -1, {}},
        // Space 0 first, then space 2, whose function goes to the front.
        {"every space, in ascending order", -2, {"other", "low_var"}},
        {"space 2", 2, {"other"}},
        {"a space without labels", 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // At or after 0x80000000: space 0's lowest label, space 2's only one.
        EXPECT_EQ(f.At(0x80000000, 0, c.space), c.expected);
    }
}

TEST(LabelMapQueries, TheGlobalLookUpLeavesOutSymbolsOfOverlaysNotLoaded) {
    LabelMapFixture f(true);
    f.OverlayTheFirstFunction();
    for (const std::uint32_t n : {f.first_function, f.second_function}) {
        f.At(n).scope_kind = CDWARFEntry::sk_global;
        f.reader->Names().Add(f.At(n).name, n, true);
    }
    const struct {
        const char* name;
        int found;
    } cases[] = {{"first", 0}, {"second", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDWARF::ScopedSymbols found;
        EXPECT_EQ(f.reader->LookUpScopedSymbols(handles::GlobalScopeHandle(), c.name, found, -2),
                  c.found);
        // Every scope still finds it: the look-up there does not ask for the overlay.
        found.clear();
        EXPECT_EQ(f.reader->LookUpScopedSymbols(handles::AllScopesHandle(), c.name, found, -2), 1);
    }
}

TEST(LabelMapQueries, ARangeGivesOneLabelPerAddressSkippingEntriesOfOverlaysNotLoaded) {
    LabelMapFixture f(true);
    f.OverlayTheFirstFunction();
    ASSERT_FALSE(f.reader->InActiveOverlay(f.At(f.first_function)));
    ASSERT_TRUE(f.reader->InActiveOverlay(f.At(f.high_var)));

    CDWARF::LabelEntries one;
    EXPECT_EQ(f.reader->LabelsImpl(0x80000200, 0x80000200, one, 0), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first.value, 0x80000200u);
    EXPECT_EQ(one[0].first.space, 0u);
    EXPECT_EQ(one[0].first.flag, 0u);
    EXPECT_EQ(one[0].first.kind, TargetAddress::kind_32);
    EXPECT_EQ(CDWARF::EntryNumberOf(one[0].second.Index()), f.high_var);
    // The symbols at the address leave the function out too.
    EXPECT_EQ(f.At(0x80000200, 2), (Names{"second", "high_var"}));

    const struct {
        const char* what;
        std::uint64_t start, end;
        int space;
        std::vector<std::uint64_t> addresses;
    } cases[] = {
        {"both addresses, the end included", 0x80000100, 0x80000200, 0, {0x80000100, 0x80000200}},
        {"from between", 0x80000101, 0x80000200, 0, {0x80000200}},
        {"up to just before the second", 0x80000000, 0x800001ff, 0, {0x80000100}},
        {"every space", 0, ~std::uint64_t(0), -2, {0x80000100, 0x80000200, 0x80000040}},
        {"no space", 0, ~std::uint64_t(0), -1, {}},
        {"a space without labels", 0, ~std::uint64_t(0), 9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDWARF::LabelEntries out;
        EXPECT_EQ(f.reader->LabelsImpl(c.start, c.end, out, c.space),
                  static_cast<int>(c.addresses.size()));
        std::vector<std::uint64_t> addresses;
        for (const auto& [where, symbol] : out)
            addresses.push_back(where.value);
        EXPECT_EQ(addresses, c.addresses);
    }
}

TEST(LabelMapQueries, NextLabelIsTheFirstSymbolOfTheNextAddressOfTheSpace) {
    LabelMapFixture f;
    const auto handle = [&](std::uint32_t entry) {
        return f.reader->MakeHiSymHandle(*f.mux, &f.At(entry));
    };
    // An address whose list is empty is passed over.
    f.Labels()[0][0x80000180];
    EXPECT_EQ(f.reader->NextLabel(handle(f.low_var)), handle(f.first_function));
    EXPECT_EQ(f.reader->NextLabel(handle(f.high_var)), handles::NullHiSymHandle());
    EXPECT_EQ(f.reader->NextLabel(handle(f.other_space)), handles::NullHiSymHandle());
    // A label whose address is not in the map, and one of a space without labels.
    CDWARFEntry& moved = f.At(f.low_var);
    moved.value = 0x80000104;
    EXPECT_EQ(f.reader->NextLabel(handle(f.low_var)), handles::NullHiSymHandle());
    moved.value = 0x80000100;
    moved.address_space = 4;
    EXPECT_EQ(f.reader->NextLabel(handle(f.low_var)), handles::NullHiSymHandle());
    EXPECT_EQ(f.reader->NextLabel(handles::NullHiSymHandle()), handles::NullHiSymHandle());
}

TEST(LabelMapQueries, StaticAndGlobalVariablesAreTheVariablesOfSpaceZeroByAddress) {
    LabelMapFixture f;
    // A variable of another space, and an entry number that names no entry.
    f.Label(0x70, CDWARFEntry::ek_var, "far", 2, 0x80000010);
    f.Labels()[0][0x80000300].Insert(999);
    EXPECT_EQ(f.Names(f.reader->AllStaticGlobalVariables()), (Names{"low_var", "high_var"}));

    // Without labels in space 0 an empty map for it is made, which the queries then find.
    f.Labels().erase(0);
    EXPECT_TRUE(f.reader->AllStaticGlobalVariables().empty());
    ASSERT_EQ(f.Labels().count(0), 1u);
    EXPECT_TRUE(f.Labels()[0].empty());
    EXPECT_EQ(f.At(0x80000000, 0), Names{});
}

TEST(LabelMapQueries, InitLabelMapDropsTheAddressesOutsideTheSectionsAndTheSpacesLeftEmpty) {
    LabelMapFixture f;
    // The file has one section, .text at 0x80000000 of 0x1000 bytes.
    f.Label(0x70, CDWARFEntry::ek_var, "beyond", 0, 0x80001000);
    f.Label(0x80, CDWARFEntry::ek_var, "stray", 3, 0x10);
    f.Label(0x90, CDWARFEntry::ek_var, "negative", -3, 0x10);
    ASSERT_TRUE(f.reader->CDWARF::InitLabelMap());
    std::vector<int> spaces;
    for (const auto& [space, addresses] : f.Labels())
        spaces.push_back(space);
    // A negative space is not looked at.
    EXPECT_EQ(spaces, (std::vector<int>{-3, 0, 2}));
    std::vector<std::uint64_t> zero;
    for (const auto& [address, numbers] : f.Labels()[0])
        zero.push_back(address);
    EXPECT_EQ(zero, (std::vector<std::uint64_t>{0x80000100, 0x80000200}));
}

TEST(LabelMapQueries, TheDumpIsWrittenOnceInTheDiagnosticModeWithTheLabelDisplayOn) {
    LabelMapFixture f;
    std::ostringstream out;
    f.reader->DumpLabelMap(out, true);
    EXPECT_EQ(out.str(), "");
    f.file->SetDisplayLabels();
    f.reader->DumpLabelMap(out, true);
    EXPECT_EQ(out.str(), "") << "outside the diagnostic mode";
    f.file->SetOperatingMode(1);
    // The load completion dumps the map on the debug stream.
    std::ostringstream debug;
    std::ostream* previous = ObjFileDebug::SetDebugStream(&debug);
    f.reader->CDWARF::InitLabelMap();
    ObjFileDebug::SetDebugStream(previous);
    const std::string text = debug.str();
    // Each space by its dump name; one the printer does not name shows none.
    EXPECT_EQ(text.find("Address space: Ram      \n\n       Label -> Symbol\n     0:80000100  "),
              0u)
        << text;
    EXPECT_NE(text.find("\n     1:80000200  "), std::string::npos) << text;
    // The later symbols of an address stand under the first, fifteen blanks in.
    EXPECT_NE(text.find("\n" + std::string(15, ' ') + "  "), std::string::npos) << text;
    EXPECT_NE(text.find("Address space: \n\n       Label -> Symbol\n     0:80000040  "),
              std::string::npos)
        << text;
    // Once only, unless forced.
    f.reader->DumpLabelMap(out, false);
    EXPECT_EQ(out.str(), "");
    f.reader->DumpLabelMap(out, true);
    EXPECT_EQ(out.str(), text);
}

} // namespace
