#include "debug/threads/os_awareness.h"

#include "debug/comms/remote_comms.h"
#include "debug/osaware/linux_comms.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/osaware/os_stub_transports.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"
#include "foundation/net/socket_error.h"
#include "testing/linux_stub_stand_in/engine_transport.h"
#include "testing/linux_stub_stand_in/stub_channel_comms.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <array>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

TEST(OSAwareness, ChoosesTheCommsFromTheOSInformation) {
    using K = OSCommsKind;
    struct Case {
        std::uint32_t osKind;
        bool hasStub;
        bool softwareThread;
        bool kernelThread;
        bool gdbServer;
        OSCommsKind expected;
    };
    const Case cases[] = {
        {0, false, false, false, false, K::Default},
        {0, true, true, true, false, K::Default},
        {5, false, false, false, false, K::RTOSComms},
        {2, false, true, false, false, K::RTOSComms},
        {9, false, false, false, false, K::RTOSComms},
        {5, true, false, false, false, K::OSWithStubandRawMemComms},
        {9, true, true, false, false, K::OSWithStubandRawMemComms},
        {1, true, false, false, false, K::LinuxComms},
        {1, true, false, true, false, K::LinuxComms},
        {1, true, true, false, false, K::LinuxAppComms},
        {1, true, true, true, false, K::LinuxKernelComms},
        {1, false, true, false, false, K::Default},
        {10, false, false, false, false, K::Default},
        {10, true, false, false, false, K::OSWithStubComms},
        {10, true, true, false, false, K::OSWithStubComms},
        {11, true, false, false, false, K::OSWithStubandRawMemComms},
        {11, false, true, false, false, K::MipsTcComms},
        {12, true, true, false, false, K::OSWithStubComms},
        {12, false, false, false, false, K::Default},
        // A gdbserver process copies its parent's comms whatever its OS information says.
        {1, true, true, false, true, K::GdbServerCopy},
        {0, false, false, false, true, K::GdbServerCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.osKind) + (c.hasStub ? " stub" : "") +
                     (c.softwareThread ? " software" : "") + (c.kernelThread ? " kernel" : "") +
                     (c.gdbServer ? " gdbserver" : ""));
        STPID id;
        id.softwareThread = c.softwareThread ? 3 : 0;
        COSInfo info;
        info.osKind = c.osKind;
        info.hasStub = c.hasStub;
        info.kernelThread = c.kernelThread;
        EXPECT_EQ(ChooseOSComms(id, info, c.gdbServer), c.expected);
    }

    // A thread context names a thread as a software thread does.
    STPID tc;
    tc.tc = 2;
    COSInfo linux;
    linux.osKind = 1;
    linux.hasStub = true;
    EXPECT_EQ(ChooseOSComms(tc, linux, false), K::LinuxAppComms);
}

namespace {

using K = OSCommsKind;

// The settings words a thread sends its stub: soft breakpoints, all-stop mode.
constexpr std::uint32_t kSoftBreaksOn = 0x101;
constexpr std::uint32_t kAllStopOn = 0x201;

// A thread whose stub is the scripted one, reachable at any address but "unreachable".
class stub_thread : public xq_test::model_thread {
public:
    using model_thread::model_thread;

    std::shared_ptr<xq::debug::OSStubComms::Transport>
    CreateStubTransport(const std::string& address) override {
        addresses.push_back(address);
        if (address == "unreachable") {
            throw zel::sockets::failure("no route to " + address);
        }
        return stub;
    }
    std::string GetDefaultStubAddress() override { return "default stub"; }
    int GetRequiredStubVersion(const std::uint32_t&) override { return 3; }

