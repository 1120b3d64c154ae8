// The display texts of values on a thread holding a fixture program: every kind's text in each
// radix and style, the base sets with their preferred texts, Q formats taken from a radix word
// (every count a 16-bit half can hold), strings read from the thread's memory, and the number
// texts the display is made of.

#include "expr/literals/literal_reading.h"
#include "expr/values/display_text.h"
#include "expr/values/expression_options.h"
#include "expr/values/expression_value.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/numbers/large_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace base_kind;

// Builds the values that the tests below display, each bound to the thread of one loaded fixture
// program, and writes the strings that pointer values refer to into that thread's memory. A test
// takes the object from Shared(), checks that the program loaded, makes a value with one of the
// builders and compares the text that Display gives under a Format.
struct DisplayOnThread : expr_test::FixtureThread {
    DisplayOnThread()
        : FixtureThread(expr_test::FixtureProgram("c_be_dwarf2_O0"), TargetAddress::kind_32) {
        // Reads between 0x9000 and 0xa000 must find no memory: the string test points there to see
        // a bare address.
        comms->unmapped.emplace_back(0x9000, 0xa000);
    }

    ExpressionType Basic(int kind) {
        ExpressionType type(&thread);
        type.SetBasicKind(kind, true);
        return type;
    }
    // The number's own type and the kind are given separately and need not agree; the Q format
    // test pairs them freely, for example a 64-bit number with kUnsignedChar.
    ExpressionValue Of(int kind, const variant& number) {
        ExpressionValue value(&thread);
        value.SetValue(number, Basic(kind));
        return value;
    }
    // The fixture's `enum colour` (RED, GREEN = 5, BLUE): the element type of `palette`.
    ExpressionValue Colour(std::int64_t number) {
        ExpressionType palette(&thread);
        palette.SetFromSymbol(Symbol("palette"));
        ExpressionType element(&thread);
        element.SetFromTypeHandle(palette.ElementOrTargetHandle());
        ExpressionValue value(&thread);
        // The number is not checked against the enumerators, so 3 gives a value without a name,
        // which displays as "3".
        value.SetValue(number, element);
        return value;
    }
    ExpressionValue CharPointer(std::uint64_t address) {
        ExpressionType type = Basic(kChar);
        // Turns the char type into a pointer to it. The address becomes the value itself; nothing
        // is read here, so a test that wants a string must Put one there first.
        type.PointerTo(0);
        ExpressionValue value(&thread);
        value.SetValue(address, type);
        return value;
    }
    void Put(std::uint64_t address, const std::string& text) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        // The terminating zero is not part of the text's range, and a string read needs it to know
        // where to stop.
        bytes.push_back(0);
        comms->PutBytes(address, bytes);
    }
};

// One fixture is built on the first call and kept for the rest of the run, so the program loads
// once. Bytes written with Put therefore stay visible to later tests.
DisplayOnThread& Shared() {
    static DisplayOnThread on;
    return on;
}

ValueFormat Format(std::int32_t radix, std::uint32_t flags, bool strings = false,
                   bool enumValue = true, bool location = false) {
    ValueFormat format;
    // Set may rewrite what it is given: flag 0x40 is stored as the prefix flag 0x02, so 0x60
    // becomes 0x22, and with 0x40 a base set of one base becomes that plain radix.
    format.Set(radix, flags, strings, enumValue, location);
    return format;
}

// The preferred text is written for base sets alone. With any other radix the caller's string
// stays as it was, which the table test relies on.
std::string Display(const ExpressionValue& value, const ValueFormat& format,
                    std::string* preferred = nullptr) {
    return value.ToDisplayString(format, 1, "", "", preferred);
}

// One row of the table test. The value is held as a function because it needs the thread, which is
// passed in when the row runs.
struct DisplayCase {
    const char* what;
    std::function<ExpressionValue(DisplayOnThread&)> value;
    // Holds a plain radix, 0 for the kind's default, a base set with the top bit on, or, when flag
    // 0x10 is given, a Q format word.
    std::int32_t radix;
    // Bits combine: 0x01 adds a "(base n)" suffix, 0x02 a prefix, 0x20 the alternate text in
    // parentheses, and 0x10 reads the radix as a Q format.
    std::uint32_t flags;
    bool showEnumValue;
    std::string text;
    // Checked only for base sets.
    const char* preferred;
};

