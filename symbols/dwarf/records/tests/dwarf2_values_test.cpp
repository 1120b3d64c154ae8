// The value decoders of the DWARF 2 to 5 sections: LEB128 numbers compared with pyelftools'
// decoders over the same bytes, stepping over each form's value, and the refusals at the end of
// the bytes that may be read.

#include "symbols/dwarf/records/dwarf2_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/python_peer.h"

namespace {

using namespace symbols::DWARF2Defs;
using Bytes = std::vector<std::uint8_t>;

std::string HexOfBytes(const Bytes& bytes) {
    std::string hex;
    for (std::uint8_t b : bytes) {
        char text[3];
        std::snprintf(text, sizeof(text), "%02x", b);
        hex += text;
    }
    return hex;
}

// LEB128 encodings of every length from 1 to 12 bytes, with and without bit 6 set in the last
// byte, and others from a fixed pseudo-random sequence; each followed by a byte that is not part
// of it.
std::vector<Bytes> LEB128Samples() {
    std::vector<Bytes> samples = {{0x00},
                                  {0x7f},
                                  {0x3f},
                                  {0x40},
                                  {0x80, 0x7f},
                                  {0x80, 0x01},
                                  {0xff, 0xff, 0xff, 0xff, 0x0f},
                                  {0x80, 0x80, 0x80, 0x80, 0x78}};
    std::uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state >> 16);
    };
    for (std::size_t length = 1; length <= 12; ++length)
        for (int variant = 0; variant < 6; ++variant) {
            Bytes b;
            for (std::size_t i = 0; i + 1 < length; ++i)
                b.push_back(next() | 0x80);
            std::uint8_t last = next() & 0x7f;
            last = variant % 2 ? (last | 0x40) : (last & ~0x40);
            b.push_back(last);
            samples.push_back(b);
        }
    for (Bytes& b : samples)
        b.push_back(0x99);
    return samples;
}

TEST(DWARF2Values, LEB128NumbersEqualPyelftoolsModulo64Bits) {
    const std::vector<Bytes> samples = LEB128Samples();
    std::vector<std::string> arguments;
    for (const Bytes& b : samples)
        arguments.push_back(HexOfBytes(b));
    xq_test::python_peer peer("import io, sys\n"
                              "from elftools.common.construct_utils import ULEB128, SLEB128\n"
                              "for hex in sys.argv[1:]:\n"
                              "    data = bytes.fromhex(hex)\n"
                              "    stream = io.BytesIO(data)\n"
                              "    u = ULEB128('u').parse_stream(stream) % (1 << 64)\n"
                              "    used = stream.tell()\n"
                              "    s = SLEB128('s').parse(data) % (1 << 64)\n"
                              "    s = s - (1 << 64) if s >= (1 << 63) else s\n"
                              "    print(u, s, used)\n",
                              arguments);
    for (const Bytes& b : samples) {
        std::istringstream line(peer.read_line());
        std::uint64_t expectedUnsigned = 0;
        std::int64_t expectedSigned = 0;
        std::size_t expectedLength = 0;
        ASSERT_TRUE(line >> expectedUnsigned >> expectedSigned >> expectedLength) << HexOfBytes(b);
        const std::uint8_t* u = b.data();
        std::uint64_t unsignedValue = 0;
        ASSERT_TRUE(ReadULEB128(u, b.data() + b.size(), unsignedValue));
        EXPECT_EQ(unsignedValue, expectedUnsigned) << HexOfBytes(b);
        EXPECT_EQ(static_cast<std::size_t>(u - b.data()), expectedLength) << HexOfBytes(b);
        const std::uint8_t* s = b.data();
        std::int64_t signedValue = 0;
        ASSERT_TRUE(ReadSLEB128(s, b.data() + b.size(), signedValue));
        EXPECT_EQ(signedValue, expectedSigned) << HexOfBytes(b);
        EXPECT_EQ(s, u) << HexOfBytes(b);
    }
    peer.finish();
    EXPECT_EQ(peer.status(), 0);
}

TEST(DWARF2Values, LEB128AtTheEndOfTheBytesIsRefused) {
    const Bytes cases[] = {{}, {0x80}, {0xff, 0xff}, Bytes(40, 0x80)};
    for (const Bytes& b : cases) {
        const std::uint8_t* start = b.data();
        const std::uint8_t* at = start;
        std::uint64_t u = 7;
        std::int64_t s = 7;
        EXPECT_FALSE(ReadULEB128(at, start + b.size(), u));
        EXPECT_FALSE(ReadSLEB128(at, start + b.size(), s));
        EXPECT_EQ(at, start);
    }
    // A long run of continuation bytes that does end gives the value of its first 64 bits.
    Bytes longRun(40, 0x80);
    longRun.push_back(0x01);
    const std::uint8_t* at = longRun.data();
    std::uint64_t u = 7;
    ASSERT_TRUE(ReadULEB128(at, longRun.data() + longRun.size(), u));
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(at, longRun.data() + longRun.size());
}

