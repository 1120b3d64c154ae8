#include "debug/threads/generic_thread.h"

#include "debug/targets/target.h"
#include "debug/tests/support/counting_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/run_requests.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/placeholder_descriptions.h"
#include "targets/abi.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

const VrellSerialNum kProbe("ZA-zez 00042");

// A thread model whose connection selects its target on the comms and deselects it again, as
// the thread models do.
class selecting_thread : public CGenericThread {
public:
    selecting_thread(const boost::shared_ptr<xq_test::counting_comms>& comms,
                     const ProcessorEntry& description = ProcessorEntry(),
                     std::uint32_t addressKind = 1)
        : CGenericThread(STPID::ForThread(STPIDCore(kProbe, 0, 1), 0), comms, description, nullptr,
                         nullptr, nullptr, nullptr, addressKind) {}

    bool Connect(bool stateProcessing, bool& madeConnection) override {
        lastStateProcessing = stateProcessing;
        madeConnection = false;
        if (IsConnectionOpen()) {
            return true;
        }
        if (!comms()->SelectTarget(id())) {
            return false;
        }
        SetConnectionOpen(true);
        madeConnection = true;
        return true;
    }

    void Disconnect() override {
        ++disconnects;
        comms()->DeselectTarget();
        SetConnectionOpen(false);
    }

    int disconnects = 0;
    bool lastStateProcessing = false;
};

TEST(ThreadConnection, NestedConnectionsSelectOnceAndOnlyTheOpenerCloses) {
    auto comms = boost::make_shared<xq_test::counting_comms>();
    selecting_thread thread(comms);
    {
        ThreadConnection outer(thread, true);
        EXPECT_TRUE(outer.IsConnected());
        EXPECT_TRUE(thread.lastStateProcessing);
        {
            ThreadConnection inner(thread, false);
            EXPECT_TRUE(inner.IsConnected());
            auto required = ThreadConnection::Require(thread, false);
            EXPECT_TRUE(required->IsConnected());
        }
        EXPECT_EQ(thread.disconnects, 0);
        EXPECT_TRUE(thread.IsConnectionOpen());
        EXPECT_TRUE(comms->IsCurrentTarget(thread.id()));
    }
    EXPECT_EQ(thread.disconnects, 1);
    EXPECT_EQ(comms->acquisitions, 1);
    EXPECT_EQ(comms->releases, 1);
    EXPECT_FALSE(thread.IsConnectionOpen());
    EXPECT_TRUE(comms->GetCurrentSTPID().IsEmpty());

    // The next scope opens a connection of its own again.
    { ThreadConnection again(thread, false); }
    EXPECT_EQ(comms->acquisitions, 2);
    EXPECT_EQ(comms->releases, 2);
}

TEST(ThreadConnection, AFailedConnectionClosesNothing) {
    auto comms = boost::make_shared<xq_test::counting_comms>();
    comms->acquireFails = true;
    selecting_thread thread(comms);
    {
        ThreadConnection connection(thread, false);
        EXPECT_FALSE(connection.IsConnected());
    }
    EXPECT_EQ(thread.disconnects, 0);

    try {
        ThreadConnection::Require(thread, true);
        ADD_FAILURE() << "a failed connection was required without an error";
    } catch (const Scripting::TargetDisconnected& e) {
        EXPECT_EQ(e.message(), "Failed to connect to target");
        EXPECT_EQ(e.argument_name(), "");
    }
    EXPECT_EQ(thread.disconnects, 0);
    EXPECT_EQ(comms->releases, 0);
}

boost::shared_ptr<targets::cpu_info> Mips(bool nanoMips) {
    // Config0 AR = 2 and Config3 ISA = 1 with a large enough ISA revision make a nanoMIPS core.
    const std::vector<std::uint32_t> configs =
        nanoMips ? std::vector<std::uint32_t>{0x80000800u, 0x80000000u, 0x80000000u, 0x000c4000u}
                 : std::vector<std::uint32_t>{0x80000000u, 0x80000000u, 0x80000000u, 0u};
    return boost::make_shared<targets::mips::config>(0x0001a800u, 0u, 0u, configs);
}