    // The stub on the target, answering the thread's requests.
    std::shared_ptr<xq_test::linux_stub_engine> engine =
        std::make_shared<xq_test::linux_stub_engine>();
    std::shared_ptr<xq_test::engine_transport> stub =
        std::make_shared<xq_test::engine_transport>(*engine);
    std::vector<std::string> addresses;
};

STPID SoftwareThreadId() {
    STPID id = xq_test::model_thread::DefaultId();
    id.softwareThread = 5;
    return id;
}

const NoOSComms& OSCommsOf(const CGenericThread& thread) {
    const auto* os = dynamic_cast<const NoOSComms*>(thread.comms().get());
    if (!os) {
        throw std::logic_error("the thread's comms are not OS comms");
    }
    return *os;
}

class ThreadOSLayerTest : public ::testing::Test {
protected:
    ThreadOSLayerTest() { thread.logger = &logger; }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    xq_test::recording_logger logger;
    stub_thread thread{comms};
};

TEST_F(ThreadOSLayerTest, MakesTheOSCommsOfTheKindOverTheGivenComms) {
    struct Case {
        std::uint32_t osKind;
        bool hasStub;
        bool softwareThread;
        bool kernelThread;
        K expected;
    };
    const Case cases[] = {
        {5, false, false, false, K::RTOSComms},
        {5, true, false, false, K::OSWithStubandRawMemComms},
        {1, true, false, false, K::LinuxComms},
        {1, true, true, false, K::LinuxAppComms},
        {1, true, true, true, K::LinuxKernelComms},
        {10, false, false, false, K::Default},
        {10, true, false, false, K::OSWithStubComms},
        {10, true, true, false, K::OSWithStubComms},
        {11, true, false, false, K::OSWithStubandRawMemComms},
        {11, false, false, false, K::MipsTcComms},
        {0, true, false, false, K::Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.osKind) + (c.hasStub ? " stub" : "") +
                     (c.softwareThread ? " software" : "") + (c.kernelThread ? " kernel" : ""));
        stub_thread subject(comms,
                            c.softwareThread ? SoftwareThreadId() : stub_thread::DefaultId());
        COSInfo info;
        info.osKind = c.osKind;
        info.hasStub = c.hasStub;
        info.kernelThread = c.kernelThread;
        const CommsPtr made = CGenericThread::CreateOSComms(subject, comms, info, false);
        const auto& os = dynamic_cast<const NoOSComms&>(*made);
        EXPECT_EQ(os.kind(), c.expected);
        EXPECT_EQ(os.raw(), comms);
        EXPECT_EQ(made->GetRawComms(), comms.get());
        if (const auto* withStub = dynamic_cast<const xq::debug::LinuxComms*>(made.get())) {
            EXPECT_TRUE(c.hasStub);
            EXPECT_EQ(withStub->transport(), subject.GetOSTransport());
        }
        if (const auto* onThread = dynamic_cast<const ThreadOSComms*>(made.get())) {
            EXPECT_EQ(&onThread->thread(), &subject);
            EXPECT_EQ(onThread->osKind(), c.osKind);
        }
    }

    // No gdbserver comms can be copied from a parent that has none.
    EXPECT_THROW(CGenericThread::CreateOSComms(thread, comms, COSInfo(), true), std::bad_cast);
}

// A gdbserver's comms: each copy is new comms over the same connection.
class gdb_server_comms : public xq_test::model_comms, public GDB_RSPComms {
public:
    CommsPtr CopySharingConnection() override {
        copies.push_back(boost::make_shared<xq_test::model_comms>());
        return copies.back();
    }
    std::vector<CommsPtr> copies;
};

// A process of a gdbserver gets a copy of its parent's gdbserver comms, whatever its OS
// information would choose.
TEST_F(ThreadOSLayerTest, AGdbServerProcessCopiesItsParentsComms) {
    const boost::shared_ptr<gdb_server_comms> server = boost::make_shared<gdb_server_comms>();
    xq_test::core_thread parent(xq_test::model_thread::DefaultId(), server, ProcessorEntry(),
                                nullptr, nullptr);
    xq_test::core_thread process(SoftwareThreadId(), server, ProcessorEntry(), nullptr, &parent);
    COSInfo linux;
    linux.osKind = 1;
    linux.hasStub = true;

    const CommsPtr made = CGenericThread::CreateOSComms(process, server, linux, true);
    ASSERT_EQ(server->copies.size(), 1u);
    EXPECT_EQ(made, server->copies[0]);

    process.SetLinuxOSInfo(linux, true);
    ASSERT_EQ(server->copies.size(), 2u);
    EXPECT_EQ(process.comms(), server->copies[1]);

    // A parent on other comms, or no parent at all, has nothing to copy.
    xq_test::core_thread plainParent(xq_test::model_thread::DefaultId(), comms, ProcessorEntry(),
                                     nullptr, nullptr);
    xq_test::core_thread orphan(SoftwareThreadId(), server, ProcessorEntry(), nullptr,
                                &plainParent);
    EXPECT_THROW(CGenericThread::CreateOSComms(orphan, server, linux, true), std::bad_cast);
    EXPECT_THROW(CGenericThread::CreateOSComms(parent, server, linux, true), std::bad_cast);
}

