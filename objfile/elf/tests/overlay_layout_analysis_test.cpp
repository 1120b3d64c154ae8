#include "objfile/elf/overlay_layout_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/brenmoor_progress.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_overlays.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "objfile/tests/support/readelf_view.h"
#include "objfile/tests/support/section_record_table.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::ReadelfSection;
using objfile_testing::ReadelfSegment;

constexpr std::uint64_t any = 0x80000000u;

// ---- Records made by hand ----

// Section and program-header records as an ELF section table holds them: sections first (their
// overlay fields "any"), program headers after.
class RecordTable : public objfile_testing::SectionRecordTable {
public:
    // The null section is record 0.
    RecordTable() { section(0, 0); }
    SectionInfo& section(std::uint64_t address, std::uint64_t size) {
        SectionInfo r;
        r.type = section_standard;
        r.attributes = section_allocated | section_executable;
        r.address = address;
        r.memory_size = size;
        r.overlay_area = elf_overlay_none;
        r.overlay_id = elf_overlay_none;
        records.insert(records.begin() + sections, r);
        return records[static_cast<std::size_t>(sections++)];
    }
    SectionInfo& segment(std::uint64_t address, std::uint64_t size) {
        SectionInfo r;
        r.type = section_standard;
        r.attributes = section_s | section_allocated | section_executable;
        r.address = address;
        r.memory_size = size;
        records.push_back(r);
        return records.back();
    }
    // An overlay section whose ID (and area) the file gives.
    SectionInfo& overlay_section(std::uint64_t address, std::uint64_t size, std::int64_t id,
                                 std::int64_t area = elf_overlay_none) {
        SectionInfo& r = section(address, size);
        r.overlay = 1;
        r.overlay_id = id;
        r.overlay_area = area;
        return r;
    }
    std::uint32_t first_segment() const { return static_cast<std::uint32_t>(sections); }
    // The sections a program header carries, by its section links (newest first).
    std::vector<std::int32_t> carried(std::uint32_t segment) const {
        std::vector<std::int32_t> list;
        for (std::int32_t s = records.at(segment).section_link;
             s > 0 && list.size() <= records.size(); s = records.at(s).section_link)
            list.push_back(s);
        return list;
    }
};

// Translates the kseg1 alias of an address to its kseg0 address, as a target's memory
// translation would; remembers what it was asked.
class KsegTranslator : public CBrenmoorAddressTranslatorInterface {
public:
    std::uint64_t Translate(const std::uint64_t& address, std::uint32_t attributes,
                            std::uint32_t space) override {
        ++calls;
        last_attributes = attributes;
        last_space = space;
        return (address & 0xe0000000u) == 0xa0000000u ? address - 0x20000000u : address;
    }
    int calls = 0;
    std::uint32_t last_attributes = 0;
    std::uint32_t last_space = 0;
};

// A model over hand-made records, in a multiplexer of its own (which stands for the file).
struct Model {
    Model() : mux(CObjFileMux::Create(&manager, 0, 1)) {
        model = std::make_unique<CELFOverlays>(*mux, *mux, [this] { return &table; });
    }
    bool run(std::uint32_t machine, bool full = false) {
        OverlayLayoutAnalysis analysis(*model, table, *mux, machine, full);
        return analysis.Run();
    }
    // Runs the analysis as the object file does: through the model's builder, which reports an
    // inconsistency.
    void build(std::uint32_t machine, bool full = false) {
        model->SetOverlayMapBuilder([this, machine, full] { return run(machine, full); });
        model->BuildOverlayMap();
    }
    std::vector<ELFOverlayArea>& areas() { return model->Areas(); }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    RecordTable table;
    std::unique_ptr<CELFOverlays> model;
};

