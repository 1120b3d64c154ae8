// The MIPS thread's hardware breakpoint set-up on the model comms, by probe kind and core: which
// threads get the core's comparator units in place of the null units, when the breakpoint status
// registers are read (all three in one request, only when none of them is known), the capability
// words and the comparator masks handed to the configuration, and a set-up that fails and is
// done again at a later connection. Hardware breakpoints asked for while the set-up waits are kept
// and claim the core's comparators once it has completed. The hardware threads of a core whose
// comparators are shared hold one model of each kind.

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/breakpoints/mips/breakpoint_accessors.h"
#include "debug/breakpoints/mips/mips_hardware_breakpoint.h"
#include "debug/targets/target.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/mips_thread_models.h"
#include "debug/threads/mips/tests/support/logged_mips_thread.h"
#include "debug/threads/mips/tests/support/mips_block_comms.h"
#include "scripting/xqtiny/tests/support/recording_logger.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mips_thread;
namespace reg = drseg::bp_register;

constexpr IDXMIPS kCbtc = 927;
constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
// Config0 of a MIPS32 core; Config1 with and without EP (EJTAG).
constexpr std::uint32_t kConfig0 = 0x80000000u;
constexpr std::uint32_t kConfig1Ejtag = 0x80000002u;
constexpr std::uint32_t kConfig1NoEjtag = 0x80000000u;
// DCR: InstBrk (16), DataBrk (17), CBT (10).
constexpr std::uint32_t kInstBrk = 1u << 16;
constexpr std::uint32_t kDataBrk = 1u << 17;
constexpr std::uint32_t kCbt = 1u << 10;
// PRIds: a core that says in DCR which comparators it has, and the two that have them always.
constexpr std::uint32_t kPlainCore = 0x0001A800;
constexpr std::uint32_t kPendrel = 0x0001A900;
constexpr std::uint32_t kPendrax = 0x0001B000;
// CBTC with every feature: pass counters, tuples, qualified and primed triggers, stopwatch.
constexpr std::uint32_t kAllComplexFeatures = 0x1F;
// Capability bits: any breakpoint (2), range-capable comparators (1); complex break features.
constexpr std::uint32_t kBase = 2;
constexpr std::uint32_t kRange = 1;
constexpr std::uint32_t kComplexBits = 0x4 | 0x40 | 0x8 | 0x10 | 0x20;
// Control bits: BE; instruction comparator range implemented (6); data (MIPS32) range (10).
constexpr std::uint64_t kBe = 1;
constexpr std::uint64_t kCodeRange = 1u << 6;
constexpr std::uint64_t kDataRange = 1u << 10;

constexpr std::uint32_t CountOf(std::uint32_t comparators) {
    return comparators << 24;
}

integer_variant Word(std::uint64_t value) {
    return integer_variant::from_bytes(value, 4, false);
}

// The core behind the comms: two instruction and two data comparators, the first of each able
// to match ranges and enabled, and every complex break feature.
boost::shared_ptr<xq_test::mips_block_comms> ModelCore() {
    auto comms = boost::make_shared<xq_test::mips_block_comms>();
    comms->registers[reg::ejtag_ibs] = Word(CountOf(2));
    comms->registers[reg::ejtag_dbs] = Word(CountOf(2));
    comms->registers[kCbtc] = Word(kAllComplexFeatures);
    comms->registers[reg::ejtag_ibc0] = Word(kCodeRange | kBe);
    comms->registers[reg::ejtag_ibc0 + 1] = Word(0);
    comms->registers[reg::ejtag_dbc0] = Word(kDataRange | kBe);
    comms->registers[reg::ejtag_dbc0 + 1] = Word(0);
    for (IDXMIPS n = 0; n < 2; ++n) {
        comms->registers[reg::ejtag_ibcc0 + n] = Word(0);
        comms->registers[reg::ejtag_dbcc0 + n] = Word(0);
    }
    return comms;
}

