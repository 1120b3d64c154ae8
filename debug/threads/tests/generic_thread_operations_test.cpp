#include "debug/threads/generic_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/thread_channels.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;
using Calls = std::vector<std::string>;

std::vector<std::uint8_t> Counting(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

class ThreadBase : public ::testing::Test {
protected:
    ThreadBase() : comms(boost::make_shared<model_comms>()), thread(comms) {
        comms->registerBlocks[2] = Counting(model_thread::kMainSize, 0);
        comms->registerBlocks[4] = Counting(model_thread::kSecondSize, 0x80);
        thread.logger = &log;
    }

    // Changes both blocks and queues two single-register writes, all inside the open connection.
    void ChangeEverything() {
        ASSERT_TRUE(thread.FetchContext(2));
        ASSERT_TRUE(thread.FetchContext(4));
        thread.mainContext[0] = 0xaa;
        thread.secondContext[0] = 0xbb;
        EXPECT_TRUE(thread.FlushContext(2, false));
        EXPECT_TRUE(thread.FlushContext(4, false));
        thread.DeferRegisterWrite(5, std::uint32_t{7});
        thread.DeferRegisterWrite(3, std::uint32_t{9});
        EXPECT_TRUE(thread.FlushContext(model_thread::kDeferredContext, false));
    }

    boost::shared_ptr<model_comms> comms;
    model_thread thread;
    xq_test::recording_logger log;
};

TEST_F(ThreadBase, AContextIsReadOncePerConnection) {
    {
        ThreadConnection outer(thread, true);
        ASSERT_TRUE(outer.IsConnected());
        EXPECT_TRUE(thread.FetchContext(0));
        EXPECT_TRUE(thread.FetchContext(2));
        {
            // A nested connection joins the open one: no new connect, the context stays valid.
            ThreadConnection inner(thread, false);
            EXPECT_TRUE(thread.FetchContext(2));
        }
        EXPECT_EQ(thread.ValidContexts(), 2u);
        EXPECT_EQ(thread.mainContext[63], 63);
    }
    EXPECT_EQ(thread.ValidContexts(), 0u);
    EXPECT_TRUE(thread.FetchContext(2));
    EXPECT_EQ(comms->CallsOf("ReadRegisterBuffer"),
              (Calls{"ReadRegisterBuffer 2 64", "ReadRegisterBuffer 2 64"}));
    EXPECT_EQ(comms->CountOf("AcquireTarget"), 2);
    EXPECT_EQ(comms->CountOf("ReleaseTarget"), 2);
    EXPECT_EQ(thread.hooks,
              (Calls{"OnConnect", "OnContextLoaded 2", "OnConnect", "OnContextLoaded 2"}));
}

TEST_F(ThreadBase, ContextsThatCannotBeReadStayInvalid) {
    comms->Fail("ReadRegisterBuffer");
    EXPECT_FALSE(thread.FetchContext(2));
    EXPECT_EQ(thread.ValidContexts(), 0u);
    // A class the model has no buffer for needs nothing from the target.
    comms->ClearCalls();
    EXPECT_TRUE(thread.FetchContext(16));
    EXPECT_EQ(comms->CountOf("ReadRegisterBuffer"), 0);
    EXPECT_EQ(thread.ValidContexts(), 0u);
}

TEST_F(ThreadBase, ChangesWithinAConnectionReachTheTargetInOnePassAtTheFlush) {
    ThreadConnection connection(thread, true);
    ChangeEverything();
    EXPECT_EQ(comms->CountOf("WriteRegisterBuffer"), 0);
    EXPECT_EQ(comms->CountOf("WriteRegisters"), 0);
    EXPECT_EQ(thread.PendingContexts(), 6u);

    comms->ClearCalls();
    EXPECT_TRUE(thread.FlushAllContexts());
    EXPECT_EQ(comms->calls, (Calls{"WriteRegisterBuffer 2 64", "WriteRegisterBuffer 4 16",
                                   "WriteRegisters 3 5"}));
    EXPECT_EQ(thread.PendingContexts(), 0u);
    EXPECT_EQ(thread.ValidContexts(), 0u);
    EXPECT_EQ(thread.PendingRegisterWriteCount(), 0u);
    EXPECT_EQ(comms->registerBlocks[2][0], 0xaa);
    EXPECT_EQ(comms->registerBlocks[4][0], 0xbb);
    EXPECT_EQ(comms->registers[5].to_uint32(), 7u);
    EXPECT_EQ(comms->registers[3].to_uint32(), 9u);

    // Once flushed, a write-back goes straight to the target.
    comms->ClearCalls();
    EXPECT_TRUE(thread.FlushContext(0, false));
    EXPECT_EQ(comms->calls, (Calls{"WriteRegisterBuffer 2 64"}));
}

TEST_F(ThreadBase, ChangesAreWrittenBackWhenTheConnectionIsReleased) {
    {
        ThreadConnection connection(thread, false);
        ASSERT_TRUE(thread.FetchContext(2));
        thread.mainContext[1] = 0x11;
        EXPECT_TRUE(thread.FlushContext(2, false));
        EXPECT_EQ(comms->CountOf("WriteRegisterBuffer"), 0);
    }
    EXPECT_EQ(comms->CallsOf("WriteRegisterBuffer"), (Calls{"WriteRegisterBuffer 2 64"}));
    EXPECT_EQ(comms->registerBlocks[2][1], 0x11);
    EXPECT_FALSE(thread.IsConnectionOpen());
}

TEST_F(ThreadBase, ContextsLeftPendingAreWrittenFirstAtTheNextConnect) {
    const struct {
        const char* how;
        bool forced;
    } cases[] = {{"target unavailable at release", false}, {"forced disconnect", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        {
            ThreadConnection connection(thread, true);
            ASSERT_TRUE(thread.FetchContext(2));
            thread.mainContext[1] = 0x11;
            EXPECT_TRUE(thread.FlushContext(2, false));
            if (c.forced) {
                thread.ForceDisconnect();
            } else {
                comms->SetTargetState(2, 0);
            }
        }
        EXPECT_EQ(comms->CountOf("WriteRegisterBuffer"), 0);
        comms->ClearCalls();
        { ThreadConnection connection(thread, true); }
        EXPECT_EQ(comms->calls, (Calls{"AcquireTarget", "CheckTargetAvailable",
                                       "WriteRegisterBuffer 2 64", "ReleaseTarget"}));
        EXPECT_EQ(comms->registerBlocks[2][1], 0x11);
        comms->registerBlocks[2][1] = 1;
        comms->ClearCalls();
    }
}

TEST_F(ThreadBase, AFlushThatTheTargetRefusesSaysSoAndWhichRegisters) {
    struct Case {
        const char* refused;
        const char* message;
    };
    for (const Case& c : {Case{"WriteRegisters", "Registers 3, 5 of "},
                          Case{"WriteRegisterBuffer", "Register contexts 2, 4 of "}}) {
        SCOPED_TRACE(c.refused);
        log.lines.clear();
        ThreadConnection connection(thread, true);
        ChangeEverything();
        comms->Fail(c.refused);
        comms->ClearCalls();
        EXPECT_FALSE(thread.FlushAllContexts());
        EXPECT_EQ(comms->CountOf("WriteRegisters"), 1);
        ASSERT_EQ(log.lines.size(), 1u);
        const std::string& line = log.lines[0].second;
        EXPECT_EQ(log.lines[0].first, zel::log_level::warning);
        EXPECT_EQ(line.find(c.message), 0u) << line;
        EXPECT_NE(line.find("could not be written to the target"), std::string::npos);
        // Nothing stays pending: the next flush has nothing to send.
        EXPECT_EQ(thread.PendingContexts(), 0u);
        EXPECT_EQ(thread.PendingRegisterWriteCount(), 0u);
        comms->Heal(c.refused);
        comms->ClearCalls();
        EXPECT_TRUE(thread.FlushAllContexts());
        EXPECT_TRUE(comms->calls.empty());
    }
}

TEST_F(ThreadBase, PendingRegisterWritesOutsideAConnectionAreSentAtOnce) {
    thread.DeferRegisterWrite(2, std::uint32_t{1});
    EXPECT_TRUE(thread.FlushContext(model_thread::kDeferredContext, false));
    EXPECT_EQ(comms->CallsOf("WriteRegisters"), (Calls{"WriteRegisters 2"}));
    EXPECT_EQ(comms->registers[2].to_uint32(), 1u);
    EXPECT_EQ(thread.PendingRegisterWriteCount(), 0u);
}

TEST_F(ThreadBase, MainContextBytesRoundTrip) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(thread.ReadContextBytes(bytes));
    EXPECT_EQ(bytes, Counting(64, 0));
    // Only as many bytes as the context holds are taken; outside a connection they are written
    // at once.
    EXPECT_TRUE(thread.WriteContextBytes(Counting(70, 100)));
    EXPECT_EQ(comms->CallsOf("WriteRegisterBuffer"), (Calls{"WriteRegisterBuffer 2 64"}));
    EXPECT_EQ(comms->registerBlocks[2], Counting(64, 100));
}

TEST_F(ThreadBase, RegisterBlocksOverSixteenBitsAreRefused) {
    std::vector<std::uint8_t> buffer(0x10000);
    comms->registerBlocks[2].assign(buffer.size(), 0);
    EXPECT_FALSE(thread.ReadRegisterBlock(2, buffer.data(), 0x10000));
    EXPECT_FALSE(thread.WriteRegisterBlock(2, buffer.data(), 0x10000));
    EXPECT_EQ(comms->CountOf("ReadRegisterBuffer") + comms->CountOf("WriteRegisterBuffer"), 0);
    EXPECT_TRUE(thread.ReadRegisterBlock(2, buffer.data(), 0xffff));
    EXPECT_TRUE(thread.WriteRegisterBlock(2, buffer.data(), 0xffff));
    EXPECT_EQ(comms->calls, (Calls{"ReadRegisterBuffer 2 65535", "WriteRegisterBuffer 2 65535"}));
}

TEST_F(ThreadBase, ARefusedSelectionLeavesNothingOpen) {
    comms->Fail("AcquireTarget");
    EXPECT_FALSE(thread.TestConnect());
    EXPECT_FALSE(thread.FetchContext(2));
    std::uint32_t status = 0;
    EXPECT_FALSE(thread.QueryRunStatus(status));
    EXPECT_EQ(status, 1u);
    EXPECT_FALSE(thread.Stop(false));
    EXPECT_FALSE(thread.IsConnectionOpen());
    EXPECT_EQ(comms->CountOf("ReadRegisterBuffer") + comms->CountOf("GetTargetStatus") +
                  comms->CountOf("Stop"),
              0);
    EXPECT_TRUE(thread.hooks.empty());
}

TEST_F(ThreadBase, AnUnavailableTargetIsNotReleasedButStillDeselected) {
    {
        ThreadConnection connection(thread, true);
        ASSERT_TRUE(thread.FetchContext(2));
        comms->SetTargetState(2, 0);
    }
    EXPECT_EQ(thread.ValidContexts(), 2u);
    EXPECT_EQ(comms->CountOf("ReleaseTarget"), 1);
    EXPECT_TRUE(comms->GetCurrentSTPID().IsEmpty());

    // A target that cannot serve still answers its status through the session it left.
    comms->stateOnCheck = 2;
    comms->available = false;
    comms->status = 3;
    std::uint32_t status = 0;
    EXPECT_TRUE(thread.QueryRunStatus(status));
    EXPECT_TRUE(thread.IsUnavailableTarget());
    EXPECT_EQ(status, 3u);
}

class text_collector : public ChannelListener {
public:
    void OnChannelText(const STPID&, std::uint32_t, const std::string& piece) override {
        text += piece;
    }
    std::string text;
};

TEST(ThreadConnect, HandsWaitingChannelTextToListenersOfHardwareThreadsOnly) {
    struct Case {
        const char* what;
        std::uint16_t softwareThread;
        const char* delivered;
    };
    for (const Case& c : {Case{"hardware thread", 0, "hello"}, Case{"OS thread", 3, ""}}) {
        SCOPED_TRACE(c.what);
        auto comms = boost::make_shared<model_comms>();
        comms->channels[1] = {'h', 'e', 'l', 'l', 'o'};
        STPID id = model_thread::DefaultId();
        id.softwareThread = c.softwareThread;
        model_thread thread(comms, id);
        auto listener = std::make_shared<text_collector>();
        thread.AddChannelListener(1, listener);
        { ThreadConnection connection(thread, true); }
        EXPECT_EQ(listener->text, c.delivered);
    }
}

TEST_F(ThreadBase, ForceDisconnectForgetsContextsAndDropsTheSelection) {
    ThreadConnection connection(thread, true);
    ASSERT_TRUE(thread.FetchContext(2));
    thread.ForceDisconnect();
    EXPECT_EQ(thread.ValidContexts(), 0u);
    EXPECT_TRUE(comms->GetCurrentSTPID().IsEmpty());
}

struct StatusCase {
    std::uint32_t commsStatus;
    StatusWords words;
    bool bigEndian;
    std::uint32_t expected;
    int inquiries;
};

TEST(ThreadRunStatus, IsAskedOncePerConnectionAndDecodedFromTheStatusWords) {
    const StatusCase cases[] = {
        {9, {0, 0}, false, 9, 0},  {2, {0, 1}, false, 9, 1}, {0, {0, 252}, false, 7, 1},
        {2, {1, 0}, false, 13, 1}, {2, {0, 0}, false, 6, 1}, {2, {0, 0xfc00}, true, 7, 1},
        {3, {0, 0}, false, 3, 0},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.expected);
        auto comms = boost::make_shared<model_comms>();
        comms->status = c.commsStatus;
        comms->statusWords = c.words;
        model_thread thread(comms, model_thread::DefaultId(),
                            c.bigEndian ? xq_test::BigEndianCore() : ProcessorEntry());
        ThreadConnection connection(thread, true);
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        EXPECT_TRUE(thread.QueryRunStatus(first));
        EXPECT_TRUE(thread.QueryStatus(second));
        EXPECT_EQ(first, c.expected);
        EXPECT_EQ(second, c.expected);
        EXPECT_EQ(comms->CountOf("GetTargetStatus"), 1);
        EXPECT_EQ(comms->CountOf("Inquiry"), c.inquiries);
    }
}

