// The DWARF 2 to 5 entry reader over hand-made sections (its reports, reads that stop at the
// unit's end, values consumed whatever their form, references that must land in their unit) and
// over the fixture programs, whose entries and attributes it must read as llvm-dwarfdump-14 -v
// shows them.

#include "symbols/dwarf/entries/dwarf2_die.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/expressions/dwarf_address_tables.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"
#include "symbols/dwarf/tests/support/dwarf_raw_reporter_support.h"
#include "symbols/dwarf/tests/support/dwarf_section_bytes.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"
#include "symbols/dwarf/units/tests/unit_oracle.h"

namespace {

using namespace symbols;
using dwarf_testing::KeepingRawReporter;
using dwarf_testing::SectionBytes;
using Producer = CDWARF2DIE::Producer;
constexpr Producer kGnu = DWARFGenericDefs::e_PRODUCER_GNU;

// One unit of hand-made entries: the abbreviations, and the entries after the header, whose
// length is filled in by Finish.
struct HandUnit {
    SectionBytes info;
    SectionBytes abbrev;
    int version;
    int address_size;

    HandUnit(bool big, int v, int address = 4)
        : info{big, {}}, abbrev{big, {}}, version(v), address_size(address) {
        if (version == 5)
            info.header5(0, 1, 0, address_size);
        else
            info.header(0, version, 0, address_size);
    }
    // Fills in the unit length; answers the offset of the first entry.
    std::uint32_t Finish() {
        abbrev.u8(0);
        const std::uint32_t length = static_cast<std::uint32_t>(info.bytes.size() - 4);
        SectionBytes patch{info.big_endian, {}};
        patch.u32(length);
        std::copy(patch.bytes.begin(), patch.bytes.end(), info.bytes.begin());
        return version == 5 ? 12 : 11;
    }
};

struct Reading {
    KeepingRawReporter reporter;
    std::unique_ptr<CDWARF2DIE> die;
};

std::unique_ptr<Reading> Read(HandUnit& u, Producer producer = kGnu, bool wide = false,
                              const char* ranges_name = nullptr, int family = PROCFAMILY_MIPS) {
    u.Finish();
    auto r = std::make_unique<Reading>();
    DIESections s;
    s.info = {".debug_info", u.info.bytes.data(), std::uint32_t(u.info.bytes.size())};
    s.abbrev = {".debug_abbrev", u.abbrev.bytes.data(), std::uint32_t(u.abbrev.bytes.size())};
    s.big_endian = u.info.big_endian;
    s.wide = wide;
    s.ranges = {ranges_name, nullptr, 0};
    r->die = std::make_unique<CDWARF2DIE>(s, nullptr, producer, &r->reporter, family);
    return r;
}

// The error that ends the action, 0 when it ends normally.
int ErrorOf(KeepingRawReporter& reporter, const std::function<void()>& action) {
    try {
        action();
    } catch (const ObjFile::processing_aborted&) {
        return reporter.LastError() != 0 ? reporter.LastError() : -1;
    }
    return 0;
}

constexpr int DW_TAG_compile_unit = 0x11, DW_TAG_variable = 0x34, DW_TAG_base_type = 0x24;
constexpr int DW_AT_name = 0x03, DW_AT_byte_size = 0x0b, DW_AT_type = 0x49,
              DW_AT_const_value = 0x1c, DW_AT_location = 0x02;

const bool kByteOrders[] = {false, true};

TEST(CDWARF2DIE, DamagedEntriesAndValuesAreReported) {
    using namespace DWARF2Defs;
    struct Case {
        const char* what;
        int expected;
        // Builds the unit after its header; the test then seeks the second entry (the first
        // when there is one) and reads every attribute with the reader named.
        std::function<void(HandUnit&)> build;
        std::function<void(CDWARF2DIE&, std::uint32_t)> read;
    };
    // The unit root and one child, read attribute by attribute with the reader for its class.
    const auto read_all = [](CDWARF2DIE& die, std::uint32_t child) {
        die.Seek(child);
        CDWARF2DIE::CEntryCursor& c = die.Cursor();
        while (!die.AtEnd(c)) {
            die.NextAttribute(c);
            switch (c.form_class) {
            case fc_reference:
                die.ReadReference(c);
                break;
            case fc_block: {
                const std::uint8_t* p = nullptr;
                die.ReadBlock(c, p);
                break;
            }
            case fc_string:
                die.ReadString(c);
                break;
            default:
                die.ReadConstant(c);
            }
        }
    };
    const auto root = [](HandUnit& u) {
        u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
        u.info.uleb(1);
    };
    const auto child = [root](int form, const std::vector<std::uint8_t>& value,
                              int at = DW_AT_type) {
        return [root, form, value, at](HandUnit& u) {
            root(u);
            u.abbrev.uleb(2).uleb(DW_TAG_variable).u8(0).uleb(at).uleb(form).u8(0).u8(0);
            u.info.uleb(2).raw(value);
        };
    };
    const Case cases[] = {
        {"a cut data4 at the end of the unit", 47081, child(DW_FORM_data4, {1, 2}, DW_AT_byte_size),
         read_all},
        {"a block longer than the unit", 47081, child(DW_FORM_block1, {9, 1, 2}, DW_AT_location),
         read_all},
        {"a block4 length past the unit", 47081,
         child(DW_FORM_block4, {0xff, 0xff, 0xff, 0xf0}, DW_AT_location), read_all},
        {"an inline string without its end", 47081, child(DW_FORM_string, {'a', 'b'}, DW_AT_name),
         read_all},
        {"an unending ULEB128 reference", 47081, child(DW_FORM_ref_udata, {0x80, 0x80}), read_all},
        {"DW_FORM_ref8", 47081, child(DW_FORM_ref8, {0, 0, 0, 0, 0, 0, 0, 0}), read_all},
        {"indirect to indirect", 47081, child(DW_FORM_indirect, {DW_FORM_indirect, 0}), read_all},
        {"a reference of value 0", 47072, child(DW_FORM_ref4, {0, 0, 0, 0}), read_all},
        {"a reference read from a data form", 47072, child(DW_FORM_data1, {5}, DW_AT_byte_size),
         [](CDWARF2DIE& die, std::uint32_t child) {
             die.Seek(child);
             die.NextAttribute(die.Cursor());
             die.ReadReference(die.Cursor());
         }},
        {"a forward reference past the unit", 47061, child(DW_FORM_ref2, {0x40, 0x40}), read_all},
        {"a backward reference into the unit header", 47061, child(DW_FORM_ref1, {0x01}), read_all},
        {"a reference beyond 32 bits", 47061,
         child(DW_FORM_ref_udata, {0xff, 0xff, 0xff, 0xff, 0x1f}), read_all},
        {"a section reference past the section", 47061,
         child(DW_FORM_ref_addr, {0x00, 0x01, 0x00, 0x00}), read_all},
        {"a variable as unit root", 47079,
         [](HandUnit& u) {
             // The table holds a unit declaration, which the root does not use.
             u.abbrev.declaration(1, DW_TAG_variable, 0).declaration(2, DW_TAG_compile_unit, 0);
             u.info.uleb(1);
         },
         [](CDWARF2DIE& die, std::uint32_t first) {
             RawEntryCursor raw = RawEntryCursor::At(die.Raw(), first);
             raw.CheckCode();
             CDWARF2DIE::CEntryCursor c;
             die.BeginEntry(c, 0, raw);
         }},
        {"a compile unit among the children", 47085, child(DW_FORM_data1, {1}, DW_AT_byte_size),
         [](CDWARF2DIE& die, std::uint32_t first) {
             RawEntryCursor raw = RawEntryCursor::At(die.Raw(), first);
             raw.CheckCode();
             CDWARF2DIE::CEntryCursor c;
             die.BeginEntry(c, 1, raw);
         }},
    };
    for (bool big : kByteOrders) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (big ? " (big-endian)" : ""));
            HandUnit u(big, 4);
            k.build(u);
            std::unique_ptr<Reading> r;
            ASSERT_NO_THROW(r = Read(u));
            const std::uint32_t first = 11;
            const std::uint32_t child_offset =
                u.info.bytes.size() > first + 1 && k.expected != 47085 && k.expected != 47079
                    ? first + 1
                    : first;
            EXPECT_EQ(ErrorOf(r->reporter, [&] { k.read(*r->die, child_offset); }), k.expected);
            if (k.expected == 47081 && k.what == std::string("DW_FORM_ref8"))
                EXPECT_NE(r->reporter.errors.back().detail.find(" form=FORM_ref8"),
                          std::string::npos)
                    << r->reporter.errors.back().detail;
            if (k.expected == 47081 && k.what == std::string("indirect to indirect"))
                EXPECT_NE(r->reporter.errors.back().detail.find(" from FORM_indirect"),
                          std::string::npos)
                    << r->reporter.errors.back().detail;
        }
    }
}

