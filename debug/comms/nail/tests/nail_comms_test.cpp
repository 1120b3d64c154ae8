// The probe comms against the real XQ-sim serving the simulated MIPS board: connecting in
// autodetect and table mode, the scan log and the tables the scan builds, the failures of a
// connection, and a probe lost when XQ-sim goes and found again when it is back.

#include "debug/comms/nail/nail_comms.h"

#include "debug/comms/nail/probe_table_text.h"
#include "debug/comms/probe_description.h"
#include "debug/facade/vorn_profiler_interface.h"
#include "debug/threads/mips/mips64_thread.h"
#include "debug/threads/parent_threads.h"
#include "protocol/errors/error.h"
#include "scripting/values/script_error.h"
#include "targets/cpu_info.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct LogLine {
    int level;
    std::string text;
};

// Keeps what is logged to it.
class RecordingLogger : public zel::logger {
public:
    std::vector<LogLine> lines;

    bool Has(const std::string& text, int level = -1) const {
        return std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) {
            return line.text == text && (level < 0 || line.level == level);
        });
    }
    bool HasContaining(const std::string& fragment) const {
        return std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) {
            return line.text.find(fragment) != std::string::npos;
        });
    }
    std::string All() const {
        std::string text;
        for (const LogLine& line : lines) {
            text += std::to_string(line.level) + " " + line.text + "\n";
        }
        return text;
    }

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.push_back({level, text});
    }
};

// The caller's side of a connection: records the log and answers the mode questions as told.
class TestScanUI : public ScanDeviceUI {
public:
    std::uint32_t desiredMode = 1;
    int modeChangeAnswer = kChange;
    int mismatchAnswer = kChange;
    std::vector<std::uint32_t> configuration;
    RecordingLogger log;

    int ChooseModeChange(std::uint32_t, std::uint32_t) override { return modeChangeAnswer; }
    std::uint32_t DesiredMode(const VrellSerialNum&) override { return desiredMode; }
    int ConfigurationMismatch(const VrellSerialNum&) override { return mismatchAnswer; }
    std::vector<std::uint32_t> DesiredConfiguration(const VrellSerialNum&) override {
        return configuration;
    }

    bool Has(const std::string& text, int level = -1) const { return log.Has(text, level); }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        log.log(level, tag, text);
    }
};

STPIDCore CoreOf(const VrellSerialNum& probe, std::int32_t soc, std::int32_t core) {
    return STPIDCore(probe, soc, core);
}

class NailCommsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim or the board is not built here";
        }
        probe_ = std::make_unique<xq_sim_probe::served_probe>();
        comms_ = std::make_unique<CNailComms>(commsLog_, CommsNotifier());
    }

    void TearDown() override {
        description_.reset();
        comms_.reset();
        probe_.reset();
    }

    boost::shared_ptr<ProbeDescription> Connect(TestScanUI& ui,
                                                Nail::OptionMap extra = Nail::OptionMap()) {
        Nail::OptionMap options = probe_->options();
        for (const auto& option : extra) {
            options[option.first] = option.second;
        }
        return comms_->TryConnectDevice(probe_->identifier(), ui, options);
    }

    RecordingLogger commsLog_;
    std::unique_ptr<xq_sim_probe::served_probe> probe_;
    std::unique_ptr<CNailComms> comms_;
    boost::shared_ptr<ProbeDescription> description_;
};

// The reason a connection failure carries, or "" when the call connected.
std::string ConnectFailure(const std::function<void()>& connect,
                           Scripting::FailedToConnectToProbe::Files* files = nullptr,
                           std::string* firmware = nullptr) {
    try {
        connect();
    } catch (const Scripting::FailedToConnectToProbe& e) {
        if (files != nullptr) {
            *files = e.files();
        }
        if (firmware != nullptr) {
            *firmware = e.detail();
        }
        return e.message();
    }
    return std::string();
}

// The table a probe's record holds, as the words a table-mode connection loads.
std::vector<std::uint32_t> TableWords(const CNailComms::ProbeInfo& info) {
    bsp::LegacyBoardTable table;
    table.board = info.tableHeader;
    table.socs = info.tableSoCs;
    return bsp::WriteLegacyBoardTable(table);
}

