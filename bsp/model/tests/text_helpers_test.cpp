#include "bsp/model/text_helpers.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <string>
#include <vector>

namespace {

TEST(BspTextHelpers, LexicalCastIntDetectsTheBase) {
    struct Case {
        std::string text;
        std::int32_t value;
    };
    const Case cases[] = {{"0x1F", 31}, {"0X1f", 31},  {"017", 15}, {"12", 12},
                          {"12 ", 12},  {" 7\t\n", 7}, {"-9", -9},  {"0", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(bsp::LexicalCastInt(c.text), c.value) << c.text;
    }
    const char* const refused[] = {"12x", "", " ", "x", "0x", "09", "1 2", "99999999999"};
    for (const char* text : refused) {
        EXPECT_THROW(bsp::LexicalCastInt(text), boost::bad_lexical_cast) << text;
    }
}

TEST(BspTextHelpers, SplitTextKeepsEmptyFields) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        std::string separators;
        V fields;
    };
    const Case cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,", ",", {"a", ""}},
        {",", ",", {"", ""}},
        {"abc", ",", {"abc"}},
        {"", ",", {}},
        {"a;b,c", ",;", {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bsp::SplitText(c.text, c.separators), c.fields) << c.text;
    }
}

TEST(BspTextHelpers, IntegerVariantsTakeTheRegisterWidth) {
    struct Case {
        bsp::AccessWidth width;
        std::uint32_t bytes;
        std::uint64_t value;
    };
    const Case cases[] = {
        {bsp::kWidth8, 1, 0xff},   {bsp::kWidth16, 2, 0x01ff},      {bsp::kWidth32, 4, 0x000001ff},
        {bsp::kWidth64, 8, 0x1ff}, {bsp::AccessWidth(9), 8, 0x1ff},
    };
    for (const Case& c : cases) {
        const integer_variant v = bsp::MakeIntegerVariant(0x1ff, c.width);
        EXPECT_EQ(v.kind(), integer_variant::kind_unsigned);
        EXPECT_EQ(v.width(), c.bytes);
        EXPECT_EQ(v.to_uint64(), c.value);
    }
}

TEST(BspTextHelpers, MessagesFormatTextsLocationsAndValues) {
    const xml::Location at{3, 7};
    const std::string name = "reg";
    EXPECT_EQ(bsp::LocationText(at), "(3, 7)");
    EXPECT_EQ(bsp::FormatMessage("%s : No such file or directory", name),
              "reg : No such file or directory");
    EXPECT_EQ(bsp::FormatMessage("%s\n  Invalid name '%s' : %s\n  Object has been discarded.", at,
                                 name, "bad"),
              "(3, 7)\n  Invalid name 'reg' : bad\n  Object has been discarded.");
    EXPECT_EQ(bsp::FormatMessage("%s.%s=%s : %s", name, std::string("a"), std::string("b"),
                                 integer_variant(std::uint16_t{0x12})),
              "reg.a=b : 0x0012");
    EXPECT_EQ(bsp::FormatMessage("%s%s : %s", std::string("f.xml"), at, "Unknown tag"),
              "f.xml(3, 7) : Unknown tag");
}

TEST(BspTextHelpers, LargeIntegersAndWordByWordAndStartAtZero) {
    using zel::uint128;
    struct Case {
        std::string a;
        std::string b;
        std::string result;
    };
    const Case cases[] = {
        {"0xffffffff00000000ffffffff00000000", "0x0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f",
         "0x0f0f0f0f000000000f0f0f0f00000000"},
        {"0x80000000000000000000000000000001", "0xffffffffffffffffffffffffffffffff",
         "0x80000000000000000000000000000001"},
        {"0x1234", "0", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uint128::from_string(c.a) & uint128::from_string(c.b),
                  uint128::from_string(c.result))
            << c.a;
    }
    EXPECT_EQ(zel::int128(), zel::int128(0));
    EXPECT_EQ(zel::int128::from_string("-1") & zel::int128(0x7f), zel::int128(0x7f));
}

} // namespace