// Words with the top bit on do not fit a signed 32-bit constant, and brace initialisation rejects
// the narrowing. The cast keeps the bits: 0x8000000C becomes -2147483636.
std::int32_t Radix(std::uint32_t word) {
    return static_cast<std::int32_t>(word);
}

TEST(DisplayText, WorkedExamplesAndEdgeCases) {
    DisplayOnThread& on = Shared();
    ASSERT_TRUE(on.loaded);
    // The returned function outlives this call, so it captures the number by value; a reference
    // would dangle by the time the row runs.
    const auto uint = [](std::uint64_t n) {
        return [n](DisplayOnThread& t) { return t.Of(kUnsignedInt, variant(std::uint32_t(n))); };
    };
    const auto sint = [](std::int64_t n) {
        return [n](DisplayOnThread& t) { return t.Of(kInt, variant(std::int32_t(n))); };
    };
    // Stored as a signed byte, so -1 reads "-1" in decimal but "0xff" in hexadecimal, the pattern
    // of one byte and not of a wider integer.
    const auto chr = [](std::int64_t n) {
        return [n](DisplayOnThread& t) { return t.Of(kChar, variant(std::int8_t(n))); };
    };
    const auto uchar = [](std::uint64_t n) {
        return [n](DisplayOnThread& t) { return t.Of(kUnsignedChar, variant(std::uint8_t(n))); };
    };
    // Takes a whole byte so that rows can hold 2 or 7, which a C++ bool could not carry; such
    // values show their number after "true".
    const auto boolean = [](std::uint64_t n) {
        return [n](DisplayOnThread& t) { return t.Of(kBool, variant(std::uint8_t(n))); };
    };
    const auto single = [](float f) {
        return [f](DisplayOnThread& t) { return t.Of(kFloat, variant(f)); };
    };
    const auto twice = [](double d) {
        return [d](DisplayOnThread& t) { return t.Of(kDouble, variant(d)); };
    };
    const auto colour = [](std::int64_t n) {
        return [n](DisplayOnThread& t) { return t.Colour(n); };
    };
    // Radix 0 means 16 for unsigned int and 10 for int, so uint(255) with 0x22 gives "0xff" and
    // then the alternate "(255)". A base set's low bits choose 2, 8, 10 and 16: 0x8000000C has
    // bits 4 and 8, hence "10 = 0xa". The texts run character, decimal, hexadecimal, octal,
    // binary, whatever the bit order, and the first is the preferred one.
    const std::vector<DisplayCase> cases = {
        // The worked examples.
        {"unsigned default radix", uint(255), 0, 0, true, "ff", nullptr},
        {"unsigned suffix", uint(255), 0, 0x01, true, "ff (base 16)", nullptr},
        {"unsigned prefix", uint(255), 0, 0x02, true, "0xff", nullptr},
        {"unsigned with alternate", uint(255), 0, 0x22, true, "0xff (255)", nullptr},
        {"unsigned zero, prefix not forced", uint(0), 16, 0x02, true, "0", nullptr},
        {"negative int", sint(-5), 10, 0, true, "-5", nullptr},
        {"negative int in hex", sint(-5), 16, 0x02, true, "0xfffffffb", nullptr},
        {"negative int with alternate", sint(-5), 10, 0x22, true, "-5 (0xfffffffb)", nullptr},
        {"char with alternate", chr(65), 10, 0x22, true, "'A' 65 (0x41)", nullptr},
        {"char suffix", chr(65), 10, 0x01, true, "'A' 65 (base 10)", nullptr},
        {"bool 2", boolean(2), 0, 0, true, "true (2)", nullptr},
        {"enumerator name alone", colour(5), 0, 0, false, "GREEN", nullptr},
        {"enumerator with its number", colour(5), 0, 0x22, true, "5 (0x5) 'GREEN'", nullptr},
        {"float", single(1.5f), 0, 0, true, "1.5", nullptr},
        {"float with bits", single(1.5f), 0, 0x20, true, "1.5 (0x3fc00000_f)", nullptr},
        {"double digits", twice(0.1), 0, 0, true, "0.10000000000000001", nullptr},
        {"int base set 10 and 16", sint(10), Radix(0x8000000Cu), 0, true, "10 = 0xa", "10"},
        {"unsigned char every base", uchar(65), Radix(0x8000000Fu), 0, true,
         "'A' = 65 = 0x41 = 0101 = 0b1000001", "'A'"},
        {"float base set", single(1.5f), Radix(0x8000000Cu), 0, true, "1.5 = 0x3fc00000_f", "1.5"},
        // The edge cases.
        {"radix without prefix falls back to suffix", uint(255), 5, 0x02, true, "2010 (base 5)",
         nullptr},
        {"char 0 in hex", chr(0), 16, 0x02, true, "0", nullptr},
        {"char -1 in decimal", chr(-1), 10, 0, true, "-1", nullptr},
        {"char -1 in hex", chr(-1), 16, 0x02, true, "0xff", nullptr},
        {"unsigned char is a number", uchar(65), 0, 0, true, "41", nullptr},
        {"char shows its literal", chr(65), 0, 0, true, "'A' 65", nullptr},
        {"bool 0", boolean(0), 0, 0, true, "false", nullptr},
        {"bool 1", boolean(1), 0, 0x22, true, "true", nullptr},
        {"bool 7", boolean(7), 0, 0, true, "true (7)", nullptr},
        {"enum without enumerator", colour(3), 0, 0, false, "3", nullptr},
        {"enum in hex", colour(6), 16, 0x02, true, "0x6 'BLUE'", nullptr},
        {"float 1.0 in hex, prefix forced", single(1.0f), 16, 0x02, true, "0x3f800000", nullptr},
        {"float 0.0 in hex, prefix forced", single(0.0f), 16, 0x02, true, "0x0", nullptr},
        {"float in hex without style", single(1.0f), 16, 0, true, "3f800000", nullptr},
        {"double in hex", twice(-2.25), 16, 0x02, true, "0xc002000000000000", nullptr},
        {"float suffix style", single(1.5f), 0, 0x01, true, "1.5 (base 10)", nullptr},
        {"octal and binary base set", sint(5), Radix(0x80000003u), 0, true, "05 = 0b101", "05"},
        {"bool under a base set", boolean(0), Radix(0x80000003u), 0, true, "false", ""},
        {"bool under a single-base set", boolean(3), Radix(0x80000008u), 0x02, true, "true (0x3)",
         ""},
        {"negative int base set", sint(-1), Radix(0x8000000Cu), 0, true, "-1 = 0xffffffff", "-1"},
        {"prefix-only flags", uint(10), 16, 0x40, true, "0xa", nullptr},
        {"prefix-only with alternate", uint(10), 16, 0x60, true, "0xa (10)", nullptr},
        {"octal prefix", uint(8), 8, 0x02, true, "010", nullptr},
        {"binary prefix", uint(5), 2, 0x02, true, "0b101", nullptr},
        {"Q format word on an int", sint(0x4000), Radix(0x00000f), 0x11, true, " 0.50000  (Q0.15)",
         nullptr},
        {"Q format around the number", sint(0x4000), Radix(0x00000f), 0x12, true,
         "Q0.15( 0.50000 )", nullptr},
        {"Q format number alone with raw bits", sint(-0x4000), Radix(0x00000f), 0x30, true,
         "-0.50000  (0xffffffffffffc000)", nullptr},
        {"Q format of an unknown style", sint(1), Radix(0x00000f), 0x18, true, "", nullptr},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ExpressionValue value = c.value(on);
        // A marker that no display produces, so that a string left untouched can be told from one
        // set to empty.
        std::string preferred = "unset";
        EXPECT_EQ(Display(value, Format(c.radix, c.flags, false, c.showEnumValue), &preferred),
                  c.text);
        // Null in a row means that the display must not write the preferred text at all; an empty
        // string means that it must write an empty one, as for bool under a base set.
        if (c.preferred != nullptr)
            EXPECT_EQ(preferred, c.preferred);
        else
            EXPECT_EQ(preferred, "unset");
    }
}

