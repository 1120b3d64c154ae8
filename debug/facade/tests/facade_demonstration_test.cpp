// The demonstration comms behind the registry and the facade, as a script with no probe sees
// them: demo probes connect through the comms factory, register one target each whose processor
// follows from the serial text, and answer registers, memory and run requests through the
// facade's entry points.

#include "debug/comms/comms_factory.h"
#include "debug/comms/demo_comms.h"
#include "debug/facade/vorn.h"
#include "debug/registry/global_target.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/run_requests.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tests' small thread model with sixteen registers d0 to d15 in its main register block,
// which the demonstration comms keep in the store of register id 2.
class demo_thread : public xq_test::model_thread {
public:
    demo_thread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                CGenericTarget* target)
        : model_thread(comms, id, processor) {
        target_ = target;
        for (std::uint32_t n = 0; n < 16; ++n) {
            ThreadRegisterEntry entry;
            entry.number = n;
            entry.size = 4;
            entry.contextOffset = 4 * n;
            entry.contextClass = kMainContext;
            entry.name = "d" + std::to_string(n);
            registerList().Add(entry);
        }
    }
};

ThreadMaker DemoMaker() {
    return [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
              CGenericTarget* target, zel::logger&, CGenericThread*) {
        return std::unique_ptr<CGenericThread>(new demo_thread(id, comms, processor, target));
    };
}

class FacadeDemonstrationTest : public ::testing::Test {
protected:
    FacadeDemonstrationTest() { facade.registry().SetLockDirectory(scratch.path()); }

    // Connects a demo probe of that serial text; its one target's hardware thread 0.
    STPID Connect(const std::string& serial) {
        const VrellSerialNum probe(VrellSerialNum::Demo, serial);
        const std::vector<STPIDCore> targets =
            facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
        EXPECT_EQ(facade_board::core_names(targets),
                  std::vector<std::string>{FormatCoreName(STPIDCore(probe, 0, 0))});
        return STPID::ForThread(STPIDCore(probe, 0, 0), 0);
    }

    CDEMOComms& DemoComms() {
        auto* comms = dynamic_cast<CDEMOComms*>(CreateComms(facade.comms(), VrellSerialNum::Demo));
        if (comms == nullptr) {
            throw std::runtime_error("the demo kind made no demonstration comms");
        }
        return *comms;
    }

    std::vector<std::uint8_t> Read(const STPID& id, std::uint64_t address, std::uint64_t size) {
        std::vector<std::uint8_t> bytes(size, 0xEE);
        MemoryAccessOptions request;
        const MemoryAccessResults results = facade.threadView.ReadMemory(
            id, TargetAddress(address, 1), size, bytes.data(), request);
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        return bytes;
    }
    void Write(const STPID& id, std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
        MemoryAccessOptions request;
        const MemoryAccessResults results = facade.threadView.WriteMemory(
            id, TargetAddress(address, 1), bytes.size(), bytes.data(), request);
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
    }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32, DemoMaker()};
    thread_factory::ScopedModel arm{thread_factory::ThreadModel::arm7, DemoMaker()};
    thread_factory::ScopedModel qlv1{thread_factory::ThreadModel::qlv1, DemoMaker()};
    CVORN facade;
    facade_board::scan_answers ui;
};

