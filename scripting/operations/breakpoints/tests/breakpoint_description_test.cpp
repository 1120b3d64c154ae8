// How a script's breakpoint settings become a request: create kinds, the shared rules and the
// reading of a whole description, read here from a table of attributes with the target's
// conversions answered by the test (numbers are addresses, a text resolves only when it is a
// symbol the test knows).

#include "scripting/operations/breakpoints/breakpoint_description.h"

#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
namespace bp = Scripting::breakpoints;

// What the call raises, as "<class>: <text>", or "nothing raised".
template <typename Call>
std::string Raised(Call&& call) {
    // Only Scripting::Error and the classes derived from it become text. Any other exception
    // escapes the helper and fails the test, so an unexpected kind of failure is never mistaken
    // for a script error.
    try {
        call();
    } catch (const Scripting::Error& e) {
        return e.ScriptClassName() + ": " + e.what();
    }
    return "nothing raised";
}

// Stands in for the script's breakpoint object and for the target at once. The members are public
// so that a test can overwrite one attribute or the watch support between calls and have the next
// read see the change.
class TableDescription : public bp::DescriptionSource {
public:
    TableDescription() {
        // The defaults describe a plain code breakpoint: type 1 with mechanism 0, halting, no
        // condition, no range. The table has to name every attribute that ReadDescription reads,
        // because a missing one raises even when its setting does not matter, as the range test
        // shows by erasing range_end_address.
        const std::map<std::string, Any> defaults{
            {"type", Any(1)},
            {"mechanism", Any(0)},
            {"asid", Any(-1)},
            {"tc", Any(-1)},
            {"guest", Any(-1)},
            {"vpe", Any(-1)},
            {"access_type", Any(3)},
            {"access_size", Any(4)},
            {"expression_type", Any(0)},
            {"data_expression", Any(std::string())},
            {"include_data_condition", Any(false)},
            {"data_mask", Any(0)},
            {"range_type", Any(0)},
            {"location_mask", Any(0)},
            {"range_end_address", Any(0)},
            {"condition_expression", Any(std::string())},
            {"trigger", Any(1)},
            {"count", Any(0)},
            {"breakpoint_condition", Any(0)},
            {"halt_execution", Any(true)},
            {"trigger_action", Any(0)},
            {"trigger_type", Any(0)},
            {"message_box", Any(false)},
            {"run_script", Any(false)},
            {"script_file", Any(std::string())},
            {"script_arguments", Any(std::string())},
            {"prompt_for_script_arguments", Any(false)},
            {"log_expression", Any(std::string())},
            {"log", Any(0)},
            {"single_shot", Any(0)},
            {"tuple_id", Any(std::string())},
            {"complex_type", Any(-1)},
            {"create_idx", Any(-1)},
        };
        attributes = defaults;
    }

    // A missing name throws the base Error rather than returning an empty value, so the test sees
    // "Error: no attribute ..." with the name that was asked for.
    Any Attribute(const std::string& name) const override {
        const auto found = attributes.find(name);
        if (found == attributes.end()) {
            throw Scripting::Error("no attribute " + name);
        }
        return found->second;
    }
    std::uint64_t ToUInt64(const Any& value) override { return value.to_unsigned(); }
    // Texts and numbers part here: "demo_tick" gives 0x80001000, any other text raises
    // ExpressionEvaluationError, and a number is taken as the address itself. The range test
    // depends on that refusal for its end "nowhere".
    TargetAddress ToAddress(const Any& value) override {
        if (value.kind() == Scripting::kind_string) {
            if (value.to_string() == "demo_tick") {
                return TargetAddress(0x80001000, TargetAddress::kind_32);
            }
            throw Scripting::ExpressionEvaluationError("unknown symbol " + value.to_string());
        }
        return TargetAddress(value.to_unsigned(), TargetAddress::kind_32);
    }
    std::uint32_t AddressKind() override { return TargetAddress::kind_32; }
    // The kind is recorded before the answer is given, so a test can check which request type the
    // code asked about as well as what it did with the reply.
    bp::WatchAccessSupport WatchSupport(std::int32_t kind) override {
        supportKinds.push_back(kind);
        return support;
    }

    std::map<std::string, Any> attributes;
    bp::WatchAccessSupport support;
    std::vector<std::int32_t> supportKinds;
};

