#include "debug/facade/tests/view_operations_fixture.h"

#include "debug/comms/recording_scan_ui.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fops_test::text_of;
using fops_test::view_comms;
using test_support::message_of;

class comms_view_test : public fops_test::view_fixture {
protected:
    CVORN::CommsView& view = facade.commsView;
};

// Both ends of a scan write into one sequence, so that their order shows.
class sequence_log : public zel::logger {
public:
    explicit sequence_log(std::vector<std::string>& sequence) : sequence(sequence) {}
    int level() const override { return zel::log_level::debug; }
    std::vector<std::string>& sequence;

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        sequence.push_back("scan log: " + text);
    }
};

class sequence_ui : public RecordingScanUI {
public:
    explicit sequence_ui(std::vector<std::string>& sequence) : sequence(sequence) {}
    std::vector<std::string>& sequence;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        sequence.push_back("caller: " + text);
        RecordingScanUI::do_log(level, tag, text);
    }
};

TEST_F(comms_view_test, a_scan_reports_to_the_scan_log_and_then_the_caller) {
    std::vector<std::string> sequence;
    sequence_log scanLog(sequence);
    sequence_ui ui(sequence);
    ui.desiredMode = 2;
    facade.AddLogger(scanLog);
    const VrellSerialNum probe = xq_test::kTestProbe;
    const boost::shared_ptr<ProbeDescription> description =
        view.ConnectDevice(probe, ui, Nail::OptionMap());
    facade.RemoveLogger(scanLog);
    ASSERT_TRUE(description);
    const std::string scanning = "scanning " + text_of(probe);
    EXPECT_EQ(sequence, (std::vector<std::string>{"scan log: " + scanning, "caller: " + scanning,
                                                  "scan log: scanned", "caller: scanned"}));
    // The caller answered the question.
    EXPECT_EQ(comms->probeCalls, (std::vector<std::string>{"DesiredMode 2"}));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].level, zel::log_level::warning);

    // After the comms objects were dropped, a scan makes a new one of the kind.
    const boost::shared_ptr<view_comms> before = comms;
    view.ClearComms();
    view.ConnectDevice(probe, ui, Nail::OptionMap());
    EXPECT_NE(comms, before);
}

TEST_F(comms_view_test, the_probe_of_a_target) {
    EXPECT_EQ(view.GetProbeIdentity(Core()), xq_test::kTestProbe);
    comms->options = {{"speed", "fast"}, {"endian", "big"}};
    EXPECT_EQ(view.ProbeCapabilities(Core()), comms->options);
    EXPECT_EQ(comms->probeCalls,
              (std::vector<std::string>{"GetProbeOptions " + text_of(xq_test::kTestProbe)}));

    // The model comms has no on-chip trace: its own error passes through.
    EXPECT_EQ(message_of<std::runtime_error>([&] { view.OfcPollTrace(Core()); }),
              "OfcPollTrace is not supported by this comms type");
    EXPECT_EQ(message_of<std::runtime_error>(
                  [&] { view.OfcConfigureTrace(Core(), "start", "pc", 1, 2, 3, 4, 5); }),
              "OfcConfigureTrace is not supported by this comms type");

    for (const STPIDCore& core : MissingCores()) {
        SCOPED_TRACE(text_of(core));
        const std::vector<std::function<void()>> calls = {
            [&] { view.GetProbeIdentity(core); },
            [&] { view.ProbeCapabilities(core); },
            [&] { view.OfcPollTrace(core); },
            [&] { view.OfcConfigureTrace(core, "", "", 0, 0, 0, 0, 0); },
        };
        for (const auto& call : calls) {
            EXPECT_EQ(message_of<Scripting::TargetInvalid>(call), TargetInvalid(core));
        }
    }
}

