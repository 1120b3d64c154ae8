// The target list over a real facade: demonstration probes scanned into the walk order with their
// scan logs, a probe that cannot be reached leaving a failure record, and removal; the steps each
// scanned thread goes through, with Linux agents, their debug stubs and gdbservers stood in for.

#include "scripting/handler/target_list.h"

#include "debug/comms/comms_factory.h"
#include "debug/comms/remote_comms.h"
#include "debug/download/program_file_deleter.h"
#include "debug/download/progress.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/scratch_home.h"
#include "library/package_locations.h"
#include "objfile/obj_file_manager.h"
#include "scripting/handler/scanner_ui.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"
#include "symbols/symbol_table_maker.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/linux_stub_stand_in/engine_transport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using handler_test::ModelMaker;
using handler_test::RemovedTargets;

std::vector<std::string> Texts(const std::vector<STPID>& ids) {
    std::vector<std::string> texts;
    for (const STPID& id : ids) {
        texts.push_back(id.ToString());
    }
    return texts;
}

// A logger that keeps what reaches it.
class KeptLines : public zel::logger {
public:
    std::vector<std::string> lines;

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        lines.push_back(text);
    }
};

class TargetListTest : public ::testing::Test {
protected:
    TargetListTest() {
        facade.registry().SetLockDirectory(scratch.path());
        list.SetThreadCallbacks(&callbacks);
    }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32, ModelMaker()};
    CVORN facade;
    CTargetList list{&facade};
    RemovedTargets callbacks;
};

TEST_F(TargetListTest, ScannedProbesWalkInRegistryOrder) {
    const VrellSerialNum first(VrellSerialNum::Demo, "mips a");
    const VrellSerialNum second(VrellSerialNum::Demo, "mips b");
    EXPECT_TRUE(list.GetFirstTarget().IsEmpty());
    const std::vector<STPID> found = list.AddProbe(nullptr, first, Nail::OptionMap());
    EXPECT_EQ(Texts(found), std::vector<std::string>{"demo mips a s0c0t0"});
    list.AddProbe(nullptr, second, Nail::OptionMap());
    EXPECT_TRUE(list.HasProbe(first));
    EXPECT_EQ(list.GetConnectedProbes(), (std::vector<VrellSerialNum>{first, second}));

    const std::vector<std::string> all{"demo mips a s0c0t0", "demo mips b s0c0t0"};
    EXPECT_EQ(Texts(list.GetAllTargets()), all);
    std::vector<std::string> walked;
    for (STPID t = list.GetFirstTarget(); !t.IsEmpty(); t = list.GetNextTarget(t)) {
        walked.push_back(t.ToString());
    }
    EXPECT_EQ(walked, all);
    EXPECT_TRUE(list.GetNextTarget(STPID()).IsEmpty());
    EXPECT_TRUE(list.ContainsTarget(found.front()));
    EXPECT_EQ(list.GetFirstThread(found.front()), found.front());
    EXPECT_TRUE(list.GetNextThread(found.front()).IsEmpty());

    // Each probe keeps its scan log; the invalid identifier reads the probe scanned last.
    EXPECT_EQ(list.GetDiagnosticFileList(first), std::vector<std::string>{"Scan Target Log"});
    EXPECT_EQ(list.GetDiagnosticFile(VrellSerialNum(), "Scan Target Log"),
              list.GetDiagnosticFile(second, "Scan Target Log"));
    EXPECT_EQ(list.GetDiagnosticFile(first, "no such file"), "");
    EXPECT_TRUE(list.GetUnconnectedTargets().empty());

    EXPECT_FALSE(list.RemoveProbe(first));
    EXPECT_EQ(callbacks.removed, std::vector<std::string>{"demo mips a s0c0t0"});
    EXPECT_EQ(Texts(list.GetAllTargets()), std::vector<std::string>{"demo mips b s0c0t0"});
    // The removed probe's diagnostic files stay.
    EXPECT_EQ(list.GetDiagnosticFileList(first).size(), 1u);
    list.Disconnect();
    EXPECT_TRUE(list.GetConnectedProbes().empty());
    EXPECT_EQ(callbacks.removed.size(), 2u);
}

