#include "debug/targets/raw_value_conversion.h"

#include "foundation/tests/support/python_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& bytes) {
    std::ostringstream out;
    for (auto b : bytes) {
        out << std::hex << std::setw(2) << std::setfill('0') << unsigned(b);
    }
    return out.str();
}

Bytes Sequence(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

TEST(CopyRawValue, SizesAndSwapRules) {
    struct Case {
        std::uint32_t size;
        bool swap;
        bool copies;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1, false, true, "00"},
        {1, true, true, "00"},
        {2, true, true, "0100"},
        {4, true, true, "03020100"},
        {8, true, true, "0706050403020100"},
        {8, false, true, "0001020304050607"},
        {12, false, true, "000102030405060708090a0b"},
        {12, true, true, "03020100070605040b0a0908"},
        {16, true, true, "0f0e0d0c0b0a09080706050403020100"},
        {3, false, true, "000102"},
        {3, true, false, ""},
        {6, false, true, "000102030405"},
        {6, true, false, ""},
        {0, false, false, ""},
        {5, false, false, ""},
        {7, true, false, ""},
        {9, false, false, ""},
        {13, false, false, ""},
        {17, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.swap ? " swapped" : " plain"));
        const Bytes source = Sequence(32);
        Bytes destination(32, 0xee);
        EXPECT_EQ(CopyRawValue(c.size, destination.data(), source.data(), c.swap), c.copies);
        const Bytes untouched(destination.begin() + (c.copies ? c.size : 0), destination.end());
        EXPECT_EQ(untouched, Bytes(untouched.size(), 0xee));
        if (c.copies) {
            EXPECT_EQ(Hex(Bytes(destination.begin(), destination.begin() + c.size)), c.expected);
        }
    }
}

// Python's struct module packs each case's numbers in the case's byte order.
const char* const kPacker = R"py(
import struct, sys
for case in sys.argv[1:]:
    fmt, values = case.split(";")
    floating = fmt[-1] in "fd"
    numbers = [float(v) if floating else int(v, 0) for v in values.split(",")]
    print(struct.pack(fmt, *numbers).hex())
)py";

template <class T>
std::uint64_t Image(T value) {
    std::uint64_t image = 0;
    std::memcpy(&image, &value, sizeof value);
    return image;
}

struct ValueCase {
    std::uint32_t size;
    bool floating;
    integer_variant value;
    // The struct format without its byte-order mark, and the numbers it packs.
    std::string format;
    std::string numbers;
    // What reading the bytes back gives: the value itself, or only its low size bytes.
    integer_variant readBack;
};

integer_variant Wide(std::uint64_t low, std::uint64_t high) {
    std::uint8_t bytes[16];
    std::memcpy(bytes, &low, 8);
    std::memcpy(bytes + 8, &high, 8);
    return integer_variant::from_bytes(bytes, 16, false);
}

std::vector<ValueCase> ValueCases() {
    const integer_variant wide = Wide(0x0123456789abcdefULL, 0xfedcba9876543210ULL);
    return {
        {1, false, integer_variant(std::uint8_t{0xa5}), "B", "0xa5",
         integer_variant(std::uint8_t{0xa5})},
        {1, false, integer_variant(std::uint32_t{0x12345678}), "B", "0x78",
         integer_variant(std::uint8_t{0x78})},
        {2, false, integer_variant(std::uint16_t{0x1234}), "H", "0x1234",
         integer_variant(std::uint16_t{0x1234})},
        {2, false, integer_variant(std::uint16_t{0xfffe}), "H", "0xfffe",
         integer_variant(std::uint16_t{0xfffe})},
        {4, false, integer_variant(std::uint32_t{0x12345678}), "I", "0x12345678",
         integer_variant(std::uint32_t{0x12345678})},
        {4, false, integer_variant(std::uint64_t{0x1122334455667788ULL}), "I", "0x55667788",
         integer_variant(std::uint32_t{0x55667788})},
        {8, false, integer_variant(std::uint64_t{0x0123456789abcdefULL}), "Q", "0x0123456789abcdef",
         integer_variant(std::uint64_t{0x0123456789abcdefULL})},
        {4, true, integer_variant(std::uint32_t(Image(1.5f))), "f", "1.5",
         integer_variant(std::uint32_t(Image(1.5f)))},
        {4, true, integer_variant(std::uint32_t(Image(-2.25f))), "f", "-2.25",
         integer_variant(std::uint32_t(Image(-2.25f)))},
        {8, true, integer_variant(Image(3.141592653589793)), "d", "3.141592653589793",
         integer_variant(Image(3.141592653589793))},
        {8, true, integer_variant(Image(-0.0)), "d", "-0.0", integer_variant(Image(-0.0))},
        {16, false, wide, "QQ", "0x0123456789abcdef,0xfedcba9876543210", wide},
        {16, true, wide, "QQ", "0x0123456789abcdef,0xfedcba9876543210", wide},
    };
}

