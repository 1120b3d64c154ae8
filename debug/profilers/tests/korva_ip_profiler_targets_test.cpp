// The Korva IP profiler targets on a real Korva thread model: XQ-sim serves the chain model's
// Korva 2.1 and Zib cores, the facade connects them, and the thread's target is the one the
// thread model made. Configurations go to the core and come back through the core model's own
// trace registers and counter words; the header file is compared byte for byte with the lines
// the core's values give.

#include "debug/profilers/korva_ip_profiler_targets.h"
#include "debug/profilers/tests/korva_chain_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using korva_chain_session::Core;
using korva_chain_session::cores;
using korva_chain_session::KorvaChainSession;
using xq_testing::korva_core_model;
using Setting = CRealTimeTraceConfiguration::RegisterSetting;
using Target = CProfilerTarget_KorvaIPWithTraceMech;
namespace tt = xq_testing::korva_trace_register;
namespace c = korva_trace_counters;

// The processor type of each served core: both are Korva 2 cores, with the channel counters.
std::uint32_t ProcessorTypeOf(const std::string& core) {
    return core == "korva_2_1" ? 0x1300 : 0x1301;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each setting as "number name value", so that a difference shows.
std::vector<std::string> Texts(const std::vector<Setting>& settings) {
    std::vector<std::string> texts;
    for (const Setting& setting : settings) {
        texts.push_back(std::to_string(setting.number) + " " + setting.name + " " +
                        std::to_string(setting.value));
    }
    return texts;
}

class KorvaIpTargets : public KorvaChainSession {
protected:
    Target* TraceTarget() {
        return dynamic_cast<Target*>(facade_.threadView.GetRealTimeTrace(id_));
    }
    void Fill() {
        FillTraceRegisters();
        PresetCounters();
    }
};

TEST_P(KorvaIpTargets, TheThreadAnswersItsTraceTargetAndItsQuestions) {
    EXPECT_EQ(thread_->GetProcessorType(), ProcessorTypeOf(GetParam().name));
    Target* target = TraceTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetName(), "KorvaIP with TraceMech Profiler");
    EXPECT_EQ(target->GetSupportedTypes().Types(),
              (std::vector<eTypeOfProfile>{eProfileStatistical, eProfileKorvaIP,
                                           eProfileKorvaTraceMechanism}));
    std::vector<std::uint32_t> answers;
    for (std::uint32_t kind = 0; kind <= 7; ++kind) {
        answers.push_back(target->Query(kind));
    }
    // No capture runs, the probe holds no trace of its own; the channel counters by core.
    EXPECT_EQ(answers, (std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1, 0, 0}));
}

TEST_P(KorvaIpTargets, AConfigurationComesFromTheCoreAndGoesBack) {
    Fill();
    Target* target = TraceTarget();
    ASSERT_NE(target, nullptr);
    const boost::shared_ptr<CRealTimeTraceConfiguration> configuration = target->GetConfiguration();
    ASSERT_NE(configuration, nullptr);
    std::vector<Setting> read = {
        {248, "TTEXEC", Pattern(0, tt::ttexec)}, {249, "TTCTRL", Pattern(0, tt::ttctrl)},
        {250, "TTMARK", Pattern(0, tt::ttmark)}, {251, "TTREC", Pattern(0, tt::ttrec)},
        {252, "GTEXEC", Pattern(0, tt::gtexec)}, {253, "PERF_CNT_0", 0x30000123},
        {254, "PERF_CNT_1", 0x80000456},         {320, "PERF_CHAN_0", 0x0000ABCD},
        {321, "PERF_CHAN_1", 0xF0001000},        {322, "PERF_ICORE_0", 0x00000001},
        {323, "PERF_ICORE_1", 0xFFFFFFFF},
    };
    EXPECT_EQ(Texts(configuration->Registers()), Texts(read));
    EXPECT_EQ(configuration->FileName(), "");
    EXPECT_EQ(configuration->processedFileName, "");

    // Changed values and the files.
    for (const Setting& setting : read) {
        configuration->SetRegister({setting.number, setting.name, setting.value ^ 0x01010101u});
    }
    const std::string raw = scratch_.path() + "capture.raw";
    configuration->SetFileName(raw);
    configuration->processedFileName = scratch_.path() + "capture.txt";
    ASSERT_TRUE(target->ApplyConfiguration(configuration));
    // The thread sends the register writes it holds when its connection ends.
    facade_.threadView.DisconnectThread(id_);
    WithCore([&](korva_core_model& core) {
        for (std::uint32_t index = 0; index < tt::count; ++index) {
            EXPECT_EQ(core.trace_register(0, index), Pattern(0, index) ^ 0x01010101u) << index;
            // The other hardware threads keep theirs.
            EXPECT_EQ(core.trace_register(1, index), Pattern(1, index)) << index;
        }
        EXPECT_EQ(core.counter(c::kCount0).value, 0x30000123u ^ 0x01010101u);
        EXPECT_EQ(core.counter(c::kCount1).value, 0x80000456u ^ 0x01010101u);
        EXPECT_EQ(core.counter(c::kChannel0).value, 0x0000ABCDu ^ 0x01010101u);
        EXPECT_EQ(core.counter(c::kChannel1).value, 0xF0001000u ^ 0x01010101u);
        EXPECT_EQ(core.counter(c::kICore0).value, 0x00000001u ^ 0x01010101u);
        EXPECT_EQ(core.counter(c::kICore1).value, 0xFFFFFFFFu ^ 0x01010101u);
        return 0;
    });
    // The files come back with the next configuration.
    const boost::shared_ptr<CRealTimeTraceConfiguration> again = target->GetConfiguration();
    EXPECT_EQ(again->FileName(), raw);
    EXPECT_EQ(again->processedFileName, scratch_.path() + "capture.txt");
}

