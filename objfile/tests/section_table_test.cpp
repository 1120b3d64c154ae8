#include "objfile/section_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "objfile/default_obj_file.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::FakeObjFile;
using objfile_testing::FakeSection;
using objfile_testing::NamedRawFile;

struct Tables {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 1);
};

std::vector<std::uint64_t> walk(CSectionTable& t) {
    std::vector<std::uint64_t> seen;
    for (TableRange<handles::SectionHandle> r = t.begin(); r != t.end();
         r.current = t.iterate(r.next))
        seen.push_back(r.current.Index());
    return seen;
}

TEST(CSectionTable, WalksVisitEverySectionOnce) {
    Tables t;
    for (std::size_t n : {0u, 1u, 2u, 5u}) {
        std::vector<FakeSection> sections;
        for (std::size_t i = 0; i < n; ++i)
            sections.push_back({".s" + std::to_string(i), 0x1000 * i, 0x10, 0});
        FakeObjFile f(std::make_shared<NamedRawFile>("t.elf", 1), *t.mux, sections);
        CSectionTable& table = *f.SectionTable();
        std::vector<std::uint64_t> expected;
        for (std::size_t i = 0; i < n; ++i)
            expected.push_back(i);
        EXPECT_EQ(walk(table), expected) << n;
        if (n == 1) {
            TableRange<handles::SectionHandle> r = table.begin();
            EXPECT_EQ(r.current.Index(), 0u);
            EXPECT_EQ(r.next, handles::NullSectionHandle());
        }
        if (n == 0) {
            EXPECT_TRUE(table.begin() == table.end());
        }
    }
}

// A table without sections: its whole-table answers are empty, its per-section answers fixed;
// only a null or ownerless handle is bad.
TEST(CSectionTable, TheDefaultTableAnswersFixedEmptyValues) {
    CDefaultObjFile f(1, *symbols::TableMaker());
    auto& t = static_cast<CDefaultSectionTable&>(*f.SectionTable());
    const handles::SectionHandle owned(1, 0), ownerless(0, 5);
    EXPECT_EQ(t.Elements(), 0);
    EXPECT_TRUE(walk(t).empty());
    EXPECT_TRUE(t.begin() == t.end());
    struct Case {
        const char* what;
        bool answer;
    };
    const std::uint64_t ones = ~std::uint64_t(0);
    handles::SectionHandle moved = owned;
    const Case cases[] = {
        {"null handle bad", t.IsABadHandle(handles::NullSectionHandle())},
        {"ownerless handle bad", t.IsABadHandle(ownerless)},
        {"owned handle good", !t.IsABadHandle(owned)},
        {"not special", !t.IsASpecialSectionHandle(owned)},
        {"not loadable", !t.IsALoadableSection(owned)},
        {"no file name", t.FileName() == nullptr},
        {"no relocations", !t.HasRelocations() && !t.HasRelocations(owned)},
        {"no segments", !t.HasSegments()},
        {"unnamed operation", t.Reserved() == 0},
        {"no handle by name", t.Handle(".text") == handles::NullSectionHandle()},
        {"no name", t.Name(owned) == nullptr},
        {"type", t.Type(owned) == 0},
        {"attributes", t.Attributes(owned) == 0},
        {"address space", t.AddressSpace(owned) == 0},
        {"size", t.Size(owned) == -1},
        {"memory size", t.MemorySize(owned) == ones},
        {"alignment", t.Alignment(owned) == 0},
        {"word size", t.WordSize(owned) == 0},
        {"data offset", t.DataOffset(owned) == 0},
        {"contents", t.GetContents(owned, 0, nullptr, 4) == -1},
        {"contents pointer", t.GetContentsPtr(owned) == nullptr},
        {"address", t.AddrImpl(owned) == ones && t.LoadAddrImpl(owned) == ones},
        {"lowest address", t.LowestAddress() == ones},
        {"end address", t.EndAddress() == 0},
        {"first handle", t.FirstHandleForOwner(1) == handles::NullSectionHandle()},
        {"handle for", t.HandleForOwner(1, ".text") == handles::NullSectionHandle()},
        {"iterate", t.iterate(moved) == handles::NullSectionHandle() && moved == owned},
        {"identity", t.Identity(0x1234) == 0x1234},
        {"records", t.SectionInfoCount() == 0 && t.HeaderSectionCount() == 0},
        {"shared record",
         t.SectionInfoAt(3) != nullptr && t.SectionInfoAt(3) == t.SectionInfoAt(7)},
        {"record defaults",
         t.SectionInfoAt(3)->OverlayID() == -1 && t.SectionInfoAt(3)->ProgramLink() == -1 &&
             std::string(t.SectionInfoAt(3)->Name()).empty() &&
             t.SectionInfoAt(3)->IsInLayout(false, false, 8) && !t.SectionInfoAt(3)->IsLoadable()},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.answer) << c.what;
    std::ostringstream bad, good;
    t.Print(bad, ownerless, 0, 0);
    EXPECT_EQ(bad.str(), "<Bad Section Handle>");
    // A handle the table does not call bad prints with an empty name.
    t.Print(good, owned, 0, 0);
    EXPECT_EQ(good.str().substr(0, 41), std::string(40, ' ') + " ") << good.str();
}