TEST_F(ThreadOSLayerTest, OSCommsPassRequestsToTheCommsBelow) {
    COSInfo rtos;
    rtos.osKind = 5;
    thread.SetOSInfo(rtos, true);
    CGenericComms& os = *thread.comms();
    ASSERT_NE(&os, comms.get());

    const std::uint8_t data[] = {1, 2, 3, 4};
    std::uint64_t transferred = 0;
    ASSERT_TRUE(
        os.WriteDataBuffer(thread.id(), 0, TargetAddress(0x100, 1), 4, data, 1, transferred, 0));
    EXPECT_EQ(comms->GetBytes(0x100, 4), std::vector<std::uint8_t>({1, 2, 3, 4}));
    std::uint8_t back[4] = {};
    ASSERT_TRUE(
        os.ReadDataBuffer(thread.id(), 0, TargetAddress(0x100, 1), 4, back, 1, transferred, 0));
    EXPECT_EQ(back[3], 4);

    // The thread connects, reads its registers and fails as the comms below do.
    {
        ThreadConnection connection(thread, false);
        ASSERT_TRUE(connection.IsConnected());
        EXPECT_TRUE(comms->IsCurrentTarget(thread.id()));
    }
    comms->Fail("WriteDataBuffer");
    EXPECT_FALSE(
        os.WriteDataBuffer(thread.id(), 0, TargetAddress(0x100, 1), 4, data, 1, transferred, 0));
    os.ResetThreadState(thread.id());
    EXPECT_EQ(comms->CountOf("ResetThreadState"), 1);
}

TEST_F(ThreadOSLayerTest, InstallingOSInformationCopiesItAndRewrapsOnRequest) {
    COSInfo info;
    info.osKind = 11;
    info.osVariant = 4;
    info.breakInstructionSize = 2;
    info.breakInstruction[1] = 0x5a;
    info.properties.insert(COSInfo::Property{{{1}}});
    info.startedThread = true;
    info.followsCore = true;
    info.groupRun = true;

    thread.SetOSInfo(info, false);
    EXPECT_EQ(thread.comms(), comms);
    const COSInfo& installed = thread.osInfo();
    EXPECT_EQ(installed.osKind, 11u);
    EXPECT_EQ(installed.osVariant, 4u);
    EXPECT_EQ(installed.breakInstructionSize, 2);
    EXPECT_EQ(installed.breakInstruction, info.breakInstruction);
    EXPECT_EQ(installed.properties, info.properties);
    EXPECT_TRUE(installed.startedThread && installed.followsCore && installed.groupRun);

    // However often the information changes, the thread keeps one OS comms over its comms.
    for (int round = 0; round < 3; ++round) {
        thread.SetOSInfo(info, true);
        EXPECT_EQ(OSCommsOf(thread).kind(), K::MipsTcComms);
        EXPECT_EQ(OSCommsOf(thread).raw(), comms);
    }

    // Linux information rewraps; any other kind keeps the current comms.
    const CommsPtr before = thread.comms();
    COSInfo rtos;
    rtos.osKind = 2;
    thread.SetLinuxOSInfo(rtos, false);
    EXPECT_EQ(thread.osInfo().osKind, 2u);
    EXPECT_EQ(thread.comms(), before);
    COSInfo linux;
    linux.osKind = 1;
    linux.hasStub = true;
    thread.SetLinuxOSInfo(linux, false);
    EXPECT_EQ(OSCommsOf(thread).kind(), K::LinuxComms);
    EXPECT_EQ(OSCommsOf(thread).raw(), comms);
    EXPECT_THROW(thread.SetLinuxOSInfo(linux, true), std::bad_cast);
}