TEST_F(FacadeDemonstrationTest, EachSerialTextRegistersOneTargetOfItsProcessor) {
    struct serial_case {
        const char* serial;
        std::uint32_t processorType;
        const char* threadName;
    };
    const serial_case cases[] = {
        {"mips", 0x2000, "VPE0"},
        {"ARM board", 0x801, "Thread0"},
        {"Qlv1-7", 0x1000, "Thread0"},
        {"anything", 0x2000, "VPE0"},
    };
    std::vector<VrellSerialNum> probes;
    for (const serial_case& c : cases) {
        SCOPED_TRACE(c.serial);
        const STPID thread = Connect(c.serial);
        probes.push_back(thread.corePart.probe);
        // The script-visible names: the probe's text, the SoC, the core and the thread.
        EXPECT_EQ(thread.ToString(), thread.corePart.probe.ToString() + " s0c0t0");
        EXPECT_EQ(thread.corePart.probe.ToString(), "demo " + std::string(c.serial));
        EXPECT_EQ(FormatThreadName(thread), "s0c0t0");
        EXPECT_EQ(ParseThreadName(thread.ToString()), thread);
        EXPECT_TRUE(facade.IsValidThread(thread));
        EXPECT_FALSE(facade.IsValidThread(STPID::ForThread(thread.corePart, 1)));

        const ConnectedCore info = facade.targetView.GetTargetInfo(thread.corePart);
        ASSERT_EQ(info.processors.size(), 1u);
        EXPECT_EQ(info.processors[0].processorType, c.processorType);
        EXPECT_EQ(info.processors[0].name, c.threadName);
        EXPECT_EQ(facade.threadView.GetEndian(thread), 0u);
        EXPECT_EQ(facade.commsView.GetProbeIdentity(thread.corePart), thread.corePart.probe);
    }
    // Every demo probe shares the one demonstration comms object of the process.
    std::sort(probes.begin(), probes.end());
    EXPECT_EQ(facade.GetConnectedProbes(), probes);
    EXPECT_EQ(CreateComms(facade.comms(), VrellSerialNum::Demo),
              CreateComms(facade.comms(), VrellSerialNum::Demo));

    // A removed probe's identifiers name nothing any more; entry points of the neutral kind
    // answer their neutral value, the others the facade's error.
    const STPID gone = STPID::ForThread(STPIDCore(probes[0], 0, 0), 0);
    facade.RemoveProbe(probes[0]);
    EXPECT_FALSE(facade.IsValidThread(gone));
    EXPECT_EQ(facade.threadView.GetAddressWidthMode(gone), 0u);
    try {
        facade.threadView.GetEndian(gone);
        ADD_FAILURE() << "a removed thread answered";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid Target Identifier: " + gone.ToString());
    }
}

TEST_F(FacadeDemonstrationTest, MemoryAliasesAndChunksAsTheBanksDo) {
    const STPID thread = Connect("mips");
    bool newlyConnected = false;
    ASSERT_TRUE(facade.threadView.ConnectThread(thread, newlyConnected));

    // Addresses that differ only in bit 22 or in bits 24 and up name the same byte.
    struct alias_case {
        std::uint64_t written;
        std::uint64_t read;
    };
    const alias_case aliases[] = {
        {0x400010, 0x10},
        {0x1000020, 0x20},
        {0x30, 0xFF400030},
        {0x7FFFF0, 0x3FFFF0},
    };
    std::uint8_t seed = 1;
    for (const alias_case& c : aliases) {
        SCOPED_TRACE(c.written);
        const std::vector<std::uint8_t> bytes{seed, std::uint8_t(seed + 1), std::uint8_t(seed + 2),
                                              std::uint8_t(seed + 3)};
        seed += 4;
        Write(thread, c.written, bytes);
        EXPECT_EQ(Read(thread, c.read, 4), bytes);
    }

    // A transfer longer than a bank wraps to the offset its address names: the last 16 bytes of
    // 0xC00010 written from 0 land at 0x800000 (0xC00000 with bit 22 dropped).
    std::vector<std::uint8_t> long_run(0xC00010);
    for (std::size_t i = 0; i < long_run.size(); ++i) {
        long_run[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    }
    Write(thread, 0, long_run);
    const std::vector<std::uint8_t> tail(long_run.end() - 16, long_run.end());
    EXPECT_EQ(Read(thread, 0x800000, 16), tail);
    EXPECT_EQ(Read(thread, 0x10, 16),
              std::vector<std::uint8_t>(long_run.begin() + 0x10, long_run.begin() + 0x20));

    facade.threadView.DisconnectThread(thread);
}

TEST_F(FacadeDemonstrationTest, RegistersKeepTheirValuesInTheCommsStore) {
    const STPID thread = Connect("mips");
    bool newlyConnected = false;
    ASSERT_TRUE(facade.threadView.ConnectThread(thread, newlyConnected));
    EXPECT_TRUE(newlyConnected);
    EXPECT_TRUE(facade.HoldsKeptLock());

    const std::vector<std::string> names{"d0", "d3", "d15"};
    const std::vector<std::uint32_t> values{0x11223344, 0xCAFEF00D, 0x80000001};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(
            facade.threadView.WriteRegister(thread, names[i], integer_variant(values[i]), false));
    }
    facade.threadView.DisconnectThread(thread);
    EXPECT_FALSE(facade.HoldsKeptLock());

    // Written back at the release, read again from the store at the next connection.
    ASSERT_TRUE(facade.threadView.ConnectThread(thread, newlyConnected));
    const std::vector<integer_variant> read = facade.threadView.ReadRegisters(thread, names);
    ASSERT_EQ(read.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(read[i].to_uint64(), values[i]) << names[i];
    }
    integer_variant single;
    EXPECT_TRUE(facade.threadView.ReadRegister(thread, "D3", single, false));
    EXPECT_EQ(single.to_uint64(), values[1]);
    EXPECT_THROW(facade.threadView.ReadRegisters(thread, {"d1", "no_such_register"}),
                 std::exception);
    facade.threadView.DisconnectThread(thread);
}