TEST(CSectionTable, OneLineFormOfASection) {
    struct Case {
        int kind;
        FakeSection section;
        const char* line;
    };
    const std::string name40(45, 'n');
    const Case cases[] = {
        {1,
         {".text", 0x80001000, 0x1800, 0x0B},
         ".text                                     standard       wax     80001000 80002800 "
         "80001000 00001800(     6) 00000000      4      1 Ram      "},
        {2,
         {".data", 0x80001000, 0x10, 0x05},
         ".data                                     standard       wattr(4) 0000000080001000 "
         "0000000080001010 0000000080001000 00000010(     0) 00000000      4      1 Ram      "},
        {1,
         {name40, 0, 0x400, 0},
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn  standard       none    00000000 00000400 "
         "00000000 00000400(     1) 00000000      4      1 Ram      "},
    };
    for (const Case& c : cases) {
        Tables t;
        FakeObjFile f(std::make_shared<NamedRawFile>("t.elf", 1), *t.mux, {c.section}, c.kind);
        std::ostringstream out;
        f.SectionTable()->Print(out, handles::SectionHandle(1, 0), 0, 0);
        EXPECT_EQ(out.str(), c.line);
    }
}

TEST(CSectionTable, ColumnWriters) {
    struct Case {
        std::uint8_t attributes;
        const char* text;
    };
    const Case attribute_cases[] = {
        {0x05, "wattr(4)"}, {0x0B, "wax    "},          {0x00, "none   "},
        {0xC0, "sm     "},  {0x30, "attr(16)attr(32)"},
    };
    for (const Case& c : attribute_cases) {
        std::ostringstream out;
        out << static_cast<SectionAttributes>(c.attributes);
        EXPECT_EQ(out.str(), c.text) << int(c.attributes);
    }
    struct Space {
        std::int32_t kind;
        const char* dump;
        const char* qualifier;
    };
    const Space spaces[] = {
        {-2, "AllSpaces", ""},      {-1, "NoSpace  ", ""},
        {0, "Ram      ", ""},       {3, "", ""},
        {4, "DspD0RamA", "__A0"},   {9, "Data16Ram", "__Narrow"},
        {17, "DataLRam", "__LRam"}, {20, "DataCRam", "__CRam"},
        {22, "DataDRam", "__DRam"},
    };
    for (const Space& s : spaces) {
        std::ostringstream out;
        out << static_cast<AddressSpace>(s.kind);
        EXPECT_EQ(out.str(), s.dump) << s.kind;
        EXPECT_EQ(AddressSpaceQualifier(s.kind), s.qualifier) << s.kind;
    }
    std::ostringstream types;
    types << static_cast<SectionType>(10) << '|' << static_cast<SectionType>(12);
    EXPECT_EQ(types.str(), "phdr           |type(12)");
}

TEST(CSectionTable, AddrClearsTheUpperHalfInAThirtyTwoBitFile) {
    Tables t;
    FakeObjFile narrow(std::make_shared<NamedRawFile>("t.elf", 1), *t.mux,
                       {{".text", 0x180001000ull, 0x10, 0}}, 1);
    FakeObjFile wide(std::make_shared<NamedRawFile>("t.elf", 1), *t.mux,
                     {{".text", 0x180001000ull, 0x10, 0}}, 2);
    const handles::SectionHandle h(1, 0);
    EXPECT_EQ(narrow.SectionTable()->Addr(h).value, 0x80001000u);
    EXPECT_EQ(narrow.SectionTable()->LoadAddr(h).kind, 1u);
    EXPECT_EQ(wide.SectionTable()->Addr(h).value, 0x180001000ull);
    EXPECT_EQ(wide.SectionTable()->LoadAddr(h).kind, 2u);
}

} // namespace