TEST(OverlayLayoutAnalysis, TwoProgramHeadersAtOneTranslatedAddressAreTwoOverlaysOfOneArea) {
    Model m;
    // The second overlay is linked at the kseg1 alias of the first one's addresses.
    const std::uint32_t a = static_cast<std::uint32_t>(m.table.sections);
    m.table.section(0x80001000, 0x40);
    m.table.section(0xa0001000, 0x60);
    const std::uint32_t p = m.table.first_segment();
    m.table.segment(0x80001000, 0x40);
    m.table.segment(0xa0001000, 0x60);
    KsegTranslator translator;
    m.mux->SetAddressTranslator(&translator);
    ASSERT_TRUE(m.run(8));
    EXPECT_GT(translator.calls, 0);
    EXPECT_EQ(translator.last_attributes, section_s | section_allocated | section_executable);
    EXPECT_EQ(m.mux->AddressTranslator(), IdentityAddressTranslator());
    ASSERT_EQ(m.areas().size(), 1u);
    const ELFOverlayArea& area = m.areas()[0];
    EXPECT_EQ(area.first, 0u);
    EXPECT_EQ(area.last, 1u);
    // The area's range covers both headers' untranslated ranges.
    EXPECT_EQ(area.start, 0x80001000u);
    EXPECT_EQ(area.end, 0xa0001060u);
    ASSERT_EQ(area.overlays.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SectionInfo& segment = m.table.records[p + i];
        const SectionInfo& section = m.table.records[a + i];
        EXPECT_EQ(area.overlays[i].section, p + i);
        EXPECT_STREQ(area.overlays[i].name, CELFOverlays::BadOverlayName());
        EXPECT_EQ(area.overlays[i].start, segment.address);
        EXPECT_EQ(area.overlays[i].end, segment.address + segment.memory_size);
        EXPECT_EQ(segment.section_link, static_cast<std::int32_t>(a + i));
        EXPECT_EQ(section.program_link, static_cast<std::int32_t>(p + i));
        EXPECT_EQ(section.overlay_id, i);
        EXPECT_EQ(section.overlay_area, 0);
        EXPECT_EQ(segment.overlay_id, i);
        EXPECT_TRUE(segment.overlay != 0 && section.overlay != 0);
        EXPECT_EQ(m.model->AreaMap().at(i), 0u);
    }
    EXPECT_EQ(m.model->SectionsOutsideOverlays(), (std::set<std::uint64_t>{0}));
    EXPECT_EQ(m.model->ValidOverlays(), (std::set<std::uint64_t>{any}));
}

