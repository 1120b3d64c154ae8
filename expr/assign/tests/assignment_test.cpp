// Assignment over the expression fixture's globals in both byte orders: every integer width and
// signedness with its range messages, hexadecimal into signed and negative into unsigned
// destinations, bools, floats and doubles (their IEEE bytes), enumerators by name, pointers and
// structure members, each write read back from the model's memory; the destinations that cannot
// be assigned; the conversion table of ConvertToType; the source texts of AssignmentSourceText;
// the memory write's failure text and the evaluation of a value after a write.

#include "expr/assign/assignment.h"
#include "expr/assign/assignment_source.h"
#include "expr/context/expression_context.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads the manifest as rows of six blank-separated columns and returns the fifth, the board
// build, of the first row with the wanted name. A missing manifest or an unknown name gives an
// empty string, and a column that itself contained a blank would shift the ones after it.
std::string AssignFixtureElf(const std::string& wanted) {
    std::ifstream manifest(XQ_EXPR_FIXTURES_MANIFEST);
    std::string name, order, dwarf, opt, board, linuxProgram;
    while (manifest >> name >> order >> dwarf >> opt >> board >> linuxProgram)
        if (name == wanted)
            return board;
    return std::string();
}

// The fixture in one byte order on a 32-bit thread; the model's memory starts empty (reads 0).
expr_test::FixtureThread& OrderThread(bool bigEndian) {
    // One thread for each byte order lives until the program ends, so bytes written by one test
    // are still there in the next. A test that depends on a variable's contents has to set them
    // itself.
    static std::map<bool, std::unique_ptr<expr_test::FixtureThread>> made;
    // The subscript creates a null entry on first use, and the reference lets the assignment below
    // fill that entry in place, so the fixture is loaded once for each order.
    std::unique_ptr<expr_test::FixtureThread>& on = made[bigEndian];
    if (on == nullptr) {
        ProcessorEntry core;
        core.threadWord = bigEndian ? 1 : 0;
        on = std::make_unique<expr_test::FixtureThread>(
            AssignFixtureElf(bigEndian ? "expr_fixture_be_dwarf4_O0" : "expr_fixture_le_dwarf4_O0"),
            TargetAddress::kind_32, core);
    }
    return *on;
}

// Lets the evaluator locate the object by taking its address, so any member or element expression
// works as well as a plain name. The result is cut to the 32 bits of the thread's addresses. A
// text without an address records a test failure and gives 0, and the test goes on.
std::uint64_t AddressOf(CGenericThread& thread, const std::string& text) {
    const ValueOrError address = EvaluateExpression(&thread, "&" + text, ExpressionOptions());
    EXPECT_TRUE(address.HasValue()) << text << ": " << address.ErrorText();
    return address.HasValue() ? address.Get().value.to_uint64() & 0xffffffffu : 0;
}