TEST_F(ThreadBase, AFailedStatusReadIsForgotten) {
    ThreadConnection connection(thread, true);
    std::uint32_t status = 0;
    for (const char* refused : {"GetTargetStatus", "Inquiry"}) {
        SCOPED_TRACE(refused);
        comms->Fail(refused);
        EXPECT_FALSE(thread.QueryRunStatus(status));
        comms->Heal(refused);
    }
    // Nothing of the failed reads was kept: the status is asked for again.
    comms->ClearCalls();
    EXPECT_TRUE(thread.RefreshRunStatus(status));
    EXPECT_EQ(status, 6u);
    EXPECT_EQ(comms->calls, (Calls{"GetTargetStatus", "Inquiry", "UpdateThreadList 6"}));
}

TEST(ThreadRunStatus, CommonDecoding) {
    const std::pair<StatusWords, std::uint32_t> cases[] = {
        {{0, 0}, 6},   {{0, 1}, 9},   {{0, 2}, 13},  {{0, 251}, 13}, {{0, 252}, 7},
        {{0, 253}, 8}, {{0, 254}, 5}, {{0, 255}, 4}, {{0, 256}, 13}, {{1, 0}, 13},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGenericThread::DecodeCommonRunStatus(c.first), c.second)
            << c.first.first << "," << c.first.second;
    }
}