TEST_F(TargetListTest, FailedScanLeavesARecordWithTheScanLog) {
    // No XQ-sim publishes this identifier.
    const VrellSerialNum absent(
        VrellSerialNum::XqSim, "no-such-board-" + scratch.path().substr(scratch.path().size() - 6));
    std::string raised;
    try {
        list.AddProbe(nullptr, absent, Nail::OptionMap());
    } catch (const Scripting::TargetError& e) {
        raised = e.what();
    }
    ASSERT_FALSE(raised.empty());
    const auto failures = list.GetUnconnectedTargets();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.begin()->first, absent);
    EXPECT_EQ(failures.begin()->second.message, raised);
    EXPECT_EQ(failures.begin()->second.files.count("Scan Target Log"), 1u);
    EXPECT_FALSE(list.HasProbe(absent));
    // Removing the probe drops the record, once.
    EXPECT_TRUE(list.RemoveProbe(absent));
    EXPECT_FALSE(list.RemoveProbe(absent));
    EXPECT_TRUE(callbacks.removed.empty());
}

// The user's configuration, where the probes' package choices live, in a scratch home.
using ScratchHome = test_support::scratch_home;

TEST(TargetListLifetimeTest, ProbesLeaveTheRegistryWithTheList) {
    test_support::scratch_directory scratch;
    const thread_factory::ScopedModel mips(thread_factory::ThreadModel::mips32, ModelMaker());
    CVORN facade;
    facade.registry().SetLockDirectory(scratch.path());
    RemovedTargets callbacks;
    {
        CTargetList list(&facade);
        list.SetThreadCallbacks(&callbacks);
        list.AddProbe(nullptr, VrellSerialNum(VrellSerialNum::Demo, "mips"), Nail::OptionMap());
        EXPECT_EQ(facade.GetConnectedProbes().size(), 1u);
    }
    EXPECT_TRUE(facade.GetConnectedProbes().empty());
    // The callbacks' owner may be what destroys the list: they hear nothing.
    EXPECT_TRUE(callbacks.removed.empty());
}

// A state handed to the deleter starts its worker; clearing the target list and destroying it
// stop the worker again.
TEST(TargetListLifetimeTest, ClearingTheListStopsTheProgramFileDeleter) {
    test_support::scratch_directory scratch;
    CVORN facade;
    facade.registry().SetLockDirectory(scratch.path());
    xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    ProgramFileContext context(thread, CObjFileManager::Create(symbols::TableMaker()));
    {
        CTargetList list(&facade);
        DummyProgress progress;
        context.Reload(progress, false);
        EXPECT_TRUE(DeleterRunning());
        list.Disconnect();
        EXPECT_FALSE(DeleterRunning());
        context.Reload(progress, false);
        EXPECT_TRUE(DeleterRunning()) << "the next replaced state starts a new worker";
    }
    EXPECT_FALSE(DeleterRunning());
}

TEST(ScannerUITest, LogLinesByLevelAndTheQuestionsAnswers) {
    const ScratchHome home;
    KeptLines forward;
    CVORN facade;
    CSXQScannerUI ui(&facade, &forward);
    EXPECT_EQ(ui.LogText(), "");
    struct line_case {
        int level;
        const char* text;
    };
    for (const line_case& c :
         {line_case{10, "debug"}, line_case{20, "info"}, line_case{21, "low warning"},
          line_case{30, "warning"}, line_case{31, "error"}, line_case{40, "fatal"}}) {
        ui.log(c.level, std::string(), c.text);
    }
    EXPECT_EQ(ui.LogText(), "debug\ninfo\nWarning: low warning\nWarning: warning\nError: "
                            "error\nError: fatal");
    // The caller's logger hears what its own level lets through.
    EXPECT_EQ(forward.lines,
              (std::vector<std::string>{"info", "low warning", "warning", "error", "fatal"}));

    const VrellSerialNum probe(VrellSerialNum::Demo, "x");
    EXPECT_EQ(ui.ChooseModeChange(1, 2), 0);
    for (const auto& modes : {std::pair<int, int>{2, 1}, {1, 0}, {2, 2}}) {
        EXPECT_EQ(ui.ChooseModeChange(modes.first, modes.second), 1);
    }
    EXPECT_EQ(ui.DesiredMode(probe), 1u);
    EXPECT_EQ(ui.ConfigurationMismatch(probe), 1);
    EXPECT_TRUE(ui.DesiredConfiguration(probe).empty());
}

