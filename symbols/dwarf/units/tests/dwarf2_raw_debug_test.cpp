// The unit and abbreviation index over hand-made sections of both byte orders (its checks, its
// reports and its lookups, reads that stop at the sections' ends) and over the fixture programs,
// whose units, entries and type units it must find as llvm-dwarfdump-14 does.

#include "symbols/dwarf/units/dwarf2_raw_debug.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_reporter.h"
#include "objfile/tests/support/fake_program.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/dwarf_raw_reporter_support.h"
#include "symbols/dwarf/tests/support/dwarf_section_bytes.h"
#include "symbols/dwarf/units/tests/unit_oracle.h"

namespace {

using namespace symbols;
using Bytes = std::vector<std::uint8_t>;

using KeepingReporter = dwarf_testing::KeepingRawReporter;

using SectionBytes = dwarf_testing::SectionBytes;

// Both sections share one byte order. Index() hands the constructor the order of info alone, so an
// abbrev section built in another order would go unnoticed there.
struct Sections {
    SectionBytes info;
    SectionBytes abbrev;
    explicit Sections(bool big) : info{big, {}}, abbrev{big, {}} {}
};

// The index is built over the bytes of s without a copy: tests below compare its entry and
// declaration pointers with addresses inside those vectors. So s must outlive the result and must
// not grow after this call, and r must stay alive as the reporter.
std::unique_ptr<CDWARF2RawDebug> Index(const Sections& s, KeepingReporter& r, bool korva = false,
                                       bool wide = false) {
    return std::make_unique<CDWARF2RawDebug>(&r, s.info.big_endian, korva, wide,
                                             s.info.bytes.data(), s.info.bytes.size(),
                                             s.abbrev.bytes.data(), s.abbrev.bytes.size());
}

// The report that ends the construction, or 0 when it succeeds.
int FailureOf(const Sections& s, KeepingReporter& r, bool korva = false, bool wide = false) {
    // Only construction is under test, so the index is dropped at once. Any other exception type
    // passes through and fails the calling test.
    try {
        Index(s, r, korva, wide);
    } catch (const ObjFile::processing_aborted&) {
        // An abort that left no report behind gives -1, which keeps it apart from the 0 of success
        // and from each expected number.
        return r.LastError() != 0 ? r.LastError() : -1;
    }
    return 0;
}

// The message of a thrown 47061, with its detail.
std::pair<int, std::string> Thrown(const std::function<void()>& action) {
    // Unlike FailureOf, this reads the number and detail from the exception itself and not from
    // the reporter. An action that throws nothing yields 0 and an empty detail, so a comparison
    // with 47061 then fails.
    try {
        action();
    } catch (const ObjFile::processing_aborted& e) {
        return {e.message, e.detail};
    }
    return {0, std::string()};
}

// False is little-endian and true big-endian. Nearly every test loops over both, since the header
// fields are the bytes that change while the LEB128 codes stay the same.
const bool kByteOrders[] = {false, true};

// A compile unit of one entry with children, a child, and the null entry ending them.
Sections TwoEntryUnit(bool big, int version = 4) {
    // The abbreviations take 13 bytes: code 1 at offset 0 (7 bytes, as it has one attribute, a
    // name held as an inline string), code 2 at 7 (5 bytes) and the closing zero at 12. Tests that
    // point into the table or extend it rely on these offsets.
    Sections s(big);
    s.abbrev.declaration1(1, 0x11, 1, 0x03, 0x08).declaration(2, 0x24, 0).u8(0);
    // The length counts what follows its own 4 bytes. Up to version 4 that is 7 more header bytes
    // (version 2, table offset 4, address size 1); version 5 adds a unit type byte, making 8. The
    // 6 is the size of the entries.
    if (version == 5)
        s.info.header5(8 + 6, 1, 0, 4);
    else
        s.info.header(7 + 6, version, 0, 4);
    // With the 11-byte header of versions up to 4, the first entry is at 11, its string "a" fills
    // 12 and 13, the child is at 14, and zeros follow at 15 and 16. The unit ends at 17, the
    // number used by the lookup tests.
    s.info.uleb(1).u8('a').u8(0).uleb(2).u8(0).u8(0);
    return s;
}

// The shared default index behaves as one version 2 unit: an 11-byte header, then a single null
// entry at 11, so the unit ends at 12. Default() must return the same object on each call, and the
// null cursor sits at that same offset 11.
TEST(CDWARF2RawDebug, DefaultIndexHoldsTheEmptyUnitAndMissingSectionsAreReported) {
    CDWARF2RawDebug& d = CDWARF2RawDebug::Default();
    EXPECT_EQ(d.FirstEntryOffset(), 11);
    const CDWARF2RawDebug::Entry e = d.EntryAt(11);
    EXPECT_TRUE(CDWARF2RawDebug::IsNull(e));
    EXPECT_EQ(d.VersionAt(11), 2);
    EXPECT_EQ(d.UnitEndAt(11), 12u);
    EXPECT_EQ(&CDWARF2RawDebug::Default(), &d);
    EXPECT_EQ(RawEntryCursor::Null().offset, 11u);
    EXPECT_EQ(RawEntryCursor::Null().entry, CDWARF2RawDebug::NullEntry());

    const Bytes some = {1, 2, 3};
    // The counter is used as two bits, 1 for no .debug_info and 2 for no .debug_abbrev. Value 0
    // means both are present and is skipped; value 3 shows that two missing sections still give
    // one report.
    for (int missing = 0; missing < 4; ++missing) {
        KeepingReporter r;
        const bool no_info = missing & 1;
        const bool no_abbrev = missing & 2;
        if (!no_info && !no_abbrev)
            continue;
        EXPECT_THROW(CDWARF2RawDebug(&r, false, false, false, no_info ? nullptr : some.data(),
                                     no_info ? 0 : 3, no_abbrev ? some.data() : some.data(),
                                     no_abbrev ? 0 : 3),
                     ObjFile::processing_aborted);
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].id, 47071);
        EXPECT_EQ(r.errors[0].detail, "");
    }
}