TEST_F(ThreadOSLayerTest, AwarenessWithoutAStubContactsNoStub) {
    ASSERT_TRUE(thread.EnableOSAwareness(false, 6, "somewhere"));
    EXPECT_EQ(thread.osInfo().osKind, 6u);
    EXPECT_EQ(thread.osInfo().osVariant, 6u);
    EXPECT_FALSE(thread.osInfo().hasStub);
    EXPECT_TRUE(thread.osInfo().properties.empty());
    EXPECT_EQ(OSCommsOf(thread).kind(), K::RTOSComms);
    EXPECT_TRUE(thread.addresses.empty());
    EXPECT_EQ(comms->CountOf("ChannelDataReady"), 0);
    EXPECT_TRUE(thread.engine->Requests().empty());
}

TEST_F(ThreadOSLayerTest, AttachingAStubInstallsWhatTheStubReports) {
    comms->channels[3] = {9, 9, 9};
    thread.SetUseSoftBreaks(false);

    ASSERT_TRUE(thread.EnableOSAwareness(true, 0, ""));
    EXPECT_EQ(thread.addresses, std::vector<std::string>({"default stub"}));
    // Whatever the stub wrote before the attach was read away.
    EXPECT_TRUE(comms->channels[3].empty());

    const COSInfo& info = thread.osInfo();
    EXPECT_EQ(info.osKind, 1u);
    EXPECT_EQ(info.osVariant, 1u);
    EXPECT_TRUE(info.hasStub);
    EXPECT_TRUE(info.kernelThread);
    EXPECT_EQ(info.breakInstructionSize, 4);
    EXPECT_EQ(info.breakInstruction, (std::array<std::uint8_t, 8>{0, 0, 0, 0x0d, 0, 0, 0, 0}));
    EXPECT_TRUE(info.properties.empty());
    EXPECT_EQ(thread.GetOSTransport(), thread.stub);
    EXPECT_EQ(OSCommsOf(thread).kind(), K::LinuxComms);
    EXPECT_EQ(dynamic_cast<const xq::debug::LinuxComms&>(OSCommsOf(thread)).transport(),
              thread.stub);
    EXPECT_TRUE(thread.GetUseSoftBreaks());
    EXPECT_EQ(thread.engine->WordsSet(), std::vector<std::uint32_t>{kSoftBreaksOn});

    // A stub of an RTOS kind at an address given.
    stub_thread other(comms);
    other.engine->osKind = 5;
    ASSERT_TRUE(other.AttachLinuxStub("10.0.0.2:2159"));
    EXPECT_EQ(other.addresses, std::vector<std::string>({"10.0.0.2:2159"}));
    EXPECT_FALSE(other.osInfo().kernelThread);
    EXPECT_EQ(OSCommsOf(other).kind(), K::OSWithStubandRawMemComms);
}

// Without a host the stub is reached through the probe's channel 3: the same requests, over the
// probe.
TEST_F(ThreadOSLayerTest, AStubWithoutAHostIsAttachedThroughTheProbesChannel) {
    const boost::shared_ptr<xq_test::stub_channel_comms> probe(new xq_test::stub_channel_comms());
    stub_thread subject(probe);
    ASSERT_TRUE(subject.AttachLinuxStub(""));
    EXPECT_TRUE(subject.addresses.empty());
    const auto* channel =
        dynamic_cast<const xq::debug::ChannelTransport*>(subject.GetOSTransport().get());
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->rawComms(), probe.get());
    EXPECT_EQ(subject.osInfo().osKind, COSInfo::kLinux);
    EXPECT_TRUE(subject.osInfo().hasStub);
    EXPECT_EQ(dynamic_cast<const xq::debug::LinuxComms&>(OSCommsOf(subject)).transport(),
              subject.GetOSTransport());
    std::vector<std::uint8_t> commands;
    for (const auto& request : probe->engine.Requests()) {
        commands.push_back(request[0]);
    }
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{109, 100, 119}));
    EXPECT_EQ(probe->engine.WordsSet(), std::vector<std::uint32_t>{kSoftBreaksOn});
    // What went over the channel is what the stub received.
    std::vector<std::uint8_t> sent;
    for (const auto& request : probe->engine.Requests()) {
        sent.insert(sent.end(), request.begin(), request.end());
    }
    EXPECT_EQ(probe->channelWrites[3], sent);
}