TEST(ScannerUITest, ConfigurationWordsComeFromTheProbesBoardDescription) {
    const ScratchHome home;
    const std::string board = home.path() + "board.xml";
    std::ofstream(board) << R"(<?xml version="1.0"?>
<ioconfig><Board N="b"><SoC N="s"><JtagID>0x1234</JtagID>
        <CoreInfo N="c"><setting N="core_zel_id">32</setting><setting N="prid">0x19300</setting></CoreInfo>
      </SoC></Board></ioconfig>
)";
    const VrellSerialNum probe(VrellSerialNum::ZaZez, "00042");
    CVORN facade;
    ZIZSettings chosen;
    chosen.Add(board);
    chosen.SetActive(true);
    facade.SetZIZSettings(probe, chosen);

    CSXQScannerUI ui(&facade, nullptr);
    zel::null_progress quiet;
    const std::vector<std::uint32_t> words = facade.ScanDevices(probe, quiet);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(ui.DesiredConfiguration(probe), words);
    EXPECT_EQ(ui.DesiredMode(probe), 2u);
    EXPECT_EQ(ui.LogText(), "");

    // A chosen description that is gone: no words, autodetection, and the error in the log.
    chosen.Add(home.path() + "missing.xml");
    facade.SetZIZSettings(probe, chosen);
    CSXQScannerUI missing(&facade, nullptr);
    EXPECT_EQ(missing.DesiredMode(probe), 1u);
    EXPECT_EQ(missing.LogText().rfind("Error: ", 0), 0u) << missing.LogText();
}

// ---- The steps of a scanned thread. ----

constexpr std::uint32_t kMips32 = 0x2000;

// A Linux debug stub that serves the OS kind it is given (none: it does not answer) on a MIPS32
// system.
class stub_stand_in : public xq_test::engine_transport {
public:
    explicit stub_stand_in(std::uint32_t osKind) : xq_test::engine_transport(engine) {
        engine.osKind = osKind;
        engine.word = kMips32;
        if (osKind == COSInfo::kNoOS) {
            engine.RefuseCommand(xq::debug::OSStubComms::STUB_GET_INFO);
        }
    }

private:
    xq_test::linux_stub_engine engine;
};

// What the scan tests' threads start with and where they note what happened to them.
struct scan_setup {
    // The feature states of the OS-feature record, 2 for a feature the thread offers.
    std::array<std::uint32_t, 8> featureStates{};
    // The OS kind the thread's debug stub reports.
    std::uint32_t stubOSKind = COSInfo::kNoOS;
    std::vector<std::string> stubAddresses;
};

// A MIPS32 thread of the scan tests: its record offers the features of the setup, it listens to
// the target's output and sets no software breakpoints until told otherwise, reaches the stub
// stand-in, and records the hooks.
class scan_thread : public xq_test::model_thread {
public:
    scan_thread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                CGenericTarget* target, CGenericThread* parent, scan_setup& setup)
        : model_thread(comms, id, processor), setup_(setup) {
        target_ = target;
        parent_ = parent;
        MakeOwnOverlayHandling();
        OverlayHandling record;
        for (std::size_t i = 0; i < setup.featureStates.size(); ++i) {
            record.words[2 + i] = setup.featureStates[i];
        }
        SetOverlayHandling(record);
        SetOutputListenerFlag(1);
        SetUseSoftBreaks(false);
    }

    void OnTargetConnected() override { hooks.push_back("OnTargetConnected"); }
    std::shared_ptr<xq::debug::OSStubComms::Transport>
    CreateStubTransport(const std::string& address) override {
        setup_.stubAddresses.push_back(address);
        return std::make_shared<stub_stand_in>(setup_.stubOSKind);
    }

private:
    scan_setup& setup_;
};

class TargetListScanTest : public ::testing::Test {
protected:
    TargetListScanTest() {
        facade.registry().SetLockDirectory(scratch.path());
        list.SetThreadCallbacks(&callbacks);
    }

    ThreadMaker Maker() {
        return [this](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                      CGenericTarget* target, zel::logger&, CGenericThread* parent) {
            return std::unique_ptr<CGenericThread>(
                new scan_thread(id, comms, processor, target, parent, setup));
        };
    }