// The value's bytes in the order of the machine that runs the test. The tables take them as
// little-endian, so this relies on a little-endian host: there the 16-bit value -3 gives fd ff.
template <class T>
std::vector<std::uint8_t> HostBytesOf(T value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The length of bytes also serves as the destination's width: it sets how much memory is filled
// beforehand and compared afterwards.
struct AssignmentCase {
    const char* destination;
    const char* source;
    // Empty for a write that succeeds.
    const char* result;
    // The bytes the destination holds afterwards in little-endian order; empty: nothing written.
    std::vector<std::uint8_t> bytes;
};

// The rows pair values at the edge of a range with the next one outside it. A source beginning
// with 0 is checked against the unsigned range of the size, so 0xff fits g_schar while 255 is
// refused. Unsigned destinations take negative numbers as two's complement: -2 in g_ushort is
// 0xfffe. Messages for signed types give the decimal form first, those for unsigned types the
// hexadecimal one. In this fixture g_long and g_ulong are four bytes wide.
const std::vector<AssignmentCase>& AssignmentCases() {
    static const std::vector<AssignmentCase> cases = {
        {"g_char", "65", "", {0x41}},
        {"g_char", "'z'", "", {0x7a}},
        {"g_schar", "-128", "", {0x80}},
        {"g_schar", "127", "", {0x7f}},
        {"g_schar", "0xff", "", {0xff}},
        {"g_schar", "255", "255 (0xFF): Value out of range for a signed char", {}},
        {"g_schar", "-200", "-200 (0xFFFFFFFFFFFFFF38): Value out of range for a signed char", {}},
        {"g_uchar", "255", "", {0xff}},
        {"g_uchar", "-1", "", {0xff}},
        {"g_uchar", " 0x10 ", "", {0x10}},
        {"g_uchar", "300", "0x12C (300): Value out of range for an unsigned char", {}},
        {"g_short", "-32768", "", HostBytesOf<std::int16_t>(-32768)},
        {"g_short", "0xffff", "", {0xff, 0xff}},
        {"g_short", "32768", "32768 (0x8000): Value out of range for a short int", {}},
        {"g_ushort", "65535", "", {0xff, 0xff}},
        {"g_ushort", "-2", "", {0xfe, 0xff}},
        {"g_ushort", "65536", "0x10000 (65536): Value out of range for an unsigned short", {}},
        {"g_int", "-2147483648", "", HostBytesOf<std::int32_t>(-2147483647 - 1)},
        {"g_int", "0xffffffff", "", {0xff, 0xff, 0xff, 0xff}},
        {"g_int", "2147483648", "2147483648 (0x80000000): Value out of range for an int", {}},
        {"g_uint", "4294967295", "", {0xff, 0xff, 0xff, 0xff}},
        {"g_uint", "-1", "", {0xff, 0xff, 0xff, 0xff}},
        {"g_uint",
         "4294967296",
         "0x100000000 (4294967296): Value out of range for an unsigned int",
         {}},
        {"g_long", "-5", "", HostBytesOf<std::int32_t>(-5)},
        {"g_long", "2147483648", "2147483648 (0x80000000): Value out of range for a long", {}},
        {"g_ulong", "0x12345678", "", HostBytesOf<std::uint32_t>(0x12345678)},
        {"g_ulong",
         "0x100000000",
         "0x100000000 (4294967296): Value out of range for an unsigned long/pointer",
         {}},
        {"g_llong", "-9223372036854775807", "", HostBytesOf<std::int64_t>(-9223372036854775807LL)},
        {"g_llong", "0xffffffffffffffff", "", HostBytesOf<std::uint64_t>(~0ull)},
        {"g_ullong", "-1", "", HostBytesOf<std::uint64_t>(~0ull)},
        {"g_ullong", "0x8000000000000000", "", HostBytesOf<std::uint64_t>(1ull << 63)},
        {"g_bool", "3", "", {0x01}},
        {"g_bool", "0", "", {0x00}},
        {"g_float", "1.5", "", HostBytesOf<float>(1.5f)},
        {"g_float", "-0.1", "", HostBytesOf<float>(-0.1f)},
        {"g_float", "7", "", HostBytesOf<float>(7.0f)},
        {"g_double", "1.5", "", HostBytesOf<double>(1.5)},
        {"g_double", "-2.75e10", "", HostBytesOf<double>(-2.75e10)},
        {"g_double", "3", "", HostBytesOf<double>(3.0)},
        {"g_colour", "colour_green", "", HostBytesOf<std::int32_t>(5)},
        {"g_colour", "6", "", HostBytesOf<std::int32_t>(6)},
        {"g_sign", "sign_minus", "", HostBytesOf<std::int32_t>(-1)},
        {"g_pointer", "0x80001000", "", HostBytesOf<std::uint32_t>(0x80001000u)},
        {"g_pointer",
         "0x100000000",
         "0x100000000 (4294967296): Value out of range for an unsigned long/pointer",
         {}},
        {"g_pair.second", "-3", "", HostBytesOf<std::int16_t>(-3)},
        {"g_segment.to.y", "0x7fff", "", HostBytesOf<std::int16_t>(0x7fff)},
        {"g_array[2]", "77", "", HostBytesOf<std::int32_t>(77)},
        {"g_record.flags", "0xa5", "", {0xa5}},
        {"g_pair", "1", "Invalid destination for assignment", {}},
        {"g_array", "1", "Invalid destination for assignment", {}},
        {"1 + 2", "1", "Invalid destination for assignment", {}},
        {"no_such_name", "1", "Invalid destination for assignment", {}},
        {"g_int", "g_pair", "Value has unsuitable type for assignment: g_pair", {}},
        {"g_int", "1 +", "Expression syntax error", {}},
    };
    return cases;
}

TEST(Assignment, EveryKindIsWrittenInTargetOrderOrRefusedWithItsMessage) {
    // Both orders run over the same rows; the expected bytes are written once, in little-endian
    // order, and turned round for the big-endian thread.
    for (const bool bigEndian : {false, true}) {
        expr_test::FixtureThread& fixture = OrderThread(bigEndian);
        ASSERT_TRUE(fixture.loaded);
        for (const AssignmentCase& c : AssignmentCases()) {
            SCOPED_TRACE(std::string(bigEndian ? "be " : "le ") + c.destination + " = " + c.source);
            // AddressOf records a failure for a text that has no address, so such destinations
            // must be kept away from it. The search gives 0 for a text that begins with a blank or
            // with 'n', which already covers no_such_name; a new row beginning with either would
            // also count as not located. Structures and arrays do have an address and stay
            // located, although assigning to them is refused.
            const bool located = std::string(c.destination).find_first_of(" n") != 0 &&
                                 std::string(c.destination) != "1 + 2" &&
                                 std::string(c.destination) != "no_such_name";
            const std::uint64_t at = located ? AddressOf(fixture.thread, c.destination) : 0;
            // A refused row has no bytes to give a width, so one byte at the start of the
            // destination is watched instead.
            const std::size_t width = c.bytes.empty() ? 1 : c.bytes.size();
            // The filler makes both outcomes visible: a refused assignment must leave 0x5a in
            // place, and a successful one must replace it with the expected bytes.
            if (located)
                fixture.comms->PutBytes(at, std::vector<std::uint8_t>(width, 0x5a));
            // Starting from a text that is not empty shows that a refused assignment clears it,
            // rather than merely leaving it alone.
            std::string lastWrite = "stale";
            const std::string result =
                AssignExpression(&fixture.thread, c.destination, c.source, lastWrite);
            // This row's result is a marker, not the exact message: the evaluator's own wording is
            // left open, and only a non-empty error and a cleared last-write text are required.
            if (std::string(c.result) == "Expression syntax error") {
                EXPECT_FALSE(result.empty());
                EXPECT_EQ(lastWrite, "");
                continue;
            }
            EXPECT_EQ(result, c.result);
            if (c.bytes.empty()) {
                EXPECT_EQ(lastWrite, "");
                if (located)
                    EXPECT_EQ(fixture.comms->GetBytes(at, 1), std::vector<std::uint8_t>{0x5a});
                continue;
            }
            std::vector<std::uint8_t> expected = c.bytes;
            // Reversing the whole run is right because each destination written here is a single
            // scalar: 78 56 34 12 becomes 12 34 56 78. A row that stored a structure or several
            // elements would need each part reversed by itself.
            if (bigEndian)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(fixture.comms->GetBytes(at, expected.size()), expected);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The stored value's text is pinned in the next test.
            EXPECT_EQ(lastWrite.rfind("Last write: '", 0), 0u) << lastWrite;
            // The value reads back through the evaluator as written.
            std::string again;
            EXPECT_EQ(AssignExpression(&fixture.thread, c.destination, c.destination, again), "");
            EXPECT_EQ(fixture.comms->GetBytes(at, expected.size()), expected);
            // Assigning the destination to itself sends the value through the same checks and
            // rewriting, so the displayed text must come out the same as well as the bytes.
            EXPECT_EQ(again, lastWrite);
        }
    }
}

// The text describes the value after conversion, not the source as typed: -1 stored in g_uchar
// shows as 255, and an enumerator shows as its number. For g_int, -7 becomes 2^32 - 7, shown as
// fffffff9 without a 0x prefix.
TEST(Assignment, LastWriteIsTheStoredValuesText) {
    expr_test::FixtureThread& fixture = OrderThread(false);
    const struct {
        const char* destination;
        const char* source;
        const char* lastWrite;
    } cases[] = {
        {"g_uchar", "-1", "Last write: '255'"},
        // The rewritten source is a hexadecimal literal: an unsigned one shows in its radix.
        {"g_int", "-7", "Last write: 'fffffff9'"},
        {"g_schar", "0xff", "Last write: '255'"},
        {"g_bool", "3", "Last write: 'true'"},
        {"g_float", "1.5", "Last write: '1.5'"},
        {"g_colour", "colour_blue", "Last write: '6'"},
    };
    for (const auto& c : cases) {
        std::string lastWrite;
        EXPECT_EQ(AssignExpression(&fixture.thread, c.destination, c.source, lastWrite), "")
            << c.destination;
        EXPECT_EQ(lastWrite, c.lastWrite) << c.destination << " = " << c.source;
    }
}

TEST(Assignment, AFailedWriteNamesTheSpaceTheAddressAndTheMemoryLayersText) {
    expr_test::FixtureThread& fixture = OrderThread(false);
    // The address is taken before the failure is switched on, so that it comes from an undisturbed
    // evaluation.
    const std::uint64_t at = AddressOf(fixture.thread, "g_int");
    fixture.comms->Fail("WriteDataBuffer");
    std::string lastWrite;
    const std::string result = AssignExpression(&fixture.thread, "g_int", "1", lastWrite);
    // The fixture is shared with the other tests, so the write call has to work again before this
    // one ends.
    fixture.comms->Heal("WriteDataBuffer");
    char address[16];
    // The message gives the address as 0x and eight lower-case digits. AddressOf has cut it to 32
    // bits, so the text and its terminator take 11 of the 16 bytes.
    std::snprintf(address, sizeof address, "0x%08llx", static_cast<unsigned long long>(at));
    // Only the beginning is compared, because what follows the line break is the memory layer's
    // own text.
    EXPECT_EQ(result.rfind(std::string("Failed to write to 0:") + address + " :\n", 0), 0u)
        << result;
    EXPECT_EQ(lastWrite, "");
}

// No source text is involved here: the caller hands over a ready variant. On the big-endian thread
// 0x01020304 must lie in memory as 1, 2, 3, 4, where host order on a little-endian machine would
// give 4, 3, 2, 1. An unknown name and a structure are refused with the same message.
TEST(Assignment, AssignValueWritesTheVariantAsItStands) {
    expr_test::FixtureThread& fixture = OrderThread(true);
    const std::uint64_t at = AddressOf(fixture.thread, "g_uint");
    EXPECT_EQ(AssignValue(&fixture.thread, "g_uint", variant(std::uint32_t{0x01020304}),
                          ExpressionOptions()),
              "");
    EXPECT_EQ(fixture.comms->GetBytes(at, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(AssignValue(&fixture.thread, "no_such_name", variant(1), ExpressionOptions()),
              "Invalid destination for assignment");
    EXPECT_EQ(AssignValue(&fixture.thread, "g_pair", variant(1), ExpressionOptions()),
              "Invalid destination for assignment");
}

TEST(Assignment, EvaluateToValueFillsTheCallersValueOnlyOnSuccess) {
    expr_test::FixtureThread& fixture = OrderThread(false);
    ExpressionValue value(&fixture.thread);
    // 99 is a marker that none of the evaluations below produces, so finding it afterwards proves
    // that a failed call left the caller's value alone.
    value.value = variant(99);
    EXPECT_NE(EvaluateToValue(&fixture.thread, "1 +", value, 0), "");
    EXPECT_EQ(value.value.to_int64(), 99);
    // With 1 as the last argument even the valid text "1" is refused, and the value must still be
    // untouched.
    EXPECT_NE(EvaluateToValue(&fixture.thread, "1", value, 1), "");
    EXPECT_EQ(value.value.to_int64(), 99);
    EXPECT_EQ(EvaluateToValue(&fixture.thread, "6 * 7", value, 0), "");
    EXPECT_EQ(value.value.to_int64(), 42);
}

// Conversion alone checks no range: 0x123456789 to g_int keeps the low 32 bits, 0x23456789, where
// an assignment would refuse a value too large for its destination. Integer, enumeration, pointer
// and bool destinations come back as unsigned variants of their width, signed ones included.
// Floating destinations come back as raw IEEE bits, so the integer 2 becomes 0x40000000 for
// g_float.
TEST(Assignment, ConvertToTypeGivesTheDestinationsBits) {
    expr_test::FixtureThread& fixture = OrderThread(false);
    const auto value = [&](const char* text) {
        // The result is taken without asking whether there is one, so every text passed in must
        // evaluate.
        return EvaluateExpression(&fixture.thread, text, ExpressionOptions()).Get();
    };
    const struct {
        const char* source;
        const char* destination;
        std::uint32_t kind;
        std::uint32_t width;
        std::uint64_t bits;
    } cases[] = {
        {"-1", "g_uchar", variant::kind_unsigned, 1, 0xff},
        {"-1", "g_short", variant::kind_unsigned, 2, 0xffff},
        {"0x123456789", "g_int", variant::kind_unsigned, 4, 0x23456789},
        {"-2", "g_llong", variant::kind_unsigned, 8, ~1ull},
        {"1.5", "g_float", variant::kind_raw_single, 4, 0x3fc00000},
        {"1.5", "g_double", variant::kind_raw_double, 8, 0x3ff8000000000000ull},
        {"2", "g_float", variant::kind_raw_single, 4, 0x40000000},
        {"7", "g_colour", variant::kind_unsigned, 4, 7},
        {"0x80000010", "g_pointer", variant::kind_unsigned, 4, 0x80000010},
        {"1", "g_bool", variant::kind_unsigned, 1, 1},
    };
    for (const auto& c : cases) {
        const variant bits = ExpressionValue::ConvertToType(value(c.source), value(c.destination));
        EXPECT_EQ(bits.kind(), c.kind) << c.source << " to " << c.destination;
        EXPECT_EQ(bits.width(), c.width) << c.source << " to " << c.destination;
        // The accessor follows the kind so that bit patterns are compared and not numbers: 1.5 as
        // a single must give 0x3fc00000.
        const std::uint64_t raw = bits.kind() == variant::kind_raw_single   ? bits.raw_single_bits()
                                  : bits.kind() == variant::kind_raw_double ? bits.raw_double_bits()
                                                                            : bits.to_uint64();
        EXPECT_EQ(raw, c.bits) << c.source << " to " << c.destination;
    }
    // Kinds without a conversion.
    for (const char* destination : {"g_pair", "g_array"}) {
        // This checks that something is thrown and of which type. The second call below exists to
        // read the message, and would pass silently if nothing were thrown, so the two belong
        // together.
        EXPECT_THROW(ExpressionValue::ConvertToType(value("1"), value(destination)),
                     std::runtime_error);
        try {
            ExpressionValue::ConvertToType(value("1"), value(destination));
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to convert value to required type");
        }
    }
}

// The text is rewritten in place to a literal cut to the destination's width: -5 becomes 0xFB for
// a signed char, and -1 becomes eight F digits for an int. 0.1 for g_float is first rounded to
// single precision and then printed with 16 significant digits, hence 0.1000000014901161, while
// g_double keeps 0.1. A null text marks the row whose literal is an address, known only once the
// fixture is loaded.
TEST(Assignment, SourceTextIsTheDestinationsLiteral) {
    expr_test::FixtureThread& fixture = OrderThread(false);
    const struct {
        const char* destination;
        const char* source;
        const char* text;
    } cases[] = {
        {"g_uchar", "-1", "0xFF"},
        {"g_uchar", " 0x10 ", "0x10"},
        {"g_schar", "0xff", "0xFF"},
        {"g_schar", "-5", "0xFB"},
        {"g_int", "-1", "0xFFFFFFFF"},
        {"g_llong", "-1", "0xFFFFFFFFFFFFFFFF"},
        {"g_bool", "3", "true"},
        {"g_bool", "0", "false"},
        {"g_float", "1.5", "1.5"},
        {"g_float", "0.1", "0.1000000014901161"},
        {"g_double", "0.1", "0.1"},
        {"g_double", "1/3.0", "0.3333333333333333"},
        {"g_colour", "colour_green", "0x5"},
        {"g_sign", "sign_minus", "0xFFFFFFFF"},
        {"g_pointer", "g_array", nullptr},
    };
    for (const auto& c : cases) {
        // The destination is evaluated for its type, which decides how the source is checked and
        // rewritten.
        const ExpressionValue destination =
            EvaluateExpression(&fixture.thread, c.destination, ExpressionOptions()).Get();
        std::string text = c.source;
        const std::string answered = destination.type.AssignmentSourceText(text);
        // The caller's string and the returned one must agree, since the rewriting is delivered
        // both ways.
        EXPECT_EQ(answered, text);
        if (c.text != nullptr)
            EXPECT_EQ(text, c.text) << c.destination << " = " << c.source;
        else
            EXPECT_EQ(text, FormatHexUpper(AddressOf(fixture.thread, "g_array")));
    }
}

// Decimal digits cannot express an infinity, so the literal carries the bits instead. An exponent
// field of all ones with a zero fraction, 0x7ff0000000000000, is positive infinity.
TEST(Assignment, NonFiniteFloatsBecomeTheirBitLiterals) {
    expr_test::FixtureThread& fixture = OrderThread(false);
    const std::uint64_t at = AddressOf(fixture.thread, "g_double");
    // An infinite double in the model's memory as the source.
    fixture.comms->PutBytes(at, HostBytesOf<std::uint64_t>(0x7ff0000000000000ull));
    const ExpressionValue destination =
        EvaluateExpression(&fixture.thread, "g_float", ExpressionOptions()).Get();
    std::string text = "g_double";
    destination.type.AssignmentSourceText(text);
    // The destination is g_float, yet the literal holds the 64 bits of a double, marked by the _d
    // suffix.
    EXPECT_EQ(text, "0x7ff0000000000000_d");
    std::string lastWrite;
    // Storing the infinity back into its own variable shows that the evaluator can read the bit
    // literal that the rewriting produced. Unchanged bytes at the end mean that nothing was lost
    // on the way.
    EXPECT_EQ(AssignExpression(&fixture.thread, "g_double", "g_double", lastWrite), "");
    EXPECT_EQ(fixture.comms->GetBytes(at, 8), HostBytesOf<std::uint64_t>(0x7ff0000000000000ull));
}

TEST(Assignment, SourceCheckFailuresCarryTheirTexts) {
    expr_test::FixtureThread& fixture = OrderThread(false);
    const ExpressionValue destination =
        EvaluateExpression(&fixture.thread, "g_int", ExpressionOptions()).Get();
    std::string text = "g_segment";
    try {
        destination.type.AssignmentSourceText(text);
        // Reached only when no exception came; without it a source that was wrongly accepted would
        // let the test pass.
        ADD_FAILURE() << "a structure source was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Value has unsuitable type for assignment: g_segment");
    }
    // Blanks, a tab and a line ending around the number must all be trimmed before it is
    // evaluated; 12 then comes back as 0xC.
    std::string blank = "  \t12\r\n";
    EXPECT_EQ(destination.type.AssignmentSourceText(blank), "0xC");
}

} // namespace