TEST_P(KorvaIpTargets, TheHeaderHoldsTheCoresRegistersAndReadsBack) {
    Fill();
    Target* target = TraceTarget();
    ASSERT_NE(target, nullptr);
    const std::string raw = scratch_.path() + "saved.raw";
    ASSERT_TRUE(target->SaveHeader(raw));
    EXPECT_EQ(FileBytes(raw + ".hdr"), korva_chain_session::preset_header);

    const std::string other = scratch_.path() + "other.raw";
    std::ofstream(other + ".hdr") << "VERSION_NO = 0x00010000\nGTEXEC = 0x00000042\n"
                                     "TTCTRL_T2 = 0x12345678\n";
    ASSERT_TRUE(target->LoadHeader(other));
    KorvaTraceRegisterSnapshot loaded;
    loaded.words[KorvaTraceRegisterSnapshot::VERSION_NO] = 0x00010000;
    loaded.words[KorvaTraceRegisterSnapshot::GTEXEC] = 0x42;
    loaded.words[KorvaTraceRegisterSnapshot::TTCTRL_T2] = 0x12345678;
    EXPECT_EQ(target->Snapshot().words, loaded.words);
    EXPECT_FALSE(target->LoadHeader(scratch_.path() + "missing.raw"));
}

// XQ-sim keeps no trace settings of its own: a start finds none and fails without a code, and
// the core's trace registers stay as they were.
TEST_P(KorvaIpTargets, AStartWithoutProbeSettingsFailsWithoutACode) {
    Fill();
    Target* target = TraceTarget();
    ASSERT_NE(target, nullptr);
    ProfileControlRequest request;
    request.enable = true;
    request.type = eProfileKorvaTraceMechanism;
    std::uint32_t error = 77;
    EXPECT_FALSE(target->Control(request, error));
    request.enable = false;
    EXPECT_FALSE(target->Control(request, error));
    EXPECT_EQ(error, 77u);
    WithCore([&](korva_core_model& core) {
        for (unsigned t = 0; t < 4; ++t) {
            for (std::uint32_t index = 0; index < tt::count; ++index) {
                EXPECT_EQ(core.trace_register(t, index), Pattern(t, index));
            }
        }
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Cores, KorvaIpTargets, ::testing::ValuesIn(cores),
                         [](const ::testing::TestParamInfo<Core>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// The Pyrn core has no trace mechanism: its target samples the program counter and lists the
// Korva IP type beside it, and nothing of the trace mechanism.
class KorvaIpPlainTarget : public KorvaChainSession {};

const Core plain_cores[] = {{"pyrn", 2}};

TEST_P(KorvaIpPlainTarget, ThePlainTargetListsSamplingAndTheKorvaIpType) {
    CVornProfilerInterface* target = facade_.threadView.GetRealTimeTrace(id_);
    ASSERT_NE(dynamic_cast<CProfilerTarget_KorvaIP*>(target), nullptr);
    EXPECT_EQ(dynamic_cast<CProfilerTarget_KorvaIPWithTraceMech*>(target), nullptr);
    EXPECT_EQ(target->GetName(), "KorvaIP Profiler");
    EXPECT_EQ(target->GetSupportedTypes().Types(),
              (std::vector<eTypeOfProfile>{eProfileStatistical, eProfileKorvaIP}));
    for (std::uint32_t kind = 0; kind <= 7; ++kind) {
        EXPECT_EQ(target->Query(kind), 0u) << kind;
    }
    EXPECT_EQ(target->GetConfiguration(), nullptr);
    EXPECT_FALSE(target->SaveHeader(scratch_.path() + "plain.raw"));
    std::ifstream header(scratch_.path() + "plain.raw.hdr");
    EXPECT_FALSE(header.is_open());
}

INSTANTIATE_TEST_SUITE_P(Cores, KorvaIpPlainTarget, ::testing::ValuesIn(plain_cores),
                         [](const ::testing::TestParamInfo<Core>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