    // The scan test thread of the identifier, looked up under the registry lock.
    template <typename Check>
    void OnThread(const STPID& id, Check&& check) {
        const VornLockHolder lock = facade.LockRegistry();
        auto* thread = dynamic_cast<scan_thread*>(facade.FindThread(id));
        ASSERT_NE(thread, nullptr) << id.ToString();
        check(*thread);
    }

    static std::uint8_t FeatureFlag(const OverlayHandling& record, std::size_t feature) {
        return reinterpret_cast<const std::uint8_t*>(record.words.data())[feature];
    }

    test_support::scratch_directory scratch;
    scan_setup setup;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32, Maker()};
    // Linux agents that report a MIPS32 system over the stub stand-in.
    comms_factory::ScopedMaker linuxAgent{
        comms_factory::linux_key, [](zel::logger& logger, const CommsNotifier& notify) {
            return CommsPtr(new LinuxAgentComms(logger, notify, [](const std::string&) {
                return std::make_shared<stub_stand_in>(COSInfo::kNoOS);
            }));
        }};
    // gdbservers of MIPS32 targets.
    comms_factory::ScopedMaker gdbserver{
        comms_factory::gdbserver_key, [](zel::logger& logger, const CommsNotifier& notify) {
            auto* comms = new xq_test::GdbServerComms(logger, notify);
            comms->processorType = kMips32;
            return CommsPtr(comms);
        }};
    CVORN facade;
    CTargetList list{&facade};
    RemovedTargets callbacks;
};

TEST_F(TargetListScanTest, EachThreadIsConnectedOnceAndSetUpForScripts) {
    struct feature_case {
        const char* name;
        std::array<std::uint32_t, 8> states;
        std::array<std::uint8_t, 8> flags;
    };
    const feature_case cases[] = {
        {"none offered", {}, {}},
        {"both offered", {2, 0, 2, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0, 0, 0}},
        {"the second only", {1, 2, 2, 2, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}},
        {"others offered", {0, 2, 1, 2, 2, 2, 2, 2}, {}},
    };
    int serial = 0;
    for (const feature_case& c : cases) {
        SCOPED_TRACE(c.name);
        setup.featureStates = c.states;
        const VrellSerialNum probe(VrellSerialNum::Demo, "mips " + std::to_string(serial++));
        const std::vector<STPID> found = list.AddProbe(nullptr, probe, Nail::OptionMap());
        ASSERT_EQ(found.size(), 1u);
        OnThread(found.front(), [&](scan_thread& thread) {
            // Connected once for its hooks, disconnected again, then told it is complete.
            EXPECT_EQ(thread.hooks, (std::vector<std::string>{"OnConnect", "OnTargetConnected"}));
            EXPECT_FALSE(thread.IsConnectionOpen());
            EXPECT_EQ(thread.GetOutputListenerFlag(), 0);
            EXPECT_TRUE(thread.GetUseSoftBreaks());
            const OverlayHandling record = thread.GetOverlayHandling();
            for (std::size_t feature = 0; feature < 8; ++feature) {
                EXPECT_EQ(FeatureFlag(record, feature), c.flags[feature]) << feature;
                EXPECT_EQ(record.words[2 + feature], c.states[feature]) << feature;
            }
        });
    }
}

