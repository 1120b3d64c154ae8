#include "debug/comms/remote_comms.h"

#include "debug/comms/probe_description.h"
#include "debug/comms/recording_scan_ui.h"
#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "foundation/log/logger.h"
#include "foundation/net/udp.h"
#include "testing/linux_stub_stand_in/engine_transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const VrellSerialNum kAgent(VrellSerialNum::Linux, "10.0.0.7");

STPID ThreadOf(const VrellSerialNum& probe) {
    return STPID::ForThread(STPIDCore(probe, 0, 0), 0);
}

// What the stand-in agents were asked, shared by the transports a comms makes.
struct AgentLog {
    std::vector<std::string> addresses;
    std::vector<std::uint32_t> items;
    std::vector<STPID> threads;
};

// The transports to stand-in agents: each asks an engine of its own that answers the word
// request with the value, or never; the requests are kept in the log.
LinuxAgentComms::TransportMaker StandIn(AgentLog& log, bool answers, std::uint32_t value = 0) {
    return [&log, answers, value](const std::string& address) {
        log.addresses.push_back(address);
        struct agent : xq_test::engine_transport {
            agent(AgentLog& log, bool answers, std::uint32_t value)
                : xq_test::engine_transport(engine), log(log) {
                engine.word = value;
                engine.unanswered = answers ? 0 : 1000;
            }
            bool Transact(const STPID& thread, const std::uint8_t* request, std::size_t length,
                          std::uint8_t* reply, std::size_t capacity,
                          std::size_t& received) override {
                log.items.push_back(request[0]);
                STPID asked = thread;
                asked.softwareThread = static_cast<std::uint16_t>(request[14] << 8 | request[15]);
                asked.tc = request[11];
                log.threads.push_back(asked);
                return xq_test::engine_transport::Transact(thread, request, length, reply, capacity,
                                                           received);
            }
            xq_test::linux_stub_engine engine;
            AgentLog& log;
        };
        return std::shared_ptr<xq::debug::OSStubComms::Transport>(new agent(log, answers, value));
    };
}

const ProcessorEntry& OnlyProcessor(const ProbeDescription& description) {
    EXPECT_EQ(description.socs.size(), 1u);
    EXPECT_EQ(description.socs.at(0).cores.size(), 1u);
    const ConnectedCore& core = description.socs.at(0).cores.at(0);
    EXPECT_EQ(core.processors.size(), 1u);
    return core.processors.at(0);
}

class RemoteCommsTest : public ::testing::Test {
protected:
    zel::null_progress logger;
    RecordingScanUI ui;
};

TEST_F(RemoteCommsTest, LinuxAgentReportsItsProcessorType) {
    struct Case {
        bool answers;
        std::uint32_t value;
        std::uint32_t type;
        const char* name;
    };
    const Case cases[] = {
        {true, 0x2000, 0x2000, "VPE0"},
        {true, 0x801, 0x801, "Thread0"},
        // An agent that stays silent gives type 0, named as a non-MIPS thread.
        {false, 0x2000, 0, "Thread0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        AgentLog log;
        LinuxAgentComms comms(logger, CommsNotifier(), StandIn(log, c.answers, c.value));
        const Nail::OptionMap options = {{"endian", "big"}};
        const boost::shared_ptr<ProbeDescription> description =
            comms.TryConnectDevice(kAgent, ui, options);
        ASSERT_TRUE(description);
        EXPECT_EQ(description->probe, kAgent);
        EXPECT_EQ(description->options, options);
        const ProcessorEntry& processor = OnlyProcessor(*description);
        EXPECT_EQ(processor.processorType, c.type);
        EXPECT_EQ(processor.name, c.name);
        // Linux agents are little-endian whatever the options say.
        EXPECT_EQ(processor.threadWord, 0u);
        EXPECT_EQ(log.addresses, std::vector<std::string>{"10.0.0.7"});
        EXPECT_EQ(log.items, std::vector<std::uint32_t>{116});
        EXPECT_EQ(log.threads, std::vector<STPID>{ThreadOf(kAgent)});
    }
}

TEST_F(RemoteCommsTest, IsRecognisedByKind) {
    AgentLog log;
    LinuxAgentComms agentComms(logger, CommsNotifier(), StandIn(log, false));
    xq_test::GdbServerComms gdbserver(logger, CommsNotifier());
    CGenericComms* comms[] = {&agentComms, &gdbserver};
    EXPECT_NE(dynamic_cast<LinuxRemoteComms*>(comms[0]), nullptr);
    EXPECT_EQ(dynamic_cast<GDB_RSPComms*>(comms[0]), nullptr);
    EXPECT_EQ(dynamic_cast<LinuxRemoteComms*>(comms[1]), nullptr);
    EXPECT_NE(dynamic_cast<GDB_RSPComms*>(comms[1]), nullptr);
    EXPECT_EQ(agentComms.DeviceName(), "Remote Comms Device");
}

TEST_F(RemoteCommsTest, LinuxAgentIsAskedOverUdpAtItsSerialText) {
    xq_test::linux_stub_stand_in agent;
    agent.word = 0x2001;
    LinuxAgentComms comms(logger, CommsNotifier());
    const VrellSerialNum probe(VrellSerialNum::Linux, agent.AddressText());
    const boost::shared_ptr<ProbeDescription> description = comms.TryConnectDevice(probe, ui, {});
    const ProcessorEntry& processor = OnlyProcessor(*description);
    EXPECT_EQ(processor.processorType, 0x2001u);
    EXPECT_EQ(processor.name, "VPE0");
    // One handshake at the port the serial text names, then the word request at the session
    // port, naming no thread.
    EXPECT_EQ(agent.Handshakes(), (std::vector<xq_test::linux_stub_engine::Bytes>{
                                      {0xEA, 0xEA, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}}));
    const auto requests = agent.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].size(), 20u);
    EXPECT_EQ(requests[0][0], 116);
    EXPECT_EQ(xq_test::linux_stub_engine::Bytes(requests[0].begin() + 8, requests[0].end()),
              xq_test::linux_stub_engine::Bytes(12, 0));
}

