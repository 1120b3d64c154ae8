/*
 * Checks the register block thread, a model that offers memory access but no registers,
 * instructions, stepping or breakpoints. The first fixture builds the thread through the factory
 * on an in-memory comms object, so the tests can compare both ends of a transfer. The second
 * starts a simulated board, answers the facade's questions with a chain table that describes the
 * block, and reaches the thread through the facade. There, Connect has to come first to obtain the
 * thread's id, and the tests that use ConnectThread also disconnect before they end.
 */
#include "debug/threads/models/custom_register_thread.h"

#include "debug/facade/vorn.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/models/model_breakpoints.h"
#include "debug/threads/models/thread_models.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "jtag/chain/chain_table.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A register block: the processor type the probe scan gives a core table entry of kind 255.
class CustomRegisterThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The models are registered before the factory is called, which has to find the one for
        // this processor type.
        thread_models::RegisterSmallModels();
        ProcessorEntry processor;
        processor.processorType = CThreadCRB::kProcessorType;
        processor.socIndex = 0;
        processor.coreIndex = 1;
        processor.cpuInfo = boost::make_shared<xq_test::configured_cpu>();
        created = CreateThread(xq_test::model_thread::DefaultId(), comms, processor, nullptr,
                               logger, nullptr);
        // The cast gives null if the factory made some other kind of thread. The fatal assertion
        // then keeps gtest from running the test body, so the tests can use the pointer without
        // checking it.
        thread = dynamic_cast<CThreadCRB*>(created.get());
        ASSERT_NE(thread, nullptr);
    }

    // Members are destroyed in reverse order, so the comms and the logger handed to the factory
    // outlive the thread. The unique_ptr owns that thread; the raw pointer is a typed view of the
    // same object.
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    xq_test::recording_logger logger;
    std::unique_ptr<CGenericThread> created;
    CThreadCRB* thread = nullptr;
};

TEST_F(CustomRegisterThreadTest, ANewBlockHasStoppedTwice) {
    // The test has neither run nor stopped anything yet: reason 4 and count 2 come from creation
    // itself.
    EXPECT_EQ(thread->stopReason(), 4u);
    EXPECT_EQ(thread->stopCount(), 2u);
    EXPECT_EQ(thread->modelData[10], 1u);
    EXPECT_EQ(thread->callStack(), nullptr);
    EXPECT_FALSE(thread->KeepsStopHistory());
}

TEST_F(CustomRegisterThreadTest, MemoryIsOneRamTypeReadAndWrittenThroughTheComms) {
    const MemoryTypeMap types = thread->GetMemoryTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types.at(0).name, "Ram");
    EXPECT_EQ(types.at(0).defaultAccess, 0);
    const MemoryTypeDescription details = thread->GetMemoryTypeDescription(0);
    EXPECT_EQ(details.unit, 1u);
    EXPECT_EQ(details.width, 8u);
    EXPECT_EQ(details.sharedMapType, MemoryTypeDescription::kOwnMap);

    const TargetAddress address(0xB8001000, 1);
    const std::uint8_t written[] = {0x11, 0x22, 0x33, 0x44};
    MemoryAccessOptions request;
    // Each direction is checked against the comms' own bytes, not by a round trip through the
    // thread, where a wrong address used for both writing and reading would cancel out.
    ASSERT_FALSE(thread->WriteMemoryChecked(address, 4, written, request).AnyFailed());
    EXPECT_EQ(comms->GetBytes(0xB8001000, 4), std::vector<std::uint8_t>(written, written + 4));
    comms->PutBytes(0xB8001004, {0x55, 0x66});
    std::uint8_t read[2] = {};
    ASSERT_FALSE(
        thread->ReadMemoryChecked(TargetAddress(0xB8001004, 1), 2, read, request).AnyFailed());
    EXPECT_EQ(read[0], 0x55);
    EXPECT_EQ(read[1], 0x66);
}

