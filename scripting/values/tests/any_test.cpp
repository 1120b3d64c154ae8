/*
 * Checks how Any values are built, typed, converted, compared, indexed and written to a stream.
 * Most tests are tables: a row holds a value and the results expected of it, and a loop runs the
 * row through the conversions inside a SCOPED_TRACE that names it when it fails. Integer edge
 * cases take their expected results from a Python script instead of a table. Exact error messages
 * are compared through error_text, which gives "<no exception>" when nothing was thrown. Two small
 * helpers turn a value into its binary form and back for the stream tests.
 */
#include "scripting/values/any.h"

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/variant.h"
#include "foundation/tests/support/python_script.h"
#include "scripting/values/lang_support.h"
#include "scripting/values/script_error.h"

#include "scripting/values/tests/support/error_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::Complex;
using Scripting::InvalidArgError;
using Scripting::InvalidConversion;
using Scripting::LargeInt;
using Scripting::LargeUnsigned;

using values_test::error_text;

// Copies the bytes into a new blob on each call, so two calls with the same text give two separate
// payloads. The equality test depends on this: blobs are equal there only when they share a
// payload.
Any blob_of(const std::string& bytes) {
    return Any(Scripting::Blob::copy_of(bytes.data(), bytes.size()));
}

// One row of the native kinds test: a value, the type word it must carry, the text of that word
// and the text of the value itself.
struct MadeValue {
    Any value;
    std::uint32_t type;
    std::string type_text;
    std::string text;
};

// Pins the type words as numbers, because they are also written into the binary form and a changed
// word would alter stored data. The rows show how words relate: 0x20204 and 0x28204 are the
// unsigned and signed 4-byte integers, and 0x64202 is the list whose elements are the unsigned
// 2-byte integers of word 0x20202.
TEST(AnyTest, EveryNativeKindHasItsTypeWordTypeTextAndValueText) {
    const std::map<std::string, std::string> strings{{"b", "2"}, {"a", "1"}};
    const std::map<std::string, Any> values{{"k", Any(5)}};
    const MadeValue cases[] = {
        {Any(), 0, "Native empty", ""},
        {Any(true), 0x10101, "Native bool", "true"},
        {Any(false), 0x10101, "Native bool", "false"},
        {Any(std::uint8_t{200}), 0x20201, "Native unsigned integer (1 bytes)", "200"},
        {Any(std::uint16_t{65535}), 0x20202, "Native unsigned integer (2 bytes)", "65535"},
        {Any(4000000000u), 0x20204, "Native unsigned integer (4 bytes)", "4000000000"},
        {Any(std::uint64_t{18446744073709551615u}), 0x20208, "Native unsigned integer (8 bytes)",
         "18446744073709551615"},
        {Any(std::int8_t{-128}), 0x28201, "Native integer (1 bytes)", "-128"},
        {Any(std::int16_t{-2}), 0x28202, "Native integer (2 bytes)", "-2"},
        {Any(-7), 0x28204, "Native integer (4 bytes)", "-7"},
        {Any(std::int64_t{-9223372036854775807 - 1}), 0x28208, "Native integer (8 bytes)",
         "-9223372036854775808"},
        {Any(1LL), 0x28208, "Native integer (8 bytes)", "1"},
        {Any(LargeInt(-1)), 0x28210, "Native integer (16 bytes)", "-1"},
        {Any(LargeUnsigned::filled(true)), 0x20210, "Native unsigned integer (16 bytes)",
         "340282366920938463463374607431768211455"},
        {Any(0.5f), 0x38304, "Native float (4 bytes)", "0.5"},
        {Any(0.1), 0x38308, "Native float (8 bytes)", "0.1"},
        {Any(Complex(1.5, -2)), 0x48410, "Native complex (16 bytes)", "(1.5,-2)"},
        {Any("text"), 0x50500, "Native std::string", "text"},
        {Any(std::string("a\0b", 3)), 0x50500, "Native std::string", std::string("a\0b", 3)},
        {Any(std::vector<std::uint16_t>{1, 2, 3}), 0x64202,
         "Native list or array type unsigned integer (2 bytes)", "(1, 2, 3)"},
        {Any(std::vector<std::int32_t>{-1}), 0x6c204, "Native list or array type integer (4 bytes)",
         "(-1)"},
        {Any(std::vector<double>{}), 0x6c308, "Native list or array type float (8 bytes)", "()"},
        {Any(std::vector<Complex>{{0, 1}}), 0x6c410, "Native list or array type complex (16 bytes)",
         "((0,1))"},
        {Any(std::vector<std::string>{"x", "y"}), 0x64500, "Native list or array type std::string",
         "(x, y)"},
        {Any(std::vector<Any>{Any(1), Any("a"), Any(std::vector<std::uint8_t>{9})}), 0x64700,
         "Native list or array type object", "(1, a, (9))"},
        {blob_of("abc"), 0x80000, "Native unknown object", "{Native unknown object}"},
        {Any(strings), 0x94500, "Native unknown object", "{Native unknown object}"},
        {Any(values), 0x94501, "Native unknown object", "{Native unknown object}"},
    };
    for (const MadeValue& c : cases) {
        SCOPED_TRACE(c.type_text + " " + c.text);
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(Scripting::type_text(c.value.type()), c.type_text);
        // which() is streamed rather than compared, so this covers its insertion operator, which
        // must print the same words as type_text does for the raw type word.
        std::ostringstream inserted;
        inserted << c.value.which();
        EXPECT_EQ(inserted.str(), c.type_text);
        EXPECT_EQ(Scripting::to_text(c.value), c.text);
        EXPECT_EQ(c.value.lang(), &Scripting::Native::instance());
        // A copy shares the payload and is equal to the original.
        const Any copy(c.value);
        // Comparing payload addresses proves that the copy shares the storage; equality alone
        // would also hold for a deep copy.
        EXPECT_EQ(copy.payload().get(), c.value.payload().get());
        EXPECT_TRUE(copy == c.value);
    }
}

// Feeds bare type words to type_text, so languages can be covered without any of their values. The
// leading digit picks the language and the rest reads as for native values: 0x10101 is "Native
// bool" and 0x310101 is "Perl bool". Words with an unlisted kind, such as 0xA0000, must still give
// a text.
TEST(AnyTest, TypeTextNamesEveryLanguageAndElementKind) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x164700, "Java list or array type object"},
        {0x270000, "Octave object"},
        {0x310101, "Perl bool"},
        {0x470000, "Python object"},
        {0x580000, "Ruby unknown object"},
        {0x650500, "Tcl std::string"},
        {0x738308, "JavaScript float (8 bytes)"},
        {0x848410, "COM complex (16 bytes)"},
        {0x928204, "Script integer (4 bytes)"},
        {0xF00000, "Script empty"},
        {0x64101, "Native list or array type bool"},
        {0x6c304, "Native list or array type float (4 bytes)"},
        {0x66900, "Native list or array type unknown"},
        {0xA0000, "Native unknown object"},
        {0xF0000, "Native unknown object"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scripting::type_text(c.first), c.second) << std::hex << c.first;
    }
}