// Each case spoils one header and expects exactly one report. The reported values are those read
// from the bytes, so the details also prove that the fields were decoded in the right byte order.
TEST(CDWARF2RawDebug, BadUnitHeadersAreReportedWithTheirDetails) {
    struct Case {
        const char* what;
        std::function<void(Sections&)> make;
        int id;
        std::string detail;
        // Tells whether the reporter was asked to join the detail to the message text. Among these
        // cases that holds for 47054 only; the others keep the detail apart.
        bool append;
    };
    // A valid table of 6 bytes: one childless compile unit declaration (5 bytes) and the closing
    // zero. With it in place, the header is the only thing left to refuse.
    const auto abbrev = [](Sections& s) { s.abbrev.declaration(1, 0x11, 0).u8(0); };
    const std::vector<Case> cases = {
        {"64-bit length",
         [&](Sections& s) {
             abbrev(s);
             // 0xFFFFFFFF is the DWARF escape for the 64-bit format, in which an 8-byte length
             // would follow. The report still shows version=4 because the two bytes right after
             // the first four are taken as the version.
             s.info.u32(0xFFFFFFFF).u16(4).u32(0).u8(4);
         },
         47100, ".debug_info[0x00000000] DW_sf_hdr: length=0xffffffff version=4", false},
        {"unit past the section",
         [&](Sections& s) {
             abbrev(s);
             // Length 20 needs 4 + 20 = 24 bytes, but the section holds only 12: an 11-byte header
             // and one entry byte.
             s.info.header(20, 4, 0, 4).u8(1);
         },
         47100, ".debug_info[0x00000000] DW_sf_hdr: length=0x00000014 version=4", false},
        {"version 1",
         [&](Sections& s) {
             abbrev(s);
             s.info.header(8, 1, 0, 4).u8(1);
         },
         47100, ".debug_info[0x00000000] DW_sf_hdr: length=0x00000008 version=1", false},
        {"version 6",
         [&](Sections& s) {
             abbrev(s);
             s.info.header(8, 6, 0, 4).u8(1);
         },
         47100, ".debug_info[0x00000000] DW_sf_hdr: length=0x00000008 version=6", false},
        {"header longer than the unit",
         [&](Sections& s) {
             abbrev(s);
             // Length 4 leaves room for the version and half of the table offset, while a version
             // 4 header needs 7 bytes after the length. The unit does fit its 8-byte section, so
             // only the header size check can catch it.
             s.info.u32(4).u16(4).u16(0);
         },
         47100, ".debug_info[0x00000000] DW_sf_hdr: length=0x00000004 version=4", false},
        {"type unit header cut by the unit",
         [&](Sections& s) {
             abbrev(s);
             // Length 9 would do for a version 5 compile unit with a one-byte entry. A type unit
             // also carries an 8-byte signature and a 4-byte type offset, so its header alone
             // needs 8 + 12 = 20.
             s.info.header5(9, 2, 0, 4).u8(1);
         },
         47100, ".debug_info[0x00000000] DW_sf_hdr: length=0x00000009 version=5", false},
        {"trailing bytes after the last unit",
         [&](Sections& s) {
             abbrev(s);
             // The first unit is complete and ends at 0x0c. The two bytes left cannot hold a
             // length, so the report shows length and version as 0 instead of reading past the
             // section.
             s.info.header(8, 4, 0, 4).uleb(1).u8(0).u8(0);
         },
         47100, ".debug_info[0x0000000c] DW_sf_hdr: length=0x00000000 version=0", false},
        {"abbreviations in the other byte order",
         [&](Sections& s) {
             abbrev(s);
             // 0x01000000 lies far past the 6-byte table, but with its bytes swapped it is 1,
             // which lies inside. That earns the byte order report 47039. The 0x40 of the next
             // case swaps to 0x40000000, still outside, and gets the general 47054.
             s.info.header(8, 4, 0x01000000, 4).u8(1);
         },
         47039, ".debug_info[0x00000000]", false},
        {"abbreviations past the section",
         [&](Sections& s) {
             abbrev(s);
             s.info.header(8, 4, 0x40, 4).u8(1);
         },
         47054, "invalid DWARF2, 3, 4 or 5 unit header .debug_info[0x00000000]", true},
        {"unit type 0",
         [&](Sections& s) {
             abbrev(s);
             // DWARF 5 defines unit types 1 to 6, so 0 here and 7 in the next case are the nearest
             // values on either side of that range.
             s.info.header5(9, 0, 0, 4).u8(1);
         },
         47054, "invalid DWARF2, 3, 4 or 5 unit header .debug_info[0x00000000]", true},
        {"unit type 7",
         [&](Sections& s) {
             abbrev(s);
             s.info.header5(9, 7, 0, 4).u8(1);
         },
         47054, "invalid DWARF2, 3, 4 or 5 unit header .debug_info[0x00000000]", true},
        {"8-byte addresses in a 32-bit file",
         [&](Sections& s) {
             abbrev(s);
             s.info.header(8, 3, 0, 8).u8(1);
         },
         47093, ".debug_info[0x00000000] DW_sf_hdr: len=00000008 ver=3 abrofs=00000000 addrsz=8",
         false},
        {"DWARF 5 unit with 2-byte addresses",
         [&](Sections& s) {
             abbrev(s);
             s.info.header5(9, 1, 0, 2).u8(1);
         },
         47093,
         ".debug_info[0x00000000] DW5_unit_hdr_common: len=00000009 ver=5 type=1 addrsz=2 "
         "abrofs=00000000",
         false},
    };
    for (const bool big : kByteOrders)
        for (const Case& c : cases) {
            Sections s(big);
            c.make(s);
            KeepingReporter r;
            // FailureOf must run first, as it fills r. The ASSERT on the next line then guards the
            // reads of errors[0], which would be out of range if nothing had been reported.
            EXPECT_EQ(FailureOf(s, r), c.id) << c.what << (big ? " (big-endian)" : "");
            ASSERT_EQ(r.errors.size(), 1u) << c.what;
            // For 47054 the table holds the whole sentence, so the message text and the detail are
            // joined with a space before comparing. For the other numbers only the detail is
            // compared.
            if (c.id != 47054)
                EXPECT_EQ(r.errors[0].detail, c.detail) << c.what;
            else
                EXPECT_EQ(CRawReporter::MessageText(47054) + " " + r.errors[0].detail,
                          c.detail + std::string())
                    << c.what;
            EXPECT_EQ(r.errors[0].append, c.append) << c.what;
        }
}

TEST(CDWARF2RawDebug, AddressSizeFollowsTheFileClassAndTheKorvaFamily) {
    struct Case {
        int address_size;
        bool korva;
        bool wide;
        bool accepted;
    };
    // An ordinary file takes 4-byte addresses when narrow and 8-byte ones when wide, and nothing
    // else. A Korva file takes 4-byte addresses when narrow; marked wide, it is refused with
    // either size.
    const Case cases[] = {{4, false, false, true},  {8, false, true, true}, {4, false, true, false},
                          {8, false, false, false}, {4, true, false, true}, {4, true, true, false},
                          {8, true, true, false}};
    for (const bool big : kByteOrders)
        for (const Case& c : cases) {
            Sections s(big);
            s.abbrev.declaration(1, 0x11, 0).u8(0);
            s.info.header(8, 4, 0, c.address_size).uleb(1);
            KeepingReporter r;
            EXPECT_EQ(FailureOf(s, r, c.korva, c.wide), c.accepted ? 0 : 47093)
                << c.address_size << c.korva << c.wide;
        }
}

