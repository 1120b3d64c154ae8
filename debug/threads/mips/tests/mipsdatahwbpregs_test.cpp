// The MIPS thread's data breakpoint register set: its width by the thread's address kind, one
// trigger per comparator, the comparators disabled when it is made. Against the demonstration
// comms' MIPS thread, against the simulated board's cores served by XQ-sim (the comparators read
// back by a protocol client of XQ-sim's own), and, where a fault or a configuration the board
// cannot have is needed, against the model comms.

#include "debug/threads/mips/mipsdatahwbpregs.h"

#include "debug/threads/mips/mips64_thread.h"
#include "debug/threads/mips/tests/support/board_thread_session.h"
#include "debug/threads/mips/tests/support/logged_mips_thread.h"
#include "debug/threads/mips/tests/support/mips_block_comms.h"
#include "debug/threads/mips/tests/support/mips_entry.h"
#include "foundation/tests/support/thrown_message.h"
#include "protocol/client/client_interface.h"
#include "scripting/xqtiny/register_transfers.h"
#include "scripting/xqtiny/trigger_programming.h"
#include "targets/mips_config.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace mips_thread;
using narrow_set = mipsdatahwbpregs<unsigned int>;
using wide_set = mipsdatahwbpregs<unsigned long long>;

// Register numbers of the MIPS naming: DBC0, DBCC0 and DBCS0 (comparator n adds n).
constexpr std::uint32_t kDbc0 = Scripting::tiny_register::ejtag_dbc0;
constexpr std::uint32_t kDbcc0 = Scripting::tiny_register::ejtag_dbcc0;
constexpr std::uint32_t kDbcs0 = Scripting::tiny_register::ejtag_dbcs0;
// The register naming a protocol client asks for.
constexpr std::uint32_t kO32Abi = 6;
// DBC bits: BE and TE, which a reset clears, and bits it keeps (NoLB, NoSB, BLM).
constexpr std::uint64_t kBe = Scripting::trigger_break_enable;
constexpr std::uint64_t kTe = Scripting::trigger_enable;
constexpr std::uint64_t kNoLb = 1u << 12;
constexpr std::uint64_t kNoSb = 1u << 13;
constexpr std::uint64_t kBlm = 0xFu << 4;
// The complex break enable of a complex control register, which a reset clears too.
constexpr std::uint64_t kDbccCbe = 1u << 9;
// DCR with DataBrk (bit 17) and, for primed triggers, CBT (bit 10); DBS counting n comparators.
constexpr std::uint32_t kDcrDataBrk = 1u << 17;
constexpr std::uint32_t kDcrCbt = 1u << 10;
constexpr std::uint32_t DbsOf(std::uint32_t comparators) {
    return comparators << 24;
}
// Config0 of a MIPS32 and a MIPS64 core (the AT field), with Config1 following; Config1 with EP:
// the core has EJTAG.
constexpr std::uint32_t kConfig0Mips32 = 0x80000000u;
constexpr std::uint32_t kConfig0Mips64 = 0x80004000u;
constexpr std::uint32_t kConfig1Ejtag = 0x80000002u;

STPID ModelThreadId() {
    return STPID::ForCore(STPIDCore(VrellSerialNum("ZA-zez 00077"), 0, 0));
}

// A thread of the model comms whose core has the debug words given.
template <typename Thread>
std::unique_ptr<Thread> ModelThread(const boost::shared_ptr<xq_test::mips_block_comms>& comms,
                                    std::uint32_t config0, std::uint32_t dcr, std::uint32_t dbs,
                                    std::uint32_t cbtc = 0xFFFFFFFFu) {
    auto config = boost::make_shared<targets::mips::config>(
        0x0001A800, 0, dcr, std::vector<std::uint32_t>{config0, kConfig1Ejtag});
    config->dbs = dbs;
    config->cbtc = cbtc;
    ProcessorEntry entry;
    entry.processorType = std::is_same<Thread, CThreadMIPS64>::value ? CGenericThread::kMips64
                                                                     : CGenericThread::kMips32;
    entry.cpuInfo = config;
    return std::make_unique<Thread>(ModelThreadId(), comms, entry, nullptr, nullptr);
}

integer_variant Sized(std::uint64_t value, std::uint32_t width) {
    return integer_variant::from_bytes(value, width, false);
}

