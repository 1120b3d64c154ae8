// The reader's symbol context: every accessor reaches the reader's own tables, the processor it
// owns turns records into the reader's entries, and every 64th compile unit done reports the
// working containers' sizes.

#include "symbols/dwarf/reader/reader_symbol_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/support/debug_output.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/processor/symbol_processor.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using symbols::CDWARFEntry;
using Context = symbols::CDWARFBase::CDWARFSymbolContext;

TEST(DWARFReaderSymbolContext, EveryAccessorAnswersTheReadersOwnObject) {
    dwarf_testing::ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    Context& c = r.SymbolContext();
    r.ResetTempState();
    const struct {
        const char* accessor;
        const void* through_context;
        const void* of_reader;
    } rows[] = {
        {"EntryList", &c.EntryList(), &r.Entries()},
        {"UnitRegistry", c.UnitRegistry(), r.TempState()},
        {"LineState", &c.LineState(), &r.ProcessingTables().line_state},
        {"StringPool", &c.StringPool(), &r.StringPool()},
        {"NameIndexOf", &c.NameIndexOf(), &r.Names()},
        {"AddressMap", &c.AddressMap(), &r.ProcessingTables().addresses},
        {"ClassMembers", &c.ClassMembers(), &r.ProcessingTables().class_members},
        {"StructureGroups", &c.StructureGroups(), &r.TempState()->structure_groups},
        {"BaseToDerivedMap", &c.BaseToDerivedMap(), &r.ProcessingTables().base_to_derived},
        {"DerivedToBaseMap", &c.DerivedToBaseMap(), &r.ProcessingTables().derived_to_base},
        {"TypeNames", &c.TypeNames(), &r.ProcessingTables().type_names},
        {"DebugInfoSectionName", c.DebugInfoSectionName(), r.DebugInfoSectionName()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.through_context, row.of_reader) << row.accessor;
        EXPECT_NE(row.through_context, nullptr) << row.accessor;
    }
    EXPECT_STREQ(c.DebugInfoSectionName(), ".debug_info");
    // Both load options of a new multiplexer are on.
    EXPECT_TRUE(c.DSPQualifiersEnabled());
    EXPECT_TRUE(c.OverlaysEnabled());
    EXPECT_EQ(c.OperatingMode(), f.file->OperatingMode());
    f.file->SetOperatingMode(1);
    EXPECT_EQ(c.OperatingMode(), 1);
    // A branch without an overlay id is outside overlays; in a file without overlays no id
    // matches one.
    EXPECT_EQ(c.OverlayHandles("ovl", -1, 0, 0),
              std::make_pair(std::uint64_t(0x80000000u), std::uint64_t(0x80000000u)));
    EXPECT_EQ(c.OverlayHandles("ovl", 0, 0x100, 0x200),
              std::make_pair(~std::uint64_t(0), ~std::uint64_t(0)));
    EXPECT_EQ(c.OverlayHandles(nullptr, 3, 0x100, 0x200),
              std::make_pair(~std::uint64_t(0), ~std::uint64_t(0)));
    r.ReleaseTempState();
    EXPECT_EQ(c.UnitRegistry(), nullptr);
    EXPECT_THROW(c.StructureGroups(), ObjFile::internal_processing_error);
}

TEST(DWARFReaderSymbolContext, TheProcessorAndTheEntryReaderAreTheReadersOwn) {
    dwarf_testing::ReaderFixture f;
    // The entry reader is made with the reader's context.
    symbols::CSymbolContext* given = nullptr;
    symbols::CDWARF2 reader(
        f.file, [&](CObjFile* file, symbols::CSymbolContext& context, symbols::CDWARF& owner) {
            EXPECT_EQ(file, f.file);
            EXPECT_EQ(owner.OwningObjFile(), f.file);
            given = &context;
            return std::unique_ptr<symbols::CDWARFDIE>();
        });
    EXPECT_EQ(given, &reader.SymbolContext());
    auto* processor =
        dynamic_cast<symbols::CDWARFSymbolProcessor*>(reader.SymbolContext().Processor());
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(&processor->Context(), &reader.SymbolContext());
    EXPECT_EQ(processor->ProcessorFamily(), std::uint32_t(reader.ProcessorFamilyCode()));
}

