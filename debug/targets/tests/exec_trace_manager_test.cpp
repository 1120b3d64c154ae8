#include "debug/targets/exec_trace_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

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

} // namespace
