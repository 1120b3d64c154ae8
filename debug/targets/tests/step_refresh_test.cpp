// The scope that resets a thread's trigger state after a hardware break, seen through what the
// thread model records, alone and inside the target's halt analysis; and the match of a pending
// request by key and thread identifier.

#include "debug/targets/step_refresh.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/target.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/run_requests.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A core that writes down, in order, when its hardware triggers are cleared and when its trigger
// state is reset.
class trigger_recording_thread : public xq_test::model_thread {
public:
    trigger_recording_thread(const STPID& id, const CommsPtr& comms,
                             const ProcessorEntry& processor, CGenericTarget* target)
        : model_thread(comms, id, processor) {
        target_ = target;
    }
    void ClearHardwareTriggers() override { calls.push_back("clear"); }
    void ResetTriggerState() override { calls.push_back("reset"); }

    std::vector<std::string> calls;
};

class StopKindTest : public ::testing::Test {
protected:
    StopKindTest() {
        comms->registerBlocks[2] = std::vector<std::uint8_t>(xq_test::model_thread::kMainSize);
        comms->pc = 0x80001000;
    }
    trigger_recording_thread& Thread(std::size_t index = 0) {
        return dynamic_cast<trigger_recording_thread&>(*target.GetThread(index));
    }

    const thread_factory::ScopedModel model{
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
           CGenericTarget* target, zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(
                new trigger_recording_thread(id, comms, processor, target));
        }};
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{STPIDCore(xq_test::kTestProbe, 0, 1), xq_test::MipsCore({0, 1}), comms,
                          &shared, logger};
};

TEST_F(StopKindTest, OnlyAHardwareBreakResetsTheTriggerStateWhenTheScopeEnds) {
    struct Case {
        std::uint32_t kind;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {11, {"reset"}}, {10, {}}, {12, {}}, {8, {}}, {0, {}}, {0x1000b, {}},
    };
    for (const Case& c : cases) {
        Thread().calls.clear();
        {
            const StopKindGuard guard(Thread(), c.kind);
            EXPECT_TRUE(Thread().calls.empty()) << c.kind;
        }
        EXPECT_EQ(Thread().calls, c.calls) << c.kind;
        EXPECT_TRUE(Thread(1).calls.empty()) << c.kind;
    }
}

TEST_F(StopKindTest, AHandlingLeftByAnExceptionStillResets) {
    EXPECT_THROW(
        {
            const StopKindGuard guard(Thread(), 11);
            throw std::runtime_error("handling failed");
        },
        std::runtime_error);
    EXPECT_EQ(Thread().calls, std::vector<std::string>{"reset"});
}

TEST_F(StopKindTest, TheHaltAnalysisResetsAfterAHardwareBreakWhicheverWayItLeaves) {
    auto manager = std::make_shared<BreakpointManager>();
    target.SetBreakpointManager(manager);
    struct Case {
        const char* what;
        bool held;
        std::uint32_t status;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"held thread leaves at once", true, 11, {"reset"}},
        {"held thread, software break", true, 10, {}},
        {"handled hardware break", false, 11, {"clear", "reset"}},
        {"handled software break", false, 10, {}},
        {"step progress", false, 12, {}},
    };
    for (const Case& c : cases) {
        manager->ParkedRecordFor(Thread(1).id()).first.clear();
        if (c.held) {
            manager->ParkedRecordFor(Thread(1).id()).first[Thread().id()] = Thread().id();
        }
        ThreadStopState request;
        request.kind = run_requests::kRun;
        request.status = run_requests::kInProgress;
        Thread().SetStopState(request);
        Thread().SetStopCount(7, 0);
        Thread().calls.clear();
        CGenericTarget::StopPair pair{7, 0};
        {
            ThreadConnection connection(Thread(), false);
            target.AnalyseHalt(Thread(), c.status, request, pair);
        }
        EXPECT_EQ(Thread().calls, c.calls) << c.what;
    }
}

TEST_F(StopKindTest, APendingRequestMatchesByKeyAndTheWholeThreadIdentifier) {
    STPID otherContext = Thread().id();
    otherContext.tc += 1;
    const std::vector<PendingRequest> pending = {
        {5, &Thread(1)}, {6, &Thread()}, {5, nullptr}, {5, &Thread()}, {5, &Thread()},
    };
    struct Case {
        const char* what;
        std::uint32_t key;
        STPID id;
        std::ptrdiff_t found;
    };
    const std::vector<Case> cases = {
        {"first of key and thread", 5, Thread().id(), 3},
        {"other thread of the key", 5, Thread(1).id(), 0},
        {"key of the thread", 6, Thread().id(), 1},
        {"key matches, thread does not", 6, Thread(1).id(), -1},
        {"identifier differing in one field", 5, otherContext, -1},
        {"unknown key", 7, Thread().id(), -1},
    };
    for (const Case& c : cases) {
        const auto at =
            std::find_if(pending.begin(), pending.end(), PendingRequestMatch(c.key, c.id));
        const std::ptrdiff_t index = at == pending.end() ? -1 : at - pending.begin();
        EXPECT_EQ(index, c.found) << c.what;
        if (at != pending.end()) {
            EXPECT_EQ(at->thread->id(), c.id) << c.what;
        }
    }
}

} // namespace