// The set's triggers as data triggers of the set's width; fails the test for another kind.
template <typename Set>
std::vector<typename Set::MipsDataTrigger*> DataTriggers(const Set& set) {
    std::vector<typename Set::MipsDataTrigger*> triggers;
    for (const std::shared_ptr<MipsTrigger>& trigger : set.triggers()) {
        auto* data = dynamic_cast<typename Set::MipsDataTrigger*>(trigger.get());
        EXPECT_NE(data, nullptr);
        triggers.push_back(data);
    }
    return triggers;
}

// Entry i is comparator i's trigger, every trigger works through the set's one accessor and
// belongs to the thread.
template <typename Set>
void ExpectOneTriggerPerComparator(const Set& set, CThreadMIPS& thread, std::int32_t count) {
    EXPECT_EQ(set.comparator_count(), count);
    EXPECT_EQ(const_cast<Set&>(set).GetNumTriggers(), count);
    EXPECT_EQ(set.accessor()->count(), count);
    EXPECT_EQ(set.thread(), &thread);
    const auto triggers = DataTriggers(set);
    ASSERT_EQ(triggers.size(), static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        ASSERT_NE(triggers[i], nullptr);
        EXPECT_EQ(triggers[i]->index(), i);
        EXPECT_EQ(&triggers[i]->accessor(), set.accessor().get());
        EXPECT_EQ(&triggers[i]->thread(), &thread);
    }
}

TEST(MipsChoicePairs, PairEachIdentifierWithTheKindInOrder) {
    const struct {
        std::int32_t kind;
        std::vector<std::int32_t> identifiers;
        std::vector<choice_pair> pairs;
    } cases[] = {
        {kTupleChoiceKind, {3, 5}, {{1, 3}, {1, 5}}},
        {kQualifiedChoiceKind, {7, -1, 7}, {{2, 7}, {2, -1}, {2, 7}}},
        {kTupleChoiceKind, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_choice_pairs(c.kind, c.identifiers), c.pairs);
    }
}

// Primed triggers need DCR.CBT in a DCR that was read (neither 0 nor all ones) and CBTC.PrCnd
// (bit 3); a CBTC that was never read (all ones) does not claim them. Every trigger of a set
// answers alike; without support a trigger is never primed, has index 0 and keeps nothing set.
TEST(MipsDataBreakpointRegisters, PrimedSupportFollowsTheConfigurationWords) {
    const struct {
        std::uint32_t dcr;
        std::uint32_t cbtc;
        bool primed;
    } cases[] = {
        {kDcrDataBrk | kDcrCbt, 0x8, true},
        {kDcrDataBrk | kDcrCbt, 0x1F, true},
        {kDcrDataBrk | kDcrCbt, 0x17, false},
        {kDcrDataBrk | kDcrCbt, 0, false},
        {kDcrDataBrk | kDcrCbt, 0xFFFFFFFFu, false},
        {kDcrDataBrk, 0x8, false},
        {0xFFFFFFFFu, 0x8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dcr) + " " + std::to_string(c.cbtc));
        auto comms = boost::make_shared<xq_test::mips_block_comms>();
        comms->registers[kDbc0] = Sized(0, 4);
        comms->registers[kDbc0 + 1] = Sized(0, 4);
        const auto thread =
            ModelThread<CThreadMIPS32>(comms, kConfig0Mips32, c.dcr, DbsOf(2), c.cbtc);
        if (c.dcr == 0xFFFFFFFFu) {
            // An all-ones DCR has no DataBrk that counts: the thread keeps the null unit, and an
            // accessor made over the configuration has no comparators and no primed triggers.
            EXPECT_EQ(thread->GetDataBreakpointUnit()->GetUnitType(), kNoUnit);
            const auto accessor = drseg::make_data_breakpoint_accessor(thread->DebugRegisters(),
                                                                       thread->Configuration());
            EXPECT_EQ(accessor->count(), 0);
            EXPECT_EQ(primed_supported(*accessor), c.primed);
            continue;
        }
        auto* set = dynamic_cast<narrow_set*>(thread->GetDataBreakpointUnit().get());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(primed_supported(*set->accessor()), c.primed);
        const auto triggers = DataTriggers(*set);
        EXPECT_EQ(triggers.size(), 2u);
        for (auto* trigger : triggers) {
            trigger->setPrimed(true);
            trigger->setPrimedIndex(3);
            EXPECT_EQ(trigger->isPrimed(), c.primed);
            EXPECT_EQ(trigger->getPrimedIndex(), c.primed ? 3 : 0);
        }
    }
}