TEST(CDWARF2RawDebug, UnitsOfTheSameTableShareItAndTablesOutOfOrderAreRefused) {
    for (const bool big : kByteOrders) {
        // Two units at abbreviation offset 0, a third at 6.
        Sections s(big);
        // The two tables have equal content but start at 0 and 6. Sharing must therefore go by
        // offset: the first two units use one Declarations object, the third gets its own.
        s.abbrev.declaration(1, 0x11, 0).u8(0).declaration(1, 0x11, 0).u8(0);
        s.info.header(8, 2, 0, 4).uleb(1).header(8, 3, 0, 4).uleb(1).header(8, 4, 6, 4).uleb(1);
        KeepingReporter r;
        auto d = Index(s, r);
        ASSERT_EQ(d->Units().size(), 3u);
        // A table's length is recorded only in the last unit that uses it, as the distance to the
        // next table or to the section's end. Here unit 1 gets 6 - 0 = 6, unit 2 gets 12 - 6 = 6,
        // and unit 0, followed by a unit of the same table, keeps 0.
        EXPECT_EQ(d->Units()[0].abbrev_length, 0u);
        EXPECT_EQ(d->Units()[1].abbrev_length, 6u);
        EXPECT_EQ(d->Units()[2].abbrev_length, 6u);
        EXPECT_EQ(d->Units()[0].declarations, d->Units()[1].declarations);
        EXPECT_NE(d->Units()[1].declarations, d->Units()[2].declarations);
        // Progress is counted in units: the stage is announced with a total of 3 and advanced once
        // for each of them.
        EXPECT_EQ(r.stage, 47407);
        EXPECT_EQ(r.stage_total, 3);
        EXPECT_EQ(r.stage_step, 1);
        EXPECT_EQ(r.stage_every, 0);
        EXPECT_EQ(r.advanced, 3);
        EXPECT_EQ(d->VersionAt(11), 2);
        EXPECT_EQ(d->VersionAt(23), 3);
        EXPECT_EQ(d->VersionAt(35), 4);
        // Offset 5 lies in the first unit's header. VersionAt answers -1 there, where UnitAt
        // throws for a header offset.
        EXPECT_EQ(d->VersionAt(5), -1);
        EXPECT_EQ(d->EntryAt(23).declaration, s.abbrev.bytes.data());
        EXPECT_EQ(d->EntryAt(35).declaration, s.abbrev.bytes.data() + 6);

        // The second unit's table lies before the first's: a negative length.
        Sections back(big);
        back.abbrev.declaration(1, 0x11, 0).u8(0).declaration(1, 0x11, 0).u8(0);
        back.info.header(8, 4, 6, 4).uleb(1).header(8, 4, 0, 4).uleb(1);
        KeepingReporter rb;
        EXPECT_EQ(FailureOf(back, rb), 47639);
        // The report names the earlier unit and its table, since it is that unit's length that
        // comes out as 0 - 6.
        EXPECT_EQ(rb.errors[0].detail, ".debug_info[0x00000000] .debug_abbrev[0x00000006]");
    }
}

// Each row runs with warnings off and on. An error must come in both runs and a warning only in
// the second, so switching warnings off never changes which tables are accepted.
TEST(CDWARF2RawDebug, DeclarationChecksReportBadTagsAndChildren) {
    struct Case {
        std::uint64_t tag;
        int children;
        bool korva;
        int error;
        bool warned;
    };
    // A children byte of 2 is refused for 0x11 and 0x00 but let through with a warning for 0x4109.
    // A variable (0x34) may not have children while a subprogram (0x2E) may. Tag 0x4081 passes
    // with children 0 on both kinds of file, and with children 1 it is refused on an ordinary one.
    const Case cases[] = {
        {0x11, 1, false, 0, false},     {0x06, 0, false, 47087, false},
        {0x3E, 0, false, 47087, false}, {0x11, 2, false, 47087, false},
        {0x34, 1, false, 47087, false}, {0x2E, 1, false, 0, false},
        {0x4102, 1, false, 0, false},   {0x5001, 0, false, 0, false},
        {0x4109, 2, false, 0, true},    {0x4200, 0, false, 0, true},
        {0x4081, 0, false, 0, false},   {0x4081, 1, false, 47087, false},
        {0x4081, 0, true, 0, false},    {0x00, 0, false, 0, false},
        {0x00, 2, false, 47087, false},
    };
    for (const bool big : kByteOrders)
        for (const Case& c : cases)
            for (const bool enabled : {false, true}) {
                Sections s(big);
                // The compile unit's declaration, then the one tested at offset 5.
                s.abbrev.declaration(1, 0x11, 1).declaration(2, c.tag, c.children).u8(0);
                s.info.header(8, 4, 0, 4).uleb(1);
                KeepingReporter r;
                r.warnings_enabled = enabled;
                EXPECT_EQ(FailureOf(s, r, c.korva), c.error) << std::hex << c.tag;
                if (c.error != 0) {
                    std::ostringstream detail;
                    // The fill and base persist, but setw holds for one value only, so it is set
                    // again for the children byte. Tag 0x34 with children 1 gives "tag=0x00000034
                    // children=0x01". The warning's text below differs in having spaces around its
                    // equals sign.
                    detail << ".debug_abbrev[0x00000005] tag=0x" << std::hex << std::setfill('0')
                           << std::setw(8) << c.tag << " children=0x" << std::setw(2) << c.children;
                    EXPECT_EQ(r.errors[0].detail, detail.str());
                }
                EXPECT_EQ(r.warnings.size(), c.warned && enabled ? 1u : 0u) << std::hex << c.tag;
                if (!r.warnings.empty()) {
                    EXPECT_EQ(r.warnings[0].first, 47089);
                    std::ostringstream detail;
                    detail << ".debug_abbrev[0x00000005] tag = 0x" << std::hex << std::setfill('0')
                           << std::setw(8) << c.tag;
                    EXPECT_EQ(r.warnings[0].second, detail.str());
                }
                // The overlay note depends on the Korva flag and the tag alone. It is made even
                // when warnings are off.
                EXPECT_EQ(r.overlay_notes, c.korva && c.tag == 0x4081 ? 1 : 0);
            }
}

TEST(CDWARF2RawDebug, TablesWithoutAUnitDeclarationAreRefusedUnlessEmpty) {
    for (const bool big : kByteOrders) {
        Sections members(big);
        // A member and a base type are valid declarations one by one. The refusal comes from the
        // table as a whole, which declares nothing that could open a unit.
        members.abbrev.declaration(1, 0x0D, 0).declaration(2, 0x24, 0).u8(0);
        members.info.header(8, 4, 0, 4).uleb(1);
        KeepingReporter r;
        EXPECT_EQ(FailureOf(members, r), 47637);
        EXPECT_EQ(r.errors[0].detail, ".debug_info[0x00000000] .debug_abbrev[0x00000000]");

        // Only zero bytes: no declaration, no report; every entry is a null entry.
        Sections empty(big);
        empty.abbrev.u8(0).u8(0);
        empty.info.header(8, 4, 0, 4).u8(0);
        KeepingReporter re;
        auto d = Index(empty, re);
        EXPECT_EQ(d->EntryAt(11).declaration, CDWARF2RawDebug::EmptyDeclaration());

        // Korva's overlay branch counts as a unit declaration on a Korva file only.
        Sections overlay(big);
        // The same bytes are indexed twice, with only the Korva flag changed, so the difference
        // between 0 and 47637 can come from nothing else.
        overlay.abbrev.declaration(1, 0x4081, 0).u8(0);
        overlay.info.header(8, 2, 0, 4).uleb(1);
        KeepingReporter rk;
        EXPECT_EQ(FailureOf(overlay, rk, true), 0);
        EXPECT_EQ(rk.overlay_notes, 1);
        KeepingReporter rm;
        EXPECT_EQ(FailureOf(overlay, rm, false), 47637);
    }
}