TEST(OverlayLayoutAnalysis, ProgramHeadersApartCarryTheirSectionsAndMakeNoOverlays) {
    Model m;
    m.table.section(0x1000, 0x10);
    m.table.section(0x1010, 0x20);
    m.table.section(0x2000, 0x8);
    m.table.section(0, 0); // no memory: not in the layout
    const std::uint32_t p = m.table.first_segment();
    m.table.segment(0x1000, 0x30);
    m.table.segment(0x2000, 0x100);
    ASSERT_TRUE(m.run(8));
    EXPECT_TRUE(m.areas().empty());
    EXPECT_TRUE(m.model->AreaMap().empty());
    EXPECT_EQ(m.table.records[1].program_link, static_cast<std::int32_t>(p));
    EXPECT_EQ(m.table.records[2].program_link, static_cast<std::int32_t>(p));
    EXPECT_EQ(m.table.records[3].program_link, static_cast<std::int32_t>(p + 1));
    EXPECT_EQ(m.table.records[4].program_link, 0);
    EXPECT_EQ(m.table.carried(p), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(m.table.carried(p + 1), (std::vector<std::int32_t>{3}));
    for (const SectionInfo& r : m.table.records)
        EXPECT_EQ(r.overlay, 0);
    EXPECT_EQ(m.model->SectionsOutsideOverlays(), (std::set<std::uint64_t>{0, 1, 2, 3, 4}));
}

TEST(OverlayLayoutAnalysis, KorvaFilesTakeTheSimpleAssignmentUnlessMarked) {
    for (const std::uint32_t machine : {95u, 174u}) {
        SCOPED_TRACE(machine);
        Model m;
        m.table.section(0x1000, 0x10);
        m.table.section(0x1000, 0x20);
        m.table.section(0x5000, 0x10); // outside every header
        const std::uint32_t p = m.table.first_segment();
        m.table.segment(0x1000, 0x20);
        m.table.segment(0x1000, 0x40); // reaches further: the one that stays
        m.build(machine);
        EXPECT_TRUE(m.areas().empty());
        EXPECT_EQ(m.mux->ErrorNumber(), 0);
        EXPECT_EQ(m.mux->ProcessingStatus(), 0);
        EXPECT_EQ(m.table.records[1].program_link, static_cast<std::int32_t>(p + 1));
        EXPECT_EQ(m.table.records[2].program_link, static_cast<std::int32_t>(p + 1));
        EXPECT_EQ(m.table.records[3].program_link, 0);
        for (const SectionInfo& r : m.table.records) {
            EXPECT_EQ(r.overlay, 0);
            EXPECT_EQ(r.section_link, 0);
        }
        // With the full-analysis mark the same records are two overlays.
        Model marked;
        marked.table = m.table;
        for (SectionInfo& r : marked.table.records)
            r.program_link = 0;
        EXPECT_TRUE(marked.run(machine, true));
        EXPECT_EQ(marked.areas().size(), 1u);
    }
}

TEST(OverlayLayoutAnalysis, InconsistentInformationIsReportedOnce) {
    struct Case {
        const char* what;
        void (*make)(RecordTable&);
        std::uint32_t machine;
        bool full;
    };
    const Case cases[] = {
        {"two overlays of one group that claim different areas",
         [](RecordTable& t) {
             t.overlay_section(0x1000, 0x10, 0, 0);
             t.overlay_section(0x1000, 0x10, 1, 1);
         },
         8, false},
        // A Korva overlay header that carries two sections takes itself as the previous header
        // of its overlay: the loop is found, not followed.
        {"a chain of program headers that loops back on itself",
         [](RecordTable& t) {
             t.section(0x1000, 0x10);
             t.section(0x1010, 0x10);
             t.section(0x1000, 0x8);
             t.segment(0x1000, 0x20).overlay = 1;
             t.segment(0x1000, 0x8).overlay = 1;
         },
         174, true},
        // Overlay IDs 0 and 2^62 in one group: filling in every ID between them would take
        // for ever; a gap wider than the record count cannot be this file's.
        {"a gap between overlay IDs wider than the records",
         [](RecordTable& t) {
             t.overlay_section(0x1000, 0x10, 0);
             t.overlay_section(0x1008, 0x10, std::int64_t(1) << 62);
         },
         8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        c.make(m.table);
        m.build(c.machine, c.full);
        EXPECT_EQ(m.mux->ErrorNumber(), 47075);
        EXPECT_NE(m.mux->ErrorText().find("Inconsistent overlay information"), std::string::npos);
        EXPECT_EQ(m.mux->ProcessingStatus(), 3);
        EXPECT_LE(m.model->AreaMap().size(), m.table.records.size());
        // Once per file, even after a failure.
        m.mux->ClearError();
        m.model->BuildOverlayMap();
        EXPECT_EQ(m.mux->ErrorNumber(), 0);
    }
}

TEST(OverlayLayoutAnalysis, OverlayIdsBetweenAGroupsOwnAreFilledIn) {
    Model m;
    m.table.overlay_section(0x1000, 0x10, 1);
    m.table.overlay_section(0x1008, 0x10, 4);
    m.table.overlay_section(0x9000, 0x10, 7); // a group of its own
    m.table.overlay_section(0x9008, 0x10, 8, 5);
    ASSERT_TRUE(m.run(8));
    // IDs 2 and 3 join the first group, which takes the area after the largest one set (5).
    const std::map<std::uint64_t, std::uint64_t> expected{{1, 6}, {2, 6}, {3, 6},
                                                          {4, 6}, {7, 5}, {8, 5}};
    EXPECT_EQ(m.model->AreaMap(), expected);
    // No program header carries them: the areas are there, without overlay entries.
    ASSERT_EQ(m.areas().size(), 2u);
    EXPECT_EQ(m.areas()[0].first, 7u);
    EXPECT_EQ(m.areas()[0].last, 8u);
    EXPECT_EQ(m.areas()[1].first, 1u);
    EXPECT_EQ(m.areas()[1].last, 4u);
    EXPECT_TRUE(m.areas()[0].overlays.empty());
    EXPECT_EQ(m.model->SectionsOutsideOverlays(), (std::set<std::uint64_t>{0}));
}

TEST(OverlayLayoutAnalysis, SectionsThatNameTheirOverlaysGiveThemToTheirProgramHeaders) {
    Model m;
    m.table.overlay_section(0x2000, 0x20, 0);
    m.table.overlay_section(0x2000, 0x30, 1);
    const std::uint32_t p = m.table.first_segment();
    m.table.segment(0x2000, 0x20);
    m.table.segment(0x2000, 0x30);
    ASSERT_TRUE(m.run(8));
    ASSERT_EQ(m.areas().size(), 1u);
    const ELFOverlayArea& area = m.areas()[0];
    EXPECT_EQ(area.first, 0u);
    EXPECT_EQ(area.last, 1u);
    EXPECT_EQ(area.start, 0x2000u);
    EXPECT_EQ(area.end, 0x2030u);
    ASSERT_EQ(area.overlays.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SectionInfo& segment = m.table.records[p + i];
        EXPECT_EQ(area.overlays[i].section, p + i);
        EXPECT_EQ(segment.overlay_id, i);
        EXPECT_EQ(segment.overlay_area, 0);
        EXPECT_EQ(segment.program_link, 0);
        EXPECT_EQ(m.table.carried(p + i),
                  std::vector<std::int32_t>{static_cast<std::int32_t>(1 + i)});
        EXPECT_EQ(m.table.records[1 + i].overlay_area, 0);
    }
}

TEST(OverlayLayoutAnalysis, QuvFilesHaveNoOverlays) {
    Model m;
    m.table.section(0x1000, 0x10);
    m.table.section(0x1000, 0x10);
    m.table.segment(0x1000, 0x10);
    m.table.segment(0x1000, 0x10);
    EXPECT_TRUE(m.run(52446));
    EXPECT_TRUE(m.areas().empty());
    EXPECT_EQ(m.table.records[1].program_link, 0);
    EXPECT_EQ(m.model->SectionsOutsideOverlays(), (std::set<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(m.model->ValidOverlays(), (std::set<std::uint64_t>{any}));
}

TEST(OverlayLayoutAnalysis, ARunAnswersItsFirstResultAgain) {
    Model m;
    m.table.overlay_section(0x1000, 0x10, 0, 0);
    m.table.overlay_section(0x1000, 0x10, 1, 1);
    OverlayLayoutAnalysis analysis(*m.model, m.table, *m.mux, 8, false);
    EXPECT_FALSE(analysis.Run());
    m.table.records[2].overlay_area = 0;
    EXPECT_FALSE(analysis.Run());
}

// ---- Programs against readelf ----

struct Readelf {
    std::vector<ReadelfSection> sections;
    std::vector<ReadelfSegment> segments;
    // The section names of each program header, from the section-to-segment mapping.
    std::vector<std::vector<std::string>> mapping;
};

Readelf RunReadelf(const std::string& path) {
    const std::string output = test_support::shell_output("readelf -S -l -W " + path);
    Readelf r{
        objfile_testing::ReadelfSections(output), objfile_testing::ReadelfSegments(output), {}};
    std::istringstream lines(output.substr(output.find("Section to Segment mapping:")));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line) && r.mapping.size() < r.segments.size()) {
        std::istringstream words(line);
        std::string number;
        words >> number;
        std::vector<std::string> names;
        for (std::string name; words >> name;)
            names.push_back(name);
        r.mapping.push_back(names);
    }
    return r;
}

// Overlays as readelf shows them: load segments whose virtual ranges overlap, grouped into
// areas (in the order of their first segment).
struct ExpectedArea {
    std::uint64_t start = ~std::uint64_t(0);
    std::uint64_t end = 0;
    std::vector<std::size_t> segments;
};

std::vector<ExpectedArea> AreasOf(const Readelf& r) {
    std::vector<std::size_t> loads;
    for (std::size_t i = 0; i < r.segments.size(); ++i)
        if (r.segments[i].type == "LOAD" && r.segments[i].memsz != 0)
            loads.push_back(i);
    std::vector<ExpectedArea> areas;
    std::set<std::size_t> placed;
    for (std::size_t first : loads) {
        if (placed.count(first))
            continue;
        ExpectedArea area;
        area.segments.push_back(first);
        placed.insert(first);
        area.start = r.segments[first].vaddr;
        area.end = r.segments[first].vaddr + r.segments[first].memsz;
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t other : loads) {
                const ReadelfSegment& s = r.segments[other];
                if (placed.count(other) || s.vaddr >= area.end || s.vaddr + s.memsz <= area.start)
                    continue;
                area.segments.push_back(other);
                placed.insert(other);
                area.start = std::min(area.start, s.vaddr);
                area.end = std::max(area.end, s.vaddr + s.memsz);
                grew = true;
            }
        }
        if (area.segments.size() > 1) {
            std::sort(area.segments.begin(), area.segments.end());
            areas.push_back(area);
        }
    }
    return areas;
}

