// Argument conversions over a facade with two demonstration targets, one with 32-bit and one with
// 64-bit addressing, and a stand-in evaluator for the texts that are not plain numbers.

#include "expr/context/expression_context.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/expression_evaluation.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/values/any.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using handler_test::ModelMaker;

using Scripting::Any;
using Scripting::Handler;

// Knows three texts: "16+1" (1017 with function calls allowed), "buffer+4" (a pointer) and
// "huge" (a floating value), each answered by the library's evaluator for a C text of that value.
ValueOrError StandInEvaluator(CGenericThread* thread, const std::string& text,
                              const ExpressionOptions& options) {
    if (text == "16+1") {
        return EvaluateExpression(thread, options.allowFunctionCalls ? "1017" : "17", options);
    }
    if (text == "buffer+4") {
        return EvaluateExpression(thread, "(char *)0x80001004", options);
    }
    if (text == "huge") {
        return EvaluateExpression(thread, "1e30", options);
    }
    return ValueOrError::Error("syntax error");
}

// The outcome of a conversion as one text: the value, or the class and text of the failure.
template <typename T>
std::string Outcome(const std::function<T()>& convert) {
    try {
        return std::to_string(convert());
    } catch (const Scripting::Error& e) {
        return e.ScriptClassName() + ": " + e.what();
    }
}

// The empty value (a script's None) under an argument name.
Any NamedEmpty(const std::string& name) {
    Any value;
    value.set_name(name);
    return value;
}

std::string Text(const TargetAddress& a) {
    return a.ToString() + " space " + std::to_string(a.space) + " flag " + std::to_string(a.flag) +
           " kind " + std::to_string(a.kind);
}

class HandlerArgumentsTest : public ::testing::Test {
protected:
    HandlerArgumentsTest() {
        facade.registry().SetLockDirectory(scratch.path());
        facade_board::scan_answers ui;
        facade_board::connect_probe(facade, narrowProbe, Nail::OptionMap(), ui);
        facade_board::connect_probe(facade, wideProbe, Nail::OptionMap(), ui);
        previous = SetExpressionEvaluator(StandInEvaluator);
        unsetenv("ZEL_XQSCRIPT_ALLOW_FLOAT_TO_ADDRESS32_CONVERSIONS");
    }
    ~HandlerArgumentsTest() override {
        SetExpressionEvaluator(previous);
        unsetenv("ZEL_XQSCRIPT_ALLOW_FLOAT_TO_ADDRESS32_CONVERSIONS");
    }

    std::string Address(const Any& value, const STPID& thread, std::uint32_t space = 0,
                        std::int32_t indicator = -1) {
        try {
            return Text(handler.ToAddressValue(value, thread, space, indicator));
        } catch (const Scripting::Error& e) {
            return e.ScriptClassName() + ": " + e.what();
        }
    }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32, ModelMaker(1)};
    thread_factory::ScopedModel arm{thread_factory::ThreadModel::arm7, ModelMaker(2)};
    CVORN facade;
    Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
    const VrellSerialNum narrowProbe{VrellSerialNum::Demo, "mips"};
    const VrellSerialNum wideProbe{VrellSerialNum::Demo, "ARM board"};
    const STPID narrow = STPID::ForThread(STPIDCore(narrowProbe, 0, 0), 0);
    const STPID wide = STPID::ForThread(STPIDCore(wideProbe, 0, 0), 0);
    ExpressionEvaluator previous;
};

