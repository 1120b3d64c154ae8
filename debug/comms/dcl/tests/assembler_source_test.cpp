#include "debug/comms/dcl/assembler_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace dcl::assembler;

struct conversion_case {
    const char* conversion;
    std::function<std::uint64_t(const std::string&)> convert;
    const char* text;
    // The result as 64 bits (signed results sign-extended), or the error text.
    std::uint64_t value;
    const char* error;
};

std::uint64_t widened(std::int64_t value) {
    return static_cast<std::uint64_t>(value);
}

const conversion_case conversion_cases[] = {
    {"u8", [](const std::string& t) { return to_uint8(t); }, "255", 255, nullptr},
    {"u8", [](const std::string& t) { return to_uint8(t); }, "256", 0,
     "256 out of range for 8-bit operand"},
    {"u8", [](const std::string& t) { return to_uint8(t); }, "0xffUL", 255, nullptr},
    {"u16", [](const std::string& t) { return to_uint16(t); }, "0x10000", 0,
     "0x10000 out of range for 16-bit operand"},
    {"u32", [](const std::string& t) { return to_uint32(t); }, "-1", 0,
     "-1 out of range for 32-bit operand"},
    {"u32", [](const std::string& t) { return to_uint32(t); }, "4294967295", 0xffffffff, nullptr},
    {"u32", [](const std::string& t) { return to_uint32(t); }, "12ul", 12, nullptr},
    {"u64", [](const std::string& t) { return to_uint64(t); }, "-1", ~std::uint64_t{0}, nullptr},
    {"u64", [](const std::string& t) { return to_uint64(t); }, "0xffffffffffffffffULL",
     ~std::uint64_t{0}, nullptr},
    {"u64", [](const std::string& t) { return to_uint64(t); }, "18446744073709551616", 0,
     "18446744073709551616 out of range for 64-bit operand"},
    {"u64", [](const std::string& t) { return to_uint64(t); }, "0x1ffffffffffffffff", 0,
     "0x1ffffffffffffffff out of range for 64-bit operand"},
    {"s8", [](const std::string& t) { return widened(to_int8(t)); }, "-128", widened(-128),
     nullptr},
    {"s8", [](const std::string& t) { return widened(to_int8(t)); }, "128", 0,
     "128 out of range for signed 8-bit operand"},
    {"s16", [](const std::string& t) { return widened(to_int16(t)); }, "-32769", 0,
     "-32769 out of range for signed 16-bit operand"},
    {"s32", [](const std::string& t) { return widened(to_int32(t)); }, "0x80000000", 0,
     "0x80000000 out of range for signed 32-bit operand"},
    {"s32", [](const std::string& t) { return widened(to_int32(t)); }, "-2147483648",
     widened(INT32_MIN), nullptr},
    {"s64", [](const std::string& t) { return widened(to_int64(t)); }, "-9223372036854775808",
     widened(INT64_MIN), nullptr},
    {"s64", [](const std::string& t) { return widened(to_int64(t)); }, "0x8000000000000000", 0,
     "0x8000000000000000 out of range for signed 64-bit operand"},
    {"s64", [](const std::string& t) { return widened(to_int64(t)); }, "-0x1", 0,
     "-0x1 signed hexadecimal numbers not allowed"},
    {"u32", [](const std::string& t) { return to_uint32(t); }, "-0x1UL", 0,
     "-0x1 signed hexadecimal numbers not allowed"},
    {"u32", [](const std::string& t) { return to_uint32(t); }, "0XFF", 0,
     "Could not convert 0XFF to literal"},
    {"u32", [](const std::string& t) { return to_uint32(t); }, "abcL", 0,
     "Could not convert abc to literal"},
};

TEST(assembler_source, LiteralsConvertOrReportWhyNot) {
    for (const conversion_case& c : conversion_cases) {
        const std::string label = std::string(c.conversion) + " " + c.text;
        try {
            const std::uint64_t value = c.convert(c.text);
            EXPECT_EQ(c.error, nullptr) << label << " gave " << value;
            EXPECT_EQ(value, c.value) << label;
        } catch (const cast_error& e) {
            EXPECT_STREQ(e.what(), c.error ? c.error : "no error") << label;
        }
    }
}