TEST(DisplayText, FixedPointTypesShowTheirQFormat) {
    DisplayOnThread& on = Shared();
    ASSERT_TRUE(on.loaded);
    // Q0.15 divides the stored number by 2 to the 15th: 0x4000 is 16384, and 16384 / 32768 is 0.5.
    ExpressionValue fract = on.Of(kFract, variant(std::int16_t(0x4000)));
    int integerBits = -1;
    int fractionBits = -1;
    ASSERT_TRUE(fract.type.FixedFormat(integerBits, fractionBits));
    ASSERT_EQ(fract.type.Size(false), 2);
    ASSERT_EQ(integerBits, 0);
    ASSERT_EQ(fractionBits, 15);
    // A space, 0.50000, two spaces and the format.
    EXPECT_EQ(Display(fract, Format(0, 0)), " 0.50000  (Q0.15)");
    // The raw bits take the type's two bytes here, whereas a Q format word applied to an int shows
    // them sign-extended to 64 bits.
    EXPECT_EQ(Display(fract, Format(0, 0x20)), " 0.50000  (Q0.15) (0x4000)");
    // The lowest pattern, -32768 / 32768 = -1. The minus sign takes the column that a non-negative
    // number fills with a space.
    fract.value = variant(std::int16_t(-0x8000));
    EXPECT_EQ(Display(fract, Format(0, 0)), "-1.00000  (Q0.15)");
    // In a radix the pattern is a number; fixed point takes no base set.
    EXPECT_EQ(Display(fract, Format(16, 0x02)), "0x8000");
    fract.value = variant(std::int16_t(0x4000));
    EXPECT_EQ(Display(fract, Format(16, 0x02)), "0x4000");
    std::string preferred = "unset";
    // Without flag 0x40 the format keeps the base set word, so the display itself has to reduce it
    // to the lone pattern and empty the preferred text.
    EXPECT_EQ(Display(fract, Format(Radix(0x80000008u), 0x02), &preferred), "0x4000");
    EXPECT_EQ(preferred, "");
}