TEST_F(ThreadOSLayerTest, AFailedAttachKeepsTheTransportAndTheOSInformation) {
    struct Case {
        const char* name;
        std::string address;
        void (*prepare)(xq_test::linux_stub_engine&);
    };
    const Case cases[] = {
        {"no OS", "stub", [](xq_test::linux_stub_engine& s) { s.osKind = 0; }},
        {"no answer", "stub", [](xq_test::linux_stub_engine& s) { s.unanswered = 1; }},
        {"too old", "stub", [](xq_test::linux_stub_engine& s) { s.stubVersion = 2; }},
        {"no break instruction", "stub",
         [](xq_test::linux_stub_engine& s) { s.RefuseCommand(100); }},
        {"a break instruction over 8 bytes", "stub",
         [](xq_test::linux_stub_engine& s) { s.osWord = 9; }},
        // The channel transport kept has no stub to answer.
        {"unreachable", "unreachable", [](xq_test::linux_stub_engine&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub_thread subject(comms);
        subject.logger = &logger;
        subject.EnableOSAwareness(false, 6, "");
        const auto previous = subject.GetOSTransport();
        const CommsPtr previousComms = subject.comms();
        c.prepare(*subject.engine);
        logger.lines.clear();

        EXPECT_FALSE(subject.AttachLinuxStub(c.address));
        EXPECT_EQ(subject.GetOSTransport(), previous);
        EXPECT_EQ(subject.comms(), previousComms);
        EXPECT_EQ(subject.osInfo().osKind, 6u);
        EXPECT_FALSE(subject.osInfo().hasStub);
        EXPECT_TRUE(subject.engine->WordsSet().empty());
        EXPECT_EQ(logger.lines.size(), c.address == "unreachable" ? 1u : 0u);
    }
}

TEST_F(ThreadOSLayerTest, DisablingDropsTheOSStateAndTheStub) {
    ASSERT_TRUE(thread.AttachLinuxStub("stub"));
    comms->ClearCalls();

    thread.DisableOSAwareness();
    EXPECT_EQ(comms->CallsOf("ResetThreadState"),
              std::vector<std::string>({"ResetThreadState " + thread.id().ToString()}));
    EXPECT_EQ(thread.osInfo().osKind, 0u);
    EXPECT_FALSE(thread.osInfo().hasStub);
    EXPECT_EQ(thread.osInfo().breakInstructionSize, 0);
    EXPECT_TRUE(thread.osInfo().properties.empty());
    EXPECT_FALSE(thread.osInfo().kernelThread);
    EXPECT_EQ(OSCommsOf(thread).kind(), K::Default);
    EXPECT_EQ(OSCommsOf(thread).raw(), comms);
    const auto* channel =
        dynamic_cast<const xq::debug::ChannelTransport*>(thread.GetOSTransport().get());
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->rawComms(), comms.get());
}

TEST_F(ThreadOSLayerTest, AllStopModeReachesTheStubOnlyWhenThereIsOne) {
    EXPECT_TRUE(thread.GetAllStopMode());
    EXPECT_TRUE(thread.SetAllStopMode(false));
    EXPECT_FALSE(thread.GetAllStopMode());
    EXPECT_TRUE(thread.engine->Requests().empty());

    ASSERT_TRUE(thread.AttachLinuxStub("stub"));
    thread.engine->RefuseCommand(119);
    EXPECT_FALSE(thread.SetAllStopMode(true));
    EXPECT_TRUE(thread.GetAllStopMode());
    EXPECT_EQ(thread.engine->WordsSet(), std::vector<std::uint32_t>{kSoftBreaksOn});
    const auto requests = thread.engine->Requests();
    ASSERT_FALSE(requests.empty());
    // The refused setting went out as the stub's word: all-stop on.
    EXPECT_EQ(requests.back()[0], 119);
    EXPECT_EQ(
        xq_test::linux_stub_engine::Bytes(requests.back().begin() + 20, requests.back().end()),
        (xq_test::linux_stub_engine::Bytes{0x01, 0x02, 0, 0}));
}

} // namespace