TEST(DWARFReaderSymbolContext, RecordsBecomeTheReadersEntriesAndNames) {
    dwarf_testing::ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    r.ResetTempState();
    const auto steps = dwarf_testing::ParseWalk("D unit 0x0b 0 name=main.c producer=1\nO\n"
                                                "D struct 0x20 1 name=point size=8\nL 1 0\n"
                                                "L 0 0\n");
    Context& c = r.SymbolContext();
    auto* processor = dynamic_cast<symbols::CDWARFSymbolProcessor*>(c.Processor());
    ASSERT_NE(processor, nullptr);
    std::vector<std::unique_ptr<symbols::CSymbolInfo>> infos;
    std::uint32_t last = symbols::kNoEntry;
    for (const auto& step : steps) {
        if (step.op == 'D') {
            infos.push_back(dwarf_testing::MakeSymbolInfo(step, processor));
            last = std::get<1>(processor->process(*infos.back()));
        } else if (step.op == 'O') {
            processor->OpenEntry(last);
        } else if (step.op == 'L') {
            processor->link_sibling(step.index, step.more);
        }
    }
    ASSERT_EQ(r.Entries().size(), 2u);
    EXPECT_EQ(r.Entries().At(0)->symbol_kind, CDWARFEntry::ek_src_file);
    EXPECT_STREQ(r.Entries().At(1)->name, "point");
    EXPECT_EQ(r.Entries().At(1)->parent, 0u);
    // The reader's name index knows the name by the entry's offset, and the unit told the
    // reader its producer.
    const auto& offsets = r.Names().Find("point");
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(*offsets.begin(), 0x20u);
    EXPECT_EQ(r.Producer(), 1);
    EXPECT_TRUE(r.ProducerSet());
    EXPECT_EQ(c.UnitsDone(), 1u);
}

// A version reader that records the units whose placement it is told.
class PlacementRecorder : public symbols::CDWARF2 {
public:
    using CDWARF2::CDWARF2;
    void NoteUnitOverlay(CDWARFEntry& unit) override { noted.push_back(unit.offset); }
    std::vector<std::uint32_t> noted;
};

TEST(DWARFReaderSymbolContext, SizesFilesAndUnitPlacementsAreTheReaders) {
    dwarf_testing::ReaderFixture f;
    // The fake file has no .debug_info for the version 2 to 5 decoder: the hooks are read
    // without one.
    PlacementRecorder reader(f.file, [](CObjFile*, symbols::CSymbolContext&, symbols::CDWARF&) {
        return std::unique_ptr<symbols::CDWARFDIE>(new symbols::CNoDIEReader());
    });
    Context& c = reader.SymbolContext();
    EXPECT_EQ(c.FileTable(), reader.SharedFileTable().get());
    EXPECT_EQ(c.FileTable()->AddFileAutoKey("unit.c", nullptr, nullptr), 0);
    EXPECT_STREQ(reader.SharedFileTable()->NameOf(0), "unit.c");
    // The size of a basic type as the reader's symbol table answers it.
    const int kind = CHiSymbolTableTypes::bt_long;
    ASSERT_EQ(reader.Size(kind), 4);
    c.SetSize(kind, 8, -1, -1);
    EXPECT_EQ(reader.Size(kind), 8);
    // A fixed-point kind takes its bits and scale too.
    const int fract = CHiSymbolTableTypes::bt_sfract;
    c.SetSize(fract, 2, 12, 11);
    EXPECT_EQ(reader.Size(fract), 2);
    EXPECT_EQ(reader.BitSize(fract), 12);
    EXPECT_EQ(reader.BitScale(fract), 11);
    // A table without debug information keeps its fixed sizes.
    symbols::CDefaultHiSymbolTable plain(f.file);
    plain.SetSize(kind, 8, -1, -1);
    EXPECT_EQ(plain.Size(kind), 4);
    CDWARFEntry unit;
    unit.offset = 0x0b;
    c.NoteUnitOverlay(unit);
    EXPECT_EQ(reader.noted, std::vector<std::uint32_t>{0x0b});
}

TEST(DWARFReaderSymbolContext, TheProducerIsUnknownUntilAUnitTellsIt) {
    dwarf_testing::ReaderFixture f;
    Context& c = f.reader->SymbolContext();
    EXPECT_EQ(c.ProducerKind(), 4);
    EXPECT_FALSE(f.reader->ProducerSet());
    c.SetUnitProducer(2);
    EXPECT_EQ(c.ProducerKind(), 2);
    EXPECT_EQ(f.reader->Producer(), 2);
    EXPECT_TRUE(f.reader->ProducerSet());
}

// A copy of a fixture ELF whose machine field names another processor.
std::string WithMachine(const std::string& path, const std::string& dir, std::uint16_t machine,
                        bool big_endian) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 20u);
    bytes[18] = static_cast<char>(big_endian ? machine >> 8 : machine & 0xff);
    bytes[19] = static_cast<char>(big_endian ? machine & 0xff : machine >> 8);
    const std::string out = dir + "machine_" + std::to_string(machine) + ".o";
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