// A name belongs to the variable that receives a value, not to the value: scripts must see the
// destination's parameter name in an error even after the content was replaced. Both messages
// below therefore say 'destination' although the list came from 'source'.
TEST(AnyTest, AssignmentTakesTheValueAndKeepsTheDestinationName) {
    Any target(1, "destination");
    const Any source(std::vector<std::uint8_t>{1, 2}, "source");
    target = source;
    EXPECT_EQ(target.type(), source.type());
    EXPECT_EQ(target.payload().get(), source.payload().get());
    EXPECT_EQ(target.name(), "destination");
    // The list has length 2, so index 5 fails. Index failures end in "in argument", whereas
    // conversion failures end in "in parameter"; the two wordings are checked as they stand.
    EXPECT_EQ(error_text([&] { target.get_element(5); }),
              "get_element() : Index value 5 out of range for list length 2 in argument "
              "'destination'");
    EXPECT_EQ(error_text([&] { target.to_double(); }),
              "Conversion to float : can't convert from Native list or array type unsigned "
              "integer (1 bytes) in parameter 'destination'");
    // Copies share the payload: a change through one is seen through the other.
    source.set_element(0, Any(7));
    EXPECT_EQ(target.get_element(0).to_unsigned(), 7u);
}

// Integers at every edge of the 8- to 128-bit ladders, checked against Python's integers: the
// decimal text of both readings, the low 64 bits in both readings, and the double.
TEST(AnyTest, IntegersAtEveryLadderEdgeConvertAsPythonSays) {
    // Prints one line per value: its 128-bit pattern as 32 hex digits, the signed and unsigned
    // readings, the low 64 bits in both readings, and the signed reading as a float. For -1 that
    // is 32 digits f, -1, 2^128-1, 18446744073709551615, -1 and -1.0. Values with no 128-bit
    // pattern, such as 2^128 or -2^127-1, are skipped.
    const char* const script = R"PY(
edges = set()
for bits in (7, 8, 15, 16, 31, 32, 63, 64, 127, 128):
    for v in (2**bits - 1, 2**bits, 2**bits + 1, -2**bits, -2**bits + 1, -2**bits - 1):
        edges.add(v)
edges.update((0, 1, -1, 2**100, 12345678901234567890123456789))
for v in sorted(edges):
    u = v % 2**128
    if not (-2**127 <= v < 2**128):
        continue
    s = u - 2**128 if u >= 2**127 else u
    low = u % 2**64
    slow = low - 2**64 if low >= 2**63 else low
    print('%032x %d %d %d %d %r' % (u, s, u, low, slow, float(s)))
)PY";
    std::istringstream lines(test_support::run_python(script));
    std::string hex, signed_text, unsigned_text;
    std::uint64_t low = 0;
    std::int64_t signed_low = 0;
    double as_double = 0;
    int count = 0;
    // Extraction order must match the print statement of the script. The loop ends at the first
    // field that does not parse, which is why the number of rows is checked afterwards.
    while (lines >> hex >> signed_text >> unsigned_text >> low >> signed_low >> as_double) {
        SCOPED_TRACE(signed_text);
        LargeUnsigned::word_array words{};
        for (std::size_t i = 0; i < 4; ++i) {
            // The hex text starts with the highest digits, so words[0] receives the top 32 bits.
            // For 2^64 the four words are 0, 1, 0, 0.
            words[i] = static_cast<std::uint32_t>(std::stoul(hex.substr(8 * i, 8), nullptr, 16));
        }
        const Any s(LargeInt::from_words(words), "s");
        const Any u(LargeUnsigned::from_words(words), "u");
        EXPECT_EQ(Scripting::to_text(s), signed_text);
        EXPECT_EQ(Scripting::to_text(u), unsigned_text);
        EXPECT_EQ(s.to_string(), signed_text);
        // The signed and the unsigned value have the same bits, so every conversion that only
        // looks at the bits must agree for both. Only the text and the double depend on the
        // reading.
        for (const Any* v : {&s, &u}) {
            EXPECT_EQ(v->to_unsigned(), low);
            EXPECT_EQ(v->ToInteger(), signed_low);
            EXPECT_EQ(v->to_large_unsigned().words(), words);
            // Compares against 32 zero digits, so a value such as 2^100, whose low 64 bits are all
            // zero, must still be true.
            EXPECT_EQ(v->to_bool(), hex != std::string(32, '0'));
        }
        // Only the signed value is compared, since the script prints the float of the signed
        // reading.
        EXPECT_DOUBLE_EQ(s.to_double(), as_double);
        // The text of each reading parses back to the same value.
        EXPECT_EQ(Any(signed_text).to_large_int(), s.to_large_int());
        EXPECT_EQ(Any(unsigned_text).to_large_unsigned(), u.to_large_unsigned());
        // The narrowest integer record that reproduces the value.
        const integer_variant record = Scripting::AnyToIntegerVariant(s);
        // The record may be narrower than 16 bytes, so widening it again must extend the sign
        // correctly: -1 has to come back as -1 and not as 255.
        EXPECT_EQ(record.to_large_signed(), s.to_large_int());
        const integer_variant unsigned_record = Scripting::AnyToIntegerVariant(u);
        EXPECT_EQ(unsigned_record.to_large_unsigned(), u.to_large_unsigned());
        ++count;
    }
    // Guards against a script that printed nothing or a loop that stopped early. The script yields
    // 59 values: 54 of the 60 power-of-two neighbours fit in 128 bits, and five more are added by
    // hand.
    EXPECT_GT(count, 55);
    // Beyond 128 bits no integer reading exists: the 128-bit conversions pass the parser's
    // refusal on, the 64-bit ones refuse the floating value the text reads as.
    for (const char* beyond :
         {"340282366920938463463374607431768211456", "-340282366920938463463374607431768211457"}) {
        SCOPED_TRACE(beyond);
        // The two texts are 2^128, the first value above the unsigned range, and -(2^128+1). The
        // error type here is the parser's own, not InvalidConversion.
        EXPECT_THROW(Any(beyond).to_large_unsigned(), zel::large_int_error);
        EXPECT_THROW(Any(beyond).to_large_int(), zel::large_int_error);
        EXPECT_THROW(Any(beyond).to_unsigned(), InvalidConversion);
    }
}