// A script's radix word may hold any counts: each half up to 65535 bits. Every one is shown
// with defined shifts (the sanitizers check) and a bounded text.
TEST(DisplayText, QFormatsOfEveryCountAreDefined) {
    DisplayOnThread& on = Shared();
    ASSERT_TRUE(on.loaded);
    // The counts sit on and beside the widths 8, 16, 32, 64 and 128, where a shift by the
    // operand's full width or more would be undefined, and around 32768, where the half's top bit
    // turns on.
    const std::vector<std::uint32_t> counts = {0,   1,     7,     8,     15,    16,   31,
                                               32,  33,    62,    63,    64,    65,   127,
                                               128, 32767, 32768, 40000, 65534, 65535};
    const std::vector<variant> values = {variant(std::int32_t(-1)), variant(std::int32_t(0)),
                                         variant(std::uint64_t(0x8000000000000000ull)),
                                         variant(std::int64_t(0x7fffffffffffffffll)),
                                         variant(std::uint8_t(0x80))};
    const std::vector<int> kinds = {kInt, kUnsignedLongLong, kLongLong, kUnsignedChar, kFract};
    for (int kind : kinds) {
        for (const variant& number : values) {
            const ExpressionValue value = on.Of(kind, number);
            for (std::uint32_t integer : counts) {
                for (std::uint32_t fraction : counts) {
                    // The integer count is the high half and the fraction count the low half:
                    // Q1.15 is 0x0001000F. From an integer count of 32768 the word turns negative
                    // when cast to the signed radix.
                    const std::uint32_t word = (integer << 16) | fraction;
                    SCOPED_TRACE(::testing::Message()
                                 << "kind " << kind << " Q" << integer << "." << fraction);
                    // All of these contain 0x10, which makes the word a Q format. The low bits
                    // choose the number alone, the format after it or the format around it, and
                    // 0x20 adds the raw bits.
                    for (std::uint32_t flags : {0x10u, 0x11u, 0x12u, 0x30u, 0x31u}) {
                        const std::string text =
                            Display(value, Format(static_cast<std::int32_t>(word), flags));
                        // An assertion ends the test at its first failure; the loops make 50,000
                        // texts, and a single fault could otherwise be reported for thousands of
                        // them.
                        ASSERT_FALSE(text.empty());
                        // A number of at most 14 characters' width and 10 decimals: huge
                        // values print their digits, never an unbounded text.
                        ASSERT_LT(text.size(), 400u) << text;
                    }
                }
            }
        }
    }
    // Q0.0 and integer counts with the top bit take the type's whole width as fraction.
    const ExpressionValue half = on.Of(kInt, variant(std::int32_t(0x40000000)));
    // With 31 fraction bits, 0x40000000 is 2^30 / 2^31 = 0.5. Ten decimals are printed here,
    // against five for the 15 fraction bits of Q0.15.
    EXPECT_EQ(Display(half, Format(0, 0x11)), " 0.5000000000  (Q0.31)");
    // The integer half is 0xC000, with its top bit on, so the fraction count of 3 in the low half
    // is ignored too.
    EXPECT_EQ(Display(half, Format(static_cast<std::int32_t>(0xC0000000u | 3), 0x11)),
              " 0.5000000000  (Q0.31)");
    const ExpressionValue big = on.Of(kUnsignedLongLong, variant(~std::uint64_t{0}));
    // The word is Q64.0, so nothing is scaled. The value is 2^64 - 1, but the text ends in 6
    // because the nearest double is 2^64.
    EXPECT_EQ(Display(big, Format(static_cast<std::int32_t>(0x00400000u), 0x10)),
              " 18446744073709551616.0");
}