// The big-endian image of a 16-byte value puts its high half first.
std::string OracleCase(const ValueCase& c, bool swap) {
    std::string numbers = c.numbers;
    if (swap && c.size == 16) {
        const auto comma = numbers.find(',');
        numbers = numbers.substr(comma + 1) + "," + numbers.substr(0, comma);
    }
    return (swap ? ">" : "<") + c.format + ";" + numbers;
}

TEST(RawValues, WriteAndReadAsPythonStructPacks) {
    const std::vector<ValueCase> cases = ValueCases();
    std::vector<std::string> arguments;
    for (const auto& c : cases) {
        for (bool swap : {false, true}) {
            arguments.push_back(OracleCase(c, swap));
        }
    }
    xq_test::python_peer packer(kPacker, arguments);
    for (const auto& c : cases) {
        for (bool swap : {false, true}) {
            SCOPED_TRACE(OracleCase(c, swap));
            const std::string packed = packer.read_line();

            Bytes written(c.size + 4, 0xee);
            ASSERT_TRUE(ValueToRawBytes(c.size, c.floating, written.data(), c.value, swap));
            EXPECT_EQ(Hex(Bytes(written.begin(), written.begin() + c.size)), packed);
            EXPECT_EQ(Hex(Bytes(written.begin() + c.size, written.end())), "eeeeeeee");

            integer_variant read;
            ASSERT_TRUE(RawBytesToValue(c.size, c.floating, read, written.data(), swap));
            EXPECT_EQ(read.width(), c.size);
            EXPECT_EQ(read.kind(), integer_variant::kind_unsigned);
            EXPECT_EQ(read.to_large_unsigned(), c.readBack.to_large_unsigned());
        }
    }
    packer.finish();
    EXPECT_EQ(packer.status(), 0);
}

TEST(RawValues, SizesWithoutAValueAreRefusedAndChangeNothing) {
    struct Case {
        std::uint32_t size;
        bool floating;
        bool swap;
    };
    // 3, 6 and 12 bytes copy, but no value is built of them.
    const std::vector<Case> refused = {
        {3, false, false}, {6, false, false}, {12, false, false}, {12, false, true},
        {0, false, false}, {5, false, false}, {32, false, false}, {1, true, false},
        {2, true, false},  {2, true, true},
    };
    const Bytes source = Sequence(32);
    const integer_variant before(std::uint32_t{0xcafef00d});
    for (const auto& c : refused) {
        SCOPED_TRACE(std::to_string(c.size) + (c.floating ? " floating" : ""));
        integer_variant value = before;
        EXPECT_FALSE(RawBytesToValue(c.size, c.floating, value, source.data(), c.swap));
        EXPECT_TRUE(value.is_uint32());
        EXPECT_EQ(value.to_uint32(), 0xcafef00du);

        Bytes destination(32, 0xee);
        EXPECT_FALSE(ValueToRawBytes(c.size, c.floating, destination.data(), before, c.swap));
        EXPECT_EQ(destination, Bytes(32, 0xee));
    }
}

TEST(RawValues, SmallAccessors) {
    EXPECT_EQ(GetDefaultAddressSpace(), GetDefaultAddressSpace());
    const char* stored = "text";
    const char* none = nullptr;
    EXPECT_EQ(MakeStringFromCString(stored), "text");
    EXPECT_EQ(MakeStringFromCString(none), "");
    std::unique_ptr<int> held(new int(3));
    EXPECT_EQ(GetStoredPointer(held), held.get());
}

} // namespace
