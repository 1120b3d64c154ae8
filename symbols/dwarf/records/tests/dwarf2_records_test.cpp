// The in-place section headers: line-program header fields of each version, the one-line dumps
// of unit and macro headers in both byte orders, the macro header's tables, and the DWARF 5
// address tables, range lists and location lists of real programs read as llvm-dwarfdump reads
// them.

#include "symbols/dwarf/records/dwarf2_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

namespace {

using namespace symbols::DWARF2Defs;
using Bytes = std::vector<std::uint8_t>;

// Writes fields in a chosen byte order, so that one header can be made in both.
class HeaderBytes {
public:
    // The order is fixed for the life of the object and applies to each multi-byte field. The
    // calls return the object itself, so a header is written as one chain in field order, with no
    // padding between fields.
    explicit HeaderBytes(bool bigEndian) : big_(bigEndian) {}
    HeaderBytes& u8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    HeaderBytes& u16(std::uint16_t v) { return put(v, 2); }
    HeaderBytes& u32(std::uint32_t v) { return put(v, 4); }
    HeaderBytes& u64(std::uint64_t v) { return put(v, 8); }
    // A reference to the growing buffer. Records built on its data() read in place, so the object
    // has to stay alive and take no further bytes while such a record is in use.
    const Bytes& bytes() const { return bytes_; }
    // Whether the records must swap to read these bytes on this host.
    bool swap() const { return big_ != HostIsBigEndian(); }

private:
    // Takes the bytes from the highest down for big-endian and from the lowest up otherwise. For
    // the 16-bit value 0x0102 the shifts are 8 then 0, giving 01 02, or 0 then 8, giving 02 01.
    // The cast keeps the low eight bits of what was shifted.
    HeaderBytes& put(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = big_ ? 8 * (size - 1 - i) : 8 * i;
            bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    bool big_;
    Bytes bytes_;
};

// Byte offsets from the start of the unit. Version 4 puts the maximum operations per instruction
// ahead of default_is_stmt, moving it from 11 to 12. Version 5 puts the address size and segment
// selector size ahead of header_length, moving that from 6 to 8 and the fields after it by two as
// well.
struct LineHeaderCase {
    std::uint16_t version;
    // Where header_length, min. instruction length and default_is_stmt lie.
    std::uint32_t headerLengthAt, instructionLengthAt, isStmtAt;
};

// Builds one header per version and byte order and reads each field back. The row for version 6
// expects the version 5 layout, so a version above 5 must not fall back to the older offsets.
TEST(DWARF2Records, LineHeaderFieldsMoveWithTheVersion) {
    const LineHeaderCase cases[] = {
        {2, 6, 10, 11}, {3, 6, 10, 11}, {4, 6, 10, 12}, {5, 8, 12, 14}, {6, 8, 12, 14}};
    for (bool big : {false, true})
        for (const LineHeaderCase& c : cases) {
            HeaderBytes h(big);
            h.u32(100).u16(c.version);
            Bytes bytes = h.bytes();
            // Zeros stand for the fields not set below. Forty bytes is the furthest that
            // ProgramStart reaches in these cases: 8 + 4 + 0x1c for version 5.
            bytes.resize(40, 0);
            // The length goes through its own writer to get the same byte order as the rest, and
            // is then copied over the zeros at the offset for this version.
            HeaderBytes length(big);
            length.u32(0x1c);
            std::copy(length.bytes().begin(), length.bytes().end(),
                      bytes.begin() + c.headerLengthAt);
            bytes[c.instructionLengthAt] = 4;
            bytes[c.isStmtAt] = 1;
            // The line base is a signed byte: 0xfb is 251, which reads as 251 - 256 = -5.
            bytes[c.isStmtAt + 1] = 0xfb;
            bytes[c.isStmtAt + 2] = 14;
            bytes[c.isStmtAt + 3] = 13;
            // The record keeps pointing into this vector, so nothing may resize it from here on.
            // The change of default_is_stmt further down is seen through the same record.
            const DW_line_hdr_common header(bytes.data());
            const bool swap = h.swap();
            SCOPED_TRACE(c.version);
            EXPECT_EQ(header.Version(swap), c.version);
            EXPECT_EQ(header.UnitLength(swap), 100u);
            EXPECT_EQ(header.HeaderLength(swap), 0x1cu);
            // header_length counts from the byte after itself, so the program starts at its offset
            // plus 4 plus the length: 6 + 4 + 28 = 38 for versions 2 to 4.
            EXPECT_EQ(header.ProgramStart(swap), bytes.data() + c.headerLengthAt + 4 + 0x1c);
            EXPECT_EQ(header.MinInstructionLength(swap), 4);
            EXPECT_TRUE(header.DefaultIsStmt(swap));
            EXPECT_EQ(header.LineBase(swap), -5);
            EXPECT_EQ(header.LineRange(swap), 14);
            EXPECT_EQ(header.OpcodeBase(swap), 13);
            // The table of operand counts follows the opcode base directly, which is three bytes
            // past default_is_stmt.
            EXPECT_EQ(header.StandardOpcodeLengths(swap), bytes.data() + c.isStmtAt + 4);
            EXPECT_EQ(header.At(3), bytes.data() + 3);
            bytes[c.isStmtAt] = 0;
            EXPECT_FALSE(header.DefaultIsStmt(swap));
        }
}

template <class Record>
std::string PrintedHeader(const HeaderBytes& h) {
    std::ostringstream out;
    // The swap flag comes from the writer that made the bytes, so one expected text serves both
    // byte orders.
    Record(h.bytes().data()).Print(out, h.swap());
    return out.str();
}

// The two layouts differ after the version: the older header has the abbreviation offset and then
// the address size, while version 5 has the unit type, the address size and then the offset.
TEST(DWARF2Records, UnitHeaderDumpsReadTheSameInBothByteOrders) {
    for (bool big : {false, true}) {
        HeaderBytes v4(big);
        v4.u32(0x12a).u16(2).u32(0).u8(4);
        EXPECT_EQ(PrintedHeader<DW_sf_hdr>(v4),
                  "DW_sf_hdr: len=0000012a ver=2 abrofs=00000000 addrsz=4");
        HeaderBytes v4b(big);
        v4b.u32(0x1234abcd).u16(4).u32(0x5c).u8(8);
        EXPECT_EQ(PrintedHeader<DW_sf_hdr>(v4b),
                  "DW_sf_hdr: len=1234abcd ver=4 abrofs=0000005c addrsz=8");
        HeaderBytes v5(big);
        v5.u32(0x4e).u16(5).u8(1).u8(4).u32(0x1f0);
        EXPECT_EQ(PrintedHeader<DW5_unit_hdr_common>(v5),
                  "DW5_unit_hdr_common: len=0000004e ver=5 type=1 addrsz=4 abrofs=000001f0");
    }
    // The dumps leave the stream as their last field set it.
    HeaderBytes h(true);
    h.u32(1).u16(5).u8(2).u8(4).u32(3);
    std::ostringstream out;
    // Print returns its stream, so the number after it shows the base left behind: 255 comes out
    // as ff here, because the last field was written in hexadecimal.
    DW5_unit_hdr_common(h.bytes().data()).Print(out, h.swap()) << 255 << ' ';
    // The older layout is laid over the same version 5 bytes on purpose. The four bytes after the
    // version, 02 04 00 00, become the abbreviation offset and the next byte, 0, the address size.
    // The 255 then follows in decimal, which gives "addrsz=0255".
    DW_sf_hdr(h.bytes().data()).Print(out, h.swap()) << 255;
    EXPECT_EQ(out.str(),
              "DW5_unit_hdr_common: len=00000001 ver=5 type=2 addrsz=4 abrofs=00000003ff "
              "DW_sf_hdr: len=00000001 ver=5 abrofs=02040000 addrsz=0255");
}

// One header after its two-byte version. Flag 0x02 announces a line offset and 0x04 an operands
// table, in that order. Flag 0x01 widens the line offset from four bytes to eight, so with flags
// 03 the entries start at 3 + 8 = 11 instead of 7.
struct MacroCase {
    std::uint8_t flags;
    // Bytes after the flags: the line offset and the operands table.
    Bytes rest;
    std::string dump;
    // Offsets of the line offset, the table and the first entry; -1 for none.
    int lineOffsetAt, tableAt, firstEntryAt;
};

TEST(DWARF2Records, MacroHeaderFindsItsTablesAndEntries) {
    const bool big = true;
    // With flags 04 the table at 3 holds its count, 2, then 0xe0 with one form byte and 0xe1 with
    // two: 1 + 3 + 4 = 8 bytes, so the first entry is at 11. With flags 06 the line offset fills 3
    // to 6 and the table at 7 takes three bytes: the count, 0xe0 and its zero operands.
    const MacroCase cases[] = {
        {0x00, {}, "DW5_macro_hdr: ver=5 flags=00", -1, -1, 3},
        {0x02, {0, 0, 0x01, 0x20}, "DW5_macro_hdr: ver=5 flags=02 lineofs=00000120", 3, -1, 7},
        {0x03,
         {0, 0, 0, 0, 0, 0, 0, 9},
         "DW5_macro_hdr: ver=5 flags=03 lineofs=00000000",
         3,
         -1,
         11},
        // A table of two opcodes: 0xe0 with one operand form, 0xe1 with 0x81 0x00 (129) ...
        {0x04,
         {2, 0xe0, 1, 0x0b, 0xe1, 0x02, 0x0f, 0x08},
         "DW5_macro_hdr: ver=5 flags=04",
         -1,
         3,
         11},
        {0x06,
         {0, 0, 0, 7, 1, 0xe0, 0},
         "DW5_macro_hdr: ver=5 flags=06 lineofs=00000007",
         3,
         7,
         10},
    };
    for (const MacroCase& c : cases) {
        HeaderBytes h(big);
        h.u16(5).u8(c.flags);
        Bytes bytes = h.bytes();
        bytes.insert(bytes.end(), c.rest.begin(), c.rest.end());
        const DW5_macro_hdr header(bytes.data());
        // Turns an expected offset into a pointer into the bytes, with -1 becoming null.
        auto at = [&bytes](int offset) { return offset < 0 ? nullptr : bytes.data() + offset; };
        SCOPED_TRACE(c.dump);
        EXPECT_EQ(header.LineOffset(), at(c.lineOffsetAt));
        EXPECT_EQ(header.OperandsTable(), at(c.tableAt));
        // In each row the bytes stop where the first entry would begin, so this also requires that
        // a start equal to the end is accepted and not taken for a table cut short.
        EXPECT_EQ(header.FirstEntry(bytes.data() + bytes.size()), at(c.firstEntryAt));
        std::ostringstream out;
        header.Print(out, h.swap());
        EXPECT_EQ(out.str(), c.dump);
        // A table cut short has no first entry.
        if (c.tableAt >= 0)
            EXPECT_EQ(header.FirstEntry(bytes.data() + bytes.size() - 1), nullptr);
    }
}

// The unit length leaves out its own four bytes but takes in four more of version and sizes, so
// the count is (length - 4) / address size, rounded down: 0x28 gives 36 / 4 = 9 and 0x0b gives 7 /
// 4 = 1. Lengths under 4 must give 0 and not wrap around, and address sizes other than 4 and 8
// give 0 too.
TEST(DWARF2Records, AddressTableCountsOnlyWholeAddresses) {
    struct Case {
        std::uint32_t length;
        std::uint8_t addressSize;
        std::uint32_t count;
    } cases[] = {{0x28, 4, 9}, {0x4c, 8, 9}, {4, 4, 0},    {3, 4, 0},    {0, 8, 0},
                 {0x0b, 4, 1}, {0x28, 0, 0}, {0x28, 2, 0}, {0x28, 16, 0}};
    for (bool big : {false, true})
        for (const Case& c : cases) {
            HeaderBytes h(big);
            h.u32(c.length).u16(5).u8(c.addressSize).u8(0);
            // Just the counted addresses are written, so the buffer ends right after the last of
            // them.
            for (std::uint32_t i = 0; i < c.count; ++i)
                c.addressSize == 8 ? h.u64(0x120000000ull + i) : h.u32(0x400000 + i);
            const DW5_address_hdr header(h.bytes().data());
            SCOPED_TRACE(c.length);
            EXPECT_EQ(header.Count(h.swap()), c.count);
            for (std::uint32_t i = 0; i < c.count; ++i)
                EXPECT_EQ(header.Address(i, h.swap()),
                          c.addressSize == 8 ? 0x120000000ull + i : 0x400000u + i);
            // An index equal to the count yields all ones. There are no bytes behind it in the
            // buffer, so the index has to be checked before the read.
            EXPECT_EQ(header.Address(c.count, h.swap()), ~std::uint64_t(0));
        }
}

// Offsets count from the end of the 12-byte header, where the offset table starts, and the
// contribution ends at length + 4. With length 24 and three offsets the table fills 12 to 24 and
// the end is 28: offset 12 gives 24, 15 gives 27, and 16 gives 28, which is refused. Offset 11
// gives 23, still inside the table.
TEST(DWARF2Records, ListEntriesLieInsideTheContributionPastTheTable) {
    struct Case {
        std::uint32_t length;
        std::vector<std::uint32_t> offsets;
        // The list start for each offset, from the header's first byte; 0 for none.
        std::vector<std::uint32_t> starts;
    } cases[] = {
        {12, {0, 4, 8}, {0, 0, 0}},           // the table passes the contribution
        {20, {0, 4, 8}, {0, 0, 0}},           // the table ends where the contribution ends
        {24, {12, 15, 16}, {24, 27, 0}},      // the last list starts at the end
        {24, {11, 4, 0xfffffff8}, {0, 0, 0}}, // inside the table, or wrapping past 2^32
    };
    for (bool big : {false, true})
        for (const Case& c : cases) {
            HeaderBytes h(big);
            // No list bytes follow the table, since the test compares the pointers returned and
            // does not read through them.
            h.u32(c.length).u16(5).u8(4).u8(0).u32(c.offsets.size());
            for (std::uint32_t o : c.offsets)
                h.u32(o);
            const DW5_range_list_hdr header(h.bytes().data());
            EXPECT_EQ(header.OffsetEntryCount(h.swap()), c.offsets.size());
            for (std::uint32_t i = 0; i < c.offsets.size(); ++i) {
                // HasEntry compares the index with the count alone, so it holds even where Entry
                // finds no valid place for the list.
                EXPECT_TRUE(header.HasEntry(i, h.swap()));
                const auto entry = header.Entry(i, h.swap());
                if (c.starts[i] == 0) {
                    EXPECT_EQ(entry.first, nullptr) << c.length << " " << i;
                    EXPECT_EQ(entry.second, nullptr);
                } else {
                    EXPECT_EQ(entry.first, h.bytes().data() + c.starts[i]) << c.length << " " << i;
                    // The second pointer is the end of the contribution, the limit for whoever
                    // reads the list.
                    EXPECT_EQ(entry.second, h.bytes().data() + 4 + c.length);
                }
            }
            EXPECT_FALSE(header.HasEntry(c.offsets.size(), h.swap()));
            // The location list header has the same layout, so it can be read from the same bytes
            // and must refuse an index equal to the count as well.
            const DW5_location_list_hdr locations(h.bytes().data());
            EXPECT_EQ(locations.Entry(c.offsets.size(), h.swap()).first, nullptr);
        }
    // A table of 2^30 offsets ends 2^32 + 12 bytes in, far past the contribution, though in 32
    // bits it would end at 12.
    HeaderBytes h(true);
    // The contribution ends at 28. If the table size wrapped to 0, the first offset, 4, would lead
    // to 16, which lies within it and would be accepted.
    h.u32(24).u16(5).u8(4).u8(0).u32(0x40000000).u32(4).u32(0).u32(0).u32(0);
    const DW5_location_list_hdr huge(h.bytes().data());
    EXPECT_TRUE(huge.HasEntry(0x3fffffff, h.swap()));
    EXPECT_EQ(huge.Entry(0, h.swap()).first, nullptr);
}

// --- Real programs ---------------------------------------------------------------------------

std::string Hex(std::uint64_t value, int digits) {
    // Holds "0x", the 16 digits a 64-bit value can need and the terminator. The digits argument is
    // a minimum width filled with zeros, so a wider value is not cut.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// What llvm-dwarfdump prints of a section's headers: the header lines, the lines between "[" and
// "]" (offsets, addresses), and, for a contribution with an offset table, the offsets at which it
// shows a list's entries.
std::vector<std::string> DumpedHeaderLines(const std::string& dump) {
    // Compiled once and kept between calls. A closing bracket counts as a header line too, which
    // is how a table is found to end.
    static const std::regex header("^(locations list header|range list header|Address table "
                                   "header|offsets: \\[|Addrs: \\[|\\]).*");
    static const std::regex listStart("^(0x[0-9a-f]{8}): $");
    std::vector<std::string> lines;
    // inTable is set while between the brackets; indexed tells whether the current contribution
    // has an offset table.
    bool inTable = false;
    bool indexed = false;
    std::smatch m;
    for (const std::string& line : test_support::output_lines(dump)) {
        if (std::regex_match(line, header)) {
            lines.push_back(line);
            inTable = line.back() == '[';
            // The lines that open or close a table leave the flag as the last title line set it,
            // so it still holds when the lists after the table are reached.
            if (line.find(" header: ") != std::string::npos)
                indexed = line.find("offset_entry_count = 0x00000000") == std::string::npos;
        } else if (inTable) {
            lines.push_back(line);
        } else if (indexed && std::regex_match(line, m, listStart)) {
            lines.push_back("list at " + m[1].str());
        }
    }
    return lines;
}

// The same lines as the records read them from the section's bytes, contribution after
// contribution. The lists of a .debug_loclists contribution are shown where the offset table
// says that they start.
std::vector<std::string> RecordHeaderLines(const std::string& section, const Bytes& bytes,
                                           bool swap) {
    std::vector<std::string> lines;
    // Twelve bytes is the size of a list header, and of an address header with one 4-byte address.
    // The condition also keeps the subtraction in the length check below from going under zero.
    for (std::size_t at = 0; at + 12 <= bytes.size();) {
        const std::uint8_t* first = bytes.data() + at;
        const std::uint32_t length = FieldAt<std::uint32_t>(first, swap);
        if (length > bytes.size() - at - 4)
            break;
        // Renders the part of the title line that both kinds of header share, in the wording and
        // digit counts of llvm-dwarfdump, as the lines are compared as text.
        auto fields = [&](const char* title, std::uint32_t version, unsigned addressSize,
                          unsigned segmentSize) {
            return std::string(title) + ": length = " + Hex(length, 8) +
                   ", format = DWARF32, version = " + Hex(version, 4) +
                   ", addr_size = " + Hex(addressSize, 2) + ", seg_size = " + Hex(segmentSize, 2);
        };
        if (section == ".debug_addr") {
            const DW5_address_hdr h(first);
            lines.push_back(fields("Address table header", h.Version(swap), h.AddressSize(swap),
                                   h.SegmentSelectorSize(swap)));
            lines.push_back("Addrs: [");
            for (std::uint32_t i = 0; i < h.Count(swap); ++i)
                lines.push_back(Hex(h.Address(i, swap), h.AddressSize(swap) * 2));
            lines.push_back("]");
        } else {
            // Range lists and location lists start with the same header, so one record type reads
            // both and the section name decides the title.
            const DW5_list_hdr h(first);
            const bool locations = section == ".debug_loclists";
            lines.push_back(fields(locations ? "locations list header" : "range list header",
                                   h.Version(swap), h.AddressSize(swap),
                                   h.SegmentSelectorSize(swap)) +
                            ", offset_entry_count = " + Hex(h.OffsetEntryCount(swap), 8));
            const std::uint32_t count = h.OffsetEntryCount(swap);
            // A count of zero gives no brackets at all, not an empty pair.
            if (count != 0) {
                lines.push_back("offsets: [");
                for (std::uint32_t i = 0; i < count; ++i)
                    lines.push_back(Hex(FieldAt<std::uint32_t>(first + 12 + 4 * i, swap), 8));
                lines.push_back("]");
            }
            // HasEntry ends the loop at the entry count. For range lists the first condition fails
            // at once and no list lines are made.
            for (std::uint32_t i = 0; locations && h.HasEntry(i, swap); ++i) {
                const auto entry = h.Entry(i, swap);
                // Entry gives null for both pointers when an offset leads outside the lists, so
                // such an offset fails here besides leaving its line out.
                EXPECT_EQ(entry.second, first + 4 + length);
                // Shown as an offset from the start of the section, not of the contribution.
                if (entry.first != nullptr)
                    lines.push_back("list at " + Hex(entry.first - bytes.data(), 8));
            }
        }
        // The length does not include its own four bytes. Each pass moves on by at least those
        // four, so the loop ends even for a length of zero.
        at += 4 + std::size_t(length);
    }
    return lines;
}

TEST(DWARF2Records, DWARF5ListHeadersOfProgramsEqualLlvmDwarfdump) {
    const std::string dumper = XQ_LLVM_DWARFDUMP;
    const std::string objcopy = XQ_LLVM_OBJCOPY;
    ASSERT_FALSE(dumper.empty());
    ASSERT_FALSE(objcopy.empty());
    test_support::scratch_directory scratch;
    const char* triples[] = {"mips-linux-gnu", "mipsel-linux-gnu", "mipsisa64r6-linux-gnuabi64",
                             "mipsisa64r6el-linux-gnuabi64"};
    // Counts the sections really compared, so that the test cannot pass by finding none. Two
    // compilers, four targets and two list sections make the 16 required at the end.
    int compared = 0;
    bool sawAddresses = false;
    for (const char* compiler : {"gcc", "clang"})
        for (const char* triple : triples) {
            const std::string program =
                std::string(XQ_DWARF5_LISTS) + "/" + compiler + "_" + triple + ".elf";
            // Little-endian targets have "el" right before the first dash, as in mipsel-linux-gnu;
            // mips-linux-gnu has no "el-" and is taken as big-endian.
            const bool big = std::string(triple).find("el-") == std::string::npos;
            const bool swap = big != HostIsBigEndian();
            for (const char* section : {".debug_addr", ".debug_rnglists", ".debug_loclists"}) {
                SCOPED_TRACE(program + " " + section);
                const std::string file = scratch.path() + "section.bin";
                // The same file name is used for each section, so a leftover from the previous
                // pass is removed before it could be read as this one.
                std::remove(file.c_str());
                // The shell is there for the redirection: a section that a program lacks makes
                // objcopy fail with a message, and the exit status is enough to tell.
                const test_support::program_result copied = test_support::run_program(
                    {"/bin/sh", "-c",
                     objcopy + " --dump-section " + section + "=" + file + " " + program + " " +
                         scratch.path() + "rest.elf 2>/dev/null"});
                const std::string contents = test_support::file_contents(file);
                const Bytes bytes(contents.begin(), contents.end());
                // Drops the seven characters of ".debug_", so .debug_addr becomes --debug-addr.
                const std::string option =
                    std::string("--debug-") + (section + std::string(".debug_").size());
                const std::string dump =
                    test_support::shell_output(dumper + " " + option + " " + program);
                const std::vector<std::string> expected = DumpedHeaderLines(dump);
                if (!copied.succeeded()) {
                    // The compiler wrote no such section; llvm-dwarfdump shows nothing either.
                    EXPECT_TRUE(expected.empty());
                    continue;
                }
                EXPECT_EQ(RecordHeaderLines(section, bytes, swap), expected);
                sawAddresses = sawAddresses || std::string(section) == ".debug_addr";
                ++compared;
            }
        }
    // gcc writes range and location lists, clang an address table too.
    EXPECT_GE(compared, 16);
    EXPECT_TRUE(sawAddresses);
}

} // namespace