TEST(DisplayText, SpecialFloatingValues) {
    DisplayOnThread& on = Shared();
    ASSERT_TRUE(on.loaded);
    // Whether a NaN's kind is named depends on the processor family, so the expected text is
    // chosen from the fixture's own family.
    const bool nanKind = FamilyShowsNanKind(static_cast<int>(on.thread.GetProcessorFamily()));
    // Built from raw bits because the exact pattern is compared: the exponent is all ones and the
    // top fraction bit marks a quiet NaN.
    ExpressionValue nan = on.Of(kFloat, variant::from_raw_single(0x7fc00000u));
    EXPECT_EQ(Display(nan, Format(0, 0)),
              std::string(nanKind ? "qnan" : "nan") + " (0x7fc00000_f)");
    // Infinities and NaNs show their bits even with no flags, while 1.5 needs 0x20 for that.
    EXPECT_EQ(Display(on.Of(kFloat, variant::from_raw_single(0xff800000u)), Format(0, 0)),
              "-inf (0xff800000_f)");
    EXPECT_EQ(
        Display(on.Of(kDouble, variant(std::numeric_limits<double>::infinity())), Format(0, 0)),
        "inf (0x7ff0000000000000_d)");
    // Under a base set the bits are not appended.
    EXPECT_EQ(Display(on.Of(kDouble, variant(std::numeric_limits<double>::infinity())),
                      Format(Radix(0x8000000Cu), 0)),
              "inf = 0x7ff0000000000000_d");
}

TEST(DisplayText, KindsWithoutANumber) {
    DisplayOnThread& on = Shared();
    ASSERT_TRUE(on.loaded);
    for (int kind : {kUnknown, kVoid, kComplexFloat, kVariadic, kPointerToMember}) {
        SCOPED_TRACE(kind);
        ExpressionValue value(&on.thread);
        ExpressionType type(&on.thread, kind);
        // A number is set on purpose: these kinds must hide it, under a plain radix as well as
        // under a base set with the alternate flag.
        value.SetValue(std::uint64_t(1), type);
        EXPECT_EQ(Display(value, Format(0, 0)), "<...>");
        EXPECT_EQ(Display(value, Format(Radix(0x8000000Fu), 0x22)), "<...>");
    }
    // An array without its address, an implicit pointer, and structures with and without their
    // location.
    ExpressionType grid(&on.thread);
    grid.SetFromSymbol(on.Symbol("grid"));
    ASSERT_TRUE(grid.IsArray());
    ExpressionValue array(&on.thread);
    array.SetValue(std::uint64_t(0x1000), grid);
    EXPECT_EQ(Display(array, Format(0, 0)), "[...]");
    // The same number is now taken as the array's address, so it can be shown; before, the display
    // had nothing to print for the array.
    array.valueIsAddress = true;
    EXPECT_EQ(Display(array, Format(0, 0x02)), "0x1000");
    ExpressionValue implicit = on.CharPointer(0x1000);
    // The flag wins over the number: the address 0x1000 is still in the value but must not appear.
    implicit.implicitPointer = true;
    EXPECT_EQ(Display(implicit, Format(0, 0)), "< implicit pointer >");
    ExpressionType shared(&on.thread);
    shared.SetFromSymbol(on.Symbol("status"));
    ASSERT_TRUE(shared.IsStruct());
    ExpressionValue structure(&on.thread);
    structure.SetValue(std::uint64_t(0x80001230), shared);
    // Asking for the location is not enough while the value is not marked as an address.
    EXPECT_EQ(Display(structure, Format(0, 0, false, true, true)), "{...}");
    // The location needs both this mark and the format's location setting; the next two checks
    // turn on first one and then both.
    structure.valueIsAddress = true;
    EXPECT_EQ(Display(structure, Format(0, 0)), "{...}");
    EXPECT_EQ(Display(structure, Format(0, 0, false, true, true)), "{@0x80001230}");
    // With the alternate flag the members are listed; without an expression text none of them
    // can be evaluated.
    std::string members;
    // Names are padded to 16 columns, "ready" with 11 spaces. A name longer than 16 would wrap the
    // unsigned subtraction and make the string constructor throw.
    for (const char* name : {"ready", "mode", "level", "wide"})
        members +=
            "  " + std::string(name) + std::string(16 - std::strlen(name), ' ') + " : ???  \n";
    // The listing ends with the address although the format does not ask for the location, and
    // shows it in hexadecimal although the radix is 10.
    EXPECT_EQ(Display(structure, Format(10, 0x20)), "\n{\n" + members + "} @ 0x80001230");
}

