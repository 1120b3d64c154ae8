#include "objfile/elf/elf_overlays.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/scratch_directory.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"
#include "symbols/symbol_table_maker.h"

#ifdef XQ_ELF_SAMPLES

namespace {

using handles::OverlayAreaHandle;
using handles::OverlayHandle;

constexpr std::uint64_t bad = ~std::uint64_t(0);
constexpr std::uint64_t any = 0x80000000u;
const std::string sample = std::string(XQ_ELF_SAMPLES) + "/tiny_mips-linux-gnu.elf";

// The sample program of the 32-bit big-endian MIPS compiler, loaded into a multiplexer. Its
// sections 3 (.text, 0x4000f0-0x400140), 4 (.rodata, to 0x400150) and 5 (.data, to 0x400160)
// stand for the overlays.
struct Loaded {
    explicit Loaded(bool overlay_support = true) : mux(CObjFileMux::Create(&manager, 0, 2)) {
        CObjFile* f = nullptr;
        if (overlay_support) {
            const std::string text = test_support::file_contents(sample);
            auto raw = std::make_shared<CRawFileFromImageArray>(
                std::make_shared<RawFileBytes>(text.begin(), text.end()));
            owner = mux->LoadRawFile(raw, 0).second;
            f = owner != 0 ? mux->FileOfOwner(owner) : nullptr;
        } else {
            owner = mux->LoadProgram(sample, true, false, false, nullptr).second;
            f = owner != 0 ? mux->FileOfOwner(owner) : nullptr;
        }
        file = f != nullptr ? f->AsELFObj() : nullptr;
        if (file == nullptr) {
            ADD_FAILURE() << "the sample did not load: " << sample;
            return;
        }
        table = dynamic_cast<CELFSectionTable*>(file->SectionTable());
        // The layout analysis has run on the sample (which has no overlays); the tests make
        // their own models, over records without links and with nothing selectable yet.
        EXPECT_TRUE(model().OverlayMapBuilt());
        EXPECT_FALSE(file->HasOverlays());
        for (std::int32_t i = 0; table != nullptr && i < table->SectionInfoCount(); ++i) {
            entry(static_cast<std::uint64_t>(i)).SetProgramLink(0);
            entry(static_cast<std::uint64_t>(i)).SetSectionLink(0);
        }
        model().ValidOverlays().clear();
        model().SectionsOutsideOverlays().clear();
    }

    CELFOverlays& model() { return file->OverlayModel(); }
    ISectionInfo& entry(std::uint64_t i) { return *table->SectionInfoAt(i); }

    // Fills the model the way the overlay-map builder does: one area per list of first
    // entries, each overlay spanning its first entry's addresses.
    void
    fill(const std::vector<
         std::pair<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint32_t>>>& areas) {
        std::uint64_t number = 0;
        for (const auto& area : areas) {
            std::int64_t at = -1;
            for (std::uint32_t section : area.second) {
                ELFOverlayRecord record = model().InitOverlayRecord(section);
                const ISectionInfo& e = entry(section);
                record.start = e.Addr();
                record.end = e.Addr() + e.MemorySize();
                model().AddOverlayToArea(number++, at);
                model().Areas().at(static_cast<std::size_t>(at)).overlays.push_back(record);
            }
            ELFOverlayArea& a = model().Areas().at(static_cast<std::size_t>(at));
            a.start = area.first.first;
            a.end = area.first.second;
        }
    }
    // Area 0 [0x4000f0, 0x400150) with overlays 0 (.text) and 1 (.rodata), area 1
    // [0x400150, 0x400160) with overlay 2 (.data).
    void fill_standard() { fill({{{0x4000f0, 0x400150}, {3, 4}}, {{0x400150, 0x400160}, {5}}}); }