// With the complex break block a comparator has a second control register, its complex control
// register: the reset clears its complex break enable (bit 9) with BE and TE of the first, keeps
// every other bit and the width each register was read at, and the triggers read both, the
// 64-bit set at full width. A core without the block has none, and nothing reads DBCC; DBCS, which
// only a 64-bit core with MSA has, is never touched by a reset.
TEST(MipsDataBreakpointRegisters, TheResetClearsTheEnablesOfBothControlRegisters) {
    auto comms = boost::make_shared<xq_test::mips_block_comms>();
    comms->registers[kDbc0] = Sized(0xFFFF000000000000ull | kBe | kTe | kNoSb, 8);
    comms->registers[kDbc0 + 1] = Sized(kTe | kBlm, 8);
    comms->registers[kDbcc0] = Sized(kDbccCbe | 0x3, 8);
    comms->registers[kDbcc0 + 1] = Sized(kDbccCbe, 8);
    comms->registers[kDbcs0] = Sized(kDbccCbe | 0x3, 8);
    const auto wide =
        ModelThread<CThreadMIPS64>(comms, kConfig0Mips64, kDcrDataBrk | kDcrCbt, DbsOf(2));
    auto* set = dynamic_cast<wide_set*>(wide->GetDataBreakpointUnit().get());
    ASSERT_NE(set, nullptr);
    ExpectOneTriggerPerComparator(*set, *wide, 2);
    EXPECT_EQ(comms->registers[kDbc0], Sized(0xFFFF000000000000ull | kNoSb, 8));
    EXPECT_EQ(comms->registers[kDbc0].width(), 8u);
    EXPECT_EQ(comms->registers[kDbc0 + 1], Sized(kBlm, 8));
    EXPECT_EQ(comms->registers[kDbcc0], Sized(0x3, 8));
    EXPECT_EQ(comms->registers[kDbcc0 + 1], Sized(0, 8));
    EXPECT_EQ(comms->registers[kDbcs0], Sized(kDbccCbe | 0x3, 8));
    const auto triggers = DataTriggers(*set);
    EXPECT_EQ(triggers[0]->image(mips_triggers::kControlImage), 0xFFFF000000000000ull | kNoSb);
    EXPECT_EQ(triggers[0]->image(mips_triggers::kComplexImage), 0x3u);
    EXPECT_EQ(triggers[1]->image(mips_triggers::kControlImage), kBlm);

    auto narrowComms = boost::make_shared<xq_test::mips_block_comms>();
    narrowComms->registers[kDbc0] = Sized(kBe | kNoLb, 4);
    const auto narrow =
        ModelThread<CThreadMIPS32>(narrowComms, kConfig0Mips32, kDcrDataBrk, DbsOf(1));
    narrowComms->ClearCalls();
    auto* narrowSet = dynamic_cast<narrow_set*>(narrow->GetDataBreakpointUnit().get());
    ASSERT_NE(narrowSet, nullptr);
    EXPECT_EQ(narrowComms->registers[kDbc0], Sized(kNoLb, 4));
    EXPECT_EQ(DataTriggers(*narrowSet).at(0)->image(mips_triggers::kControlImage), kNoLb);
    for (const std::string& call : narrowComms->calls) {
        EXPECT_EQ(call.find(std::to_string(kDbcc0)), std::string::npos) << call;
        EXPECT_EQ(call.find(std::to_string(kDbcs0)), std::string::npos) << call;
    }
}

