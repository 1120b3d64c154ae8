#include "scripting/values/element_list.h"

#include "foundation/tests/support/python_script.h"
#include "scripting/values/script_error.h"

#include "scripting/values/tests/support/error_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Scripting;

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

using values_test::error_text;

const int all_codes[] = {0, 1, 2, 4, 8, -1, -2, -4, -8, 32, 64};

TEST(ElementListTest, CodesHaveTheirSizesAndOthersAreRefused) {
    const std::uint32_t sizes[] = {1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
    for (std::size_t i = 0; i < sizeof(all_codes) / sizeof(all_codes[0]); ++i) {
        EXPECT_NO_THROW(CheckElementType(all_codes[i]));
        EXPECT_EQ(ElementTypeSize(all_codes[i]), sizes[i]) << all_codes[i];
    }
    const std::string expected = "Element Type 3 is invalid. Element Type must be one of [0, 1, 2, "
                                 "4, 8, -1, -2, -4, -8, 32, 64] in parameter 'ElementType'";
    for (int code : {3, -3, 16, -32, 128, 65}) {
        SCOPED_TRACE(code);
        EXPECT_THROW(CheckElementType(code), InvalidArgError);
        EXPECT_THROW(ElementTypeSize(code), InvalidArgError);
        EXPECT_THROW(ListFromMemoryBlock("", 0, code), InvalidArgError);
        EXPECT_THROW(MemoryBlockFromList(Any(), code), InvalidArgError);
    }
    EXPECT_EQ(error_text([] { CheckElementType(3); }), expected);
}

// The same numbers packed by MemoryBlockFromList and by Python's struct, for every code; the
// block read back gives the list again.
TEST(ElementListTest, BlocksArePackedAsStructPacksThem) {
    const char* const script = R"PY(
import struct, sys
formats = {1: 'B', 2: 'H', 4: 'I', 8: 'Q', -1: 'b', -2: 'h', -4: 'i', -8: 'q', 32: 'f', 64: 'd'}
values = [0, 1, 2, 100, 127]
for code, f in formats.items():
    print(code, struct.pack('=%d%s' % (len(values), f), *values).hex())
print(0, bytes(values).hex())
)PY";
    std::istringstream lines(test_support::run_python(script));
    const std::vector<Any> values{Any(0), Any(1), Any(2), Any(100), Any(127)};
    int code = 0;
    std::string hex;
    int seen = 0;
    while (lines >> code >> hex) {
        SCOPED_TRACE(code);
        const std::string block = MemoryBlockFromList(Any(values), code);
        EXPECT_EQ(hex_of(block), hex);
        const Any list = ListFromMemoryBlock(block.data(), 5, code);
        EXPECT_EQ(MemoryBlockFromList(list, code), block);
        if (code == 0) {
            EXPECT_EQ(list.type(), any_blob);
        } else {
            EXPECT_EQ(list.kind(), kind_list);
            EXPECT_TRUE(list == Any(values));
        }
        ++seen;
    }
    EXPECT_EQ(seen, 11);
    // Negative numbers, against struct too.
    const std::string negative =
        test_support::run_python("import struct; print(struct.pack('=3h', -1, -32768, 5).hex())");
    EXPECT_EQ(hex_of(MemoryBlockFromList(Any(std::vector<std::int64_t>{-1, -32768, 5}), -2)) + "\n",
              negative);
}

TEST(ElementListTest, MemoryBlocksBecomeListsInHostOrder) {
    const unsigned char block[] = {1, 2, 3, 4};
    const Any words = ListFromMemoryBlock(block, 2, 2);
    EXPECT_EQ(words.type(), any_list_uint16);
    EXPECT_EQ(words.ToUInt16Vector(), (std::vector<std::uint16_t>{0x0201, 0x0403}));
    const Any raw = ListFromMemoryBlock(block, 4, 0);
    EXPECT_EQ(raw.type(), any_blob);
    EXPECT_EQ(raw.to_blob().size, 4u);
    EXPECT_EQ(std::memcmp(raw.to_blob().begin(), block, 4), 0);
    EXPECT_EQ(ListFromMemoryBlock(block, 0, -8).size(), 0u);
    EXPECT_EQ(ListFromMemoryBlock(block, 0, 0).to_blob().size, 0u);
}

TEST(ElementListTest, WordListsAndTheFixedShapes) {
    // A list of signed words is copied bit for bit, without a range check.
    const Any signed_words(std::vector<std::int32_t>{-1, -2147483647 - 1, 7});
    EXPECT_EQ(signed_words.type(), 0x6C204u);
    EXPECT_EQ(signed_words.ToUInt32Vector(),
              (std::vector<std::uint32_t>{0xFFFFFFFF, 0x80000000, 7}));
    EXPECT_EQ(Any(std::vector<std::int64_t>{-1}).ToUInt64Vector(),
              std::vector<std::uint64_t>{0xFFFFFFFFFFFFFFFF});
    EXPECT_EQ(error_text([] { Any("12", "words").ToUInt64Vector(); }),
              "Can't convert string to list of elements of size 8 in parameter 'words'");
    EXPECT_EQ(error_text([] { Any("12", "words").ToUInt32Vector(); }),
              "Can't convert string to list of elements of size 4 in parameter 'words'");
    EXPECT_EQ(Any(std::vector<Any>{Any(1), Any("0x10"), Any(2.0)}).ToUInt64Vector(),
              (std::vector<std::uint64_t>{1, 16, 2}));

    const Any bytes(std::vector<std::uint8_t>{0, 0x80, 0xFF}, "bytes");
    EXPECT_EQ(bytes.type(), 0x64201u);
    EXPECT_EQ(bytes.name(), "bytes");
    EXPECT_EQ(bytes.ToUInt8Vector(), (std::vector<std::uint8_t>{0, 0x80, 0xFF}));

    const std::int32_t three[3] = {-5, 0, 2147483647};
    const Any triple = Any::FromInt32Array3(three, "triple");
    EXPECT_EQ(triple.type(), 0x6C204u);
    EXPECT_EQ(triple.name(), "triple");
    EXPECT_EQ(triple.ToInt32Vector(), (std::vector<std::int32_t>{-5, 0, 2147483647}));
    EXPECT_EQ(to_text(triple), "(-5, 0, 2147483647)");
}

