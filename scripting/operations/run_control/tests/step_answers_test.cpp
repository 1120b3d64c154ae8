// What the step operations answer when the step cannot start: on the demonstration MIPS target,
// whose resume is made to fail in the two ways a probe fails it (the comms refuse the resume with
// an exception, or the core is gone when it is resumed), the script hears it and the thread does
// not read as stepping.

#include "debug/comms/comms.h"
#include "debug/facade/vorn.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/module_version.h"
#include "scripting/handler/tests/support/raised_text.h"
#include "scripting/values/any.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Scripting::Any;
using Scripting::Handler;

enum class resume_fault { none, refused, core_gone };

// The demonstration target's own MIPS thread, whose resume fails as the test says.
class faulty_resume_thread : public CThreadMIPS32 {
public:
    using CThreadMIPS32::CThreadMIPS32;
    static resume_fault fault;

    void PrepareResume(const ResumeRecord& resume) override {
        CThreadMIPS32::PrepareResume(resume);
        if (fault == resume_fault::refused) {
            throw std::runtime_error("the probe cannot single-step this core");
        }
        if (fault == resume_fault::core_gone) {
            // The comms no longer serve the core: the resume that follows fails.
            comms()->DeselectTarget();
        }
    }
};

resume_fault faulty_resume_thread::fault = resume_fault::none;

class StepAnswersTest : public ::testing::Test {
protected:
    StepAnswersTest() {
        faulty_resume_thread::fault = resume_fault::none;
        facade.registry().SetLockDirectory(scratch.path());
        handler.AddTarget(Any("demo mips"));
    }
    ~StepAnswersTest() override { faulty_resume_thread::fault = resume_fault::none; }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
           CGenericTarget* target, zel::logger&, CGenericThread* parent) {
            return std::unique_ptr<CGenericThread>(
                new faulty_resume_thread(id, comms, processor, target, parent));
        }};
    CVORN facade;
    Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
};

TEST_F(StepAnswersTest, AStepThatStartsAnswersTrueAndEndsHalted) {
    EXPECT_TRUE(handler.Step());
    EXPECT_FALSE(handler.IsRunning());
    EXPECT_TRUE(handler.Step());
    EXPECT_FALSE(handler.IsRunning());
}

TEST_F(StepAnswersTest, AStepWhoseResumeFailsIsNotAnsweredTrue) {
    struct fault_case {
        const char* name;
        resume_fault fault;
        std::function<std::string(Handler&)> step;
        std::string answer;
    };
    const auto answer = [](const std::function<bool()>& call) {
        std::string result;
        const std::string raised =
            handler_test::RaisedText([&] { result = call() ? "true" : "false"; });
        return raised == "nothing raised" ? result : raised;
    };
    const fault_case cases[] = {
        {"Step, resume refused", resume_fault::refused,
         [&](Handler& h) { return answer([&] { return h.Step(); }); },
         "Error: Failed to Step target demo mips s0c0t0"},
        {"StepForce, resume refused", resume_fault::refused,
         [&](Handler& h) { return answer([&] { return h.StepForce(); }); },
         "Error: Failed to StepForce target demo mips s0c0t0"},
        {"Step, core gone", resume_fault::core_gone,
         [&](Handler& h) { return answer([&] { return h.Step(); }); }, "false"},
        {"StepForce, core gone", resume_fault::core_gone,
         [&](Handler& h) { return answer([&] { return h.StepForce(); }); }, "false"},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        faulty_resume_thread::fault = c.fault;
        EXPECT_EQ(c.step(handler), c.answer);
        faulty_resume_thread::fault = resume_fault::none;
        // The thread was never set going: it does not read as stepping, and a step after the
        // fault is over starts and ends.
        EXPECT_FALSE(handler.IsRunning());
        EXPECT_TRUE(handler.Step());
        EXPECT_FALSE(handler.IsRunning());
    }
}

} // namespace
