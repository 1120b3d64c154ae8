// The DWARF 2 to 5 entry reader over hand-made sections (its reports, reads that stop at the
// unit's end, values consumed whatever their form, references that must land in their unit) and
// over the fixture programs, whose entries and attributes it must read as llvm-dwarfdump-14 -v
// shows them.

#include "symbols/dwarf/entries/dwarf2_die.h"

#include <gtest/gtest.h>

#include <cctype>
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
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/expressions/dwarf_address_tables.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"
#include "symbols/dwarf/lists/dwarf2_location_list.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"
#include "symbols/dwarf/tests/support/dwarf_raw_reporter_support.h"
#include "symbols/dwarf/tests/support/dwarf_section_bytes.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"
#include "symbols/dwarf/units/dwarf2_entry_kinds.h"
#include "symbols/dwarf/units/tests/unit_oracle.h"

namespace {

using namespace symbols;
using dwarf_testing::KeepingRawReporter;
using dwarf_testing::SectionBytes;
using Producer = CDWARF2DIE::Producer;
// The producer given to the readers wherever its detection is not what is being tested.
constexpr Producer kGnu = DWARFGenericDefs::e_PRODUCER_GNU;

// One unit of hand-made entries: the abbreviations, and the entries after the header, whose
// length is filled in by Finish.
struct HandUnit {
    // Both builders take the unit's byte order, so one description of a unit serves little-endian
    // and big-endian runs alike.
    SectionBytes info;
    SectionBytes abbrev;
    int version;
    int address_size;

    HandUnit(bool big, int v, int address = 4)
        : info{big, {}}, abbrev{big, {}}, version(v), address_size(address) {
        // The two header layouts differ in length. Up to version 4 it is 4 + 2 + 4 + 1 = 11 bytes;
        // version 5 adds a unit type byte, which makes 12. The length field is written as 0 for
        // now.
        if (version == 5)
            info.header5(0, 1, 0, address_size);
        else
            info.header(0, version, 0, address_size);
    }
    // Fills in the unit length; answers the offset of the first entry.
    std::uint32_t Finish() {
        // A zero code ends the abbreviation table. Call Finish after the last declaration and the
        // last entry, because the table is closed and the length measured here.
        abbrev.u8(0);
        // The unit length does not count its own 4-byte field: a version 4 unit holding a single
        // code byte takes 12 bytes and gets the length 8.
        const std::uint32_t length = static_cast<std::uint32_t>(info.bytes.size() - 4);
        SectionBytes patch{info.big_endian, {}};
        patch.u32(length);
        // The first four bytes are overwritten in the unit's own byte order, so no offset in the
        // unit moves.
        std::copy(patch.bytes.begin(), patch.bytes.end(), info.bytes.begin());
        // Entry offsets throughout these tests build on this: the root is at 11 or 12, and a child
        // after a root of one code byte is at 12 in version 4.
        return version == 5 ? 12 : 11;
    }
};

// The reader is given the reporter's address. The reporter is therefore declared first, so that it
// is destroyed last, and the pair lives on the heap so that the address stays the same when the
// pointer is moved.
struct Reading {
    KeepingRawReporter reporter;
    std::unique_ptr<CDWARF2DIE> die;
};

// Finishes the unit and builds a reader over it. The sections point into the byte vectors of the
// unit, so the unit must outlive the result and must not be written to afterwards.
std::unique_ptr<Reading> Read(HandUnit& u, Producer producer = kGnu, bool wide = false,
                              const char* ranges_name = nullptr, int family = PROCFAMILY_MIPS,
                              const std::function<void(DIESections&)>& more = {}) {
    u.Finish();
    auto r = std::make_unique<Reading>();
    DIESections s;
    s.info = {".debug_info", u.info.bytes.data(), std::uint32_t(u.info.bytes.size())};
    s.abbrev = {".debug_abbrev", u.abbrev.bytes.data(), std::uint32_t(u.abbrev.bytes.size())};
    s.big_endian = u.info.big_endian;
    s.wide = wide;
    s.ranges = {ranges_name, nullptr, 0};
    // Runs after the common sections are set and before the reader is built, so a test can add
    // sections such as .debug_str or replace what was set here.
    if (more)
        more(s);
    r->die = std::make_unique<CDWARF2DIE>(s, nullptr, producer, &r->reporter, family);
    return r;
}

// The error that ends the action, 0 when it ends normally.
int ErrorOf(KeepingRawReporter& reporter, const std::function<void()>& action) {
    // Only the abort that follows a fatal report is caught. Another exception passes through and
    // fails the test, and a report that does not abort still counts as a normal end, which is why
    // some tests also look at the list of errors.
    try {
        action();
    } catch (const ObjFile::processing_aborted&) {
        // An abort without a recorded error gives -1, so that it cannot be taken for the 0 of a
        // normal end.
        return reporter.LastError() != 0 ? reporter.LastError() : -1;
    }
    return 0;
}

constexpr int DW_TAG_compile_unit = 0x11, DW_TAG_variable = 0x34, DW_TAG_base_type = 0x24;
constexpr int DW_AT_name = 0x03, DW_AT_byte_size = 0x0b, DW_AT_type = 0x49,
              DW_AT_const_value = 0x1c, DW_AT_location = 0x02;

// Little-endian first, then big-endian.
const bool kByteOrders[] = {false, true};

// Each case builds a unit with one fault and names the error that must stop the reading. Values
// that run out of bytes and forms that cannot be read expect 47081, references that are zero or
// not references at all 47072, and references to a bad target 47061. The last two cases, about the
// place of a tag in the tree, have an error each.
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
        // Seek places the reader's own cursor, and Cursor gives a reference to it, so the calls
        // below all advance the same position.
        die.Seek(child);
        CDWARF2DIE::CEntryCursor& c = die.Cursor();
        // With a damaged entry the loop is left by the abort inside NextAttribute or inside a
        // value reader. If no abort came, it would run to the end of the entry and the case would
        // fail with 0.
        while (!die.AtEnd(c)) {
            die.NextAttribute(c);
            // The reader has to suit the class, because the reference checks are made by
            // ReadReference and the block length check by ReadBlock.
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
            // Data, flags and addresses are all read as constants here; for the cases below only
            // the number of bytes consumed matters.
            default:
                die.ReadConstant(c);
            }
        }
    };
    // The root has children but no attributes, so its entry is a single code byte and the child
    // begins one byte after it.
    const auto root = [](HandUnit& u) {
        u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
        u.info.uleb(1);
    };
    const auto child = [root](int form, const std::vector<std::uint8_t>& value,
                              int at = DW_AT_type) {
        // The builder runs long after this call has returned, so the form, the value bytes and the
        // attribute are captured by value.
        return [root, form, value, at](HandUnit& u) {
            root(u);
            // Abbreviation 2 is a variable without children and with one attribute; the two zeros
            // end its attribute list.
            u.abbrev.uleb(2).uleb(DW_TAG_variable).u8(0).uleb(at).uleb(form).u8(0).u8(0);
            // Nothing is written after the value, so the unit ends with it. For the cut data4 the
            // child is at 12 and its value at 13, the unit ends at 15, and four bytes would need
            // 17.
            u.info.uleb(2).raw(value);
        };
    };
    // The byte values are chosen to fail in both byte orders. The ref2 bytes 40 40 give 0x4040
    // either way, and the ref_addr bytes 00 01 00 00 give 0x100 or 0x10000, both past the section.
    // The ULEB128 ff ff ff ff 1f is 0x1FFFFFFFF, one bit more than 32 bits hold.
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
        {"indirect to indirect", 47081, child(DW_FORM_indirect, {DW_FORM_indirect, 0}), read_all},
        {"a reference of value 0", 47072, child(DW_FORM_ref4, {0, 0, 0, 0}), read_all},
        {"a reference read from a data form", 47072, child(DW_FORM_data1, {5}, DW_AT_byte_size),
         [](CDWARF2DIE& die, std::uint32_t child) {
             // This case cannot use read_all, which would pick ReadConstant for a data form.
             // ReadReference is called on the data1 value on purpose.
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
             // The entry is begun the way a walk over the unit does it: a raw cursor at the entry,
             // its code checked, then BeginEntry. The level 0 makes the reader judge the variable
             // as a unit root.
             RawEntryCursor raw = RawEntryCursor::At(die.Raw(), first);
             raw.CheckCode();
             CDWARF2DIE::CEntryCursor c;
             die.BeginEntry(c, 0, raw);
         }},
        {"a compile unit among the children", 47085, child(DW_FORM_data1, {1}, DW_AT_byte_size),
         [](CDWARF2DIE& die, std::uint32_t first) {
             // The unit's own root is offered again, this time at level 1, so its compile unit tag
             // is met where only a child may stand.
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
            // Building the reader must succeed even over the damaged units: the fault has to come
            // out when the entry is read, not before.
            ASSERT_NO_THROW(r = Read(u));
            const std::uint32_t first = 11;
            // Most cases start at the child, at 12. The two about root and child tags start at 11,
            // the only entry they look at.
            const std::uint32_t child_offset =
                u.info.bytes.size() > first + 1 && k.expected != 47085 && k.expected != 47079
                    ? first + 1
                    : first;
            EXPECT_EQ(ErrorOf(r->reporter, [&] { k.read(*r->die, child_offset); }), k.expected);
            // The report must also say that the form came out of DW_FORM_indirect. The name is
            // compared as a std::string, since comparing two literals would compare their
            // addresses.
            if (k.expected == 47081 && k.what == std::string("indirect to indirect"))
                EXPECT_NE(r->reporter.errors.back().detail.find(" from FORM_indirect"),
                          std::string::npos)
                    << r->reporter.errors.back().detail;
        }
    }
}

