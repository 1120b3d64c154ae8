// The module environment over a real facade: identity and version texts, Disconnect, which
// tells the thread callbacks of every target before its probe goes, program loads handed to the
// thread's container, OS debug stubs that this library cannot have yet, the trace group's
// configuration words and requests, and breakpoint creation.

#include "scripting/handler/ds_environment.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/comms/comms_notification.h"
#include "debug/comms/probe_description.h"
#include "debug/facade/facade_texts.h"
#include "debug/targets/os_info.h"
#include "debug/targets/target.h"
#include "debug/tests/support/breakpoint_thread.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "elf_fixtures.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_mux.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/handler/tests/support/raised_text.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using handler_test::ModelMaker;
using handler_test::RemovedTargets;

class DSEnvironmentTest : public ::testing::Test {
protected:
    DSEnvironmentTest() { facade.registry().SetLockDirectory(scratch.path()); }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32, ModelMaker()};
    CVORN facade;
    DSEnvironment environment{&facade, LoadedModuleVersion()};
};

TEST_F(DSEnvironmentTest, IdentityAndVersion) {
    EXPECT_EQ(environment.GetVersion(), "8.6.5");
    EXPECT_EQ(environment.GetName(), "RE-dadozi");
    EXPECT_EQ(environment.Registry(), &facade);
    EXPECT_TRUE(environment.CurrentTarget().IsEmpty());
    EXPECT_EQ(LoadedModuleVersion().banner, "$ZELVersion: 8.6.5.1513346799 zelkin Release Build $");

    struct failure_case {
        void (DSEnvironment::*operation)();
        const char* text;
    };
    for (const failure_case& c :
         {failure_case{&DSEnvironment::GetProfiler, "RE-dadozi does not have a profiler"},
          failure_case{&DSEnvironment::GetInternalSimulator,
                       "RE-dadozi does not have an internal simulator"}}) {
        try {
            (environment.*c.operation)();
        } catch (const Scripting::Error& e) {
            EXPECT_EQ(e.ScriptClassName(), "Error");
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST_F(DSEnvironmentTest, DelayedStandardInputWaitsAsAnEventOfTheThread) {
    const STPID thread =
        STPID::ForThread(STPIDCore(VrellSerialNum(VrellSerialNum::Demo, "d"), 0, 0), 0);
    // Before: a read nobody answers gets nothing at once and leaves no event.
    std::string input = "left";
    EXPECT_EQ(facade.notifier().ReadInput(thread, 16, input), 0u);
    EXPECT_TRUE(environment.TakeThreadEvents(thread).empty());

    environment.EnableDelayedStdInput();
    EXPECT_EQ(facade.notifier().ReadInput(thread, 16, input), 3u);
    EXPECT_EQ(input, "");
    const std::vector<TargetEvent> events = environment.TakeThreadEvents(thread);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TargetEvent::kStandardInputRequest);
    EXPECT_EQ(events[0].value, Scripting::Any::FromInt32(16));
    EXPECT_EQ(events[0].text, "");
}

TEST_F(DSEnvironmentTest, DisconnectRemovesEveryProbeAndTellsTheCallbacksOfEachTarget) {
    RemovedTargets callbacks;
    environment.RegisterThreadCallbacks(&callbacks);
    facade_board::scan_answers ui;
    const VrellSerialNum first(VrellSerialNum::Demo, "mips");
    const VrellSerialNum second(VrellSerialNum::Demo, "mips two");
    facade_board::connect_probe(facade, first, Nail::OptionMap(), ui);
    facade_board::connect_probe(facade, second, Nail::OptionMap(), ui);
    ASSERT_EQ(facade.GetConnectedProbes().size(), 2u);

    environment.Disconnect();
    EXPECT_TRUE(facade.GetConnectedProbes().empty());
    EXPECT_FALSE(facade.IsValidThread(STPID::ForThread(STPIDCore(first, 0, 0), 0)));
    EXPECT_EQ(callbacks.removed.size(), 2u);
    for (const VrellSerialNum& probe : {first, second}) {
        const std::string core = STPID::ForThread(STPIDCore(probe, 0, 0), 0).ToString();
        EXPECT_NE(std::find(callbacks.removed.begin(), callbacks.removed.end(), core),
                  callbacks.removed.end())
            << core;
    }

    // Nothing left to disconnect; a probe connected afterwards works.
    environment.Disconnect();
    EXPECT_EQ(callbacks.removed.size(), 2u);
    facade_board::connect_probe(facade, first, Nail::OptionMap(), ui);
    EXPECT_TRUE(facade.IsValidThread(STPID::ForThread(STPIDCore(first, 0, 0), 0)));
}

} // namespace

namespace {

using handler_test::RaisedText;

// A progress that keeps its messages.
class RecordingProgress : public zel::basic_null_progress<zel::bin_progress> {
public:
    std::vector<std::string> lines;
    void set_bin_percentage(double) override {}
    void enable_bin_progress(bool) override {}

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        lines.push_back(text);
    }
};

class DemoEnvironmentTest : public DSEnvironmentTest {
protected:
    DemoEnvironmentTest() {
        facade_board::scan_answers ui;
        facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
        environment.SelectTarget(thread, "target");
    }

    const VrellSerialNum probe{VrellSerialNum::Demo, "mips"};
    const STPID thread = STPID::ForThread(STPIDCore(probe, 0, 0), 0);
};

// The path of an ELF fixture.
std::string Fixture(const std::string& name) {
    for (const xq_testing::elf_fixture& fixture : xq_testing::elf_fixtures) {
        if (fixture.name == name) {
            return fixture.path;
        }
    }
    return std::string();
}

// The fixture of an executable for the demonstration core.
std::string MipsExecutable() {
    return Fixture("o32_be");
}

TEST_F(DemoEnvironmentTest, ProgramFilesGoToTheThreadsContainer) {
    // The thread has a container: a load goes to the loader, which cannot open a missing file,
    // whether it loads onto the thread's core (flags 0 and 0x40000009, synchronous) or onto
    // the current target itself (symbols only).
    RecordingProgress progress;
    zel::null_progress logger;
    for (const std::uint32_t flags : {0u, 2u, 0x40000009u}) {
        EXPECT_EQ(RaisedText([&] {
                      environment.LoadProgramFile("/tmp/program.elf", flags, false, "", progress,
                                                  logger);
                  }),
                  "LoadProgramFileError: non-existent file")
            << flags;
    }
    EXPECT_EQ(RaisedText([&] {
                  environment.LoadProgramFileSymbols("/tmp/program.elf", TargetAddress(0x1000, 1),
                                                     progress);
              }),
              "LoadProgramFileError: Failed to load \"/tmp/program.elf\"non-existent file");
    EXPECT_EQ(progress.lines, std::vector<std::string>{"Loading symbols for /tmp/program.elf"});
    // A container existed, and holds no program.
    EXPECT_TRUE(environment.UnloadProgramFileInfo());
    EXPECT_EQ(facade.threadView.GetProgramFileContext(thread)->ProgramFileName(), "");
    EXPECT_EQ(RaisedText([&] { environment.UnloadProgramFileSymbols("program.elf"); }),
              "nothing raised");
}

TEST_F(DemoEnvironmentTest, SymbolsOfAFurtherFileJoinTheProgramAtTheirAddress) {
    const std::string library = Fixture("shared_be");
    ASSERT_FALSE(library.empty());
    RecordingProgress progress;
    zel::null_progress logger;
    environment.LoadProgramFile(MipsExecutable(), 0x2, false, "", progress, logger);
    CObjFileMux& files = *facade.threadView.GetProgramFileContext(thread)->ProgramFile();
    ASSERT_EQ(files.Members().size(), 1u);

    RecordingProgress symbols;
    environment.LoadProgramFileSymbols(library, TargetAddress(0x10000000, 1), symbols);
    EXPECT_EQ(files.Members().size(), 2u);
    ASSERT_FALSE(symbols.lines.empty());
    EXPECT_EQ(symbols.lines.front(), "Loading symbols for " + library);
    EXPECT_EQ(symbols.lines.back(), "Loaded symbols for " + library);
    // The program is still the one loaded.
    EXPECT_EQ(facade.threadView.GetProgramFileContext(thread)->ProgramFileName(), MipsExecutable());

    // The file at another address, and a file at address 0, are refused with the object-file
    // set's text.
    for (const TargetAddress& at : {TargetAddress(0x20000000, 1), TargetAddress(0, 1)}) {
        RecordingProgress refused;
        const std::string raised =
            RaisedText([&] { environment.LoadProgramFileSymbols(library, at, refused); });
        const std::string start = "LoadProgramFileError: Failed to load \"" + library + "\"";
        EXPECT_EQ(raised.rfind(start, 0), 0u) << raised;
        EXPECT_GT(raised.size(), start.size()) << raised;
        EXPECT_EQ(files.Members().size(), 2u);
    }
    // Unloaded by name (letter case aside), the program's own file stays.
    std::string upper = library;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    environment.UnloadProgramFileSymbols(upper);
    EXPECT_EQ(files.Members().size(), 1u);
    environment.UnloadProgramFileSymbols(MipsExecutable());
    EXPECT_EQ(files.Members().size(), 1u);
}

// A progress object that, when the load tells it which phases run, announces a thread of the
// core as the one the program started on, as a target that starts programs itself does.
class AnnouncingProgress : public RecordingProgress {
public:
    AnnouncingProgress(CVORN& facade, const STPID& announced)
        : facade_(facade), announced_(announced) {}

    void enable_progress(bool) override {
        if (!announced_.IsEmpty()) {
            const STPID thread = announced_;
            announced_ = STPID();
            CGenericTarget* target = facade_.FindTarget(thread.corePart);
            ASSERT_NE(target, nullptr);
            facade_.notifier().Notify(*target, {thread}, program_started, CNotifyParmeter());
        }
    }

private:
    static constexpr APPNOTIFY program_started = 20;
    CVORN& facade_;
    STPID announced_;
};

// The demonstration core with child threads made as the target makes them: a MIPS MT thread
// context, child threads the target made with and without a debug stub, and one that copies the
// core's (empty) OS information.
class ChildThreadsTest : public DSEnvironmentTest {
protected:
    ChildThreadsTest() {
        facade_board::scan_answers ui;
        facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
        environment.SelectTarget(thread, "target");
        AddChild(context, 0, COSInfo::kThreadContext, false);
        AddChild(stubbed, CGenericTarget::kSeparateContext, 0, true);
        AddChild(made, CGenericTarget::kSeparateContext, 0, false);
        AddChild(plain, 0, 0, false);
    }

    // The threads keep their breakpoints in one context, as the threads of a core do.
    TargetThreadContext breakpoints;
    thread_factory::ScopedModel placed{
        thread_factory::ThreadModel::mips32,
        [this](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
               CGenericTarget* target, zel::logger&, CGenericThread* parent) {
            auto made = std::make_unique<xq_test::breakpoint_thread>(comms, breakpoints, id,
                                                                     processor, parent);
            made->SetTarget(target);
            return std::unique_ptr<CGenericThread>(std::move(made));
        }};
    const VrellSerialNum probe{VrellSerialNum::Demo, "mips"};
    const STPID thread = STPID::ForThread(STPIDCore(probe, 0, 0), 0);

    STPID Child(std::uint16_t softwareThread, std::uint8_t tc) const {
        STPID id;
        id.Assign(thread.corePart, softwareThread, tc, thread.kind);
        return id;
    }

    // A child thread with the flags of the target's, whose OS kind (when not 0) and stub flag
    // are then set as the OS awareness sets them.
    void AddChild(const STPID& id, std::uint32_t flags, std::uint32_t osKind, bool stub) {
        std::uint32_t processorType = 0;
        {
            const VornLockHolder lock = facade.LockRegistry();
            processorType = facade.FindThread(thread)->description().processorType;
        }
        zel::null_progress logger;
        facade.targetView.AddChildThread(thread, id, flags, processorType, "", logger);
        const VornLockHolder lock = facade.LockRegistry();
        COSInfo& info = facade.FindThread(id)->osInfo();
        if (osKind != 0) {
            info.osKind = osKind;
            info.osVariant = osKind;
        }
        info.hasStub = stub;
    }

    std::string ProgramOf(const STPID& id) {
        ProgramFileContext* context = facade.threadView.GetProgramFileContext(id);
        return context == nullptr ? "no container" : context->ProgramFileName();
    }

    const STPID context = Child(0, 1);
    const STPID stubbed = Child(1, 0);
    const STPID made = Child(2, 0);
    const STPID plain = Child(3, 0);
    const std::string program = MipsExecutable();
    zel::null_progress logger;
    static constexpr std::uint32_t symbols_only = 0x2;
};

TEST_F(ChildThreadsTest, TheChildThreadsThatRunTheProgramShareTheCoresContainer) {
    ASSERT_FALSE(program.empty());
    RecordingProgress progress;
    EXPECT_EQ(environment.LoadProgramFile(program, symbols_only, false, "", progress, logger),
              thread);
    EXPECT_EQ(ProgramOf(thread), program);
    // The thread context and the child with a debug stub see the core's program; the others
    // have no container.
    EXPECT_EQ(ProgramOf(context), program);
    EXPECT_EQ(facade.threadView.GetProgramFileContext(context),
              facade.threadView.GetProgramFileContext(thread));
    EXPECT_EQ(ProgramOf(stubbed), program);
    EXPECT_EQ(ProgramOf(made), "no container");
    EXPECT_EQ(ProgramOf(plain), "no container");
    // Unloading the core's program is the children's too.
    EXPECT_TRUE(environment.UnloadProgramFileInfo());
    EXPECT_EQ(ProgramOf(context), "");
}

TEST_F(ChildThreadsTest, ALoadGoesToTheThreadThatCarriesOSData) {
    // A load that is not for symbols only goes to the core's first child when it carries OS
    // data (the thread context here), and to a current target that carries OS data itself.
    // Neither has a container of its own.
    struct target_case {
        STPID current;
        std::uint32_t flags;
        std::string raised;
    };
    const std::string none = "LoadProgramFileError: Failed to get ProgFile for current target";
    const std::vector<target_case> cases = {
        {thread, 0x2003, none},
        {stubbed, 0x2003, none},
        {made, 0x2003, none},
        // The current target as it is, which has no container either.
        {plain, symbols_only, none},
    };
    for (const target_case& c : cases) {
        environment.SelectTarget(c.current, "target");
        RecordingProgress progress;
        EXPECT_EQ(RaisedText([&] {
                      environment.LoadProgramFile(program, c.flags, false, "", progress, logger);
                  }),
                  c.raised)
            << c.current.ToString();
    }
    EXPECT_EQ(ProgramOf(thread), "");
}

TEST_F(ChildThreadsTest, AThreadTheLoadAnnouncesIsTheLoadedOne) {
    // The program, and a link to it whose name differs in letter case only.
    const std::string copy = scratch.path() + "/program.elf";
    const std::string upper = scratch.path() + "/PROGRAM.ELF";
    std::filesystem::copy_file(program, copy);
    std::filesystem::create_symlink("program.elf", upper);
    // The core's program is its thread context's too; the context has a breakpoint.
    RecordingProgress first;
    environment.LoadProgramFile(copy, symbols_only, false, "", first, logger);
    std::uint32_t made = 0;
    std::string text;
    ASSERT_TRUE(environment.CreateBreakpoint(context, made, xq_test::CodeRequest(0x80001000), false,
                                             text, 0));
    ASSERT_NE(made, 0u) << text;
    const auto addresses = [this](const STPID& id) {
        std::vector<std::uint64_t> found;
        for (const BreakpointListEntry& entry : facade.threadView.GetBreakpointsRaw(id, 0, 0, 0)) {
            found.push_back(entry.request.address.value);
        }
        return found;
    };
    ASSERT_EQ(addresses(context), std::vector<std::uint64_t>{0x80001000});
    // A load of the same program, named in other letter case, whose target announces the thread
    // it started the program on: the announced thread is made a child of the core and is what
    // the load returns, with the context's breakpoint; the core keeps the program.
    const STPID announced = Child(9, 0);
    AnnouncingProgress progress(facade, announced);
    EXPECT_EQ(environment.LoadProgramFile(upper, symbols_only, false, "", progress, logger),
              announced);
    const std::vector<STPID> children = environment.GetChildThreads(thread);
    EXPECT_NE(std::find(children.begin(), children.end(), announced), children.end());
    EXPECT_EQ(addresses(announced), std::vector<std::uint64_t>{0x80001000});
    // Another program's load announcing a thread gives it no breakpoint of the context's.
    const STPID other = Child(10, 0);
    AnnouncingProgress another(facade, other);
    EXPECT_EQ(environment.LoadProgramFile(program, symbols_only, false, "", another, logger),
              other);
    EXPECT_TRUE(addresses(other).empty()) << addresses(other).size();
    // Without an announcement the core is the loaded thread again.
    RecordingProgress quiet;
    EXPECT_EQ(environment.LoadProgramFile(program, symbols_only, false, "", quiet, logger), thread);
    EXPECT_EQ(ProgramOf(thread), program);
}

TEST_F(DemoEnvironmentTest, ALoadIntoAFreshContainerLeavesTheThreadsProgram) {
    const std::string program = MipsExecutable();
    RecordingProgress progress;
    zel::null_progress logger;
    environment.LoadProgramFile(program, 0x2, false, "", progress, logger);
    ProgramFileContext* own = facade.threadView.GetProgramFileContext(thread);
    // Flag 0x10 loads into a container that goes afterwards, also when the load fails; the
    // thread's own is back with its program.
    for (const std::string& path : {program, std::string("/tmp/missing.elf")}) {
        RecordingProgress again;
        RaisedText([&] { environment.LoadProgramFile(path, 0x10, false, "", again, logger); });
        EXPECT_EQ(facade.threadView.GetProgramFileContext(thread), own) << path;
        EXPECT_EQ(own->ProgramFileName(), program) << path;
    }
}

// An environment whose stubs answer as the test says, recording disconnections.
class StubEnvironment : public DSEnvironment {
public:
    using DSEnvironment::DSEnvironment;
    bool answers = false;
    int disconnected = 0;

protected:
    bool ConnectDebugStub(const STPID&) override { return answers; }
    void DisconnectDebugStub(const STPID&) override { ++disconnected; }
};

TEST_F(DemoEnvironmentTest, OperatingSystemAwarenessBitsByKind) {
    EXPECT_EQ(RaisedText([&] { environment.EnableOSDebug(thread); }),
              "Error: Unable to connect to debug stub, please check connection or debug stub "
              "version");

    StubEnvironment stubs(&facade, LoadedModuleVersion());
    EXPECT_EQ(RaisedText([&] { stubs.EnableOSDebug(thread); }),
              "Error: Unable to connect to debug stub, please check connection or debug stub "
              "version");
    EXPECT_EQ(stubs.disconnected, 1);
    stubs.answers = true;
    struct kind_case {
        std::uint32_t kind;
        std::uint32_t bit;
    };
    for (const kind_case& c :
         {kind_case{1, 1}, kind_case{2, 2}, kind_case{3, 4}, kind_case{5, 16}, kind_case{0, 0},
          kind_case{4, 0}, kind_case{6, 0}, kind_case{11, 0}}) {
        facade.threadView.LockThread(thread).Acquire()->osInfo().osKind = c.kind;
        const int before = stubs.disconnected;
        if (c.bit != 0) {
            EXPECT_EQ(stubs.EnableOSDebug(thread), c.bit) << c.kind;
            EXPECT_EQ(stubs.disconnected, before);
        } else {
            EXPECT_EQ(RaisedText([&] { stubs.EnableOSDebug(thread); }),
                      "Error: Unable to identify operating system")
                << c.kind;
            EXPECT_EQ(stubs.disconnected, before + 1) << c.kind;
        }
    }
    stubs.DisableOSDebug(thread);
    facade.threadView.LockThread(thread).Acquire()->osInfo().osKind = 0;
}

TEST(TraceOwnerWordsTest, OnlyConfigurationsOfFourWordsShareTheOwnersWords) {
    using Words = std::vector<std::uint32_t>;
    struct copy_case {
        Words from;
        Words to;
        bool copied;
        Words expected;
    };
    const std::vector<copy_case> cases = {
        {{10, 11, 12, 13}, {0, 1, 2, 3}, true, {0, 11, 2, 13}},
        {{10, 11, 12, 13, 14}, {0, 1, 2, 3, 4, 5}, true, {0, 11, 2, 13, 4, 5}},
        // Too short on either side: the target configuration stays as it was.
        {{10, 11, 12}, {0, 1, 2, 3}, false, {0, 1, 2, 3}},
        {{10, 11, 12, 13}, {0, 1, 2}, false, {0, 1, 2}},
        {{10, 11}, {0}, false, {0}},
        {{}, {0, 1, 2, 3}, false, {0, 1, 2, 3}},
        {{10, 11, 12, 13}, {}, false, {}},
    };
    for (const copy_case& c : cases) {
        Words to = c.to;
        EXPECT_EQ(DSEnvironment::CopyOwnerTraceWords(c.from, to), c.copied)
            << c.from.size() << " words into " << c.to.size();
        EXPECT_EQ(to, c.expected) << c.from.size() << " words into " << c.to.size();
    }
}

TEST_F(DemoEnvironmentTest, TraceConfigurationOfAProbeWithoutOwner) {
    // A demonstration probe has no coherence manager: each thread is its own trace owner.
    EXPECT_TRUE(environment.TraceOwnerOf(thread).IsEmpty());
    EXPECT_EQ(environment.TraceOwnerOrSelf(thread), thread);
    // Its thread keeps no configuration words.
    EXPECT_TRUE(environment.GetTraceConfig(thread).empty());
    EXPECT_EQ(RaisedText([&] {
                  environment.SetTraceConfig(thread, {1, 2});
              }),
              std::string("std::exception: ") + facade_texts::kNoTraceConfiguration);
    const std::string unknown = RaisedText(
        [&] { environment.GetTraceConfig(STPID::ForThread(STPIDCore(probe, 0, 1), 0)); });
    EXPECT_EQ(unknown.rfind("TargetInvalid: ", 0), 0u) << unknown;
}

TEST_F(DemoEnvironmentTest, ChildThreadsAndBoardSupport) {
    EXPECT_TRUE(environment.GetChildThreads(thread).empty());
    const std::vector<STPIDCore> cores = environment.GetBoardSupport(probe);
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(FormatCoreName(cores.front()), FormatCoreName(thread.corePart));
}

TEST_F(DemoEnvironmentTest, CreateBreakpointClearsTheWordWhenNoneWasMade) {
    CBreakpointRequest request;
    request.address = TargetAddress(0x80001000, TargetAddress::kind_32);
    // Neither a thread the registry does not know nor the demonstration thread makes one.
    for (const STPID& target : {STPID::ForThread(STPIDCore(probe, 0, 1), 0), thread}) {
        std::uint32_t made = 77;
        std::string text;
        EXPECT_TRUE(environment.CreateBreakpoint(target, made, request, false, text, 0));
        EXPECT_EQ(made, 0u) << text;
        EXPECT_TRUE(facade.threadView.GetBreakpointsRaw(thread, 0, 0, 0).empty());
    }
}

// A thread of the trace group that notes every trace request in one log, so that the order over
// the group shows; it answers with its own name where a request has an answer.
class trace_noting_thread : public xq_test::breakpoint_thread {
public:
    trace_noting_thread(const CommsPtr& comms, TargetThreadContext& context, const STPID& id,
                        std::string name, std::vector<std::string>& log)
        : breakpoint_thread(comms, context, id), name_(std::move(name)), log_(log) {}

    std::string ConfigureTrace(const std::string&, bool owner) override {
        Note("prepare", owner);
        return std::string();
    }
    void StartTrace(bool owner) override { Note("start", owner); }
    void StopTrace(bool owner) override { Note("stop", owner); }
    std::vector<std::uint32_t> ReadTrace(std::uint32_t count, std::uint32_t wordSize,
                                         bool flag) override {
        Note("read " + std::to_string(count) + " " + std::to_string(wordSize), flag);
        return {0x44332211, 0x88776655};
    }
    std::string GetTraceCaptureHeader(bool owner) override {
        Note("header", owner);
        return name_ == "core" ? coreHeader : "[" + name_ + "]\n";
    }
    std::vector<std::uint32_t> ReadPerformanceCounterRegs() override {
        Note("counters");
        return counterRecords;
    }

    // What the core answers: its block of the capture text (none unless a test sets one) and
    // its performance-counter records.
    static std::string coreHeader;
    static std::vector<std::uint32_t> counterRecords;
    void WriteTraceControl(std::uint32_t value) override { Note("init " + std::to_string(value)); }
    void WriteTraceControlFlagged(std::uint32_t value, bool flag) override {
        Note("calibrate " + std::to_string(value), flag);
    }
    std::int32_t GetTraceModeBits() override {
        Note("width");
        return name_ == "cm" ? 2 : 1;
    }
    std::int32_t ReadTraceConfigurationWord() override {
        Note("types");
        return name_ == "cm" ? 0x30 : 0x10;
    }

private:
    void Note(const std::string& what) { log_.push_back(name_ + " " + what); }
    void Note(const std::string& what, bool flag) { Note(what + (flag ? " +" : " -")); }

    std::string name_;
    std::vector<std::string>& log_;
};

std::string trace_noting_thread::coreHeader;
std::vector<std::uint32_t> trace_noting_thread::counterRecords;

// A probe of two cores, a MIPS core and the coherence manager that owns the probe's trace,
// whose threads keep their trace configuration words in contexts of the test and note their
// trace requests.
class TraceGroupTest : public ::testing::Test {
protected:
    TraceGroupTest() {
        facade.registry().SetLockDirectory(scratch.path());
        facade_board::scan_answers ui;
        CGenericComms* comms = CreateComms(facade.comms(), probe.type);
        const boost::shared_ptr<ProbeDescription> description =
            comms->TryConnectDevice(probe, ui, Nail::OptionMap());
        ConnectedCore& manager = description->socs.front().AddCore();
        ProcessorEntry processor = manager.NewProcessor();
        processor.processorType = 0x2002;
        processor.threadWord = 0;
        manager.AddProcessor(processor);
        facade.ConnectTargets(*description, ui);
    }

    ThreadMaker Maker(TargetThreadContext& context, const char* name) {
        return [this, &context, name](const STPID& id, const CommsPtr& comms, const ProcessorEntry&,
                                      CGenericTarget*, zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(
                new trace_noting_thread(comms, context, id, name, log));
        };
    }

    test_support::scratch_directory scratch;
    std::vector<std::string> log;
    TargetThreadContext coreContext;
    TargetThreadContext managerContext;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32,
                                     Maker(coreContext, "core")};
    thread_factory::ScopedModel cm{thread_factory::ThreadModel::mipsCoherenceManager,
                                   Maker(managerContext, "cm")};
    CVORN facade;
    DSEnvironment environment{&facade, LoadedModuleVersion()};
    const VrellSerialNum probe{VrellSerialNum::Demo, "mips"};
    const STPID core = STPID::ForThread(STPIDCore(probe, 0, 0), 0);
    const STPID manager = STPID::ForThread(STPIDCore(probe, 0, 1), 0);
};