// Three outcomes are told apart here. A declared code gives its declaration; an undeclared code
// below the largest gives the empty declaration with a real entry pointer; a code above the
// largest gives the null result, which has no entry at all.
TEST(CDWARF2RawDebug, CodesWithoutDeclarationsGetTheEmptyOneUpToTheLargest) {
    for (const bool big : kByteOrders) {
        Sections s(big);
        s.abbrev.declaration(1, 0x11, 1).declaration(2, 0x34, 0).declaration(5, 0x24, 0).u8(0);
        // Entries with codes 1, 5, 4, 6 and 2 after the header.
        s.info.header(7 + 6, 4, 0, 4).uleb(1).uleb(5).uleb(4).uleb(6).uleb(2).u8(0);
        KeepingReporter r;
        auto d = Index(s, r);
        // The declarations start at 0, 5 and 10, so code 5 is found at 10. Codes 3 and 4 are gaps
        // filled with the empty declaration, while 6 has no slot and At answers null.
        const CDWARF2RawDebug::Declarations& table = *d->Units()[0].declarations;
        EXPECT_TRUE(table.IsDense());
        EXPECT_EQ(table.LargestCode(), 5u);
        EXPECT_EQ(table.At(5), s.abbrev.bytes.data() + 10);
        EXPECT_EQ(table.At(3), CDWARF2RawDebug::EmptyDeclaration());
        EXPECT_EQ(table.At(6), nullptr);
        EXPECT_EQ(d->EntryAt(12).declaration, s.abbrev.bytes.data() + 10);
        EXPECT_EQ(d->EntryAt(13).declaration, CDWARF2RawDebug::EmptyDeclaration());
        EXPECT_NE(d->EntryAt(13).entry, CDWARF2RawDebug::NullEntry());
        // The same failing lookup is made twice, so that whatever the index keeps from the first
        // one cannot change the second answer.
        for (int again = 0; again < 2; ++again)
            EXPECT_TRUE(CDWARF2RawDebug::IsNull(d->EntryAt(14)));
        EXPECT_EQ(d->EntryAt(15).declaration, s.abbrev.bytes.data() + 5);
        // Offset 16 holds code 0, the marker that ends a list of children. It also maps to the
        // empty declaration, though it is an ordinary entry inside the unit, which ends at 17.
        EXPECT_EQ(d->EntryAt(16).declaration, CDWARF2RawDebug::EmptyDeclaration());
        // Past the section: the null result.
        EXPECT_TRUE(CDWARF2RawDebug::IsNull(d->EntryAt(17)));
    }
}

TEST(CDWARF2RawDebug, ARepeatedCodeDropsItsTableAndUnitsWithOneWarning) {
    for (const bool big : kByteOrders) {
        Sections s(big);
        // Table 0 is sound, table 6 repeats code 1.
        s.abbrev.declaration(1, 0x11, 0).u8(0);
        s.abbrev.declaration(1, 0x11, 0).declaration(1, 0x24, 0).u8(0);
        // The units start at 0, 12 and 24, with their entries at 11, 23 and 35. The last two both
        // use the table at 6, so dropping it removes both.
        s.info.header(8, 4, 0, 4).uleb(1).header(8, 4, 6, 4).uleb(1).header(8, 4, 6, 4).uleb(1);
        KeepingReporter r;
        auto d = Index(s, r);
        ASSERT_EQ(d->Units().size(), 1u);
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_EQ(r.warnings[0].first, 47618);
        // The unit number counts from 0, so 1 is the second unit, the first to use the bad table.
        // The id is the repeated code.
        EXPECT_EQ(r.warnings[0].second, ".debug_abbrev[0x00000006] compile unit=1 id=1");
        EXPECT_EQ(d->EntryAt(11).declaration, s.abbrev.bytes.data());
        // Offset 23 was the entry of a dropped unit. It is still within the section, so the lookup
        // complains about the unit that remains, at 0 with entries in [11, 12), and not about the
        // section length.
        const auto thrown = Thrown([&] { d->EntryAt(23); });
        EXPECT_EQ(thrown.first, 47061);
        EXPECT_EQ(thrown.second,
                  "0x00000017 is not within unit at 0x00000000 [0x0000000b:0x0000000c)");
    }
}

TEST(CDWARF2RawDebug, UnitLookupsHoldTheUnitOffsetAndItsEntriesButNotItsHeader) {
    for (const bool big : kByteOrders) {
        Sections s = TwoEntryUnit(big);
        KeepingReporter r;
        auto d = Index(s, r);
        EXPECT_EQ(d->UnitAt(0).unit_offset, 0u);
        EXPECT_EQ(d->UnitOffsetAt(13), 0u);
        EXPECT_EQ(d->UnitEndAt(11), 17u);
        // Offset 0 names the unit and is accepted, but 4 is inside its header and is refused. The
        // range in the message is half open: 0x0b is the first entry and 0x11 the first byte past
        // the unit.
        EXPECT_EQ(Thrown([&] { d->UnitAt(4); }),
                  std::make_pair(47061, std::string("0x00000004 is not within unit at 0x00000000 "
                                                    "[0x0000000b:0x00000011)")));
        EXPECT_EQ(
            Thrown([&] { d->UnitAt(17); }),
            std::make_pair(47061, std::string("0x00000011 exceeds section length 0x00000011")));
        // A search that finds nothing answers with a value and does not throw: -1 when no unit
        // follows, 0xFFFFFFFF when no type unit has the signature.
        EXPECT_EQ(d->NextUnitFirstEntry(11), -1);
        EXPECT_EQ(d->FirstEntryOffset(), 11);
        EXPECT_EQ(d->TypeUnitEntryOffset(0), 0xFFFFFFFFu);
    }
}

TEST(CDWARF2RawDebug, DWARF5UnitsStartTheirEntriesAfterTheirHeaderKind) {
    for (const bool big : kByteOrders) {
        Sections s(big);
        s.abbrev.declaration(1, 0x11, 0).declaration(2, 0x41, 1).declaration(3, 0x13, 0).u8(0);
        // Compile unit at 0 (first entry 12), type unit at 13 (first entry 37, type entry at
        // 38), skeleton unit at 39 (first entry 59).
        s.info.header5(9, 1, 0, 4).uleb(1);
        // The header takes 12 + 8 + 4 = 24 bytes, so the entries start at 13 + 24 = 37. Length 22
        // is 8 + 12 + 2 entry bytes. The type offset 25 counts from the unit's own start, which
        // gives 13 + 25 = 38, the second entry.
        s.info.header5(22, 2, 0, 4).u64(0x1122334455667788ull).u32(25).uleb(2).uleb(3);
        s.info.header5(17, 4, 0, 4).u64(7).uleb(1);
        KeepingReporter r;
        auto d = Index(s, r);
        ASSERT_EQ(d->Units().size(), 3u);
        EXPECT_EQ(d->Units()[0].first_entry, 12u);
        EXPECT_EQ(d->Units()[1].unit_offset, 13u);
        EXPECT_EQ(d->Units()[1].first_entry, 37u);
        EXPECT_EQ(d->Units()[2].first_entry, 59u);
        EXPECT_EQ(d->TypeUnitEntryOffset(0x1122334455667788ull), 38u);
        EXPECT_EQ(d->NextUnitFirstEntry(12), 37);
        EXPECT_EQ(d->EntryAt(38).declaration, s.abbrev.bytes.data() + 10);
        EXPECT_EQ(d->VersionAt(59), 5);

        // A type offset inside the header, or past the unit.
        for (const std::uint32_t type_offset : {23u, 26u}) {
            Sections bad(big);
            bad.abbrev.declaration(1, 0x41, 0).u8(0);
            // The entries of this unit fill [24, 26). The two values tried are the nearest wrong
            // ones: 23 is the last header byte and 26 the first byte past the unit.
            bad.info.header5(22, 2, 0, 4).u64(1).u32(type_offset).uleb(1).u8(0);
            KeepingReporter rb;
            const auto thrown = Thrown([&] { Index(bad, rb); });
            EXPECT_EQ(thrown.first, 47061) << type_offset;
            std::ostringstream detail;
            detail << "0x" << std::hex << std::setfill('0') << std::setw(8) << type_offset
                   << " is not within unit at 0x00000000 [0x00000018:0x0000001a)";
            EXPECT_EQ(thrown.second, detail.str());
        }
    }
}