// Every form of a reference inside its unit, DW_FORM_ref8 among them, reads the offset of its
// target, whatever its width, and leaves the entry at its end.
TEST(CDWARF2DIE, EveryUnitReferenceFormReadsItsTarget) {
    using namespace DWARF2Defs;
    // One row per reference form that is relative to the unit, with the number of bytes its value
    // takes.
    struct Case {
        int form;
        int size; // 0: ULEB128
    };
    const Case cases[] = {{DW_FORM_ref1, 1},
                          {DW_FORM_ref2, 2},
                          {DW_FORM_ref4, 4},
                          {DW_FORM_ref8, 8},
                          {DW_FORM_ref_udata, 0}};
    for (bool big : kByteOrders) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(k.form) + (big ? " (big-endian)" : ""));
            HandUnit u(big, 4);
            u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
            // The variable's only attribute is the reference, so the end of its value is also the
            // end of the entry.
            u.abbrev.uleb(2).uleb(DW_TAG_variable).u8(0).uleb(DW_AT_type).uleb(k.form).u8(0).u8(0);
            u.abbrev.declaration(3, DW_TAG_base_type, 0);
            u.info.uleb(1).uleb(2);
            // The base type follows the variable among the root's children.
            const std::uint32_t target = 12 + 1 + (k.size == 0 ? 1 : k.size);
            // The variable is at 12, its code takes one byte and its value k.size bytes. The
            // target is thus 17 for ref4, 21 for ref8, and 14 for ref1 and ref_udata, small enough
            // for a one-byte ULEB128.
            if (k.size == 0)
                u.info.uleb(target);
            else
                u.info.fixed(target, k.size);
            // The base type has no attributes and is just its code. The zero after it ends the
            // root's children.
            u.info.uleb(3).u8(0);
            std::unique_ptr<Reading> r;
            ASSERT_NO_THROW(r = Read(u));
            // Starts at 0, which is no valid target, so if the lambda is left early by a failed
            // assertion the comparison below fails as well.
            std::uint64_t read = 0;
            EXPECT_EQ(ErrorOf(r->reporter,
                              [&] {
                                  ASSERT_TRUE(r->die->Seek(12));
                                  CDWARF2DIE::CEntryCursor& c = r->die->Cursor();
                                  r->die->NextAttribute(c);
                                  EXPECT_EQ(c.form_class, fc_reference);
                                  // The unit begins at offset 0 of the section, so an offset
                                  // within the unit and one within the section are the same number
                                  // here.
                                  read = r->die->ReadReference(c);
                                  EXPECT_TRUE(r->die->AtEnd(c));
                              }),
                      0);
            EXPECT_EQ(read, target);
            // Catches a report that was made without stopping the reading, which ErrorOf would not
            // show.
            EXPECT_TRUE(r->reporter.errors.empty());
        }
    }
}

// Tries each of the four list sections with each of the four names and with no name. A section
// without a name counts as absent and is accepted; a name that belongs to another place is refused
// while the reader is being built.
TEST(CDWARF2DIE, EachListSectionMustBeNamedForItsPlace) {
    const char* const names[] = {".debug_loc", ".debug_loclists", ".debug_ranges",
                                 ".debug_rnglists"};
    for (int version : {4, 5}) {
        for (int place = 0; place < 4; ++place) {
            for (const char* name :
                 {names[0], names[1], names[2], names[3], static_cast<const char*>(nullptr)}) {
                SCOPED_TRACE(std::to_string(version) + " " + names[place] + " given " +
                             (name ? name : "(none)"));
                HandUnit u(false, version);
                u.abbrev.declaration(1, DW_TAG_compile_unit, 0);
                u.info.uleb(1);
                // Finish is called here and the reader is built by hand, because the refusal comes
                // from the constructor, which therefore has to run inside ErrorOf.
                u.Finish();
                KeepingRawReporter reporter;
                DIESections s;
                s.info = {".debug_info", u.info.bytes.data(), std::uint32_t(u.info.bytes.size())};
                s.abbrev = {".debug_abbrev", u.abbrev.bytes.data(),
                            std::uint32_t(u.abbrev.bytes.size())};
                // In the same order as names, so one index selects both the section to fill and
                // the name that is right for it.
                DIESectionBytes* places[] = {&s.loc, &s.loclists, &s.ranges, &s.rnglists};
                *places[place] = {name, nullptr, 0};
                const int error = ErrorOf(reporter, [&] {
                    CDWARF2DIE die(s, nullptr, kGnu, &reporter, PROCFAMILY_MIPS);
                });
                // Comparing the pointers is enough, since name was taken from the names array
                // itself.
                const bool right = name == nullptr || name == names[place];
                EXPECT_EQ(error, right ? 0 : 47109);
                if (right)
                    continue;
                // The DWARF 5 sections are named with version 5, the older ones with the first
                // unit's version, 4 when that is 5.
                const int named = place % 2 == 1 ? 5 : 4;
                // For place 1 given .debug_loc the text is: DWARF version 5 section name
                // ".debug_loclists" but got ".debug_loc".
                EXPECT_EQ(reporter.errors.back().detail, "DWARF version " + std::to_string(named) +
                                                             " section name \"" + names[place] +
                                                             "\" but got \"" + name + "\"");
            }
        }
    }
}

// A reader applied to a value of the wrong class must give its neutral answer and still move past
// the whole value. If it moved too little or too much, the attribute after it would be read from
// the wrong byte. The second half tests the forward-only search.
TEST(CDWARF2DIE, EveryReaderConsumesItsValueWhateverTheForm) {
    using namespace DWARF2Defs;
    for (bool big : kByteOrders) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        HandUnit u(big, 4);
        u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
        // A base type whose byte size is a block, then a name; every reader is applied to the
        // block and must leave the name next.
        u.abbrev.uleb(2).uleb(DW_TAG_base_type).u8(0);
        // A block is an odd form for a byte size, and it suits none of the typed readers below.
        u.abbrev.uleb(DW_AT_byte_size).uleb(DW_FORM_block1).uleb(DW_AT_name).uleb(DW_FORM_string);
        u.abbrev.u8(0).u8(0);
        // The base type's code is at 12, the block length at 13, its bytes xyz at 14 to 16 and the
        // text "t" at 17. The last zero ends the root's children.
        u.info.uleb(1).uleb(2).u8(3).u8('x').u8('y').u8('z').u8('t').u8(0).u8(0);
        std::unique_ptr<Reading> r = Read(u);
        CDWARF2DIE& die = *r->die;
        // The neutral answers differ: 0 for a constant and a high pc, empty text for a string, and
        // all ones for an address. ReadConstantOrLocation does look into the block, but its first
        // byte, x or 0x78, is a register-relative operation and no constant, so it gives all ones
        // too.
        const std::vector<std::function<void(CDWARF2DIE::CEntryCursor&)>> readers = {
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_EQ(die.ReadConstant(c), 0u); },
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_STREQ(die.ReadString(c), ""); },
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_EQ(die.ReadAddress(c, true), ~0ull); },
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_EQ(die.ReadHighPc(c, 5), 0u); },
            [&](CDWARF2DIE::CEntryCursor& c) { die.SkipValue(c); },
            [&](CDWARF2DIE::CEntryCursor& c) { EXPECT_EQ(die.ReadConstantOrLocation(c), ~0ull); },
        };
        for (const auto& read : readers) {
            // Each reader needs a fresh start, because the one before it has left the cursor at
            // the end of the entry.
            ASSERT_TRUE(die.Seek(12));
            ASSERT_TRUE(die.FindAttribute(at_byte_size));
            read(die.Cursor());
            // Succeeds only if the reader has stopped exactly after the three bytes of the block.
            ASSERT_TRUE(die.FindAttribute(at_name));
            EXPECT_STREQ(die.ReadString(), "t");
            EXPECT_TRUE(die.AtEnd(die.Cursor()));
        }
        // A search for an attribute before the current one fails until the entry is sought
        // again.
        ASSERT_TRUE(die.Seek(12));
        // The search steps over the byte size, with its value, on the way to the name.
        ASSERT_TRUE(die.FindAttribute(at_name));
        die.SkipValue(die.Cursor());
        EXPECT_FALSE(die.FindAttribute(at_byte_size));
        ASSERT_TRUE(die.Seek(12));
        const DIEAttribute kinds[] = {at_type, at_name, at_byte_size};
        // The count goes in as the number of kinds to look for and comes back as the index of the
        // kind found.
        std::uint32_t count = 3;
        // The entry decides which kind is found, not the order of the list: at_type is not in the
        // entry, and its first attribute is the byte size, which has index 2.
        EXPECT_TRUE(die.FindAttributeIndex(kinds, count));
        EXPECT_EQ(count, 2u);
        die.SkipValue(die.Cursor());
        // The count was overwritten by the index and has to be set again. With 2 only at_type and
        // at_name are looked for, and the name is found at index 1.
        count = 2;
        EXPECT_TRUE(die.FindAttributeIndex(kinds, count));
        EXPECT_EQ(count, 1u);
        die.SkipValue(die.Cursor());
        count = 3;
        // The entry has no attribute left, so the search fails and the count stays as it was
        // passed in.
        EXPECT_FALSE(die.FindAttributeIndex(kinds, count));
        EXPECT_EQ(count, 3u);
    }
}

