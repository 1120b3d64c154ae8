// The one-line form of CIEs and FDEs over hand-made entries: both sections' CIE identifiers,
// augmentations, the later CIE layouts, both byte orders and address sizes, wrapped ranges, and
// entries whose fields would lie past the entry or the section.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/dwarf/dumps/call_frame_dump.h"
#include "symbols/dwarf/lists/dwarf_list_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/line_section_bytes.h"

namespace {

using namespace symbols;
using dwarf_testing::Bytes;
using dwarf_testing::PutFixed;

// An entry: the length (from the body, unless given), the identifier and the body.
Bytes FrameEntry(bool big, std::uint32_t id, const Bytes& body, long length = -1) {
    Bytes bytes;
    PutFixed(bytes, length < 0 ? 4 + body.size() : static_cast<std::uint64_t>(length), 4, big);
    PutFixed(bytes, id, 4, big);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes FdeBody(bool big, int width, std::uint64_t start, std::uint64_t range) {
    Bytes body;
    PutFixed(body, start, width, big);
    PutFixed(body, range, width, big);
    return body;
}

TEST(DWCFI, PrintsTheHeaderAndTheCieOrFdeFields) {
    const Bytes cie_v1{1, 0, 1, 0x7c, 31};
    const Bytes cie_zr{1, 'z', 'R', 0, 1, 0x7c, 31, 1, 0x00};
    // Version 3: the return-address register is a LEB128 number.
    const Bytes cie_v3{3, 0, 4, 0x78, 0x81, 0x01};
    // Version 4: address and segment-selector sizes before the factors.
    const Bytes cie_v4{4, 0, 4, 0, 1, 0x7c, 31};
    struct Case {
        const char* what;
        bool eh;
        int width;
        std::uint32_t id;
        Bytes body;
        const char* text;
    } cases[] = {
        {".debug_frame CIE", false, 4, 0xffffffff, cie_v1,
         "00000009 CIE ver=1 caf=1 daf=-4 rarcol=31"},
        {".eh_frame CIE with zR", true, 4, 0, cie_zr,
         "0000000d CIE ver=1 aug=zR caf=1 daf=-4 rarcol=31"},
        {"version 3", false, 4, 0xffffffff, cie_v3, "0000000a CIE ver=3 caf=4 daf=-8 rarcol=129"},
        {"version 4", false, 4, 0xffffffff, cie_v4, "0000000b CIE ver=4 caf=1 daf=-4 rarcol=31"},
        {".debug_frame identifier 0 is an FDE", false, 4, 0, FdeBody(false, 4, 0x80001000, 0x40),
         "0000000c FDE(CIE=00000000) 80001000:80001040"},
        {".eh_frame pointer", true, 4, 0x1c, FdeBody(false, 4, 0x80001000, 0x40),
         "0000000c FDE(CIE=0000001c) 80001000:80001040"},
        {"range past 32 bits wraps", false, 4, 0, FdeBody(false, 4, 0xfffffff0, 0x20),
         "0000000c FDE(CIE=00000000) fffffff0:00000010"},
        {"8-byte addresses", false, 8, 0x10, FdeBody(false, 8, 0x120000000, 0x10),
         "00000014 FDE(CIE=00000010) 0000000120000000:0000000120000010"},
    };
    for (const Case& c : cases) {
        for (const bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (big ? " big-endian" : " little-endian"));
            Bytes body = c.body;
            // FDE bodies are rebuilt in the byte order of the entry.
            if (c.id != (c.eh ? 0u : 0xffffffffu)) {
                std::uint64_t start = 0, range = 0;
                for (int i = c.width - 1; i >= 0; --i) {
                    start = start << 8 | c.body[i];
                    range = range << 8 | c.body[c.width + i];
                }
                body = FdeBody(big, c.width, start, range);
            }
            const Bytes entry = FrameEntry(big, c.id, body);
            const bool swap = big != DWARF2Defs::HostIsBigEndian();
            std::ostringstream out;
            const std::uint8_t* end = entry.data() + entry.size();
            if (c.width == 8)
                DWARF2Defs::DW_CFI64(entry.data(), end).Print(out, swap, c.eh);
            else
                DWARF2Defs::DW_CFI(entry.data(), end).Print(out, swap, c.eh);
            EXPECT_EQ(out.str(), c.text);
        }
    }
}

TEST(DWCFI, ReadsNoFieldPastTheEntryOrTheSection) {
    const bool swap = DWARF2Defs::HostIsBigEndian();
    struct Case {
        const char* what;
        Bytes bytes;
        const char* text;
    } cases[] = {
        // The CIE's length leaves out its return-address register, which the section holds.
        {"CIE shorter than its fields", FrameEntry(false, 0xffffffff, {1, 0, 1, 0x7c, 31}, 8),
         "00000008 CIE ver=1 caf=1 daf=-4 <cut>"},
        {"augmentation without its NUL", FrameEntry(false, 0xffffffff, {1, 'z', 'R'}),
         "00000007 CIE ver=1 <cut>"},
        {"FDE whose length passes the section", FrameEntry(false, 0, {0x00, 0x10, 0x00, 0x80}, 12),
         "0000000c FDE(CIE=00000000) <cut>"},
        {"header cut by the section", {0x0c, 0, 0, 0, 0xff, 0xff}, "0000000c <cut>"},
        {"no length", {0x0c, 0}, "<cut>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The section ends with the bytes: anything read past them is an overflow.
        const std::vector<std::uint8_t> section(c.bytes.begin(), c.bytes.end());
        std::ostringstream out;
        DWARF2Defs::DW_CFI(section.data(), section.data() + section.size()).Print(out, swap, false);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(DWCFI, TheFrameRecordPrintsItsFde) {
    const bool swap = DWARF2Defs::HostIsBigEndian();
    const Bytes fde = FrameEntry(false, 0, FdeBody(false, 4, 0x400, 0x20));
    const DWARF2Defs::cfi_info_s record(fde.data(), nullptr, swap, false, false);
    std::ostringstream out;
    record.Print(out);
    EXPECT_EQ(out.str(), "0000000c FDE(CIE=00000000) 00000400:00000420");
    std::ostringstream none;
    DWARF2Defs::cfi_info_s().Print(none);
    EXPECT_EQ(none.str(), "<no FDE>");
    // The CIE printer bound to its flags prints what the CIE prints.
    const Bytes cie{1, 'z', 0, 2, 0x7e, 30};
    std::ostringstream bound;
    DWARF2Defs::CiePrinter(DWARF2Defs::DW_CIE(cie.data(), cie.data() + cie.size()), swap,
                           true)(bound);
    EXPECT_EQ(bound.str(), "ver=1 aug=z caf=2 daf=-2 rarcol=30");
}

} // namespace
