#include "debug/targets/exec_trace_manager.h"

#include "debug/threads/thread_registers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Fields = std::map<std::string, Any>;

const VrellSerialNum kTraceProbe("ZA-zez 00042");

STPID TraceThread(std::int32_t core, std::uint16_t kind, std::uint8_t tc, std::uint16_t software,
                  const VrellSerialNum& probe = kTraceProbe) {
    STPID id;
    id.Assign(STPIDCore(probe, 0, core), software, tc, kind);
    return id;
}

// A store whose recording operations opened frames for some threads.
class FramedTrace : public ExecTraceManager {
public:
    void Open(const STPID& thread) { frames_[thread] = std::make_shared<ExecFrame>(); }
};

// Only the very identifier recorded has a frame: a TC number, kind, software thread, core or
// probe of its own is another thread.
TEST(ExecTraceManager, AThreadHasAFrameOnlyUnderItsWholeIdentifier) {
    FramedTrace trace;
    const STPID recorded = TraceThread(1, 2, 1, 3);
    EXPECT_FALSE(trace.HasFrame(recorded));
    trace.Open(recorded);
    trace.Open(TraceThread(2, 0, 0, 0));
    const struct {
        const char* what;
        STPID thread;
        bool framed;
    } cases[] = {
        {"the recorded thread", TraceThread(1, 2, 1, 3), true},
        {"the other recorded one", TraceThread(2, 0, 0, 0), true},
        {"another TC", TraceThread(1, 2, 2, 3), false},
        {"no TC", TraceThread(1, 2, 0, 3), false},
        {"another kind", TraceThread(1, 3, 1, 3), false},
        {"the core as a whole", TraceThread(1, 1, 1, 3), false},
        {"another software thread", TraceThread(1, 2, 1, 4), false},
        {"another core", TraceThread(3, 2, 1, 3), false},
        {"another probe", TraceThread(1, 2, 1, 3, VrellSerialNum("ZA-zez 00043")), false},
        {"the empty identifier", STPID(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trace.HasFrame(c.thread), c.framed) << c.what;
}

// The copy has the element's type, name and payload; the element is left as it was.
TEST(NamedAnyValue, CopiesTheValueAndSharesItsPayload) {
    ExecFrame frame;
    frame.evalExpressions.emplace("x + 1", Scripting::Any(std::string("42"), "x + 1"));
    frame.callStackFrames.emplace("#0", Scripting::Any(7u, "frame"));
    for (const ExecFrame::NamedValues* values : {&frame.evalExpressions, &frame.callStackFrames}) {
        const auto& element = *values->begin();
        const std::shared_ptr<void> payload = element.second.payload();
        const Scripting::Any copy = NamedAnyValue(element);
        EXPECT_EQ(copy.type(), element.second.type()) << element.first;
        EXPECT_EQ(copy.name(), element.second.name()) << element.first;
        EXPECT_EQ(copy.payload(), payload) << element.first;
        EXPECT_TRUE(copy == element.second) << element.first;
        // The element still holds the same payload and name.
        EXPECT_EQ(element.second.payload(), payload) << element.first;
    }
    EXPECT_EQ(frame.evalExpressions.begin()->second.name(), "x + 1");
    EXPECT_EQ(Scripting::Any::ToString(frame.evalExpressions.begin()->second), "42");
}

const TargetAddress kStopPC(0x80001234, TargetAddress::kind_32);

// The records taken, each as its fields; each must be a nameless mapping.
std::vector<Fields> Take(ExecTraceManager& trace) {
    const Any taken = trace.TakeMessages();
    EXPECT_EQ(taken.type(), Scripting::any_list_any);
    EXPECT_EQ(taken.name(), "");
    std::vector<Fields> records;
    for (const Any& record : taken.ToVector()) {
        EXPECT_EQ(record.type(), Scripting::any_map_any);
        EXPECT_EQ(record.name(), "");
        records.push_back(record.payload_as<Fields>());
    }
    return records;
}

std::vector<std::string> Keys(const Fields& fields) {
    std::vector<std::string> keys;
    for (const auto& field : fields)
        keys.push_back(field.first);
    return keys;
}

std::string Text(const Fields& fields, const std::string& key) {
    return Any::ToString(fields.at(key));
}

// The texts of a list's elements, each element's elements joined by ",".
std::vector<std::string> ElementTexts(const Any& list) {
    std::vector<std::string> texts;
    for (const Any& element : list.ToVector()) {
        std::string text;
        for (const Any& part : element.ToVector())
            text += (text.empty() ? "" : ",") + Any::ToString(part);
        texts.push_back(text);
    }
    return texts;
}

TEST(ExecTraceRecords, ASoftwareThreadsStopBecomesOneRecordWhenItRunsAgain) {
    ExecTraceManager trace;
    const STPID thread = TraceThread(1, 2, 0, 5);
    // Nothing reaches a thread without a frame.
    trace.RecordMark(thread, 4);
    trace.CompleteFrame(thread, {});
    EXPECT_FALSE(trace.HasFrame(thread));

    trace.RecordStatus(thread, 8, 1, kStopPC);
    EXPECT_TRUE(trace.HasFrame(thread));
    EXPECT_TRUE(trace.IsRecording(thread));
    // A second stop of a frame whose PC is known changes nothing.
    trace.RecordStatus(thread, 9, 2, TargetAddress(0x80005678, TargetAddress::kind_32));
    trace.RecordMark(thread, 11);
    trace.RecordRegisterWrite(thread, "t0", integer_variant(std::uint32_t{5}));
    trace.RecordRegisterWrite(thread, "t0", integer_variant(std::uint32_t{6}));
    ThreadRegisterEntry a, b;
    a.name = "pc";
    b.name = "sp";
    trace.RecordRegisterReads(
        thread, {a, b, a},
        {integer_variant(std::uint32_t{0x80001234}), integer_variant(std::uint64_t{0x1000})});
    EXPECT_TRUE(Take(trace).empty());
    trace.CompleteFrame(thread, {Any(1u), Any(2u)});
    EXPECT_FALSE(trace.HasFrame(thread));

    const std::vector<Fields> records = Take(trace);
    ASSERT_EQ(records.size(), 1u);
    const Fields& r = records[0];
    EXPECT_EQ(Keys(r),
              (std::vector<std::string>{"changed_registers", "current", "end_status", "pc",
                                        "read_memory_blocks", "read_registers", "start_mode",
                                        "status_reason", "stpid", "time_stamp"}));
    EXPECT_EQ(Text(r, "pc"), "0x80001234");
    EXPECT_EQ(r.at("end_status").type(), Any::FromUInt32(0).type());
    EXPECT_EQ(Any::ToUInt32(r.at("end_status")), 8u);
    EXPECT_EQ(Any::ToUInt32(r.at("start_mode")), 1u);
    EXPECT_EQ(Any::ToUInt32(r.at("status_reason")), 11u);
    EXPECT_TRUE(Any::ToBool(r.at("current")));
    EXPECT_EQ(Text(r, "stpid"), FormatThreadName(thread));
    EXPECT_EQ(ElementTexts(r.at("changed_registers")), (std::vector<std::string>{"t0,5", "t0,6"}));
    EXPECT_EQ(ElementTexts(r.at("read_registers")),
              (std::vector<std::string>{"pc," + std::to_string(0x80001234), "sp,4096"}));
    EXPECT_EQ(r.at("read_memory_blocks").ToUInt32Vector(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(std::regex_match(Text(r, "time_stamp"),
                                 std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9](\\.[0-9]{3})?")))
        << Text(r, "time_stamp");
    EXPECT_TRUE(Take(trace).empty());
}

TEST(ExecTraceRecords, AHardwareThreadIsHandedOutPartiallyAtItsStops) {
    ExecTraceManager trace;
    const STPID core = TraceThread(1, 2, 0, 0);
    // Without a PC of the stop the frame takes the next one given.
    trace.RecordStatus(core, 8, 0, TargetAddress());
    trace.RecordStatus(core, 8, 0, kStopPC);
    // Known now: a further stop adds a record, but the PC stays.
    trace.RecordStatus(core, 8, 0, TargetAddress(0x80009999, TargetAddress::kind_32));
    trace.CompleteFrame(core, {});
    const std::vector<Fields> records = Take(trace);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(Text(records[0], "pc"), "unknown");
    EXPECT_EQ(Text(records[1], "pc"), "0x80001234");
    EXPECT_EQ(Text(records[2], "pc"), "0x80001234");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Any::ToBool(records[i].at("partial"))) << i;
        EXPECT_EQ(records[i].count("current"), 0u) << i;
    }
    EXPECT_EQ(records[3].count("partial"), 0u);
    EXPECT_EQ(Text(records[3], "stpid"), core.ToString());
    EXPECT_FALSE(trace.HasFrame(core));
}

TEST(ExecTraceRecords, TheCoresFrameTakesItsSoftwareThreadsAsChildren) {
    ExecTraceManager trace;
    const STPID core = TraceThread(1, 2, 0, 0);
    const STPID tasks[] = {TraceThread(1, 2, 0, 7), TraceThread(1, 2, 0, 3)};
    const STPID elsewhere = TraceThread(2, 2, 0, 3);
    trace.RecordStatus(core, 8, 0, kStopPC);
    for (const STPID& task : tasks)
        trace.RecordStatus(task, 8, 0, TargetAddress(0x80000000 + task.softwareThread, 1));
    trace.RecordStatus(elsewhere, 8, 0, kStopPC);
    Take(trace);
    trace.CompleteFrame(core, {});
    EXPECT_FALSE(trace.HasFrame(tasks[0]));
    EXPECT_FALSE(trace.HasFrame(tasks[1]));
    EXPECT_TRUE(trace.HasFrame(elsewhere));
    const std::vector<Fields> records = Take(trace);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<Any> children = records[0].at("child_threads").ToVector();
    ASSERT_EQ(children.size(), 2u);
    // In the frames' order: software thread 3 before 7.
    EXPECT_EQ(Text(children[0].payload_as<Fields>(), "pc"), "0x80000003");
    EXPECT_EQ(Text(children[1].payload_as<Fields>(), "pc"), "0x80000007");
}

TEST(ExecTraceRecords, FramesAndExpressionsAreListedInTheirTextsOrder) {
    ExecTraceManager trace;
    const STPID thread = TraceThread(1, 2, 1, 0);
    trace.RecordStatus(thread, 8, 0, kStopPC);
    for (std::int32_t index = 11; index >= 0; --index)
        trace.AddFrameDetails(thread, index, Any("f" + std::to_string(index)));
    trace.AddFrameDetails(thread, 2, Any(std::string("again")));
    trace.AddFrameArguments(thread, Any(std::string("a")), Any(std::string("b")), 10);
    trace.AddFrameArguments(thread, Any(std::string("c")), Any(std::string("d")), 10);
    trace.AddFrameArguments(thread, Any(std::string("e")), Any(std::string("f")), 9);
    trace.AddEvalExpression(thread, "x", Any(1u), "1");
    trace.AddEvalExpression(thread, "x", Any(2u), "2");
    trace.AddEvalExpression(thread, "7", Any(7u), "7");
    trace.AddEvalExpression(thread, "a", Any(3u), "3");
    trace.CompleteFrame(thread, {});
    const std::vector<Fields> records = Take(trace);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(ElementTexts(records[0].at("call_stack_frames")),
              (std::vector<std::string>{"0,f0", "1,f1", "10,f10", "11,f11", "2,f2", "3,f3", "4,f4",
                                        "5,f5", "6,f6", "7,f7", "8,f8", "9,f9"}));
    EXPECT_EQ(ElementTexts(records[0].at("call_stack_details")),
              (std::vector<std::string>{"10,a,b", "9,e,f"}));
    EXPECT_EQ(ElementTexts(records[0].at("eval_expressions")),
              (std::vector<std::string>{"a,3,3", "x,1,1"}));
    EXPECT_EQ(records[0].at("call_stack_frames").get_element(0).get_element(0).type(),
              Any::FromInt32(0).type());
}

} // namespace