// DWARF 4 type units of .debug_types: indexed after the units of .debug_info, their offsets
// following those of .debug_info; their headers are checked as those of .debug_info are.
TEST(CDWARF2RawDebug, TypeUnitsOfDebugTypesFollowTheUnitsOfDebugInfo) {
    for (const bool big : kByteOrders) {
        // The index points into types as it does into the other sections, so the caller's object
        // must outlive the result.
        const auto index = [&](const Sections& s, const SectionBytes& types, KeepingReporter& r) {
            return std::make_unique<CDWARF2RawDebug>(&r, big, false, false, s.info.bytes.data(),
                                                     s.info.bytes.size(), s.abbrev.bytes.data(),
                                                     s.abbrev.bytes.size(), types.bytes.data(),
                                                     std::uint32_t(types.bytes.size()));
        };
        Sections s = TwoEntryUnit(big);
        // The closing zero is removed so that code 3 joins the same table. Left in place, it would
        // end the table before the new declaration and the type unit's first entry would have
        // none.
        s.abbrev.bytes.pop_back();
        s.abbrev.declaration(3, 0x41, 1).u8(0);
        // A type unit whose type entry (the base type) lies 24 bytes into it: at 17 + 24 = 41.
        SectionBytes types{big, {}};
        // The fixed part after the length is 2 + 4 + 1 + 8 + 4 = 19 bytes, and 3 entry bytes
        // follow. The header is thus 23 bytes and the unit 26, so in the joint numbering it covers
        // 17 to 43, with its first entry at 40.
        types.u32(19 + 3).u16(4).u32(0).u8(4).u64(0x0102030405060708ull).u32(24);
        types.uleb(3).uleb(2).u8(0);
        KeepingReporter r;
        const auto d = index(s, types, r);
        EXPECT_TRUE(r.errors.empty());
        ASSERT_EQ(d->Units().size(), 2u);
        const CDWARF2RawDebug::UnitInfo& unit = d->Units()[1];
        EXPECT_EQ(unit.unit_offset, 17u);
        EXPECT_EQ(unit.first_entry, 17u + 23u);
        EXPECT_EQ(unit.end_offset, 17u + 26u);
        // Offsets run on from one section to the other, but the pointers do not: the two buffers
        // are separate. Offset 17 is the start of the types bytes, and offset 41 is byte 24 in
        // them.
        EXPECT_EQ(unit.header, types.bytes.data());
        EXPECT_EQ(d->IndexedSize(), 43u);
        EXPECT_EQ(d->VersionAt(40), 4);
        EXPECT_EQ(d->NextUnitFirstEntry(11), 40);
        EXPECT_EQ(d->TypeUnitEntryOffset(0x0102030405060708ull), 41u);
        const RawEntryCursor type = RawEntryCursor::At(*d, 41);
        EXPECT_EQ(type.entry, types.bytes.data() + 24);
        EXPECT_EQ(type.offset, 41u);
        EXPECT_EQ(d->EntryAt(40).entry, types.bytes.data() + 23);
        // The end for reading depends on which buffer the pointer lies in. Using the end of
        // .debug_info here would compare pointers of unrelated arrays.
        EXPECT_EQ(d->ReadableEnd(type.entry), types.bytes.data() + types.bytes.size());
        // The walk goes from the compile unit into the type unit.
        RawEntryCursor walk = RawEntryCursor::At(*d, 11);
        EXPECT_TRUE(walk.EnterNextUnit());
        EXPECT_EQ(walk.offset, 40u);
        EXPECT_EQ(Thrown([&] { d->UnitAt(43); }).first, 47061);

        struct Bad {
            const char* what;
            std::function<void(SectionBytes&)> build;
            int expected;
        };
        // A good header here is 23 bytes long. Length 12 makes a unit of 16 bytes, too short for
        // it. In the last two cases the entries fill [23, 24), so type offset 22 is still in the
        // header and 24 is already past the unit.
        const Bad bad[] = {
            {"a version 5 header",
             [](SectionBytes& t) { t.u32(19 + 1).u16(5).u32(0).u8(4).u64(1).u32(23).u8(0); },
             47100},
            {"a unit shorter than its header",
             [](SectionBytes& t) { t.u32(12).u16(4).u32(0).u8(4).u64(1).u8(0); }, 47100},
            {"a table offset past .debug_abbrev",
             [](SectionBytes& t) { t.u32(19 + 1).u16(4).u32(0x400).u8(4).u64(1).u32(23).u8(0); },
             47054},
            {"a type offset inside the header",
             [](SectionBytes& t) { t.u32(19 + 1).u16(4).u32(0).u8(4).u64(1).u32(22).u8(0); },
             47061},
            {"a type offset past the unit",
             [](SectionBytes& t) { t.u32(19 + 1).u16(4).u32(0).u8(4).u64(1).u32(24).u8(0); },
             47061},
        };
        for (const Bad& k : bad) {
            SCOPED_TRACE(k.what);
            SectionBytes t{big, {}};
            k.build(t);
            KeepingReporter rb;
            int error = 0;
            try {
                index(s, t, rb);
            } catch (const ObjFile::processing_aborted& e) {
                // The failure may be a report or only the thrown message. The report is preferred,
                // and the exception's number is used when there is none.
                error = rb.LastError() != 0 ? rb.LastError() : e.message;
            }
            EXPECT_EQ(error, k.expected);
            // The offset in the detail counts from the start of .debug_types, so it is 0 here and
            // not the joint offset 17.
            if (k.expected == 47100)
                EXPECT_NE(rb.errors.back().detail.find(".debug_types[0x00000000]"),
                          std::string::npos)
                    << rb.errors.back().detail;
        }
    }
}

