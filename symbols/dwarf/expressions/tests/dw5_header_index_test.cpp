/*
 * Tests how DWARF 5 units find strings and addresses by index: first the index of table headers
 * alone, then the string and address tables, then both against what llvm-dwarfdump prints for
 * compiled programs. The synthetic tests build section bytes, register a unit's key with its base,
 * and look up with the offset of an entry in that unit. Registration has to come before lookup,
 * which finds nothing until then. A refused base shows itself as a kept error followed by an
 * exception.
 */
#include "symbols/dwarf/expressions/dw5_header_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/symbol_table_maker.h"

#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/expressions/dwarf_address_tables.h"
#include "symbols/dwarf/expressions/dwarf_string_tables.h"
#include "symbols/dwarf/tests/support/expression_context.h"
#include "symbols/dwarf/tests/support/line_section_bytes.h"

namespace {

using dwarf_testing::Bytes;
using dwarf_testing::PutFixed;
using symbols::DW5HeaderIndex;

// Keeps every error it is told, then ends the processing as every reporter's Abort does.
class KeepingReporter : public CSilentRawReporter {
public:
    // The error is stored before the base class is called, because that call does not return;
    // stored later, it would be lost to the test.
    [[noreturn]] void Abort(int id, const std::string& text, bool fatal) override {
        errors.push_back({id, text});
        CSilentRawReporter::Abort(id, text, fatal);
    }
    struct Error {
        int id;
        std::string text;
    };
    std::vector<Error> errors;
};

// A DWARF 5 table contribution: unit_length, version, then the kind's fields and entries.
Bytes Contribution(std::uint32_t unitLength, std::uint16_t version,
                   std::vector<std::uint8_t> fields, const std::vector<std::uint64_t>& entries,
                   int entrySize, bool big) {
    // The unit length is written as given, not computed from the contents, so a row can state a
    // length that disagrees with its bytes. A consistent one counts everything after the length
    // field: 2 bytes of version, the fields, and the entries.
    Bytes out;
    PutFixed(out, unitLength, 4, big);
    PutFixed(out, version, 2, big);
    // Fields go in byte by byte and ignore the byte order, so a caller spells a wider field out
    // itself; the count 1 in a list header is 1, 0, 0, 0 for a little-endian table.
    out.insert(out.end(), fields.begin(), fields.end());
    for (std::uint64_t e : entries)
        PutFixed(out, e, entrySize, big);
    return out;
}

// Registers and reports whether it was accepted; a refusal is reported exactly once, as 47102.
bool RegisterOnce(DW5HeaderIndex& index, KeepingReporter& reporter, std::uint32_t key,
                  std::uint32_t base) {
    // Counting the errors before and after lets one reporter serve several registrations in a
    // test, and catches both a refusal without a report and a report without a refusal.
    const std::size_t before = reporter.errors.size();
    try {
        index.Register(key, base);
    } catch (const ObjFile::processing_aborted&) {
        EXPECT_EQ(reporter.errors.size(), before + 1);
        EXPECT_EQ(reporter.errors.back().id, 47102);
        return false;
    }
    EXPECT_EQ(reporter.errors.size(), before);
    return true;
}

// Each row changes one thing about a table that would otherwise be accepted, so a wrong answer
// points at the check concerned. The same key and lookup offset are used throughout.
TEST(DW5HeaderIndex, HeadersAreCheckedWhereTheBasePoints) {
    struct Row {
        const char* name;
        DW5HeaderIndex::Kind kind;
        Bytes section;
        std::uint32_t base;
        bool accepted;
    };
    // In the first row the header takes 8 bytes and two 4-byte entries follow, 16 in all; the unit
    // length is 12 because it leaves out its own 4 bytes. The base points past the header, at the
    // first entry: 8 for strings and addresses, 12 for lists, whose header also holds a 4-byte
    // offset count. In the last row that count is 9, which needs 36 bytes of offsets where the
    // unit has none.
    const Row rows[] = {
        {"string offsets", DW5HeaderIndex::string_offsets,
         Contribution(12, 5, {0, 0}, {1, 2}, 4, false), 8, true},
        {"64-bit format", DW5HeaderIndex::string_offsets,
         Contribution(0xffffffff, 5, {0, 0}, {1, 2}, 4, false), 8, false},
        {"version 4", DW5HeaderIndex::string_offsets, Contribution(12, 4, {0, 0}, {1, 2}, 4, false),
         8, false},
        {"no entries", DW5HeaderIndex::string_offsets, Contribution(4, 5, {0, 0}, {}, 4, false), 8,
         false},
        {"unit length below 4 (would wrap its count)", DW5HeaderIndex::string_offsets,
         Contribution(2, 5, {0, 0}, {1}, 4, false), 8, false},
        {"unit past the section", DW5HeaderIndex::string_offsets,
         Contribution(16, 5, {0, 0}, {1, 2}, 4, false), 8, false},
        {"unit length that wraps a 32-bit sum", DW5HeaderIndex::string_offsets,
         Contribution(0xfffffffe, 5, {0, 0}, {1, 2}, 4, false), 8, false},
        {"base below the header", DW5HeaderIndex::string_offsets,
         Contribution(12, 5, {0, 0}, {1, 2}, 4, false), 4, false},
        {"header cut by the section end", DW5HeaderIndex::string_offsets, Bytes{8, 0, 0, 0, 5}, 8,
         false},
        {"addresses", DW5HeaderIndex::addresses, Contribution(12, 5, {4, 0}, {1, 2}, 4, false), 8,
         true},
        {"address size 8 in a file of 4", DW5HeaderIndex::addresses,
         Contribution(12, 5, {8, 0}, {1}, 8, false), 8, false},
        {"segment selector size 1", DW5HeaderIndex::addresses,
         Contribution(12, 5, {4, 1}, {1, 2}, 4, false), 8, false},
        {"address unit holding no address", DW5HeaderIndex::addresses,
         Contribution(6, 5, {4, 0}, {}, 4, false), 8, false},
        {"location lists", DW5HeaderIndex::location_lists,
         Contribution(16, 5, {4, 0, 1, 0, 0, 0}, {4, 0}, 4, false), 12, true},
        {"range lists of no offsets", DW5HeaderIndex::range_lists,
         Contribution(8, 5, {4, 0, 0, 0, 0, 0}, {}, 4, false), 12, false},
        {"offset table past the unit", DW5HeaderIndex::range_lists,
         Contribution(8, 5, {4, 0, 9, 0, 0, 0}, {}, 4, false), 12, false},
    };
    // A fresh reporter and index for each row keep one row's refusal from affecting the next.
    for (const Row& r : rows) {
        KeepingReporter reporter;
        DW5HeaderIndex index(reporter, r.kind, r.section.data(),
                             static_cast<std::uint32_t>(r.section.size()), 4, false);
        // The unit is registered at 0x0b but looked up at 0x40, as an entry inside it would be;
        // the lookup has to fall back to the nearest key below.
        EXPECT_EQ(RegisterOnce(index, reporter, 0x0b, r.base), r.accepted) << r.name;
        const DW5HeaderIndex::Entry* found = index.Find(0x40);
        EXPECT_EQ(found != nullptr, r.accepted) << r.name;
        if (found != nullptr) {
            // The header is a pointer into the section itself, not to a copy, so the section's
            // bytes must outlive the index.
            EXPECT_EQ(found->header, r.section.data());
        }
    }
}

// The message gives the header's offset, which is the base less the header size. Base 4 less 8
// wraps to 0xfffffffc, and the text shows it in that wrapped form.
TEST(DW5HeaderIndex, RefusalNamesTheHeaderItsBaseAndItsUnit) {
    KeepingReporter reporter;
    const Bytes section = Contribution(12, 5, {0, 0}, {1, 2}, 4, false);
    DW5HeaderIndex index(reporter, DW5HeaderIndex::string_offsets, section.data(), 16, 4, false);
    EXPECT_FALSE(RegisterOnce(index, reporter, 0x1234, 4));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(CRawReporter::MessageText(47102), "invalid DWARF5 unit based base offset");
    EXPECT_EQ(reporter.errors[0].text,
              ".debug_str_offsets[0xfffffffc] DW5_string_offsets_hdr from base offset 0x00000004 "
              "referenced from unit at .debug_info[0x00001234]");

    // A list header is 12 bytes, so base 0x20 puts it at 0x14. The section is null and of size 0,
    // which must end in the same kind of report and not in a read.
    KeepingReporter lists;
    DW5HeaderIndex ranges(lists, DW5HeaderIndex::range_lists, nullptr, 0, 8, true);
    EXPECT_FALSE(RegisterOnce(ranges, lists, 0x0c, 0x20));
    EXPECT_EQ(lists.errors[0].text,
              ".debug_rnglists[0x00000014] DW5_range_list_hdr from base offset 0x00000020 "
              "referenced from unit at .debug_info[0x0000000c]");
}

// Two contributions lie back to back: the first takes 16 bytes, the second 12. Their headers are
// at 0 and 16, and so their bases are 8 and 24.
TEST(DW5HeaderIndex, UnitsFindTheirOwnHeaderOnly) {
    KeepingReporter reporter;
    Bytes section = Contribution(12, 5, {0, 0}, {1, 2}, 4, false);
    const Bytes second = Contribution(8, 5, {0, 0}, {3}, 4, false);
    section.insert(section.end(), second.begin(), second.end());
    DW5HeaderIndex index(reporter, DW5HeaderIndex::string_offsets, section.data(),
                         static_cast<std::uint32_t>(section.size()), 4, false);
    // With no unit registered there is no first header to fall back on, so the answer is null.
    EXPECT_EQ(index.Find(0), nullptr);
    // All ones registers nothing and reports nothing.
    EXPECT_TRUE(RegisterOnce(index, reporter, 0x0b, 0xffffffff));
    EXPECT_EQ(index.Find(0x0b), nullptr);
    EXPECT_TRUE(RegisterOnce(index, reporter, 0x100, 8));
    EXPECT_TRUE(RegisterOnce(index, reporter, 0x300, 24));
    // The same key again keeps its first header.
    EXPECT_TRUE(RegisterOnce(index, reporter, 0x100, 24));
    // Checked with ASSERT because the lines below dereference the result of the lookup.
    ASSERT_NE(index.Find(0x100), nullptr);
    // A key covers the offsets up to the next key: 0x2ff still belongs to the unit at 0x100, while
    // 0x300 starts the next unit. The last key covers everything after it.
    EXPECT_EQ(index.Find(0x100)->offset, 0u);
    EXPECT_EQ(index.Find(0x2ff)->offset, 0u);
    EXPECT_EQ(index.Find(0x300)->offset, 16u);
    EXPECT_EQ(index.Find(0x9999)->offset, 16u);
    // Below the first key: the first header.
    EXPECT_EQ(index.Find(0x10)->offset, 0u);
    // A unit between them whose header is refused resolves nothing, not through the unit before.
    EXPECT_FALSE(RegisterOnce(index, reporter, 0x200, 100));
    // Base 100 lies past the 28 bytes of the section. The refused key is still remembered, so
    // 0x200 to 0x2ff now answer null where 0x2ff found the first header before; 0x1ff keeps its
    // answer.
    EXPECT_EQ(index.Find(0x200), nullptr);
    EXPECT_EQ(index.Find(0x2ff), nullptr);
    EXPECT_EQ(index.Find(0x1ff)->offset, 0u);
}

TEST(DWARF5Strings, IndexesResolveThroughTheUnitsOffsets) {
    // The explicit length 30 keeps the NULs inside the literal, which a plain conversion would
    // stop at, and leaves the last text without one. The texts start at 0, 5, 11 and 18.
    const std::string text = std::string("zero\0first\0second\0unterminated", 30);
    const Bytes strings(text.begin(), text.end());
    for (const bool big : {false, true}) {
        KeepingReporter reporter;
        // Offsets 5 and 11, then 26 (a text without its NUL) and 100 (past the section).
        const Bytes offsets = Contribution(20, 5, {0, 0}, {5, 11, 19, 100}, 4, big);
        symbols::CDWARF5Strings table(reporter, big, strings.data(),
                                      static_cast<std::uint32_t>(strings.size()), offsets.data(),
                                      static_cast<std::uint32_t>(offsets.size()));
        // Before the unit's base is set, an index resolves to nothing even though the section
        // holds entries.
        EXPECT_EQ(table.StringAtIndex(0, 0x0b), nullptr);
        table.SetUnitBase(0x0b, 8);
        EXPECT_STREQ(table.StringAtIndex(0, 0x0b), "first");
        EXPECT_STREQ(table.StringAtIndex(1, 0x40), "second");
        EXPECT_EQ(table.StringAtIndex(2, 0x40), nullptr);
        EXPECT_EQ(table.StringAtIndex(3, 0x40), nullptr);
        // The table has four entries, so index 4 is the first one past its end. Index 0xffffffff
        // guards against arithmetic that wraps: times 4 plus 8 in 32 bits, it would come to 4,
        // back inside the section.
        EXPECT_EQ(table.StringAtIndex(4, 0x40), nullptr);
        EXPECT_EQ(table.StringAtIndex(0xffffffff, 0x40), nullptr);
        EXPECT_STREQ(table.StringAtOffset(0), "zero");
        // The offset equal to the section's size is already outside it. Offsets taken straight
        // from the string section need no unit and no base.
        EXPECT_EQ(table.StringAtOffset(static_cast<std::uint32_t>(strings.size())), nullptr);
        // Failed lookups answer null without a report; errors come from registering a base.
        EXPECT_TRUE(reporter.errors.empty());
    }
    // Missing sections resolve nothing.
    KeepingReporter reporter;
    symbols::CDWARF5Strings empty(reporter, false, nullptr, 0, nullptr, 0);
    EXPECT_EQ(empty.StringAtOffset(0), nullptr);
    // The refusal leaves the table usable: the lookup after it answers null and does not throw.
    EXPECT_THROW(empty.SetUnitBase(0x0b, 8), ObjFile::processing_aborted);
    EXPECT_EQ(empty.StringAtIndex(0, 0x0b), nullptr);
}

// Family 5 has bit 0 of its addresses cleared, so 0x80001001 is read as 0x80001000; the other
// families get the entry unchanged. The rows cover both entry widths and both byte orders.
TEST(DWARF5AddressTable, AddressesByIndexWithTheISABitClearedOnMIPS) {
    struct Row {
        int family;
        bool address8;
        bool big;
    };
    const Row rows[] = {
        {5, false, false}, {5, false, true}, {5, true, true}, {2, false, false}, {3, true, false}};
    for (const Row& r : rows) {
        const int size = r.address8 ? 8 : 4;
        const std::uint64_t ones = r.address8 ? ~std::uint64_t(0) : 0xffffffffu;
        const std::vector<std::uint64_t> entries = {0x80001001, 0x80002000, ones};
        // The unit length is 4 bytes of version, address size and selector size plus three
        // entries: 16 for 4-byte addresses, 28 for 8-byte ones.
        const Bytes section =
            Contribution(static_cast<std::uint32_t>(4 + 3 * size), 5,
                         {static_cast<std::uint8_t>(size), 0}, entries, size, r.big);
        KeepingReporter reporter;
        symbols::CDWARF5AddressTable table(reporter, r.big, r.family, r.address8, section.data(),
                                           static_cast<std::uint32_t>(section.size()));
        EXPECT_EQ(table.AddressAtIndex(0, 0x0b), ~std::uint64_t(0));
        table.SetUnitBase(0x0b, 8);
        EXPECT_EQ(table.AddressAtIndex(0, 0x0b), r.family == 5 ? 0x80001000u : 0x80001001u);
        EXPECT_EQ(table.AddressAtIndex(1, 0x0b), 0x80002000u);
        // All ones in the entry's width stays so in every family (a 4-byte one widens with
        // zeros).
        EXPECT_EQ(table.AddressAtIndex(2, 0x0b), ones);
        // An index past the end answers all 64 bits set in either width, so in a 4-byte table it
        // can be told from an entry that holds 0xffffffff.
        EXPECT_EQ(table.AddressAtIndex(3, 0x0b), ~std::uint64_t(0));
    }
    // The base classes accept a unit base without reporting and resolve no index, so a caller can
    // treat files of older DWARF versions the same way.
    symbols::CDWARFAddressTableBase none;
    none.SetUnitBase(0x0b, 8);
    EXPECT_EQ(none.AddressAtIndex(0, 0x0b), ~std::uint64_t(0));
    symbols::CDWARF2Strings plain(nullptr, 0);
    plain.SetUnitBase(0x0b, 8);
    EXPECT_EQ(plain.StringAtIndex(0, 0x0b), nullptr);
}

// What llvm-dwarfdump -v shows of a program's units: each unit's root entry with its bases, and
// every string and address named by index with the entry that names it.
struct IndexedForms {
    struct Unit {
        // The offset of the unit's root entry, used as the key under which its bases are
        // registered. A base left at all ones means the root entry names none, and registering
        // that value does nothing.
        std::uint32_t key = 0;
        std::uint32_t strings_base = 0xffffffff;
        std::uint32_t addresses_base = 0xffffffff;
    };
    struct String {
        std::uint32_t entry;
        std::uint32_t index;
        std::string text;
    };
    struct Address {
        std::uint32_t entry;
        std::uint32_t index;
        std::uint64_t address;
    };
    std::vector<Unit> units;
    std::vector<String> strings;
    std::vector<Address> addresses;
};

// Reads the dump line by line and carries two things from line to line: the offset of the entry
// last seen, and whether the next entry is the root of a new unit. Attribute lines are credited to
// that entry, so they have to follow it, as they do in the dump.
IndexedForms DumpedIndexedForms(const std::string& dump) {
    static const std::regex unitLine(R"re(Compile Unit: )re");
    static const std::regex entryLine(R"re(^0x([0-9a-f]+):\s+DW_TAG_)re");
    static const std::regex baseLine(
        R"re(DW_AT_(str_offsets|addr)_base \[DW_FORM_sec_offset\]\s+\((0x[0-9a-f]+)\))re");
    // The greedy match runs to the last quote and parenthesis on the line, so a text that contains
    // quotes is kept whole. The index is printed in hexadecimal without a prefix.
    static const std::regex stringLine(
        R"re(\[DW_FORM_strx[1-4]?\]\s+\(indexed \(([0-9a-f]+)\) string = "(.*)"\))re");
    static const std::regex addressLine(
        R"re(\[DW_FORM_addrx[1-4]?\]\s+\(indexed \(([0-9a-f]+)\) address = (0x[0-9a-f]+)\))re");
    IndexedForms forms;
    bool rootNext = false;
    std::uint32_t entry = 0;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, unitLine)) {
            rootNext = true;
        } else if (std::regex_search(line, m, entryLine)) {
            entry = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
            // The first entry after a unit's heading opens the unit, and the flag is then dropped
            // so that its children do not open more.
            if (rootNext)
                forms.units.push_back({entry});
            rootNext = false;
        } else if (std::regex_search(line, m, baseLine)) {
            // Uses the last unit in the list, so a root entry must have been seen by now. The
            // captured number starts with 0x, which stoul accepts in base 16.
            const auto base = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
            (m[1] == "addr" ? forms.units.back().addresses_base : forms.units.back().strings_base) =
                base;
        } else if (std::regex_search(line, m, stringLine)) {
            forms.strings.push_back(
                {entry, static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), m[2]});
        } else if (std::regex_search(line, m, addressLine)) {
            forms.addresses.push_back({entry,
                                       static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)),
                                       std::stoull(m[2], nullptr, 16)});
        }
    }
    return forms;
}

