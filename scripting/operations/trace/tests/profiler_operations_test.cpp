// XQ's real-time trace objects, statistical profilers and real-time trace collection on a
// demonstration MIPS target, whose comms hold a recorded trace and whose profiler collects
// neither: the objects' lifetimes through the handler's tables, and the refusals.

#include "scripting/handler/trace/trace_references.h"
#include "scripting/operations/tests/support/demo_handler_session.h"
#include "scripting/values/any.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using Scripting::Any;

std::string RaisedText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Scripting::ProfilerError& e) {
        return "ProfilerError " + e.message();
    } catch (const Scripting::InvalidArgError& e) {
        return "InvalidArgError " + e.message();
    } catch (const Scripting::Error& e) {
        return "Error " + e.message();
    }
    return "nothing raised";
}

class ProfilerOperationsTest : public ::testing::Test {
protected:
    operations_test::DemoHandlerSession session;
    Scripting::Handler& xq = session.handler;
    const Any threadName = Any(session.Thread().ToString());
};

TEST_F(ProfilerOperationsTest, RealTimeTraceLivesUntilEveryCreateIsMatched) {
    std::unique_ptr<Scripting::RealTimeTraceDataReference> first(xq.CreateRealTimeTrace());
    std::unique_ptr<Scripting::RealTimeTraceDataReference> second(xq.CreateRealTimeTrace());
    EXPECT_TRUE(first->SameObject(*second));
    EXPECT_EQ(first->GetAccessCount(), 1);
    // The demonstration comms hold a recorded trace for the MIPS core: the MIPS object reads it.
    EXPECT_EQ(Any::ToString(first->SampleSearch(0, 0, -1, 0, 0).get_element(4)),
              "instruction at 0xffffffff80001000");

    xq.DestroyRealTimeTrace(threadName);
    EXPECT_EQ(second->GetAccessCount(), 0);
    xq.DestroyRealTimeTrace(threadName);
    const std::string gone = "Error The real time trace object has been destroyed.";
    EXPECT_EQ(RaisedText([&] { first->TaskList(); }), gone);
    EXPECT_EQ(RaisedText([&] { second->GetAccessCount(); }), gone);
    EXPECT_EQ(RaisedText([&] { xq.DestroyRealTimeTrace(threadName); }),
              "Error Cannot DestroyRealTimeTrace() as no real time trace profiler defined for "
              "specified thread.");

    // A new object after the old one went: a fresh count, and the old references stay dead.
    std::unique_ptr<Scripting::RealTimeTraceDataReference> third(xq.CreateRealTimeTrace());
    EXPECT_EQ(third->GetAccessCount(), 0);
    EXPECT_FALSE(third->SameObject(*first));
    EXPECT_EQ(RaisedText([&] { first->TaskList(); }), gone);
}

TEST_F(ProfilerOperationsTest, TargetsWithoutProfilesAreRefused) {
    EXPECT_EQ(RaisedText([&] { delete xq.CreateStatisticalProfiler(); }),
              "Error Statistical profiling is not currently supported on this processor.");
    EXPECT_EQ(RaisedText([&] { xq.DestroyStatisticalProfiler(threadName); }),
              "Error Cannot DestroyStatisticalProfiler() as no profiler defined for specified "
              "thread.");
    EXPECT_FALSE(xq.IsStatisticalProfilerCollectingOnThisProbe(session.Thread()));

    const std::string noProfiler = "ProfilerError No profiler available";
    const std::function<void()> calls[] = {
        [&] { xq.RTTStartCollection("raw.rtt"); },
        [&] { xq.RTTStartCollection("raw.rtt", "out.rtt", true, 5); },
        [&] { xq.RTTStopCollection(); },
        [&] { xq.RTTDownloadData("raw.rtt", "", 100); },
        [&] { xq.RTTGetProgress(); },
        [&] { xq.RTTRawFileOpen("raw.rtt"); },
        [&] { xq.RTTRawBegin(1, 0); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(RaisedText(call), noProfiler);
    }
}

} // namespace
