// The context's formatted texts (breakpoint log texts): a format and its argument expressions,
// evaluated on a target's thread whose program file is a DWARF fixture, against the text
// Python's % operator makes of the same values; malformed texts with their message and place.

#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/python_script.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

const STPIDCore kFormatCore(xq_test::kTestProbe, 0, 1);
constexpr std::uint64_t kHello = 0x80003000;
constexpr std::uint64_t kWorld = 0x80003100;
constexpr std::uint64_t kCode = 0x80004000;

class FormatTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        comms->PutBytes(kHello, {'h', 'e', 'l', 'l', 'o', 0});
        comms->PutBytes(kWorld, {'w', 'o', 'r', 'l', 'd', ' ', 'w', 'i', 'd', 'e', 0});
        // addiu sp,sp,-24 on a little-endian core.
        comms->PutBytes(kCode, {0xe8, 0xff, 0xbd, 0x27});
        // The program's types (char for the string arguments' casts).
        bool loaded = false;
        expr_test::AttachFixtureProgram(*target.GetThread(0),
                                        expr_test::FixtureProgram("c_be_dwarf2_O0"), loaded);
        ASSERT_TRUE(loaded);
    }

    bool Format(const std::string& logText, std::string& text) {
        CExpressionContext context(target.GetThread(0), ExpressionOptions());
        const bool made = context.FormatText(logText, text);
        error = context.ErrorText();
        position = context.formatErrorPosition;
        return made;
    }

    xq_test::core_models models;
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{kFormatCore, xq_test::MipsCore({0}), comms, &shared, logger};
    std::string error;
    std::int32_t position = -2;
};

std::string FromHex(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
}

TEST_F(FormatTextTest, FormatsAsPythonsPercentOperator) {
    struct Case {
        const char* logText;
        // The same text made by Python's % formatting.
        const char* python;
    };
    const Case cases[] = {
        {R"("x=%d y=%5d z=%-4d|",7,-42,3)", R"("x=%d y=%5d z=%-4d|" % (7,-42,3))"},
        {R"("%x %X %08x %o %u",255,48879,3054,8,4000000000)",
         R"("%x %X %08x %o %u" % (255,48879,3054,8,4000000000))"},
        // C expressions: sums, shifts, comparisons and conditionals.
        {R"("%d|%d|%x|%d|%u",(7+5)*3,100/7,1<<12|0xf,3>2,-1+0u)",
         R"("%d|%d|%x|%d|%u" % (36,14,0x100f,1,4294967295))"},
        // Unsigned conversions cut the value to its own size.
        {R"("%x|%X|%u",(char)-1,(short)-2,(unsigned short)-2)",
         R"("%x|%X|%u" % (0xff,0xfffe,65534))"},
        {R"("%c%c%3c",72,(char)105,33)", R"("%c%c%3c" % (72,105,33))"},
        // Floats cast to integers truncate toward zero, at the edges of each size.
        {R"("%d|%d|%u|%d|%x|%x",(int)2.9,(int)-2.9,(unsigned char)255.9,(char)-128.5,(long long)1e19,(unsigned long long)18446744073709549568.0)",
         R"("%d|%d|%u|%d|%x|%x" % (2,-2,255,-128,10000000000000000000,18446744073709549568))"},
        {R"("%.3f %e %g %10.2f %G",3.25,(double)12345.5,0.0001,(float)2.5,1e-10)",
         R"("%.3f %e %g %10.2f %G" % (3.25,12345.5,0.0001,2.5,1e-10))"},
        // A literal beyond the doubles reads as infinity, as gdb reads it.
        {R"("%g|%g",1e400,-1e400)", R"("%g|%g" % (float("inf"),float("-inf")))"},
        {R"("%s|%8s|%-7s|%.3s",(char*)0x80003000,(char*)0x80003000,(char*)0x80003000,(char*)0x80003100)",
         R"("%s|%8s|%-7s|%.3s" % ("hello","hello","hello","world wide"))"},
        {R"("%s",(char*)0x80003000 + 1)", R"("%s" % ("ello",))"},
        {R"("%+d % d %+5d %05d",5,5,-3,-42)", R"("%+d % d %+5d %05d" % (5,5,-3,-42))"},
        {R"("%*d|%-*d|%.*f",6,42,4,7,2,(double)1.25)", R"("%*d|%-*d|%.*f" % (6,42,4,7,2,1.25))"},
        // "D" is a signed decimal ("i" is the instruction directive).
        {R"("%D|%5D",-12,34)", R"("%d|%5d" % (-12,34))"},
        {R"("%p",(char*)0x80001000)", R"("%X" % (0x80001000,))"},
        {R"(v=%d,17)", R"("v=%d" % (17,))"},
        {R"("100%% done %")", R"("100%% done %%" % ())"},
        {R"("a\nb\Ac\q")", R"("a\nb\x07c\\q")"},
        {R"("%d,%d" , 3,, 4)", R"("%d,%d" % (3,4))"},
        // Instruction directives: the thread's data word of the word there, its operands (the
        // first one empty) joined by commas.
        {R"("%i|%I",(char*)0x80004000,0x80004000)",
         R"("dc.x ,0x%x|dc.x ,0x%x" % (0x27bdffe8,0x27bdffe8))"},
        {R"("plain")", R"("plain")"},
    };
    std::string script = "cases = [\n";
    for (const Case& c : cases) {
        script += std::string(c.python) + ",\n";
    }
    script += "]\nfor c in cases:\n    print(((c + '\\n') if c else '').encode('latin-1').hex())\n";
    std::istringstream oracle(test_support::run_python(script));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logText);
        std::string expected;
        ASSERT_TRUE(std::getline(oracle, expected));
        std::string text = "stale";
        EXPECT_TRUE(Format(c.logText, text));
        EXPECT_EQ(text, FromHex(expected));
        EXPECT_EQ(error, "");
        EXPECT_EQ(position, -1);
    }
}

