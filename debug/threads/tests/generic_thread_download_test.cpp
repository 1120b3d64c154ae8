/*
 * Checks how a thread gets ready for a program load and what it drops when its program file is
 * reloaded, against a model comms that counts calls, can be told to fail them and keeps the
 * registers written. The first test builds a small target for each row and asks the thread which
 * side loads its programs. The others drive a lone thread and judge it by the calls that reached
 * the comms or by the state it reports afterwards.
 */
#include "debug/threads/generic_thread.h"

#include "debug/download/progress.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_manager.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using xq_test::fixed_size_thread;
using xq_test::model_comms;

TEST(GenericThreadDownload, WhoLoadsProgramsItself) {
    struct Case {
        const char* name;
        std::uint32_t osKind;
        bool child;
        bool kernel;
        bool byTarget;
        bool osProcess;
        bool loadsItself;
    };
    // The rows fit one rule: an OS process thread does not load itself, whatever the target's flag
    // says. Other threads do if the target loads or the kind is 1. So the last row, made a
    // non-process by the kernel flag, answers true through the target's flag alone.
    const Case cases[] = {
        {"plain hardware thread", 0, false, false, false, false, false},
        {"the target loads", 0, false, false, true, false, true},
        {"Linux on the hardware thread", 1, false, false, false, false, true},
        {"Linux process", 1, true, false, false, true, false},
        {"Linux process, the target loads", 1, true, false, true, true, false},
        {"Linux kernel thread", 1, true, true, false, false, true},
        {"real-time task", 3, true, false, false, true, false},
        {"real-time task, the target loads", 3, true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xq_test::one_core_target bench;
        CGenericThread& parent = *bench.target.GetThread(0);
        // Set before the child is added, because the child takes its kind from the parent.
        parent.osInfo().osKind = c.osKind;
        bench.target.SetLoadsByTarget(c.byTarget);
        CGenericThread* thread = &parent;
        if (c.child) {
            STPID id = parent.id();
            id.softwareThread = 4;
            thread = bench.target.AddChildThread(
                id, parent, c.kernel ? CGenericTarget::kKernelThread : 0, 0, "task", bench.logger);
            ASSERT_NE(thread, nullptr);
        }
        EXPECT_EQ(thread->IsOSProcessThread(), c.osProcess);
        EXPECT_EQ(thread->LoadsProgramsItself(), c.loadsItself);
    }
}

// A thread whose instruction-set modes are set up through its "pc" register (the one register
// the model knows by name), so that the comms shows each set-up.
class isa_thread : public fixed_size_thread {
public:
    using fixed_size_thread::fixed_size_thread;
    std::string IsaModeConfigurationRegister(std::uint32_t mode) override {
        return mode == 5 ? std::string() : "pc";
    }
};

TEST(GenericThreadDownload, EachModeIsSetUpOnceUntilForgotten) {
    auto comms = boost::make_shared<model_comms>();
    isa_thread thread(comms);
    // Counts attempts, so a write that the comms refuses is included.
    const auto writes = [&] { return comms->CountOf("WriteRegisters"); };
    EXPECT_TRUE(thread.PrepareForDownLoad(0));
    EXPECT_EQ(writes(), 1);
    // Mode 0 is the default mode 2: already set up.
    EXPECT_TRUE(thread.PrepareForDownLoad(2));
    EXPECT_EQ(writes(), 1);
    // Mode 0 was resolved to the default before the write, so the register holds 2 and not 0.
    EXPECT_EQ(comms->registers[fixed_size_thread::kPC].to_uint64(), 2u);
    // A mode without a register needs no write.
    EXPECT_TRUE(thread.PrepareForDownLoad(5));
    EXPECT_EQ(writes(), 1);
    // Without this the thread would still count mode 2 as set up and return true without reaching
    // the failing write.
    thread.ForgetPreparedIsaModes();
    comms->Fail("WriteRegisters");
    EXPECT_FALSE(thread.PrepareForDownLoad(0));
    comms->Heal("WriteRegisters");
    EXPECT_TRUE(thread.PrepareForDownLoad(0));
    EXPECT_TRUE(thread.PrepareForDownLoad(0));
    // One write from the start, one refused and one after healing make 3. The refused set-up was
    // not remembered, or the next call would have skipped its write; the last call adds none.
    EXPECT_EQ(writes(), 3);
}

TEST(GenericThreadDownload, SecondaryCachedStateIsClearedWithTheProgramFileState) {
    struct recorded_state : CGenericThread::SecondaryCachedState {
        void Clear(int level, int scope) override {
            calls.push_back(std::to_string(level) + "," + std::to_string(scope));
        }
        std::vector<std::string> calls;
    };
    auto comms = boost::make_shared<model_comms>();
    fixed_size_thread thread(comms);
    // No state is attached yet, so this call must pass quietly and leave no entry in the list
    // checked below.
    thread.ClearSecondaryCachedState();
    auto state = std::make_shared<recorded_state>();
    thread.SetSecondaryCachedState(state);
    thread.ClearSecondaryCachedState();
    EXPECT_EQ(state->calls, std::vector<std::string>{"1,1"});

    ProgramFileContext context(thread, CObjFileManager::Create(symbols::TableMaker()));
    DummyProgressNoGUI progress;
    // A nonzero marker, so that the reset to 0 can be seen.
    context.programFileTime = 7;
    context.Reload(progress, true);
    // Reload alone resets the file time but does not reach the secondary state; the second entry
    // comes from ReloadAndNotify.
    EXPECT_EQ(state->calls.size(), 1u);
    EXPECT_EQ(context.programFileTime, 0);
    context.ReloadAndNotify(progress, false, true);
    EXPECT_EQ(state->calls, (std::vector<std::string>{"1,1", "1,1"}));
}

TEST(GenericThreadDownload, LocationsAndTargetSideLoads) {
    auto comms = boost::make_shared<model_comms>();
    fixed_size_thread thread(comms);
    TargetAddress address;
    EXPECT_EQ(thread.EvaluateLocation("0x80001000", address), "");
    EXPECT_EQ(address.value, 0x80001000u);
    EXPECT_EQ(address.kind, thread.addressKind());
    for (const char* text : {"", "no_such_function"}) {
        // The marker value shows that a failed evaluation leaves the caller's address as it was.
        TargetAddress untouched(0x1234, 1);
        EXPECT_NE(thread.EvaluateLocation(text, untouched), "") << text;
        EXPECT_EQ(untouched.value, 0x1234u);
    }
    // The comms of the tests start no programs on the remote side.
    DummyProgressNoGUI progress;
    EXPECT_FALSE(thread.TargetSideLoad("/bin/app", "app -v", true, false, progress));
    thread.OnProgramLoaded();
}

} // namespace