// One entry's dump: the entry line and a line per attribute, each value by its form class.
TEST(CDWARF2DIE, TheDumpWritesTheEntryAndEachAttributeByItsFormClass) {
    using namespace DWARF2Defs;
    // An attribute and its form by their DWARF numbers, as they are written into the abbreviation.
    struct Spec {
        int attribute;
        int form;
    };
    // A root entry with its attributes and the exact text of its dump. The entry's offset is 0x0b,
    // or 0x0c in version 5, and the offsets in the expected text follow from the size of each
    // value.
    struct Case {
        const char* name;
        int version;
        std::vector<Spec> specs;
        // The attribute values after the entry's code.
        std::function<void(SectionBytes&)> values;
        int indent;
        // Whether the dump is given the reader's location lists, so that a list can be written out
        // below its attribute.
        bool with_lists;
        std::string expected;
    };
    // A vendor attribute that the reader takes in any form.
    constexpr int DW_AT_decl_line = 0x3b, DW_AT_language = 0x13, DW_AT_vendor_value = 0x2137;
    // .debug_str: "main" at 0x1a0.
    std::vector<std::uint8_t> str(0x1a0, 'x');
    // The last filler byte becomes a terminator, so that "main" starts a string of its own right
    // at 0x1a0.
    str.back() = 0;
    for (const char ch : std::string("main"))
        str.push_back(std::uint8_t(ch));
    str.push_back(0);
    // Marks the place in an expected text where the printed location list is put in, so the list's
    // format need not be repeated in the table.
    const std::string list_entry = "@LIST@";
    // Two examples of the arithmetic: a strp at 0x0c takes four bytes, so the language follows at
    // 0x10; an exprloc at 0x0d takes its length byte and two more, so the block is also at 0x10.
    // The operand 0x6c is a SLEB128 with its sign bit set, 108 - 128 = -20.
    const std::vector<Case> cases = {
        {"no attributes", 4, {}, [](SectionBytes&) {}, 0, false, "0000000b compile_unit_tag\n"},
        {"a name by string offset",
         4,
         {{DW_AT_name, DW_FORM_strp}, {DW_AT_language, DW_FORM_data1}},
         [](SectionBytes& b) { b.u32(0x1a0).u8(0x0c); },
         0,
         false,
         "0000000b compile_unit_tag\n0000000c name_attr string_frm(.debug_str[000001a0]) \"main\"\n"
         "00000010 language_attr data_frm LANG_0x0000000c\n"},
        {"a location list offset of DWARF 3 is not followed",
         3,
         {{DW_AT_location, DW_FORM_data4}},
         [](SectionBytes& b) { b.u32(0x10); },
         0,
         true,
         "0000000b compile_unit_tag\n0000000c location_attr data_frm (FORM_data4) 00000010\n\n"},
        {"a declaration line in decimal, an expression and a byte block",
         4,
         {{DW_AT_decl_line, DW_FORM_data1},
          {DW_AT_location, DW_FORM_exprloc},
          {DW_AT_const_value, DW_FORM_block1}},
         [](SectionBytes& b) { b.u8(0x1f).uleb(2).u8(0x91).u8(0x6c).u8(3).u8(1).u8(2).u8(0xab); },
         0,
         false,
         "0000000b compile_unit_tag\n0000000c decl_line_attr data_frm 31\n"
         "0000000d location_attr block_frm OP_fbreg -20\n"
         "00000010 const_value_attr block_frm size=3 01 02 ab\n"},
        {"a 16-byte value is passed over",
         5,
         {{DW_AT_vendor_value, DW_FORM_data16}, {DW_AT_name, DW_FORM_string}},
         [](SectionBytes& b) {
             // The sixteen bytes run from 0x0d to 0x1c, so the name must be shown at 0x1d. That
             // proves the value was stepped over in full even though it is not written out.
             for (int i = 0; i < 16; ++i)
                 b.u8(0x40 + i);
             b.u8('x').u8(0);
         },
         0,
         false,
         "0000000c compile_unit_tag\n0000000d unsupported_attr data16_frm\n"
         "0000001d name_attr string_frm \"x\"\n"},
        {"an indented dump with its location list",
         4,
         {{DW_AT_location, DW_FORM_sec_offset}, {DW_AT_name, DW_FORM_string}},
         [](SectionBytes& b) { b.u32(0).u8('v').u8(0); },
         4,
         true,
         "    0000000b compile_unit_tag\n    0000000c location_attr data_frm (FORM_sec_offset) "
         "00000000\n" +
             list_entry + "\n    00000010 name_attr string_frm \"v\"\n"},
    };
    for (bool big : kByteOrders)
        for (const Case& t : cases) {
            SCOPED_TRACE(std::string(t.name) + (big ? " big-endian" : " little-endian"));
            HandUnit u(big, t.version);
            // The root is declared without children, as only this one entry is dumped.
            u.abbrev.uleb(1).uleb(DW_TAG_compile_unit).u8(0);
            for (const Spec& spec : t.specs)
                u.abbrev.uleb(spec.attribute).uleb(spec.form);
            u.abbrev.u8(0).u8(0);
            u.info.uleb(1);
            t.values(u.info);
            u.info.u8(0);
            // .debug_loc: [0x100, 0x120) in register 4.
            SectionBytes loc{big, {}};
            // One list entry with a one-byte expression, 0x54 for register 4, and then a pair of
            // zeros that ends the list.
            loc.u32(0x100).u32(0x120).u16(1).u8(0x54).u32(0).u32(0);
            std::unique_ptr<Reading> r =
                Read(u, kGnu, false, nullptr, PROCFAMILY_MIPS, [&](DIESections& s) {
                    // Set for every case, whether it uses them or not. The vectors live in the
                    // test, so they outlast the reader that points into them.
                    s.str = {".debug_str", str.data(), std::uint32_t(str.size())};
                    s.loc = {".debug_loc", loc.bytes.data(), std::uint32_t(loc.bytes.size())};
                });
            CDWARF2DIE& die = *r->die;
            const std::uint32_t first = t.version == 5 ? 12 : 11;
            ASSERT_TRUE(die.Seek(first));
            // The extras get a plain pointer to the location lists that the reader shares, so the
            // reader has to outlive them.
            auto extras = std::make_shared<CDWARF2::CDWARF2DIEExtras>();
            if (t.with_lists)
                extras->locations = die.SharedLocationLists().get();
            std::ostringstream out;
            EXPECT_EQ(ErrorOf(r->reporter, [&] { die.Dump(out, extras, t.indent); }), 0)
                << (r->reporter.errors.empty() ? "" : r->reporter.errors.back().detail);
            std::string expected = t.expected;
            const std::size_t at = expected.find(list_entry);
            // Only the case with the marker gets here; in the others the text is compared as it
            // stands.
            if (at != std::string::npos) {
                // The list's own printer writes the text, nine columns in from the entry: 4 + 9 =
                // 13. This test therefore proves where the dump puts the list and how far it
                // indents it; of the list's content only the opening bracket is checked.
                std::ostringstream list;
                die.SharedLocationLists()
                    ->ListAt(0, first, DWARFListForm::section_offset)
                    .Print(list, kGnu, t.indent + 9);
                // The list is written from 13 blanks in.
                EXPECT_EQ(list.str().rfind(std::string(13, ' ') + "[", 0), 0u) << list.str();
                expected.replace(at, list_entry.size(), list.str());
            }
            EXPECT_EQ(out.str(), expected);
            // The reader still stands at the entry's start.
            EXPECT_EQ(die.Cursor().offset, first);
            // The reader's writer of the entry dump writes the same.
            std::ostringstream again;
            CDWARF::MakeDIEWriter(die, extras, t.indent)(again);
            EXPECT_EQ(again.str(), out.str());
            // A search only goes forward, so finding the entry's first attribute shows that
            // neither dump has moved the reader. An entry without attributes has nothing to look
            // for.
            if (!t.specs.empty())
                EXPECT_TRUE(die.FindAttribute(
                    DWARF2Kinds::AttributeKind(t.specs.front().attribute, kGnu, PROCFAMILY_MIPS)));
        }
}

// A location list that cannot be read is shown as such, and the entry's other attributes
// follow it.
TEST(CDWARF2DIE, TheDumpGoesOnPastAListThatCannotBeRead) {
    using namespace DWARF2Defs;
    // Version 5 with a list offset of 0x40, and no list section is given to the reader, so there
    // is nothing to read the list from.
    HandUnit u(false, 5);
    u.abbrev.uleb(1).uleb(DW_TAG_compile_unit).u8(0);
    u.abbrev.uleb(DW_AT_location).uleb(DW_FORM_sec_offset).uleb(DW_AT_name).uleb(DW_FORM_string);
    u.abbrev.u8(0).u8(0);
    // The code is at 0x0c and the offset takes 0x0d to 0x10, so the name must still be shown at
    // 0x11.
    u.info.uleb(1).u32(0x40).u8('v').u8(0).u8(0);
    std::unique_ptr<Reading> r = Read(u);
    CDWARF2DIE& die = *r->die;
    ASSERT_TRUE(die.Seek(12));
    auto extras = std::make_shared<CDWARF2::CDWARF2DIEExtras>();
    extras->locations = die.SharedLocationLists().get();
    std::ostringstream out;
    // The failure to read the list must stay inside Dump: an abort that reached this point would
    // give a number other than 0.
    EXPECT_EQ(ErrorOf(r->reporter, [&] { die.Dump(out, extras, 0); }), 0)
        << (r->reporter.errors.empty() ? "" : r->reporter.errors.back().detail);
    EXPECT_EQ(out.str(),
              "0000000c compile_unit_tag\n0000000d location_attr data_frm (FORM_sec_offset) "
              "00000040\n         <Cannot initialise with NULL pointer>\n\n"
              "00000011 name_attr string_frm \"v\"\n");
    // The debug indentation goes before each attribute line, not before the entry's.
    const ObjFileDebug::DebugIndentScope level;
    std::ostringstream deeper;
    // No new Seek is needed, since the first dump has left the reader at the start of the entry.
    EXPECT_EQ(ErrorOf(r->reporter, [&] { die.Dump(deeper, extras, 0); }), 0);
    // One level of debug indentation adds three blanks to the attribute lines, while the text in
    // place of the list keeps its nine.
    EXPECT_EQ(deeper.str(),
              "0000000c compile_unit_tag\n   0000000d location_attr data_frm (FORM_sec_offset) "
              "00000040\n         <Cannot initialise with NULL pointer>\n\n"
              "   00000011 name_attr string_frm \"v\"\n");
}

