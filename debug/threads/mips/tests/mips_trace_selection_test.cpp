// The MIPS thread's choice of trace method, with test methods standing in for PDtrace and
// iFlowtrace (each with a capability map): the probe kinds that capture trace, the core's trace
// logic and EJTAG, the capabilities copied into the configuration (and read back from its
// property list), a method whose capabilities cannot be read, the thread's trace operations
// handed to the chosen method, the trace word size by PRId, the support object the maker makes for
// the thread, and the profiler target the thread answers by the kind of its probe.

#include "debug/facade/vorn_profiler_interface.h"
#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/mips_trace_methods.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using capability_map = std::map<std::string, std::int32_t>;

// A trace method that reports the map it was made with and records what it is asked.
class test_trace : public IMIPSTrace {
public:
    test_trace(std::string kind, capability_map capabilities, bool refuse)
        : kind(std::move(kind)), capabilities(std::move(capabilities)), refuse(refuse) {}
    capability_map GetCapabilities() override {
        if (refuse) {
            throw std::runtime_error("capabilities unreadable");
        }
        return capabilities;
    }
    std::string Configure(const std::string& text, bool apply) override {
        return kind + " " + text + (apply ? " applied" : "");
    }
    void Start(bool flag) override { asked.push_back(flag ? "start 1" : "start 0"); }
    void Stop(bool flag) override { asked.push_back(flag ? "stop 1" : "stop 0"); }
    std::vector<std::uint32_t> Read(std::uint32_t count, std::uint32_t start, bool flag,
                                    std::uint32_t extra) override {
        return {count, start, flag ? 1u : 0u, extra};
    }
    std::int32_t GetNumEntries(std::uint32_t size) override { return static_cast<int>(size) * 10; }
    std::string GetCaptureFileHeader(bool flag) override { return kind + (flag ? " 1" : " 0"); }
    std::int32_t ProbeWidth() override { return 2; }
    void InitCalibration(std::uint32_t n) override { asked.push_back("init " + std::to_string(n)); }
    void Calibrate(std::uint32_t n, bool flag) override {
        asked.push_back("calibrate " + std::to_string(n) + (flag ? " 1" : " 0"));
    }
    bool IsSystemBlock() override { return true; }

    std::string kind;
    capability_map capabilities;
    bool refuse;
    std::vector<std::string> asked;
};

class test_maker : public mips_trace::TraceMethodMaker {
public:
    std::unique_ptr<IMIPSTrace> MakePDTrace(CThreadMIPS&) override {
        made.push_back("PDTrace");
        return std::make_unique<test_trace>("PDTrace", pd, refuse);
    }
    std::unique_ptr<IMIPSTrace> MakeIFlowTrace(CThreadMIPS&) override {
        made.push_back("IFlowTrace");
        return std::make_unique<test_trace>("IFlowTrace", iflow, refuse);
    }

    capability_map pd{{"on_chip", 1},       {"off_chip", 0}, {"tcb_rev", 3},      {"has_fdt", 1},
                      {"fdt_req_no_pc", 1}, {"msa_ldst", 1}, {"tracemodes", 0x15}};
    capability_map iflow{{"on_chip", 0},      {"off_chip", 1}, {"tcb_rev", 2},
                         {"iFlow_UTM_En", 1}, {"has_fdt", 1},  {"fdt_req_no_pc", 0},
                         {"tracemodes", 7}};
    ITcbRevSupport* MakeTraceSupport(CThreadMIPS& thread) override {
        supportFor.push_back(&thread);
        // The support objects' type is the trace layer's: the thread hands on what it is given.
        return reinterpret_cast<ITcbRevSupport*>(&supportObjects[supportFor.size() % 2]);
    }

    bool refuse = false;
    std::vector<std::string> made;
    int supportObjects[2] = {};
    std::vector<CThreadMIPS*> supportFor;
};

// A maker of the trace methods only.
class methods_only_maker : public mips_trace::TraceMethodMaker {
public:
    std::unique_ptr<IMIPSTrace> MakePDTrace(CThreadMIPS&) override { return nullptr; }
    std::unique_ptr<IMIPSTrace> MakeIFlowTrace(CThreadMIPS&) override { return nullptr; }
};

constexpr std::uint32_t kEjtag = 1u << 1;   // Config1.EP
constexpr std::uint32_t kPdTrace = 1u << 0; // Config3.TL
constexpr std::uint32_t kIFlow = 1u << 8;   // Config3.ITL