TEST_F(RemoteCommsTest, ALinuxAgentThatDoesNotAnswerTheHandshakeReportsNoProcessor) {
    xq_test::linux_stub_stand_in agent;
    agent.silentHandshakes = 1000;
    LinuxAgentComms comms(logger, CommsNotifier());
    const VrellSerialNum probe(VrellSerialNum::Linux, agent.AddressText());
    const boost::shared_ptr<ProbeDescription> description = comms.TryConnectDevice(probe, ui, {});
    EXPECT_EQ(OnlyProcessor(*description).processorType, 0u);
    EXPECT_EQ(agent.Handshakes().size(), 30u);
    EXPECT_TRUE(agent.Requests().empty());
}

TEST_F(RemoteCommsTest, GdbServerByteOrderComesFromTheEndianOption) {
    struct Case {
        Nail::OptionMap options;
        std::uint32_t threadWord;
    };
    const Case cases[] = {
        {{}, 1},
        {{{"endian", "little"}}, 0},
        {{{"endian", "big"}}, 1},
        {{{"endian", "Little"}}, 1},
    };
    for (const Case& c : cases) {
        xq_test::GdbServerComms comms(logger, CommsNotifier());
        comms.processorType = 0x801;
        const VrellSerialNum probe(VrellSerialNum::GdbServer, "localhost:2345");
        const auto description = comms.TryConnectDevice(probe, ui, c.options);
        const ProcessorEntry& processor = OnlyProcessor(*description);
        EXPECT_EQ(processor.threadWord, c.threadWord);
        EXPECT_EQ(processor.processorType, 0x801u);
        EXPECT_EQ(processor.name, "Thread0");
        EXPECT_EQ(comms.asked, std::vector<VrellSerialNum>{probe});
    }
}

TEST_F(RemoteCommsTest, DefaultTargetTypeComesFromTheOption) {
    struct Case {
        const char* value;
        std::int32_t type;
    };
    const Case cases[] = {
        {"mips64", 0x2001},
        {"mips", 0x2000},
        {"64-bit mips", 0x2001},
        {"korva", 0x1222},
        {"MIPS", 0},
        {"arm64", 0},
        {"", 0},
        {"korva64", 0x1222},
    };
    xq_test::GdbServerComms comms(logger, CommsNotifier());
    const VrellSerialNum probe(VrellSerialNum::GdbServer, "localhost:2345");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        comms.TryConnectDevice(probe, ui, {{"default-target-type", c.value}});
        EXPECT_EQ(comms.DefaultTargetType(), c.type);
    }
    comms.TryConnectDevice(probe, ui, {{"default-target-type", "mips"}});
    comms.TryConnectDevice(probe, ui, {{"other", "mips"}});
    EXPECT_EQ(comms.DefaultTargetType(), 0);
}