// A register access that fails while the set is made leaves the thread without a set, logged;
// once the core answers again the next connection makes the set, and a made set is kept.
TEST(MipsDataBreakpointRegisters, AFailedResetLeavesNoSetAndTheNextConnectionMakesOne) {
    auto comms = boost::make_shared<xq_test::mips_block_comms>();
    comms->registers[kDbc0] = Sized(kBe | kTe, 4);
    comms->Fail("WriteRegisters");
    const auto thread = ModelThread<xq_test::logged_mips_thread<CThreadMIPS32>>(
        comms, kConfig0Mips32, kDcrDataBrk, DbsOf(1));
    EXPECT_EQ(thread->GetDataBreakpointUnit()->GetUnitType(), kNoUnit);
    EXPECT_EQ(comms->registers[kDbc0], Sized(kBe | kTe, 4));
    {
        ThreadConnection again(*thread, false);
        ASSERT_TRUE(again.MadeConnection());
    }
    EXPECT_EQ(thread->GetDataBreakpointUnit()->GetUnitType(), kNoUnit);
    EXPECT_EQ(
        thread->log.lines,
        (std::vector<std::pair<int, std::string>>{
            {zel::log_level::info,
             "Failed to initialise hardware breakpoint information: WriteRegisters refused"}}));
    comms->Heal("WriteRegisters");
    {
        ThreadConnection healed(*thread, false);
        ASSERT_TRUE(healed.MadeConnection());
    }
    const std::shared_ptr<mipshwbreak> made = thread->GetDataBreakpointUnit();
    EXPECT_EQ(made->GetNumTriggers(), 1);
    EXPECT_EQ(comms->registers[kDbc0], Sized(0, 4));
    comms->ClearCalls();
    {
        ThreadConnection later(*thread, false);
        ASSERT_TRUE(later.MadeConnection());
    }
    EXPECT_EQ(thread->GetDataBreakpointUnit(), made);
    for (const std::string& call : comms->CallsOf("WriteRegisters")) {
        EXPECT_EQ(call.find(" " + std::to_string(kDbc0)), std::string::npos) << call;
    }
}

// Comms that answer a register read with one value fewer than asked for.
class short_answer_comms : public xq_test::mips_block_comms {
public:
    bool shortAnswers = false;
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>& ids) override {
        std::vector<integer_variant> values = mips_block_comms::ReadRegisters(target, ids);
        if (shortAnswers && !values.empty()) {
            values.pop_back();
        }
        return values;
    }
};

// A debug register read whose answer lacks values is refused before anything is written back.
TEST(MipsDataBreakpointRegisters, AReadAnsweredShortIsRefused) {
    auto comms = boost::make_shared<short_answer_comms>();
    comms->registers[kDbc0] = Sized(kBe, 4);
    comms->registers[kDbc0 + 1] = Sized(kTe, 4);
    comms->shortAnswers = true;
    const auto thread = ModelThread<xq_test::logged_mips_thread<CThreadMIPS32>>(
        comms, kConfig0Mips32, kDcrDataBrk, DbsOf(2));
    EXPECT_EQ(thread->GetDataBreakpointUnit()->GetUnitType(), kNoUnit);
    comms->ClearCalls();
    {
        ThreadConnection connection(*thread, false);
        ASSERT_TRUE(connection.MadeConnection());
    }
    EXPECT_EQ(thread->GetDataBreakpointUnit()->GetUnitType(), kNoUnit);
    EXPECT_EQ(thread->log.lines, (std::vector<std::pair<int, std::string>>{
                                     {zel::log_level::info,
                                      "Failed to initialise hardware breakpoint information: The "
                                      "debug register read gave 1 values for 2 registers"}}));
    EXPECT_EQ(comms->CountOf("WriteRegisters"), 0);
    EXPECT_EQ(comms->registers[kDbc0], Sized(kBe, 4));
}

// Allocation hands out the lowest free comparator; an armed one is taken, and ClearAll frees
// them all and disables the comparators that were armed meanwhile.
TEST(MipsDataBreakpointRegisters, ClearAllTakesTheTriggersBackAndDisablesTheComparators) {
    auto comms = boost::make_shared<xq_test::mips_block_comms>();
    comms->registers[kDbc0] = Sized(0, 4);
    comms->registers[kDbc0 + 1] = Sized(0, 4);
    const auto thread = ModelThread<CThreadMIPS32>(comms, kConfig0Mips32, kDcrDataBrk, DbsOf(2));
    mipshwbreak& set = *thread->GetDataBreakpointUnit();
    EXPECT_EQ(set.Allocate(-1, false), 0);
    EXPECT_TRUE(set.Arm(0));
    EXPECT_EQ(set.Allocate(-1, false), 1);
    EXPECT_TRUE(set.Arm(1));
    EXPECT_EQ(set.Allocate(-1, false), -1);
    comms->registers[kDbc0] = Sized(kBe | kNoSb, 4);
    comms->registers[kDbc0 + 1] = Sized(kTe, 4);
    set.ClearAll();
    EXPECT_EQ(comms->registers[kDbc0], Sized(kNoSb, 4));
    EXPECT_EQ(comms->registers[kDbc0 + 1], Sized(0, 4));
    EXPECT_EQ(set.Allocate(-1, false), 0);
}