TEST(BreakpointDescriptionTest, TypeAndMechanismGiveTheCreateKind) {
    struct Case {
        std::int32_t type;
        std::int32_t mechanism;
        std::string expected;
    };
    // For type 1 the mechanism picks the kind: 0, 1 and 2 give 0, 5 and 6, and 3 is refused. Types
    // 2, 3, 4 and 6 give kind 1, and the rows 2/7 and 6/-1 show that a mechanism which would be
    // invalid for type 1 is not checked for them.
    const std::vector<Case> cases{
        {1, 0, "0"},
        {1, 1, "5"},
        {1, 2, "6"},
        {2, 7, "1"},
        {3, 0, "1"},
        {4, 0, "1"},
        {6, -1, "1"},
        {1, 3,
         "InvalidArgError: Mechanism is not in the valid set of values. in parameter "
         "'Mechanism'"},
        {5, 0,
         "InvalidArgError: Breakpoint type is not in the valid set of values. in parameter "
         "'Type'"},
        {0, 0,
         "InvalidArgError: Breakpoint type is not in the valid set of values. in parameter "
         "'Type'"},
    };
    for (const Case& c : cases) {
        std::string got;
        const std::string raised =
            Raised([&] { got = std::to_string(bp::CreateKindOf(c.type, c.mechanism)); });
        // When the call throws, got stays empty and the raised text is compared instead, so one
        // expected column serves both results.
        EXPECT_EQ(raised == "nothing raised" ? got : raised, c.expected)
            << c.type << "/" << c.mechanism;
    }
    // Kinds 7 and 6 sit on either side of the upper limit: the first is refused with the same text
    // as a bad type, the second passes.
    EXPECT_EQ(Raised([] { bp::CheckCreateKind(7); }),
              "InvalidArgError: Breakpoint type is not in the valid set of values. in parameter "
              "'Type'");
    EXPECT_EQ(Raised([] { bp::CheckCreateKind(6); }), "nothing raised");
}

TEST(BreakpointDescriptionTest, LocationTextsAndMasks) {
    // A position needs a single colon followed by a number, and more than one character before it:
    // "ab:3" counts, "a:1" does not. The double colon in "ns::f" and "x.c::3" rules both out, even
    // though the latter ends in a number.
    const std::vector<std::pair<std::string, bool>> sources{
        {"main.c:12", true}, {"ns::f", false}, {"a:1", false}, {"main", false},
        {"x.c::3", false},   {"ab:3", true},   {"", false}};
    for (const auto& source : sources) {
        EXPECT_EQ(bp::LooksLikeSourcePosition(source.first), source.second) << source.first;
    }
    // The address kind sets the width: 8 digits for kind_32 and 16 for kind_64.
    // AddressExpressionText writes a prefix and capital digits, while AddressDigits gives bare
    // lower-case digits, so the two texts are not interchangeable.
    EXPECT_EQ(bp::AddressExpressionText(TargetAddress(0x1000, TargetAddress::kind_32)),
              "0x00001000");
    EXPECT_EQ(
        bp::AddressExpressionText(TargetAddress(0xffffffff8000abcdull, TargetAddress::kind_64)),
        "0xFFFFFFFF8000ABCD");
    EXPECT_EQ(bp::AddressDigits(TargetAddress(0xBFC0, TargetAddress::kind_32)), "0000bfc0");
    // 1023 is 0x3FF, and the prefix is in capitals too. Zero has no prefix at all, so code that
    // compares mask texts must expect "0" rather than "0X0".
    EXPECT_EQ(bp::MaskText(1023), "0X3FF");
    EXPECT_EQ(bp::MaskText(0), "0");

    // Choices 2 to 5 set the low 10, 12, 16 and 20 bits, and 6 sets all 32. Choices 0 and 1 share
    // the text of an empty mask, which is why their select values are checked separately below.
    const std::vector<std::pair<std::int32_t, std::string>> masks{
        {0, "0x00000000"}, {1, "0x00000000"}, {2, "0x000003ff"}, {3, "0x00000fff"},
        {4, "0x0000ffff"}, {5, "0x000fffff"}, {6, "0xffffffff"}};
    for (const auto& mask : masks) {
        EXPECT_EQ(bp::LocationMaskChoiceOf(mask.first).text, mask.second);
    }
    EXPECT_EQ(bp::LocationMaskChoiceOf(0).select, 1u);
    EXPECT_EQ(bp::LocationMaskChoiceOf(1).select, 0u);
    EXPECT_EQ(bp::LocationMaskChoiceOf(2).select, 0x3ffu);
    // 7 is one past the last choice, so this pins the upper limit of the table.
    EXPECT_EQ(Raised([] { bp::LocationMaskChoiceOf(7); }),
              "InvalidArgError: The location mask specified is invalid. in parameter 'MaskSelect'");
}