// The dummy comms' register and status answers, on the Linux kind (a DummyComms).
class DummyCommsTest : public RemoteCommsTest {
protected:
    void SetUp() override { ASSERT_TRUE(comms.SelectTarget(target)); }

    AgentLog log;
    LinuxAgentComms comms{logger, CommsNotifier(), StandIn(log, false)};
    DummyComms& dummy = comms;
    const STPID target = ThreadOf(kAgent);
};

TEST_F(DummyCommsTest, RegistersItDoesNotModelReadAsZero) {
    struct Case {
        std::uint32_t id;
        std::uint32_t size;
        bool result;
        // 0 the buffer is zeroed, 1 untouched, 2 the store's contents.
        int contents;
        std::int32_t state;
    };
    const Case cases[] = {
        {1, 16, true, 0, 1},
        {3, 0x20000, true, 0, 1},
        {1024, 16, true, 1, 1},
        {2048, 16, true, 1, 1},
        {16, 16, true, 1, 1},
        {2, 16, true, 2, 1},
        // A block larger than its store is refused, not read as zero.
        {2, 1025, false, 1, 0},
    };
    const std::vector<std::uint8_t> stored(16, 0x5a);
    ASSERT_TRUE(dummy.WriteRegisterBuffer(target, 2, stored.data(), 16));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " size " << c.size);
        ASSERT_TRUE(comms.SelectTarget(target));
        std::vector<std::uint8_t> buffer(c.size + 4, 0xee);
        EXPECT_EQ(dummy.ReadRegisterBuffer(target, c.id, buffer.data(), c.size), c.result);
        EXPECT_EQ(comms.GetSessionState().state, c.state);
        const std::vector<std::uint8_t> head(buffer.begin(), buffer.begin() + 16);
        switch (c.contents) {
        case 0:
            EXPECT_TRUE(std::vector<std::uint8_t>(buffer.begin(), buffer.end() - 4) ==
                        std::vector<std::uint8_t>(c.size, 0));
            break;
        case 1:
            EXPECT_EQ(head, std::vector<std::uint8_t>(16, 0xee));
            break;
        default:
            EXPECT_EQ(head, stored);
        }
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.end() - 4, buffer.end()),
                  std::vector<std::uint8_t>(4, 0xee));
    }
}

TEST_F(DummyCommsTest, SingleRegistersItDoesNotModelReadAsZero) {
    integer_variant value(std::uint32_t(7));
    EXPECT_TRUE(dummy.ReadRegister(target, 1, value, 3));
    EXPECT_EQ(value.to_uint64(), 0u);
    EXPECT_EQ(comms.GetSessionState().state, 1);

    value = integer_variant(std::uint32_t(7));
    EXPECT_TRUE(dummy.ReadRegister(target, 1024, value, 0));
    EXPECT_EQ(value.to_uint32(), 7u);

    EXPECT_FALSE(dummy.ReadRegister(target, 2, value, 128));
    EXPECT_EQ(comms.GetSessionState().state, 0);

    ASSERT_TRUE(comms.SelectTarget(target));
    EXPECT_FALSE(
        dummy.ReadRegister(ThreadOf(VrellSerialNum(VrellSerialNum::Linux, "other")), 1, value, 0));
    EXPECT_EQ(comms.GetSessionState().state, 0);
}

TEST_F(DummyCommsTest, StatusIsNineForTheCurrentTarget) {
    std::uint32_t status = 0;
    std::uint32_t detail = 0;
    EXPECT_TRUE(dummy.GetTargetStatus(target, status, detail));
    EXPECT_EQ(status, 9u);
    EXPECT_EQ(detail, 9u);
    EXPECT_FALSE(dummy.GetTargetStatus(ThreadOf(VrellSerialNum(VrellSerialNum::Linux, "other")),
                                       status, detail));
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(detail, 1u);
}

TEST_F(DummyCommsTest, BreakpointStops) {
    struct Case {
        std::uint32_t eventKind;
        StatusWords words;
        bool stop;
    };
    const Case cases[] = {
        {2, {1, 16}, true},  {2, {1, 0x100}, true}, {2, {1, 0x1ff}, true},
        {2, {1, 15}, false}, {2, {2, 14}, true},    {2, {2, 16}, false},
        {2, {3, 16}, false}, {1, {1, 16}, false},   {3, {2, 14}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.eventKind << " " << c.words.first << " " << c.words.second);
        EXPECT_EQ(dummy.IsBreakpointStop(target, c.eventKind, c.words), c.stop);
    }
}

} // namespace