// The demonstration comms' "mips" probe: a 32-bit thread (address kind 1) on a probe that is no
// hardware probe, so the thread keeps the null unit: no comparators, every allocation refused.
TEST(MipsDataBreakpointRegistersDemo, TheDemoMipsThreadKeepsTheNullUnit) {
    test_support::scratch_directory locks;
    facade_board::mips_models models;
    CVORN facade;
    facade.registry().SetLockDirectory(locks.path());
    facade_board::scan_answers ui;
    const VrellSerialNum probe(VrellSerialNum::Demo, "mips");
    const std::vector<STPIDCore> targets =
        facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
    ASSERT_EQ(targets.size(), 1u);
    auto held = facade.threadView.LockThread(facade_board::first_thread(targets[0])).Acquire();
    auto* thread = dynamic_cast<CThreadMIPS*>(&*held);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->addressKind(), TargetAddress::kind_32);
    EXPECT_FALSE(thread->HardwareBreakpointsSetUp());
    const std::shared_ptr<mipshwbreak> unit = thread->GetDataBreakpointUnit();
    EXPECT_EQ(unit->GetUnitType(), kNoUnit);
    EXPECT_EQ(unit->GetNumTriggers(), 0);
    EXPECT_EQ(unit->Allocate(-1, false), -1);
}

// The board's cores through XQ-sim, each typed by the scan as a core of 64-bit addresses (the
// MIPS32 core too): each gets the 64-bit set with the core's own comparators. A protocol client
// of its own sets BE and TE with other bits in the comparators before, and reads them after.
TEST(MipsDataBreakpointRegistersBoard, TheBoardsCoresGetTheSixtyFourBitSetOfTheirComparators) {
    if (!xq_sim_probe::available()) {
        GTEST_FAIL() << "XQ-sim or the MIPS board is not built here";
    }
    const struct {
        const char* tap;
        std::int32_t comparators;
    } cases[] = {
        {"mips32,halted,endian=little", 2},
        {"mips32,halted,data-triggers=0", 0},
        {"mips64,halted", 0},
    };
    const std::vector<std::uint64_t> seeded = {kBe | kTe | kNoSb | kBlm, kTe | kNoLb};
    const std::vector<std::uint64_t> disabled = {kNoSb | kBlm, kNoLb};
    const std::vector<std::uint32_t> controls = {kDbc0, kDbc0 + 1};
    const Nail::TargetSelector core(0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tap);
        xq_sim_probe::served_probe server({"--tap", c.tap, "--elf", "none"}, "data triggers");
        std::unique_ptr<Nail::Interface> client(Nail::CreateInterface());
        std::unique_ptr<Nail::IDevice> board =
            client->ConnectDevice(nullptr, server.identifier(), server.options());
        ASSERT_NE(board, nullptr);
        board->AutoDetect({});
        board->Suspend({core});
        if (c.comparators != 0) {
            board->WriteRegistersByIndex(core, controls, {Sized(seeded[0], 4), Sized(seeded[1], 4)},
                                         kO32Abi);
        }

        {
            xq_test::board_thread_session session(server);
            auto held = session.facade.threadView.LockThread(session.id).Acquire();
            auto* thread = dynamic_cast<CThreadMIPS*>(&*held);
            ASSERT_NE(thread, nullptr);
            EXPECT_EQ(thread->addressKind(), TargetAddress::kind_64);
            EXPECT_TRUE(thread->HardwareBreakpointsSetUp());
            if (!thread->Configuration().has_data_breakpoints()) {
                // A core whose DCR has no DataBrk keeps the null unit.
                EXPECT_EQ(c.comparators, 0);
                EXPECT_EQ(thread->GetDataBreakpointUnit()->GetUnitType(), kNoUnit);
                continue;
            }
            auto* set = dynamic_cast<wide_set*>(thread->GetDataBreakpointUnit().get());
            ASSERT_NE(set, nullptr);
            ExpectOneTriggerPerComparator(*set, *thread, c.comparators);
            const auto triggers = DataTriggers(*set);
            for (std::size_t i = 0; i < triggers.size(); ++i) {
                EXPECT_EQ(triggers[i]->image(mips_triggers::kControlImage), disabled[i]) << i;
            }
        }

        if (c.comparators != 0) {
            const std::vector<integer_variant> after =
                board->ReadRegistersByIndex(core, controls, kO32Abi);
            ASSERT_EQ(after.size(), 2u);
            for (std::size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i].to_uint64(), disabled[i]) << i;
            }
        }
    }
}

} // namespace