// The accepted range runs from -2^63 up to but not including 2^64, and both 64-bit conversions
// share it. A result beyond the signed range keeps its bits, so 2^63 reads as the smallest signed
// number and 18446744073709549568, which is 2^64-2048, reads as -2048. The rows just outside are
// the neighbouring doubles: 2^64 itself and -(2^63+2048).
TEST(AnyTest, FloatsConvertToIntegersTowardZeroAndRefuseWhatHasNoSixtyFourBitValue) {
    struct Case {
        double value;
        bool fits;
        std::int64_t as_integer;
        std::uint64_t as_unsigned;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.9, true, 2, 2},
        {-2.9, true, -2, 0xFFFFFFFFFFFFFFFEu},
        {0.0, true, 0, 0},
        {-9223372036854775808.0, true, std::numeric_limits<std::int64_t>::min(),
         0x8000000000000000u},
        {9223372036854775808.0, true, std::numeric_limits<std::int64_t>::min(),
         0x8000000000000000u},
        {1e19, true, static_cast<std::int64_t>(10000000000000000000u), 10000000000000000000u},
        {18446744073709549568.0, true, -2048, 18446744073709549568u},
        {18446744073709551616.0, false, 0, 0},
        {-9223372036854777856.0, false, 0, 0},
        {1e300, false, 0, 0},
        {inf, false, 0, 0},
        {-inf, false, 0, 0},
        {nan, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        for (const Any& v : {Any(c.value, "f"), Any(static_cast<float>(c.value), "f")}) {
            // The row is also tried as a float, but only when the float holds the same number.
            // 2^64-2048 would round up to 2^64 and change from fitting to not fitting. NaN needs
            // its own test because it is unequal to itself.
            const bool exact_float =
                std::isnan(c.value) || static_cast<double>(static_cast<float>(c.value)) == c.value;
            if (v.type() == Scripting::any_float && !exact_float) {
                continue;
            }
            if (c.fits) {
                EXPECT_EQ(v.ToInteger(), c.as_integer);
                EXPECT_EQ(v.to_unsigned(), c.as_unsigned);
                EXPECT_EQ(v.to_large_unsigned(), LargeUnsigned(c.as_unsigned));
            } else {
                EXPECT_THROW(v.ToInteger(), InvalidConversion);
                EXPECT_THROW(v.to_unsigned(), InvalidConversion);
                EXPECT_THROW(v.to_large_int(), InvalidConversion);
                EXPECT_THROW(v.to_large_unsigned(), InvalidConversion);
                EXPECT_THROW(Scripting::AnyToIntegerVariant(v), InvalidConversion);
                // The text of a text value takes the same path after the integer parser.
                std::ostringstream text;
                // Seventeen digits bring a double back exactly. With the default six, 2^64 would
                // be written as 1.84467e+19, which lies below 2^64 and would convert instead of
                // being refused.
                text.precision(17);
                text << c.value;
                // NaN and the infinities are left out because their printed words are not numbers
                // in digits; this step is about finite numbers that are too large.
                if (!std::isnan(c.value) && !std::isinf(c.value)) {
                    EXPECT_THROW(Any(text.str()).ToInteger(), InvalidConversion);
                }
            }
        }
    }
    // Values from 2^63 keep their magnitude as 128-bit signed numbers.
    EXPECT_EQ(Any(1e19).to_large_int(), LargeInt(10000000000000000000u));
    EXPECT_EQ(Any(-2.9).to_large_int(), LargeInt(-2));
    EXPECT_EQ(error_text([] { Any(std::nan(""), "x").ToInteger(); }),
              "Conversion to integer : nan is outside the 64-bit range in parameter 'x'");
}