TEST(CDWARF2RawDebug, ReadsStopAtTheEndsOfTablesUnitsAndSections) {
    for (const bool big : kByteOrders) {
        // A declaration whose code runs past the table's end ends the table.
        Sections cut(big);
        // 0x85 has its continuation bit set and nothing follows it, so the code never ends. The
        // table closes without a report and keeps the declaration before it.
        cut.abbrev.declaration(1, 0x11, 0).u8(0x85);
        cut.info.header(8, 4, 0, 4).uleb(1);
        KeepingReporter rc;
        auto dc = Index(cut, rc);
        EXPECT_EQ(dc->Units()[0].declarations->LargestCode(), 1u);
        // A tag cut by the end, and a children byte cut by it.
        for (const Bytes& tail : {Bytes{0x02, 0x80}, Bytes{0x02, 0x24}}) {
            // The first tail gives code 2 and a tag that never ends; the second gives code 2 and
            // tag 0x24 but no children byte. Neither may be entered in the table, so its largest
            // code stays 1.
            Sections t(big);
            t.abbrev.declaration(1, 0x11, 0).raw(tail);
            t.info.header(8, 4, 0, 4).uleb(1);
            KeepingReporter rt;
            auto dt = Index(t, rt);
            EXPECT_EQ(dt->Units()[0].declarations->LargestCode(), 1u);
        }
        // A declaration whose attributes are not ended.
        Sections open(big);
        // Code, tag and children byte are complete here, and only the two zeros that end the
        // attribute list are missing. That is enough for the declaration to count.
        open.abbrev.declaration(1, 0x11, 0).uleb(2).uleb(0x24).u8(0).u8(3).u8(8);
        open.info.header(8, 4, 0, 4).uleb(2);
        KeepingReporter ro;
        auto dopen = Index(open, ro);
        EXPECT_EQ(dopen->EntryAt(11).declaration, open.abbrev.bytes.data() + 5);

        // An entry code that runs past its unit names no declaration.
        Sections entry(big);
        entry.abbrev.declaration(1, 0x11, 0).u8(0);
        // The limit must be the unit and not the section. Read on into the next unit's length,
        // 0x81 followed by the big-endian 0x00 would decode to 1, a declared code, and the entry
        // would wrongly be found.
        entry.info.header(8, 4, 0, 4).u8(0x81).header(8, 4, 0, 4).uleb(1);
        KeepingReporter re;
        auto de = Index(entry, re);
        EXPECT_TRUE(CDWARF2RawDebug::IsNull(de->EntryAt(11)));
        EXPECT_EQ(de->EntryAt(23).declaration, entry.abbrev.bytes.data());

        // A huge code is searched, not given slots up to it.
        Sections huge(big);
        huge.abbrev.declaration(1, 0x11, 1).declaration(0xFFFFFFF0u, 0x24, 0).u8(0);
        // The large code takes 5 bytes, as does 1 << 32, so the entries start at 11, 12, 17 and 18
        // and fill 12 bytes. The last code needs 33 bits; cut to 32 it would read as 0 and look
        // like an ordinary null entry in place of the null result.
        huge.info.header(7 + 12, 4, 0, 4).uleb(1).uleb(0xFFFFFFF0u).uleb(7).uleb(1ull << 32);
        KeepingReporter rh;
        auto dh = Index(huge, rh);
        const CDWARF2RawDebug::Declarations& table = *dh->Units()[0].declarations;
        EXPECT_FALSE(table.IsDense());
        EXPECT_EQ(table.LargestCode(), 0xFFFFFFF0u);
        EXPECT_EQ(dh->EntryAt(12).declaration, huge.abbrev.bytes.data() + 5);
        EXPECT_EQ(dh->EntryAt(17).declaration, CDWARF2RawDebug::EmptyDeclaration());
        EXPECT_TRUE(CDWARF2RawDebug::IsNull(dh->EntryAt(18)));
    }
}

TEST(RawEntryCursor, CodesAreCheckedAgainstTheirDeclarationsWithinTheSections) {
    for (const bool big : kByteOrders) {
        Sections s = TwoEntryUnit(big);
        // A second unit whose entry names code 2 (the base type).
        s.info.header(8, 4, 0, 4).uleb(2);
        KeepingReporter r;
        auto d = Index(s, r);
        RawEntryCursor c = RawEntryCursor::At(*d, 11);
        EXPECT_EQ(c.offset, 11u);
        // CheckCode compares the code in the entry with the one in the declaration and then leaves
        // both pointers just past it, here one byte each, ready for the attributes.
        c.CheckCode();
        EXPECT_EQ(c.entry, s.info.bytes.data() + 12);
        EXPECT_EQ(c.declaration, s.abbrev.bytes.data() + 1);
        EXPECT_TRUE(r.errors.empty());

        // A declaration of another code: a mismatch.
        RawEntryCursor m = RawEntryCursor::At(*d, 11);
        // Byte 7 of the table starts the declaration of code 2, while the entry at 11 says 1.
        m.declaration = s.abbrev.bytes.data() + 7;
        EXPECT_THROW(m.CheckCode(), ObjFile::processing_aborted);
        EXPECT_EQ(r.LastError(), 47076);
        EXPECT_EQ(r.errors.back().detail, ".debug_info[0x0000000b]");

        // Past the end of the unit found last while checking.
        RawEntryCursor past = RawEntryCursor::At(*d, 11);
        // Byte 17 begins the second unit, so it is inside the section but past the first one. It
        // is refused because At(11) made the first unit the one last found, and that unit sets the
        // limit.
        past.entry = s.info.bytes.data() + 17;
        EXPECT_THROW(past.CheckCode(), ObjFile::processing_aborted);

        // Unchecked, the code is still read only inside the section.
        d->ResetEntryCache();
        // Forgetting the last unit found also switches checking off. The section's end must then
        // still stop a read, as the cursor placed there shows.
        EXPECT_FALSE(d->Checking());
        RawEntryCursor last = RawEntryCursor::At(*d, 28);
        last.CheckCode();
        RawEntryCursor end = last;
        end.entry = s.info.bytes.data() + s.info.bytes.size();
        EXPECT_THROW(end.CheckCode(), ObjFile::processing_aborted);

        // A walk may start anywhere among a unit's entries, not only at the first. From 13 it goes
        // to 28, the first entry of the unit at 17, and then answers false because no unit
        // follows.
        RawEntryCursor walk = RawEntryCursor::At(*d, 13);
        EXPECT_EQ(walk.Refresh(), 13u);
        EXPECT_TRUE(walk.EnterNextUnit());
        EXPECT_EQ(walk.offset, 28u);
        EXPECT_FALSE(walk.EnterNextUnit());
        RawEntryCursor header = RawEntryCursor::At(*d, 11);
        // Offset 20 is in the second unit's header and belongs to no unit's entries. The walk
        // answers false there and does not throw.
        header.offset = 20;
        EXPECT_FALSE(header.EnterNextUnit());
    }
}

// A program file of a real multiplexer, whose own reporter the index reports through.
using ReportingProgram = objfile_testing::FakeProgram;