TEST(CDWARF2DIE, RangeAndLocationSectionsMustBeNamedForTheFirstUnitsVersion) {
    for (int version : {4, 5}) {
        for (const char* name :
             {".debug_ranges", ".debug_rnglists", static_cast<const char*>(nullptr)}) {
            HandUnit u(false, version);
            u.abbrev.declaration(1, DW_TAG_compile_unit, 0);
            u.info.uleb(1);
            u.Finish();
            KeepingRawReporter reporter;
            DIESections s;
            s.info = {".debug_info", u.info.bytes.data(), std::uint32_t(u.info.bytes.size())};
            s.abbrev = {".debug_abbrev", u.abbrev.bytes.data(),
                        std::uint32_t(u.abbrev.bytes.size())};
            s.ranges = {name, nullptr, 0};
            const int error = ErrorOf(
                reporter, [&] { CDWARF2DIE die(s, nullptr, kGnu, &reporter, PROCFAMILY_MIPS); });
            const bool right =
                name == nullptr ||
                std::string(name) == (version == 5 ? ".debug_rnglists" : ".debug_ranges");
            EXPECT_EQ(error, right ? 0 : 47109) << version << " " << (name ? name : "(none)");
            if (!right && version == 5)
                EXPECT_EQ(
                    reporter.errors.back().detail,
                    "DWARF version 5 section name \".debug_rnglists\" but got \".debug_ranges\"");
        }
    }
}