// The columns are the results of five conversions of one text, and they can differ. "017" is 15 as
// an integer, since the integer parser takes the leading zero as octal, but 17 as a double. "1e3"
// is refused by that parser and then read as a floating number, giving 1000. "-2.5" truncates to
// -2, whose unsigned form is 2^64-2. "(1,2)" has a complex reading only.
TEST(AnyTest, TextsConvertByTheParserThenByStreamExtraction) {
    struct Case {
        const char* text;
        const char* as_bool;
        const char* as_integer;
        const char* as_unsigned;
        const char* as_double;
        const char* as_complex;
    };
    // A null pointer in a column means that the conversion must throw; an empty string could not
    // serve, as it would look like an expected text.
    const char* const fails = nullptr;
    const Case cases[] = {
        {"TRUE", "true", fails, fails, fails, fails},
        {"False", "false", fails, fails, fails, fails},
        {"", "false", fails, fails, fails, fails},
        {"0x10", "true", "16", "16", "16", "(16,0)"},
        {" 0X10 ", "true", "16", "16", "16", "(16,0)"},
        {"0.0", "false", "0", "0", "0", "(0,0)"},
        {"  1e3\t", "true", "1000", "1000", "1000", "(1000,0)"},
        {"-1", "true", "-1", "18446744073709551615", "-1", "(-1,0)"},
        {"+7", "true", "7", "7", "7", "(7,0)"},
        {"0b101", "true", "5", "5", "5", "(5,0)"},
        {"017", "true", "15", "15", "17", "(17,0)"},
        // A number is the whole text: what starts with one is no number.
        {"1 +", fails, fails, fails, fails, fails},
        {"  1e3xyz", fails, fails, fails, fails, fails},
        {"12abc", fails, fails, fails, fails, fails},
        {"2.5.1", fails, fails, fails, fails, fails},
        {"0x1g", fails, fails, fails, fails, fails},
        {"1 2", fails, fails, fails, fails, fails},
        {"(1,2) 3", fails, fails, fails, fails, fails},
        {"truex", fails, fails, fails, fails, fails},
        {"-2.5", "true", "-2", "18446744073709551614", "-2.5", "(-2.5,0)"},
        {"(1,2)", fails, fails, fails, fails, "(1,2)"},
        {"abc", fails, fails, fails, fails, fails},
        {"340282366920938463463374607431768211456", "true", fails, fails, "3.40282e+38",
         "(3.40282e+38,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Any v(c.text, "arg");
        // Runs one conversion and compares either its printed result or its failure. The target
        // name must be the words used in the message, so it is "double" for to_double on a text,
        // although other kinds are refused with "Conversion to float".
        const auto check = [&](const char* expected, const char* target, auto convert) {
            // This compares pointers, not characters, and works because the failing columns hold
            // the null pointer itself.
            if (expected == fails) {
                try {
                    convert();
                    // Reached only when the conversion returned normally; without it a missing
                    // exception would pass unnoticed.
                    ADD_FAILURE() << target << " converted";
                } catch (const InvalidConversion& e) {
                    const std::string message = e.what();
                    // Searching backwards from position 0 can match only at the start, so this is
                    // a prefix test. The remainder of the message differs from row to row and is
                    // not compared.
                    EXPECT_EQ(message.rfind(std::string("Conversion to ") + target + " : ", 0), 0u)
                        << message;
                    EXPECT_EQ(e.argument_name(), "arg");
                }
            } else {
                std::ostringstream text;
                // boolalpha makes a bool print as true or false, as the table has it. The default
                // six digits explain 3.40282e+38 for 2^128.
                text << std::boolalpha << convert();
                EXPECT_EQ(text.str(), expected) << target;
            }
        };
        check(c.as_bool, "bool", [&] { return v.to_bool(); });
        check(c.as_integer, "integer", [&] { return v.ToInteger(); });
        check(c.as_unsigned, "unsigned integer", [&] { return v.to_unsigned(); });
        check(c.as_double, "double", [&] { return v.to_double(); });
        check(c.as_complex, "complex", [&] { return v.to_complex(); });
    }
    // Spells out full messages once: the text is quoted as given, even when empty, and the
    // parameter part is missing when the value has no name.
    EXPECT_EQ(error_text([] { Any("abc", "flag").to_bool(); }),
              "Conversion to bool : Failed to convert from 'abc' in parameter 'flag'");
    EXPECT_EQ(error_text([] { Any("").ToInteger(); }),
              "Conversion to integer : Failed to convert from ''");
    EXPECT_EQ(error_text([] { Any("1 +", "count").ToInteger(); }),
              "Conversion to integer : Failed to convert from '1 +' in parameter 'count'");
    // The 128-bit conversions take the whole text through the parser and pass its failure on.
    EXPECT_EQ(Any("-0x80000000000000000000000000000000").to_large_int(), LargeInt(1) << 127);
    // The same text gives 1000 through ToInteger; the 128-bit conversions do not fall back to
    // reading a floating number.
    EXPECT_THROW(Any("1e3").to_large_int(), zel::large_int_error);
}

TEST(AnyTest, FloatsForNarrowIntegersMustFitThem) {
    // A float, or a text read as one, becomes an integer of a width only when its truncated value
    // lies in [-2^(bits-1), 2^bits); integers keep their low bits whatever their size.
    struct Case {
        Any value;
        unsigned bits;
        bool fits;
        // The complete 64-bit result, not one cut to the width. The width only decides whether a
        // float is accepted: -2147483648.0 in 32 bits comes back with its sign extended as
        // 0xFFFFFFFF80000000, and the integer 0x1FFFFFFFF comes back whole.
        std::uint64_t as_unsigned;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {Any(4294967295.9, "n"), 32, true, 0xFFFFFFFFu},
        {Any(4294967296.0, "n"), 32, false, 0},
        {Any(5e9, "n"), 32, false, 0},
        {Any("5e9", "n"), 32, false, 0},
        {Any(-2147483648.0, "n"), 32, true, 0xFFFFFFFF80000000u},
        {Any(-2147483649.0, "n"), 32, false, 0},
        {Any(nan, "n"), 32, false, 0},
        {Any(255.5, "n"), 8, true, 255},
        {Any(256.0, "n"), 8, false, 0},
        {Any(-129.0, "n"), 8, false, 0},
        {Any(65535.0f, "n"), 16, true, 65535},
        {Any(65536.0f, "n"), 16, false, 0},
        {Any(std::uint64_t{0x1FFFFFFFFu}, "n"), 32, true, 0x1FFFFFFFFu},
        {Any("0x1FFFFFFFF", "n"), 32, true, 0x1FFFFFFFFu},
    };
    // Truncation comes before the range check, so 4294967295.9 still fits 32 bits while
    // 4294967296.0 does not. In 8 bits the range is -128 to 255, which lets 255.5 in and keeps
    // -129 and 256 out.
    for (const Case& c : cases) {
        SCOPED_TRACE(to_text(c.value) + " in " + std::to_string(c.bits) + " bits");
        if (c.fits) {
            EXPECT_EQ(c.value.to_unsigned(c.bits), c.as_unsigned);
            // The signed result is cast so that one expected column serves both conversions, which
            // must return the same bits.
            EXPECT_EQ(static_cast<std::uint64_t>(c.value.ToInteger(c.bits)), c.as_unsigned);
        } else {
            EXPECT_THROW(c.value.to_unsigned(c.bits), InvalidConversion);
            EXPECT_THROW(c.value.ToInteger(c.bits), InvalidConversion);
        }
    }
    EXPECT_EQ(error_text([] { Any::ToUInt32(Any(5e9, "count")); }),
              "Conversion to unsigned integer : 5e+09 is outside the 32-bit range in parameter "
              "'count'");
    // -1 is inside the allowed range, and its low 32 bits are all ones.
    EXPECT_EQ(Any::ToUInt32(Any(-1.0)), 0xFFFFFFFFu);

    // Typed lists convert their float elements by the element's width.
    const Any doubles(std::vector<double>{1.0, 300.0, 1e10}, "values");
    EXPECT_EQ(Any(std::vector<double>{1.0, 255.0}).ToUInt8Vector(),
              (std::vector<std::uint8_t>{1, 255}));
    // 200 passes because the range for 8 bits reaches up to 255 even for a signed target; its byte
    // then reads as 200-256, that is -56.
    EXPECT_EQ(Any(std::vector<double>{-128.0, 200.0}).ToInt8Vector(),
              (std::vector<std::int8_t>{-128, -56}));
    // One element out of range refuses the entire list. 300 is too large for 8 bits, and 1e10 is
    // too large for 16 and for 32, while all three elements fit 64 bits.
    EXPECT_THROW(doubles.ToUInt8Vector(), InvalidConversion);
    EXPECT_THROW(doubles.ToInt16Vector(), InvalidConversion);
    EXPECT_THROW(doubles.ToUInt32Vector(), InvalidConversion);
    EXPECT_EQ(doubles.ToUInt64Vector(), (std::vector<std::uint64_t>{1, 300, 10000000000u}));
    // A float element holds any double of its range, and infinities; a finite double beyond it
    // has no float.
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity has a float of its own and passes, unlike a finite number that is too large for
    // one.
    EXPECT_EQ(Any(std::vector<double>{0.5, -inf}).ToFloatVector(),
              (std::vector<float>{0.5f, -std::numeric_limits<float>::infinity()}));
    EXPECT_EQ(error_text([] { Any(std::vector<double>{1e300}, "v").ToFloatVector(); }),
              "Conversion to float : 1e+300 is outside the float range in parameter 'v'");
    // The message names the first element that fails, 300 and not 1e10, and uses the name of the
    // list, since the elements are not parameters themselves.
    EXPECT_EQ(error_text([&] { doubles.ToUInt8Vector(); }),
              "Conversion to unsigned integer : 300 is outside the 8-bit range in parameter "
              "'values'");
}

// Every refused kind must be named by its type text, so that a script writer can see what was
// passed. The first row is the exception: a list converts to bool, and its text is compared apart
// from the others.
TEST(AnyTest, KindsWithoutAConversionNameTheirTypeText) {
    const Any list(std::vector<std::int8_t>{1}, "p");
    const Any blob = blob_of("xy");
    const std::pair<std::string, std::string> cases[] = {
        {error_text([&] { list.to_bool(); }), ""},
        {error_text([&] { blob.to_bool(); }),
         "Conversion to bool : Can't convert from Native unknown object"},
        {error_text([&] { list.ToInteger(); }),
         "Conversion to integer : can't convert from Native list or array type integer (1 bytes) "
         "in parameter 'p'"},
        {error_text([&] { list.to_unsigned(); }),
         "Conversion to unsigned integer : can't convert from Native list or array type integer "
         "(1 bytes) in parameter 'p'"},
        {error_text([&] { Any(Complex(1, 1)).to_double(); }),
         "Conversion to float : can't convert from Native complex (16 bytes)"},
        {error_text([&] { blob.to_complex(); }),
         "Conversion to complex : can't convert from Native unknown object"},
        {error_text([&] { Any(3).to_blob(); }),
         "Conversion to blob : can't convert from Native integer (4 bytes)"},
        {error_text([&] { Any(Complex(1, 1)).to_large_int(); }),
         "Conversion to integer : can't convert from Native complex (16 bytes)"},
        {error_text([&] { Any().to_large_unsigned(); }),
         "Conversion to unsigned integer : can't convert from Native empty"},
    };
    EXPECT_EQ(cases[0].first, "<no exception>"); // a non-empty list is true
    // Starts at 1 because row 0 was checked above and its second text is only a filler.
    for (std::size_t i = 1; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].first, cases[i].second);
    }
}