// A program loaded into a multiplexer, inside one of its operations.
struct Program {
    explicit Program(const std::string& path) : mux(CObjFileMux::Create(&manager, 0, 0)) {
        const std::uint32_t n =
            mux->LoadRawFile(
                   std::make_shared<CRawFileOnDisk>(path, std::filesystem::file_size(path), 1), 0)
                .second;
        owner = n;
        file = n != 0 ? mux->FileOfOwner(n)->AsELFObj() : nullptr;
        if (file == nullptr)
            return;
        context = std::make_unique<CObjFileMuxContext>(*mux, "OverlayLayout");
        file->HiSymbolTable();
        table = dynamic_cast<CELFSectionTable*>(file->SectionTable());
    }
    std::uint64_t index_of(const Readelf& r, const std::string& name) const {
        for (const ReadelfSection& s : r.sections)
            if (s.name == name)
                return s.index;
        ADD_FAILURE() << "no section " << name;
        return 0;
    }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    std::uint32_t owner = 0;
    CELFObj* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
    CELFSectionTable* table = nullptr;
};

// Areas, overlays, their ranges and sections, the sections outside overlays and the program
// links of the others, as readelf's view of the file implies them.
void CompareWithReadelf(const std::string& path) {
    Program p(path);
    ASSERT_NE(p.table, nullptr) << p.mux->ErrorText();
    EXPECT_EQ(p.mux->ProcessingStatus(), 0) << p.mux->ErrorText();
    const Readelf r = RunReadelf(path);
    ASSERT_EQ(r.mapping.size(), r.segments.size());
    const std::vector<ExpectedArea> expected = AreasOf(r);
    const std::uint32_t first_segment = p.table->FirstSegmentIndex();

    std::vector<handles::OverlayAreaHandle> areas;
    EXPECT_EQ(p.file->OverlayAreas(areas), static_cast<int>(expected.size()));
    EXPECT_EQ(p.file->HasOverlays(), !expected.empty());
    ASSERT_EQ(areas.size(), expected.size());
    std::set<std::uint64_t> in_overlays;
    for (std::size_t a = 0; a < areas.size(); ++a) {
        SCOPED_TRACE("area " + std::to_string(a));
        EXPECT_EQ(p.file->StartAddrImpl(areas[a]), expected[a].start);
        EXPECT_EQ(p.file->EndAddrImpl(areas[a]), expected[a].end);
        std::vector<handles::OverlayHandle> overlays;
        p.file->Overlays(areas[a], overlays);
        ASSERT_EQ(overlays.size(), expected[a].segments.size());
        for (std::size_t o = 0; o < overlays.size(); ++o) {
            const ReadelfSegment& s = r.segments[expected[a].segments[o]];
            SCOPED_TRACE("overlay at segment " + std::to_string(expected[a].segments[o]));
            EXPECT_FALSE(p.file->IsABadOverlayHandle(overlays[o]));
            EXPECT_EQ(p.file->OverlayArea(overlays[o]), areas[a]);
            EXPECT_EQ(p.file->StartAddrImpl(overlays[o]), s.vaddr);
            EXPECT_EQ(p.file->EndAddrImpl(overlays[o]), s.vaddr + s.memsz);
            std::set<std::uint64_t> sections;
            p.file->OverlayModel().SectionsOfOverlay(overlays[o].Index(), sections);
            std::set<std::uint64_t> listed;
            for (const std::string& name : r.mapping[expected[a].segments[o]])
                listed.insert(p.index_of(r, name));
            EXPECT_EQ(sections, listed);
            in_overlays.insert(listed.begin(), listed.end());
            // The overlay is known at each of its addresses.
            EXPECT_EQ(p.file->OverlayArea(TargetAddress(s.vaddr, 1)), areas[a]);
        }
    }
    std::set<std::uint64_t> outside;
    p.file->OverlayModel().SectionsOfOverlay(any, outside);
    std::set<std::uint64_t> expected_outside{0};
    for (const ReadelfSection& s : r.sections)
        if (!in_overlays.count(s.index))
            expected_outside.insert(s.index);
    EXPECT_EQ(outside, expected_outside);

    // Every section of the layout outside overlays names the load segment that holds it, and
    // that segment lists it.
    for (const ReadelfSection& s : r.sections) {
        const SectionInfo& e = *p.table->Entry(s.index);
        const bool laid_out = (e.Type() == section_standard || e.Type() == section_uninitialised) &&
                              e.MemorySize() != 0 && s.flags.find('T') == std::string::npos;
        if (!laid_out || in_overlays.count(s.index))
            continue;
        SCOPED_TRACE(s.name);
        std::int64_t holder = -1;
        for (std::size_t k = 0; k < r.segments.size(); ++k) {
            if (r.segments[k].type != "LOAD")
                continue;
            for (const std::string& name : r.mapping[k])
                if (name == s.name)
                    holder = static_cast<std::int64_t>(k);
        }
        ASSERT_GE(holder, 0);
        const auto segment = static_cast<std::int32_t>(first_segment + holder);
        EXPECT_EQ(e.ProgramLink(), segment);
        bool listed = false;
        for (std::int32_t c = p.table->Entry(static_cast<std::uint64_t>(segment))->SectionLink(),
                          steps = 0;
             c > 0 && steps < 1000;
             c = p.table->Entry(static_cast<std::uint64_t>(c))->SectionLink(), ++steps)
            listed = listed || c == static_cast<std::int32_t>(s.index);
        EXPECT_TRUE(listed);
    }
}