TEST(CDWARF2DIE, EveryReaderConsumesItsValueWhateverTheForm) {
    using namespace DWARF2Defs;
    for (bool big : kByteOrders) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        HandUnit u(big, 4);
        u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
        // A base type whose byte size is a block, then a name; every reader is applied to the
        // block and must leave the name next.
        u.abbrev.uleb(2).uleb(DW_TAG_base_type).u8(0);
        u.abbrev.uleb(DW_AT_byte_size).uleb(DW_FORM_block1).uleb(DW_AT_name).uleb(DW_FORM_string);
        u.abbrev.u8(0).u8(0);
        u.info.uleb(1).uleb(2).u8(3).u8('x').u8('y').u8('z').u8('t').u8(0).u8(0);
        std::unique_ptr<Reading> r = Read(u);
        CDWARF2DIE& die = *r->die;
        const std::vector<std::function<void(CDWARF2DIE::CEntryCursor&)>> readers = {
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_EQ(die.ReadConstant(c), 0u); },
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_STREQ(die.ReadString(c), ""); },
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_EQ(die.ReadAddress(c, true), ~0ull); },
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_EQ(die.ReadHighPc(c, 5), 0u); },
            [&](CDWARF2DIE::CEntryCursor& c) { die.SkipValue(c); },
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_EQ(die.ReadConstantOrLocation(c), ~0ull); },
        };
        for (const auto& read : readers) {
            ASSERT_TRUE(die.Seek(12));
            ASSERT_TRUE(die.FindAttribute(at_byte_size));
            read(die.Cursor());
            ASSERT_TRUE(die.FindAttribute(at_name));
            EXPECT_STREQ(die.ReadString(), "t");
            EXPECT_TRUE(die.AtEnd(die.Cursor()));
        }
        // A search for an attribute before the current one fails until the entry is sought
        // again.
        ASSERT_TRUE(die.Seek(12));
        ASSERT_TRUE(die.FindAttribute(at_name));
        die.SkipValue(die.Cursor());
        EXPECT_FALSE(die.FindAttribute(at_byte_size));
        ASSERT_TRUE(die.Seek(12));
        const DIEAttribute kinds[] = {at_type, at_name, at_byte_size};
        std::uint32_t count = 3;
        EXPECT_TRUE(die.FindAttributeIndex(kinds, count));
        EXPECT_EQ(count, 2u);
        die.SkipValue(die.Cursor());
        count = 2;
        EXPECT_TRUE(die.FindAttributeIndex(kinds, count));
        EXPECT_EQ(count, 1u);
        die.SkipValue(die.Cursor());
        count = 3;
        EXPECT_FALSE(die.FindAttributeIndex(kinds, count));
        EXPECT_EQ(count, 3u);
    }
}