TEST_F(NailCommsTest, AutodetectScanDescribesTheBoardAndFillsTheTables) {
    TestScanUI ui;
    description_ = Connect(ui);
    const VrellSerialNum id = probe_->identifier();

    // XQ-sim starts uncommitted, so the probe is put into autodetect mode without a question.
    EXPECT_TRUE(ui.Has("Quillbox 127.0.0.1 is in uncommitted mode, desired mode is autodetected"))
        << ui.log.All();
    EXPECT_TRUE(ui.Has("Forcing probe into autodetect mode"));
    EXPECT_TRUE(ui.Has("Scanning probe for debuggable targets"));
    EXPECT_TRUE(ui.Has("Firmware version is " + description_->firmware + "."));
    EXPECT_TRUE(ui.Has("Probe Config:"));
    EXPECT_TRUE(ui.Has("  polling = 0x00000001"));
    EXPECT_TRUE(ui.Has("Reading table from probe:"));
    // The table XQ-sim found on the chain, printed as a target description: the board's 24Kf.
    EXPECT_TRUE(ui.Has("            core_zel_id=tdd.CoreZelId.mips,"));
    EXPECT_TRUE(ui.Has("            prid=0x00019300,"));
    EXPECT_TRUE(ui.Has(std::string("Soc 0 Core 0 has processor type 0x00002001(") +
                       LookUpProcessorTypeName(0x2001).name + "), and is big endian."));

    ASSERT_TRUE(description_);
    EXPECT_EQ(description_->probe.ToString(), id.ToString());
    EXPECT_FALSE(description_->transport.empty());
    EXPECT_TRUE(description_->scanFlag);
    EXPECT_EQ(description_->options.at("tcp-port"), probe_->options().at("tcp-port"));
    EXPECT_EQ(description_->configItems.at("POLLING").to_uint32(), 1u);
    ASSERT_TRUE(description_->attachment);
    ASSERT_EQ(description_->socs.size(), 1u);
    const SoCDescription& soc = description_->socs[0];
    EXPECT_EQ(soc.index, 0);
    // The SoC's identifying word is the JTAG id of its TAP.
    EXPECT_EQ(static_cast<std::uint32_t>(soc.socArgument), 0x1000124fu);
    ASSERT_EQ(soc.cores.size(), 1u);
    const ConnectedCore& core = soc.cores[0];
    EXPECT_EQ(core.index, 0);
    EXPECT_TRUE(core.coreInfo);
    ASSERT_EQ(core.processors.size(), 1u);
    const ProcessorEntry& processor = core.processors[0];
    EXPECT_EQ(processor.name, "VPE0");
    EXPECT_EQ(processor.processorType, 0x2001u);
    EXPECT_EQ(processor.threadWord, 1u);
    EXPECT_EQ(processor.index, 0u);
    ASSERT_TRUE(processor.cpuInfo);
    EXPECT_TRUE(processor.cpuInfo->is_big_endian());

    const STPIDCore core0 = CoreOf(id, 0, 0);
    CNailComms::CoreInfo& info = comms_->GetCoreInfo(STPID::ForThread(core0, 0));
    EXPECT_EQ(info.socSelector, 0u);
    EXPECT_EQ(info.coreSelector, 0u);
    EXPECT_EQ(info.threadSelector, -1);
    EXPECT_EQ(info.bigEndian, 1u);
    EXPECT_EQ(info.coreNumber, 0);
    EXPECT_EQ(std::count(info.pendingRun.begin(), info.pendingRun.end(), true), 0);
    EXPECT_EQ(std::count(info.pendingStop.begin(), info.pendingStop.end(), true), 0);
    ASSERT_EQ(info.threads.size(), 1u);
    // The core as a whole and its first hardware thread are the same record.
    EXPECT_EQ(&comms_->GetThreadRecord(STPID::ForCoreContext(core0)), &info.threads[0]);
    EXPECT_EQ(&comms_->GetThreadRecord(STPID::ForThread(core0, 0)), &info.threads[0]);
    EXPECT_EQ(info.threads[0].core, &info);
    const boost::shared_ptr<CNailComms::ProbeInfo> probeInfo = comms_->GetProbeInfo(id);
    EXPECT_EQ(probeInfo.get(), description_->attachment.get());
    EXPECT_EQ(probeInfo->mode, 1u);
    EXPECT_EQ(probeInfo->socs.size(), 1u);
    EXPECT_FALSE(comms_->IsSimulator(id));
    EXPECT_FALSE(comms_->HasProbeTimedOut(id));
    EXPECT_EQ(comms_->GetProbeOptions(id).at("tcp-port"), probe_->options().at("tcp-port"));
}