TEST(assembler_source, NumbersAreCaseSensitiveAndTakeSuffixesOnlyInHexadecimal) {
    const std::pair<const char*, bool> cases[] = {
        {"12", true},   {"-12", true},   {"0x1fULL", true}, {"0x1fU", true},
        {"-0x1", true}, {"0X1f", false}, {"0x1F", false},   {"12U", false},
        {"12L", false}, {"x", false},    {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_number(c.first), c.second) << c.first;
    }
}

TEST(assembler_source, CleaningKeepsLineNumbers) {
    struct cleaning_case {
        const char* source;
        std::vector<std::string> lines;
    };
    const cleaning_case cases[] = {
        {"", {""}},
        {"a\r\nb\rc\n", {"a", "b", "c", ""}},
        {"/* one\ntwo */ ret 1", {"", " ret 1"}},
        // Block comments go first, even when they open behind a line comment.
        {"x // y /* z\n*/ w", {"x ", " w"}},
        {"x /* // */ y", {"x  y"}},
        {"// a /* b\nc */ d", {"", " d"}},
        {"/* a */ /* b */c", {" c"}},
    };
    for (const cleaning_case& c : cases) {
        EXPECT_EQ(source_lines(c.source), c.lines) << c.source;
    }
}

TEST(assembler_source, LinesSplitIntoTheirParts) {
    const source_line line =
        parse_line(" top : for i in range(0, 0x10): COPY *2:0x10@16[i % 4 * -2], $r1", 7);
    EXPECT_EQ(line.label, "top");
    EXPECT_EQ(line.loopVariable, "i");
    EXPECT_EQ(line.rangeCount, "0x10");
    EXPECT_EQ(line.mnemonic, "COPY");
    EXPECT_EQ(line.lineNumber, 7);
    const operand_text& first = line.operands[0];
    EXPECT_EQ(first.prefix, "*");
    EXPECT_EQ(first.memoryType, "2");
    EXPECT_EQ(first.name, "0x10");
    EXPECT_EQ(first.size, "@16");
    EXPECT_EQ(first.index, "[i%4*-2]");
    EXPECT_EQ(first.modulo, "4");
    EXPECT_EQ(first.stride, "-2");
    EXPECT_EQ(first.text, "*2:0x10@16[i%4*-2]");
    EXPECT_EQ(line.operands[1].prefix, "$");
    EXPECT_EQ(line.operands[1].name, "r1");
    EXPECT_EQ(line.operands[2].text, "");
}

TEST(assembler_source, SymbolsCoverTheWholeSource) {
    std::vector<source_line> lines;
    const char* const source[] = {"bra later", "var a, b",  "later:",           "end: trigger t(7)",
                                  "var c",     "copy a, c", "host_channel a(2)"};
    int number = 0;
    for (const char* text : source) {
        lines.push_back(parse_line(text, number++));
    }
    const symbol_table symbols = build_symbols(lines);
    const std::vector<std::pair<std::string, std::pair<int, std::uint32_t>>> expected = {
        {"a", {symbol_kinds::host_channel, 2}}, // the later declaration wins
        {"b", {symbol_kinds::local_variable, 1}},    {"c", {symbol_kinds::local_variable, 2}},
        {"end", {symbol_kinds::label, end_of_list}}, {"later", {symbol_kinds::label, 1}},
        {"t", {symbol_kinds::trigger, 7}},
    };
    ASSERT_EQ(symbols.size(), expected.size());
    for (const auto& e : expected) {
        const auto found = symbols.find(e.first);
        ASSERT_NE(found, symbols.end()) << e.first;
        EXPECT_EQ(found->second.kind, e.second.first) << e.first;
        EXPECT_EQ(found->second.value, e.second.second) << e.first;
    }
}

TEST(assembler_source, SyntaxErrorsNameTheCommandAndTheLineWhenKnown) {
    EXPECT_STREQ(syntax_error("ret x", "m", 3).what(),
                 "DCL Syntax Error : m in command \"ret x\" line 3");
    EXPECT_STREQ(syntax_error("x", "m").what(), "DCL Syntax Error : m in command \"x\"");
}

} // namespace