TEST(CDWARF2DIE, ConstantsAndLocationsAreWidenedByTheirOperation) {
    using namespace DWARF2Defs;
    struct Case {
        std::vector<std::uint8_t> block;
        std::uint64_t expected;
    };
    const std::uint64_t none = ~0ull;
    const Case cases[] = {
        {{0x09, 0xff}, 0xFFFFFFFFull},                // const1s -1
        {{0x11, 0x7f}, none},                         // consts -1
        {{}, none},                                   // empty
        {{0x08, 0x80}, 0x80},                         // const1u
        {{0x0b, 0x00}, none},                         // const2s cut by the block's end
        {{0x03, 0x00, 0x40, 0x00, 0x01}, 0x00400000}, // addr: bit 0 cleared on MIPS (big-endian)
        {{0x10, 0x80}, none},                         // constu cut
        {{0x91, 0x08}, none},                         // fbreg: not a constant
    };
    for (const Case& k : cases) {
        HandUnit u(true, 4);
        u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
        u.abbrev.declaration1(2, DW_TAG_variable, 0, DW_AT_const_value, DW_FORM_block1);
        u.info.uleb(1).uleb(2).u8(std::uint32_t(k.block.size())).raw(k.block).u8(0);
        std::unique_ptr<Reading> r = Read(u);
        ASSERT_TRUE(r->die->Seek(12));
        ASSERT_TRUE(r->die->FindAttribute(at_const_value));
        EXPECT_EQ(r->die->ReadConstantOrLocation(r->die->Cursor()), k.expected) << k.block.size();
    }
}

TEST(CDWARF2DIE, AddressesAndSectionReferencesFollowTheUnitsWidth) {
    using namespace DWARF2Defs;
    for (int family : {int(PROCFAMILY_MIPS), int(PROCFAMILY_ARM)}) {
        // Version 2 on a 64-bit file: a section reference is 8 bytes, like an address.
        HandUnit u(false, 2, 8);
        u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
        u.abbrev.uleb(2).uleb(DW_TAG_variable).u8(0);
        u.abbrev.uleb(DW_AT_type).uleb(DW_FORM_ref_addr).uleb(0x11).uleb(DW_FORM_addr);
        u.abbrev.u8(0).u8(0);
        u.info.uleb(1).uleb(2).u64(11).u64(0x1235).u8(0);
        std::unique_ptr<Reading> r = Read(u, kGnu, true, nullptr, family);
        CDWARF2DIE& die = *r->die;
        ASSERT_TRUE(die.Seek(12));
        ASSERT_TRUE(die.FindAttribute(at_type));
        EXPECT_EQ(die.ReadReference(), 11u);
        ASSERT_TRUE(die.FindAttribute(at_low_pc));
        EXPECT_EQ(die.ReadAddress(die.Cursor(), true),
                  family == PROCFAMILY_MIPS ? 0x1234u : 0x1235u);
        EXPECT_TRUE(die.AtEnd(die.Cursor()));
        ASSERT_TRUE(die.Seek(12));
        ASSERT_TRUE(die.FindAttribute(at_low_pc));
        EXPECT_EQ(die.ReadAddress(die.Cursor(), false), 0x1235u);
    }
}