TEST_F(CustomRegisterThreadTest, EveryBreakpointRequestPassesButNoneIsMade) {
    CBreakpointRequest request;
    request.break_after_execution = true;
    bool rejected = false;
    EXPECT_TRUE(thread->CheckBreakpointRequest(request, rejected, 0, true));
    // The pointer starts with a real breakpoint in it, so the null check below proves that
    // CreateBreakpoint clears it as well as returning false.
    std::shared_ptr<CBreakpoint> made = std::make_shared<CBreakpointGdbServer>(*thread, request);
    EXPECT_FALSE(thread->CreateBreakpoint(made, request));
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(thread->SupportsBreakpointKind(1, 0, 0));
    EXPECT_FALSE(thread->SupportsPlainCodeBreakpoints());
    EXPECT_TRUE(thread->GetBreakpointInstruction(TargetAddress(0, 1), 0).empty());
    EXPECT_EQ(thread->GetBreakpointInstructionSize(TargetAddress(0, 1)), 0);
}

TEST_F(CustomRegisterThreadTest, NothingExecutes) {
    EXPECT_EQ(thread->GetContext(2), nullptr);
    EXPECT_EQ(thread->GetContextSize(2), 0u);
    EXPECT_EQ(thread->GetInstrSizes(), std::vector<std::uint8_t>{1});
    // There is no earlier instruction to go back to, so the result is a default address and
    // nothing is thrown.
    EXPECT_EQ(thread->AlignToInstruction(TargetAddress(0x100, 1)), TargetAddress());
    EXPECT_FALSE(thread->SupportsStepping());
    // Both flags start true so that the checks show the call writes false into them.
    bool hardware = true;
    bool software = true;
    EXPECT_FALSE(thread->GetSingleStepSupport(hardware, software));
    EXPECT_FALSE(hardware);
    EXPECT_FALSE(software);
    EXPECT_EQ(thread->GetPCRegister().number, ThreadRegisterEntry::kNoNumber);
    const std::shared_ptr<CGenericDisassembler> disassembler = thread->CreateDisassembler();
    auto* dummy = dynamic_cast<Dummy_Dis*>(disassembler.get());
    ASSERT_NE(dummy, nullptr);
    // The dummy disassembler has its own unit of 4 bytes, although the thread gives its
    // instruction size as 1.
    EXPECT_EQ(dummy->instructionSize(), 4u);
}

// A register block served by XQ-sim: the board's chain holds the debug port of a Korva SoC, whose
// one core the probe's table makes a register block (kind 255). The product's facade brings the
// thread models; the block's memory is the port's, whose words the board was started with.
class CustomRegisterBlockOnXqSimTest : public ::testing::Test {
protected:
    // Must agree with the first mem address in the board's --tap text, since the tests compare the
    // bytes found here with the words given there.
    static constexpr std::uint32_t kBlock = 0x2000;

    void SetUp() override {
        // GTEST_FAIL returns from SetUp at once, so the server stays null and the logger is not
        // added.
        if (!xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim or the board is not built here";
        }
        CVORN::Global();
        server = std::make_unique<xq_sim_probe::served_probe>(
            std::vector<std::string>{"--tap", "korva,mem=0x2000:0x11223344,mem=0x2004:0xA5A5F00D"},
            "register block");
        // Lock files go to this test's own scratch directory, which keeps them apart from those of
        // other sessions.
        facade.registry().SetLockDirectory(scratch.path());
        facade.AddLogger(log);
    }
    void TearDown() override {
        // gtest calls TearDown even after a fatal failure in SetUp. Without a server there is no
        // logger to remove and no log worth printing.
        if (!server) {
            return;
        }
        if (HasFailure()) {
            std::cerr << "The facade's log:\n" << log.text();
        }
        // The log is declared after the facade and so is destroyed before it; removing it here
        // keeps the facade from holding a logger that is gone.
        facade.RemoveLogger(log);
    }

    // One SoC on the Korva port's TAP (its IR length and IDCODE as the port has them by
    // default) with one core of kind 255 that moves memory through the port's slow access
    // instruction.
    static std::vector<std::uint32_t> Table() {
        tdd::chain_table table;
        tdd::soc row;
        row.ir_length = 4;
        row.jtag_id = 0x0000B0C3;
        row.tap_type = tdd::tap_types::zel;
        auto block = std::make_shared<tdd::korva_core>(tdd::core_kinds::custom_register_block);
        block->j_zel = 2;
        block->j_zel_f = 3;
        block->j_zel_m = 4;
        row.cores.push_back(block);
        table.rows.push_back(row);
        // The table is written as bytes into a fixed buffer of 1024 and then copied into 32-bit
        // words, the form in which the answers object takes it. Bytes beyond the last whole word
        // would be dropped by the division.
        alignas(4) std::uint8_t bytes[1024];
        const std::size_t size = tdd::write_table(table, bytes, sizeof bytes);
        std::vector<std::uint32_t> words(size / 4);
        std::memcpy(words.data(), bytes, words.size() * 4);
        return words;
    }