// Truth follows the content: zero numbers, the empty value and empty lists are false. A list
// holding a single 0 is true because only its length counts, NaN is true because it is not equal
// to zero, and a complex number is true when either part is nonzero.
TEST(AnyTest, BoolFollowsTheValueOfEveryKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<Any, bool> cases[] = {
        {Any(), false},
        {Any(0), false},
        {Any(LargeUnsigned(1) << 100), true},
        {Any(0.0), false},
        {Any(nan), true},
        {Any(Complex(0, 0)), false},
        {Any(Complex(0, 2)), true},
        {Any(Complex(nan, 0)), true},
        {Any(std::vector<std::uint8_t>{}), false},
        {Any(std::vector<std::uint8_t>{0}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.first.to_bool(), c.second) << Scripting::type_text(c.first.type());
    }
}

// Size and indexing do not always agree. A text has size 1, as one value, yet its bytes can be
// read by index, so "hey" accepts 0 to 2. A scalar also has size 1 in effect: index 0 gives the
// scalar and index 1 is refused as not a list.
TEST(AnyTest, ElementAccessChecksKindAndIndex) {
    const Any list(std::vector<std::int32_t>{10, 20, 30}, "values");
    const Any text("hey", "word");
    const Any scalar(5, "n");
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(text.size(), 1u);
    EXPECT_EQ(Any().size(), 0u);
    EXPECT_EQ(list.get_element(2).type(), Scripting::any_int32);
    EXPECT_EQ(list.get_element(2).ToInteger(), 30);
    // The list is called "values" but an element read from it has no name, so a later error about
    // the element does not blame the list.
    EXPECT_EQ(list.get_element(2).name(), "");
    EXPECT_EQ(text.get_element(1).type(), Scripting::any_uint8);
    // A byte of a text comes out as an unsigned 8-bit number, not as a one-letter text.
    EXPECT_EQ(text.get_element(1).to_unsigned(), static_cast<std::uint64_t>('e'));
    EXPECT_EQ(scalar.get_element(0).ToInteger(), 5);

    EXPECT_EQ(error_text([&] { list.get_element(-1); }),
              "get_element() : Index value -1 out of range for list length 3 in argument 'values'");
    EXPECT_EQ(error_text([&] { text.get_element(3); }),
              "get_element() : Index value 3 out of range for string length 3 in argument 'word'");
    EXPECT_EQ(error_text([&] { scalar.get_element(1); }),
              "get_element() : Attempt to index object that is not a list in parameter 'n'");
    EXPECT_EQ(error_text([&] { list.set_element(3, Any(1)); }),
              "set_element() : Index value 3 out of range for list length 3 in argument 'values'");
    // A text can be read by index but not written: index 0 is valid here and the refusal concerns
    // the kind of value.
    EXPECT_EQ(error_text([&] { text.set_element(0, Any(1)); }),
              "set_element() : Strings are immutable sequences in parameter 'word'");
    EXPECT_EQ(error_text([&] { scalar.set_element(0, Any(1)); }),
              "set_element() : Attempt to index object that is not a list in parameter 'n'");
    // The two failures have different classes. A bad index on a list is std::out_of_range, while
    // indexing something that is not a list is InvalidArgError; callers that catch only one will
    // miss the other.
    EXPECT_THROW(list.get_element(-1), std::out_of_range);
    EXPECT_THROW(scalar.get_element(1), InvalidArgError);
    // A failed access leaves the value as it was.
    EXPECT_EQ(Scripting::to_text(list), "(10, 20, 30)");

    EXPECT_EQ(error_text([&] { list.items(); }),
              "Cannot get items from a non-mapping type in parameter 'values'");
    // Operations meant for objects of a script language, tried on a native list. Asking for a
    // method simply answers no, whereas calling raises an error, attribute access raises
    // NoScriptSupport, and the thread guard is null.
    EXPECT_FALSE(list.has_method("f", "()V"));
    EXPECT_EQ(error_text([&] { list.call_object(Any()); }),
              "call_object : on a non callable type in parameter 'values'");
    EXPECT_EQ(error_text([&] { list.call_method("f", Any()); }),
              "call_method : must be used on an object in parameter 'values'");
    EXPECT_THROW(list.get_attribute("a"), Scripting::NoScriptSupport);
    EXPECT_EQ(list.thread_guard(), nullptr);
}

// The pairs are given as b, a and must come out as a, b, because std::map sorts its keys. Text
// values come out as string values.
TEST(AnyTest, ItemsOfMappingsComeInKeyOrder) {
    const Any strings(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}});
    const auto items = strings.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first.to_string(), "a");
    EXPECT_EQ(items[0].second.type(), Scripting::any_string);
    EXPECT_EQ(items[1].second.to_string(), "2");
    const Any values(std::map<std::string, Any>{{"k", Any(5, "kept")}});
    const auto value_items = values.items();
    ASSERT_EQ(value_items.size(), 1u);
    EXPECT_EQ(value_items[0].second.ToInteger(), 5);
    // A value stored in a map keeps the name it had before, so taking items does not rename it.
    EXPECT_EQ(value_items[0].second.name(), "kept");
}