TEST_F(comms_view_test, the_probes_trace_buffer) {
    const Nail::TraceConfig written{1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(view.WriteTraceConfig(Thread(1), written));
    Nail::TraceConfig read{};
    EXPECT_TRUE(view.ReadTraceConfig(Thread(0), read));
    EXPECT_EQ(read, written);
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    EXPECT_TRUE(view.PollXQTrace(Thread(0), first, second));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // What the comms does not do, it answers false for.
    std::uint32_t packet = 0;
    EXPECT_FALSE(view.DumpXQTraceData(Thread(0), 1, 2, 3));
    EXPECT_FALSE(view.GetXQTracePacket(Thread(0), 1, 2, 3, packet));

    // A probe that is not connected answers false without an error.
    for (const STPIDCore& core : MissingCores()) {
        SCOPED_TRACE(text_of(core));
        const STPID id = STPID::ForThread(core, 0);
        Nail::TraceConfig untouched{9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(view.ReadTraceConfig(id, untouched));
        EXPECT_EQ(untouched[0], 9u);
        EXPECT_FALSE(view.WriteTraceConfig(id, written));
        EXPECT_FALSE(view.PollXQTrace(id, first, second));
        EXPECT_FALSE(view.DumpXQTraceData(id, 0, 0, 0));
        EXPECT_FALSE(view.GetXQTracePacket(id, 0, 0, 0, packet));
    }
    // The write to the missing probes went nowhere.
    EXPECT_TRUE(view.ReadTraceConfig(Thread(0), read));
    EXPECT_EQ(read, written);
}

} // namespace

namespace {

// A demonstration target, which needs no probe, connected through the comms view and
// registered with the facade beside the model probe.
TEST_F(comms_view_test, a_demonstration_target_connects_through_the_comms_view) {
    const VrellSerialNum probe(VrellSerialNum::Demo, "mips");
    RecordingScanUI ui;
    const boost::shared_ptr<ProbeDescription> description =
        view.ConnectDevice(probe, ui, Nail::OptionMap());
    ASSERT_TRUE(description);
    const std::vector<STPIDCore> cores = facade.ConnectTargets(*description, log);
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(view.GetProbeIdentity(cores[0]), probe);
    const std::vector<STPID> threads = facade.targetView.GetHardwareThreadIds(cores[0]);
    ASSERT_FALSE(threads.empty());

    // Memory written through the facade reads back through it.
    const std::uint8_t data[4] = {0xde, 0xad, 0xbe, 0xef};
    const MemoryAccessResults written = facade.threadView.WriteMemory(
        threads[0], TargetAddress(0x80001000, 1), 4, data, MemoryAccessOptions());
    EXPECT_FALSE(written.AnyFailed()) << written.FailureText();
    std::uint8_t bytes[4] = {};
    const MemoryAccessResults read = facade.threadView.ReadMemory(
        threads[0], TargetAddress(0x80001000, 1), 4, bytes, MemoryAccessOptions());
    EXPECT_FALSE(read.AnyFailed()) << read.FailureText();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              std::vector<std::uint8_t>(data, data + 4));

    // The model probe is still there, and its comms answered nothing of this.
    EXPECT_EQ(view.GetProbeIdentity(Core()), xq_test::kTestProbe);
    EXPECT_TRUE(comms->probeCalls.empty());
}

TEST_F(comms_view_test, comms_options_come_from_the_comms_of_the_kind) {
    boost::shared_ptr<view_comms> demo;
    comms_factory::ScopedMaker demoMaker(comms_factory::demo_key,
                                         [&demo](zel::logger&, const CommsNotifier& notify) {
                                             demo = boost::make_shared<view_comms>(notify);
                                             demo->options = {{"board", "demo"}};
                                             return CommsPtr(demo);
                                         });
    comms_factory::ScopedMaker noGdbServer(comms_factory::gdbserver_key, CommsMaker());
    comms->options = {{"JTAG Clock", "10"}};

    struct Case {
        const char* text;
        const char* options;
    };
    // Kind names, a probe identifier, and a text naming no kind, which the probe-protocol
    // comms answers.
    const Case cases[] = {{"XQ-sim", "10"}, {"za-zez", "10"},      {"ZA-zez 00042", "10"},
                          {"demo", "demo"}, {"demo mips", "demo"}, {"nonsense", "10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Nail::OptionMap options = view.GetCommsOptions(c.text);
        ASSERT_EQ(options.size(), 1u);
        EXPECT_EQ(options.begin()->second, c.options);
        const view_comms& asked = std::string(c.options) == "demo" ? *demo : *comms;
        EXPECT_EQ(asked.probeCalls.back(), std::string("GetDefaultOptions ") + c.text);
    }
    EXPECT_EQ(message_of<Scripting::TargetNotFound>([&] { view.GetCommsOptions("gdbserver"); }),
              "Could not create comms for type gdbserver");
}

TEST_F(comms_view_test, the_gdbserver_kind_offers_its_two_options) {
    // The process's own maker: the comms of targets behind a gdbserver.
    const Nail::OptionMap options = view.GetCommsOptions("gdbserver");
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options.begin()->first, "default-target-type");
    EXPECT_EQ(options.begin()->second.substr(0, options.begin()->second.find('\n')), "none");
    EXPECT_EQ(options.rbegin()->first, "endian");
}

} // namespace