TEST(CDWARF2DIE, ProducerIsDetectedFromTheUnitRoot) {
    using namespace DWARF2Defs;
    const std::pair<const char*, Producer> cases[] = {
        {"GNU C17", DWARFGenericDefs::e_PRODUCER_GNU},
        {"Some LLVM thing", DWARFGenericDefs::e_PRODUCER_GNU},
        {"GHS 5", DWARFGenericDefs::e_PRODUCER_GREENHILLS},
        {"ARM compiler", DWARFGenericDefs::e_PRODUCER_ARM},
        {"Debian clang version 14", DWARFGenericDefs::e_PRODUCER_UNKNOWN},
    };
    for (const auto& k : cases) {
        HandUnit u(false, 4);
        u.abbrev.uleb(1).uleb(DW_TAG_compile_unit).u8(0);
        u.abbrev.uleb(DW_AT_byte_size).uleb(DW_FORM_data2).uleb(0x25).uleb(DW_FORM_string);
        u.abbrev.u8(0).u8(0);
        u.info.uleb(1).u16(7);
        for (const char* p = k.first; *p; ++p)
            u.info.u8(std::uint8_t(*p));
        u.info.u8(0);
        std::unique_ptr<Reading> r = Read(u, DWARFGenericDefs::e_PRODUCER_UNKNOWN);
        RawEntryCursor raw = RawEntryCursor::At(r->die->Raw(), 11);
        raw.CheckCode();
        CDWARF2DIE::CEntryCursor c;
        r->die->BeginEntry(c, 0, raw);
        EXPECT_EQ(r->die->ProducerKind(), k.second) << k.first;
        EXPECT_EQ(c.tag, dk_compile_unit);
        // The detection reads on copies: the entry's attributes are all still to read.
        EXPECT_EQ(r->die->NextAttribute(c), at_byte_size);
        EXPECT_EQ(r->die->ReadConstant(c), 7u);
    }
}

// ---- the fixture programs ----

using DIEFixture = dwarf_testing::FixtureDebugSections;

DIEFixture LoadDIEFixture(const std::string& path) {
    return dwarf_testing::LoadFixtureDebugSections(path, XQ_LLVM_OBJCOPY);
}

std::uint64_t DIEHex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