TEST_F(FormatTextTest, EmptyAndTimeTexts) {
    std::string text = "stale";
    EXPECT_TRUE(Format("", text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(Format(R"("at %T")", text));
    ASSERT_GT(text.size(), 5u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST_F(FormatTextTest, MalformedTextsReportMessageAndPosition) {
    struct Case {
        const char* logText;
        msg::Number message;
        std::int32_t position;
        const char* output;
    };
    const Case cases[] = {
        {R"("abc)", msg::kExpectedQuote, -1, ""},
        {R"("a%d")", msg::kInvalidParameterIndex, 2, "a"},
        {R"("%d %d",1)", msg::kInvalidParameterIndex, 4, "1 "},
        {R"("ab%s",5)", msg::kParameterTypeMismatch, 4, "ab"},
        {R"("%d",1.5)", msg::kParameterTypeMismatch, 2, ""},
        {R"("%f",1)", msg::kParameterTypeMismatch, 2, ""},
        {R"("x%*d",1.5,3)", msg::kNonIntegralStarParameter, 2, "x"},
        {R"("x%*d")", msg::kInvalidParameterIndex, 2, "x"},
        {R"("%d",nosuch)", msg::kUnknownSymbol, 1, ""},
        {R"("%d",1 / 0)", msg::kDivideByZero, 1, ""},
        {R"("%d",(1 + 2)", msg::kExpectedClosingParenthesis, 1, ""},
        {R"("<%s>",(char*)0x90000000)", msg::kDataRetrieveFailure, 3, "<"},
        {R"("i=%i",1.5)", msg::kDisassembleFailed, 4, "i="},
        {R"("i=%i",(char*)0x90000000)", msg::kDisassembleFailed, 4, "i="},
        // Widths and precisions beyond the bound are refused, not allocated.
        {R"("%5000d",1)", msg::kParameterTypeMismatch, 1, ""},
        {R"("%.99999999999f",1.5)", msg::kParameterTypeMismatch, 2, ""},
        {R"("%*d",100000,1)", msg::kParameterTypeMismatch, 1, ""},
        {R"("%-*d",-100000,1)", msg::kParameterTypeMismatch, 2, ""},
        // A float cast to an integer or a pointer that cannot hold it has no value.
        {R"("a%d",(int)4294967296.0)", msg::kUnsupportedTypeCast, 2, "a"},
        {R"("%d",(char)256.0)", msg::kUnsupportedTypeCast, 1, ""},
        {R"("%d",(signed char)-129.0)", msg::kUnsupportedTypeCast, 1, ""},
        {R"("%x",(long long)1e30)", msg::kUnsupportedTypeCast, 1, ""},
        {R"("%x",(long long)-1e19)", msg::kUnsupportedTypeCast, 1, ""},
        {R"("%x",(unsigned)1e400)", msg::kUnsupportedTypeCast, 1, ""},
        {R"("%s",(char*)1e20)", msg::kUnsupportedTypeCast, 1, ""},
    };
    comms->strictMemory = true;
    comms->PutBytes(kHello, std::vector<std::uint8_t>(1024, 'a'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logText);
        std::string text;
        EXPECT_FALSE(Format(c.logText, text));
        EXPECT_EQ(text, c.output);
        EXPECT_EQ(error, Messages[c.message].str());
        EXPECT_EQ(position, c.position);
    }
}

TEST_F(FormatTextTest, RejectedConversionsKeepFormatting) {
    struct Case {
        const char* logText;
        std::int32_t position;
        const char* output;
    };
    const Case cases[] = {
        {R"("x%q y=%d",1,2)", 2, "xq y=2\n"},
        {R"("ab%5",1)", 4, "ab\n"},
        {R"("a%w%d",1,2)", 2, "aw2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logText);
        std::string text;
        EXPECT_FALSE(Format(c.logText, text));
        EXPECT_EQ(text, c.output);
        EXPECT_EQ(error, Messages[msg::kParameterTypeMismatch].str());
        EXPECT_EQ(position, c.position);
    }
    // The next text starts with a clear error.
    std::string text;
    EXPECT_TRUE(Format(R"("ok")", text));
    EXPECT_EQ(error, "");
}

TEST_F(FormatTextTest, ThereIsNoFormattingWithoutAThread) {
    CExpressionContext context(nullptr, ExpressionOptions());
    std::string text;
    EXPECT_FALSE(context.FormatText(R"("%d",1)", text));
    EXPECT_FALSE(context.ErrorText().empty());
}

} // namespace