struct FormCase {
    unsigned form;
    Bytes value;
    bool address8;
    // Bytes stepped over, or -1 when the form is refused.
    int stepped;
};

// Each value is followed by three bytes the step must not take; the swapped cases hold their
// lengths in the other byte order.
TEST(DWARF2Values, SkipFormValueStepsOverOneValueOfEachForm) {
    const bool big = HostIsBigEndian();
    auto length16 = [big](std::uint16_t n, bool swapped) {
        const bool msbFirst = big != swapped;
        return msbFirst ? Bytes{std::uint8_t(n >> 8), std::uint8_t(n)}
                        : Bytes{std::uint8_t(n), std::uint8_t(n >> 8)};
    };
    for (bool swap : {false, true}) {
        Bytes block2 = length16(3, swap);
        block2.insert(block2.end(), {1, 2, 3});
        Bytes block4 = length16(2, swap);
        Bytes zeros = {0, 0};
        const bool msbFirst = big != swap;
        block4.insert(msbFirst ? block4.begin() : block4.end(), zeros.begin(), zeros.end());
        block4.insert(block4.end(), {9, 9});
        const FormCase cases[] = {
            {DW_FORM_addr, Bytes(8, 1), false, 4},
            {DW_FORM_addr, Bytes(8, 1), true, 8},
            {DW_FORM_block2, block2, false, 5},
            {DW_FORM_block4, block4, false, 6},
            {DW_FORM_data2, {1, 2}, false, 2},
            {DW_FORM_ref2, {1, 2}, false, 2},
            {DW_FORM_data4, Bytes(4, 1), false, 4},
            {DW_FORM_strp, Bytes(4, 1), false, 4},
            {DW_FORM_ref_addr, Bytes(4, 1), true, 4},
            {DW_FORM_ref4, Bytes(4, 1), false, 4},
            {DW_FORM_sec_offset, Bytes(4, 1), false, 4},
            {DW_FORM_ref_sup4, Bytes(4, 1), false, 4},
            {DW_FORM_strp_sup, Bytes(4, 1), false, 4},
            {DW_FORM_line_strp, Bytes(4, 1), false, 4},
            {DW_FORM_data8, Bytes(8, 1), false, 8},
            {DW_FORM_ref8, Bytes(8, 1), false, 8},
            {DW_FORM_ref_sig8, Bytes(8, 1), false, 8},
            {DW_FORM_ref_sup8, Bytes(8, 1), false, 8},
            {DW_FORM_data16, Bytes(16, 1), false, 16},
            {DW_FORM_string, {'a', 'b', 0}, false, 3},
            {DW_FORM_string, {0}, false, 1},
            {DW_FORM_block, {0x82, 0x00, 1, 2}, false, 4},
            {DW_FORM_exprloc, {0x02, 1, 2}, false, 3},
            {DW_FORM_block1, {0x02, 1, 2}, false, 3},
            {DW_FORM_data1, {1}, false, 1},
            {DW_FORM_flag, {1}, false, 1},
            {DW_FORM_ref1, {1}, false, 1},
            {DW_FORM_sdata, {0xff, 0x7f}, false, 2},
            {DW_FORM_udata, {0x80, 0x80, 0x01}, false, 3},
            {DW_FORM_ref_udata, {0x05}, false, 1},
            {DW_FORM_strx, {0x85, 0x01}, false, 2},
            {DW_FORM_addrx, {0x01}, false, 1},
            {DW_FORM_loclistx, {0x01}, false, 1},
            {DW_FORM_rnglistx, {0x81, 0x01}, false, 2},
            {DW_FORM_flag_present, {}, false, 0},
            {DW_FORM_strx1, {1}, false, 1},
            {DW_FORM_addrx1, {1}, false, 1},
            {DW_FORM_strx2, {1, 2}, false, 2},
            {DW_FORM_addrx2, {1, 2}, false, 2},
            {DW_FORM_strx3, {1, 2, 3}, false, 3},
            {DW_FORM_addrx3, {1, 2, 3}, false, 3},
            {DW_FORM_strx4, Bytes(4, 1), false, 4},
            {DW_FORM_addrx4, Bytes(4, 1), false, 4},
            {0x00, {1}, false, -1},
            {0x02, {1}, false, -1},
            {DW_FORM_indirect, {0x0b, 1}, false, -1},
            {0x2d, {1}, false, -1},
            {0x1f01, {1}, false, -1},
        };
        for (const FormCase& c : cases) {
            Bytes bytes = c.value;
            bytes.insert(bytes.end(), {0xee, 0xee, 0xee});
            const std::uint8_t* cursor = bytes.data();
            const std::uint8_t* abbreviation = nullptr;
            const bool stepped = SkipFormValue(c.form, cursor, bytes.data() + bytes.size(),
                                               abbreviation, nullptr, swap, c.address8);
            EXPECT_EQ(stepped, c.stepped >= 0) << std::hex << c.form << " swap " << swap;
            EXPECT_EQ(cursor - bytes.data(), c.stepped >= 0 ? c.stepped : 0)
                << std::hex << c.form << " swap " << swap;
        }
    }
}