TEST(BreakpointDescriptionTest, OneShotLogWhenAndConditionCodes) {
    CBreakpointRequest request;
    // One request goes through all the calls, so each must also undo what the previous one set:
    // going from 2 to 1 has to clear single_shot_second, and 0 has to clear single_shot.
    bp::ApplyOneShot(request, 2);
    EXPECT_TRUE(request.single_shot && request.single_shot_second);
    bp::ApplyOneShot(request, 1);
    EXPECT_TRUE(request.single_shot && !request.single_shot_second);
    bp::ApplyOneShot(request, 0);
    EXPECT_FALSE(request.single_shot);
    // The codes run the other way round from ApplyOneShot: here 1 sets both flags and 2 sets log
    // alone. Swapping the two mappings would still give valid requests, so only these checks would
    // notice.
    bp::ApplyLogWhen(request, 1);
    EXPECT_TRUE(request.log && request.log_second);
    bp::ApplyLogWhen(request, 2);
    EXPECT_TRUE(request.log && !request.log_second);
    bp::ApplyLogWhen(request, 0);
    EXPECT_FALSE(request.log);
    // One value above the range and one below it are tried, and the message must carry the number
    // as given, sign included.
    EXPECT_EQ(Raised([&] { bp::ApplyLogWhen(request, 3); }),
              "InvalidArgError: Invalid value 3 must be one of (0, 1, 2) in parameter 'LogWhen'");
    EXPECT_EQ(Raised([&] { bp::ApplyOneShot(request, -1); }),
              "InvalidArgError: Invalid value -1 must be one of (0, 1, 2) in parameter 'OneShot'");

    struct Code {
        bool expression;
        std::uint32_t trigger;
        bool flag;
        std::int32_t fourth;
        std::int32_t code;
    };
    // Without an expression the code is 0 for trigger 0 and 2 for trigger 5. With an expression
    // and trigger 0 it is 1. With trigger 3 the last two inputs decide: flag set gives 1 or 7 for
    // a fourth value of 0 or 2, and flag clear gives 6 or 3.
    const std::vector<Code> codes{{false, 0, true, 1, 0}, {false, 5, false, 0, 2},
                                  {true, 0, false, 1, 1}, {true, 3, true, 0, 1},
                                  {true, 3, true, 2, 7},  {true, 3, false, 0, 6},
                                  {true, 3, false, 2, 3}};
    for (const Code& c : codes) {
        EXPECT_EQ(bp::ConditionCode(c.expression, c.trigger, c.flag, c.fourth), c.code);
    }
}