TEST(ThreadRunStatus, Texts) {
    struct Case {
        std::uint32_t status;
        std::uint32_t reason;
        std::uint32_t detail;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, 0, "ERROR"},
        {2, 0, 0, "HALTED"},
        {3, 0, 0, "OFFLINE..."},
        {4, 0, 0, "HARD-RESET"},
        {5, 0, 0, "SOFT-RESET"},
        {6, 0, 0, "STOPPED"},
        {17, 0, 0, "STOPPED"},
        {7, 0, 0, "TRACED"},
        {8, 0, 0, "BREAKPOINT"},
        {9, 0, 0, "RUNNING..."},
        {10, 0, 2, "BIOS-CALL "},
        {10, 17, 1, "USER-BREAK"},
        {10, 17, 0, "AWAITING INPUT"},
        {10, 3, 0, "SOFT-BREAK"},
        {11, 0, 0, "HARD-BREAK"},
        {12, 0, 0, "CPU-TRACED"},
        {13, 0, 0, "EXCEPTION "},
        {14, 0, 0, "SUSPENDED"},
        {15, 0, 0, "PAUSED"},
        {18, 0, 0, "HALTED"},
        {0, 0, 0, "UNKNOWN"},
        {16, 0, 0, "UNKNOWN"},
        {99, 0, 0, "UNKNOWN"},
    };
    model_thread thread(boost::make_shared<model_comms>());
    for (const Case& c : cases) {
        thread.SetStopCount(c.reason, c.detail);
        EXPECT_EQ(thread.GetRunStatusText(c.status), c.text) << c.status;
    }
    EXPECT_EQ(thread.stopCount(), sizeof(cases) / sizeof(cases[0]));

    const std::pair<std::uint32_t, const char*> signals[] = {
        {7, "Hardware Fault"},
        {8, "Arithmetic exception"},
        {4, "Illegal hardware instruction"},
        {6, "Received Abort Signal"},
        {11, "Invalid memory reference"},
        {31, "Invalid system call"},
        {9, "Unknown signal"},
    };
    for (const auto& s : signals) {
        EXPECT_EQ(CGenericThread::GetSignalText(s.first), s.second) << s.first;
    }
}

