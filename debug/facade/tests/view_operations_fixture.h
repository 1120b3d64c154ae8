#pragma once

// A facade with one probe registered: SoC 0, core 0 with two hardware threads of the tests' MIPS
// thread model, on a model comms that also answers the probe-wide operations (core enabling,
// trace buffer, on-chip trace, probe options) from state the tests set. Probe locks live in a
// scratch directory.

#include "debug/comms/comms_factory.h"
#include "debug/comms/probe_description.h"
#include "debug/comms/scan_device_ui.h"
#include "debug/facade/vorn.h"
#include "debug/registry/global_target.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/test_target.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

namespace fops_test {

template <typename Id>
std::string text_of(const Id& id) {
    std::ostringstream out;
    out << id;
    return out.str();
}

class view_comms : public xq_test::model_comms {
public:
    using model_comms::model_comms;

    bool coreEnabled = false;
    std::uint32_t coreConfigWord = 0;
    bool simulator = false;
    Nail::TraceConfig traceConfig{};
    Nail::OptionMap options;
    std::vector<std::uint32_t> tcs;
    std::vector<VrellSerialNum> lostProbes;
    // Probe-wide calls, as "<operation> <argument text>".
    std::vector<std::string> probeCalls;

    bool EnableCore(const STPID& target, bool enable) override {
        probeCalls.push_back("EnableCore " + text_of(target) + (enable ? " 1" : " 0"));
        coreEnabled = enable;
        return true;
    }
    bool IsCoreDebuggable(const STPID& target, bool& debuggable) override {
        probeCalls.push_back("IsCoreDebuggable " + text_of(target));
        debuggable = coreEnabled;
        return true;
    }
    std::uint32_t GetCoreConfigWord(const STPID& target) override {
        probeCalls.push_back("GetCoreConfigWord " + text_of(target));
        return coreConfigWord;
    }
    bool IsSimulator(const VrellSerialNum& probe) override {
        probeCalls.push_back("IsSimulator " + text_of(probe));
        return simulator;
    }
    bool ReadTraceConfig(const VrellSerialNum&, Nail::TraceConfig& config) override {
        config = traceConfig;
        return true;
    }
    bool WriteTraceConfig(const VrellSerialNum&, const Nail::TraceConfig& config) override {
        traceConfig = config;
        return true;
    }
    bool PollXQTrace(const VrellSerialNum&, std::uint32_t& first, std::uint32_t& second) override {
        first = traceConfig[0];
        second = traceConfig[1];
        return true;
    }
    Nail::OptionMap GetProbeOptions(const VrellSerialNum& probe) override {
        probeCalls.push_back("GetProbeOptions " + text_of(probe));
        return options;
    }
    void MarkProbeLost(const VrellSerialNum& probe) override { lostProbes.push_back(probe); }
    // Reports to the scan interface and asks it for the mode, as a probe connection does.
    boost::shared_ptr<ProbeDescription> TryConnectDevice(const VrellSerialNum& probe,
                                                         ScanDeviceUI& ui,
                                                         const Nail::OptionMap&) override {
        ui.info("scanning " + text_of(probe));
        probeCalls.push_back("DesiredMode " + std::to_string(ui.DesiredMode(probe)));
        ui.warning("scanned");
        return boost::make_shared<ProbeDescription>(probe, "tcp", Nail::OptionMap());
    }
    Nail::OptionMap GetDefaultOptions(const std::string& connectionKind) override {
        probeCalls.push_back("GetDefaultOptions " + connectionKind);
        return options;
    }
    std::vector<std::uint32_t> GetTCs(const STPID& target) override {
        probeCalls.push_back("GetTCs " + text_of(target));
        return tcs;
    }
};

class view_fixture : public ::testing::Test {
protected:
    view_fixture()
        : maker(comms_factory::probe_protocol_key,
                [this](zel::logger&, const CommsNotifier& notify) {
                    comms = boost::make_shared<view_comms>(notify);
                    return CommsPtr(comms);
                }) {
        facade.registry().SetLockDirectory(locks.path());
        facade.ConnectTargets(Description(), log);
    }

    static ProbeDescription Description() {
        ProbeDescription description(xq_test::kTestProbe, "tcp", {});
        ConnectedCore& core = description.AddSoC().AddCore();
        for (std::uint32_t index = 0; index < 2; ++index) {
            ProcessorEntry entry;
            entry.socIndex = 0;
            entry.coreIndex = 0;
            entry.index = index;
            entry.processorType = CGenericThread::kMips32;
            entry.cpuInfo = boost::make_shared<xq_test::configured_cpu>();
            core.processors.push_back(entry);
        }
        return description;
    }

    // Registers a second probe whose core is described by a board-support file in directory
    // (a path ending in "/"): a processor "test core" with register CTRL of module uart0.
    STPIDCore ConnectDescribedBoard(const std::string& directory, const std::string& serial) {
        std::ofstream(directory + "core.xml")
            << "<?xml version=\"1.0\"?>\n<ioconfig>\n<Processor N=\"test core\">\n"
               "<m N=\"uart0\"><r N=\"CTRL\"><s>0x0</s></r></m>\n</Processor>\n</ioconfig>\n";
        ProbeDescription described = Description();
        described.probe = VrellSerialNum(serial);
        described.socs.at(0).cores.at(0).headName = directory + "core.xml";
        facade.ConnectTargets(described, log);
        return STPIDCore(described.probe, 0, 0);
    }

    static STPIDCore Core() { return STPIDCore(xq_test::kTestProbe, 0, 0); }
    static STPID Thread(std::uint16_t n) { return STPID::ForThread(Core(), n); }
    // Identifiers that name nothing: a probe that is not connected, a SoC and a core the probe
    // does not have.
    static std::vector<STPIDCore> MissingCores() {
        return {STPIDCore(VrellSerialNum(VrellSerialNum::Demo, "mips"), 0, 0),
                STPIDCore(xq_test::kTestProbe, 4, 0), STPIDCore(xq_test::kTestProbe, 0, 3)};
    }
    // The threads of the missing cores, and a thread the registered core does not have.
    static std::vector<STPID> MissingThreads() {
        std::vector<STPID> threads;
        for (const STPIDCore& core : MissingCores()) {
            threads.push_back(STPID::ForThread(core, 0));
        }
        threads.push_back(Thread(5));
        return threads;
    }

    static std::string InvalidIdentifier(const STPID& id) {
        return "Invalid Target Identifier: " + text_of(id);
    }
    static std::string TargetInvalid(const STPIDCore& core) {
        return "Target invalid : " + text_of(core);
    }

    // The thread the model made for hardware thread n.
    CGenericThread& Made(std::size_t n) { return *models.made.at(n); }

    test_support::scratch_directory locks;
    xq_test::core_models models;
    boost::shared_ptr<view_comms> comms;
    comms_factory::ScopedMaker maker;
    xq_test::recording_logger log;
    CVORN facade;
};

} // namespace fops_test