TEST_F(HandlerArgumentsTest, WidthConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct width_case {
        Any value;
        std::function<std::string(Handler&, const Any&, const STPID&)> convert;
        std::string expected;
    };
    const auto u8 = [](Handler& h, const Any& v, const STPID& t) {
        return Outcome<unsigned>([&] { return h.ToUInt8(v, t); });
    };
    const auto u16 = [](Handler& h, const Any& v, const STPID& t) {
        return Outcome<unsigned>([&] { return h.ToUInt16(v, t); });
    };
    const auto u32 = [](Handler& h, const Any& v, const STPID& t) {
        return Outcome<std::uint32_t>([&] { return h.ToUInt32(v, t); });
    };
    const auto u64 = [](Handler& h, const Any& v, const STPID& t) {
        return Outcome<std::uint64_t>([&] { return h.ToUInt64Argument(v, t); });
    };
    const std::vector<width_case> cases = {
        {Any("16", "count"), u32, "16"},
        {Any("0x100", "count"), u32, "256"},
        {Any("16+1", "count"), u32, "17"},
        {Any(3.9, "count"), u32, "3"},
        {Any(true, "count"), u32, "1"},
        {Any(300, "count"), u8, "44"},
        {Any::FromUInt8(200, "count"), u8, "200"},
        {Any(-1, "count"), u16, "65535"},
        {Any(-1.0, "count"), u32, "4294967295"},
        {Any("buffer+4", "count"), u64, "2147487748"},
        {Any(std::uint64_t{1} << 63, "count"), u64, "9223372036854775808"},
        {Any("1 +", "count"), u32,
         "ExpressionEvaluationError: Unable to evaluate expression '1 +' : syntax error in "
         "parameter 'count'"},
        {NamedEmpty("count"), u32, ""},
        {Any(std::vector<Any>{Any(1)}, "count"), u32, ""},
        // Floats without a value of the width.
        {Any(nan, "count"), u32,
         "InvalidArgError: Floating point value nan cannot be converted to a 32-bit integer in "
         "parameter 'count'"},
        {Any(inf, "count"), u64,
         "InvalidArgError: Floating point value inf cannot be converted to a 64-bit integer in "
         "parameter 'count'"},
        {Any(256.0, "count"), u8,
         "InvalidArgError: Floating point value 256 cannot be converted to a 8-bit integer in "
         "parameter 'count'"},
        {Any(-129.0, "count"), u8,
         "InvalidArgError: Floating point value -129 cannot be converted to a 8-bit integer in "
         "parameter 'count'"},
        {Any(4294967296.0, "count"), u32,
         "InvalidArgError: Floating point value 4.29497e+09 cannot be converted to a 32-bit "
         "integer in parameter 'count'"},
        {Any(255.9, "count"), u8, "255"},
        // A number given as text is read whole, and a float text must fit the width too.
        {Any(" 2.5e2 ", "count"), u8, "250"},
        {Any("5e9", "count"), u32,
         "InvalidConversion: Conversion to unsigned integer : 5e+09 is outside the 32-bit range "
         "in parameter 'count'"},
        {Any("256.0", "count"), u8,
         "InvalidConversion: Conversion to unsigned integer : 256 is outside the 8-bit range in "
         "parameter 'count'"},
        {Any("huge", "count"), u64,
         "InvalidArgError: Floating point value 1e+30 cannot be converted to a 64-bit integer in "
         "parameter 'count'"},
    };
    for (const width_case& c : cases) {
        SCOPED_TRACE(to_text(c.value));
        const std::string outcome = c.convert(handler, c.value, narrow);
        if (c.expected.empty()) {
            // The value layer's own refusal.
            EXPECT_EQ(outcome.rfind("InvalidConversion: ", 0), 0u) << outcome;
            EXPECT_NE(outcome.find("in parameter 'count'"), std::string::npos) << outcome;
        } else {
            EXPECT_EQ(outcome, c.expected);
        }
    }
    // The caller's evaluation flag reaches the evaluator through ToUInt32 only.
    EXPECT_EQ(handler.ToUInt32(Any("16+1"), narrow, true), 1017u);
    // A text that needs evaluating on a thread the facade does not know.
    EXPECT_THROW(handler.ToUInt32(Any("16+1"), STPID(), false), Scripting::TargetInvalid);
}

TEST_F(HandlerArgumentsTest, EvaluateArgumentByKind) {
    EXPECT_EQ(handler.EvaluateArgument(Any(true), narrow, false).to_uint32(), 1u);
    EXPECT_EQ(handler.EvaluateArgument(Any(-2), narrow, false).to_int64(), -2);
    EXPECT_TRUE(handler.EvaluateArgument(Any(-2), narrow, false).is_int128());
    EXPECT_DOUBLE_EQ(handler.EvaluateArgument(Any(2.5), narrow, false).to_double(), 2.5);
    EXPECT_EQ(handler.EvaluateArgument(Any("16+1"), narrow, false).to_uint32(), 17u);
    EXPECT_EQ(Outcome<int>([&] {
                  handler.EvaluateArgument(Any(std::vector<Any>{Any(1)}, "x"), narrow, false);
                  return 0;
              }),
              "InvalidArgError: Unexpected list in parameter 'x'");
    EXPECT_EQ(Outcome<int>([&] {
                  handler.EvaluateArgument(NamedEmpty("x"), narrow, false);
                  return 0;
              }),
              "InvalidArgError: Unexpected type 0 in parameter 'x'");

    // The library's evaluator put back computes the texts as C.
    SetExpressionEvaluator(ExpressionEvaluator());
    EXPECT_EQ(handler.ToUInt32(Any("16+1", "n"), narrow), 17u);
    EXPECT_EQ(handler.ToUInt32(Any("(16+1)*3", "n"), narrow), 51u);
    EXPECT_EQ(handler.ToUInt32(Any("16"), narrow), 16u);
}