// Seeks every entry that llvm-dwarfdump -v lists and reads its attributes in order: each code
// and form as listed, numbers, texts, addresses and references as printed. Answers the number of
// entries read.
std::size_t CompareEntries(const std::string& path) {
    SCOPED_TRACE(path);
    const dwarf_testing::DwarfConstants& k = dwarf_testing::PyelftoolsConstants();
    DIEFixture f = LoadDIEFixture(path);
    EXPECT_FALSE(f.info.empty());
    KeepingRawReporter reporter;
    DIESections s;
    s.info = {".debug_info", f.info.data(), std::uint32_t(f.info.size())};
    s.abbrev = {".debug_abbrev", f.abbrev.data(), std::uint32_t(f.abbrev.size())};
    s.str = {".debug_str", f.str.data(), std::uint32_t(f.str.size())};
    s.line_str = {".debug_line_str", f.line_str.data(), std::uint32_t(f.line_str.size())};
    s.addr = {".debug_addr", f.addr.data(), std::uint32_t(f.addr.size())};
    s.str_offsets = {".debug_str_offsets", f.str_offsets.data(),
                     std::uint32_t(f.str_offsets.size())};
    s.big_endian = f.big_endian;
    s.wide = f.wide;
    // clang's producer text names neither GNU nor LLVM; read as the LLVM producer it is.
    CDWARF2DIE die(s, nullptr, kGnu, &reporter, PROCFAMILY_MIPS);
    die.EndChecking();
    const std::string dump =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-info -v " + path);
    const std::regex entry_line(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+) \[\d+\])");
    const std::regex attribute_line(R"(^\s+(DW_AT_\w+) \[(DW_FORM_\w+)\]\t\((.*)$)");
    const std::regex number(R"(^(0x[0-9a-f]+|\d+)\)$)");
    const std::regex text(R"(^(?: \.debug_(?:line_)?str\[0x[0-9a-f]+\] = )?\"(.*)\"\)$)");
    const std::regex reference(R"(^(?:cu \+ 0x[0-9a-f]+ => )?\{0x([0-9a-f]+)\})");
    std::smatch m;
    // The units' address and string-offset bases, which the main pass would register.
    const std::regex unit_line(R"(^0x([0-9a-f]+): \w+ Unit:)");
    const std::regex base_line(
        R"(^\s+DW_AT_(addr_base|str_offsets_base) \[DW_FORM_sec_offset\]\t\(0x([0-9a-f]+)\))");
    std::uint32_t unit = 0;
    for (const std::string& line : test_support::output_lines(dump)) {
        if (std::regex_search(line, m, unit_line))
            unit = std::uint32_t(DIEHex(m[1]));
        else if (std::regex_search(line, m, base_line))
            (m[1] == "addr_base"
                 ? static_cast<void>(die.Addresses().SetUnitBase(unit, std::uint32_t(DIEHex(m[2]))))
                 : die.Strings().SetUnitBase(unit, std::uint32_t(DIEHex(m[2]))));
    }
    const std::regex indexed_address(R"(^indexed \([0-9a-f]+\) address = 0x([0-9a-f]+)\))");
    std::size_t entries = 0;
    std::size_t indexed = 0;
    bool reading = false;
    for (const std::string& line : test_support::output_lines(dump)) {
        if (std::regex_search(line, m, entry_line)) {
            if (reading)
                EXPECT_TRUE(die.AtEnd(die.Cursor())) << line;
            reading =
                ErrorOf(reporter, [&] { EXPECT_TRUE(die.Seek(std::uint32_t(DIEHex(m[1])))); }) == 0;
            EXPECT_TRUE(reading) << line;
            ++entries;
            continue;
        }
        if (!reading || !std::regex_search(line, m, attribute_line))
            continue;
        CDWARF2DIE::CEntryCursor& c = die.Cursor();
        const std::uint64_t form = k.forms.count(m[2]) ? k.forms.at(m[2]) : 0;
        if (form == 0x02 || form == 0x14 || form > 0x23) {
            // Forms the reader refuses: an invalid form, the end of this entry's reading.
            EXPECT_EQ(ErrorOf(reporter, [&] { die.NextAttribute(c); }), 47081) << line;
            reading = false;
            continue;
        }
        const int error = ErrorOf(reporter, [&] { die.NextAttribute(c); });
        EXPECT_EQ(error, 0) << line << " "
                            << (reporter.errors.empty() ? "" : reporter.errors.back().detail);
        if (error != 0) {
            reading = false;
            continue;
        }
        if (k.attributes.count(m[1]))
            EXPECT_EQ(c.attribute_code, k.attributes.at(m[1])) << line;
        EXPECT_EQ(c.form, form) << line;
        const std::string value = m[3];
        std::smatch v;
        if (form == DWARF2Defs::DW_FORM_addrx && std::regex_search(value, v, indexed_address)) {
            EXPECT_EQ(die.ReadAddress(c, false), DIEHex(v[1])) << line;
            ++indexed;
        } else if (c.form_class == fc_reference && std::regex_search(value, v, reference)) {
            EXPECT_EQ(die.ReadReference(), DIEHex(v[1])) << line;
        } else if (c.form_class == fc_address && form == DWARF2Defs::DW_FORM_addr &&
                   std::regex_search(value, v, number)) {
            EXPECT_EQ(die.ReadAddress(c, false), DIEHex(v[1])) << line;
        } else if (c.form_class == fc_data && form != DWARF2Defs::DW_FORM_sdata &&
                   form != DWARF2Defs::DW_FORM_implicit_const &&
                   std::regex_search(value, v, number)) {
            const std::string n = v[1];
            EXPECT_EQ(die.ReadConstant(), n.rfind("0x", 0) == 0 ? DIEHex(n) : std::stoull(n))
                << line;
        } else if (c.form_class == fc_string && form != DWARF2Defs::DW_FORM_strx &&
                   std::regex_search(value, v, text)) {
            const char* read = die.ReadString();
            EXPECT_NE(read, nullptr) << line;
            EXPECT_EQ(std::string(read != nullptr ? read : "(null)"), std::string(v[1])) << line;
        } else {
            die.SkipValue(c);
        }
    }
    // clang's DWARF 5 units give their addresses by index.
    if (path.find("clang_mips-linux-gnu_dwarf5") != std::string::npos)
        EXPECT_GT(indexed, 4u);
    for (const KeepingRawReporter::Report& e : reporter.errors)
        EXPECT_EQ(e.id, 47081) << e.detail;
    return entries;
}

TEST(CDWARF2DIE, FixtureEntriesAndValuesEqualLlvmDwarfdumps) {
    const std::vector<std::string> names = dwarf_testing::UnitFixtureNames();
    EXPECT_GE(names.size(), 30u);
    for (const std::string& name : names)
        // The split program holds only its skeleton units.
        EXPECT_GE(CompareEntries(std::string(XQ_UNIT_FIXTURES) + "/" + name + ".elf"),
                  name.find("split") != std::string::npos ? 2u : 10u)
            << name;
}

} // namespace