    std::uint64_t area_of(std::uint64_t address) {
        return file->OverlayArea(TargetAddress(address, 2)).Index();
    }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    std::uint32_t owner = 0;
    CELFObj* file = nullptr;
    CELFSectionTable* table = nullptr;
};

TEST(ELFOverlaysModel, FileWithoutOverlaysAnswersNoneForEveryHandle) {
    Loaded l;
    ASSERT_NE(l.file, nullptr);
    EXPECT_FALSE(l.file->HasOverlays());
    std::vector<OverlayAreaHandle> areas;
    EXPECT_EQ(l.file->OverlayAreas(areas), 0);
    EXPECT_TRUE(areas.empty());
    for (const OverlayHandle& h : {handles::NullOverlayHandle(), handles::AnyOverlayHandle(),
                                   OverlayHandle(l.owner, 0), OverlayHandle(l.owner, 7)}) {
        EXPECT_EQ(l.file->OverlayID(h), -1) << h;
        EXPECT_STREQ(l.file->OverlayName(h), "") << h;
        EXPECT_EQ(l.file->StartAddrImpl(h), bad) << h;
    }
    EXPECT_EQ(l.file->SetOverlay(OverlayAreaHandle(l.owner, 0), OverlayHandle(l.owner, 0)),
              handles::NullOverlayHandle());
    EXPECT_EQ(l.area_of(0x400100), any);
    EXPECT_EQ(l.model().SetOverlayIdentity(0, "x"), std::make_pair(bad, bad));
}

TEST(ELFOverlaysModel, AreasOverlaysAndTheirHandles) {
    Loaded l;
    ASSERT_NE(l.file, nullptr);
    l.fill_standard();
    ASSERT_TRUE(l.file->HasOverlays());
    std::vector<OverlayAreaHandle> areas;
    ASSERT_EQ(l.file->OverlayAreas(areas), 2);
    EXPECT_EQ(areas, (std::vector<OverlayAreaHandle>{OverlayAreaHandle(l.owner, 0),
                                                     OverlayAreaHandle(l.owner, 1)}));
    // The builder's ranges: area 0 holds overlays 0 and 1, area 1 overlay 2.
    EXPECT_EQ(l.model().Areas()[0].first, 0u);
    EXPECT_EQ(l.model().Areas()[0].last, 1u);
    EXPECT_EQ(l.model().Areas()[1].first, 2u);
    EXPECT_EQ(l.model().Areas()[1].last, 2u);

    std::vector<OverlayHandle> overlays;
    EXPECT_EQ(l.file->Overlays(areas[0], overlays), 2);
    EXPECT_EQ(l.file->Overlays(areas[1], overlays), 1);
    EXPECT_EQ(overlays,
              (std::vector<OverlayHandle>{OverlayHandle(l.owner, 0), OverlayHandle(l.owner, 1),
                                          OverlayHandle(l.owner, 2)}));
    EXPECT_EQ(l.file->Overlays(handles::AnyOverlayAreaHandle(), overlays), 0);
    EXPECT_EQ(l.model().OverlayHandlesOf({2, any, bad}),
              (std::vector<OverlayHandle>{OverlayHandle(l.owner, 2), handles::AnyOverlayHandle(),
                                          handles::NullOverlayHandle()}));

    const struct {
        std::uint64_t index;
        bool bad_overlay;
        bool bad_area;
    } cases[] = {{0, false, false},
                 {1, false, false},
                 {2, false, true},
                 {3, true, true},
                 {any, false, false},
                 {bad, true, true},
                 {0x100000000ull, true, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(l.file->IsABadOverlayHandle(OverlayHandle(l.owner, c.index)), c.bad_overlay)
            << c.index;
        EXPECT_EQ(l.file->IsABadOverlayAreaHandle(OverlayAreaHandle(l.owner, c.index)), c.bad_area)
            << c.index;
    }
    EXPECT_EQ(l.file->OverlayArea(OverlayHandle(l.owner, 2)), OverlayAreaHandle(l.owner, 1));
    EXPECT_EQ(l.file->OverlayArea(handles::AnyOverlayHandle()), handles::AnyOverlayAreaHandle());
    EXPECT_EQ(l.file->GetOverlayHandle(areas[0], 1), OverlayHandle(l.owner, 1));
    EXPECT_EQ(l.file->GetOverlayHandle(handles::AnyOverlayAreaHandle(), 1),
              handles::AnyOverlayHandle());
    EXPECT_EQ(l.file->GetOverlayHandle(OverlayAreaHandle(l.owner, 2), 1),
              handles::NullOverlayHandle());

    EXPECT_EQ(l.file->StartAddrImpl(areas[1]), 0x400150u);
    EXPECT_EQ(l.file->EndAddrImpl(areas[1]), 0x400160u);
    EXPECT_EQ(l.file->StartAddrImpl(handles::AnyOverlayAreaHandle()), 0u);
    EXPECT_EQ(l.file->StartAddrImpl(OverlayHandle(l.owner, 1)), 0x400140u);
    EXPECT_EQ(l.file->EndAddrImpl(OverlayHandle(l.owner, 1)), 0x400150u);
    EXPECT_EQ(l.file->StartAddrImpl(handles::AnyOverlayHandle()), bad);
}

TEST(ELFOverlaysModel, SelectionNeedsAResetAndStaysInsideItsArea) {
    Loaded l;
    ASSERT_NE(l.file, nullptr);
    l.fill_standard();
    const OverlayAreaHandle area0(l.owner, 0);
    const OverlayHandle ov0(l.owner, 0), ov1(l.owner, 1), ov2(l.owner, 2);
    // Until the reset the selected set is empty and nothing is accepted.
    EXPECT_EQ(l.file->SetOverlay(area0, ov1), handles::NullOverlayHandle());
    EXPECT_TRUE(l.file->IsABadOverlayHandle(l.file->GetOverlay(area0)));
    EXPECT_FALSE(l.model().IsOverlaySelected(1));

    l.file->ResetOverlays();
    EXPECT_TRUE(l.model().IsOverlaySelected(any));
    EXPECT_EQ(l.file->SetOverlay(area0, handles::AnyOverlayHandle()), handles::NullOverlayHandle());
    EXPECT_EQ(l.file->GetOverlay(area0), handles::AnyOverlayHandle());
    EXPECT_EQ(l.file->SetOverlay(area0, ov1), handles::AnyOverlayHandle());
    EXPECT_EQ(l.file->GetOverlay(area0), ov1);
    EXPECT_EQ(l.file->SetOverlay(area0, ov1), ov1);
    EXPECT_TRUE(l.model().IsOverlaySelected(1));
    EXPECT_EQ(l.file->SetOverlay(area0, ov0), ov1);
    EXPECT_TRUE(l.model().IsOverlaySelected(0));
    EXPECT_FALSE(l.model().IsOverlaySelected(1));
    EXPECT_EQ(l.model().CurrentOverlayOfArea(0), 0u);
    // An overlay of another area changes nothing.
    EXPECT_EQ(l.file->SetOverlay(area0, ov2), handles::NullOverlayHandle());
    EXPECT_EQ(l.file->GetOverlay(area0), ov0);
    EXPECT_FALSE(l.model().IsOverlaySelected(2));
    EXPECT_EQ(l.file->SetOverlay(handles::AnyOverlayAreaHandle(), ov0),
              handles::NullOverlayHandle());

    l.file->ResetOverlays();
    EXPECT_TRUE(l.file->IsABadOverlayHandle(l.file->GetOverlay(area0)));
    EXPECT_FALSE(l.model().IsOverlaySelected(0));
}

TEST(ELFOverlaysModel, OverlaySupportOffSelectsTheAnyOverlay) {
    Loaded l(false);
    ASSERT_NE(l.file, nullptr);
    ASSERT_FALSE(l.mux->LoadOptions().overlays);
    l.fill_standard();
    l.file->ResetOverlays();
    const OverlayAreaHandle area0(l.owner, 0);
    EXPECT_EQ(l.file->SetOverlay(area0, OverlayHandle(l.owner, 1)), handles::AnyOverlayHandle());
    EXPECT_EQ(l.model().CurrentOverlayOfArea(0), bad);
    EXPECT_EQ(l.file->GetOverlay(area0), handles::AnyOverlayHandle());
    EXPECT_EQ(l.area_of(0x400100), any);
    EXPECT_TRUE(l.model().IsOverlaySelected(any));
    EXPECT_TRUE(l.model().IsOverlaySelected(0x180000000ull));
    EXPECT_FALSE(l.model().IsOverlaySelected(1));
}

TEST(ELFOverlaysModel, NamesComeFromTheDebugInformation) {
    Loaded l;
    ASSERT_NE(l.file, nullptr);
    l.fill_standard();
    EXPECT_EQ(l.model().SetOverlayIdentity(3, "past the end"), std::make_pair(bad, bad));
    EXPECT_EQ(l.model().SetOverlayIdentity(-1, "none"), std::make_pair(any, any));
    EXPECT_STREQ(l.file->OverlayName(OverlayHandle(l.owner, 1)), "<bad overlay>");
    EXPECT_EQ(l.model().SetOverlayIdentity(1, "ovl_one"),
              std::make_pair(std::uint64_t(0), std::uint64_t(1)));
    EXPECT_EQ(l.model().SetOverlayIdentity(2, "ovl_two"),
              std::make_pair(std::uint64_t(1), std::uint64_t(2)));
    EXPECT_EQ(l.file->OverlayID(OverlayHandle(l.owner, 1)), 1);
    EXPECT_EQ(l.file->OverlayID(OverlayHandle(l.owner, 0)), -1);
    EXPECT_STREQ(l.file->OverlayName(OverlayHandle(l.owner, 1)), "ovl_one");
    EXPECT_STREQ(l.file->OverlayName(OverlayHandle(l.owner, 2)), "ovl_two");
    EXPECT_STREQ(l.file->OverlayName(handles::AnyOverlayHandle()), "");

    // A name that fills a chunk exactly, one longer than any chunk, and a short one after both.
    const std::string fits(487, 'f'), whole(600, 'w');
    ASSERT_EQ(l.model().SetOverlayIdentity(0, fits).second, 0u);
    EXPECT_EQ(l.file->OverlayName(OverlayHandle(l.owner, 0)), fits);
    ASSERT_EQ(l.model().SetOverlayIdentity(1, whole).second, 1u);
    ASSERT_EQ(l.model().SetOverlayIdentity(2, "after").second, 2u);
    EXPECT_EQ(l.file->OverlayName(OverlayHandle(l.owner, 0)), fits);
    EXPECT_EQ(l.file->OverlayName(OverlayHandle(l.owner, 1)), whole);
    EXPECT_STREQ(l.file->OverlayName(OverlayHandle(l.owner, 2)), "after");
}

TEST(ELFOverlaysModel, CheckBeforeDebugInformationWarnsAndAborts) {
    Loaded l;
    ASSERT_NE(l.file, nullptr);
    l.fill_standard();
    auto warnings = [&]() {
        std::vector<int> numbers;
        for (const ObjFileWarning& w : l.mux->Warnings())
            numbers.push_back(w.number);
        l.mux->ClearWarnings();
        return numbers;
    };
    l.model().CheckOverlays();
    EXPECT_EQ(warnings(), (std::vector<int>{47624, 47624, 47624}));
    l.model().SetOverlayIdentity(0, "a");
    l.model().SetOverlayIdentity(2, "c");
    l.model().CheckOverlays();
    EXPECT_EQ(warnings(), (std::vector<int>{47624}));
    EXPECT_EQ(l.mux->ErrorNumber(), 0);

    // A record the builder placed without giving it a number: overlay 3 is past the map.
    l.model().Areas()[1].overlays.push_back(l.model().InitOverlayRecord(6));
    try {
        l.model().CheckOverlays();
        ADD_FAILURE() << "the check went on past a bad overlay";
    } catch (const ObjFile::processing_aborted& e) {
        EXPECT_EQ(e.file, l.file);
    }
    EXPECT_EQ(l.mux->ErrorNumber(), 47060);
    EXPECT_EQ(l.mux->ProcessingStatus(), 1);
}

TEST(ELFOverlaysWalks, AreaOfAddressFollowsTheSegmentLinks) {
    Loaded l;
    ASSERT_NE(l.file, nullptr);
    // Area 0 spans all three sections; area 1 only .data.
    l.fill({{{0x4000f0, 0x400200}, {3, 4}}, {{0x400150, 0x400160}, {5}}});
    const struct {
        std::uint64_t address;
        std::uint64_t area;
    } unlinked[] = {{0x4000f0, 0},   {0x40013f, 0},   {0x400140, 0},  {0x400155, 1},
                    {0x400160, any}, {0x400180, any}, {0x4000ef, any}};
    for (const auto& c : unlinked)
        EXPECT_EQ(l.area_of(c.address), c.area) << std::hex << c.address;
    // Chained from .rodata, .data answers area 0.
    l.entry(4).SetProgramLink(5);
    EXPECT_EQ(l.area_of(0x400155), 0u);
    // A loop, a link past the table and a negative link end the walk.
    for (std::int32_t link : {4, 3, 9999, -1}) {
        l.entry(5).SetProgramLink(link);
        EXPECT_EQ(l.area_of(0x400180), any) << link;
        EXPECT_EQ(l.area_of(0x400155), 0u) << link;
    }
    // An overlay whose first entry lies outside the table matches nothing.
    l.model().Areas()[0].overlays[0].section = 5000;
    EXPECT_EQ(l.area_of(0x400100), any);
}

TEST(ELFOverlaysWalks, SectionsOfOverlayFollowTheSectionLinks) {
    Loaded l;
    ASSERT_NE(l.file, nullptr);
    const std::uint64_t first_segment = static_cast<std::uint64_t>(l.table->HeaderSectionCount());
    const std::uint32_t load = static_cast<std::uint32_t>(first_segment + 2);
    const std::uint32_t reginfo = static_cast<std::uint32_t>(first_segment + 1);
    ASSERT_EQ(l.entry(load).Addr(), 0x4000b8u);
    // Overlays 0 and 1 start at the LOAD and REGINFO segments, overlay 2 at section 6.
    l.fill({{{0x4000b8, 0x400160}, {load, reginfo}}, {{0, 0x1000}, {6}}});
    l.entry(load).SetSectionLink(3);
    l.entry(3).SetSectionLink(4);
    l.entry(reginfo).SetSectionLink(5);
    l.entry(3).SetOverlayID(0);
    l.entry(4).SetOverlayID(1);
    l.entry(5).SetOverlayID(1);
    l.model().SectionsOutsideOverlays() = {1, 2};
    const struct {
        std::uint64_t overlay;
        std::set<std::uint64_t> sections;
    } cases[] = {{0, {3}}, {1, {4, 5}}, {2, {}}, {3, {}}, {bad, {}}, {any, {1, 2}}};
    for (const auto& c : cases) {
        std::set<std::uint64_t> found;
        EXPECT_EQ(l.model().SectionsOfOverlay(c.overlay, found), c.sections.size()) << c.overlay;
        EXPECT_EQ(found, c.sections) << c.overlay;
        EXPECT_EQ(l.model().SectionsOfOverlay(c.overlay, found), 0u) << c.overlay;
    }
    // Section links that loop or leave the table end the walk with what was found.
    for (std::int32_t link : {3, 4, 70000, -1}) {
        l.entry(4).SetSectionLink(link);
        std::set<std::uint64_t> found;
        EXPECT_EQ(l.model().SectionsOfOverlay(1, found), 2u) << link;
    }
}

TEST(ELFOverlaysPrint, TextsOfAreasOverlaysAndTheDump) {
    Loaded l;
    ASSERT_NE(l.file, nullptr);
    l.fill_standard();
    ASSERT_EQ(l.model().SetOverlayIdentity(1, "ovl_one").second, 1u);
    auto section = [&](std::uint64_t i) {
        std::ostringstream out;
        l.table->Print(out, l.table->HandleAt(l.owner, i), 0, 0);
        return out.str();
    };
    auto print = [&](auto&& write) {
        std::ostringstream out;
        write(out);
        return out.str();
    };
    const OverlayHandle ov0(l.owner, 0), ov1(l.owner, 1);
    std::ostringstream h0, h1;
    h0 << ov0;
    h1 << ov1;
    const std::string text0 = "no  SHN_3      saddr=004000f0 eaddr=00400140";
    const std::string text1 = "1  SHN_4      saddr=00400140 eaddr=00400150 ovl_one             ";
    const std::string text2 = "no  SHN_5      saddr=00400150 eaddr=00400160";
    const std::string line0 = " saddr=004000f0 eaddr=00400150 novlays= 2 " + text0 + " " + text1;
    const std::string line1 = " saddr=00400150 eaddr=00400160 novlays= 1 " + text2;

    EXPECT_EQ(print([&](std::ostream& o) { l.file->Print(o, ov1, true); }),
              "Overlay:  1 Overlay in area: 1 ID: 1 Section: " + section(4) + " Name: ovl_one\n");
    EXPECT_EQ(print([&](std::ostream& o) { l.file->Print(o, ov0, true); }),
              "Overlay:  0 Overlay in area: 0 ID: ** Section: " + section(3) +
                  " Name: <bad overlay>\n");
    const std::string compact0 = h0.str() + "  0   0  **   <bad overlay>  " + section(3);
    const std::string compact1 = h1.str() + "  1   1  1   ovl_one  " + section(4);
    EXPECT_EQ(print([&](std::ostream& o) { l.file->Print(o, ov1, false); }), compact1);
    EXPECT_EQ(print([&](std::ostream& o) { l.file->Print(o, handles::AnyOverlayHandle(), true); }),
              "");

    const std::string header =
        "Ovly              OIx IxA ID  Name                              Type            "
        "Attr      Addr     EAddr    LAddr      Size(KB)     Relocs\n";
    const std::string area0 = "OverlayArea:  0" + line0 + "\nNumber of overlays in area = 2\n" +
                              header + compact0 + "\n" + compact1 + "\n";
    EXPECT_EQ(print([&](std::ostream& o) { l.file->Print(o, OverlayAreaHandle(l.owner, 0)); }),
              area0);
    EXPECT_EQ(print([&](std::ostream& o) { l.file->Print(o, OverlayAreaHandle(l.owner, 2)); }),
              "<bad overlay area>");
    EXPECT_EQ(print([&](std::ostream& o) { l.file->Print(o, handles::AnyOverlayAreaHandle()); }),
              "");

    EXPECT_EQ(print([&](std::ostream& o) { l.model().DumpOverlays(o, false); }),
              "OverlayAreaArray\n" + line0 + "\n   " + text0 + ":" + section(3) + "\n   " + text1 +
                  ":" + section(4) + "\n\n" + line1 + "\n   " + text2 + ":" + section(5) +
                  "\n\n\n");
    std::ostringstream h2;
    h2 << OverlayHandle(l.owner, 2);
    const std::string compact2 = h2.str() + "  2   0  **   <bad overlay>  " + section(5);
    const std::string area1 =
        "OverlayArea:  1" + line1 + "\nNumber of overlays in area = 1\n" + header + compact2 + "\n";
    EXPECT_EQ(print([&](std::ostream& o) { l.model().DumpOverlays(o, true); }),
              area0 + "\n" + compact0 + "\n" + compact1 + "\n" + area1 + "\n" + compact2 + "\n\n");
}

} // namespace

#endif // XQ_ELF_SAMPLES