// Reads expression blocks as constants. Only a block whose first operation gives a constant or an
// address has a value, and an operand that is cut short by the end of the block gives none.
TEST(CDWARF2DIE, ConstantsAndLocationsAreWidenedByTheirOperation) {
    using namespace DWARF2Defs;
    struct Case {
        std::vector<std::uint8_t> block;
        std::uint64_t expected;
    };
    // All ones stands for "no constant". A consts of -1 widens to the same 64 bits and so cannot
    // be told from it.
    const std::uint64_t none = ~0ull;
    // The const1s of -1 comes back as 32 one bits and not 64, which keeps it apart from the answer
    // for no constant. The address bytes 00 40 00 01 read as 0x00400001 before bit 0 is cleared.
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
        // Big-endian, because the address operand in the table is written in that order. The
        // address size is the default of 4, which matches its four bytes.
        HandUnit u(true, 4);
        u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
        u.abbrev.declaration1(2, DW_TAG_variable, 0, DW_AT_const_value, DW_FORM_block1);
        // The length byte comes from the case itself, so a cut operand is cut by the block and not
        // by the unit; the empty block is a length of 0 with no bytes after it.
        u.info.uleb(1).uleb(2).u8(std::uint32_t(k.block.size())).raw(k.block).u8(0);
        std::unique_ptr<Reading> r = Read(u);
        ASSERT_TRUE(r->die->Seek(12));
        ASSERT_TRUE(r->die->FindAttribute(at_const_value));
        EXPECT_EQ(r->die->ReadConstantOrLocation(r->die->Cursor()), k.expected) << k.block.size();
    }
}

// Checks two widths and one adjustment: both values take 8 bytes, and bit 0 of the address is
// cleared only when the caller asks for it and the processor family is MIPS.
TEST(CDWARF2DIE, AddressesAndSectionReferencesFollowTheUnitsWidth) {
    using namespace DWARF2Defs;
    for (int family : {int(PROCFAMILY_MIPS), int(PROCFAMILY_ARM)}) {
        // Version 2 on a 64-bit file: a section reference is 8 bytes, like an address.
        HandUnit u(false, 2, 8);
        u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
        u.abbrev.uleb(2).uleb(DW_TAG_variable).u8(0);
        // The section reference comes first, so a wrong width for it would also spoil the low pc
        // (0x11) that follows.
        u.abbrev.uleb(DW_AT_type).uleb(DW_FORM_ref_addr).uleb(0x11).uleb(DW_FORM_addr);
        u.abbrev.u8(0).u8(0);
        // The reference names the unit's root at 11. The address 0x1235 is odd on purpose, to show
        // whether bit 0 is kept.
        u.info.uleb(1).uleb(2).u64(11).u64(0x1235).u8(0);
        std::unique_ptr<Reading> r = Read(u, kGnu, true, nullptr, family);
        CDWARF2DIE& die = *r->die;
        ASSERT_TRUE(die.Seek(12));
        ASSERT_TRUE(die.FindAttribute(at_type));
        EXPECT_EQ(die.ReadReference(), 11u);
        ASSERT_TRUE(die.FindAttribute(at_low_pc));
        // With true, MIPS gives 0x1234, while ARM keeps 0x1235.
        EXPECT_EQ(die.ReadAddress(die.Cursor(), true),
                  family == PROCFAMILY_MIPS ? 0x1234u : 0x1235u);
        EXPECT_TRUE(die.AtEnd(die.Cursor()));
        // The address has been consumed and a search does not go back, so the entry is sought
        // again.
        ASSERT_TRUE(die.Seek(12));
        ASSERT_TRUE(die.FindAttribute(at_low_pc));
        // With false both families give the address as it is stored.
        EXPECT_EQ(die.ReadAddress(die.Cursor(), false), 0x1235u);
    }
}

// The reader is built without a known producer and has to find it in the text of the root's
// producer attribute. The table shows the names that are recognised and that an unknown one leaves
// the producer unknown.
TEST(CDWARF2DIE, ProducerIsDetectedFromTheUnitRoot) {
    using namespace DWARF2Defs;
    const std::pair<const char*, Producer> cases[] = {
        {"GNU C17", DWARFGenericDefs::e_PRODUCER_GNU},
        {"Some LLVM thing", DWARFGenericDefs::e_PRODUCER_GNU},
        {"GHS 5", DWARFGenericDefs::e_PRODUCER_GREENHILLS},
        {"ARM compiler", DWARFGenericDefs::e_PRODUCER_ARM},
        // LLVM's compilers are GNU-compatible; Debian's clang names neither GNU nor LLVM.
        {"Debian clang version 14", DWARFGenericDefs::e_PRODUCER_GNU},
        {"A Clang compiler", DWARFGenericDefs::e_PRODUCER_GNU},
        {"Some other compiler", DWARFGenericDefs::e_PRODUCER_UNKNOWN},
    };
    for (const auto& k : cases) {
        HandUnit u(false, 4);
        u.abbrev.uleb(1).uleb(DW_TAG_compile_unit).u8(0);
        // A byte size stands before the producer (0x25), so the detection has to pass over another
        // attribute to reach the text.
        u.abbrev.uleb(DW_AT_byte_size).uleb(DW_FORM_data2).uleb(0x25).uleb(DW_FORM_string);
        u.abbrev.u8(0).u8(0);
        u.info.uleb(1).u16(7);
        // Written one byte at a time without the terminator, which is added after the loop.
        for (const char* p = k.first; *p; ++p)
            u.info.u8(std::uint8_t(*p));
        u.info.u8(0);
        // The producer has to start as unknown, since this test is about the reader working it
        // out.
        std::unique_ptr<Reading> r = Read(u, DWARFGenericDefs::e_PRODUCER_UNKNOWN);
        RawEntryCursor raw = RawEntryCursor::At(r->die->Raw(), 11);
        raw.CheckCode();
        CDWARF2DIE::CEntryCursor c;
        // The detection happens here, on beginning a root at level 0, and is complete when the
        // call returns.
        r->die->BeginEntry(c, 0, raw);
        EXPECT_EQ(r->die->ProducerKind(), k.second) << k.first;
        EXPECT_EQ(c.tag, dk_compile_unit);
        // The detection reads on copies: the entry's attributes are all still to read.
        EXPECT_EQ(r->die->NextAttribute(c), at_byte_size);
        // The value 7 shows that the position in the section was left alone too, not just the list
        // of attributes.
        EXPECT_EQ(r->die->ReadConstant(c), 7u);
    }
}

// A DWARF 5 unit root whose producer text is given by index, in each index form and byte order:
// the text is read through the unit's string-offset base, which comes after it, and the
// entry's attributes are then all still to read.
TEST(CDWARF2DIE, ProducerGivenByIndexIsDetected) {
    using namespace DWARF2Defs;
    // The first form is a ULEB128 index; the others have indexes of one to four bytes.
    const int forms[] = {DW_FORM_strx, DW_FORM_strx1, DW_FORM_strx2, DW_FORM_strx3, DW_FORM_strx4};
    for (bool big : kByteOrders) {
        for (int form : forms) {
            for (bool with_base : {true, false}) {
                SCOPED_TRACE(std::to_string(form) + (big ? " big-endian" : "") +
                             (with_base ? "" : " without a base"));
                HandUnit u(big, 5);
                // The producer comes before the base it depends on, so a reader that went through
                // the attributes only once, in order, would not have the base when it needs it.
                u.abbrev.uleb(1).uleb(DW_TAG_compile_unit).u8(0).uleb(0x25).uleb(form);
                if (with_base)
                    u.abbrev.uleb(0x72).uleb(DW_FORM_sec_offset);
                u.abbrev.u8(0).u8(0);
                u.info.uleb(1);
                // The fixed forms have consecutive numbers, so the width follows from the form:
                // strx3 gives 2 + 1 = 3 bytes.
                if (form == DW_FORM_strx)
                    u.info.uleb(1);
                else
                    u.info.fixed(1, form - DW_FORM_strx1 + 1);
                // The base 8 is the offset of the first table entry, after the 4-byte length, the
                // version and the padding of the table below.
                if (with_base)
                    u.info.u32(8);
                u.Finish();
                // The text starts at offset 2, after another string, so an index that was wrongly
                // taken as an offset, or entry 0 of the table, would not give it.
                const std::string text = std::string("x") + '\0' + "Debian clang version 14.0.6";
                const std::vector<std::uint8_t> str(text.begin(), text.end() + 1);
                SectionBytes offsets{big, {}};
                // The length 12 counts the version, the padding and two offsets. Index 1 is found
                // at 8 + 1 * 4 = 12 and holds 2, where the producer text begins.
                offsets.u32(12).u16(5).u16(0).u32(0).u32(2);
                KeepingRawReporter reporter;
                DIESections s;
                s.info = {".debug_info", u.info.bytes.data(), std::uint32_t(u.info.bytes.size())};
                s.abbrev = {".debug_abbrev", u.abbrev.bytes.data(),
                            std::uint32_t(u.abbrev.bytes.size())};
                s.str = {".debug_str", str.data(), std::uint32_t(str.size())};
                s.str_offsets = {".debug_str_offsets", offsets.bytes.data(),
                                 std::uint32_t(offsets.bytes.size())};
                s.big_endian = big;
                CDWARF2DIE die(s, nullptr, DWARFGenericDefs::e_PRODUCER_UNKNOWN, &reporter,
                               PROCFAMILY_MIPS);
                RawEntryCursor raw = RawEntryCursor::At(die.Raw(), 12);
                raw.CheckCode();
                CDWARF2DIE::CEntryCursor c;
                die.BeginEntry(c, 0, raw);
                // Holds with and without the base: a text that cannot be found leaves the producer
                // open and is not reported.
                EXPECT_TRUE(reporter.errors.empty());
                if (!with_base) {
                    // Without a base, index 1 cannot be turned into an offset, so no text is found
                    // to judge the producer by.
                    EXPECT_EQ(die.ProducerKind(), DWARFGenericDefs::e_PRODUCER_UNKNOWN);
                    continue;
                }
                EXPECT_EQ(die.ProducerKind(), kGnu);
                EXPECT_EQ(die.NextAttribute(c), at_producer);
                EXPECT_STREQ(die.ReadString(c), "Debian clang version 14.0.6");
                // The cursor also keeps the index that the text was read through.
                EXPECT_EQ(c.last_strx, 1u);
                EXPECT_EQ(die.NextAttribute(c), at_str_offsets);
                // The base is still an ordinary attribute of the entry, although the detection has
                // already used it.
                EXPECT_EQ(die.ReadConstant(c), 8u);
                EXPECT_TRUE(die.AtEnd(c));
            }
        }
    }
}

