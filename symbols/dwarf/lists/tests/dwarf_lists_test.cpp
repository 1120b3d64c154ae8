// The list and frame readers over hand-made sections: .debug_loc and .debug_ranges lists of both
// widths and byte orders, DWARF 5 lists by index and by section offset, the frame range map,
// and the faults they must survive (cut entries, operands past the contribution, wide FDEs
// behind narrow ones).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/lists/dwarf2_location_list.h"
#include "symbols/dwarf/lists/dwarf2_raw_lists.h"
#include "symbols/dwarf/lists/dwarf5_lists.h"
#include "symbols/dwarf/lists/dwarf_ranges.h"
#include "symbols/dwarf/tests/support/line_section_bytes.h"

namespace {

using namespace symbols;
using dwarf_testing::Bytes;
using dwarf_testing::PutFixed;
using dwarf_testing::PutULEB;
using Iterator = CDWARF2LocationList::range_iterator;
using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Keeps what it is told; an Abort ends the processing as the object file's reporter does.
class ListsReporter : public CSilentRawReporter {
public:
    // Records the message before throwing, since EXPECT_THROW discards the exception and the tests
    // then check id and text in aborts. It must not return: the readers rely on an Abort ending
    // the work.
    [[noreturn]] void Abort(int id, const std::string& text, bool) override {
        aborts.emplace_back(id, text);
        throw ObjFile::processing_aborted(nullptr, text);
    }
    int OperatingMode() override { return mode; }
    bool IsInOverlayArea(std::uint64_t address) override {
        // A half-open area. With both bounds at their default 0 no address lies in it, so a test
        // without overlays need not set anything.
        return overlay_low <= address && address < overlay_high;
    }
    std::vector<std::pair<int, std::string>> aborts;
    int mode = 1;
    std::uint64_t overlay_low = 0, overlay_high = 0;
};

// Fields of one byte order and address size.
struct Writer {
    // Builds a section field by field. The calls append in order and return the writer, so that an
    // entry reads as one chain; width is the address size in bytes, 4 or 8.
    bool big;
    int width;
    Bytes bytes;
    Writer& addr(std::uint64_t v) { return fixed(v, width); }
    Writer& fixed(std::uint64_t v, int size) {
        PutFixed(bytes, v, size, big);
        return *this;
    }
    Writer& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Writer& uleb(std::uint64_t v) {
        PutULEB(bytes, v);
        return *this;
    }
    // A .debug_loc entry with an expression of the given bytes.
    Writer& loc(std::uint64_t begin, std::uint64_t end, const Bytes& expr) {
        // Two addresses, a 2-byte expression length, then the expression. With 4-byte addresses
        // and one expression byte that is 4 + 4 + 2 + 1 = 11 bytes.
        addr(begin).addr(end).fixed(expr.size(), 2);
        bytes.insert(bytes.end(), expr.begin(), expr.end());
        return *this;
    }
};

// Takes its iterators by value, so the caller's iterator still stands at the first entry
// afterwards; several tests go on with it. The guard of 100 entries ends a walk that never meets
// the end.
Pairs Walk(Iterator it, Iterator end) {
    Pairs pairs;
    for (int guard = 0; it != end && guard < 100; ++it, ++guard)
        pairs.emplace_back(it.LowAddress(), it.HighAddress());
    return pairs;
}

TEST(DWARFRawLists, OffsetsOutsideTheSectionReadAsTheEndEntry) {
    for (bool wide : {false, true}) {
        // Filled with a nonzero byte, so that nothing inside the section can be taken for an end
        // entry.
        const Bytes section(24, 0x11);
        const CDWARF2RawLocationLists loc(nullptr, section.data(), section.size(), false, wide);
        // Offset 23 is the last byte inside the section and yields a plain pointer although no
        // whole entry fits there. The check is on the offset alone; cut entries are left to the
        // list readers.
        EXPECT_EQ(loc.EntryAt(23), section.data() + 23);
        EXPECT_EQ(loc.EntryAt(24), CDWARF2RawLocationLists::EndEntry(wide));
        const CDWARF3RawRanges ranges(nullptr, section.data(), section.size(), false, wide);
        EXPECT_EQ(ranges.EntryAt(24), ranges.EndEntry());
        // With a null section of size 0 every offset is outside, offset 0 included, so the result
        // must be the end entry and not a pointer made from null.
        const CDWARF3RawRanges empty(nullptr, nullptr, 0, false, wide);
        for (std::uint32_t offset : {0u, 8u, 0xffffffffu})
            EXPECT_EQ(empty.EntryAt(offset), empty.EndEntry());
    }
}

TEST(DWARF2LocationList, ListsOfBothWidthsAndOrdersWalkAsWritten) {
    for (bool big : {false, true})
        for (int width : {4, 8}) {
            SCOPED_TRACE(std::to_string(width) + (big ? " be" : " le"));
            Writer w{big, width, {}};
            // Two entries and the end entry of zeros. At width 4 they take 11 + 12 + 8 = 31 bytes,
            // so the second list starts at 31; at width 8 it starts at 19 + 20 + 16 = 55.
            w.loc(0x100, 0x120, {0x50}).loc(0x120, 0x140, {0x91, 0x7c}).addr(0).addr(0);
            const std::uint32_t second = static_cast<std::uint32_t>(w.bytes.size());
            w.loc(0, 0x10, {0x51}).addr(0).addr(0);
            CDWARF2LocationList lists(nullptr, w.bytes.data(), w.bytes.size(), big, width == 8);
            // Unit key 0x0b, list base 0, base address 0x1000. The die offset 0x40 used below
            // falls to this unit because 0x0b is the greatest key at or below it.
            lists.SetUnitBase(0x0b, 0, 0x1000);
            Iterator it = lists.ListAt(0, 0x40, DWARFListForm::section_offset);
            const Iterator end = lists.ListEnd();
            // The stored offsets are relative to the unit's base: 0x100 with base 0x1000 gives
            // 0x1100.
            EXPECT_EQ(Walk(it, end), (Pairs{{0x1100, 0x1120}, {0x1120, 0x1140}}));
            ++it;
            EXPECT_EQ(it.ExpressionLength(), 2u);
            EXPECT_EQ(it.ExpressionData()[0], 0x91);
            // The postfix form must hand back an independent copy: old still shows the second
            // entry after it has moved to the end.
            Iterator old = it++;
            EXPECT_EQ(old.LowAddress(), 0x1120u);
            EXPECT_TRUE(it == end);
            // Stepping past the end is an error for this iterator, whereas the DWARF 5 iterator
            // simply stays there.
            EXPECT_THROW(++it, CDWARF2LocationList::iterator_error);
            // An entry (0, 0x10) is no end entry.
            EXPECT_EQ(Walk(lists.ListAt(second, 0x40, DWARFListForm::section_offset), end),
                      (Pairs{{0x1000, 0x1010}}));
            // An offset equal to the section size is the first one outside and gives an empty list
            // rather than an error.
            EXPECT_TRUE(lists.ListAt(static_cast<std::uint32_t>(w.bytes.size()), 0x40,
                                     DWARFListForm::section_offset) == end);
            std::ostringstream printed;
            // Print shows the stored offsets without the unit's base, hence 100 and not 1100.
            lists.ListAt(0, 0x40, DWARFListForm::section_offset).Print(printed, {}, 2);
            // Addresses are printed at full width, two digits a byte, and the values here have
            // three significant digits: 5 zeros go before them at width 4, 13 at width 8.
            const std::string digits(width * 2 - 3, '0');
            EXPECT_EQ(printed.str(), "  [" + digits + "100, " + digits + "120)  OP_reg0\n  [" +
                                         digits + "120, " + digits + "140)  OP_fbreg -4\n");
        }
}

TEST(DWARF2LocationList, BaseSelectionEntriesMoveTheBaseAndAreNoEntries) {
    Writer w{false, 4, {}};
    // A low address of all ones selects a new base. The entry (0x10, 0x20) before it uses the
    // unit's 0x1000, the entry (0, 8) after it uses 0x4000 and becomes 0x4000..0x4008.
    w.loc(0x10, 0x20, {0x50}).addr(0xffffffff).addr(0x4000).loc(0x0, 0x8, {0x51});
    w.addr(0).addr(0);
    CDWARF2LocationList lists(nullptr, w.bytes.data(), w.bytes.size(), false, false);
    lists.SetUnitBase(0, 0, 0x1000);
    Iterator it = lists.ListAt(0, 0, DWARFListForm::section_offset);
    EXPECT_EQ(Walk(it, lists.ListEnd()), (Pairs{{0x1010, 0x1020}, {0x4000, 0x4008}}));
    ++it;
    // Rewind has to restore the base along with the position. Had the selected 0x4000 stayed in
    // force, the first entry would read 0x4010 instead of 0x1010.
    it.Rewind();
    EXPECT_EQ(it.LowAddress(), 0x1010u);
}

TEST(DWARF2LocationList, CutEntriesEndTheListInsideTheSection) {
    struct Case {
        const char* what;
        Bytes bytes;
        Pairs pairs;
    };
    Writer whole{false, 4, {}};
    // One whole entry of 12 bytes: two 4-byte addresses, the 2-byte length and two expression
    // bytes. The cases below cut it at different fields.
    whole.loc(0x10, 0x20, {0x50, 0x50});
    std::vector<Case> cases;
    cases.push_back({"no end entry", whole.bytes, {{0x10, 0x20}}});
    // 11 bytes: the length says 2 but one expression byte is left, so the entry as a whole is
    // dropped.
    Bytes cut_expression(whole.bytes.begin(), whole.bytes.end() - 1);
    cases.push_back({"expression past the end", cut_expression, {}});
    // 9 bytes leave one byte of the 2-byte length field.
    Bytes cut_length(whole.bytes.begin(), whole.bytes.begin() + 9);
    cases.push_back({"length field past the end", cut_length, {}});
    // 6 bytes leave the low address and half of the high one.
    Bytes cut_pair(whole.bytes.begin(), whole.bytes.begin() + 6);
    cases.push_back({"addresses past the end", cut_pair, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDWARF2LocationList lists(nullptr, c.bytes.data(), c.bytes.size(), false, false);
        Iterator it = lists.ListAt(0, 0, DWARFListForm::section_offset);
        EXPECT_EQ(Walk(it, lists.ListEnd()), c.pairs);
        std::ostringstream printed;
        it.Print(printed, {}, 0);
        // Print must stop at the same place as the iterator: it writes something exactly when the
        // walk found an entry. No unit is registered here, so the pairs appear with base 0.
        EXPECT_EQ(printed.str().empty(), c.pairs.empty());
    }
}

TEST(DWARF3Ranges, ListsRelocateByTheirUnitsBase) {
    for (bool big : {false, true}) {
        Writer w{big, 4, {}};
        // Out of order and with a duplicate on purpose. The list is 8 words of 4 bytes, so the
        // second one starts at offset 32.
        w.addr(0x30).addr(0x40).addr(0x10).addr(0x20).addr(0x10).addr(0x20).addr(0).addr(0);
        const std::uint32_t second = static_cast<std::uint32_t>(w.bytes.size());
        w.addr(0x10).addr(0).addr(0).addr(0x20).addr(0xffffffff).addr(0x8000).addr(4).addr(8);
        w.addr(0).addr(0);
        CDWARF3Ranges ranges(nullptr, w.bytes.data(), w.bytes.size(), big, false, 5);
        std::ostringstream before;
        // Print before any Seek has no list to show and writes a placeholder pair; it must not
        // read the section.
        ranges.Print(before, 1);
        EXPECT_EQ(before.str(), " [ffffffff, 00000000)");
        ranges.SetUnitBase(0x0b, 0, 0x1000);
        ranges.SetUnitBase(0x100, 0, ~std::uint64_t(0));
        // RangesAt relocates by 0x1000, sorts and merges equal ranges, so three stored entries
        // give two ranges.
        EXPECT_EQ(ranges.RangesAt(0, 0x20, DWARFListForm::section_offset),
                  (CDWARF3Ranges::Ranges{{0x1010, 0x1020}, {0x1030, 0x1040}}));
        // (0x10, 0) is not relocated, (0, 0x20) is; the selection entry is no range. The unit
        // registered with base all ones uses base 0.
        EXPECT_EQ(ranges.RangesAt(second, 0x0b, DWARFListForm::section_offset),
                  (CDWARF3Ranges::Ranges{{0x10, 0}, {0x1000, 0x1020}, {0x8004, 0x8008}}));
        EXPECT_EQ(ranges.RangesAt(second, 0x100, DWARFListForm::section_offset),
                  (CDWARF3Ranges::Ranges{{0x10, 0}, {0, 0x20}, {0x8004, 0x8008}}));
        EXPECT_TRUE(ranges.RangesAt(0xffffffff, 0, DWARFListForm::section_offset).empty());
        EXPECT_TRUE(ranges
                        .RangesAt(static_cast<std::uint32_t>(w.bytes.size()), 0,
                                  DWARFListForm::section_offset)
                        .empty());
        // In contrast to RangesAt, Print shows the list as stored: own order, duplicate kept, no
        // base added. Its second argument is the number of spaces in front.
        ranges.Seek(0, 0, DWARFListForm::section_offset);
        std::ostringstream printed;
        ranges.Print(printed, 3);
        EXPECT_EQ(printed.str(),
                  "   [00000030, 00000040) [00000010, 00000020) [00000010, 00000020) ");
    }
}

TEST(DWARF3Ranges, AListWithoutItsEndEntryStopsAtTheSectionEnd) {
    Writer w{false, 8, {}};
    // Three addresses are 24 bytes: one whole entry of 16 and half of another. The half entry must
    // end the list, as reading its high address would leave the section.
    w.addr(0x10).addr(0x20).addr(0x30);
    CDWARF3Ranges ranges(nullptr, w.bytes.data(), w.bytes.size(), false, true, 5);
    EXPECT_EQ(ranges.RangesAt(0, 0, DWARFListForm::section_offset),
              (CDWARF3Ranges::Ranges{{0x10, 0x20}}));
    ranges.Seek(0, 0, DWARFListForm::section_offset);
    std::ostringstream printed;
    ranges.Print(printed, 0);
    EXPECT_EQ(printed.str(), "[0000000000000010, 0000000000000020) ");
    // With 8-byte addresses 0xffffffff is an address, not a base selection.
    Writer high{false, 8, {}};
    high.addr(0xffffffff).addr(0x100000000).addr(0).addr(0);
    CDWARF3Ranges wide(nullptr, high.bytes.data(), high.bytes.size(), false, true, 5);
    EXPECT_EQ(wide.RangesAt(0, 0, DWARFListForm::section_offset),
              (CDWARF3Ranges::Ranges{{0xffffffff, 0x100000000}}));
}

// A .debug_addr contribution at 0 whose addresses start at 8, and a list section of one
// contribution with an offset table of the given lists; answers the offsets of the lists.
struct DW5Sections {
    // With table false the lists follow the header directly and can be reached by section offset
    // alone. The lists are packed in the order given.
    DW5Sections(bool big, int width, const std::vector<Bytes>& lists, bool table = true)
        : big_(big) {
        Writer a{big, width, {}};
        // The length counts what follows it: version, address size and segment size take 4 bytes,
        // then three addresses. At width 4 that is 4 + 12 = 16.
        a.fixed(4 + 3 * width, 4).fixed(5, 2).u8(width).u8(0);
        // Index 0 has bit 0 set, so the results show whether the mode bit is cleared (0x2001 is
        // expected as 0x2000). Index 2 is all ones, which the readers treat as unresolved.
        a.addr(0x2001).addr(0x3000).addr(~std::uint64_t(0));
        addr = a.bytes;
        Writer l{big, width, {}};
        // Version, address size, segment size and the 4-byte table count make 8 bytes after the
        // length field; each table slot adds 4.
        std::uint32_t length = 8 + (table ? 4 * std::uint32_t(lists.size()) : 0);
        for (const Bytes& list : lists)
            length += static_cast<std::uint32_t>(list.size());
        l.fixed(length, 4).fixed(5, 2).u8(width).u8(0).fixed(table ? lists.size() : 0, 4);
        std::uint32_t at = table ? 4 * std::uint32_t(lists.size()) : 0;
        for (const Bytes& list : lists) {
            if (table)
                l.fixed(at, 4);
            // Table slots count from the start of the table, which lies 12 bytes into the section,
            // while offsets holds section offsets. With six lists the first slot holds 24 and the
            // first section offset is 36.
            offsets.push_back(12 + at);
            at += static_cast<std::uint32_t>(list.size());
        }
        for (const Bytes& list : lists)
            l.bytes.insert(l.bytes.end(), list.begin(), list.end());
        section = l.bytes;
        // The table is given a pointer into addr and this object's reporter. The object must
        // therefore stay in place while addresses is in use; a copy would share a table that
        // refers to the first object.
        addresses = boost::shared_ptr<CDWARFAddressTableBase>(new CDWARF5AddressTable(
            reporter, big, 5, width == 8, addr.data(), static_cast<std::uint32_t>(addr.size())));
        // 8 is where the addresses begin, after the 4-byte length and the 4 remaining header
        // bytes.
        addresses->SetUnitBase(0x0b, 8);
    }
    bool big_;
    Bytes addr, section;
    std::vector<std::uint32_t> offsets;
    ListsReporter reporter;
    boost::shared_ptr<CDWARFAddressTableBase> addresses;
};

Bytes Entries(bool big, int width, const std::vector<std::uint64_t>& raw) {
    // Codes and operands as ULEB128 numbers; 0x1ff puts the next value as an address, 0x2ff
    // as a plain byte.
    Writer w{big, width, {}};
    // A marker consumes the value after it, so it must not come last in raw, and the two marker
    // numbers themselves cannot be written as ULEB128 operands.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == 0x1ff)
            w.addr(raw[++i]);
        else if (raw[i] == 0x2ff)
            w.u8(static_cast<std::uint8_t>(raw[++i]));
        else
            w.uleb(raw[i]);
    }
    return w.bytes;
}

TEST(DWARF5LocationLists, EveryEntryKindYieldsAbsoluteAddresses) {
    const std::uint64_t A = 0x1ff; // an address operand follows
    // Needed for expression bytes of 0x80 and above: 0x91 as a ULEB128 number would take two bytes
    // and the expression would no longer have its stated length.
    const std::uint64_t B = 0x2ff; // a plain byte follows
    for (bool big : {false, true})
        for (int width : {4, 8}) {
            SCOPED_TRACE(std::to_string(width) + (big ? " be" : " le"));
            const std::vector<Bytes> lists = {
                Entries(big, width, {4, 0x10, 0x20, 1, 0x50, 0}),
                Entries(big, width, {6, A, 0x5000, 4, 0, 4, 2, B, 0x91, 0x7c, 0}),
                Entries(big, width, {1, 1, 4, 0, 8, 1, 0x50, 3, 0, 0x10, 1, 0x51, 0}),
                Entries(big, width,
                        {2, 0, 1, 1, 0x52, 7, A, 0x40, A, 0x48, 0, 8, A, 0x60, 4, 0, 0}),
                // Unknown code 0x20, default location, an unresolved index, a view pair, then a
                // range.
                Entries(big, width,
                        {0x20, 5, 1, 0x50, 3, 2, 4, 1, 0x50, 9, 3, 4, 4, 1, 2, 1, 0x50, 0}),
                // A list that runs into the contribution's end after an unknown code.
                Entries(big, width, {4, 0, 4, 1, 0x50, 0x20}),
            };
            DW5Sections s(big, width, lists);
            CDWARF5LocationLists loclists(s.reporter, s.section.data(), s.section.size(), big,
                                          width == 8, 5, s.addresses);
            // The list base 12 is the start of the offset table, just past the header, as
            // DW_AT_loclists_base gives it.
            loclists.SetUnitBase(0x0b, 12, 0x1000);
            const Iterator end = loclists.ListEnd();
            const auto at = [&](std::uint32_t i) {
                return loclists.ListAt(i, 0x30, DWARFListForm::index);
            };
            // Code 4 is an offset pair: 0x10 and 0x20 are added to the unit's base 0x1000.
            EXPECT_EQ(Walk(at(0), end), (Pairs{{0x1010, 0x1020}}));
            Iterator fbreg = at(1);
            // Code 6 sets the base to 0x5000, so the offset pair 0, 4 becomes 0x5000..0x5004.
            EXPECT_EQ(Walk(fbreg, end), (Pairs{{0x5000, 0x5004}}));
            EXPECT_EQ(fbreg.ExpressionLength(), 2u);
            EXPECT_EQ(fbreg.ExpressionData()[0], 0x91);
            // Code 1 takes address 1, 0x3000, as the base for the pair 0, 8. Code 3 then starts at
            // address 0, 0x2001 with its mode bit cleared, and runs for 0x10 bytes; the new base
            // does not touch it.
            EXPECT_EQ(Walk(at(2), end), (Pairs{{0x3000, 0x3008}, {0x2000, 0x2010}}));
            // Code 2 names both ends by index, code 7 gives both as addresses, code 8 gives a
            // start and a length: 0x60 + 4 = 0x64. The last two have empty expressions and still
            // count as entries.
            EXPECT_EQ(Walk(at(3), end), (Pairs{{0x2000, 0x3000}, {0x40, 0x48}, {0x60, 0x64}}));
            // Each skipped entry must have its operands consumed, or the next code would be read
            // from the wrong byte. What is left is the pair 1, 2 over base 0x1000.
            EXPECT_EQ(Walk(at(4), end), (Pairs{{0x1001, 0x1002}}));
            Iterator cut = at(5);
            // The first entry is whole, so making the iterator succeeds; the fault shows when it
            // advances.
            EXPECT_EQ(cut.LowAddress(), 0x1000u);
            // A try block instead of EXPECT_THROW because the text matters: it names the unknown
            // code 0x20 in decimal as 32, the contribution's place and the key of the unit.
            try {
                ++cut;
                ADD_FAILURE() << "no error";
            } catch (const CDWARF2LocationList::iterator_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "unknown location list operation 32.debug_loclists[0x00000000] "
                          "DW5_location_list_hdr in unit at .debug_info[0x0000000b]");
            }
            // The same lists by section offset.
            for (std::uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(
                    Walk(loclists.ListAt(s.offsets[i], 0x30, DWARFListForm::section_offset), end),
                    Walk(at(i), end));
            // At the end nothing changes; the iterators of one list at one entry are equal.
            Iterator last = at(0);
            ++last;
            EXPECT_TRUE(last == end);
            // A further step at the end must leave the iterator equal to end, unlike the DWARF 2
            // to 4 iterator, which throws there.
            ++last;
            EXPECT_TRUE(last == end);
            EXPECT_TRUE(at(2) == at(2));
            Iterator moved = at(2);
            ++moved;
            EXPECT_FALSE(moved == at(2));
            // The table has six slots, 0 to 5, so 6 is the first index past it.
            EXPECT_THROW(at(6), CDWARF2LocationList::iterator_error);
            // Read as a section offset, 2 falls into the contribution's 12-byte header, where no
            // list can start.
            EXPECT_THROW(loclists.ListAt(2, 0x30, DWARFListForm::section_offset),
                         CDWARF2LocationList::iterator_error);
            std::ostringstream printed;
            // Here Print shows resolved addresses: the stored pair is 0, 4 and the output 5000,
            // 5004. Four significant digits leave width * 2 - 4 zeros in front.
            at(1).Print(printed, {}, 1);
            const std::string digits(width * 2 - 4, '0');
            EXPECT_EQ(printed.str(), " [" + digits + "5000, " + digits + "5004)  OP_fbreg -4\n");
        }
}

TEST(DWARF5LocationLists, GccListsWithoutAnOffsetTableReadByOffset) {
    // gcc 12: offset_entry_count 0, no DW_AT_loclists_base, DW_FORM_sec_offset values.
    const std::vector<Bytes> lists = {Entries(false, 4, {4, 0, 4, 1, 0x50, 0}),
                                      Entries(false, 4, {4, 8, 0xc, 1, 0x51, 0})};
    // Each list is 6 bytes long, so without a table they start at section offsets 12 and 18.
    DW5Sections s(false, 4, lists, false);
    CDWARF5LocationLists loclists(s.reporter, s.section.data(), s.section.size(), false, false, 5,
                                  s.addresses);
    // All ones stands for the absent list base. Only the unit's base address is then of use, and
    // the key decides which: die 0x20 belongs to unit 0x0b, die 0x90 to unit 0x80.
    loclists.SetUnitBase(0x0b, 0xffffffff, 0x400000);
    loclists.SetUnitBase(0x80, 0xffffffff, 0x500000);
    EXPECT_EQ(Walk(loclists.ListAt(s.offsets[1], 0x20, DWARFListForm::section_offset),
                   loclists.ListEnd()),
              (Pairs{{0x400008, 0x40000c}}));
    EXPECT_EQ(Walk(loclists.ListAt(s.offsets[0], 0x90, DWARFListForm::section_offset),
                   loclists.ListEnd()),
              (Pairs{{0x500000, 0x500004}}));
    EXPECT_TRUE(s.reporter.aborts.empty());
}

TEST(DWARF5Ranges, ListsByIndexAndOffsetWithTheirOwnBases) {
    const std::uint64_t A = 0x1ff;
    // The codes differ from those of the location lists from 5 on: here 5 sets a base address and
    // 7 is a start with a length, while in a location list 7 gives a start and an end.
    const std::vector<Bytes> lists = {
        Entries(false, 4, {1, 0, 4, 0, 0x10, 0}),
        Entries(false, 4, {7, A, 0x4000, 0x20, 0}),
        Entries(false, 4, {5, A, 0x9000, 4, 0, 2, 0}),
        Entries(false, 4, {4, 0, 2, 3, 2, 4, 0}),
        // DW_RLE 8 is no entry kind: skipped as unknown, the list ends at the 0 after it.
        Entries(false, 4, {8, 0, 0, 0}),
        // The last list runs into the contribution's end.
        Entries(false, 4, {4, 0, 2}),
    };
    DW5Sections s(false, 4, lists);
    CDWARF5Ranges ranges(s.reporter, s.section.data(), s.section.size(), false, false, 5,
                         s.addresses);
    ranges.SetUnitBase(0x0b, 12, 0x1000);
    using R = CDWARF3Ranges::Ranges;
    // Address 0 becomes the base with its mode bit cleared, 0x2000, and the pair 0, 0x10 is added
    // to it.
    EXPECT_EQ(ranges.RangesAt(0, 0x0b, DWARFListForm::index), (R{{0x2000, 0x2010}}));
    EXPECT_EQ(ranges.RangesAt(1, 0x0b, DWARFListForm::index), (R{{0x4000, 0x4020}}));
    EXPECT_EQ(ranges.RangesAt(2, 0x0b, DWARFListForm::index), (R{{0x9000, 0x9002}}));
    // The second list does not keep the first list's base; an unresolved index is no range.
    EXPECT_EQ(ranges.RangesAt(3, 0x0b, DWARFListForm::index), (R{{0x1000, 0x1002}}));
    EXPECT_EQ(ranges.RangesAt(s.offsets[1], 0x0b, DWARFListForm::section_offset),
              (R{{0x4000, 0x4020}}));
    ranges.Seek(1, 0x0b, DWARFListForm::index);
    std::ostringstream printed;
    ranges.Print(printed, 2);
    EXPECT_EQ(printed.str(), "  [00004000, 00004020) ");
    // Index 6 is one past the table. Range lists report this through the reporter's Abort, where
    // the location lists throw an iterator_error.
    EXPECT_THROW(ranges.RangesAt(6, 0x0b, DWARFListForm::index), ObjFile::processing_aborted);
    // Asserted before the element is read, since indexing an empty vector would be undefined.
    ASSERT_EQ(s.reporter.aborts.size(), 1u);
    EXPECT_EQ(s.reporter.aborts[0],
              std::make_pair(47104, std::string(".debug_rnglists[0x00000000][6] "
                                                "DW5_range_list_hdr in unit at "
                                                ".debug_info[0x0000000b]")));
    EXPECT_TRUE(ranges.RangesAt(4, 0x0b, DWARFListForm::index).empty());
    // The pair 0, 2 is whole, but no end entry follows before the contribution ends. That aborts
    // the read, whereas a .debug_ranges list cut the same way just stops.
    EXPECT_THROW(ranges.RangesAt(5, 0x0b, DWARFListForm::index), ObjFile::processing_aborted);
    ASSERT_EQ(s.reporter.aborts.size(), 2u);
    EXPECT_EQ(s.reporter.aborts[1],
              std::make_pair(47108, std::string(".debug_rnglists[0x00000000] DW5_range_list_hdr "
                                                "in unit at .debug_info[0x0000000b]")));
}

// .debug_frame or .eh_frame entries of 4- or 8-byte addresses.
struct FrameWriter {
    // Writes minimal CIEs and FDEs and returns the section offset of each, which the tests use to
    // name a CIE and to check the pointers found.
    bool big;
    int width;
    bool eh;
    Bytes bytes;
    std::uint32_t cie() {
        const std::uint32_t at = static_cast<std::uint32_t>(bytes.size());
        // The length 8 covers the id and four bytes, so a CIE takes 12 bytes in all and the entry
        // after a first CIE lies at 0x0c.
        PutFixed(bytes, 8, 4, big);
        // The id that marks a CIE depends on the section: 0 in .eh_frame, all ones in
        // .debug_frame.
        PutFixed(bytes, eh ? 0 : 0xffffffff, 4, big);
        bytes.insert(bytes.end(), {1, 0, 1, 0x7c});
        return at;
    }
    std::uint32_t fde(std::uint32_t cie_at, std::uint64_t start, std::uint64_t range) {
        const std::uint32_t at = static_cast<std::uint32_t>(bytes.size());
        PutFixed(bytes, 4 + 2 * width, 4, big);
        // .debug_frame stores the CIE's section offset, .eh_frame the distance back from this very
        // field. For a CIE at 0 and an FDE at 12 that is 0 in the one and 16 in the other.
        PutFixed(bytes, eh ? at + 4 - cie_at : cie_at, 4, big);
        PutFixed(bytes, start, width, big);
        PutFixed(bytes, range, width, big);
        return at;
    }
};

TEST(DWARF2RawFrame, TheMapFindsTheFDEsThatCoverAnAddress) {
    for (bool big : {false, true})
        for (int width : {4, 8}) {
            FrameWriter debug{big, width, false, {}};
            const std::uint32_t cie = debug.cie();
            // The wide range 0x1000..0x2000 encloses the narrow 0x1100..0x1200, so a search that
            // looks just at the nearest start at or below an address would miss the wide one for
            // 0x1300.
            const std::uint32_t wide_fde = debug.fde(cie, 0x1000, 0x1000);
            const std::uint32_t narrow_fde = debug.fde(cie, 0x1100, 0x100);
            debug.fde(cie, 0x101, 0x10);
            FrameWriter eh{big, width, true, {}};
            const std::uint32_t eh_cie = eh.cie();
            eh.fde(eh_cie, 0x1000, 0x1000);
            const std::uint32_t eh_only = eh.fde(eh_cie, 0x3000, 0x10);
            // A zero length word ends .eh_frame and must not be read as an entry.
            PutFixed(eh.bytes, 0, 4, big);
            ListsReporter reporter;
            CDWARF2RawFrame frame(&reporter, 5, big, width == 8, debug.bytes.data(),
                                  debug.bytes.size(), eh.bytes.data(), eh.bytes.size());
            EXPECT_TRUE(frame.HasDebugFrame());
            frame.BuildRangeMap(1);
            EXPECT_EQ(frame.Producer(), 1);
            // The .eh_frame copy of [0x1000, 0x2000) is dropped.
            ASSERT_EQ(frame.Map().size(), 4u);
            // The record points at the FDE's length word, the start of the entry, not at its
            // fields.
            EXPECT_EQ(frame.FindFrameRecord(0x1000).fde, debug.bytes.data() + wide_fde);
            // Both FDEs cover 0x1150; the one with the nearer start wins.
            EXPECT_EQ(frame.FindFrameRecord(0x1150).fde, debug.bytes.data() + narrow_fde);
            // Behind the narrow FDE the wide one still covers the address.
            EXPECT_EQ(frame.FindFrameRecord(0x1300).fde, debug.bytes.data() + wide_fde);
            EXPECT_EQ(frame.FindFrameRecord(0x1fff).fde, debug.bytes.data() + wide_fde);
            // Range ends are exclusive, and a miss is a record with a null fde, not an error.
            EXPECT_EQ(frame.FindFrameRecord(0x2000).fde, nullptr);
            // MIPS: 0x101 starts at 0x100.
            EXPECT_NE(frame.FindFrameRecord(0x100).fde, nullptr);
            EXPECT_NE(frame.FindFrameRecord(0x10f).fde, nullptr);
            EXPECT_EQ(frame.FindFrameRecord(0x110).fde, nullptr);
            const DWARF2Defs::cfi_info_s& only = frame.FindFrameRecord(0x3008);
            EXPECT_EQ(only.fde, eh.bytes.data() + eh_only);
            EXPECT_EQ(only.cie, eh.bytes.data() + eh_cie);
            EXPECT_EQ(only.from_eh_frame, 1);
            std::ostringstream dump;
            frame.PrintFrameRangeMap(dump);
            const std::string text = dump.str();
            // rfind with position 0 can match at the very start and nowhere else, so this checks
            // that the dump begins with the heading.
            EXPECT_EQ(
                text.rfind("\nFrame Address Range -> Pointer Map\n  lowpc    highpc   fde", 0), 0u);
            const std::string w(width == 8 ? 8 : 0, '0');
            // The FDE's own length field: 4 bytes of CIE pointer and two addresses, 12 (0xc) at
            // width 4 and 20 (0x14) at width 8.
            const std::string fde_length = width == 8 ? "00000014" : "0000000c";
            EXPECT_NE(text.find("00001100  00001200 " + fde_length + " FDE(CIE=00000000) " + w +
                                "00001100:" + w +
                                "00001200 00000008 CIE ver=1 caf=1 daf=-4 <cut>\n"),
                      std::string::npos)
                << text;
        }
}

TEST(DWARF2RawFrame, DamagedEntriesAreReportedWithTheirPlace) {
    struct Case {
        const char* what;
        bool eh;
        // Writes the damaged section. detail is the offset of the entry at fault, which is the
        // place the report must name and not the start of the section.
        std::function<void(FrameWriter&)> write;
        std::string detail;
    };
    // In the first case the back distance is 4 - 0x100, which wraps to a huge unsigned number and
    // so leads to a place before the section.
    const std::vector<Case> cases = {
        {"CIE pointer before the section", true, [](FrameWriter& f) { f.fde(0x100, 0x1000, 0x10); },
         ".eh_frame[0x00000000]"},
        {"CIE offset past the section", false,
         [](FrameWriter& f) {
             f.cie();
             // The CIE before it is 12 bytes, so this FDE lies at 0x0c; its CIE offset 0x100 is
             // far past the end.
             f.fde(0x100, 0x1000, 0x10);
         },
         ".debug_frame[0x0000000c]"},
        {"CIE offset naming an FDE", false,
         [](FrameWriter& f) {
             f.cie();
             f.fde(0, 0x1000, 0x10);
             // The CIE ends at 0x0c and the first FDE takes 16 bytes, so this one lies at 0x1c.
             // Its offset 0x0c is inside the section but leads to the first FDE, so a bounds check
             // alone would accept it.
             f.fde(0x0c, 0x2000, 0x10);
         },
         ".debug_frame[0x0000001c]"},
        {"range past the section", false,
         [](FrameWriter& f) {
             f.cie();
             f.fde(0, 0x1000, 0x10);
             // Takes two bytes off the range field while the length word still claims the full
             // entry.
             f.bytes.resize(f.bytes.size() - 2);
         },
         ".debug_frame[0x0000000c]"},
        {"length word cut", false,
         [](FrameWriter& f) {
             f.cie();
             // Two bytes where a 4-byte length word should stand, directly after the CIE.
             f.bytes.insert(f.bytes.end(), {1, 2});
         },
         ".debug_frame[0x0000000c]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameWriter f{false, 4, c.eh, {}};
        c.write(f);
        ListsReporter reporter;
        // The damaged bytes go in as one section and the other stays null with size 0, so the
        // section name in the report shows which of the two was read.
        CDWARF2RawFrame frame(&reporter, 5, false, false, c.eh ? nullptr : f.bytes.data(),
                              c.eh ? 0 : f.bytes.size(), c.eh ? f.bytes.data() : nullptr,
                              c.eh ? f.bytes.size() : 0);
        EXPECT_THROW(frame.BuildRangeMap(1), ObjFile::processing_aborted);
        // Exactly one report: the first fault ends the building of the map.
        ASSERT_EQ(reporter.aborts.size(), 1u);
        EXPECT_EQ(reporter.aborts[0], std::make_pair(47083, c.detail));
    }
}

TEST(DWARF2RawFrame, FDEsInOverlayAreasStayOutOfTheMap) {
    FrameWriter f{false, 4, false, {}};
    const std::uint32_t cie = f.cie();
    // Its start 0x8000 is the first address of the overlay area set below, so this FDE is left
    // out, while the one at 0x1000 stays.
    f.fde(cie, 0x8000, 0x10);
    f.fde(cie, 0x1000, 0x10);
    ListsReporter reporter;
    reporter.overlay_low = 0x8000;
    reporter.overlay_high = 0x9000;
    CDWARF2RawFrame frame(&reporter, 5, false, false, f.bytes.data(), f.bytes.size(), nullptr, 0);
    frame.BuildRangeMap(1);
    ASSERT_EQ(frame.Map().size(), 1u);
    EXPECT_EQ(frame.Map()[0].low, 0x1000u);
}

} // namespace

namespace {

TEST(DWARF2RawFrame, OnlyMIPSCodeAddressesLoseTheirModeBit) {
    FrameWriter f{true, 4, false, {}};
    const std::uint32_t cie = f.cie();
    f.fde(cie, 0x101, 0x10);
    // The same bytes are read under each family number; the start 0x101 is odd, so a cleared bit
    // shows at once.
    for (int family : {5, 3, 4, 2, 0}) {
        SCOPED_TRACE(family);
        CDWARF2RawFrame frame(nullptr, family, true, false, f.bytes.data(), f.bytes.size(), nullptr,
                              0);
        frame.BuildRangeMap(4);
        ASSERT_EQ(frame.Map().size(), 1u);
        EXPECT_EQ(frame.Map()[0].low, family == 5 ? 0x100u : 0x101u);
        // The end moves with the start, 0x111 to 0x110, so the length stays 0x10.
        EXPECT_EQ(frame.Map()[0].high, family == 5 ? 0x110u : 0x111u);
        // With the bit kept the range starts at 0x101 and address 0x100 lies just before it, so
        // the lookup must miss for the other families.
        EXPECT_EQ(frame.FindFrameRecord(0x100).fde != nullptr, family == 5);
    }
}

} // namespace