TEST(BreakpointDescriptionTest, WatchParameters) {
    TableDescription source;
    const auto apply = [&](CBreakpointRequest& request, bool data, std::int32_t size,
                           std::int32_t type) {
        // The callback reads source by reference, so changing source.support between calls alters
        // the next answer without building a new lambda.
        return Raised([&] {
            bp::ApplyWatchParameters(request, data, "x == 1", size, type,
                                     [&](std::int32_t kind) { return source.WatchSupport(kind); });
        });
    };
    CBreakpointRequest request(breakpoint_types::kWatchAccess);
    // Size 0 is refused here only because a data expression is asked for: a value can be compared
    // only when its width is known.
    EXPECT_EQ(apply(request, true, 0, 3),
              "BreakpointError: When a watch data expression is defined, a specific access size "
              "is required.");
    // The target's support is not known yet, but the complaint is about the access type, so type 4
    // is rejected before size and type are matched against the target.
    EXPECT_EQ(apply(request, false, 4, 4),
              "BreakpointError: You must specify a valid access type.");
    // A target that cannot say what it watches refuses a size and type it does not list.
    EXPECT_EQ(apply(request, false, 4, 3),
              "BreakpointError: The specified access type and size are incompatible");

    // With a known target that lists no sizes, even size 3 passes, but it is not kept: the request
    // ends with access_size 0.
    source.support.known = true;
    source.support.sizes = 0;
    EXPECT_EQ(apply(request, false, 3, 1), "nothing raised");
    EXPECT_EQ(request.access_size, 0u);
    EXPECT_EQ(request.type, breakpoint_types::kWatchAccess);

    // The sizes are a bit mask, so 4 | 2 is 6 and admits accesses of 4 and 2 bytes. Asking for
    // data turns the request from kWatchAccess into kWatchData.
    source.support.sizes = 4 | 2;
    source.support.types = {1, 3};
    EXPECT_EQ(apply(request, true, 4, 3), "nothing raised");
    EXPECT_EQ(request.type, breakpoint_types::kWatchData);
    EXPECT_EQ(request.access_size, 4u);
    EXPECT_EQ(request.access_type, 3u);
    EXPECT_EQ(request.data_expression, "x == 1");
    // 8 has no bit in the mask 6, so the size itself is named as the fault.
    EXPECT_EQ(apply(request, false, 8, 1),
              "BreakpointError: You must specify a valid access size.");
    // Size 2 is in the mask, but type 2 is missing from {1, 3}, so the combination is refused
    // rather than the size.
    EXPECT_EQ(apply(request, false, 2, 2),
              "BreakpointError: The specified access type and size are incompatible");
    // The successful data call left the shared request as kWatchData, yet a later call without
    // data asks about kWatchAccess. The kind follows the data argument and not what the request
    // held before.
    EXPECT_EQ(source.supportKinds.back(), breakpoint_types::kWatchAccess);
}

TEST(BreakpointDescriptionTest, ADescriptionFillsTheRequest) {
    TableDescription source;
    source.attributes["condition_expression"] = Any(std::string("demo_counter > 3"));
    source.attributes["trigger"] = Any(4);
    source.attributes["breakpoint_condition"] = Any(3);
    source.attributes["halt_execution"] = Any(false);
    source.attributes["log"] = Any(2);
    source.attributes["log_expression"] = Any(std::string("{demo_counter}"));
    source.attributes["single_shot"] = Any(1);
    source.attributes["asid"] = Any(5);
    // Range type 1 goes with the location mask. The request therefore gets the mask as value and
    // text, and is_range stays false, whereas type 3 below makes a real address range.
    source.attributes["range_type"] = Any(1);
    source.attributes["location_mask"] = Any(0x3ff);
    source.attributes["create_idx"] = Any(2);
    const STPID target = STPID::ForThread(STPIDCore(VrellSerialNum(), 0, 1), 0);
    CBreakpointRequest request;
    // Type and mechanism keep their defaults of 1 and 0, which is the pair that gives the
    // automatic code kind.
    EXPECT_EQ(bp::ReadDescription(request, source, target), bp::kCodeAutomatic);
    EXPECT_EQ(request.condition_expression, "demo_counter > 3");
    EXPECT_EQ(request.trigger, 4);
    EXPECT_EQ(request.breakpoint_condition, 3);
    EXPECT_FALSE(request.halt_execution);
    EXPECT_TRUE(request.log);
    EXPECT_FALSE(request.log_second);
    EXPECT_EQ(request.log_expression, "{demo_counter}");
    EXPECT_TRUE(request.single_shot);
    EXPECT_EQ(request.asid, 5);
    EXPECT_EQ(request.location_mask_value, 0x3ffu);
    EXPECT_EQ(request.location_mask, "0X3FF");
    EXPECT_EQ(request.reserved_word, 1u);
    EXPECT_EQ(request.create_idx, 2);
    // The complex_type attribute is left at -1, so this value comes from elsewhere: it is 1 for
    // the code breakpoint here and 2 for the watch of type 2 in the next test.
    EXPECT_EQ(request.complex_kind, 1);
    EXPECT_EQ(request.qualifier_owner, target);
    EXPECT_EQ(request.tuple_id, 0u);
    EXPECT_FALSE(request.is_range);

    // A range whose end names nothing leaves the breakpoint pending; an empty end is refused.
    source.attributes["range_type"] = Any(3);
    source.attributes["range_end_address"] = Any(std::string("nowhere"));
    CBreakpointRequest range;
    bp::ReadDescription(range, source, target);
    EXPECT_TRUE(range.is_range && range.range_flag && range.invalid);
    EXPECT_EQ(range.range_end_address, "nowhere");
    source.attributes["range_end_address"] = Any(0x80002000u);
    // A fresh request is used because the previous one was marked invalid; reusing it could not
    // show that a numeric end leaves the flag clear.
    CBreakpointRequest numbered;
    bp::ReadDescription(numbered, source, target);
    EXPECT_EQ(numbered.range_end_address, "0x80002000");
    EXPECT_FALSE(numbered.invalid);
    source.attributes["range_end_address"] = Any(std::string());
    EXPECT_EQ(Raised([&] { bp::ReadDescription(numbered, source, target); }),
              "BreakpointError: Cannot create a breakpoint with an empty location expression");

    // Every attribute must be there, also those whose setting is not used.
    source.attributes["range_type"] = Any(0);
    source.attributes.erase("range_end_address");
    EXPECT_EQ(Raised([&] { bp::ReadDescription(numbered, source, target); }),
              "Error: no attribute range_end_address");
}