TEST(ThreadProgramCounter, KeepsTheHighWordOnlyFor64BitThreads) {
    auto comms = boost::make_shared<model_comms>();
    comms->pc = 0xffffffff80001000u;
    model_thread narrow(comms, model_thread::DefaultId(), ProcessorEntry(), 1);
    model_thread wide(comms, model_thread::DefaultId(), ProcessorEntry(), 2);
    TargetAddress address;
    ASSERT_TRUE(narrow.ReadPC(address));
    EXPECT_EQ(address.value, 0x80001000u);
    EXPECT_EQ(address.kind, 1u);
    ASSERT_TRUE(wide.ReadPC(address));
    EXPECT_EQ(address.value, 0xffffffff80001000u);
    EXPECT_EQ(address.kind, 2u);

    comms->Fail("GetStatusPC");
    EXPECT_FALSE(narrow.ReadPC(address));
    EXPECT_EQ(address.value, 0xffffffff80001000u);
}

TEST_F(ThreadBase, OnlyANewProgramCounterCountsAsAChangeOfState) {
    const struct {
        std::uint64_t pc;
        bool fails;
        std::uint32_t stopCount;
    } steps[] = {{0x1000, false, 1}, {0x1000, false, 1}, {0x2000, true, 1}, {0x2000, false, 2}};
    for (const auto& step : steps) {
        comms->pc = step.pc;
        if (step.fails) {
            comms->Fail("GetStatusPC");
        } else {
            comms->Heal("GetStatusPC");
        }
        thread.RefreshPC();
        EXPECT_EQ(thread.stopCount(), step.stopCount) << step.pc;
    }
    EXPECT_EQ(thread.lastPC().value, 0x2000u);
}