struct core_words {
    std::uint32_t prid = kPlainCore;
    std::uint32_t config1 = kConfig1Ejtag;
    std::uint32_t dcr = kInstBrk | kDataBrk;
    // What the configuration knows of IBS, DBS and CBTC.
    std::uint32_t ibs = CountOf(1);
    std::uint32_t dbs = CountOf(1);
    std::uint32_t cbtc = kUnknown;
};

ProcessorEntry EntryOf(const core_words& words) {
    auto config = boost::make_shared<targets::mips::config>(
        words.prid, 0, words.dcr, std::vector<std::uint32_t>{kConfig0, words.config1});
    config->ibs = words.ibs;
    config->dbs = words.dbs;
    config->cbtc = words.cbtc;
    ProcessorEntry entry;
    entry.processorType = CGenericThread::kMips32;
    entry.cpuInfo = config;
    return entry;
}

STPID CoreOn(VrellSerialNum::VrellType probe) {
    return STPID::ForCore(STPIDCore(VrellSerialNum(probe, "00077"), 0, 0));
}

using logged_thread = xq_test::logged_mips_thread<CThreadMIPS32>;

std::unique_ptr<logged_thread> ThreadOn(const boost::shared_ptr<xq_test::mips_block_comms>& comms,
                                        VrellSerialNum::VrellType probe, const core_words& words) {
    return std::make_unique<logged_thread>(CoreOn(probe), comms, EntryOf(words), nullptr, nullptr);
}

// The status register reads the set-up made: requests that name IBS, DBS or CBTC.
std::vector<std::string> StatusReads(const xq_test::mips_block_comms& comms) {
    std::vector<std::string> reads;
    for (const std::string& call : comms.CallsOf("ReadRegisters")) {
        for (IDXMIPS id : {reg::ejtag_ibs, reg::ejtag_dbs, kCbtc}) {
            const std::string word = " " + std::to_string(id);
            const std::size_t at = call.find(word);
            if (at != std::string::npos &&
                (at + word.size() == call.size() || call[at + word.size()] == ' ')) {
                reads.push_back(call);
                break;
            }
        }
    }
    return reads;
}

// A thread that keeps the null units: no comparators, every allocation refused, the capability
// words as they start, nothing told to the configuration, and the comparators as they were.
void ExpectNullUnits(CThreadMIPS& thread, xq_test::mips_block_comms& comms) {
    EXPECT_FALSE(thread.HardwareBreakpointsSetUp());
    for (std::int32_t unit : {kCodeUnit, kDataUnit}) {
        EXPECT_EQ(thread.BreakpointUnitCount(unit), 0) << unit;
    }
    for (const auto& made : {thread.GetCodeBreakpointUnit(), thread.GetDataBreakpointUnit()}) {
        EXPECT_EQ(made->GetUnitType(), kNoUnit);
        EXPECT_EQ(made->Allocate(-1, false), -1);
        EXPECT_EQ(made->Allocate(0, false), -1);
    }
    EXPECT_EQ(thread.GetHardwareBreakpointCount(0), 0);
    EXPECT_EQ(thread.GetHardwareBreakpointCount(1), 0);
    EXPECT_EQ(thread.GetBreakpointSupportFlags(1), kBase);
    EXPECT_EQ(thread.GetBreakpointSupportFlags(2), kBase);
    EXPECT_FALSE(thread.Configuration().breakpoint_features_known());
    EXPECT_EQ(comms.registers[reg::ejtag_ibc0], Word(kCodeRange | kBe));
    EXPECT_EQ(comms.registers[reg::ejtag_dbc0], Word(kDataRange | kBe));
}