TEST_F(TargetListScanTest, LinuxProbesUseTheirDebugStubWhenItServesLinux) {
    struct stub_case {
        const char* name;
        std::uint32_t osKind;
        bool scanned;
        std::uint32_t threadOSKind;
    };
    const stub_case cases[] = {
        {"no stub answers", COSInfo::kNoOS, true, COSInfo::kNoOS},
        {"a Linux stub", COSInfo::kLinux, true, COSInfo::kLinux},
        {"a stub of another system", 3, false, 0},
    };
    int serial = 0;
    for (const stub_case& c : cases) {
        SCOPED_TRACE(c.name);
        setup.stubOSKind = c.osKind;
        setup.stubAddresses.clear();
        const VrellSerialNum probe(VrellSerialNum::Linux,
                                   "agent" + std::to_string(serial++) + ":2345");
        if (c.scanned) {
            const std::vector<STPID> found = list.AddProbe(nullptr, probe, Nail::OptionMap());
            ASSERT_EQ(Texts(found), std::vector<std::string>{probe.ToString() + " s0c0t0"});
            EXPECT_EQ(facade.threadView.GetOSInfo(found.front()).osKind, c.threadOSKind);
            EXPECT_TRUE(list.HasProbe(probe));
        } else {
            try {
                list.AddProbe(nullptr, probe, Nail::OptionMap());
                ADD_FAILURE() << "scanned";
            } catch (const Scripting::TargetError& e) {
                EXPECT_EQ(typeid(e), typeid(Scripting::TargetError));
                EXPECT_STREQ(e.what(), "Invalid OS type for debug target");
            }
            // The probe is gone from the registry, its failure recorded.
            EXPECT_FALSE(list.HasProbe(probe));
            const auto failures = list.GetUnconnectedTargets();
            ASSERT_EQ(failures.count(probe), 1u);
            EXPECT_EQ(failures.at(probe).message, "Invalid OS type for debug target");
        }
        // The stub was looked for at the probe's address.
        EXPECT_EQ(setup.stubAddresses, std::vector<std::string>{probe.serial});
    }
}

TEST_F(TargetListScanTest, AGdbserverThatCannotBeAttachedEndsTheScan) {
    const VrellSerialNum probe(VrellSerialNum::GdbServer, "server:1234");
    // Without the GDB remote protocol nothing attaches.
    try {
        list.AddProbe(nullptr, probe, Nail::OptionMap());
        ADD_FAILURE() << "scanned";
    } catch (const Scripting::TargetError& e) {
        EXPECT_STREQ(e.what(), "Unable to connect to server:1234");
    }
    EXPECT_FALSE(list.HasProbe(probe));
    EXPECT_EQ(list.GetUnconnectedTargets().at(probe).message, "Unable to connect to server:1234");
    EXPECT_TRUE(callbacks.removed.empty());

    // With it, the thread is attached to the server at the probe's address.
    std::vector<std::string> attached;
    comms_factory::ScopedGdbServerAttachMaker attach(
        [&](const CommsPtr&, CGenericThread& thread, const std::string& address) {
            attached.push_back(thread.id().ToString() + " " + address);
            auto comms = boost::make_shared<xq_test::GdbServerComms>(facade.log(), CommsNotifier());
            comms->processorType = kMips32;
            return CommsPtr(comms);
        });
    const std::vector<STPID> found = list.AddProbe(nullptr, probe, Nail::OptionMap());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(attached, std::vector<std::string>{found.front().ToString() + " server:1234"});
    EXPECT_TRUE(list.GetUnconnectedTargets().empty());
}

TEST_F(TargetListScanTest, RemovalTellsOfChildThreadsAfterTheirParent) {
    const VrellSerialNum probe(VrellSerialNum::Demo, "mips family");
    const std::vector<STPID> found = list.AddProbe(nullptr, probe, Nail::OptionMap());
    ASSERT_EQ(found.size(), 1u);
    STPID child = found.front();
    child.softwareThread = 7;
    KeptLines log;
    facade.targetView.AddChildThread(found.front(), child, 0, 0, "child", log);
    EXPECT_EQ(Texts(list.GetChildThreads(found.front())),
              std::vector<std::string>{child.ToString()});
    // The walks show hardware threads only.
    EXPECT_EQ(Texts(list.GetAllTargets()), Texts(found));
    EXPECT_EQ(Texts(list.TargetsOnSameProbe(child)), Texts(found));
    EXPECT_EQ(list.GetBoardSupport(probe).size(), 1u);
    EXPECT_TRUE(list.FindTraceOwner(found).IsEmpty());

    list.RemoveProbe(probe);
    EXPECT_EQ(callbacks.removed,
              (std::vector<std::string>{found.front().ToString(), child.ToString()}));
    try {
        list.GetBoardSupport(probe);
        ADD_FAILURE() << "answered";
    } catch (const Scripting::TargetInvalid& e) {
        EXPECT_EQ(std::string(e.what()), "Not connected to probe " + probe.ToString());
    }
}

TEST_F(TargetListScanTest, TargetFileServersStartFromTheProgramsFolder) {
    const FileServerSettings& settings = facade.defaultFileServerSettings();
    EXPECT_EQ(settings.root,
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    EXPECT_TRUE(settings.searchPaths.empty());
}

} // namespace