TEST_F(ThreadBase, StopAndPendingRequestsGoToTheComms) {
    comms->stopPending = true;
    EXPECT_TRUE(thread.Stop(true));
    EXPECT_TRUE(thread.StopPending());
    EXPECT_FALSE(thread.RunPending());
    EXPECT_EQ(comms->CallsOf("Stop"), (Calls{"Stop 1"}));
    EXPECT_EQ(comms->CountOf("StopPending"), 1);
    EXPECT_EQ(comms->CountOf("RunPending"), 1);
}

TEST_F(ThreadBase, TheProcessIdIsKeptOnceTheCommsGaveIt) {
    std::uint32_t id = 5;
    comms->Fail("GetProcessId");
    EXPECT_FALSE(thread.GetProcessId(0, id));
    EXPECT_EQ(id, 0u);
    comms->Heal("GetProcessId");
    comms->processId = 42;
    EXPECT_TRUE(thread.GetProcessId(0, id));
    comms->processId = 43;
    EXPECT_TRUE(thread.GetProcessId(0, id));
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(comms->CountOf("GetProcessId"), 2);
    thread.InvalidateContext();
    EXPECT_TRUE(thread.GetProcessId(0, id));
    EXPECT_EQ(id, 43u);
}

TEST_F(ThreadBase, OnlyThreadsOfAnOsLayerAskWhichThreadIsActive) {
    const std::pair<std::uint32_t, int> cases[] = {
        {COSInfo::kNoOS, 0},     {COSInfo::kLinux, 0},       {COSInfo::kFirstRTOS, 1},
        {COSInfo::kLastRTOS, 1}, {COSInfo::kChildThread, 0}, {COSInfo::kThreadContext, 1},
    };
    comms->activeThread = thread.id();
    for (const auto& c : cases) {
        comms->ClearCalls();
        thread.osInfo().osKind = c.first;
        EXPECT_EQ(thread.IsCurrentThread(), c.second == 1) << c.first;
        EXPECT_EQ(comms->CountOf("GetActiveThread"), c.second) << c.first;
    }
}