TEST_F(HandlerArgumentsTest, Addresses) {
    const Any big(std::uint64_t{0x100001000}, "Address");
    EXPECT_EQ(Address(big, narrow), "0x00001000 space 0 flag 0 kind 1");
    EXPECT_EQ(Address(big, wide), "0x0000000100001000 space 0 flag 0 kind 2");
    EXPECT_EQ(Address(big, wide, 3, 0), "0x0000000100001000 space 3 flag 1 kind 2");
    EXPECT_EQ(Address(Any("buffer+4"), narrow, 2, 1), "0x80001004 space 2 flag 1 kind 1");
    EXPECT_EQ(Address(Any(4096.0), narrow, 2, 1), "0x00001000 space 0 flag 0 kind 1");
    EXPECT_EQ(Address(Any(true, "Address"), narrow),
              "InvalidArgError: Unexpected type 65793 in parameter 'Address'");
    EXPECT_EQ(Address(NamedEmpty("Address"), narrow),
              "InvalidArgError: Unexpected type 0 in parameter 'Address'");
    EXPECT_EQ(Address(Any(4096.0, "Address"), wide),
              "InvalidArgError: Float conversions to address disallowed for 64-bit targets in "
              "parameter 'Address'");
    EXPECT_EQ(Address(Any(std::nan(""), "Address"), narrow),
              "InvalidArgError: Floating point value nan cannot be converted to a 32-bit integer "
              "in parameter 'Address'");
    EXPECT_EQ(Address(Any(1e10, "Address"), narrow),
              "InvalidArgError: Floating point value 1e+10 cannot be converted to a 32-bit "
              "integer in parameter 'Address'");

    // The environment variable: unset and "1" allow, anything else refuses.
    struct variable_case {
        const char* value;
        std::string expected;
    };
    for (const variable_case& c :
         {variable_case{"1", "0x00001000 space 0 flag 0 kind 1"},
          variable_case{"0", "InvalidArgError: Float conversions to address disallowed because "
                             "ZEL_XQSCRIPT_ALLOW_FLOAT_TO_ADDRESS32_CONVERSIONS=0 in parameter "
                             "'Address'"},
          variable_case{"yes", "InvalidArgError: Float conversions to address disallowed because "
                               "ZEL_XQSCRIPT_ALLOW_FLOAT_TO_ADDRESS32_CONVERSIONS=yes in "
                               "parameter 'Address'"}}) {
        setenv("ZEL_XQSCRIPT_ALLOW_FLOAT_TO_ADDRESS32_CONVERSIONS", c.value, 1);
        EXPECT_EQ(Address(Any(4096.0, "Address"), narrow), c.expected) << c.value;
    }
}

TEST_F(HandlerArgumentsTest, MemoryTypesAndProbeIdentifiers) {
    struct memory_case {
        Any value;
        std::string type;
        bool flag;
    };
    const std::vector<memory_case> cases = {
        {Any(), "0", false},
        {Any(-1), "2147483647", true},
        {Any(5), "5", false},
        {Any(1.00005), "1", false},
        {Any(2.99995), "3", false},
        {Any(-1.0), "2147483647", true},
        {Any(" 0x10 "), "16", false},
        {Any("010"), "8", false},
        {Any("0x80000002"), "2", true},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(to_text(c.value));
        EXPECT_EQ(Outcome<std::uint32_t>([&] { return Handler::ToMemoryType(c.value); }), c.type);
        EXPECT_EQ(Handler::MemoryTypeFlag(c.value), c.flag);
    }
    struct refusal_case {
        Any value;
        std::string text;
    };
    const std::vector<refusal_case> refusals = {
        {Any("abc", "MemoryType"),
         "InvalidArgError: Unexpected memory type 328960 in parameter 'MemoryType'"},
        {Any("1+1", "MemoryType"),
         "InvalidArgError: Unexpected memory type 328960 in parameter 'MemoryType'"},
        {Any(std::vector<Any>{}, "MemoryType"),
         "InvalidArgError: Unexpected memory type 411392 in parameter 'MemoryType'"},
        {Any(1.5, "MemoryType"),
         "InvalidArgError: Floating point value 1.500000 and is not within tolerance to be "
         "converted in to a memory type in parameter 'MemoryType'"},
        {Any(std::nan(""), "MemoryType"),
         "InvalidArgError: Floating point value nan and is not within tolerance to be converted "
         "in to a memory type in parameter 'MemoryType'"},
        {Any(1e20, "MemoryType"),
         "InvalidArgError: Floating point value 1e+20 cannot be converted to a 32-bit integer in "
         "parameter 'MemoryType'"},
    };
    for (const refusal_case& c : refusals) {
        EXPECT_EQ(Outcome<std::uint32_t>([&] { return Handler::ToMemoryType(c.value); }), c.text);
    }
    EXPECT_FALSE(Handler::MemoryTypeMatches(Any(2), 6));
    EXPECT_TRUE(Handler::MemoryTypeMatches(Any(2), 1));
    EXPECT_FALSE(Handler::MemoryTypeMatches(Any(1), 1));
    EXPECT_TRUE(Handler::MemoryTypeMatches(Any(0), 6));
    EXPECT_FALSE(Handler::MemoryTypeMatches(Any(3), 0));

    EXPECT_EQ(Handler::ProbeIdentifierArgument(Any("demo mips", "Probe")), narrowProbe);
    EXPECT_EQ(Handler::ParseProbeIdentifier("XQ-sim board1", ""),
              VrellSerialNum(VrellSerialNum::XqSim, "board1"));
    try {
        Handler::ProbeIdentifierArgument(Any("no such probe", "Probe"));
        ADD_FAILURE() << "nothing raised";
    } catch (const Scripting::InvalidArgError& e) {
        EXPECT_STREQ(e.what(), "Invalid target identifier 'no such probe' in parameter 'Probe'");
    }
}

} // namespace