// ---- the fixture programs ----

using DIEFixture = dwarf_testing::FixtureDebugSections;

DIEFixture LoadDIEFixture(const std::string& path) {
    return dwarf_testing::LoadFixtureDebugSections(path, XQ_LLVM_OBJCOPY);
}

// Takes the digits with or without 0x, as the patterns below capture both. Text that does not
// start with a hexadecimal number makes stoull throw, so call it only on what a pattern has
// matched.
std::uint64_t DIEHex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

// The entry reader's sections over a fixture's.
DIESections FixtureDIESections(const DIEFixture& f) {
    // The sections are views into the fixture's vectors, so the fixture has to outlive every
    // reader built from them. The list sections are left unset, as the comparisons below do not
    // follow lists.
    DIESections s;
    s.info = {".debug_info", f.info.data(), std::uint32_t(f.info.size())};
    s.abbrev = {".debug_abbrev", f.abbrev.data(), std::uint32_t(f.abbrev.size())};
    s.str = {".debug_str", f.str.data(), std::uint32_t(f.str.size())};
    s.line_str = {".debug_line_str", f.line_str.data(), std::uint32_t(f.line_str.size())};
    s.addr = {".debug_addr", f.addr.data(), std::uint32_t(f.addr.size())};
    s.str_offsets = {".debug_str_offsets", f.str_offsets.data(),
                     std::uint32_t(f.str_offsets.size())};
    s.types = {".debug_types", f.types.data(), std::uint32_t(f.types.size())};
    s.big_endian = f.big_endian;
    s.wide = f.wide;
    return s;
}

// Registers the units' address and string-offset bases that the llvm-dwarfdump -v listing
// shows, as the main pass would.
void RegisterFixtureUnitBases(CDWARF2DIE& die, const std::string& dump) {
    // Matches the header line of a unit, which carries the offset under which its bases are
    // registered.
    const std::regex unit_line(R"(^0x([0-9a-f]+): \w+ Unit:)");
    const std::regex base_line(
        R"(^\s+DW_AT_(addr_base|str_offsets_base) \[DW_FORM_sec_offset\]\t\(0x([0-9a-f]+)\))");
    std::smatch m;
    // The offset of the unit whose header was seen last. The listing writes a unit's header before
    // its entries, so a base line always belongs to this one.
    std::uint32_t unit = 0;
    // The address base is registered with the address tables and the string base with the strings.
    // The cast to void gives both arms of the conditional the same type.
    for (const std::string& line : test_support::output_lines(dump)) {
        if (std::regex_search(line, m, unit_line))
            unit = std::uint32_t(DIEHex(m[1]));
        else if (std::regex_search(line, m, base_line))
            (m[1] == "addr_base"
                 ? static_cast<void>(die.Addresses().SetUnitBase(unit, std::uint32_t(DIEHex(m[2]))))
                 : die.Strings().SetUnitBase(unit, std::uint32_t(DIEHex(m[2]))));
    }
}

// Compares each fixture program; each must give at least `least` (2 for the split program,
// which holds only its skeleton units).
void CompareEachFixture(const std::function<std::size_t(const std::string&)>& compare,
                        std::size_t least) {
    const std::vector<std::string> names = dwarf_testing::UnitFixtureNames();
    // Without a lower limit, an empty or wrong fixture directory would let the test pass without
    // comparing anything.
    EXPECT_GE(names.size(), 30u);
    // The limit on each comparison's count does the same for a single program: a listing whose
    // lines no longer match the patterns would count nothing and fail here.
    for (const std::string& name : names)
        EXPECT_GE(compare(std::string(XQ_UNIT_FIXTURES) + "/" + name + ".elf"),
                  name.find("split") != std::string::npos ? 2u : least)
            << name;
}