TEST(ElementListTest, PairsOfTextsHoldExactlyTwoElements) {
    EXPECT_EQ(Any::ToStringPair(Any(std::vector<std::string>{"mips32", "auto"})),
              std::make_pair(std::string("mips32"), std::string("auto")));
    EXPECT_EQ(Any::ToStringPair(Any(std::vector<Any>{Any("first"), Any(12)})),
              std::make_pair(std::string("first"), std::string("12")));
    const struct {
        Any value;
        const char* message;
    } refusals[] = {
        {Any(std::vector<std::string>{"a", "b", "c"}, "pair"),
         "Conversion to pair : Invalid length (expecting 2 got 3) in parameter 'pair'"},
        {Any(std::vector<std::string>{"a"}, "pair"),
         "Conversion to pair : Invalid length (expecting 2 got 1) in parameter 'pair'"},
        {Any("ab", "pair"),
         "Conversion to pair : Invalid length (expecting 2 got 1) in parameter 'pair'"},
        {Any(), "Conversion to pair : Invalid length (expecting 2 got 0)"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.message);
        EXPECT_THROW(Any::ToStringPair(c.value), InvalidConversion);
        EXPECT_EQ(error_text([&] { Any::ToStringPair(c.value); }), c.message);
    }
}

TEST(ElementListTest, TypedVectorsFollowTheListRule) {
    EXPECT_EQ(Any(std::vector<std::int16_t>{-1}).ToUInt16Vector(),
              (std::vector<std::uint16_t>{0xFFFF}));
    EXPECT_EQ(Any(std::vector<std::uint32_t>{0xFFFFFFFF}).ToInt32Vector(),
              (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(Any("ab").ToUInt8Vector(), (std::vector<std::uint8_t>{0x61, 0x62}));
    EXPECT_EQ(Any("ab").ToInt8Vector(), (std::vector<std::int8_t>{0x61, 0x62}));
    EXPECT_EQ(Any("").ToUInt8Vector(), std::vector<std::uint8_t>{});
    EXPECT_EQ(error_text([] { Any("ab", "data").ToUInt16Vector(); }),
              "Can't convert string to list of elements of size 2 in parameter 'data'");
    EXPECT_EQ(error_text([] { Any("ab").ToComplexVector(); }),
              "Can't convert string to list of elements of size 16");
    EXPECT_EQ(Any(std::vector<Any>{Any(1), Any(256)}).ToUInt8Vector(),
              (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(Any(5).ToUInt32Vector(), std::vector<std::uint32_t>{5});
    EXPECT_EQ(Any().ToUInt64Vector(), std::vector<std::uint64_t>{});
    EXPECT_EQ(Any(std::vector<float>{1.5f}).ToFloatVector(), std::vector<float>{1.5f});
    EXPECT_EQ(Any(std::vector<float>{1.5f}).ToDoubleVector(), std::vector<double>{1.5});
    EXPECT_EQ(Any(std::vector<std::int8_t>{-3}).ToInt64Vector(), std::vector<std::int64_t>{-3});
    EXPECT_EQ(Any(std::vector<std::uint8_t>{1}).ToComplexVector(),
              std::vector<Complex>{Complex(1, 0)});
    EXPECT_EQ(Any(std::vector<Complex>{{1, 2}}).ToComplexVector(),
              std::vector<Complex>{Complex(1, 2)});
    const std::string bytes("\x00\xff", 2);
    EXPECT_EQ(Any(Blob::copy_of(bytes.data(), 2)).ToUInt8Vector(),
              (std::vector<std::uint8_t>{0, 0xFF}));
    EXPECT_THROW(Any(Blob::copy_of(bytes.data(), 2)).ToUInt16Vector(), InvalidConversion);
    EXPECT_EQ(Any(std::vector<std::uint8_t>{7}).ToVector().at(0).type(), any_uint8);
    EXPECT_EQ(Any().ToVector().size(), 0u);
    // A text is one element, as every scalar is, not a list of its characters.
    const std::vector<Any> text = Any("s0c0t0", "t").ToVector();
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].to_string(), "s0c0t0");
    EXPECT_EQ(Any("ab").ToStringVector(), std::vector<std::string>{"ab"});
    // A failing element stops the conversion with the element's error.
    EXPECT_THROW(Any(std::vector<Any>{Any(1), Any("x", "e")}).ToUInt32Vector(), InvalidConversion);
}

} // namespace