// Probe kinds: the hardware probes get the core's comparators; XQ-sim's own kinds, simulators,
// gdbservers and the other software probes keep the null units.
TEST(MipsHardwareBreakpointSetUp, OnlyHardwareProbesGetTheCoresComparators) {
    const struct {
        VrellSerialNum::VrellType probe;
        bool comparators;
    } cases[] = {
        {VrellSerialNum::Vrell, true},          {VrellSerialNum::RaDod, true},
        {VrellSerialNum::ZaZez, true},          {VrellSerialNum::ZaRedad, true},
        {VrellSerialNum::XqSim, false},         {VrellSerialNum::XqExt, false},
        {VrellSerialNum::Simulator, false},     {VrellSerialNum::GdbServer, false},
        {VrellSerialNum::Linux, false},         {VrellSerialNum::Demo, false},
        {VrellSerialNum::Galnor, false},        {VrellSerialNum::RemoteSimulator, false},
        {VrellSerialNum::RemoteImperas, false}, {VrellSerialNum::Quillbox, true},
        {VrellSerialNum::DarododOro, true},     {VrellSerialNum::BusBlaster, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(VrellSerialNum::TypeName(c.probe));
        const auto comms = ModelCore();
        const auto thread = ThreadOn(comms, c.probe, core_words());
        if (!c.comparators) {
            ExpectNullUnits(*thread, *comms);
            continue;
        }
        EXPECT_TRUE(thread->HardwareBreakpointsSetUp());
        EXPECT_EQ(thread->BreakpointUnitCount(kCodeUnit), 1);
        EXPECT_EQ(thread->BreakpointUnitCount(kDataUnit), 1);
        EXPECT_EQ(thread->GetCodeBreakpointUnit()->Allocate(-1, false), 0);
        EXPECT_EQ(thread->GetDataBreakpointUnit()->Allocate(-1, false), 0);
        // Taken over: the comparators are disabled on the core.
        EXPECT_EQ(comms->registers[reg::ejtag_ibc0], Word(kCodeRange));
        EXPECT_EQ(comms->registers[reg::ejtag_dbc0], Word(kDataRange));
        EXPECT_TRUE(thread->log.lines.empty());
    }
}

// Cores on a hardware probe: EJTAG, what DCR says (or the core that has comparators without
// saying so), the status words the configuration knows and the complex break block decide the
// units, the status reads, the capability words and the masks the configuration is told.
TEST(MipsHardwareBreakpointSetUp, TheCoreDecidesTheUnitsAndTheCapabilities) {
    const std::vector<std::string> noReads;
    const std::vector<std::string> oneRead{"ReadRegisters 722 813 927"};
    const struct {
        const char* name;
        core_words words;
        bool setUp;
        std::int32_t codeComparators;
        std::int32_t dataComparators;
        std::vector<std::string> statusReads;
        std::uint32_t codeFlags;
        std::uint32_t dataFlags;
        std::uint32_t rangeMasks;
    } cases[] = {
        {"both kinds in DCR", {}, true, 1, 1, noReads, kBase | kRange, kBase | kRange, 0x10001},
        {"no EJTAG", {kPlainCore, kConfig1NoEjtag}, false, 0, 0, noReads, kBase, kBase, 0},
        {"DCR unknown (all ones)",
         {kPlainCore, kConfig1Ejtag, kUnknown},
         false,
         0,
         0,
         noReads,
         kBase,
         kBase,
         0},
        {"DCR unknown (zero)",
         {kPlainCore, kConfig1Ejtag, 0},
         false,
         0,
         0,
         noReads,
         kBase,
         kBase,
         0},
        {"Pendrel, DCR unknown",
         {kPendrel, kConfig1Ejtag, kUnknown},
         true,
         1,
         1,
         noReads,
         kBase | kRange,
         kBase | kRange,
         0x10001},
        {"Pendrax, DCR zero",
         {kPendrax, kConfig1Ejtag, 0},
         true,
         1,
         1,
         noReads,
         kBase | kRange,
         kBase | kRange,
         0x10001},
        {"instruction comparators only",
         {kPlainCore, kConfig1Ejtag, kInstBrk},
         true,
         1,
         0,
         noReads,
         kBase | kRange,
         kBase,
         0x1},
        {"data comparators only",
         {kPlainCore, kConfig1Ejtag, kDataBrk},
         true,
         0,
         1,
         noReads,
         kBase,
         kBase | kRange,
         0x10000},
        {"a DCR without comparators",
         {kPlainCore, kConfig1Ejtag, kCbt},
         true,
         0,
         0,
         noReads,
         kBase,
         kBase,
         0},
        // Nothing to read the status words for: the core is not asked.
        {"a DCR without comparators or the block, no status word known",
         {kPlainCore, kConfig1Ejtag, 0x3B, kUnknown, kUnknown, kUnknown},
         true,
         0,
         0,
         noReads,
         kBase,
         kBase,
         0},
        {"only the complex break block, no status word known",
         {kPlainCore, kConfig1Ejtag, kCbt, kUnknown, kUnknown, kUnknown},
         true,
         0,
         0,
         oneRead,
         kBase,
         kBase | kComplexBits,
         0},
        {"no status word known",
         {kPlainCore, kConfig1Ejtag, kInstBrk | kDataBrk, kUnknown, kUnknown, kUnknown},
         true,
         2,
         2,
         oneRead,
         kBase | kRange,
         kBase | kRange,
         0x10001},
        {"only DBS known",
         {kPlainCore, kConfig1Ejtag, kInstBrk | kDataBrk, kUnknown, CountOf(1), kUnknown},
         true,
         0,
         1,
         noReads,
         kBase,
         kBase | kRange,
         0x10000},
        {"only CBTC known",
         {kPlainCore, kConfig1Ejtag, kInstBrk | kDataBrk, kUnknown, kUnknown, 0x8},
         true,
         0,
         0,
         noReads,
         kBase,
         kBase,
         0},
        {"complex break block",
         {kPlainCore, kConfig1Ejtag, kInstBrk | kDataBrk | kCbt, CountOf(1), CountOf(1),
          kAllComplexFeatures},
         true,
         1,
         1,
         noReads,
         kBase | kRange,
         kBase | kRange | kComplexBits,
         0x10001},
        {"complex break block, pass counters and tuples",
         {kPlainCore, kConfig1Ejtag, kInstBrk | kDataBrk | kCbt, CountOf(1), CountOf(1), 0x3},
         true,
         1,
         1,
         noReads,
         kBase | kRange,
         kBase | kRange | 0x4 | 0x40,
         0x10001},
        {"complex break features without the block",
         {kPlainCore, kConfig1Ejtag, kInstBrk | kDataBrk, CountOf(1), CountOf(1),
          kAllComplexFeatures},
         true,
         1,
         1,
         noReads,
         kBase | kRange,
         kBase | kRange,
         0x10001},
        {"status read from the core with the block",
         {kPlainCore, kConfig1Ejtag, kInstBrk | kDataBrk | kCbt, kUnknown, kUnknown, kUnknown},
         true,
         2,
         2,
         oneRead,
         kBase | kRange,
         kBase | kRange | kComplexBits,
         0x10001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto comms = ModelCore();
        const auto thread = ThreadOn(comms, VrellSerialNum::BusBlaster, c.words);
        if (!c.setUp) {
            ExpectNullUnits(*thread, *comms);
            EXPECT_EQ(StatusReads(*comms), c.statusReads);
            continue;
        }
        const targets::mips::config& config = thread->Configuration();
        EXPECT_TRUE(thread->HardwareBreakpointsSetUp());
        EXPECT_EQ(StatusReads(*comms), c.statusReads);
        EXPECT_EQ(thread->BreakpointUnitCount(kCodeUnit), c.codeComparators);
        EXPECT_EQ(thread->BreakpointUnitCount(kDataUnit), c.dataComparators);
        EXPECT_EQ(thread->GetBreakpointSupportFlags(1), c.codeFlags);
        EXPECT_EQ(thread->GetBreakpointSupportFlags(2), c.dataFlags);
        EXPECT_TRUE(config.breakpoint_features_known());
        EXPECT_EQ(config.breakpoint_range_support(), c.rangeMasks);
        EXPECT_EQ(config.breakpoint_guest_support(), 0u);
        if (!c.statusReads.empty()) {
            // What the core answered is the configuration's from now on.
            EXPECT_EQ(config.ibs, CountOf(2));
            EXPECT_EQ(config.dbs, CountOf(2));
            EXPECT_EQ(config.cbtc, kAllComplexFeatures);
        }
        // A unit the core has is a real one even with no comparators; one it lacks stays null.
        EXPECT_EQ(thread->GetCodeBreakpointUnit()->GetUnitType() != kNoUnit,
                  config.has_instruction_breakpoints());
        EXPECT_EQ(thread->GetDataBreakpointUnit()->GetUnitType() != kNoUnit,
                  config.has_data_breakpoints());
        // Done once: later connections leave the units and the status words alone.
        const std::shared_ptr<mipshwbreak> code = thread->GetCodeBreakpointUnit();
        comms->ClearCalls();
        {
            ThreadConnection later(*thread, false);
            ASSERT_TRUE(later.MadeConnection());
        }
        EXPECT_EQ(thread->GetCodeBreakpointUnit(), code);
        EXPECT_TRUE(StatusReads(*comms).empty());
    }
}

// A thread under a parent (a thread context of the core) never sets up comparators of its own.
TEST(MipsHardwareBreakpointSetUp, AThreadUnderAParentKeepsTheNullUnits) {
    const auto comms = ModelCore();
    const auto parent = ThreadOn(comms, VrellSerialNum::BusBlaster, core_words());
    ASSERT_TRUE(parent->HardwareBreakpointsSetUp());
    comms->registers[reg::ejtag_ibc0] = Word(kCodeRange | kBe);
    comms->registers[reg::ejtag_dbc0] = Word(kDataRange | kBe);
    STPID childId = CoreOn(VrellSerialNum::BusBlaster);
    childId.softwareThread = 3;
    CThreadMIPS32 child(childId, comms, EntryOf(core_words()), nullptr, parent.get());
    // The child shares its parent's configuration, which the parent has told its masks.
    ASSERT_TRUE(child.Configuration().breakpoint_features_known());
    EXPECT_FALSE(child.HardwareBreakpointsSetUp());
    for (const auto& made : {child.GetCodeBreakpointUnit(), child.GetDataBreakpointUnit()}) {
        EXPECT_EQ(made->GetUnitType(), kNoUnit);
        EXPECT_EQ(made->Allocate(-1, false), -1);
    }
    EXPECT_EQ(child.BreakpointUnitCount(kCodeUnit), 0);
    EXPECT_EQ(comms->registers[reg::ejtag_ibc0], Word(kCodeRange | kBe));
}

// A failed status read is logged and leaves the null units and the status words unknown; the set-up
// runs again at the next connection, and once it has succeeded it is never run again.
TEST(MipsHardwareBreakpointSetUp, AFailedStatusReadIsLoggedAndTheNextConnectionTriesAgain) {
    const auto comms = ModelCore();
    comms->Fail("ReadRegisters");
    core_words words;
    words.ibs = words.dbs = words.cbtc = kUnknown;
    const auto thread = ThreadOn(comms, VrellSerialNum::Quillbox, words);
    EXPECT_FALSE(thread->HardwareBreakpointsSetUp());
    {
        ThreadConnection again(*thread, false);
        ASSERT_TRUE(again.MadeConnection());
    }
    ExpectNullUnits(*thread, *comms);
    EXPECT_EQ(thread->Configuration().ibs, kUnknown);
    ASSERT_EQ(thread->log.lines.size(), 1u);
    EXPECT_EQ(thread->log.lines[0].first, zel::log_level::info);
    EXPECT_EQ(thread->log.lines[0].second,
              "Failed to initialise hardware breakpoint information: ReadRegisters refused");

    comms->Heal("ReadRegisters");
    comms->ClearCalls();
    {
        ThreadConnection healed(*thread, false);
        ASSERT_TRUE(healed.MadeConnection());
    }
    EXPECT_TRUE(thread->HardwareBreakpointsSetUp());
    EXPECT_EQ(StatusReads(*comms), std::vector<std::string>{"ReadRegisters 722 813 927"});
    EXPECT_EQ(thread->BreakpointUnitCount(kCodeUnit), 2);
    EXPECT_EQ(thread->BreakpointUnitCount(kDataUnit), 2);
    EXPECT_EQ(thread->log.lines.size(), 1u);
}

// The status words of a running core are not read (the read would stop it): the set-up waits for
// a connection at which the core has stopped.
TEST(MipsHardwareBreakpointSetUp, ARunningCoresStatusIsReadOnceItHasStopped) {
    constexpr std::uint32_t kRunning = 9;
    constexpr std::uint32_t kHalted = 2;
    const auto comms = ModelCore();
    comms->status = kRunning;
    core_words words;
    words.ibs = words.dbs = words.cbtc = kUnknown;
    const auto thread = ThreadOn(comms, VrellSerialNum::BusBlaster, words);
    {
        ThreadConnection again(*thread, false);
        ASSERT_TRUE(again.MadeConnection());
    }
    ExpectNullUnits(*thread, *comms);
    EXPECT_TRUE(StatusReads(*comms).empty());
    EXPECT_TRUE(thread->log.lines.empty());

    comms->status = kHalted;
    {
        ThreadConnection stopped(*thread, false);
        ASSERT_TRUE(stopped.MadeConnection());
    }
    EXPECT_TRUE(thread->HardwareBreakpointsSetUp());
    EXPECT_EQ(StatusReads(*comms), std::vector<std::string>{"ReadRegisters 722 813 927"});
    EXPECT_EQ(thread->BreakpointUnitCount(kCodeUnit), 2);

    // Status words already known need no read: a running core is set up at once.
    const auto known = ModelCore();
    known->status = kRunning;
    EXPECT_TRUE(
        ThreadOn(known, VrellSerialNum::BusBlaster, core_words())->HardwareBreakpointsSetUp());
    EXPECT_TRUE(StatusReads(*known).empty());
}

// Hardware requests made while the set-up waits (a running core whose status words are unknown,
// or a status read that failed) are neither refused as if the core had no comparators nor made
// over the null units: each is kept, marked for enabling, with the reason, and claims a comparator
// of the units the set-up installs when it is enabled again (as the re-install that follows the
// set-up does). The comparator is programmed on the core, its hit is the breakpoint's, and it is
// disabled and offered again when the breakpoint goes.
TEST(MipsHardwareBreakpointSetUp, RequestsMadeWhileTheSetUpWaitsClaimComparatorsOnceItIsDone) {
    constexpr std::uint32_t kRunning = 9;
    constexpr std::uint32_t kHalted = 2;
    constexpr int kHardwareBreak = 11;
    const struct {
        const char* name;
        bool running;
        const char* failing;
    } waits[] = {
        {"a running core", true, nullptr},
        {"a failed status read", false, "ReadRegisters"},
    };
    const struct {
        std::int32_t type;
        std::uint64_t address;
        IDXMIPS addressRegister;
        IDXMIPS control;
        IDXMIPS hits;
    } requests[] = {
        {breakpoint_types::kCode, 0x80000300, reg::ejtag_iba0, reg::ejtag_ibc0, reg::ejtag_ibs},
        {breakpoint_types::kWatchAccess, 0x80001000, reg::ejtag_dba0, reg::ejtag_dbc0,
         reg::ejtag_dbs},
    };
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.name);
        const auto comms = ModelCore();
        comms->status = wait.running ? kRunning : kHalted;
        if (wait.failing != nullptr) {
            comms->Fail(wait.failing);
        }
        core_words words;
        words.ibs = words.dbs = words.cbtc = kUnknown;
        const auto thread = ThreadOn(comms, VrellSerialNum::BusBlaster, words);
        ASSERT_FALSE(thread->HardwareBreakpointsSetUp());
        ASSERT_TRUE(thread->HardwareBreakpointsPending());

        std::vector<std::shared_ptr<CBreakpoint>> kept;
        for (const auto& r : requests) {
            EXPECT_TRUE(thread->SupportsBreakpointKind(static_cast<std::uint32_t>(r.type), 2, 3));
            CBreakpointRequest request(r.type);
            request.address.value = r.address;
            request.mechanism = 2;
            request.creation_kind = 3;
            std::shared_ptr<CBreakpoint> made;
            ASSERT_TRUE(thread->CreateBreakpoint(made, request)) << r.type;
            EXPECT_FALSE(made->IsActive());
            EXPECT_TRUE(made->IsMarkedForEnabling());
            EXPECT_EQ(made->GetLastError(), BreakpointMips::kAwaitingComparators);
            kept.push_back(made);
        }
        // Nothing reached the comparators.
        EXPECT_EQ(comms->registers.count(reg::ejtag_iba0), 0u);
        EXPECT_EQ(comms->registers.count(reg::ejtag_dba0), 0u);

        comms->status = kHalted;
        comms->Heal("ReadRegisters");
        {
            ThreadConnection later(*thread, false);
            ASSERT_TRUE(later.MadeConnection());
        }
        ASSERT_TRUE(thread->HardwareBreakpointsSetUp());
        EXPECT_FALSE(thread->HardwareBreakpointsPending());
        // The comparator each kind's unit offers a plain request (the range-capable first one
        // is kept for ranges).
        const std::shared_ptr<mipshwbreak> units[] = {thread->GetCodeBreakpointUnit(),
                                                      thread->GetDataBreakpointUnit()};
        std::vector<std::int32_t> offered;
        for (const auto& unit : units) {
            offered.push_back(unit->Allocate(-1, false));
            ASSERT_GE(offered.back(), 0);
        }
        for (std::size_t n = 0; n < kept.size(); ++n) {
            const auto& r = requests[n];
            SCOPED_TRACE(r.type);
            const auto comparator = static_cast<IDXMIPS>(offered[n]);
            auto* hardware = dynamic_cast<BreakpointMips*>(kept[n].get());
            ASSERT_NE(hardware, nullptr);
            ASSERT_TRUE(kept[n]->Enable(*thread));
            EXPECT_TRUE(kept[n]->IsActive());
            EXPECT_EQ(kept[n]->GetLastError(), "");
            EXPECT_EQ(hardware->triggerIndex(), offered[n]);
            EXPECT_EQ(comms->registers[r.addressRegister + comparator].to_uint64(), r.address);
            EXPECT_EQ(comms->registers[r.control + comparator].to_uint64() & kBe, kBe);
            // Taken: the unit offers another comparator now.
            EXPECT_NE(units[n]->Allocate(-1, false), offered[n]);
            // The core says the comparator hit.
            comms->registers[r.hits] =
                Word(comms->registers[r.hits].to_uint64() | (1u << comparator));
            thread->DebugRegisters().invalidate_all();
            EXPECT_TRUE(kept[n]->WasHit(*thread, kHardwareBreak));
        }
        kept.clear();
        for (std::size_t n = 0; n < std::size(requests); ++n) {
            const auto comparator = static_cast<IDXMIPS>(offered[n]);
            EXPECT_EQ(comms->registers[requests[n].control + comparator].to_uint64() & kBe, 0u);
            EXPECT_EQ(units[n]->Allocate(-1, false), offered[n]);
        }
    }
}

