/*
 * These tests cover helpers that need no probe: number and version texts, the transfer limit,
 * address ranges, byte swaps, stream lengths and register lookup. Most are tables of inputs and
 * expected results, with rows chosen at the edges, such as the smallest integer, radixes out of
 * range and ranges that reach the top of the address space. Errors are checked by their message
 * text, so a change of wording fails here too.
 */
#include "scripting/xqtiny/shared_utilities.h"

#include "foundation/numbers/target_address.h"
#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "foundation/tests/support/scratch_directory.h"

namespace {

using Scripting::AddressRangeIsAligned;
using Scripting::AlignAddressRange;
using Scripting::MakeAddressRange;

// The width counts digits without the sign, so -5 at width 3 gives "-005". It sets a minimum and
// never shortens a number, and a negative width adds nothing. Output stops at 64 characters: width
// 100 yields 63 fill characters and the digit.
TEST(SharedUtilitiesTest, NumberTexts) {
    struct Case {
        std::int32_t value;
        std::int32_t radix;
        std::int32_t width;
        char fill;
        std::string text;
    };
    // The smallest value is written as a subtraction because 2147483648 does not fit an int. A
    // minus sign is used for radix 10; in radix 16 and 2, -1 shows its 32-bit pattern. Radix 1 and
    // 37 lie outside the range and give no digits, just the fill.
    const Case cases[] = {
        {-2147483647 - 1, 10, 0, '0', "-2147483648"},
        {-5, 10, 3, '0', "-005"},
        {255, 16, 4, '0', "00ff"},
        {-1, 16, 0, '0', "ffffffff"},
        {-1, 2, 0, '0', std::string(32, '1')},
        {35, 36, 0, '0', "z"},
        {0, 10, 0, '0', "0"},
        {12345, 10, 3, '*', "12345"},
        {7, 10, 100, ' ', std::string(63, ' ') + "7"},
        {7, 1, 3, '_', "___"},
        {7, 37, 0, '_', ""},
        {7, 10, -4, '_', "7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scripting::FormatSigned(c.value, c.radix, c.width, c.fill), c.text)
            << c.value << " radix " << c.radix << " width " << c.width;
    }
    EXPECT_EQ(Scripting::IntToDecimal(-12), "-12");
    EXPECT_EQ(Scripting::IntToDecimal(2147483647), "2147483647");
    // The low 16 bits alone are formatted, whatever the radix: 0x12345 gives "2345" and
    // 0xFFFFFFFFFFFF0009 gives "9" in decimal.
    EXPECT_EQ(Scripting::FormatHexBytes(0x12345, 16, 4, '0'), "2345");
    EXPECT_EQ(Scripting::FormatHexBytes(255, 16, 4, '0'), "00ff");
    EXPECT_EQ(Scripting::FormatHexBytes(0xFFFFFFFFFFFF0009ull, 10, 0, '0'), "9");
}

TEST(SharedUtilitiesTest, FirmwareVersionText) {
    Nail::FirmwareVersion version;
    version.major = 1;
    version.build = 0;
    version.revision = 27;
    EXPECT_EQ(Scripting::FirmwareVersionText(version), "1.0.0.27");
    // A text in the fifth field is added after a space. When it is empty, as above, no space is
    // left at the end.
    version = Nail::FirmwareVersion{2, 3, 1, 5, "beta", ""};
    EXPECT_EQ(Scripting::FirmwareVersionText(version), "2.3.1.5 beta");
}

TEST(SharedUtilitiesTest, HardwareProbeKinds) {
    // The loop runs over the whole enumeration including Invalid. The hardware probes are the
    // first four values, so renumbering the kinds breaks this test.
    for (std::int32_t kind = 0; kind <= VrellSerialNum::Invalid; ++kind) {
        VrellSerialNum identifier;
        identifier.type = static_cast<VrellSerialNum::VrellType>(kind);
        EXPECT_EQ(Scripting::IsHardwareProbe(identifier), kind <= 3) << kind;
    }
}

TEST(SharedUtilitiesTest, SizesAndTheTransferLimit) {
    EXPECT_EQ(Scripting::SizeText(1023), "1023B");
    EXPECT_EQ(Scripting::SizeText(16777216), "16MB");
    // The limit itself, 16 * 1024 * 1024 = 16777216, is still allowed; one byte more is refused.
    EXPECT_NO_THROW(Scripting::CheckTransferLength(16777216));
    EXPECT_NO_THROW(Scripting::CheckTransferLength(0));
    try {
        Scripting::CheckTransferLength(16777217);
        FAIL() << "no error";
    } catch (const Scripting::InvalidArgError& e) {
        EXPECT_EQ(e.message(), "Invalid Length, Max = 16MB");
        EXPECT_EQ(e.argument_name(), "Length");
    }
}

TEST(SharedUtilitiesTest, AddressRangesAndTheirAlignment) {
    constexpr std::uint32_t k32 = TargetAddress::kind_32;
    constexpr std::uint32_t k64 = TargetAddress::kind_64;
    EXPECT_NO_THROW(MakeAddressRange(0x1000, 0x1000, k32));
    // An end of 0 stands for the top of the address space, so this range is valid although its end
    // is below its start. Equal ends are accepted as well.
    EXPECT_NO_THROW(MakeAddressRange(0x1000, 0, k32));
    EXPECT_NO_THROW(MakeAddressRange(0, 0, k32));
    EXPECT_EQ(test_support::message_of<zel::invalid_range_error>(
                  [] { MakeAddressRange(0x1000, 0x800, k32); }),
              "Address range invalid : [0x00001000, 0x00000800)");

    struct Case {
        std::uint64_t start;
        std::uint64_t end;
        std::uint32_t kind;
        std::uint32_t alignment;
        std::uint64_t aligned_start;
        std::uint64_t aligned_end;
    };
    const std::uint64_t top64 = std::numeric_limits<std::uint64_t>::max();
    // The start rounds down and the end rounds up. The alignment need not be a power of two: for
    // 3, 0x1001 (4097) goes down to 4095 = 0xFFF and 0x1009 (4105) goes up to 4107 = 0x100B.
    const Case cases[] = {
        {0x1001, 0x1006, k32, 4, 0x1000, 0x1008},
        {0x1000, 0x1008, k32, 4, 0x1000, 0x1008},
        {0x1003, 0x1004, k32, 1, 0x1003, 0x1004},
        {0x1001, 0x1009, k32, 3, 0xFFF, 0x100B},
        // Ranges to the top of the space stay there.
        {0x80000001, 0, k32, 4, 0x80000000, 0},
        {0x1001, 0, k64, 8, 0x1000, 0},
        // An end that rounds up to the top of the space runs to the top.
        {0xFFFFFFF0, 0xFFFFFFFE, k32, 4, 0xFFFFFFF0, 0},
        {top64 - 15, top64 - 1, k64, 4, top64 - 15, 0},
        // Upper halves of 32-bit ranges take no part.
        {0x500001001, 0x500001006, k32, 4, 0x1000, 0x1008},
        {0x500001001, 0x500001006, k64, 4, 0x500001000, 0x500001008},
    };
    for (const Case& c : cases) {
        // The fields are set directly, so the rows reach AlignAddressRange without going through
        // MakeAddressRange.
        zel::address_range range;
        range.start = c.start;
        range.end = c.end;
        range.kind = c.kind;
        const zel::address_range aligned = AlignAddressRange(range, c.alignment);
        EXPECT_EQ(aligned.start, c.aligned_start) << std::hex << c.start << " " << c.end;
        EXPECT_EQ(aligned.end, c.aligned_end) << std::hex << c.start << " " << c.end;
        EXPECT_EQ(aligned.kind, c.kind);
        // An aligned range must pass the check itself, including one whose end has become 0.
        EXPECT_TRUE(AddressRangeIsAligned(aligned, c.alignment));
    }
    EXPECT_TRUE(AddressRangeIsAligned(MakeAddressRange(0x1000, 0x1008, k32), 4));
    // One end off the alignment is enough to fail: first the end, then the start.
    EXPECT_FALSE(AddressRangeIsAligned(MakeAddressRange(0x1000, 0x1006, k32), 4));
    EXPECT_FALSE(AddressRangeIsAligned(MakeAddressRange(0x1002, 0x1008, k32), 4));

    // An alignment of 0 has no multiples.
    EXPECT_EQ(test_support::message_of<Scripting::InvalidArgError>(
                  [] { AlignAddressRange(MakeAddressRange(1, 2, k32), 0); }),
              "Invalid alignment 0 in parameter 'Alignment'");
    EXPECT_EQ(test_support::message_of<Scripting::InvalidArgError>(
                  [] { AddressRangeIsAligned(MakeAddressRange(1, 2, k32), 0); }),
              "Invalid alignment 0 in parameter 'Alignment'");
}

TEST(SharedUtilitiesTest, SwapsReturnTheSwappedValue) {
    EXPECT_EQ(Scripting::SwapValue16(0x1234), 0x3412);
    EXPECT_EQ(Scripting::SwapValue32(0x12345678u), 0x78563412u);
    EXPECT_EQ(Scripting::SwapValue64(0x0102030405060708ull), 0x0807060504030201ull);
    // Swapping twice gives back the original value.
    EXPECT_EQ(Scripting::SwapValue64(Scripting::SwapValue64(0xF00DCAFE12345678ull)),
              0xF00DCAFE12345678ull);
}

TEST(SharedUtilitiesTest, StreamLengthKeepsThePosition) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "data";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
    std::ifstream file(path, std::ios::binary);
    char first[10];
    // Reading first moves the position to 10. The length must still be 1000 and not the 990 bytes
    // left, and the position must be 10 again afterwards.
    file.read(first, sizeof first);
    EXPECT_EQ(Scripting::StreamLength(file), 1000u);
    EXPECT_EQ(file.tellg(), std::istream::pos_type(10));
    EXPECT_TRUE(file.good());

    std::istringstream empty;
    EXPECT_EQ(Scripting::StreamLength(empty), 0u);

    // A stream that already failed tells nothing and stays failed.
    std::ifstream missing(scratch.path() + "missing");
    EXPECT_EQ(Scripting::StreamLength(missing), 0u);
    EXPECT_TRUE(missing.fail());
}

TEST(SharedUtilitiesTest, RegisterValuesByExactIndex) {
    const std::map<std::uint32_t, integer_variant> values = {{3, std::uint32_t{30}},
                                                             {149, std::uint64_t{1490}}};
    EXPECT_EQ(Scripting::LookupRegisterValue(values, 149), integer_variant(std::uint64_t{1490}));
    EXPECT_EQ(Scripting::LookupRegisterValue(values, 3), integer_variant(std::uint32_t{30}));
    // Index 4 lies between the two keys. A missing index gives an invalid value and not that of a
    // neighbour, so callers can test valid().
    EXPECT_FALSE(Scripting::LookupRegisterValue(values, 4).valid());
    EXPECT_FALSE(Scripting::LookupRegisterValue({}, 0).valid());
}

} // namespace