// The earlier tests use a reporter that just keeps what it gets. Here the file's own reporter is
// used, to see where number, text and detail end up in the multiplexer.
TEST(CDWARF2RawDebug, ReportsReachTheProgramFilesMultiplexer) {
    for (const bool big : kByteOrders) {
        // An error with its detail kept apart.
        {
            ReportingProgram p;
            CObjFileMuxContext context(*p.mux, "test");
            Sections s(big);
            s.abbrev.declaration(1, 0x11, 0).u8(0);
            s.info.header(8, 7, 0, 4).u8(1);
            EXPECT_THROW(CDWARF2RawDebug(&p.file->Reporter(), big, false, false,
                                         s.info.bytes.data(), s.info.bytes.size(),
                                         s.abbrev.bytes.data(), s.abbrev.bytes.size()),
                         ObjFile::processing_aborted);
            EXPECT_EQ(p.mux->ErrorNumber(), 47100);
            EXPECT_EQ(p.mux->ErrorText(), "invalid length or version in DWARF unit header");
            EXPECT_EQ(p.mux->ErrorDetail(),
                      ".debug_info[0x00000000] DW_sf_hdr: length=0x00000008 version=7");
            EXPECT_TRUE(p.file->Reporter().IsFatal());
        }
        // An error whose detail joins the text.
        {
            ReportingProgram p;
            CObjFileMuxContext context(*p.mux, "test");
            Sections s(big);
            s.abbrev.declaration(1, 0x11, 0).u8(0);
            s.info.header5(9, 9, 0, 4).u8(1);
            EXPECT_THROW(CDWARF2RawDebug(&p.file->Reporter(), big, false, false,
                                         s.info.bytes.data(), s.info.bytes.size(),
                                         s.abbrev.bytes.data(), s.abbrev.bytes.size()),
                         ObjFile::processing_aborted);
            EXPECT_EQ(p.mux->ErrorNumber(), 47054);
            // With this number the detail becomes part of the text and the separate detail stays
            // empty, the reverse of the 47100 case above.
            EXPECT_EQ(p.mux->ErrorText(),
                      "invalid DWARF2, 3, 4 or 5 unit header .debug_info[0x00000000]");
            EXPECT_EQ(p.mux->ErrorDetail(), "");
        }
        // A repeated code warns and the index is built; a Korva overlay branch marks the file.
        {
            ReportingProgram p;
            CObjFileMuxContext context(*p.mux, "test");
            Sections s(big);
            // Tag 0x4081 takes two LEB128 bytes, so this declaration has 6 bytes and the table 7
            // with its zero. That is why the second unit below names its table at offset 7.
            s.abbrev.declaration(1, 0x4081, 0).u8(0);
            s.abbrev.declaration(1, 0x11, 0).declaration(1, 0x24, 0).u8(0);
            s.info.header(8, 2, 0, 4).uleb(1).header(8, 2, 7, 4).uleb(1);
            CDWARF2RawDebug d(&p.file->Reporter(), big, true, false, s.info.bytes.data(),
                              s.info.bytes.size(), s.abbrev.bytes.data(), s.abbrev.bytes.size());
            EXPECT_EQ(d.Units().size(), 1u);
            // A warning leaves the multiplexer's error number at 0; the caller gets a usable index
            // of the one unit left.
            EXPECT_EQ(p.mux->ErrorNumber(), 0);
            ASSERT_EQ(p.mux->Warnings().size(), 1u);
            EXPECT_EQ(p.mux->Warnings()[0].number, 47618);
            EXPECT_EQ(p.mux->Warnings()[0].detail, ".debug_abbrev[0x00000007] compile unit=1 id=1");
            EXPECT_TRUE(p.file->OverlayInfoSeen());
        }
    }
}

// ---- the fixture programs ----

struct Fixture {
    std::string path;
    Bytes info;
    Bytes abbrev;
    // .debug_types, empty for a program without DWARF 4 type units.
    Bytes types;
    bool big_endian = false;
    bool wide = false;
};

// The file's .debug_info and .debug_abbrev (with suffix ".dwo", those of a split unit's file).
Fixture LoadFixture(const std::string& path, const std::string& suffix = std::string()) {
    Fixture f;
    f.path = path;
    const std::string elf = test_support::file_contents(f.path);
    EXPECT_GT(elf.size(), 6u) << f.path;
    if (elf.size() > 6) {
        // Bytes 4 and 5 of an ELF file give its class and its byte order. The value 2 means 64-bit
        // in the first and big-endian in the second. The length check above keeps a missing or cut
        // file from being read out of range.
        f.wide = elf[4] == 2;
        f.big_endian = elf[5] == 2;
    }
    test_support::scratch_directory scratch;
    // The last argument is an output file. Without one, llvm-objcopy would write its result over
    // the input, which here is the fixture itself.
    test_support::shell_output(std::string(XQ_LLVM_OBJCOPY) + " --dump-section .debug_info" +
                               suffix + "=" + scratch.path() + "info --dump-section .debug_abbrev" +
                               suffix + "=" + scratch.path() + "abbrev " + f.path + " " +
                               scratch.path() + "rest");
    const std::string info = test_support::file_contents(scratch.path() + "info");
    const std::string abbrev = test_support::file_contents(scratch.path() + "abbrev");
    f.info.assign(info.begin(), info.end());
    f.abbrev.assign(abbrev.begin(), abbrev.end());
    // This is a run of its own because llvm-objcopy fails when asked to dump a section the file
    // lacks, and would take the other two dumps with it. The failure is silenced, no file appears,
    // and types stays empty.
    test_support::shell_output(std::string(XQ_LLVM_OBJCOPY) + " --dump-section .debug_types" +
                               suffix + "=" + scratch.path() + "types " + f.path + " " +
                               scratch.path() + "rest 2>/dev/null || true");
    const std::string types = test_support::file_contents(scratch.path() + "types");
    f.types.assign(types.begin(), types.end());
    return f;
}

std::uint64_t Hex(const std::string& text) {
    // The result has 64 bits because type signatures need them all. Text that does not start with
    // a hex digit makes stoull throw.
    return std::stoull(text, nullptr, 16);
}