// The address tables of --debug-addr, one list per contribution in section order.
std::vector<std::vector<std::uint64_t>> DumpedAddressTables(const std::string& dump) {
    std::vector<std::vector<std::uint64_t>> tables;
    bool inside = false;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        // A list is opened at the heading and not at the first address, so an empty table still
        // takes its place and the later ones keep their positions.
        if (line.rfind("Addrs: [", 0) == 0) {
            tables.emplace_back();
            inside = true;
        } else if (line == "]") {
            inside = false;
        } else if (inside) {
            tables.back().push_back(std::stoull(line, nullptr, 16));
        }
    }
    return tables;
}

// Compares the tables with an independent reader on programs from the fixture list. Each program's
// sections are copied out with objcopy and registered by the bases found in the dump; the expected
// strings and addresses come from that dump too.
TEST(DW5HeaderIndex, IndexesOfProgramsEqualLlvmDwarfdump) {
    const std::string dumper = XQ_LLVM_DWARFDUMP;
    const std::string objcopy = XQ_LLVM_OBJCOPY;
    ASSERT_FALSE(dumper.empty());
    ASSERT_FALSE(objcopy.empty());
    test_support::scratch_directory scratch;
    int programs = 0;
    std::size_t oddAddresses = 0;
    std::size_t strings = 0;
    std::size_t addresses = 0;
    for (const std::string& name : dwarf_testing::ListedNames(XQ_EXPRESSION_FIXTURE_NAMES)) {
        if (name.find("_d5_") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        const std::string original = std::string(XQ_EXPRESSION_FIXTURES) + "/" + name + ".elf";
        // The fixture's name tells its properties: "el-" marks little-endian programs and "64"
        // those with 8-byte addresses.
        const bool big = name.find("el-") == std::string::npos;
        // The same program as an ARM file (32-bit only: 64-bit files are MIPS files): its
        // family keeps bit 0 of every address.
        std::vector<std::string> copies = {original};
        if (name.find("64") == std::string::npos) {
            copies.push_back(scratch.path() + name + "_arm.elf");
            std::string image = test_support::file_contents(original);
            ASSERT_GT(image.size(), 20u);
            // Bytes 18 and 19 of an ELF header hold the machine number in the file's own byte
            // order, and 40 is ARM; the high byte comes first in a big-endian file. The size check
            // above keeps both writes inside the image.
            image[18] = big ? 0 : 40;
            image[19] = big ? 40 : 0;
            std::ofstream(copies.back(), std::ios::binary) << image;
        }
        for (const std::string& program : copies) {
            CObjFileManagerImpl manager(symbols::TableMaker());
            objfile_testing::LoadedProgram loaded(manager, 1, program);
            CObjFile* file = loaded.mux->FileOfOwner(loaded.main_owner);
            ASSERT_TRUE(file != nullptr && file->AsELFObj() != nullptr) << program;
            const int family = file->AsELFObj()->ProcessorFamily();
            EXPECT_EQ(family, program == original ? 5 : 2);
            // The dump shows addresses as stored, so the bit that family 5 clears has to be taken
            // off the expected values before comparing; for the ARM copy the mask changes nothing.
            const std::uint64_t isaBit = family == 5 ? 1 : 0;
            const bool address8 = name.find("64") != std::string::npos;
            const Bytes str = dwarf_testing::ProgramSection(objcopy, program, ".debug_str");
            const Bytes offsets =
                dwarf_testing::ProgramSection(objcopy, program, ".debug_str_offsets");
            const Bytes addr = dwarf_testing::ProgramSection(objcopy, program, ".debug_addr");
            const IndexedForms forms = DumpedIndexedForms(
                test_support::shell_output(dumper + " --debug-info -v " + program));
            KeepingReporter reporter;
            symbols::CDWARF5Strings stringTable(
                reporter, big, str.data(), static_cast<std::uint32_t>(str.size()), offsets.data(),
                static_cast<std::uint32_t>(offsets.size()));
            symbols::CDWARF5AddressTable addressTable(reporter, big, family, address8, addr.data(),
                                                      static_cast<std::uint32_t>(addr.size()));
            // Bases go in before any lookup. A refused one would throw and end the test here.
            for (const IndexedForms::Unit& unit : forms.units) {
                stringTable.SetUnitBase(unit.key, unit.strings_base);
                addressTable.SetUnitBase(unit.key, unit.addresses_base);
            }
            EXPECT_TRUE(reporter.errors.empty());
            for (const IndexedForms::String& s : forms.strings) {
                const char* text = stringTable.StringAtIndex(s.index, s.entry);
                // A null text must stop the test, since the next line compares its characters with
                // a string.
                ASSERT_NE(text, nullptr) << std::hex << s.entry << " " << s.index;
                EXPECT_EQ(text, s.text) << std::hex << s.entry;
            }
            for (const IndexedForms::Address& a : forms.addresses)
                EXPECT_EQ(addressTable.AddressAtIndex(a.index, a.entry), a.address & ~isaBit)
                    << std::hex << a.entry << " " << a.index;
            // Every entry of each unit's table, in section order, and none past its end.
            const auto tables = DumpedAddressTables(
                test_support::shell_output(dumper + " --debug-addr " + program));
            // The address dump does not say which unit a table belongs to. Sorting the units by
            // base puts them in section order, so table u goes with the u-th lowest base; units
            // without a base are left out. The size check below keeps the two lists in step.
            std::vector<IndexedForms::Unit> byBase;
            for (const IndexedForms::Unit& unit : forms.units)
                if (unit.addresses_base != 0xffffffff)
                    byBase.push_back(unit);
            std::sort(byBase.begin(), byBase.end(), [](const auto& a, const auto& b) {
                return a.addresses_base < b.addresses_base;
            });
            ASSERT_EQ(tables.size(), byBase.size());
            for (std::size_t u = 0; u < byBase.size(); ++u) {
                for (std::size_t i = 0; i < tables[u].size(); ++i)
                    EXPECT_EQ(
                        addressTable.AddressAtIndex(static_cast<std::uint32_t>(i), byBase[u].key),
                        tables[u][i] & ~isaBit);
                // Counts stored addresses with bit 0 set in family 5 files. Without at least one,
                // the comparisons above would pass even if the bit were never cleared.
                for (const std::uint64_t a : tables[u])
                    oddAddresses += (a & 1) != 0 && family == 5;
                // The index just past a unit's table must not run on into the table of the next
                // unit, whose bytes follow in the same section.
                EXPECT_EQ(addressTable.AddressAtIndex(static_cast<std::uint32_t>(tables[u].size()),
                                                      byBase[u].key),
                          ~std::uint64_t(0));
            }
            strings += forms.strings.size();
            addresses += forms.addresses.size();
            // gcc writes neither table; clang writes both, for each of its two units.
            if (name.rfind("clang", 0) == 0) {
                EXPECT_EQ(forms.units.size(), 2u);
                EXPECT_EQ(byBase.size(), 2u);
            }
            ++programs;
        }
    }
    // These totals make the test fail if the fixture list or the parsing of the dumps comes up
    // empty, when the loops would otherwise compare nothing and pass. ARM copies count as programs
    // too.
    EXPECT_GE(programs, 14);
    EXPECT_GT(oddAddresses, 0u);
    EXPECT_GT(strings, 50u);
    EXPECT_GT(addresses, 10u);
}

} // namespace