TEST(DWARF2Values, ImplicitConstantIsSteppedInTheAbbreviation) {
    const Bytes entry = {0xee};
    const Bytes abbreviation = {0xff, 0x7f, 0x05};
    const std::uint8_t* cursor = entry.data();
    const std::uint8_t* inAbbreviation = abbreviation.data();
    EXPECT_TRUE(SkipFormValue(DW_FORM_implicit_const, cursor, entry.data() + 1, inAbbreviation,
                              abbreviation.data() + abbreviation.size(), false, false));
    EXPECT_EQ(cursor, entry.data());
    EXPECT_EQ(inAbbreviation, abbreviation.data() + 2);
    // Without the abbreviation, or with its constant cut off, there is nothing to step.
    const std::uint8_t* none = nullptr;
    EXPECT_FALSE(SkipFormValue(DW_FORM_implicit_const, cursor, entry.data() + 1, none, nullptr,
                               false, false));
    inAbbreviation = abbreviation.data();
    EXPECT_FALSE(SkipFormValue(DW_FORM_implicit_const, cursor, entry.data() + 1, inAbbreviation,
                               abbreviation.data() + 1, false, false));
    EXPECT_EQ(inAbbreviation, abbreviation.data());
}

// A value that does not lie wholly before the end is refused and the cursor stays.
TEST(DWARF2Values, SkipFormValueRefusesValuesPastTheEnd) {
    const FormCase cases[] = {
        {DW_FORM_addr, {1, 2, 3}, false, -1},
        {DW_FORM_addr, Bytes(7, 1), true, -1},
        {DW_FORM_data4, {1, 2, 3}, false, -1},
        {DW_FORM_data16, Bytes(15, 1), false, -1},
        {DW_FORM_strx3, {1, 2}, false, -1},
        {DW_FORM_string, {'a', 'b'}, false, -1},
        {DW_FORM_block1, {0x03, 1, 2}, false, -1},
        {DW_FORM_block2, {0xff, 0xff, 1}, false, -1},
        {DW_FORM_block4, {0xff, 0xff, 0xff, 0xff, 1}, false, -1},
        {DW_FORM_block4, {0x00, 0x00}, false, -1},
        // A length of 2^32 + 1 is taken to 32 bits: one byte.
        {DW_FORM_block, {0x81, 0x80, 0x80, 0x80, 0x10, 7}, false, 6},
        {DW_FORM_exprloc, {0xff, 0xff, 0xff, 0xff, 0x0f}, false, -1},
        {DW_FORM_udata, {0x80, 0x80}, false, -1},
        {DW_FORM_data1, {}, false, -1},
    };
    for (const FormCase& c : cases) {
        const std::uint8_t* start = c.value.data();
        const std::uint8_t* cursor = start;
        const std::uint8_t* abbreviation = nullptr;
        const bool stepped = SkipFormValue(c.form, cursor, start + c.value.size(), abbreviation,
                                           nullptr, false, c.address8);
        EXPECT_EQ(stepped, c.stepped >= 0) << std::hex << c.form;
        EXPECT_EQ(cursor - start, c.stepped >= 0 ? c.stepped : 0) << std::hex << c.form;
    }
}

TEST(DWARF2Values, FieldsAndTextsStopAtTheEnd) {
    const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 'h', 'i', 0, 'x'};
    const std::uint8_t* at = bytes.data();
    std::uint32_t word = 0;
    ASSERT_TRUE(ReadField(at, bytes.data() + 4, HostIsBigEndian(), word));
    EXPECT_EQ(word, 0x78563412u);
    EXPECT_FALSE(ReadField(at, bytes.data() + 7, false, word));
    EXPECT_EQ(at, bytes.data() + 4);
    EXPECT_STREQ(ReadText(at, bytes.data() + bytes.size()), "hi");
    EXPECT_EQ(at, bytes.data() + 7);
    EXPECT_EQ(ReadText(at, bytes.data() + bytes.size()), nullptr);
    EXPECT_EQ(at, bytes.data() + 7);
}

// A field of each fixed index size (strx1 to strx4, addrx1 to addrx4) in both byte orders: the
// bytes 12 34 56 78 read as the file orders them, three bytes as much as the others.
TEST(DWARF2Values, FieldsOfEachIndexSizeReadInTheFilesOrder) {
    const Bytes bytes = {0x12, 0x34, 0x56, 0x78};
    const struct {
        unsigned size;
        std::uint64_t big, little;
    } cases[] = {
        {1, 0x12, 0x12}, {2, 0x1234, 0x3412}, {3, 0x123456, 0x563412}, {4, 0x12345678, 0x78563412}};
    for (const auto& c : cases) {
        for (const bool big_file : {true, false}) {
            SCOPED_TRACE(std::to_string(c.size) + (big_file ? " big-endian" : " little-endian"));
            const bool swap = big_file != HostIsBigEndian();
            EXPECT_EQ(FieldOfSize(bytes.data(), c.size, swap), big_file ? c.big : c.little);
        }
    }
}

} // namespace