TEST(OverlayLayoutOfPrograms, TheOverlayProgramAsReadelfShowsIt) {
#ifndef XQ_OVERLAY_FIXTURE
    GTEST_FAIL() << "no MIPS cross compiler: the overlay program was not built";
#else
    const Readelf r = RunReadelf(XQ_OVERLAY_FIXTURE);
    // What the linker script asks for: two overlays at one address, three at another.
    const std::vector<ExpectedArea> areas = AreasOf(r);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].segments.size(), 2u);
    EXPECT_EQ(areas[1].segments.size(), 3u);
    CompareWithReadelf(XQ_OVERLAY_FIXTURE);
#endif
}

TEST(OverlayLayoutOfPrograms, ProgramsWithoutOverlaysAsReadelfShowsThem) {
    std::size_t compared = 0;
    for (const char* name : {"o32_be", "o32_le", "n64_be", "n64_le", "dynamic_be", "x86_64",
                             "board_compute_linux_be"}) {
        SCOPED_TRACE(name);
        // A fixture whose compiler is missing was not built.
        for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures) {
            if (std::string(f.name) == name) {
                CompareWithReadelf(f.path);
                ++compared;
            }
        }
    }
    if (compared == 0)
        GTEST_FAIL() << "no cross compilers: the ELF fixtures were not built";
}

} // namespace