// Indexes the fixture's sections and compares every unit header, entry and type signature with
// llvm-dwarfdump -v, those of .debug_types (after the units of .debug_info, their offsets
// following those of .debug_info) too; answers whether a type unit was among them.
bool CompareWithDwarfdump(const Fixture& f) {
    SCOPED_TRACE(f.path);
    // Tag names are turned into numbers by the pyelftools constants, so the check on tags does not
    // lean on the code under test.
    const std::map<std::string, std::uint64_t>& tags = dwarf_testing::PyelftoolsConstants().tags;
    // The groups used below are 1 offset, 3 length, 4 version, 5 table offset, 7 signature and 8
    // type offset. The last two match only for type units, which is how those are recognised.
    const std::regex unit_line(
        R"(^0x([0-9a-f]+): (Compile|Type|Skeleton|Partial) Unit: length = 0x([0-9a-f]+), format = DWARF32, version = 0x([0-9a-f]+),(?: unit_type = \w+,)? abbr_offset = 0x([0-9a-f]+), addr_size = 0x([0-9a-f]+)(?:, name = '[^']*')?(?:, type_signature = 0x([0-9a-f]+), type_offset = 0x([0-9a-f]+))?)");
    const std::regex entry_line(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+) \[(\d+)\])");
    const std::regex null_line(R"(^0x([0-9a-f]+):\s+NULL$)");
    bool saw_type_unit = false;
    EXPECT_FALSE(f.info.empty());
    if (f.info.empty())
        return false;
    KeepingReporter r;
    CDWARF2RawDebug d(&r, f.big_endian, false, f.wide, f.info.data(), f.info.size(),
                      f.abbrev.data(), f.abbrev.size(), f.types.empty() ? nullptr : f.types.data(),
                      std::uint32_t(f.types.size()));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.warnings.empty());

    std::size_t unit = 0;
    std::size_t entries = 0;
    std::smatch m;
    // The entries of .debug_info, then those of .debug_types at offsets after it.
    struct Dumped {
        std::string option;
        const std::uint8_t* data;
        // The dump numbers each section from 0 while the index numbers them as one run. The base,
        // 0 or the size of .debug_info, is added to a dumped offset to get the index's; pointers
        // use the dumped offset with data instead.
        std::uint32_t base;
    };
    std::vector<Dumped> dumped = {{" --debug-info -v ", f.info.data(), 0}};
    if (!f.types.empty())
        dumped.push_back({" --debug-types -v ", f.types.data(), std::uint32_t(f.info.size())});
    for (const Dumped& section : dumped)
        for (const std::string& line : test_support::output_lines(test_support::shell_output(
                 std::string(XQ_LLVM_DWARFDUMP) + section.option + f.path))) {
            if (std::regex_search(line, m, unit_line)) {
                EXPECT_LT(unit, d.Units().size());
                // EXPECT_LT only records the failure and goes on, so this return is what prevents
                // a read past the last unit.
                if (unit >= d.Units().size())
                    return saw_type_unit;
                // Units are matched by position, which makes their order part of the test: those
                // of .debug_info first, then those of .debug_types, as dumped.
                const CDWARF2RawDebug::UnitInfo& u = d.Units()[unit++];
                EXPECT_EQ(u.unit_offset, section.base + Hex(m[1]));
                // The dump gives the length field as stored, which leaves out its own 4 bytes; the
                // index counts them in.
                EXPECT_EQ(u.unit_length, Hex(m[3]) + 4);
                EXPECT_EQ(u.end_offset, section.base + Hex(m[1]) + Hex(m[3]) + 4);
                EXPECT_EQ(u.header, section.data + Hex(m[1]));
                EXPECT_EQ(d.VersionAt(u.first_entry), int(Hex(m[4])));
                EXPECT_EQ(u.abbrev_offset, Hex(m[5]));
                EXPECT_EQ(u.big_endian, f.big_endian);
                if (m[7].matched) {
                    saw_type_unit = true;
                    EXPECT_EQ(d.TypeUnitEntryOffset(Hex(m[7])),
                              section.base + Hex(m[1]) + Hex(m[8]));
                    // The signature finds the type entry.
                    const RawEntryCursor type =
                        RawEntryCursor::At(d, d.TypeUnitEntryOffset(Hex(m[7])));
                    EXPECT_EQ(type.entry, section.data + Hex(m[1]) + Hex(m[8]));
                    EXPECT_EQ(type.offset, d.TypeUnitEntryOffset(Hex(m[7])));
                }
            } else if (std::regex_search(line, m, entry_line)) {
                const std::uint32_t at = section.base + static_cast<std::uint32_t>(Hex(m[1]));
                const CDWARF2RawDebug::Entry e = d.EntryAt(at);
                EXPECT_EQ(e.entry, section.data + Hex(m[1])) << line;
                const std::uint8_t* p = e.declaration;
                const std::uint8_t* end = f.abbrev.data() + f.abbrev.size();
                std::uint64_t code = 0, tag = 0;
                // The first read moves p past the code, so the second starts at the tag. The order
                // of the two cannot be changed.
                EXPECT_TRUE(DWARF2Defs::ReadULEB128(p, end, code) &&
                            DWARF2Defs::ReadULEB128(p, end, tag))
                    << line;
                EXPECT_EQ(code, std::stoull(m[3])) << line;
                EXPECT_TRUE(tags.count(m[2])) << line;
                // The failed expectation above does not stop the test, and at() would throw for an
                // unknown name.
                if (tags.count(m[2]))
                    EXPECT_EQ(tag, tags.at(m[2])) << line;
                RawEntryCursor c = RawEntryCursor::At(d, at);
                EXPECT_EQ(c.offset, at);
                // Refresh is tried on a copy so that c reaches CheckCode just as At made it.
                // CheckCode throws if the code in the entry and the one in its declaration differ.
                RawEntryCursor again = c;
                EXPECT_EQ(again.Refresh(), at);
                c.CheckCode();
                ++entries;
            } else if (std::regex_search(line, m, null_line)) {
                const std::uint32_t at = section.base + static_cast<std::uint32_t>(Hex(m[1]));
                const CDWARF2RawDebug::Entry e = d.EntryAt(at);
                EXPECT_EQ(e.entry, section.data + Hex(m[1]));
                EXPECT_EQ(e.declaration, CDWARF2RawDebug::EmptyDeclaration());
            }
        }
    EXPECT_EQ(unit, d.Units().size());
    // Each unit has at least its top entry, so a count below this means that the dump's lines were
    // no longer recognised and little was compared.
    EXPECT_GE(entries, d.Units().size());
    EXPECT_TRUE(r.errors.empty());
    // Walking from unit to unit reaches every unit.
    RawEntryCursor walk = RawEntryCursor::At(d, std::uint32_t(d.FirstEntryOffset()));
    // The count starts at 1 for the unit the walk begins in, as EnterNextUnit only reports the
    // units after it.
    std::size_t visited = 1;
    while (walk.EnterNextUnit())
        ++visited;
    EXPECT_EQ(visited, d.Units().size());
    return saw_type_unit;
}

TEST(CDWARF2RawDebug, FixtureUnitsAndEntriesEqualLlvmDwarfdumps) {
    const std::vector<std::string> names = dwarf_testing::UnitFixtureNames();
    // A fixed count makes the test fail if the list of fixtures shrinks, where a bare loop would
    // pass with less work done.
    EXPECT_EQ(names.size(), 38u);
    bool saw_type_unit = false, saw_types_section = false;
    std::size_t split_files = 0;
    for (const std::string& name : names) {
        const std::string path = std::string(XQ_UNIT_FIXTURES) + "/" + name + ".elf";
        const Fixture f = LoadFixture(path);
        saw_types_section |= !f.types.empty();
        saw_type_unit |= CompareWithDwarfdump(f);
        // The split units' own files, beside the program.
        for (const char* stem : {"units_main", "units_second"}) {
            const std::string dwo = path + "-" + stem + ".dwo";
            // A program without split units has no such file, and its contents then read as empty.
            // The sections in these files carry the .dwo suffix, so LoadFixture must be told it.
            if (!test_support::file_contents(dwo).empty()) {
                CompareWithDwarfdump(LoadFixture(dwo, ".dwo"));
                ++split_files;
            }
        }
    }
    // These last checks prove that the special paths were taken at all: a type unit seen, a
    // .debug_types section loaded and both split files compared. Without them, fixtures lacking
    // such data would pass unnoticed.
    EXPECT_TRUE(saw_type_unit);
    EXPECT_TRUE(saw_types_section);
    EXPECT_EQ(split_files, 2u);
}

} // namespace