TEST_F(FacadeDemonstrationTest, RunAndStopRequestsAreCarriedOutAtTheRelease) {
    const STPID thread = Connect("mips");
    CDEMOComms& comms = DemoComms();
    EXPECT_EQ(comms.RunState(), CDEMOComms::kJustReset);

    // A thread found just reset must initialise before anything else: a run request is refused
    // until the release of the connection that found it completed the initialisation.
    bool connected = false;
    ASSERT_TRUE(facade.threadView.ConnectThread(thread, connected));
    {
        auto target = facade.targetView.LockTarget(thread.corePart).Acquire();
        EXPECT_FALSE(run_requests::SetStopState(*target, thread, run_requests::kRun,
                                                TargetAddress(), "", false));
        std::string request;
        std::string status;
        EXPECT_TRUE(run_requests::GetStopStateText(*target, thread, request, status));
        EXPECT_EQ(request + " " + status, "INITIALISE UNKNOWN STATUS");
    }
    facade.threadView.DisconnectThread(thread);
    {
        auto target = facade.targetView.LockTarget(thread.corePart).Acquire();
        std::string request;
        std::string status;
        EXPECT_TRUE(run_requests::GetStopStateText(*target, thread, request, status));
        EXPECT_EQ(request + " " + status, "INITIALISE COMPLETED");
    }

    struct request_case {
        std::int32_t kind;
        std::uint16_t runState;
    };
    const request_case requests[] = {
        {run_requests::kRun, CDEMOComms::kRunning},
        {run_requests::kStop, CDEMOComms::kStopped},
        {run_requests::kRun, CDEMOComms::kRunning},
    };
    for (const request_case& r : requests) {
        SCOPED_TRACE(r.kind);
        bool newlyConnected = false;
        ASSERT_TRUE(facade.threadView.ConnectThread(thread, newlyConnected));
        {
            auto target = facade.targetView.LockTarget(thread.corePart).Acquire();
            EXPECT_TRUE(
                run_requests::SetStopState(*target, thread, r.kind, TargetAddress(), "", false));
        }
        // Stored, not yet carried out.
        EXPECT_NE(comms.RunState(), r.runState);
        facade.threadView.DisconnectThread(thread);
        EXPECT_EQ(comms.RunState(), r.runState);
    }
}

} // namespace