namespace {

// The main pass's validator over a processor that has made the entries at 0x0b, 0x0c and 0x0e
// of a unit whose entries at 0x0c and 0x0e hold a one-byte value (0x55) after their code.
TEST(CDIEOffsetValidator, ReferencesAreCheckedWhenTheWalkHasMadeOrPassedTheirTargets) {
    using namespace DWARF2Defs;
    HandUnit u(false, 4);
    u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
    u.abbrev.declaration1(2, DW_TAG_base_type, 0, DW_AT_byte_size, DW_FORM_data1);
    u.info.uleb(1).uleb(2).u8(0x55).uleb(2).u8(0x55).u8(0);
    u.Finish();
    KeepingRawReporter reporter;
    CDWARF2RawDebug raw(&reporter, false, false, false, u.info.bytes.data(),
                        std::uint32_t(u.info.bytes.size()), u.abbrev.bytes.data(),
                        std::uint32_t(u.abbrev.bytes.size()));
    dwarf_testing::TestSymbolContext context;
    const std::vector<dwarf_testing::WalkStep> steps = dwarf_testing::ParseWalk(
        "D ignore 0x0b 0\nO\nD ignore 0x0c 1\nL 1 1\nD ignore 0x0e 1\nL 2 0\n");
    dwarf_testing::RunWalk(context, steps);
    raw.UnitAt(0x0b);
    struct Case {
        const char* what;
        std::uint32_t from, to;
        bool unit_relative;
        int expected;
    };
    const Case cases[] = {
        {"backward to an entry", 0x0e, 0x0c, true, 0},
        {"backward into the unit header", 0x0e, 0x05, true, 47061},
        {"forward to an entry", 0x0b, 0x0e, true, 0},
        {"forward into an entry's value", 0x0b, 0x0d, true, 47061},
        {"forward to the null entry", 0x0b, 0x10, true, 0},
        {"past the section", 0x0b, 0x40, false, 47061},
        {"to no entry at all", 0x0b, 0xFFFFFFFFu, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CDWARF2DIE::CDIEOffsetValidator validator(context.processor.get(), &raw);
        const int error = ErrorOf(reporter, [&] {
            EXPECT_EQ(validator.Validate(k.from, k.to, k.unit_relative), k.to);
            // The walk passes the end of the unit.
            validator.Flush(0x11);
        });
        EXPECT_EQ(error, k.expected);
        if (error == 0)
            EXPECT_EQ(validator.PendingCount(), 0u);
    }
}

} // namespace

namespace {

TEST(CDWARF2DIE, AttributesWithoutAFormCheckAreAcceptedOnlyFromGreenHills) {
    using namespace DWARF2Defs;
    for (Producer producer : {DWARFGenericDefs::e_PRODUCER_GREENHILLS, kGnu}) {
        for (bool warnings : {false, true}) {
            HandUnit u(false, 4);
            u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
            u.abbrev.declaration1(2, DW_TAG_variable, 0, 0x90, DW_FORM_data2);
            u.info.uleb(1).uleb(2).u16(0x1234).u8(0);
            std::unique_ptr<Reading> r = Read(u, producer);
            r->reporter.warnings_enabled = warnings;
            ASSERT_TRUE(r->die->Seek(12));
            DIEAttribute kind = at_invalid;
            const int error =
                ErrorOf(r->reporter, [&] { kind = r->die->NextAttribute(r->die->Cursor()); });
            if (producer == kGnu) {
                EXPECT_EQ(error, 47081);
                EXPECT_TRUE(r->reporter.warnings.empty());
                continue;
            }
            EXPECT_EQ(error, 0);
            EXPECT_EQ(kind, at_unsupported);
            EXPECT_EQ(r->reporter.warnings.size(), warnings ? 1u : 0u);
            if (warnings)
                EXPECT_EQ(r->reporter.warnings[0].first, 47646);
            // Its value is still stepped over.
            r->die->SkipValue(r->die->Cursor());
            EXPECT_TRUE(r->die->AtEnd(r->die->Cursor()));
        }
    }
}

} // namespace