TEST(DWARFReaderSymbolContext, AQuvFilesUnitsComeFromTheDSPTools) {
    test_support::scratch_directory scratch;
    const std::string fixture = objfile_testing::ElfFixturePath("dwarf4_o32_be");
    const struct {
        std::uint16_t machine;
        int family;
        int producer;
    } rows[] = {{8, 5, 4}, {52445, 4, 2}, {52447, 4, 2}, {40, 2, 4}};
    for (const auto& row : rows) {
        CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
        objfile_testing::LoadedProgram program(
            manager, 1, WithMachine(fixture, scratch.path(), row.machine, true));
        CObjFile* file = program.mux->FileOfOwner(program.main_owner);
        ASSERT_NE(file, nullptr) << row.machine;
        const CObjFileMuxContext context(*program.mux, "AQuvFilesUnitsComeFromTheDSPTools");
        auto* reader = dynamic_cast<symbols::CDWARF*>(program.mux->HiSymbolTableOf(file));
        ASSERT_NE(reader, nullptr) << row.machine;
        Context& c = reader->SymbolContext();
        // The load's passes read the units: a Quv file's from the DSP tools, the others' from
        // the producer their units name (GNU).
        const int loaded = row.family == 4 ? 2 : 1;
        EXPECT_EQ(c.ProducerKind(), loaded) << row.machine;
        auto* processor = dynamic_cast<symbols::CDWARFSymbolProcessor*>(c.Processor());
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->ProcessorFamily(), std::uint32_t(row.family)) << row.machine;
        EXPECT_EQ(reader->StartReaderLoad(), row.family) << row.machine;
        EXPECT_EQ(c.ProducerKind(), row.producer == 4 ? loaded : row.producer) << row.machine;
    }
}

TEST(DWARFReaderSymbolContext, EverySixtyFourthUnitReportsTheContainers) {
    dwarf_testing::ReaderFixture f;
    f.file->SetDisplayMemoryStats();
    f.reader->DIE().size = 0x10000001;
    f.reader->ResetTempState();
    std::ostringstream out;
    std::ostream* previous = ObjFileDebug::SetDebugStream(&out);
    Context& c = f.reader->SymbolContext();
    std::vector<std::uint32_t> reported_at;
    std::string first_report;
    for (std::uint32_t unit = 1; unit <= 200; ++unit) {
        const std::size_t before = out.str().size();
        c.UnitDone();
        if (out.str().size() != before) {
            reported_at.push_back(unit);
            if (first_report.empty())
                first_report = out.str();
        }
    }
    ObjFileDebug::SetDebugStream(previous);
    EXPECT_EQ(reported_at, (std::vector<std::uint32_t>{64, 128, 192}));
    EXPECT_EQ(c.UnitsDone(), 200u);
    EXPECT_EQ(first_report.rfind("\nProcessed 64 compile unit(s)\n", 0), 0u) << first_report;
    EXPECT_NE(out.str().find("\nProcessed 128 compile unit(s)\n"), std::string::npos);
    EXPECT_NE(first_report.find("funcs_blocks.size"), std::string::npos);
    EXPECT_NE(first_report.find("file_fli_map.size"), std::string::npos);
}

TEST(DWARFReaderSymbolContext, UnitPlacementsDecideWhichOffsetsAreInAnOverlayArea) {
    dwarf_testing::ReaderFixture f;
    Context& c = f.reader->SymbolContext();
    EXPECT_FALSE(c.OffsetInOverlayArea(0x10));
    c.SetOffsetPlacement({0x100, 3, 7, 1});
    c.SetOffsetPlacement({0x400, -1, -1, 1});
    c.SetOffsetPlacement({0x200, 0x80000000, 0x80000000, 2});
    const std::pair<std::uint32_t, bool> rows[] = {
        {0x0ff, false}, {0x100, true},  {0x1ff, true},        {0x200, false},
        {0x3ff, false}, {0x400, false}, {0xffffffffu, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(c.OffsetInOverlayArea(row.first), row.second) << std::hex << row.first;
    // A unit placed again at the same offset replaces its placement.
    c.SetOffsetPlacement({0x400, 5, 1, 1});
    EXPECT_TRUE(c.OffsetInOverlayArea(0x500));
}

TEST(DWARFReaderSymbolContext, WarningsAndNamespacesGoToTheReader) {
    dwarf_testing::ReaderFixture f;
    Context& c = f.reader->SymbolContext();
    f.mux->ClearWarnings();
    const CObjFileMuxContext operation(*f.mux, "WarningsAndNamespacesGoToTheReader");
    c.ReportWarning(47603, "through the context");
    ASSERT_EQ(f.mux->Warnings().size(), 1u);
    EXPECT_EQ(f.mux->Warnings()[0].detail, "through the context");
    CDWARFEntry& space = f.Add(0x40, CDWARFEntry::ek_tag, symbols::kNoEntry, "ns");
    space.namespace_kind = CDWARFEntry::nk_named;
    c.RegisterNamespace(space);
    const auto& parts = f.reader->NamespaceParts();
    ASSERT_EQ(parts.count("ns"), 1u);
    ASSERT_EQ(parts.at("ns").count(0), 1u);
    EXPECT_EQ(parts.at("ns").at(0).items, std::vector<std::uint32_t>{space.index});
    CDWARFEntry& named = f.Add(0x50, CDWARFEntry::ek_var);
    EXPECT_EQ(c.InternEntryName(named, "counter"), f.reader->StringPool().Intern("counter"));
    // Interned first: the arguments of a call are evaluated in no fixed order.
    const char* linkage = c.InternLinkageName(named, "_Z7counter");
    EXPECT_EQ(linkage, f.reader->LinkageNameOf(named.index));
}

} // namespace