    // Registers the probe's targets and returns the first thread of the one expected. It throws
    // where an assertion would not compile, as the function returns a value; gtest reports the
    // exception as a failure, with the dialogue text to show what was asked.
    STPID Connect() {
        const std::vector<STPIDCore> targets = facade_board::connect_probe(
            facade, xq_sim_probe::served_probe::identifier(), server->options(), ui);
        if (targets.size() != 1) {
            throw std::runtime_error("not one target registered:\n" + ui.text());
        }
        return facade_board::first_thread(targets.at(0));
    }

    // Words where the stretch is whole words, else bytes.
    static MemoryAccessOptions Width(std::uint32_t address, std::size_t size) {
        MemoryAccessOptions request;
        // Both the start and the length must be multiples of 4: 8 bytes at 0x2000 go as words,
        // while 2 bytes at 0x2005 go as single bytes.
        request.width = address % 4 == 0 && size % 4 == 0 ? 4 : 1;
        return request;
    }
    std::vector<std::uint8_t> Read(const STPID& id, std::uint32_t address, std::uint32_t size) {
        // Dropping the cache first makes the read go to the board, so a Write just before it is
        // checked against what the port holds.
        facade.threadView.ResetMemoryCache(id);
        // The filler 0xEE makes a byte that the read did not reach stand out from a genuine zero.
        std::vector<std::uint8_t> bytes(size, 0xEE);
        const MemoryAccessResults results = facade.threadView.ReadMemory(
            id, TargetAddress(address, 1), size, bytes.data(), Width(address, size));
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        return bytes;
    }
    void Write(const STPID& id, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        const MemoryAccessResults results =
            facade.threadView.WriteMemory(id, TargetAddress(address, 1), bytes.size(), bytes.data(),
                                          Width(address, bytes.size()));
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
    }

    // The scratch directory and the server come before the facade, so both still exist while the
    // facade is being destroyed.
    test_support::scratch_directory scratch;
    std::unique_ptr<xq_sim_probe::served_probe> server;
    CVORN facade;
    facade_board::scan_answers log;
    // Table is static because it runs here, while the fixture's members are still being
    // initialised.
    facade_board::scan_answers ui{2, Table()};
};

TEST_F(CustomRegisterBlockOnXqSimTest, TheTablesKind255EntryIsARegisterBlockThread) {
    const STPID id = Connect();
    EXPECT_TRUE(ui.has("Forcing XQ into table mode")) << ui.text();
    EXPECT_TRUE(ui.has("Soc 0 Core 0 has processor type 0x00004000(Custom Register Block), and is "
                       "little endian."))
        << ui.text();
    EXPECT_TRUE(facade.IsValidThread(id));

    // The thread is used under its lock, which is held until this variable goes out of scope at
    // the end of the test; the cast pointer is good for that time.
    auto held = facade.threadView.LockThread(id).Acquire();
    auto* block = dynamic_cast<CThreadCRB*>(held.object);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetProcessorType(), CThreadCRB::kProcessorType);
    EXPECT_EQ(block->stopReason(), 4u);
    EXPECT_EQ(block->stopCount(), 2u);
    const MemoryTypeMap types = block->GetMemoryTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types.at(0).name, "Ram");
    EXPECT_EQ(types.at(0).defaultAccess, 0);
}