TEST(ThreadObject, ChoosesTheDefaultAbi) {
    struct Case {
        const char* name;
        std::uint32_t processorType;
        boost::shared_ptr<targets::cpu_info> cpu;
        std::uint32_t abi;
    };
    const std::vector<Case> cases = {
        {"nanoMIPS 32", 0x2000, Mips(true), targets::abi::p32},
        {"nanoMIPS 64", 0x2001, Mips(true), targets::abi::p64},
        {"MIPS32", 0x2000, Mips(false), targets::abis_for_architecture(5).front()},
        {"MIPS64", 0x2001, Mips(false), targets::abis_for_architecture(9).front()},
        {"MIPS32 without a configuration", 0x2000, nullptr,
         targets::abis_for_architecture(5).front()},
    };
    auto comms = boost::make_shared<xq_test::counting_comms>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorEntry entry;
        entry.processorType = c.processorType;
        entry.cpuInfo = c.cpu;
        selecting_thread thread(comms, entry);
        EXPECT_EQ(thread.defaultAbi(), c.abi);
        EXPECT_EQ(thread.abi(), c.abi);
    }
    EXPECT_EQ(targets::abis_for_architecture(5).front(), targets::abi::o32);
}

TEST(ThreadObject, GdbServerTargetTypeChoosesTheAddressKind) {
    struct Case {
        std::uint32_t processorType;
        const char* targetType;
        std::uint32_t kind;
    };
    const std::vector<Case> cases = {
        {0xfe00, "MIPS64", 2}, {0xfe00, "Mips64el-linux", 2}, {0xfe00, "mips32", 1},
        {0xfe00, nullptr, 1},  {0x2000, "mips64", 1},
    };
    auto comms = boost::make_shared<xq_test::counting_comms>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.targetType ? c.targetType : "no option");
        ProcessorEntry entry;
        entry.processorType = c.processorType;
        if (c.targetType) {
            entry.options["default-target-type"] = c.targetType;
        }
        EXPECT_EQ(selecting_thread(comms, entry, 1).addressKind(), c.kind);
    }
}

TEST(ThreadObject, StartsWithItsDefaults) {
    auto comms = boost::make_shared<xq_test::counting_comms>();
    selecting_thread thread(comms);
    ASSERT_TRUE(thread.description().cpuInfo);
    EXPECT_TRUE(dynamic_cast<const targets::empty_cpu_info*>(thread.description().cpuInfo.get()));
    EXPECT_EQ(thread.comms(), comms);
    EXPECT_EQ(comms.use_count(), 2);
    EXPECT_EQ(thread.osInfo().osKind, COSInfo::kNoOS);
    EXPECT_TRUE(thread.osInfo().properties.empty());
    EXPECT_EQ(thread.GetExpressionFunctionCallTimeout(), 5u);
    EXPECT_TRUE(thread.GetUseSoftBreaks());
    EXPECT_TRUE(thread.GetAutoSoftBreak());
    EXPECT_FALSE(thread.IsConnectionOpen());
    EXPECT_EQ(thread.parent(), nullptr);
    EXPECT_EQ(thread.id().ToString(), "ZA-zez 00042 s0c1t0");
}

// A release whose stop request the probe refuses with an error: the connection still ends (the
// comms selects no target any more, so the probe is free for the next one), and the error
// reaches the target's log, since the scope that ends the connection cannot throw.
TEST(ThreadConnection, AFailedReleaseEndsTheConnectionAndIsLogged) {
    xq_test::one_core_target made;
    CGenericThread& thread = *made.target.GetThread(0);
    made.comms->registerBlocks[2] = std::vector<std::uint8_t>(xq_test::model_thread::kMainSize);
    made.comms->status = 2;
    made.comms->raising["Stop"] = "the probe went away";
    {
        ThreadConnection connection(thread, true);
        ASSERT_TRUE(connection.IsConnected());
        ASSERT_TRUE(made.comms->IsCurrentTarget(thread.id()));
        ASSERT_TRUE(run_requests::SetStopState(made.target, thread.id(), run_requests::kStop,
                                               TargetAddress(), "", false));
    }
    EXPECT_EQ(made.comms->CallsOf("Stop").size(), 1u);
    EXPECT_FALSE(made.comms->IsCurrentTarget(thread.id()));
    EXPECT_TRUE(made.comms->GetCurrentSTPID().IsEmpty());
    ASSERT_FALSE(made.logger.lines.empty());
    EXPECT_EQ(made.logger.lines.back(), std::make_pair(static_cast<int>(zel::log_level::error),
                                                       std::string("the probe went away")));

    // The next connection selects the thread afresh and ends without a trace of the failure.
    made.comms->raising.clear();
    {
        ThreadConnection again(thread, false);
        EXPECT_TRUE(again.IsConnected());
        EXPECT_TRUE(made.comms->IsCurrentTarget(thread.id()));
    }
    EXPECT_TRUE(made.comms->GetCurrentSTPID().IsEmpty());
}

} // namespace