TEST(DisplayText, StringsOfCharacterPointers) {
    DisplayOnThread& on = Shared();
    ASSERT_TRUE(on.loaded);
    // Longer than the 100 characters that are shown, so the text ends with dots after the closing
    // quote.
    on.Put(0x1000, std::string(150, 'x'));
    // Covers each form of escape: a named one for the tab, a backslash before both quote marks and
    // the backslash itself, and a hexadecimal code for the unprintable 7.
    on.Put(0x3000, "tab\there \"quoted\" \\ 'a'\x07");
    const ValueFormat strings = Format(0, 0x02, true);
    EXPECT_EQ(Display(on.CharPointer(0x1000), strings),
              "0x1000 \"" + std::string(100, 'x') + "\"...");
    EXPECT_EQ(Display(on.CharPointer(0x3000), strings),
              "0x3000 \"tab\\there \\\"quoted\\\" \\\\ \\'a\\'\\x07\"");
    // The same pointer without the strings setting shows its address alone.
    EXPECT_EQ(Display(on.CharPointer(0x3000), Format(0, 0x02)), "0x3000");
    // A null pointer has no string, and like other zeros it takes no prefix.
    EXPECT_EQ(Display(on.CharPointer(0), strings), "0");
    // Lies in the unmapped range: the failed read leaves the address alone, with neither quotes
    // nor an error text.
    EXPECT_EQ(Display(on.CharPointer(0x9000), strings), "0x9000");
    // A pointer in a Q format shows its address.
    EXPECT_EQ(Display(on.CharPointer(0x1000), Format(0x0f, 0x11)), "0x1000");
}

TEST(DisplayText, LargeIntegers) {
    DisplayOnThread& on = Shared();
    ASSERT_TRUE(on.loaded);
    // The sign argument fills the words above the given one, so all 128 bits are ones, which is
    // -1.
    ExpressionValue minusOne = on.Of(kInt128, variant(zel::int128(true, 0xffffffffu)));
    ASSERT_EQ(minusOne.type.Size(false), 16);
    EXPECT_EQ(Display(minusOne, Format(16, 0x02)), "0x" + std::string(32, 'f'));
    EXPECT_EQ(Display(minusOne, Format(10, 0x22)), "-1 (0x" + std::string(32, 'f') + ")");
    ExpressionValue one = on.Of(kUInt128, variant(zel::uint128(false, 1)));
    // Unlike narrower integers, 128-bit values keep their leading zeros in binary, octal and
    // hexadecimal; decimal drops them.
    EXPECT_EQ(Display(one, Format(2, 0)), std::string(127, '0') + "1");
    // 128 bits need 43 octal digits, here 42 zeros and the 1, and the first "0" is the prefix.
    EXPECT_EQ(Display(one, Format(8, 0x02)), "0" + std::string(42, '0') + "1");
    EXPECT_EQ(Display(one, Format(10, 0)), "1");
    // A base set naming all four bases still gives a single hexadecimal text for this width.
    EXPECT_EQ(Display(one, Format(Radix(0x8000000Fu), 0)), std::string(31, '0') + "1");
    zel::uint128 top;
    // Word 0 is the most significant, so this is 2^127. As a signed number the same bits are
    // -2^127, whose magnitude has no positive signed counterpart.
    top.set_word(0, 0x80000000u);
    EXPECT_EQ(Display(on.Of(kUInt128, variant(top)), Format(10, 0)),
              "170141183460469231731687303715884105728");
    EXPECT_EQ(Display(on.Of(kInt128, variant(zel::int128(top))), Format(10, 0)),
              "-170141183460469231731687303715884105728");
}