struct traced_core {
    traced_core(VrellSerialNum::VrellType probe, std::uint32_t config1, std::uint32_t config3,
                std::uint32_t prid = 0x00019300) {
        // The thread is built while no maker is installed, so that it starts with no method
        // chosen; the test's maker makes every later choice.
        previous = mips_trace::SetTraceMethodMaker(nullptr);
        ProcessorEntry entry;
        entry.processorType = 0x2000;
        entry.cpuInfo = boost::make_shared<targets::mips::config>(
            prid, 0, 0xFFFFFFFFu,
            std::vector<std::uint32_t>{0x80008000u, 0x80000000u | config1, 0x80000000u, config3});
        thread = std::make_unique<CThreadMIPS32>(
            STPID::ForCore(STPIDCore(VrellSerialNum(probe, "00044"), 0, 0)), comms, entry, nullptr,
            nullptr);
        mips_trace::SetTraceMethodMaker(maker);
    }
    ~traced_core() { mips_trace::SetTraceMethodMaker(previous); }

    test_trace* Chosen() { return dynamic_cast<test_trace*>(&thread->TraceMethod()); }
    bool KeepsNullTrace() {
        return dynamic_cast<mips_thread::NullTrace*>(&thread->TraceMethod()) != nullptr;
    }
    // The trace entries of the configuration's property list, as the facade lists them.
    std::map<std::string, std::string> TraceProperties() {
        std::map<std::string, std::string> found;
        for (const auto& [name, value] : thread->Configuration().properties()) {
            if (name == "tcb_rev" || name == "on_chip" || name == "off_chip" ||
                name == "iflowtrace_utm_en" || name == "trace_modes" || name == "has_fdt" ||
                name == "fdt_requires_no_pc" || name == "trace_msa_ldst") {
                if (const bool* flag = boost::get<bool>(&value)) {
                    found[name] = *flag ? "true" : "false";
                } else if (const std::int32_t* number = boost::get<std::int32_t>(&value)) {
                    found[name] = std::to_string(*number);
                }
            }
        }
        return found;
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    std::unique_ptr<CThreadMIPS32> thread;
    std::shared_ptr<test_maker> maker = std::make_shared<test_maker>();
    std::shared_ptr<mips_trace::TraceMethodMaker> previous;
};

TEST(MipsTraceSelection, ProbeKindsAndTheCoresTraceLogicChooseTheMethod) {
    struct row {
        const char* name;
        VrellSerialNum::VrellType probe;
        std::uint32_t config1;
        std::uint32_t config3;
        const char* chosen; // nullptr: NullTrace stays
        bool traceKnown;
    };
    const row rows[] = {
        {"a simulator", VrellSerialNum::Simulator, kEjtag, kPdTrace | kIFlow, nullptr, true},
        {"XQ-sim", VrellSerialNum::XqSim, kEjtag, kPdTrace, nullptr, true},
        {"PDtrace and EJTAG on a BusBlaster", VrellSerialNum::BusBlaster, kEjtag, kPdTrace,
         "PDTrace", true},
        {"both and EJTAG", VrellSerialNum::Quillbox, kEjtag, kPdTrace | kIFlow, "PDTrace", true},
        {"PDtrace without EJTAG, iFlowtrace", VrellSerialNum::BusBlaster, 0, kPdTrace | kIFlow,
         "IFlowTrace", true},
        {"PDtrace without EJTAG only", VrellSerialNum::BusBlaster, 0, kPdTrace, nullptr, false},
        {"no trace logic", VrellSerialNum::DarododOro, kEjtag, 0, nullptr, false},
        {"iFlowtrace on a probe of kind 3 or less", VrellSerialNum::ZaRedad, kEjtag, kIFlow,
         nullptr, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        traced_core core(r.probe, r.config1, r.config3);
        EXPECT_TRUE(core.thread->SelectTraceMethod());
        if (r.chosen == nullptr) {
            EXPECT_TRUE(core.KeepsNullTrace());
            EXPECT_TRUE(core.maker->made.empty());
        } else {
            ASSERT_NE(core.Chosen(), nullptr);
            EXPECT_EQ(core.Chosen()->kind, r.chosen);
            EXPECT_EQ(core.maker->made, std::vector<std::string>{r.chosen});
        }
        EXPECT_EQ(core.thread->Configuration().trace_known, r.traceKnown);
        if (r.traceKnown && r.chosen == nullptr) {
            // Cleared: every field 0 or false.
            EXPECT_EQ(core.TraceProperties(),
                      (std::map<std::string, std::string>{{"tcb_rev", "0"},
                                                          {"on_chip", "false"},
                                                          {"off_chip", "false"},
                                                          {"iflowtrace_utm_en", "false"},
                                                          {"trace_modes", "0"},
                                                          {"has_fdt", "false"},
                                                          {"fdt_requires_no_pc", "false"},
                                                          {"trace_msa_ldst", "false"}}));
        }
    }
}

TEST(MipsTraceSelection, TheCapabilitiesGoIntoTheConfiguration) {
    traced_core pd(VrellSerialNum::BusBlaster, kEjtag, kPdTrace);
    ASSERT_TRUE(pd.thread->SelectTraceMethod());
    const targets::mips::config& config = pd.thread->Configuration();
    EXPECT_TRUE(config.on_chip);
    EXPECT_FALSE(config.off_chip);
    EXPECT_EQ(config.tcb_rev, 3);
    EXPECT_FALSE(config.iflowtrace_utm_en);
    EXPECT_EQ(config.trace_modes, 0x15);
    EXPECT_TRUE(config.has_fdt);
    EXPECT_TRUE(config.fdt_requires_no_pc);
    EXPECT_TRUE(config.trace_msa_ldst);
    EXPECT_EQ(pd.thread->TraceCapabilities(), pd.maker->pd);

    traced_core iflow(VrellSerialNum::BusBlaster, 0, kIFlow);
    ASSERT_TRUE(iflow.thread->SelectTraceMethod());
    const targets::mips::config& other = iflow.thread->Configuration();
    EXPECT_FALSE(other.on_chip);
    EXPECT_TRUE(other.off_chip);
    EXPECT_EQ(other.tcb_rev, 2);
    EXPECT_TRUE(other.iflowtrace_utm_en);
    EXPECT_EQ(other.trace_modes, 7);
    EXPECT_TRUE(other.has_fdt);
    EXPECT_FALSE(other.fdt_requires_no_pc);
    EXPECT_FALSE(other.trace_msa_ldst);

    // A PDtrace method that does not report MSA load/store trace: false, and the key then holds
    // 0 in the thread's map.
    traced_core without(VrellSerialNum::BusBlaster, kEjtag, kPdTrace);
    without.maker->pd.erase("msa_ldst");
    ASSERT_TRUE(without.thread->SelectTraceMethod());
    EXPECT_FALSE(without.thread->Configuration().trace_msa_ldst);
    ASSERT_EQ(without.thread->TraceCapabilities().count("msa_ldst"), 1u);
    EXPECT_EQ(without.thread->TraceCapabilities().at("msa_ldst"), 0);
}

TEST(MipsTraceSelection, UnreadableCapabilitiesKeepTheOldMethod) {
    traced_core core(VrellSerialNum::BusBlaster, kEjtag, kPdTrace);
    core.maker->refuse = true;
    EXPECT_FALSE(core.thread->SelectTraceMethod());
    EXPECT_TRUE(core.KeepsNullTrace());
    EXPECT_FALSE(core.thread->Configuration().trace_known);
    // Without any maker installed no method is made either.
    mips_trace::SetTraceMethodMaker(nullptr);
    EXPECT_FALSE(core.thread->SelectTraceMethod());
    EXPECT_TRUE(core.KeepsNullTrace());
}

TEST(MipsTraceSelection, TheThreadsTraceOperationsReachTheMethod) {
    traced_core core(VrellSerialNum::BusBlaster, kEjtag, kPdTrace);
    // Before a method is chosen a core without trace answers nothing.
    EXPECT_EQ(core.thread->ConfigureTrace("mode=1", true), "");
    EXPECT_TRUE(core.thread->ReadTrace(3, 4, true).empty());
    ASSERT_TRUE(core.thread->SelectTraceMethod());
    EXPECT_EQ(core.thread->ConfigureTrace("mode=1", true), "PDTrace mode=1 applied");
    core.thread->StartTrace(true);
    core.thread->StopTrace(false);
    EXPECT_EQ(core.Chosen()->asked, (std::vector<std::string>{"start 1", "stop 0"}));
    EXPECT_EQ(core.thread->ReadTrace(3, 4, true), (std::vector<std::uint32_t>{3, 4, 1, 0}));
    EXPECT_EQ(core.thread->GetTraceEntryCount(4), 40);
    EXPECT_EQ(core.thread->GetTraceCaptureHeader(true), "PDTrace 1");
    // Calibration, the probe width and whether the method drives a system block are the
    // method's too.
    core.thread->WriteTraceControl(5);
    core.thread->WriteTraceControlFlagged(6, true);
    EXPECT_EQ(core.Chosen()->asked,
              (std::vector<std::string>{"start 1", "stop 0", "init 5", "calibrate 6 1"}));
    EXPECT_EQ(core.thread->GetTraceModeBits(), 2);
    EXPECT_EQ(core.thread->GetTraceOption(), 1);
}

TEST(MipsTraceSelection, TraceWordSizeByPrid) {
    const std::pair<std::uint32_t, std::int32_t> rows[] = {{0x0001A400, 2}, {0x0001A4FF, 2},
                                                           {0x0002A400, 1}, {0x0001B012, 4},
                                                           {0x0001A900, 4}, {0x00019300, 1}};
    for (const auto& [prid, bytes] : rows) {
        traced_core core(VrellSerialNum::BusBlaster, 0, 0, prid);
        EXPECT_EQ(core.thread->GetTraceWordSize(), bytes) << std::hex << prid;
    }
}

// Each request gives a new support object that the maker made for this thread; without a maker,
// or with one that makes none, there is none.
TEST(MipsTraceSelection, TheSupportObjectIsTheMakersForTheThread) {
    traced_core core(VrellSerialNum::BusBlaster, kEjtag, kPdTrace);
    ITcbRevSupport* first = core.thread->GetTcbRevSupport();
    ITcbRevSupport* second = core.thread->GetTcbRevSupport();
    EXPECT_EQ(first, reinterpret_cast<ITcbRevSupport*>(&core.maker->supportObjects[1]));
    EXPECT_EQ(second, reinterpret_cast<ITcbRevSupport*>(&core.maker->supportObjects[0]));
    EXPECT_EQ(core.maker->supportFor,
              (std::vector<CThreadMIPS*>{core.thread.get(), core.thread.get()}));
    mips_trace::SetTraceMethodMaker(std::make_shared<methods_only_maker>());
    EXPECT_EQ(core.thread->GetTcbRevSupport(), nullptr);
    mips_trace::SetTraceMethodMaker(nullptr);
    EXPECT_EQ(core.thread->GetTcbRevSupport(), nullptr);
    EXPECT_EQ(core.maker->supportFor.size(), 2u);
}

// Model comms whose probe is a simulator or not, and that count the questions.
class simulator_comms : public xq_test::model_comms {
public:
    bool IsSimulator(const VrellSerialNum&) override {
        ++asked;
        return simulator;
    }
    bool simulator = false;
    int asked = 0;
};

// Behind a simulator the thread answers the target without a profiler every thread embeds,
// behind a hardware probe its own PC-sampling target; the comms are asked at every call.
TEST(MipsTraceSelection, TheProfilerTargetFollowsTheKindOfProbe) {
    const auto comms = boost::make_shared<simulator_comms>();
    ProcessorEntry entry;
    entry.processorType = 0x2000;
    entry.cpuInfo = boost::make_shared<targets::mips::config>(
        0x00019300, 0, 0xFFFFFFFFu,
        std::vector<std::uint32_t>{0x80008000u, 0x80000000u, 0x80000000u, 0});
    CThreadMIPS32 thread(
        STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::Simulator, "1"), 0, 0)), comms,
        entry, nullptr, nullptr);
    CVornProfilerInterface* sampling = thread.GetProfilerInterface();
    ASSERT_NE(dynamic_cast<CProfilerTarget_Statistical*>(sampling), nullptr);
    EXPECT_EQ(sampling->GetName(), "Statistical Profiler");
    EXPECT_EQ(sampling->GetSupportedTypes().Types(),
              std::vector<eTypeOfProfile>{eProfileStatistical});
    comms->simulator = true;
    CVornProfilerInterface* none = thread.GetProfilerInterface();
    EXPECT_EQ(none, thread.CGenericThread::GetProfilerInterface());
    EXPECT_NE(dynamic_cast<CProfilerTargetNoProfiler*>(none), nullptr);
    EXPECT_TRUE(none->GetSupportedTypes().empty());
    comms->simulator = false;
    EXPECT_EQ(thread.GetProfilerInterface(), sampling);
    EXPECT_EQ(comms->asked, 3);
}

} // namespace