// Bit 15 of IBS and DBS: the core's comparators are shared by its hardware threads.
constexpr std::uint32_t kSharedComparators = 1u << 15;

// Two hardware threads of one core, made by a target as the target makes them for a scan.
struct two_thread_core {
    explicit two_thread_core(bool shared) : comms(ModelCore()) {
        thread_models::RegisterMipsModels();
        ConnectedCore core;
        core.probe = VrellSerialNum(VrellSerialNum::BusBlaster, "00077");
        core.socIndex = 0;
        core.index = 0;
        core_words words;
        words.ibs = words.dbs = CountOf(2) | (shared ? kSharedComparators : 0);
        for (std::uint32_t n : {0u, 1u}) {
            ProcessorEntry entry = EntryOf(words);
            entry.socIndex = 0;
            entry.coreIndex = 0;
            entry.index = n;
            core.processors.push_back(entry);
        }
        target = std::make_unique<CGenericTarget>(STPIDCore(core.probe, 0, 0), core, comms,
                                                  &settings, logger);
    }
    CThreadMIPS& Thread(std::size_t n) { return dynamic_cast<CThreadMIPS&>(*target->GetThread(n)); }

    boost::shared_ptr<xq_test::mips_block_comms> comms;
    FileServerSettings settings;
    xqtiny_test::RecordingLogger logger;
    std::unique_ptr<CGenericTarget> target;
};