TEST(DisplayText, NumberTexts) {
    // The last argument is the least number of digits. The prefix passed in is used only when flag
    // 0x02 asks for it, and its characters do not count towards the width, as the next check
    // shows.
    EXPECT_EQ(FormatUnsignedDigits(0xff, 0, 16, "0x", 8), "000000ff");
    EXPECT_EQ(FormatUnsignedDigits(0xff, 0x02, 16, "0x", 4), "0x00ff");
    // With both style flags set the suffix wins and the prefix is dropped.
    EXPECT_EQ(FormatUnsignedDigits(0xff, 0x03, 16, "0x", 0), "ff (base 16)");
    // Padding stops at 64 digits, one for each bit of the number, however large the width asked
    // for.
    EXPECT_EQ(FormatUnsignedDigits(1, 0, 2, "", 200), std::string(63, '0') + "1");
    // The number travels as an unsigned pattern. This one is the edge case, since its magnitude
    // does not fit a signed 64-bit integer.
    EXPECT_EQ(FormatSignedDigits(static_cast<std::uint64_t>(INT64_MIN), 0, 10, ""),
              "-9223372036854775808");
    EXPECT_EQ(FormatSignedDigits(static_cast<std::uint64_t>(-2), 0x01, 10, ""), "-2 (base 10)");
    // The alternate text has its own pattern, 0xfe, so that a one-byte -2 does not show as sixteen
    // hexadecimal digits.
    EXPECT_EQ(FormatSignedWithAlternate(static_cast<std::uint64_t>(-2), 0xfe, 0x02, 10, "", true,
                                        16, "0x"),
              "-2 (0xfe)");
    // The alternate is left out when its radix equals the main one. AlternateRadix(8) is 8, so
    // octal numbers never get one this way.
    EXPECT_EQ(FormatUnsignedWithAlternate(7, 0x02, 8, "0", true, 8, "0"), "07");
    // Decimal reads the code as a signed byte, the other radices as its 8-bit pattern: 0x80 is
    // -128 or octal 200.
    EXPECT_EQ(CharCodeDigits(0x80, 10), "-128");
    EXPECT_EQ(CharCodeDigits(0x80, 8), "200");
    EXPECT_EQ(FormatCharCode(0x80, 0x01, 16, ""), "80 (base 16)");
    EXPECT_EQ(AlternateRadix(16), 10);
    EXPECT_EQ(AlternateRadix(10), 16);
    EXPECT_EQ(AlternateRadix(8), 8);
    EXPECT_TRUE(IsBaseSetRadix(Radix(0x80000001u)));
    // The top bit alone marks a base set; with the next bit on as well the word is something else.
    EXPECT_FALSE(IsBaseSetRadix(Radix(0xC0000001u)));
    EXPECT_FALSE(IsBaseSetRadix(16));
    // Pairs of a set's low bits and the base expected: a single known bit gives its base, while
    // any combination gives 0 for no single base.
    const std::vector<std::pair<std::uint32_t, std::int32_t>> codes = {
        {1, 2}, {2, 8}, {4, 10}, {8, 16}, {3, 0}, {5, 0}, {6, 0}, {7, 0}, {9, 0}, {0x3fffffff, 0}};
    for (const auto& code : codes)
        EXPECT_EQ(SingleBaseOfSet(Radix(0x80000000u | code.first)), code.second) << code.first;
    // A register's bits: hexadecimal padded to its type's bytes, the prefix forced.
    DisplayOnThread& on = Shared();
    ASSERT_TRUE(on.loaded);
    // Only the type of this value matters below: it holds 0, yet the texts are those of the number
    // passed beside it.
    const ExpressionValue word = on.Of(kUnsignedInt, variant(std::uint32_t(0)));
    // Radix 0 means hexadecimal here, with two digits for each of the type's four bytes. Zero
    // keeps its prefix, unlike in the display text, where it is plain "0".
    EXPECT_EQ(FormatSizedValue(word, 0, 0, 0x02), "0x00000000");
    EXPECT_EQ(FormatSizedValue(word, 0x12, 10, 0x02), "18");
    // 18 is 3 * 5 + 3, hence "33". Base 5 has no prefix, so the suffix stands in for it.
    EXPECT_EQ(FormatSizedValue(word, 0x12, 5, 0x02), "33 (base 5)");
}

} // namespace