TEST_F(CustomRegisterBlockOnXqSimTest, MemoryIsThePortsWords) {
    const STPID id = Connect();
    bool newlyConnected = false;
    ASSERT_TRUE(facade.threadView.ConnectThread(id, newlyConnected));
    // The words the board holds, in the block's (little-endian) order.
    EXPECT_EQ(Read(id, kBlock, 8),
              (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x0D, 0xF0, 0xA5, 0xA5}));
    // Bytes inside a word: the port moves whole words, the rest of the word stays.
    EXPECT_EQ(Read(id, kBlock + 5, 2), (std::vector<std::uint8_t>{0xF0, 0xA5}));
    // Eight bytes at 0x2008 are aligned and go out as two words, just past the two that the board
    // was started with.
    Write(id, kBlock + 8, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    // Two bytes at 0x2001 go out as bytes and change the middle of the first word: 44 33 22 11
    // becomes 44 B1 B2 11, with both outer bytes kept.
    Write(id, kBlock + 1, {0xB1, 0xB2});
    EXPECT_EQ(Read(id, kBlock, 16),
              (std::vector<std::uint8_t>{0x44, 0xB1, 0xB2, 0x11, 0x0D, 0xF0, 0xA5, 0xA5, 0x01, 0x02,
                                         0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
    facade.threadView.DisconnectThread(id);
}

TEST_F(CustomRegisterBlockOnXqSimTest, ItHasNoRegistersInstructionsStepsOrBreakpoints) {
    const STPID id = Connect();
    bool newlyConnected = false;
    ASSERT_TRUE(facade.threadView.ConnectThread(id, newlyConnected));
    // No register list and no context: the PC reads as a cleared address, names find nothing.
    EXPECT_TRUE(facade.threadView.GetRegDefs(id).empty());
    EXPECT_EQ(facade.threadView.ReadPC(id), TargetAddress());
    integer_variant value;
    EXPECT_FALSE(facade.threadView.ReadRegister(id, "pc", value, false));
    // These start at 0, so the 1 expected for both sizes must have been written by the call.
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::int32_t codec = 0;
    std::int32_t revision = 0;
    facade.threadView.GetInstrSizeInfo(id, minimum, maximum, codec, revision);
    EXPECT_EQ(minimum, 1u);
    EXPECT_EQ(maximum, 1u);

    auto held = facade.threadView.LockThread(id).Acquire();
    // The reference is valid while the lock is held, so it must not be used after the release near
    // the end.
    CGenericThread& block = *held;
    // An absent register is described by fixed values, not by an error: all ones in number and
    // instance, and no flags.
    for (const RegisterSpecification& reg :
         {block.GetPCRegister(), block.GetSPRegister(), block.GetFramePointerRegister()}) {
        EXPECT_EQ(reg.number, 0xffffu);
        EXPECT_EQ(reg.flags, 0u);
        EXPECT_EQ(reg.instance, 0xffffffffu);
    }
    EXPECT_EQ(block.GetContext(0), nullptr);
    EXPECT_EQ(block.GetContextSize(0), 0u);
    EXPECT_EQ(block.DecodeRunStatus(), 0u);

    // Every request passes, none is made, and no kind is supported.
    for (std::uint32_t type : {0u, 1u, 2u, 3u}) {
        CBreakpointRequest request;
        request.type = type;
        request.break_after_execution = type == 1;
        bool rejected = true;
        EXPECT_TRUE(block.CheckBreakpointRequest(request, rejected, 0, true)) << type;
        // Filled anew for each type, so the null check shows that every one of the four refusals
        // clears the pointer.
        std::shared_ptr<CBreakpoint> made = std::make_shared<CBreakpointGdbServer>(block, request);
        EXPECT_FALSE(block.CreateBreakpoint(made, request)) << type;
        EXPECT_EQ(made, nullptr) << type;
        EXPECT_FALSE(block.SupportsBreakpointKind(type, 0, 0)) << type;
    }
    const TargetAddress at(kBlock, 1);
    EXPECT_TRUE(block.GetBreakpointInstruction(at, 0).empty());
    // GetBreakpointInstruction gives an empty sequence for this thread, yet an empty sequence must
    // not count as a breakpoint found in memory.
    EXPECT_FALSE(block.IsBreakpointInstructionAt(at, {}));
    EXPECT_EQ(block.GetBreakpointInstructionSize(at), 0);
    EXPECT_FALSE(block.IsBreakpointHitAt(at));
    EXPECT_FALSE(block.SupportsPlainCodeBreakpoints());
    EXPECT_FALSE(block.SupportsStepping());
    EXPECT_THROW(block.SetSingleStep(true), std::runtime_error);
    // Assigning an empty value gives up the lock before the disconnect, which would otherwise run
    // while this test still held the thread.
    held = {};
    facade.threadView.DisconnectThread(id);
}

} // namespace
