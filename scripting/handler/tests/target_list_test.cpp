// The target list over a real facade: demonstration probes scanned into the walk order with their
// scan logs, a probe that cannot be reached leaving a failure record, and removal.

#include "scripting/handler/target_list.h"

#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/scanner_ui.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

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

TEST(ScannerUITest, LogLinesByLevelAndTheQuestionsAnswers) {
    KeptLines forward;
    CSXQScannerUI ui(&forward);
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

} // namespace