TEST_F(TraceGroupTest, TheOwnerKeepsWordsOneAndThree) {
    ASSERT_EQ(environment.TraceOwnerOf(core), manager);
    EXPECT_EQ(environment.TraceOwnerOrSelf(core), manager);
    EXPECT_EQ(environment.TraceOwnerOf(manager), manager);

    managerContext.traceConfiguration = {100, 101, 102, 103};
    environment.SetTraceConfig(core, {1, 2, 3, 4, 5});
    EXPECT_EQ(coreContext.traceConfiguration, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(managerContext.traceConfiguration, (std::vector<std::uint32_t>{100, 2, 102, 4}));

    managerContext.traceConfiguration = {200, 201, 202, 203};
    EXPECT_EQ(environment.GetTraceConfig(core), (std::vector<std::uint32_t>{1, 201, 3, 203, 5}));
    EXPECT_EQ(coreContext.traceConfiguration, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(TraceGroupTest, ShortConfigurationsAreLeftAsTheyAre) {
    struct short_case {
        std::vector<std::uint32_t> core;
        std::vector<std::uint32_t> manager;
    };
    for (const short_case& c :
         {short_case{{1, 2}, {100, 101, 102, 103}}, short_case{{1, 2, 3, 4}, {100, 101}},
          short_case{{1, 2, 3, 4}, {}}, short_case{{}, {}}}) {
        coreContext.traceConfiguration = {9};
        managerContext.traceConfiguration = c.manager;
        environment.SetTraceConfig(core, c.core);
        EXPECT_EQ(coreContext.traceConfiguration, c.core);
        EXPECT_EQ(managerContext.traceConfiguration, c.manager);
        EXPECT_EQ(environment.GetTraceConfig(core), c.core);
    }
}

TEST_F(TraceGroupTest, MembersComeBeforeTheOwner) {
    using Log = std::vector<std::string>;
    struct request_case {
        std::function<void()> call;
        Log expected;
    };
    std::vector<std::uint8_t> bytes;
    const std::vector<request_case> cases = {
        {[&] { environment.StartTrace(core); },
         {"core prepare -", "cm prepare +", "core start -", "cm start +"}},
        {[&] { environment.StopTrace(manager); }, {"core stop -", "cm stop +"}},
        {[&] { bytes = environment.ReadTrace(core, 5, true); }, {"cm read 5 1 +"}},
        {[&] { EXPECT_EQ(environment.GetTraceConfiguration(core), "[cm]\n"); },
         {"core header -", "cm header +"}},
        {[&] { environment.InitTraceCalibration(core, 9); }, {"core init 9", "cm init 9"}},
        {[&] { environment.TraceCalibrate(core, 4, true); }, {"cm calibrate 4 +"}},
        {[&] { EXPECT_EQ(environment.ProbeWidth(core), 2); }, {"cm width"}},
        {[&] { EXPECT_EQ(environment.GetTraceTypes(core), 0x30); }, {"cm types"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        log.clear();
        cases[i].call();
        EXPECT_EQ(log, cases[i].expected) << "request " << i;
    }
    // Each word of the read as its four bytes, least significant first.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
}

// A core's block is followed by "[section 2]" and, while its trace is on, one line per
// performance-counter record: index twice, group, place in the run of its group, count.
TEST_F(TraceGroupTest, TheCaptureTextAddsTheCountersOfATracedCore) {
    trace_noting_thread::coreHeader = "[core]\n";
    trace_noting_thread::counterRecords = {0, 5, 6, 1, 0, 5, 6, 2, 1, 5, 6, 0xABCDEF12};
    coreContext.traceConfiguration = {0x443D, 0, 0, 0, 0x70004, 0, 0, 0, 0, 0};
    log.clear();
    EXPECT_EQ(environment.GetTraceConfiguration(core), "[core]\n[section 2]\n[cm]\n");
    EXPECT_EQ(std::count(log.begin(), log.end(), "core counters"), 0);
    coreContext.traceConfiguration[0] |= 0x8000;
    EXPECT_EQ(environment.GetTraceConfiguration(core),
              "[core]\n[section 2]\nC0(pm0)0:0=0x00000001\nC1(pm1)0:1=0x00000002\n"
              "C2(pm2)1:0=0xabcdef12\n[cm]\n");
    // Records of one group after another group start their places again.
    trace_noting_thread::counterRecords = {2, 0, 0, 7, 3, 0, 0, 8, 2, 0, 0, 9, 2, 0, 0, 10};
    EXPECT_EQ(environment.GetTraceConfiguration(core),
              "[core]\n[section 2]\nC0(pm0)2:0=0x00000007\nC1(pm1)3:0=0x00000008\n"
              "C2(pm2)2:0=0x00000009\nC3(pm3)2:1=0x0000000a\n[cm]\n");
    trace_noting_thread::coreHeader.clear();
    trace_noting_thread::counterRecords.clear();
}

} // namespace