TEST_F(ThreadBase, SingleStepIsRefusedWithoutSupport) {
    try {
        thread.SetSingleStep(true);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "This thread does not support single step");
    }
    EXPECT_FALSE(thread.SingleStepRequested());
}

TEST(ThreadAddresses, AreBuiltForTheThreadsAddressSize) {
    auto comms = boost::make_shared<model_comms>();
    model_thread narrow(comms, model_thread::DefaultId(), ProcessorEntry(), 1);
    model_thread wide(comms, model_thread::DefaultId(), ProcessorEntry(), 2);
    EXPECT_EQ(narrow.MakeTargetAddress(0x1000, 0xffffffff, 0).value, 0x1000u);
    EXPECT_EQ(wide.MakeHostAddress(0x1000, 0xffffffff, 0).value, 0xffffffff00001000u);
    bool modeDiffers = true;
    const TargetAddress set(0x1000, 1);
    EXPECT_FALSE(narrow.AddressesMatch(TargetAddress(), TargetAddress(), modeDiffers));
    EXPECT_FALSE(modeDiffers);
    EXPECT_FALSE(narrow.AddressesMatch(set, TargetAddress(), modeDiffers));
    EXPECT_TRUE(narrow.AddressesMatch(set, TargetAddress(0x1000, 2), modeDiffers));

    std::uint8_t minimum = 0;
    std::uint8_t maximum = 0;
    EXPECT_TRUE(narrow.GetMinMaxInstrSizesAtAddress(set, minimum, maximum));
    EXPECT_EQ(minimum, 2);
    EXPECT_EQ(maximum, 4);
    EXPECT_EQ(narrow.GetRequiredStubVersion(COSInfo::kLinux), 0x3002);
    EXPECT_EQ(narrow.GetRequiredStubVersion(COSInfo::kFirstRTOS), -1);
}

TEST(ThreadByteOrder, SwapsOnlyForBigEndianCoresWhenAsked) {
    auto comms = boost::make_shared<model_comms>();
    model_thread little(comms);
    model_thread big(comms, model_thread::DefaultId(), xq_test::BigEndianCore());
    const std::uint8_t source[4] = {1, 2, 3, 4};
    std::uint8_t out[4] = {};
    big.CopyInTargetOrder(4, out, source, true);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[3], 1);
    big.CopyInTargetOrder(4, out, source, false);
    EXPECT_EQ(out[0], 1);
    little.CopyInTargetOrder(4, out, source, true);
    EXPECT_EQ(out[0], 1);
}

} // namespace