// Seeks every entry that llvm-dwarfdump -v lists and reads its attributes in order: each code
// and form as listed, numbers, texts, addresses and references as printed. Answers the number of
// entries read.
std::size_t CompareEntries(const std::string& path) {
    SCOPED_TRACE(path);
    // Maps the names in the listing to their DWARF numbers, so the codes that the reader gives can
    // be compared with the names that llvm-dwarfdump prints.
    const dwarf_testing::DwarfConstants& k = dwarf_testing::PyelftoolsConstants();
    DIEFixture f = LoadDIEFixture(path);
    EXPECT_FALSE(f.info.empty());
    KeepingRawReporter reporter;
    const DIESections s = FixtureDIESections(f);
    // The type entries by signature, with their tags: those of the type units of .debug_info,
    // and of .debug_types, whose offsets follow those of .debug_info.
    std::map<std::uint64_t, std::pair<std::uint32_t, std::string>> type_entries;
    // The reader numbers the entries of both sections in one range. An offset in .debug_types
    // therefore has the size of .debug_info added before it is compared or sought.
    const std::pair<const char*, std::uint32_t> type_dumps[] = {
        {" --debug-info -v ", 0}, {" --debug-types -v ", std::uint32_t(f.info.size())}};
    for (const auto& [option, base] : type_dumps) {
        const std::regex type_unit(
            R"(^0x([0-9a-f]+): Type Unit: .*type_signature = 0x([0-9a-f]+), type_offset = 0x([0-9a-f]+))");
        const std::regex tag_line(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+) \[\d+\])");
        std::map<std::uint32_t, std::string> tags_at;
        // The header of a type unit is listed before its entries, so the tag of its type is not
        // known yet. The units are collected here and matched with the tags once the whole listing
        // has been read.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> units;
        std::smatch t;
        for (const std::string& line : test_support::output_lines(
                 test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + option + path))) {
            // The type offset counts from the unit's start: a unit at 0x40 with type_offset 0x1d
            // has its type entry at 0x5d.
            if (std::regex_search(line, t, type_unit))
                units.emplace_back(DIEHex(t[2]), std::uint32_t(DIEHex(t[1]) + DIEHex(t[3])));
            else if (std::regex_search(line, t, tag_line))
                tags_at[std::uint32_t(DIEHex(t[1]))] = t[2];
        }
        // A type entry that was not listed gets an empty tag here, which fails the lookup of the
        // tag at the end of the function.
        for (const auto& [signature, at] : units)
            type_entries[signature] = {base + at, tags_at[at]};
    }
    // Collected during the walk and followed only after it, since seeking the target at once would
    // take the shared cursor away from the entry being read.
    std::vector<std::pair<std::uint32_t, std::string>> signed_references;
    CDWARF2DIE die(s, nullptr, kGnu, &reporter, PROCFAMILY_MIPS);
    die.EndChecking();
    const std::string dump =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-info -v " + path);
    // The abbreviation number in brackets is required, so the NULL lines that end a list of
    // children do not match.
    const std::regex entry_line(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+) \[\d+\])");
    // Captures the attribute's name, its form and the whole value after the opening parenthesis,
    // with the closing one still on it.
    const std::regex attribute_line(R"(^\s+(DW_AT_\w+) \[(DW_FORM_\w+)\]\t\((.*)$)");
    // The value has to be a number up to the closing parenthesis. Named constants and file names
    // do not match, and their values are just stepped over below.
    const std::regex number(R"(^(0x[0-9a-f]+|\d+)\)$)");
    // The text may stand alone or come after its string-section offset or its index. In each case
    // only what is between the quotes is captured.
    const std::regex text(
        R"(^(?: \.debug_(?:line_)?str\[0x[0-9a-f]+\] = |indexed \([0-9a-f]+\) string = )?\"(.*)\"\)$)");
    // A reference may be shown as "cu + offset" before its target; the captured number is the
    // target's offset in the section.
    const std::regex reference(R"(^(?:cu \+ 0x[0-9a-f]+ => )?\{0x([0-9a-f]+)\})");
    std::smatch m;
    // Has to come before the first entry is read, as values given by index cannot be looked up
    // without their unit's base.
    RegisterFixtureUnitBases(die, dump);
    // The 0 can stand for "none found", since a unit header comes before any entry.
    std::uint32_t first_unit_root = 0;
    const std::regex root_line(R"(^0x([0-9a-f]+):\s+DW_TAG_compile_unit)");
    for (const std::string& line : test_support::output_lines(dump))
        if (first_unit_root == 0 && std::regex_search(line, m, root_line))
            first_unit_root = std::uint32_t(DIEHex(m[1]));
    // The first unit's root begins with no producer known, whatever its kind (a type unit or a
    // skeleton comes first in some programs), and the producer is found.
    {
        // A reader and a reporter of its own, as this one has to start without a producer and must
        // not move the cursor of the main comparison.
        KeepingRawReporter first_reporter;
        CDWARF2DIE first(s, nullptr, DWARFGenericDefs::e_PRODUCER_UNKNOWN, &first_reporter,
                         PROCFAMILY_MIPS);
        RawEntryCursor raw = RawEntryCursor::At(first.Raw(), first.FirstEntryOffset());
        raw.CheckCode();
        CDWARF2DIE::CEntryCursor root;
        EXPECT_EQ(ErrorOf(first_reporter, [&] { first.BeginEntry(root, 0, raw); }), 0)
            << (first_reporter.errors.empty() ? "" : first_reporter.errors.back().detail);
        // A first type unit names no producer: the compile units after it do. (The skeletons of
        // a split program name none at all.)
        if (path.find("split") == std::string::npos)
            EXPECT_EQ(first.ProducerKind(), kGnu);
        // The entry's attributes are then read as from any root, the index's caches untouched.
        EXPECT_EQ(ErrorOf(first_reporter, [&] { first.SkipRemaining(root); }), 0);
    }
    // The first compile unit's producer, gcc's or clang's (whose DWARF 5 text is given by
    // index), is detected as GNU-compatible.
    if (first_unit_root != 0) {
        // Again a fresh reader, so that what the one above has found out cannot help this one.
        KeepingRawReporter detecting_reporter;
        CDWARF2DIE detecting(s, nullptr, DWARFGenericDefs::e_PRODUCER_UNKNOWN, &detecting_reporter,
                             PROCFAMILY_MIPS);
        RawEntryCursor raw = RawEntryCursor::At(detecting.Raw(), first_unit_root);
        raw.CheckCode();
        CDWARF2DIE::CEntryCursor root;
        EXPECT_EQ(ErrorOf(detecting_reporter, [&] { detecting.BeginEntry(root, 0, raw); }), 0)
            << (detecting_reporter.errors.empty() ? "" : detecting_reporter.errors.back().detail);
        EXPECT_EQ(detecting.ProducerKind(), kGnu);
    }
    const std::regex indexed_address(R"(^indexed \([0-9a-f]+\) address = 0x([0-9a-f]+)\))");
    std::size_t entries = 0;
    // Counts of the values that were really read through an index, checked at the end so that
    // those branches cannot go unused unnoticed.
    std::size_t indexed = 0, indexed_strings = 0;
    // False before the first entry and after an entry whose reading has stopped; attribute lines
    // are then ignored until the next entry line.
    bool reading = false;
    // The entries of .debug_info, then those of .debug_types, whose offsets follow.
    const std::string types_dump = f.types.empty()
                                       ? std::string()
                                       : test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) +
                                                                    " --debug-types -v " + path);
    const std::pair<const std::string*, std::uint32_t> entry_dumps[] = {
        {&dump, 0}, {&types_dump, std::uint32_t(f.info.size())}};
    for (const auto& [entry_dump, base] : entry_dumps)
        for (const std::string& line : test_support::output_lines(*entry_dump)) {
            if (std::regex_search(line, m, entry_line)) {
                // The listing has shown all attributes of the previous entry, so the reader must
                // be at its end as well. This finds attributes that the reader sees and the
                // listing does not.
                if (reading)
                    EXPECT_TRUE(die.AtEnd(die.Cursor())) << line;
                const std::uint32_t at = base + std::uint32_t(DIEHex(m[1]));
                // The entry is read only if the seek ended without an error; otherwise its
                // attribute lines would be compared with a stale position.
                reading = ErrorOf(reporter, [&] { EXPECT_TRUE(die.Seek(at)); }) == 0;
                EXPECT_TRUE(reading) << line;
                ++entries;
                continue;
            }
            if (!reading || !std::regex_search(line, m, attribute_line))
                continue;
            CDWARF2DIE::CEntryCursor& c = die.Cursor();
            // A form name that the constants do not know gives 0, which then fails the comparison
            // of the form below.
            const std::uint64_t form = k.forms.count(m[2]) ? k.forms.at(m[2]) : 0;
            // 0x24 is DW_FORM_ref_sup8 and 0x2c is DW_FORM_addrx4, the last standard form. GNU's
            // forms, such as DW_FORM_GNU_str_index at 0x1f02, are above it and take this path too.
            if (form == 0x02 || form == 0x24 || form > 0x2c) {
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
            // Attributes that the constants do not list are checked by their form only.
            if (k.attributes.count(m[1]))
                EXPECT_EQ(c.attribute_code, k.attributes.at(m[1])) << line;
            EXPECT_EQ(c.form, form) << line;
            // From here each branch has to consume the value, in whatever way it compares it;
            // otherwise the next attribute would start at the wrong byte.
            const std::string value = m[3];
            std::smatch v;
            if (DWARF2Kinds::IsAddressIndexForm(form) &&
                std::regex_search(value, v, indexed_address)) {
                // The listing shows the address as it is stored, so it is read with false, which
                // leaves bit 0 alone on MIPS.
                EXPECT_EQ(die.ReadAddress(c, false), DIEHex(v[1])) << line;
                ++indexed;
            } else if (form == DWARF2Defs::DW_FORM_ref_sig8 &&
                       std::regex_search(value, v, number)) {
                // A type signature gives the offset of its type entry.
                const auto found = type_entries.find(DIEHex(v[1]));
                EXPECT_NE(found, type_entries.end()) << line;
                // Read even when the signature was not found, so that the value is consumed.
                const std::uint64_t target = die.ReadReference();
                if (found != type_entries.end()) {
                    EXPECT_EQ(target, found->second.first) << line;
                    signed_references.push_back(found->second);
                }
            } else if (c.form_class == fc_reference && std::regex_search(value, v, reference)) {
                // The listing's offsets start at 0 in each section, while the reader gives offsets
                // in the common range, so the base is added.
                EXPECT_EQ(die.ReadReference(), base + DIEHex(v[1])) << line;
            } else if (c.form_class == fc_address && form == DWARF2Defs::DW_FORM_addr &&
                       std::regex_search(value, v, number)) {
                EXPECT_EQ(die.ReadAddress(c, false), DIEHex(v[1])) << line;
            } else if (c.form_class == fc_data && form != DWARF2Defs::DW_FORM_sdata &&
                       form != DWARF2Defs::DW_FORM_implicit_const &&
                       std::regex_search(value, v, number)) {
                // Numbers come as hexadecimal with 0x or as decimal. The signed forms, sdata and
                // implicit_const, are kept out of this branch and only stepped over.
                const std::string n = v[1];
                EXPECT_EQ(die.ReadConstant(), n.rfind("0x", 0) == 0 ? DIEHex(n) : std::stoull(n))
                    << line;
            } else if (c.form_class == fc_string && std::regex_search(value, v, text)) {
                // Adds 1 for a form that gives an index into the string offsets, otherwise 0.
                indexed_strings += DWARF2Kinds::IsStringIndexForm(form);
                // A null text is turned into "(null)" below, because a std::string must not be
                // built from a null pointer.
                const char* read = die.ReadString();
                EXPECT_NE(read, nullptr) << line;
                EXPECT_EQ(std::string(read != nullptr ? read : "(null)"), std::string(v[1]))
                    << line;
            } else {
                // Blocks, flags and values whose text fits none of the patterns end up here.
                // CompareEntryDumps looks at blocks and flags more closely.
                die.SkipValue(c);
            }
        }
    // clang's DWARF 5 units give their addresses and strings by index, in the forms of fixed
    // size too, and every entry reads as llvm-dwarfdump shows it.
    if (path.find("clang_mips-linux-gnu_dwarf5") != std::string::npos) {
        // These programs are expected to use the index forms throughout, so low counts would mean
        // that the patterns no longer match the listing.
        EXPECT_GT(indexed, 4u);
        EXPECT_GT(indexed_strings, 20u);
        EXPECT_TRUE(reporter.errors.empty());
    }
    // The entries that the signatures name read as llvm-dwarfdump shows them.
    for (const auto& [offset, tag] : signed_references) {
        SCOPED_TRACE(offset);
        EXPECT_TRUE(die.Seek(offset));
        // The tag is looked up before at() is used, since at() throws for a name it does not hold
        // and would end the whole test.
        EXPECT_TRUE(k.tags.count(tag)) << tag;
        if (k.tags.count(tag) != 0)
            EXPECT_EQ(die.ReadTag(),
                      DWARF2Kinds::TagKind(k.tags.at(tag), kGnu, PROCFAMILY_MIPS, offset));
    }
    // Programs built with type units must have led to some signatures, or the loop above has
    // checked nothing.
    if (path.find("types_dwarf") != std::string::npos)
        EXPECT_GT(signed_references.size(), 3u);
    // Refused forms are the only errors allowed during the walk; a different number points to a
    // real difference.
    for (const KeepingRawReporter::Report& e : reporter.errors)
        EXPECT_EQ(e.id, 47081) << e.detail;
    // The caller checks this against the least number of entries that a program must give.
    return entries;
}

TEST(CDWARF2DIE, FixtureEntriesAndValuesEqualLlvmDwarfdumps) {
    CompareEachFixture(CompareEntries, 10);
}

// ---- the dump of the fixture programs' entries ----