std::shared_ptr<CBreakpoint> CodeBreakpointOn(CThreadMIPS& thread, std::uint64_t address) {
    CBreakpointRequest request(breakpoint_types::kCode);
    request.address.value = address;
    request.mechanism = 2;
    request.creation_kind = 3;
    std::shared_ptr<CBreakpoint> made;
    thread.CreateBreakpoint(made, request);
    return made;
}

std::int32_t ComparatorOf(const std::shared_ptr<CBreakpoint>& breakpoint) {
    return dynamic_cast<BreakpointMips&>(*breakpoint).triggerIndex();
}

// Where the core shares its comparators, its two threads hold one model of each kind: the
// comparator one thread's breakpoint took is not offered to the other, the core's two are all
// there is between them, and one freed by either is offered to both. Where it does not, each
// thread has models of its own. The shared models go once, with the threads.
TEST(MipsHardwareBreakpointSetUp, TheThreadsOfACoreHoldItsSharedComparatorsTogether) {
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "not shared");
        two_thread_core core(shared);
        CThreadMIPS& first = core.Thread(0);
        CThreadMIPS& second = core.Thread(1);
        ASSERT_TRUE(first.HardwareBreakpointsSetUp());
        ASSERT_TRUE(second.HardwareBreakpointsSetUp());
        EXPECT_EQ(first.GetCodeBreakpointUnit() == second.GetCodeBreakpointUnit(), shared);
        EXPECT_EQ(first.GetDataBreakpointUnit() == second.GetDataBreakpointUnit(), shared);
        EXPECT_EQ(second.BreakpointUnitCount(kCodeUnit), 2);
        if (!shared) {
            continue;
        }
        std::weak_ptr<mipshwbreak> model = first.GetCodeBreakpointUnit();

        std::shared_ptr<CBreakpoint> one = CodeBreakpointOn(first, 0x80000300);
        ASSERT_NE(one, nullptr);
        const auto taken = static_cast<IDXMIPS>(ComparatorOf(one));
        EXPECT_EQ(core.comms->registers[reg::ejtag_iba0 + taken].to_uint64(), 0x80000300u);
        EXPECT_NE(second.GetCodeBreakpointUnit()->Allocate(-1, false), ComparatorOf(one));
        std::shared_ptr<CBreakpoint> other = CodeBreakpointOn(second, 0x80000400);
        ASSERT_NE(other, nullptr);
        const auto next = static_cast<IDXMIPS>(ComparatorOf(other));
        EXPECT_NE(next, taken);
        EXPECT_EQ(core.comms->registers[reg::ejtag_iba0 + next].to_uint64(), 0x80000400u);
        EXPECT_EQ(core.comms->registers[reg::ejtag_iba0 + taken].to_uint64(), 0x80000300u);
        // Both comparators are taken, whichever thread asks.
        EXPECT_EQ(CodeBreakpointOn(first, 0x80000500), nullptr);
        EXPECT_EQ(CodeBreakpointOn(second, 0x80000500), nullptr);

        // Freed by its thread, the first comparator is offered to the other thread.
        one.reset();
        EXPECT_EQ(core.comms->registers[reg::ejtag_ibc0 + taken].to_uint64() & kBe, 0u);
        EXPECT_EQ(core.comms->registers[reg::ejtag_ibc0 + next].to_uint64() & kBe, kBe);
        std::shared_ptr<CBreakpoint> again = CodeBreakpointOn(second, 0x80000600);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(static_cast<IDXMIPS>(ComparatorOf(again)), taken);
        EXPECT_EQ(core.comms->registers[reg::ejtag_iba0 + taken].to_uint64(), 0x80000600u);
        again.reset();
        other.reset();
        core.target.reset();
        EXPECT_TRUE(model.expired());
    }
}

} // namespace