TEST(BreakpointDescriptionTest, WatchDescriptionsReadTheWatchSettings) {
    TableDescription source;
    source.attributes["type"] = Any(2);
    source.attributes["data_mask"] = Any(0xff00);
    // The default access size 4 and type 3 must both be listed here. With support left unknown,
    // the read would raise the incompatible type and size error instead of filling the request.
    source.support.known = true;
    source.support.sizes = 4;
    source.support.types = {3};
    CBreakpointRequest request;
    EXPECT_EQ(bp::ReadDescription(request, source, STPID()), bp::kWatch);
    EXPECT_EQ(request.type, breakpoint_types::kWatchAccess);
    EXPECT_EQ(request.access_size, 4u);
    // The data mask is written with 8 lower-case digits, unlike the location mask, whose text is
    // the shorter "0X3FF" form.
    EXPECT_EQ(request.data_mask, "0x0000ff00");
    EXPECT_EQ(request.complex_kind, 2);
}

TEST(BreakpointDescriptionTest, TriggerPairsAndSymbolChoices) {
    std::int32_t triggerClass = 0;
    std::int32_t index = 0;
    EXPECT_TRUE(bp::ParseTriggerPair("2,3", triggerClass, index));
    EXPECT_EQ(triggerClass, 2);
    EXPECT_EQ(index, 3);
    // The whole text must be used up: a trailing character spoils the pair, and so does a missing
    // second number.
    EXPECT_FALSE(bp::ParseTriggerPair("2,3x", triggerClass, index));
    EXPECT_FALSE(bp::ParseTriggerPair("2", triggerClass, index));

    std::string name;
    std::string type;
    // The name loses its surrounding blanks, while the type keeps its braces and the blanks inside
    // them.
    EXPECT_TRUE(bp::SplitSymbolChoice(" demo_counter    { volatile unsigned int }", name, type));
    EXPECT_EQ(name, "demo_counter");
    EXPECT_EQ(type, "{ volatile unsigned int }");
    EXPECT_TRUE(bp::SplitSymbolChoice("main    { label }", name, type));
    EXPECT_EQ(type, "{ label }");
    // Blanks of every kind around the name go; a name of blanks only is empty.
    EXPECT_TRUE(bp::SplitSymbolChoice("\t\v\r\nx\t\v\r\n { int }", name, type));
    EXPECT_EQ(name, "x");
    EXPECT_EQ(type, "{ int }");
    // The split is made at the first opening brace, so nested braces stay in the type. An empty
    // name still counts as success, and callers have to check for it themselves.
    EXPECT_TRUE(bp::SplitSymbolChoice(" \t { a { b } }", name, type));
    EXPECT_EQ(name, "");
    EXPECT_EQ(type, "{ a { b } }");
    // The closing brace is required, and so are the blanks just inside the braces, which "{label}"
    // lacks.
    EXPECT_FALSE(bp::SplitSymbolChoice("main    { label", name, type));
    EXPECT_FALSE(bp::SplitSymbolChoice("main {label}", name, type));
    EXPECT_FALSE(bp::SplitSymbolChoice("", name, type));
}

} // namespace