// The class that a form's values are of, by the form's name as llvm-dwarfdump writes it.
std::string DumpedFormClass(const std::string& form) {
    // The patterns are static because this is called for each attribute line and building a regex
    // is slow. They are matched against the whole name, so the order of the tests below does not
    // matter.
    static const std::regex address(R"(DW_FORM_addr(x\d?)?)");
    static const std::regex reference(R"(DW_FORM_(ref\w*|GNU_ref_alt))");
    static const std::regex block(R"(DW_FORM_(block\d?|exprloc))");
    static const std::regex flag(R"(DW_FORM_flag(_present)?)");
    static const std::regex string(R"(DW_FORM_(string|strp|line_strp|strx\d?|GNU_str_index))");
    // A class of its own in the dump; without this test it would fall through to "data".
    if (form == "DW_FORM_data16")
        return "data16";
    if (std::regex_match(form, address))
        return "address";
    if (std::regex_match(form, reference))
        return "reference";
    if (std::regex_match(form, block))
        return "block";
    if (std::regex_match(form, flag))
        return "flag";
    if (std::regex_match(form, string))
        return "string";
    // What is left over is data: the fixed and LEB128 numbers, section offsets and the indexes of
    // location and range lists.
    return "data";
}

// The number that llvm-dwarfdump writes (hexadecimal after 0x, else decimal, maybe negative).
std::uint64_t DumpedNumber(const std::string& text) {
    // stoull throws on text that is no number. The check turns that into a failure that shows the
    // text, and the comparison goes on with all ones.
    if (text.empty() || (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '-')) {
        ADD_FAILURE() << "not a number: " << text;
        return ~std::uint64_t(0);
    }
    if (text.rfind("0x", 0) == 0)
        return std::stoull(text, nullptr, 16);
    // A negative number is kept as its 64-bit two's complement, so -20 becomes 0xFFFFFFFFFFFFFFEC.
    // The dump's text passes through here too, so both sides compare equal.
    return text[0] == '-' ? static_cast<std::uint64_t>(std::stoll(text)) : std::stoull(text);
}

// Dumps every entry that llvm-dwarfdump -v --debug-info lists and reads each attribute line
// back: the attribute kind's name is the DWARF name in lower case without DW_AT_ (or the kind
// that the reader files it under), the form class is that of the form, and the value is
// llvm-dwarfdump's: numbers compared as numbers, constant names without their DW_ prefix,
// strings with their string-section offset, references and addresses as offsets, blocks by
// their bytes and expressions by their first operation. The file numbers of DW_AT_decl_file
// and DW_AT_call_file (which llvm-dwarfdump writes as file names) and the expressions that the
// dump writes as bytes are compared by form class only. Answers the number of attribute lines.
std::size_t CompareEntryDumps(const std::string& path) {
    SCOPED_TRACE(path);
    DIEFixture f = LoadDIEFixture(path);
    KeepingRawReporter reporter;
    const DIESections s = FixtureDIESections(f);
    CDWARF2DIE die(s, nullptr, kGnu, &reporter, PROCFAMILY_MIPS);
    die.EndChecking();
    const std::string dump =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-info -v " + path);
    // Done before any dump, because strings and addresses given by index are written out with
    // their resolved values.
    RegisterFixtureUnitBases(die, dump);
    const std::regex unit_line(R"(^0x([0-9a-f]+): \w+ Unit:)");
    std::smatch m;
    // The kinds that the reader names otherwise than DWARF does.
    const std::map<std::string, std::string> kind_names = {
        {"data_member_location", "location"},  {"str_offsets_base", "str_offsets"},
        {"addr_base", "address_base"},         {"linkage_name", "mangled_name"},
        {"mips_linkage_name", "mangled_name"}, {"data_bit_offset", "bit_offset"},
        {"signature", "type_signature"},       {"vtable_elem_location", "vtable_elem_loc"}};
    // The languages that the reader names, by llvm-dwarfdump's names; the others it writes by
    // number.
    const std::map<std::string, std::string> languages = {{"C89", "C89"},
                                                          {"C", "C"},
                                                          {"Ada83", "Ada83"},
                                                          {"C_plus_plus", "C++"},
                                                          {"Cobol74", "Cobol74"},
                                                          {"Cobol85", "Cobol85"},
                                                          {"Fortran77", "Fortran77"},
                                                          {"Fortran90", "Fortran90"},
                                                          {"Pascal83", "Pascal83"},
                                                          {"Modula2", "Modula2"},
                                                          {"Mips_Assembler", "MIPS_ASM"}};
    const std::regex entry_line(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+) \[\d+\])");
    const std::regex attribute_line(R"(^\s+DW_AT_(\w+) \[(DW_FORM_\w+)\]\t\((.*)$)");
    // The groups are the offset, the attribute kind, the form class, the mark of a type signature,
    // and the value with what separates it from the class.
    const std::regex dumped_line(R"(^([0-9a-f]{8}) (\S+)_attr (\w+?)_frm(\(signature\))?(.*)$)");
    const std::regex dumped_entry(R"(^([0-9a-f]{8}) \w*_tag$)");
    // Not tied to the end of the value, unlike the pattern in CompareEntries, as a colon and
    // further text can follow the number, for example after a list's offset.
    const std::regex number(R"(^\(?(-?(?:0x[0-9a-f]+|\d+))[):]?)");
    // The quotes are part of the capture, since the dump writes them as well.
    const std::regex section_string(R"(^ \.debug_(line_)?str\[0x([0-9a-f]+)\] = (\".*\")\)$)");
    const std::regex any_string(R"(^(?:indexed \([0-9a-f]+\) string = )?(\".*\")\)$)");
    // Captures the index and the resolved address or offset; the comparisons below use one or the
    // other, depending on the form class.
    const std::regex indexed(
        R"(^indexed \((?:0x)?([0-9a-f]+)\) (?:address|loclist|rnglist) = (0x[0-9a-f]+))");
    const std::regex reference(R"(^(?:cu \+ 0x[0-9a-f]+ => )?\{0x([0-9a-f]+)\})");
    // Each byte in the listing is two digits and a blank, the last one included, so the captured
    // text is three characters per byte.
    const std::regex bytes(R"(^<0x[0-9a-f]+> ((?:[0-9a-f]{2} )*)\)$)");
    const std::regex operation(R"(^DW_(OP_\w+))");
    std::vector<std::string> llvm_lines;
    std::size_t compared = 0;
    // Compares one entry with the attribute lines collected for it. A failed ASSERT in here leaves
    // only this entry, and the walk goes on with the next.
    const auto compare_entry = [&](std::uint32_t at, const std::vector<std::string>& theirs) {
        SCOPED_TRACE(at);
        ASSERT_EQ(ErrorOf(reporter, [&] { EXPECT_TRUE(die.Seek(at)); }), 0);
        std::ostringstream out;
        // No extras are passed, so location lists are not written out and each attribute takes a
        // single line.
        const int error = ErrorOf(reporter, [&] { die.Dump(out, nullptr, 0); });
        std::vector<std::string> ours;
        // The dump puts an empty line after some location attributes. These are dropped so that
        // the remaining lines correspond one to one.
        for (const std::string& line : test_support::output_lines(out.str()))
            if (!line.empty())
                ours.push_back(line);
        // Refused forms end the dump where the reading ends.
        if (error != 0) {
            EXPECT_EQ(error, 47081);
            // The dump has the entry's own line in addition to the attribute lines, hence the + 1.
            // After an error it may be shorter, but not longer.
            ASSERT_LE(ours.size(), theirs.size() + 1);
        } else {
            ASSERT_EQ(ours.size(), theirs.size() + 1) << out.str();
        }
        std::smatch e;
        ASSERT_TRUE(std::regex_match(ours[0], e, dumped_entry)) << ours[0];
        EXPECT_EQ(DIEHex(e[1]), at);
        std::uint64_t previous = at;
        for (std::size_t i = 1; i < ours.size(); ++i) {
            std::smatch t, o, v;
            ASSERT_TRUE(std::regex_search(theirs[i - 1], t, attribute_line)) << theirs[i - 1];
            ASSERT_TRUE(std::regex_match(ours[i], o, dumped_line)) << ours[i];
            SCOPED_TRACE(theirs[i - 1] + " | " + ours[i]);
            ++compared;
            // A value of no bytes (DW_FORM_flag_present) leaves the next at its offset.
            EXPECT_GE(DIEHex(o[1]), previous);
            // The entry's code takes at least one byte, so even the first attribute lies after the
            // entry's offset.
            EXPECT_GT(DIEHex(o[1]), at);
            previous = DIEHex(o[1]);
            std::string name = t[1];
            // The dump's names are in lower case; DW_AT_MIPS_linkage_name becomes
            // mips_linkage_name, which the table then maps to mangled_name.
            LowerCaseInPlace(name);
            const auto alias = kind_names.find(name);
            const std::string kind = o[2];
            // An attribute that the reader has no kind for is written as "unsupported". Its class
            // and value are still compared below.
            EXPECT_TRUE(kind == name || kind == "unsupported" ||
                        (alias != kind_names.end() && kind == alias->second));
            const std::string form = t[2], theirs_value = t[3], value = o[5];
            EXPECT_EQ(o[3].str(), DumpedFormClass(form));
            // The mark "(signature)" must stand on type signatures and on nothing else.
            EXPECT_EQ(o[4].matched, form == "DW_FORM_ref_sig8");
            const std::string cls = o[3];
            if (cls == "address" || cls == "reference") {
                std::uint64_t expected = 0;
                // The last group of whichever pattern matched is the wanted number: the resolved
                // address for an index, the target's offset for a reference. The offset was
                // captured without 0x, which is added so that DumpedNumber does not read it as
                // decimal.
                if (std::regex_search(theirs_value, v, indexed) ||
                    std::regex_search(theirs_value, v, reference))
                    expected = DumpedNumber(v[v.size() - 1].str().rfind("0x", 0) == 0
                                                ? v[v.size() - 1].str()
                                                : "0x" + v[v.size() - 1].str());
                else if (std::regex_search(theirs_value, v, number))
                    expected = DumpedNumber(v[1]);
                else
                    ADD_FAILURE() << "no value";
                // The value starts with the blank that separates it from the class, which
                // substr(1) removes.
                EXPECT_EQ(DIEHex(value.substr(1)), expected);
            } else if (cls == "string") {
                // The dump always writes eight digits for the offset, so the listing's digits are
                // filled up with zeros: 1a0 becomes 000001a0. The group for line_ is empty for
                // .debug_str.
                if (std::regex_search(theirs_value, v, section_string))
                    EXPECT_EQ(value, "(.debug_" + v[1].str() + "str[" +
                                         std::string(8 - v[2].length(), '0') + v[2].str() + "]) " +
                                         v[3].str());
                else if (std::regex_search(theirs_value, v, any_string))
                    EXPECT_EQ(value, " " + v[1].str());
                else
                    ADD_FAILURE() << "no string";
            } else if (cls == "flag") {
                // The listing shows a flag as a number or as a word, so both spellings of false
                // are tested and anything else must be true.
                EXPECT_EQ(value,
                          theirs_value == "0x00)" || theirs_value == "false)" ? " false" : " true");
            } else if (cls == "block") {
                if (std::regex_search(theirs_value, v, bytes)) {
                    const std::string listed = v[1];
                    // For "01 02 ab " the size is 9 / 3 = 3, and the last blank is cut off. The
                    // empty block is tested for separately, since size() - 1 would wrap around.
                    EXPECT_EQ(value, " size=" + std::to_string(listed.size() / 3) + " " +
                                         listed.substr(0, listed.empty() ? 0 : listed.size() - 1));
                } else if (std::regex_search(theirs_value, v, operation) &&
                           value.rfind(" size=", 0) != 0) {
                    // Only the name of the first operation is compared, as the two programs write
                    // operands differently.
                    EXPECT_EQ(value.substr(0, v[1].length() + 1), " " + v[1].str());
                }
            } else if (cls == "data") {
                // The listing shows a file name here and the dump a number, so there is nothing to
                // compare them by.
                if (name == "decl_file" || name == "call_file")
                    continue;
                if (theirs_value.rfind("DW_LANG_", 0) == 0) {
                    // Cuts off DW_LANG_, eight characters, and the closing parenthesis, which
                    // makes nine: "DW_LANG_C)" gives "C".
                    const std::string language = theirs_value.substr(8, theirs_value.size() - 9);
                    const auto named = languages.find(language);
                    // Cuts off the blank and "LANG_", six characters, leaving either a language
                    // name or its number as 0x0000000c.
                    const std::string shown = value.substr(6);
                    if (shown.rfind("0x", 0) == 0)
                        EXPECT_TRUE(named == languages.end() || named->second != shown);
                    else
                        EXPECT_EQ(named != languages.end() ? named->second : language, shown);
                    continue;
                }
                if (theirs_value.rfind("DW_", 0) == 0) {
                    // Cuts off DW_ and the closing parenthesis, three characters and one.
                    std::string name = theirs_value.substr(3, theirs_value.size() - 4);
                    // The dump shortens "declared" to "decl": what follows the first twelve
                    // characters is kept, so INL_declared_inlined becomes INL_decl_inlined.
                    if (name == "INL_declared_inlined" || name == "INL_declared_not_inlined")
                        name = "INL_decl" + name.substr(12);
                    // Shortened in the same way: VIRTUALITY_virtual becomes VIRT_virtual.
                    if (name.rfind("VIRTUALITY_", 0) == 0)
                        name = "VIRT_" + name.substr(11);
                    EXPECT_EQ(value, " " + name);
                    continue;
                }
                std::string shown = value;
                if (kind == "location" || kind == "frame_base") {
                    // For these two kinds the dump writes the form's name before the number, as in
                    // " (FORM_sec_offset) 00000000". The text is checked, then removed, and the
                    // hexadecimal digits get their 0x.
                    const std::string head = " (" + form.substr(3) + ") ";
                    EXPECT_EQ(shown.rfind(head, 0), 0u);
                    shown = " 0x" + shown.substr(head.size());
                } else if (shown.size() == 17 || name == "stmt_list" || name == "ranges") {
                    // A value of 17 characters is a blank with sixteen hexadecimal digits. These
                    // and the offsets of stmt_list and ranges are written without 0x, so it is
                    // added before they are parsed; other numbers are taken as written.
                    shown = " 0x" + shown.substr(1);
                }
                std::uint64_t expected = 0;
                // For a list given by index the dump shows the index itself, so the first group is
                // expected here and not the resolved offset.
                if (std::regex_search(theirs_value, v, indexed))
                    expected = DIEHex(v[1]);
                else if (std::regex_search(theirs_value, v, number))
                    expected = DumpedNumber(v[1]);
                else
                    ADD_FAILURE() << "no number";
                EXPECT_EQ(DumpedNumber(shown.substr(1)), expected);
            }
        }
    };
    // Attribute lines follow their entry's line, so an entry can be compared only when something
    // after it shows that it is complete: the next entry, a NULL line or a new unit.
    std::uint32_t entry = 0;
    bool open = false;
    for (const std::string& line : test_support::output_lines(dump)) {
        if (std::regex_search(line, m, entry_line)) {
            if (open)
                compare_entry(entry, llvm_lines);
            entry = std::uint32_t(DIEHex(m[1]));
            open = true;
            llvm_lines.clear();
        } else if (open && std::regex_search(line, m, attribute_line)) {
            llvm_lines.push_back(line);
        } else if (std::regex_search(line, m, unit_line) ||
                   line.find("NULL") != std::string::npos) {
            if (open)
                compare_entry(entry, llvm_lines);
            // Closes the entry, so it is not compared a second time when the next entry line
            // comes.
            open = false;
        }
    }
    // The last entry has nothing after it to trigger its comparison if the listing ends with its
    // attributes.
    if (open)
        compare_entry(entry, llvm_lines);
    return compared;
}