// Equality converts between kinds, and the rows mark its limits. A signed 128-bit -1 equals the
// largest unsigned 64-bit number, as their low 64 bits agree. Lists compare element by element
// with the same conversions, so 1, 2 equals 1, "2", but a list is unequal to a scalar and to a
// list of another length. The empty value equals another empty one and not 0.
TEST(AnyTest, EqualityConvertsBetweenKinds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Any shared_blob = blob_of("ab");
    // One NaN value placed on both sides of a row: the copies share a payload and so compare
    // equal, while two NaN values made separately do not.
    const Any nan_value(nan);
    struct Case {
        Any a;
        Any b;
        bool equal;
    };
    const Case cases[] = {
        {Any(LargeInt(-1)), Any(std::uint64_t{0xFFFFFFFFFFFFFFFFu}), true},
        {Any(1), Any(true), true},
        {Any(2), Any(true), false},
        {Any(2), Any(2.0), true},
        {Any(2), Any(2.5), false},
        {Any(2.5), Any("2.5"), true},
        {Any("7"), Any(7), true},
        {Any("x"), Any(7), false},
        {Any(nan), Any(nan), false},
        {nan_value, nan_value, true},
        {Any(Complex(1, 2)), Any(Complex(1, 2)), true},
        {Any(Complex(1, 0)), Any(1), false}, // an integer has no complex reading
        {Any(1), Any(Complex(1, 0)), false},
        {Any(std::vector<std::uint16_t>{1, 2}), Any(std::vector<std::uint16_t>{1, 2}), true},
        {Any(std::vector<std::uint16_t>{1, 2}), Any(std::vector<std::uint16_t>{1, 3}), false},
        {Any(std::vector<std::uint16_t>{1, 2}), Any(std::vector<std::int64_t>{1, 2}), true},
        {Any(std::vector<std::uint16_t>{1, 2}), Any(std::vector<Any>{Any(1), Any("2")}), true},
        {Any(std::vector<std::uint16_t>{1}), Any(std::vector<std::uint16_t>{1, 2}), false},
        {Any(std::vector<double>{0.5}), Any(std::vector<double>{0.5}), true},
        {Any(std::vector<std::string>{"a"}), Any(std::vector<std::string>{"a"}), true},
        {Any(std::vector<std::uint8_t>{5}), Any(5), false},
        {Any(5), Any(std::vector<std::uint8_t>{5}), false},
        {shared_blob, shared_blob, true},
        {blob_of("ab"), blob_of("ab"), false},
        {Any(), Any(), true},
        {Any(), Any(0), false},
        {Any(std::vector<Any>{Any(1)}), Any(std::vector<Any>{Any(1)}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Scripting::to_text(c.a) + " vs " + Scripting::to_text(c.b));
        EXPECT_EQ(c.a == c.b, c.equal);
        // The inequality operator is checked on its own so that it cannot drift away from the
        // equality operator.
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

// Covers the conversions that lose nothing or share storage, along with the static helpers that
// other code calls by function name.
TEST(AnyTest, ConversionsToTextAndBlob) {
    EXPECT_EQ(Any(42).to_string(), "42");
    EXPECT_EQ(Any(std::vector<std::string>{"a", "b"}).to_string(), "(a, b)");
    // The text has a zero byte in the middle, so this fails if any step measures its length as a C
    // string.
    const Scripting::Blob from_text = Any(std::string("a\0b", 3)).to_blob();
    EXPECT_EQ(std::string(from_text.begin(), from_text.end()), std::string("a\0b", 3));
    const Any blob = blob_of("xyz");
    // Equal addresses show that reading a blob back hands out the same buffer and does not copy
    // the bytes.
    EXPECT_EQ(blob.to_blob().data.get(), blob.payload_as<Scripting::Blob>().data.get());
    EXPECT_EQ(Any::ToString(Any("fast")), "fast");
    EXPECT_EQ(Any::ToString(Any(3)), "3");
    // An integer is narrowed by keeping its low 32 bits, so 0x100000005 becomes 5. A float of that
    // size would be refused instead.
    EXPECT_EQ(Any::ToUInt32(Any(std::uint64_t{0x100000005})), 5u);
    EXPECT_EQ(Any::ToUInt64(Any("12")), 12u);
    EXPECT_DOUBLE_EQ(Any::ToDouble(Any(3)), 3.0);
    EXPECT_TRUE(Any::ToBool(Any::FromBool(true)));
    EXPECT_EQ(Any::FromInt32(-3).type(), Scripting::any_int32);
    EXPECT_EQ(Any::FromUInt8(3).type(), Scripting::any_uint8);
    EXPECT_EQ(Any::FromUInt16(3).type(), Scripting::any_uint16);
    EXPECT_EQ(Any::FromUInt32(3).type(), Scripting::any_uint32);
    EXPECT_EQ(Any::FromUInt64(3, "n").name(), "n");
    EXPECT_EQ(Any::FromUInt128(LargeUnsigned(3)).type(), Scripting::any_uint128);
    // A native value is its own native form.
    const Any list(std::vector<std::uint8_t>{1});
    EXPECT_EQ(list.to_native().payload().get(), list.payload().get());
}

// Going in, a record keeps its own width and signedness, and an empty record becomes the empty
// value. Coming back, the width is chosen anew from the number, so a round trip may change it: a
// 64-bit -128 returns as one signed byte.
TEST(AnyTest, NumericRecordsBecomeValuesOfTheirWidth) {
    struct Case {
        Any value;
        std::uint32_t type;
        std::string text;
    };
    const Case cases[] = {
        {Scripting::AnyFromVariant(variant()), 0, ""},
        {Scripting::AnyFromVariant(variant(std::uint8_t{7})), 0x20201, "7"},
        {Scripting::AnyFromVariant(variant(std::int16_t{-7})), 0x28202, "-7"},
        {Scripting::AnyFromVariant(variant(std::uint32_t{7})), 0x20204, "7"},
        {Scripting::AnyFromVariant(variant(std::int64_t{-7})), 0x28208, "-7"},
        {Scripting::AnyFromVariant(variant(LargeUnsigned(1) << 100)), 0x20210,
         "1267650600228229401496703205376"},
        {Scripting::AnyFromVariant(variant(LargeInt(-5))), 0x28210, "-5"},
        {Scripting::AnyFromVariant(variant(0.25f)), 0x38304, "0.25"},
        {Scripting::AnyFromVariant(variant(0.25)), 0x38308, "0.25"},
        {Scripting::AnyFromVariant(variant::from_raw_single(0x3e800000u)), 0x38304, "0.25"},
        {Scripting::AnyFromIntegerVariant(integer_variant()), 0, ""},
        {Scripting::AnyFromIntegerVariant(integer_variant(std::int8_t{-1})), 0x28201, "-1"},
        {Scripting::AnyFromIntegerVariant(integer_variant(std::uint64_t{9})), 0x20208, "9"},
        {Scripting::AnyFromIntegerVariant(integer_variant(LargeInt(-9))), 0x28210, "-9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.type(), c.type) << c.text;
        EXPECT_EQ(Scripting::to_text(c.value), c.text);
    }
    // The record back: the narrowest width whose extension gives the value.
    struct Back {
        Any value;
        std::uint32_t kind;
        std::uint32_t width;
    };
    // Widths step through 1, 2, 4, 8 and 16 bytes. -129 no longer fits one signed byte and takes
    // two; 65536 needs 17 bits and takes four; 2^64 takes sixteen. A float is truncated first, so
    // -2.5 is stored as -2 in one byte, and the text "300" becomes an unsigned number of two
    // bytes.
    const Back backs[] = {
        {Any(std::int64_t{-128}), integer_variant::kind_signed, 1},
        {Any(std::int64_t{-129}), integer_variant::kind_signed, 2},
        {Any(std::uint64_t{255}), integer_variant::kind_unsigned, 1},
        {Any(std::uint64_t{65536}), integer_variant::kind_unsigned, 4},
        {Any(std::uint64_t{1} << 40), integer_variant::kind_unsigned, 8},
        {Any(LargeUnsigned(1) << 64), integer_variant::kind_unsigned, 16},
        {Any(-2.5), integer_variant::kind_signed, 1},
        {Any(true), integer_variant::kind_unsigned, 1},
        {Any("300"), integer_variant::kind_unsigned, 2},
    };
    for (const Back& b : backs) {
        const integer_variant record = Scripting::AnyToIntegerVariant(b.value);
        EXPECT_EQ(record.kind(), b.kind) << Scripting::to_text(b.value);
        EXPECT_EQ(record.width(), b.width) << Scripting::to_text(b.value);
    }
}

// The binary form of one value as a string, so that tests can compare it byte for byte.
std::string written(const Any& value) {
    std::ostringstream stream;
    Scripting::write_binary(stream, value);
    return stream.str();
}

// Reads one value from the bytes. When a flag is passed it receives the stream's failure state
// after the read, which is how the tests tell malformed input from input that ended too soon.
Any read_from(const std::string& bytes, bool* failed = nullptr) {
    std::istringstream stream(bytes);
    const Any value = Scripting::read_binary(stream);
    if (failed) {
        *failed = stream.fail();
    }
    return value;
}

// A value must survive writing and reading with the same type word and content. The rows include
// zero and 0xff bytes inside a text, empty texts and lists, and a list that holds another list,
// because each of these takes its own route through lengths and counts.
TEST(AnyTest, BinaryFormRoundTripsEveryValueWithPayload) {
    const Any cases[] = {
        Any(true),
        Any(std::uint8_t{0xAB}),
        Any(std::int16_t{-2}),
        Any(0xDEADBEEFu),
        Any(std::int64_t{-9223372036854775807 - 1}),
        Any(LargeUnsigned::filled(true) - LargeUnsigned(5)),
        Any(LargeInt(-12345)),
        Any(1.5f),
        Any(-0.1),
        Any(Complex(1, -2)),
        Any(std::string("bytes\0\xff", 7)),
        Any(""),
        Any(std::vector<std::uint8_t>{1, 2, 255}),
        Any(std::vector<std::int64_t>{-1, 5}),
        Any(std::vector<float>{0.5f}),
        Any(std::vector<Complex>{{1, 1}}),
        Any(std::vector<std::string>{"a", ""}),
        Any(std::vector<Any>{Any(1), Any("x"), Any(std::vector<std::uint16_t>{7})}),
        Any(std::vector<double>{}),
    };
    for (const Any& value : cases) {
        SCOPED_TRACE(Scripting::type_text(value.type()) + " " + Scripting::to_text(value));
        const std::string bytes = written(value);
        // Starts as true so that the check below also proves that the helper stored a result.
        bool failed = true;
        const Any back = read_from(bytes, &failed);
        EXPECT_FALSE(failed);
        EXPECT_EQ(back.type(), value.type());
        EXPECT_TRUE(back == value);
        EXPECT_EQ(back.name(), "");
        // Writing the value again must reproduce the bytes, which catches differences that
        // equality would hide by converting between kinds.
        EXPECT_EQ(written(back), bytes);
    }
    // Two values in one stream follow each other.
    std::stringstream stream;
    // Two values share a stream here to show that reading takes exactly the bytes of one value;
    // reading one byte too many or too few would spoil the second.
    Scripting::write_binary(stream, Any(std::vector<std::uint8_t>{9}));
    Scripting::write_binary(stream, Any("next"));
    EXPECT_EQ(Scripting::to_text(Scripting::read_binary(stream)), "(9)");
    EXPECT_EQ(Scripting::to_text(Scripting::read_binary(stream)), "next");
}

// Fixes the layout byte for byte. The integer takes 9 bytes: the marker '1', the word 0x28204 as
// 04 82 02 00, then 04 03 02 01. A text has a 4-byte length before its bytes. A list has a 4-byte
// count, and each element follows as a full value with its own marker and word. The empty value
// and a blob are only 5 bytes, so the content of a blob is not written. Explicit lengths are
// needed because the literals contain zero bytes.
TEST(AnyTest, BinaryFormLayoutIsMarkerTypeWordAndLittleEndianPayload) {
    const std::pair<Any, std::string> cases[] = {
        {Any(0x01020304), std::string("1\x04\x82\x02\x00\x04\x03\x02\x01", 9)},
        {Any("ab"), std::string("1\x00\x05\x05\x00\x02\x00\x00\x00"
                                "ab",
                                11)},
        {Any(std::vector<std::uint8_t>{7}), std::string("1\x01\x42\x06\x00\x01\x00\x00\x00"
                                                        "1\x01\x02\x02\x00\x07",
                                                        15)},
        {Any(), std::string("1\x00\x00\x00\x00", 5)},
        {Any(Scripting::Blob::copy_of("xy", 2)), std::string("1\x00\x00\x08\x00", 5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.first), c.second) << Scripting::type_text(c.first.type());
    }
}

// Both kinds of bad input give the empty value, and the stream state tells them apart. Bytes that
// are present but make no sense, such as a wrong marker or a 3-byte integer, leave the stream
// good; input that ends before the value does sets its failure state. A length or count of
// 0xffffffff with little or nothing behind it belongs to the second kind.
TEST(AnyTest, BinaryFormRefusesMalformedAndTruncatedInput) {
    struct Case {
        const char* what;
        std::string bytes;
        bool stream_fails;
    };
    const Case cases[] = {
        {"marker", std::string("2\x04\x82\x02\x00\x01\x00\x00\x00", 9), false},
        {"integer size 3", std::string("1\x03\x82\x02\x00\x01\x02\x03", 8), false},
        {"float size 2", std::string("1\x02\x83\x03\x00\x01\x02", 7), false},
        {"bool size 2", std::string("1\x02\x01\x01\x00\x01\x00", 7), false},
        {"object kind", std::string("1\x00\x00\x07\x00", 5), false},
        {"list of an unknown element", std::string("1\x00\x69\x06\x00\x00\x00\x00\x00", 9), false},
        {"list element that its type cannot hold",
         std::string("1\x04\x42\x06\x00\x01\x00\x00\x00"
                     "1\x00\x05\x05\x00\x01\x00\x00\x00x",
                     19),
         false},
        {"empty stream", std::string(), true},
        {"truncated type word", std::string("1\x04\x82", 3), true},
        {"truncated integer", std::string("1\x08\x82\x02\x00\x01\x02", 7), true},
        {"text longer than the stream",
         std::string("1\x00\x05\x05\x00\xff\xff\xff\xff"
                     "abc",
                     12),
         true},
        {"list count beyond the stream", std::string("1\x00\x47\x06\x00\xff\xff\xff\xff", 9), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = false;
        const Any value = read_from(c.bytes, &failed);
        EXPECT_EQ(value.type(), Scripting::any_empty);
        EXPECT_EQ(failed, c.stream_fails);
    }
    // Lists nested deeper than any value needs are refused instead of exhausting the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        // Nine bytes that open a list of one element, so each repetition puts the next list inside
        // the previous one, 100000 levels deep.
        deep += std::string("1\x00\x47\x06\x00\x01\x00\x00\x00", 9);
    }
    bool failed = false;
    EXPECT_EQ(read_from(deep, &failed).type(), Scripting::any_empty);
    EXPECT_TRUE(failed);
    std::string shallow;
    // Ten levels are within the limit. The empty value added after them closes the innermost list,
    // and since it prints as nothing, the text is ten opening and ten closing brackets.
    for (int i = 0; i < 10; ++i) {
        shallow += std::string("1\x00\x47\x06\x00\x01\x00\x00\x00", 9);
    }
    shallow += std::string("1\x00\x00\x00\x00", 5);
    EXPECT_EQ(Scripting::to_text(read_from(shallow)), "(((((((((())))))))))");
}

} // namespace

// Each named builder must set the type word, the name and the native language support. The second
// half follows the ownership of a list shared with its caller.
TEST(AnyTest, BuildersWriteTheirTypeWordAndCopiesShareOnePayload) {
    const std::vector<std::pair<Any, std::uint32_t>> built = {
        {Any::FromInt8(-1, "n"), 0x28201},
        {Any::FromInt16(-1, "n"), 0x28202},
        {Any::FromInt64(-1, "n"), 0x28208},
        {Any::FromInt128(LargeInt(-1), "n"), 0x28210},
        {Any::FromFloat(1.5f, "n"), 0x38304},
        {Any::FromDouble(1.5, "n"), 0x38308},
        {Any::FromComplex(Complex(1, 2), "n"), 0x48410},
        {Any::FromString("s", "n"), 0x50500},
        {Any::FromCString("s", "n"), 0x50500},
        {Any::FromInt8Vector({1}, "n"), 0x6C201},
        {Any::FromInt16Vector({1}, "n"), 0x6C202},
        {Any::FromInt32Vector({1}, "n"), 0x6C204},
        {Any::FromInt64Vector({1}, "n"), 0x6C208},
        {Any::FromFloatVector({1}, "n"), 0x6C304},
        {Any::FromDoubleVector({1}, "n"), 0x6C308},
        {Any::FromSingle(Any(7), "n"), 0x64700},
    };
    for (const auto& [value, type] : built) {
        EXPECT_EQ(value.type(), type) << std::hex << type;
        EXPECT_EQ(value.name(), "n");
        EXPECT_EQ(value.lang(), &Scripting::Native::instance());
    }
    // FromSingle wraps its argument in a list of one, so the 7 is found at index 0.
    EXPECT_EQ(Any::FromSingle(Any(7)).get_element(0).ToInteger(), 7);

    // A shared list holds the caller's vector; every copy holds the same payload.
    auto texts = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
    {
        const Any list = Any::SharedList(texts, "names");
        EXPECT_EQ(list.type(), 0x64500u);
        const Any copy = list;
        const Any another = copy;
        // The payload is the caller's own vector, not a copy of it.
        EXPECT_EQ(copy.payload().get(), texts.get());
        // Four owners: the test's pointer and the three values list, copy and another. Each value
        // adds exactly one count.
        EXPECT_EQ(texts.use_count(), 4);
        // The caller can still change the vector after handing it over, and every value that
        // shares it sees the third element.
        texts->push_back("c");
        EXPECT_EQ(another.ToStringVector(), (std::vector<std::string>{"a", "b", "c"}));
    }
    // The values ended with the block, so only the test's own pointer is left; a higher count
    // would mean a leaked reference.
    EXPECT_EQ(texts.use_count(), 1);
    auto values = std::make_shared<std::vector<Any>>(std::vector<Any>{Any(1), Any("x")});
    const Any list = Any::SharedList(values);
    // A vector of Any gets the word for mixed lists, 0x64700, where the vector of strings above
    // got 0x64500.
    EXPECT_EQ(list.type(), 0x64700u);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.get_element(1).to_string(), "x");
}