TEST_F(NailCommsTest, LookupsRefuseWhatTheScanDidNotFind) {
    TestScanUI ui;
    description_ = Connect(ui);
    const VrellSerialNum id = probe_->identifier();
    const VrellSerialNum other(VrellSerialNum::Quillbox, "127.0.0.2");
    STPID noKind = STPID::ForThread(CoreOf(id, 0, 0), 0);
    noKind.kind = 0;
    const struct {
        STPID target;
        std::string text;
    } cases[] = {
        {STPID::ForThread(CoreOf(other, 0, 0), 0), "Unknown probe Quillbox 127.0.0.2"},
        {STPID::ForThread(CoreOf(id, 1, 0), 0), "Invalid TARGET_ID(1)"},
        {STPID::ForThread(CoreOf(id, 0, 3), 0), "Invalid TARGET_ID(3)"},
        {STPID::ForThread(CoreOf(id, 0, 0), 1),
         "Invalid STPID (" + STPID::ForThread(CoreOf(id, 0, 0), 1).ToString() + ")"},
        {noKind, "Invalid STPID (" + noKind.ToString() + ")"},
    };
    for (const auto& c : cases) {
        try {
            comms_->GetThreadRecord(c.target);
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    EXPECT_THROW(comms_->IsSimulator(other), std::runtime_error);
    // Unknown probes are left alone by the probe-state queries.
    comms_->MarkProbeLost(other);
    EXPECT_FALSE(comms_->HasProbeTimedOut(other));

    // The registry letting the description go disconnects the probe.
    description_.reset();
    try {
        comms_->GetProbeInfo(id);
        ADD_FAILURE() << "a released probe was still found";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Probe Quillbox 127.0.0.1 has been disconnected");
    }
}

// The comms describe the probes they hold a live record of; the MIPS thread of a probe that is no
// simulator answers its PC-sampling profiler target.
TEST_F(NailCommsTest, TheProbesItHoldsAreDescribed) {
    // Comms that pass a thread's notifications on, as the registry's do.
    comms_.reset();
    std::vector<APPNOTIFY> notified;
    const auto comms = boost::make_shared<CNailComms>(
        commsLog_, [&](const STPID&, APPNOTIFY kind, const CNotifyParmeter&) {
            notified.push_back(kind);
            return NOTIFICATION_STATUS{0};
        });
    const VrellSerialNum id = probe_->identifier();
    const VrellSerialNum other(VrellSerialNum::Quillbox, "127.0.0.2");
    EXPECT_FALSE(CommsDescribeProbe(comms.get(), id));
    EXPECT_FALSE(CommsDescribeProbe(nullptr, id));
    TestScanUI ui;
    description_ = comms->TryConnectDevice(id, ui, probe_->options());
    ASSERT_TRUE(description_);
    EXPECT_TRUE(CommsDescribeProbe(comms.get(), id));
    EXPECT_FALSE(CommsDescribeProbe(comms.get(), other));
    {
        ASSERT_EQ(description_->socs.size(), 1u);
        ASSERT_EQ(description_->socs[0].cores.size(), 1u);
        const ProcessorEntry& processor = description_->socs[0].cores[0].processors.at(0);
        CThreadMIPS64 thread(STPID::ForThread(CoreOf(id, 0, 0), 0), comms, processor, nullptr,
                             nullptr);
        CVornProfilerInterface* profiler = thread.GetProfilerInterface();
        EXPECT_NE(profiler, thread.CGenericThread::GetProfilerInterface());
        EXPECT_EQ(profiler->GetName(), "Statistical Profiler");
    }
    // Once the registry lets the description go the probe is no longer described.
    description_.reset();
    EXPECT_FALSE(CommsDescribeProbe(comms.get(), id));
}

TEST_F(NailCommsTest, TableModeLoadsTheDesiredTableAndChecksItAfterwards) {
    TestScanUI first;
    description_ = Connect(first);
    const std::vector<std::uint32_t> words =
        TableWords(*comms_->GetProbeInfo(probe_->identifier()));
    description_.reset();

    // An autodetecting probe asked for table mode: the question is asked and the table loaded.
    TestScanUI table;
    table.desiredMode = 2;
    table.configuration = words;
    description_ = Connect(table);
    EXPECT_TRUE(table.Has("Quillbox 127.0.0.1 is in autodetected mode, desired mode is table"))
        << table.log.All();
    EXPECT_TRUE(table.Has("Forcing XQ into table mode"));
    EXPECT_TRUE(table.Has("Writing XQ target configuration data"));
    EXPECT_TRUE(description_->scanFlag);
    // The scan logs the loaded table as the target description printer prints it.
    const std::string text = ProbeTableText(bsp::ReadLegacyBoardTable(words));
    EXPECT_NE(table.log.All().find(text.substr(0, text.find('\n'))), std::string::npos);
    EXPECT_EQ(comms_->GetProbeInfo(probe_->identifier())->mode, 2u);
    ASSERT_EQ(description_->socs.size(), 1u);
    ASSERT_EQ(description_->socs[0].cores.size(), 1u);
    // The words the probe now holds, as it reports them.
    const std::vector<std::uint32_t> held =
        comms_->GetProbeInfo(probe_->identifier())->device->ProbeTDD();
    description_.reset();

    // Already in table mode with the same table: nothing is changed.
    TestScanUI same;
    same.desiredMode = 2;
    same.configuration = held;
    description_ = Connect(same);
    EXPECT_TRUE(same.Has("Probe is currently in table mode")) << same.log.All();
    EXPECT_TRUE(same.Has("Reading existing probe configuration data"));
    EXPECT_FALSE(same.Has("Probe configuration data does not match"));
    EXPECT_FALSE(same.Has("Forcing XQ into table mode"));
    description_.reset();

    // A different table: the caller refuses to use the target, and learns of the probe's
    // firmware and diagnostics with the failure.
    bsp::LegacyBoardTable changed = bsp::ReadLegacyBoardTable(words);
    changed.socs[0].soc.jtag_id ^= 0x10000000u;
    TestScanUI refuse;
    refuse.desiredMode = 2;
    refuse.configuration = bsp::WriteLegacyBoardTable(changed);
    refuse.mismatchAnswer = ScanDeviceUI::kDoNotUse;
    std::string firmware;
    Scripting::FailedToConnectToProbe::Files files;
    EXPECT_EQ(ConnectFailure([&] { description_ = Connect(refuse); }, &files, &firmware),
              "unable to configure probe : probe configuration data does not match.");
    EXPECT_TRUE(refuse.Has("Probe configuration data does not match")) << refuse.log.All();
    EXPECT_TRUE(refuse.Has("Not using target"));
    EXPECT_FALSE(firmware.empty());
    EXPECT_FALSE(files.empty());

    // Keeping what the probe holds: the scan goes on with the probe's table.
    TestScanUI keep;
    keep.desiredMode = 2;
    keep.configuration = bsp::WriteLegacyBoardTable(changed);
    keep.mismatchAnswer = 0;
    description_ = Connect(keep);
    EXPECT_TRUE(keep.Has("Using existing probe configuration data")) << keep.log.All();
    EXPECT_EQ(static_cast<std::uint32_t>(description_->socs.at(0).socArgument), 0x1000124fu);
}

TEST_F(NailCommsTest, ModeChangeAnswersDecideTheMode) {
    TestScanUI first;
    description_ = Connect(first);
    description_.reset();

    // Keeping the autodetected mode: scanned as it is, nothing loaded.
    TestScanUI keep;
    keep.desiredMode = 2;
    keep.modeChangeAnswer = 0;
    description_ = Connect(keep);
    EXPECT_FALSE(keep.Has("Forcing XQ into table mode")) << keep.log.All();
    EXPECT_EQ(comms_->GetProbeInfo(probe_->identifier())->mode, 1u);
    description_.reset();

    TestScanUI refuse;
    refuse.desiredMode = 2;
    refuse.modeChangeAnswer = ScanDeviceUI::kDoNotUse;
    EXPECT_EQ(ConnectFailure([&] { description_ = Connect(refuse); }),
              "user selected to not use target.");

    // Table mode without a table to load.
    TestScanUI empty;
    empty.desiredMode = 2;
    EXPECT_EQ(ConnectFailure([&] { description_ = Connect(empty); }),
              "unable to configure XQ : Internal error:- unable to find XQ configuration data.");
}

TEST_F(NailCommsTest, ConnectionFailuresAreReportedWithTheirReasons) {
    // Another owner holds the probe.
    TestScanUI holder;
    description_ = Connect(holder);
    CNailComms other(commsLog_, CommsNotifier());
    TestScanUI second;
    Nail::OptionMap options = probe_->options();
    options["fake-ownership"] = "other-tester@localhost";
    const std::string inUse =
        ConnectFailure([&] { other.TryConnectDevice(probe_->identifier(), second, options); });
    EXPECT_EQ(inUse, std::string("is in use by ") + xq_sim_probe::host_identity);
    EXPECT_TRUE(
        second.Has("Failed to connect to device 'Quillbox 127.0.0.1'.", zel::log_level::error))
        << second.log.All();
    EXPECT_TRUE(second.Has("Target Quillbox 127.0.0.1 " + inUse, zel::log_level::error));

    // A forced connection takes the probe from its owner and lets it go at once; then the other
    // owner connects it.
    NailInterfaceHolder client;
    RecordingLogger serviceLog;
    NailForceDisconnect(client, probe_->identifier(), options, serviceLog);
    probe_->server().wait_for("DISCONNECT : ");
    TestScanUI third;
    boost::shared_ptr<ProbeDescription> taken =
        other.TryConnectDevice(probe_->identifier(), third, options);
    EXPECT_EQ(taken->socs.size(), 1u);
    taken.reset();
    probe_->server().wait_for("DISCONNECT : ");

    // The probe-level services connect for one request and let the probe go again.
    NailResetProbe(client, probe_->identifier(), options, serviceLog);

    // Nothing serves the probe: the client cannot find the device, and says why.
    probe_->stop_server();
    TestScanUI nobody;
    Nail::Error::any lost(3, 1, std::string(), 0);
    const std::string gone = ConnectFailure([&] { Connect(nobody); });
    EXPECT_NE(gone.find(lost.what()), std::string::npos) << gone;
    EXPECT_TRUE(
        nobody.Has("Failed to connect to device 'Quillbox 127.0.0.1'.", zel::log_level::error));
    EXPECT_TRUE(nobody.Has("Device Quillbox 127.0.0.1 " + gone, zel::log_level::error))
        << nobody.log.All();
}

TEST_F(NailCommsTest, LostProbeIsReconnectedOnlyOnceMarkedLost) {
    TestScanUI ui;
    description_ = Connect(ui);
    const VrellSerialNum id = probe_->identifier();
    const boost::shared_ptr<CNailComms::ProbeInfo> info = comms_->GetProbeInfo(id);
    const std::shared_ptr<Nail::IDevice> first = info->device;
    EXPECT_EQ(comms_->GetDevice(*info), first);

    // XQ-sim goes: the next exchange fails and the device reports the time-out.
    probe_->stop_server();
    EXPECT_THROW(first->GetXQMode(), Nail::Error::any);
    EXPECT_TRUE(comms_->HasProbeTimedOut(id));
    EXPECT_THROW(comms_->CheckDeviceTimedOut(*info), std::runtime_error);
    // Timed out but not marked lost: the device stays.
    EXPECT_EQ(comms_->GetDevice(*info), first);

    // XQ-sim is back (uncommitted); the probe marked lost is opened anew in its old mode.
    probe_->start_server();
    comms_->MarkTargetLost(STPID::ForThread(CoreOf(id, 0, 0), 0));
    EXPECT_EQ(info->lost, 1u);
    const std::shared_ptr<Nail::IDevice> found = comms_->GetDevice(*info);
    EXPECT_NE(found, first);
    EXPECT_EQ(info->device, found);
    EXPECT_EQ(info->lost, 0u);
    EXPECT_EQ(found->GetXQMode(), 1u);
    EXPECT_TRUE(commsLog_.Has("Forcing probe into autodetect mode")) << commsLog_.All();
    EXPECT_TRUE(commsLog_.Has("Successfully reconnected to probe"));
    EXPECT_TRUE(commsLog_.Has("Reading table from probe to check soc/core layout hasn't changed"));
    EXPECT_FALSE(comms_->HasProbeTimedOut(id));
    EXPECT_NO_THROW(comms_->CheckDeviceTimedOut(*info));
}

TEST_F(NailCommsTest, ProbeTheClientConnectedAgainItselfGetsItsModeBackOnceMarkedLost) {
    TestScanUI ui;
    description_ = Connect(ui);
    const VrellSerialNum id = probe_->identifier();
    const boost::shared_ptr<CNailComms::ProbeInfo> info = comms_->GetProbeInfo(id);
    const std::shared_ptr<Nail::IDevice> first = info->device;

    // XQ-sim restarts between two exchanges: the client connects again by itself, with no
    // time-out, to a probe that has forgotten its mode.
    probe_->restart_server();
    EXPECT_EQ(first->GetXQMode(), 0u);
    EXPECT_FALSE(comms_->HasProbeTimedOut(id));
    // Not marked lost: nothing is done.
    EXPECT_EQ(comms_->GetDevice(*info), first);
    EXPECT_EQ(first->GetXQMode(), 0u);

    // Marked lost: the same device is brought back into its mode, once.
    comms_->MarkProbeLost(id);
    EXPECT_EQ(comms_->GetDevice(*info), first);
    EXPECT_EQ(info->lost, 0u);
    EXPECT_EQ(first->GetXQMode(), 1u);
    EXPECT_TRUE(commsLog_.Has("Forcing probe into autodetect mode")) << commsLog_.All();
}

// The error handling every operation shares, without a probe.
class NailCommsErrorTest : public ::testing::Test {
protected:
    RecordingLogger log_;
    CNailComms comms_{log_, CommsNotifier()};
};

TEST_F(NailCommsErrorTest, HandleProbeErrorTurnsErrorsIntoStateAndLogLines) {
    const Nail::Error::code<2, 8> busy("probe busy");
    const Nail::Error::code<2, 11> lockedUp("chip locked up");
    const Nail::Error::code<2, 3> badParameter("bad parameter");
    const struct {
        std::function<void()> raise;
        TargetState state;
        int level;
        std::string line;
        std::int32_t sessionAfterEnd;
    } cases[] = {
        {[&] { throw busy; },
         {2, 0},
         zel::log_level::warning,
         std::string("busy : ") + busy.what(),
         2},
        {[&] { throw lockedUp; },
         {0, 1},
         zel::log_level::warning,
         std::string("pyrn_belly_up : ") + lockedUp.what(),
         0},
        {[&] { throw badParameter; },
         {-1, 0},
         zel::log_level::error,
         std::string("Error: failed : ") + badParameter.what(),
         0},
        {[] { throw std::runtime_error("Invalid TARGET_ID(4)"); },
         {-1, 0},
         zel::log_level::error,
         "Error: failed : Invalid TARGET_ID(4)",
         0},
    };
    for (const auto& c : cases) {
        comms_.SetTargetState(-1, 0);
        log_.lines.clear();
        try {
            c.raise();
        } catch (...) {
            comms_.HandleProbeError();
        }
        EXPECT_EQ(comms_.GetTargetState().state, c.state.state) << c.line;
        EXPECT_EQ(comms_.GetTargetState().lockedUp, c.state.lockedUp) << c.line;
        EXPECT_TRUE(log_.Has(c.line, c.level)) << log_.All();
        comms_.EndSession();
        EXPECT_EQ(comms_.GetSessionState().state, c.sessionAfterEnd) << c.line;
    }

    // Outside a handler there is nothing to handle.
    log_.lines.clear();
    comms_.HandleProbeError();
    EXPECT_TRUE(log_.lines.empty());
}

} // namespace