// The limit counts attribute lines here, not entries, and is therefore higher than in the test
// above.
TEST(CDWARF2DIE, FixtureEntryDumpsReadBackAsLlvmDwarfdumps) {
    CompareEachFixture(CompareEntryDumps, 40);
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
    // The root is at 0x0b and the base types at 0x0c and 0x0e with their values at 0x0d and 0x0f.
    // The null entry is at 0x10 and the unit ends at 0x11.
    u.info.uleb(1).uleb(2).u8(0x55).uleb(2).u8(0x55).u8(0);
    u.Finish();
    KeepingRawReporter reporter;
    CDWARF2RawDebug raw(&reporter, false, false, false, u.info.bytes.data(),
                        std::uint32_t(u.info.bytes.size()), u.abbrev.bytes.data(),
                        std::uint32_t(u.abbrev.bytes.size()));
    dwarf_testing::TestSymbolContext context;
    // The walk creates the entries in the processor, so the validator has something to find when a
    // reference points backward.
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
    // 0x05 lies within the 11 bytes of the header and 0x0d is the value 0x55, so neither starts an
    // entry. The null entry at 0x10 is accepted as a target, and 0xFFFFFFFF, which stands for no
    // entry, is not checked against the section.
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
        // A new validator for each case, so that a forward reference left waiting by one case
        // cannot fail the next.
        CDWARF2DIE::CDIEOffsetValidator validator(context.processor.get(), &raw);
        // An error may come from Validate or only from Flush, when the walk has gone past the
        // target, so both calls are inside the action. The reporter keeps old errors, but ErrorOf
        // looks at them only after an abort.
        const int error = ErrorOf(reporter, [&] {
            // Validate gives the target back unchanged, including the value for no entry.
            EXPECT_EQ(validator.Validate(k.from, k.to, k.unit_relative), k.to);
            // The walk passes the end of the unit.
            validator.Flush(0x11);
        });
        EXPECT_EQ(error, k.expected);
        // After a pass without errors, the forward references must have been settled by the flush.
        // After an abort the count says nothing and is not looked at.
        if (error == 0)
            EXPECT_EQ(validator.PendingCount(), 0u);
    }
}

} // namespace

namespace {

// Runs the same attribute, number 0x90, under both producers and with warnings on and off: the
// producer decides whether it is accepted, and the warning setting only whether that is reported.
TEST(CDWARF2DIE, AttributesWithoutAFormCheckAreAcceptedOnlyFromGreenHills) {
    using namespace DWARF2Defs;
    for (Producer producer : {DWARFGenericDefs::e_PRODUCER_GREENHILLS, kGnu}) {
        for (bool warnings : {false, true}) {
            HandUnit u(false, 4);
            u.abbrev.declaration(1, DW_TAG_compile_unit, 1);
            u.abbrev.declaration1(2, DW_TAG_variable, 0, 0x90, DW_FORM_data2);
            u.info.uleb(1).uleb(2).u16(0x1234).u8(0);
            std::unique_ptr<Reading> r = Read(u, producer);
            // Set after the reader has been built, because the reporter is created inside Read; it
            // is in force before the attribute is read.
            r->reporter.warnings_enabled = warnings;
            ASSERT_TRUE(r->die->Seek(12));
            // Starts as at_invalid, so a kind that was never assigned cannot pass for
            // at_unsupported.
            DIEAttribute kind = at_invalid;
            const int error =
                ErrorOf(r->reporter, [&] { kind = r->die->NextAttribute(r->die->Cursor()); });
            if (producer == kGnu) {
                // Under GNU the reading stops with an error and no warning is given, even when
                // warnings are enabled. Nothing is left to read, so the loop moves on.
                EXPECT_EQ(error, 47081);
                EXPECT_TRUE(r->reporter.warnings.empty());
                continue;
            }
            EXPECT_EQ(error, 0);
            EXPECT_EQ(kind, at_unsupported);
            // Exactly one warning for the one attribute, and none when they are disabled; the
            // attribute is accepted in both cases.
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
