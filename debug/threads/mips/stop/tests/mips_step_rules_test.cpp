/*
 * Checks the step rules in two ways: against objdump's reading of code built by the GNU tools, and
 * against tables written by hand. The builds are listed once; StepOracleAttributes turns a listing
 * line into the attribute word it should have, and ForEachStepBuild runs a check over the builds
 * with a decoder of their text. StepBuilds and StepListings are paired by index, so they must keep
 * the same order. The table tests set up registers and failures in a model host and then look at
 * the results, writes and access log.
 */
#include "debug/threads/mips/stop/mips_step_rules.h"

#include "debug/threads/mips/stop/tests/support/mips_branch_decoder.h"
#include "debug/threads/mips/stop/tests/support/mips_objdump_listing.h"
#include "debug/threads/mips/stop/tests/support/mips_stop_host_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using mips_stop::kControlTransfer;
using mips_stop::kHasDelaySlot;
using mips_stop::MipsCoreTraits;
using mips_stop_test::mips_branch_decoder;
using mips_stop_test::mips_listing;
using mips_stop_test::mips_stop_host_model;

// The DBD bit, the top bit of the 32-bit Debug register. The row with 0x7FFFFFFF below sets the
// other 31 bits and must still count as clear.
constexpr std::uint64_t kStepDbd = 0x80000000u;

// A big-endian core without MT.
MipsCoreTraits StepCore(bool release6, bool nanoMips = false) {
    // The braces fill release6, nanoMips, hasMt and bigEndian in that order, so a reordered
    // MipsCoreTraits would silently change the core under test.
    return MipsCoreTraits{release6, nanoMips, false, true};
}

// What objdump's mnemonics say of a transfer: its kind and whether a delay slot follows it.
struct StepOracleClass {
    std::uint32_t kind;
    bool delaySlot;
};

// Built on first use. A branch mnemonic missing here counts as no transfer, so a new branch in the
// sources needs an entry, or the comparison with the decoder fails. Returns are not listed,
// because jr is a return or a plain branch depending on its register.
const std::map<std::string, StepOracleClass>& StepOracleMnemonics() {
    using namespace mips_stop;
    static const std::map<std::string, StepOracleClass> classes = [] {
        std::map<std::string, StepOracleClass> table;
        for (const char* name :
             {"b",    "beq",   "bne",   "beqz",  "bnez",   "blez",   "bgtz",   "bltz",  "bgez",
              "beql", "bnel",  "beqzl", "bnezl", "blezl",  "bgtzl",  "bltzl",  "bgezl", "j",
              "jr",   "jr.hb", "bc1f",  "bc1t",  "bc1eqz", "bc1nez", "bc2eqz", "bc2nez"}) {
            table[name] = {kTransferBranch, true};
        }
        for (const char* name :
             {"bal", "jal", "jalr", "jalr.hb", "bltzal", "bgezal", "bltzall", "bgezall"}) {
            table[name] = {kTransferCall, true};
        }
        // Compact branches: nothing after them is a delay slot, which is what the slot tests below
        // tell apart.
        for (const char* name :
             {"bc", "beqc", "bnec", "bovc", "bnvc", "blezc", "bgezc", "bgtzc", "bltzc", "bgec",
              "bltc", "bgeuc", "bltuc", "beqzc", "bnezc", "jic", "jrc"}) {
            table[name] = {kTransferBranch, false};
        }
        for (const char* name : {"balc", "beqzalc", "bnezalc", "blezalc", "bgezalc", "bgtzalc",
                                 "bltzalc", "jialc", "jalrc"}) {
            table[name] = {kTransferCall, false};
        }
        for (const char* name : {"eret", "eretnc", "deret"}) {
            table[name] = {kTransferExceptionReturn, false};
        }
        return table;
    }();
    return classes;
}

// The oracle's attribute word of a listing line: 0 for an instruction that transfers nothing.
std::uint32_t StepOracleAttributes(const mips_stop_test::objdump_line& line) {
    const auto found = StepOracleMnemonics().find(line.mnemonic);
    if (found == StepOracleMnemonics().end()) {
        return 0;
    }
    std::uint32_t kind = found->second.kind;
    // Compares the whole operand text, so ra has to be the sole operand.
    const bool viaRa = line.operands == "ra";
    // Just the plain jumps turn into returns; a jalr through ra stays a call.
    if ((line.mnemonic == "jr" || line.mnemonic == "jr.hb" || line.mnemonic == "jrc") && viaRa) {
        kind = mips_stop::kTransferReturn;
    }
    // For example, beq gives 0x20000 + 0x10000 + 1 = 0x30001, jr ra gives 0x30004 and balc gives
    // 0x20002.
    return kControlTransfer | (found->second.delaySlot ? kHasDelaySlot : 0) | kind;
}

// Every branch class the decoder knows, forwards and backwards, as the assembler spells them:
// the forms of every core, then those before release 6 and those of release 6.
const char* const kStepSourceHead = R"(
    .set noreorder
    .text
    .globl start
back:
    nop
start:
    beq $4, $5, fwd
    nop
    bne $4, $5, back
    nop
    b fwd
    nop
    beqz $4, back
    nop
    blez $4, fwd
    nop
    bgtz $4, back
    nop
    bltz $4, fwd
    nop
    bgez $4, back
    nop
    bal fwd
    nop
    j fwd
    nop
    jal back
    nop
    jr $31
    nop
    jr $4
    nop
    jalr $25
    nop
)";

// Includes the branch-likely forms and bc1f and bc1t, which release 6 no longer has, so this part
// goes with the mips32r2 builds. The head sets noreorder: the assembler fills no delay slots, and
// the nop written after a branch is its slot.
const char* const kStepClassicTail = R"(
    bnez $4, fwd
    nop
    bltzal $4, fwd
    nop
    bgezal $4, back
    nop
    beql $4, $5, fwd
    nop
    bnel $4, $5, back
    nop
    blezl $4, fwd
    nop
    bgtzl $4, fwd
    nop
    bltzl $4, back
    nop
    bgezl $4, fwd
    nop
    bltzall $4, fwd
    nop
    bgezall $4, back
    nop
    jalr.hb $25
    nop
    jr.hb $31
    nop
    bc1f fwd
    nop
    bc1t back
    nop
)";

// The two bc1 branches still have a delay slot and so a nop; the compact ones after them do not.
// The text is decoded and not run, so compact branches may stand back to back.
const char* const kStepRelease6Tail = R"(
    bc1eqz $f2, fwd
    nop
    bc1nez $f2, back
    nop
    beqc $4, $5, fwd
    bnec $4, $5, back
    bovc $5, $4, fwd
    bnvc $5, $4, back
    beqzalc $4, fwd
    bnezalc $4, back
    blezalc $4, fwd
    bgezalc $4, back
    bgtzalc $4, fwd
    bltzalc $4, back
    blezc $4, fwd
    bgezc $4, back
    bgtzc $4, fwd
    bltzc $4, back
    bgec $4, $5, fwd
    bltc $4, $5, back
    bgeuc $4, $5, fwd
    bltuc $4, $5, back
    beqzc $4, fwd
    bnezc $4, back
    jic $4, 8
    jialc $4, 8
    jrc $31
    jalrc $25
    bc back
    balc fwd
)";

// Supplies the label for the forward branches, so it has to come last. The addiu and the sdbbp are
// there as instructions whose attribute word must be 0.
const char* const kStepSourceFoot = R"(
    eret
    deret
    addiu $4, $4, 1
    sdbbp 1
fwd:
    nop
)";

// The tail branches back to a label in the head and forward to one in the foot, so it only
// assembles between the two.
const std::string kStepClassicSource =
    std::string(kStepSourceHead) + kStepClassicTail + kStepSourceFoot;
const std::string kStepRelease6Source =
    std::string(kStepSourceHead) + kStepRelease6Tail + kStepSourceFoot;

// Compiled code adds the compiler's own choice of branches to the spelled-out ones. The builds
// pass -fno-inline, which keeps g and f from being inlined into their callers.
const char* const kStepCSource = R"(
int g(int x) { return x * 3 + 1; }
int f(int n, int* p) {
    int s = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] > 3) s += g(p[i] + s); else s -= p[i];
    }
    return s;
}
int h(int a, int b) {
    switch (a) {
    case 0: return b;
    case 1: return b + 1;
    case 2: return g(b);
    case 5: return -b;
    default: return a == b ? f(a, &b) : 0;
    }
}
)";

struct StepBuild {
    const char* name;
    std::string source;
    std::vector<std::string> flags;
    // Has to agree with -EB or -EL in the flags, as the decoder is set up from this field and not
    // from the flags.
    bool bigEndian;
    // Has to agree with -march in the flags; it selects the decoder's encodings and the core
    // traits of the checks.
    bool release6;
};

// Index 2 has to stay the big-endian release 6 assembly source, because the PC test takes its
// addresses from that build. The byte order flag stays last in the flags, since the failure trace
// prints the last one.
const std::vector<StepBuild>& StepBuilds() {
    static const std::vector<StepBuild> builds = {
        {"classic.s", kStepClassicSource, {"-march=mips32r2", "-EB"}, true, false},
        {"classic.s", kStepClassicSource, {"-march=mips32r2", "-EL"}, false, false},
        {"release6.s", kStepRelease6Source, {"-march=mips32r6", "-EB"}, true, true},
        {"release6.s", kStepRelease6Source, {"-march=mips32r6", "-EL"}, false, true},
        {"code.c", kStepCSource, {"-O2", "-fno-inline", "-march=mips32r2", "-EB"}, true, false},
        {"code.c",
         kStepCSource,
         {"-O2", "-fno-inline", "-march=mips32r6", "-mcompact-branches=always", "-EL"},
         false,
         true},
        {"code.c",
         kStepCSource,
         {"-O2", "-fno-inline", "-march=mips32r6", "-mcompact-branches=never", "-EB"},
         true,
         true},
    };
    return builds;
}

// The listings of the builds, made once for the whole program.
const std::vector<mips_listing>& StepListings() {
    // The tools run on first use and not again for later tests. Walking StepBuilds in order is
    // what makes equal indexes belong together.
    static const std::vector<mips_listing> listings = [] {
        std::vector<mips_listing> made;
        for (const StepBuild& build : StepBuilds()) {
            made.push_back(mips_stop_test::BuildMipsListing(build.name, build.source, build.flags));
        }
        return made;
    }();
    return listings;
}

// The 32-bit kind counts: a stop address without a kind matches no breakpoint, and a slot address
// wraps at 32 bits.
TargetAddress StepAddress(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// Runs check over every build with a decoder of its code, the build named in the failures.
void ForEachStepBuild(
    const std::function<void(const StepBuild&, const mips_listing&, mips_branch_decoder&)>& check) {
    for (std::size_t b = 0; b < StepBuilds().size(); ++b) {
        const StepBuild& build = StepBuilds()[b];
        const mips_listing& listing = StepListings()[b];
        // Builds of one source share a name, so the last flag and the release tell them apart, as
        // in "code.c -EB" and "code.c -EB r6". The trace lives until the check returns and so
        // covers its failures.
        SCOPED_TRACE(testing::Message()
                     << build.name << " " << build.flags.back() << (build.release6 ? " r6" : ""));
        mips_branch_decoder decoder(listing.text, listing.base, build.bigEndian, build.release6);
        check(build, listing, decoder);
    }
}

// The decoder reads what the oracle reads: every instruction of real code gets objdump's transfer
// kind, delay slot and target.
TEST(MipsStepRules, BranchDecodesAgreeWithObjdump) {
    ForEachStepBuild(
        [](const StepBuild&, const mips_listing& listing, mips_branch_decoder& decoder) {
            // Counted so that a listing with hardly any branches cannot pass unnoticed.
            std::size_t transfers = 0;
            ASSERT_FALSE(listing.lines.empty());
            for (const mips_stop_test::objdump_line& line : listing.lines) {
                SCOPED_TRACE(testing::Message() << std::hex << line.address << " " << line.mnemonic
                                                << " " << line.operands);
                mips_stop::MipsDecodedInstruction decoded;
                // A failed assertion returns from the lambda and not from the test, so the other
                // builds are still checked.
                ASSERT_TRUE(decoder.Decode(StepAddress(line.address), decoded));
                // The builds use no compressed instruction set, so 4 bytes hold for their nops as
                // well as for their branches.
                EXPECT_EQ(decoded.size, 4u);
                EXPECT_EQ(decoded.attributes, StepOracleAttributes(line));
                if (decoded.attributes != 0) {
                    ++transfers;
                    // Where objdump names no target, as for a jump through a register, the decoder
                    // has to give an empty list and not a guess.
                    if (line.target) {
                        // One target even for a conditional branch: the address of the next
                        // instruction is not part of the list.
                        ASSERT_EQ(decoded.targets.size(), 1u);
                        EXPECT_EQ(decoded.targets[0], StepAddress(*line.target));
                    } else {
                        EXPECT_TRUE(decoded.targets.empty());
                    }
                }
            }
            EXPECT_GE(transfers, 8u);
        });
}

// A stop belongs to a breakpoint at its own address and, for branches with a delay slot, to the
// one on the branch before the slot; on release 6 also to a compact branch whose slot the core
// reports. The slot address and the step target come from the real code.
TEST(MipsStepRules, DelaySlotsBreakpointsAndStepTargetsOfRealCode) {
    ForEachStepBuild([](const StepBuild& build, const mips_listing& listing,
                        mips_branch_decoder& decoder) {
        for (bool dbd : {false, true}) {
            mips_stop_host_model host;
            host.registers[mips_stop::kRegisterDebug] = dbd ? kStepDbd : 0;
            // DEPC with bit 0 clear meets the second half of the slot test, so DBD alone decides
            // for a compact branch in this loop.
            host.registers[mips_stop::kRegisterDepc] = 0;
            const MipsCoreTraits core = StepCore(build.release6);
            for (const mips_stop_test::objdump_line& line : listing.lines) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << line.address << " " << line.mnemonic << " dbd " << dbd);
                const std::uint32_t oracle = StepOracleAttributes(line);
                const bool delay = (oracle & kHasDelaySlot) != 0;
                // The condition looks at control transfers without a delay slot, so eret and deret
                // count here just like compact branches.
                const bool compactSlot =
                    build.release6 && dbd && oracle != 0 && (oracle & kHasDelaySlot) == 0;
                const TargetAddress at = StepAddress(line.address);
                const TargetAddress next = StepAddress(line.address + 4);

                // A marker address: when the call returns false, the caller's value has to
                // survive.
                TargetAddress slot(0x1234, TargetAddress::kind_32);
                EXPECT_EQ(mips_stop::GetDelaySlotAddress(at, slot, false, core, decoder, host),
                          delay);
                EXPECT_EQ(slot, delay ? next : StepAddress(0x1234));
                // Put back because the first call may have stored the next address already, which
                // would hide a missing write by the second.
                slot = StepAddress(0x1234);
                // With true as the third argument the Debug register is taken into account, so a
                // compact branch can get a slot here but not in the call above.
                EXPECT_EQ(mips_stop::GetDelaySlotAddress(at, slot, true, core, decoder, host),
                          delay || compactSlot);
                EXPECT_EQ(slot, delay || compactSlot ? next : StepAddress(0x1234));

                // Starts true so that the direct match has to clear it.
                bool viaSlot = true;
                EXPECT_TRUE(
                    mips_stop::MatchesBreakpointAddress(at, at, viaSlot, core, decoder, host));
                EXPECT_FALSE(viaSlot);
                // With the breakpoint at 0x1000, a stop at 0x1004 matches if the instruction at
                // 0x1000 has a delay slot or counts as a compact branch stopped in its slot.
                EXPECT_EQ(
                    mips_stop::MatchesBreakpointAddress(next, at, viaSlot, core, decoder, host),
                    delay || compactSlot);
                EXPECT_EQ(viaSlot, delay || compactSlot);
                // The slot is one instruction long, so two instructions on nothing matches,
                // whatever the branch and DBD are.
                EXPECT_FALSE(mips_stop::MatchesBreakpointAddress(StepAddress(line.address + 8), at,
                                                                 viaSlot, core, decoder, host));

                // A step into the instruction goes where objdump says it goes.
                mips_stop::MipsDecodedInstruction decoded;
                ASSERT_TRUE(decoder.Decode(at, decoded));
                TargetAddress target(0x99, TargetAddress::kind_32);
                std::uint8_t requestFlag = 7;
                bool outFlag = true;
                // Kind 10 takes the decoded target as it is and leaves both flags alone. The
                // targets are passed as a single group, and the empty last argument means that no
                // address is held back as one of the OS.
                EXPECT_TRUE(mips_stop::PlanStepTargets(decoded.attributes, {decoded.targets}, 10,
                                                       requestFlag, target, outFlag, {}));
                // A jump through a register has an empty group, so the marker 0x99 stays although
                // the call returns true.
                EXPECT_EQ(target, oracle != 0 && line.target ? StepAddress(*line.target)
                                                             : StepAddress(0x99));
                EXPECT_EQ(requestFlag, 7);
                EXPECT_TRUE(outFlag);
            }
        }
    });
}

// The PC moves past a compact branch only when the core says it stopped in the branch's slot.
TEST(MipsStepRules, PcMovesPastACompactBranchOnlyForAStopInItsSlot) {
    const mips_listing& listing = StepListings()[2];
    // Guards the fixed index above: a reordered build table ends the test here instead of failing
    // the rows in ways that are hard to read.
    ASSERT_TRUE(StepBuilds()[2].release6);
    std::uint32_t compact = 0;
    std::uint32_t delayed = 0;
    for (const mips_stop_test::objdump_line& line : listing.lines) {
        const std::uint32_t oracle = StepOracleAttributes(line);
        // Zero means not found yet, so the first match of each sort is kept. In this source they
        // are the beqc after the two bc1 branches and the beq at the start.
        if (compact == 0 && oracle != 0 && (oracle & kHasDelaySlot) == 0) {
            compact = line.address;
        }
        if (delayed == 0 && (oracle & kHasDelaySlot) != 0) {
            delayed = line.address;
        }
    }
    ASSERT_NE(compact, 0u);
    ASSERT_NE(delayed, 0u);
    struct Case {
        bool release6;
        std::uint32_t pc;
        std::uint64_t debug;
        std::uint64_t depc;
        bool decodes;
        bool moves;
    };
    // The first two rows move the PC; the other bits of Debug, and bit 1 of DEPC, make no
    // difference. Each later row breaks one condition: DEPC bit 0 clear, DBD set, a release 6
    // core, a compact branch, a decode that succeeds.
    const Case cases[] = {
        {true, compact, kStepDbd, 0, true, true},
        {true, compact, kStepDbd | 0x1234, 2, true, true},
        {true, compact, kStepDbd, 1, true, false},
        {true, compact, 0, 0, true, false},
        {false, compact, kStepDbd, 0, true, false},
        {true, delayed, kStepDbd, 0, true, false},
        {true, compact, kStepDbd, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc << " r6 " << c.release6 << " debug "
                                        << c.debug << " depc " << c.depc);
        // Set up for build 2 in each row, so the row without release 6 changes the core traits
        // alone and the branch still decodes.
        mips_branch_decoder decoder(listing.text, listing.base, true, true);
        mips_stop::CNoMipsInstructionDecoder failing;
        mips_stop_host_model host;
        host.registers[mips_stop::kRegisterPc] = c.pc;
        host.registers[mips_stop::kRegisterDebug] = c.debug;
        host.registers[mips_stop::kRegisterDepc] = c.depc;
        // The cast gives both arms of the conditional the same base type, which it needs to yield
        // one reference.
        mips_stop::AdjustPcAfterStop(
            StepCore(c.release6),
            c.decodes ? static_cast<mips_stop::CMipsInstructionDecoder&>(decoder) : failing, host);
        EXPECT_EQ(host.registers[mips_stop::kRegisterPc], c.moves ? c.pc + 4u : c.pc);
        // A PC that stays must not be written at all, not even with its old value.
        EXPECT_EQ(host.writes.size(), c.moves ? 1u : 0u);
    }
}

// A decoder that gives one fixed decode everywhere.
class StepFixedDecoder : public mips_stop::CMipsInstructionDecoder {
public:
    explicit StepFixedDecoder(mips_stop::MipsDecodedInstruction decoded) : decoded_(decoded) {}
    bool Decode(const TargetAddress&, mips_stop::MipsDecodedInstruction& decoded) override {
        decoded = decoded_;
        return true;
    }

private:
    mips_stop::MipsDecodedInstruction decoded_;
};

// A decode that takes no bytes is no decode: nothing moves by 0 and no branch gets a slot at its
// own address.
TEST(MipsStepRules, ZeroSizeDecodesCountAsFailed) {
    mips_stop::MipsDecodedInstruction empty;
    empty.size = 0;
    // The first word would put a slot at the branch's own address, the second would move the PC by
    // 0, so the two cover both users of the decoded size.
    for (std::uint32_t attributes :
         {kControlTransfer | kHasDelaySlot | 1u, kControlTransfer | 1u}) {
        empty.attributes = attributes;
        StepFixedDecoder decoder(empty);
        mips_stop_host_model host;
        host.registers[mips_stop::kRegisterPc] = 0x80001000;
        // With DEPC 0 and a release 6 core, this makes the slot test hold for the compact word,
        // which leaves the size of 0 as the one reason not to move.
        host.registers[mips_stop::kRegisterDebug] = kStepDbd;
        host.registers[mips_stop::kRegisterDepc] = 0;
        TargetAddress slot;
        EXPECT_FALSE(mips_stop::GetDelaySlotAddress(StepAddress(0x80001000), slot, true,
                                                    StepCore(true), decoder, host));
        mips_stop::AdjustPcAfterStop(StepCore(true), decoder, host);
        // Looks at the writes and not at the PC, since a move by 0 would store the same value and
        // go unseen.
        EXPECT_TRUE(host.writes.empty());
    }
}

TEST(MipsStepRules, NanoMipsHasNoDelaySlots) {
    mips_stop::MipsDecodedInstruction branch;
    branch.size = 4;
    // The word claims a delay slot on purpose: the nanoMips trait has to win over the decoder's
    // attribute.
    branch.attributes = kControlTransfer | kHasDelaySlot | 1;
    StepFixedDecoder decoder(branch);
    mips_stop_host_model host;
    TargetAddress slot;
    const MipsCoreTraits nano = StepCore(true, true);
    EXPECT_FALSE(
        mips_stop::GetDelaySlotAddress(StepAddress(0x1000), slot, true, nano, decoder, host));
    bool viaSlot = true;
    EXPECT_FALSE(mips_stop::MatchesBreakpointAddress(StepAddress(0x1004), StepAddress(0x1000),
                                                     viaSlot, nano, decoder, host));
    // It was true before the call, so a mismatch has to clear it too.
    EXPECT_FALSE(viaSlot);
    // A stop address without an address kind matches nothing, not even itself.
    EXPECT_FALSE(mips_stop::MatchesBreakpointAddress(TargetAddress(), TargetAddress(), viaSlot,
                                                     StepCore(false), decoder, host));
    // The slot of a branch at the top of a 32-bit space wraps.
    EXPECT_TRUE(mips_stop::MatchesBreakpointAddress(StepAddress(0), StepAddress(0xFFFFFFFC),
                                                    viaSlot, StepCore(false), decoder, host));
    // 0xFFFFFFFC + 4 is 0 in 32 bits, so the stop at 0 counts as reached through the slot.
    EXPECT_TRUE(viaSlot);
}

// The slot test reads Debug, then DEPC only when DBD is set; faults fall back as the core allows.
TEST(MipsStepRules, CompactBranchSlotTestReadsDebugThenDepc) {
    const std::uint32_t compact = kControlTransfer | 1;
    const std::uint32_t delayed = compact | kHasDelaySlot;
    struct Case {
        const char* name;
        bool release6;
        std::uint32_t attributes;
        bool debugFails;
        std::uint64_t debug;
        bool depcFails;
        std::uint64_t depc;
        bool statusFails;
        // Asked for when DEPC cannot be read; its bit 0 then takes the place of DEPC's, so 0
        // accepts the slot and 1 refuses it.
        std::uint16_t statusDetail;
        bool holds;
        // The accesses, blank-separated.
        const char* log;
    };
    // An unreadable Debug counts as DBD clear. In "nothing readable" the status detail is 1 and
    // the slot still holds, because a failed inquiry leaves its words unused and bit 0 counts as
    // clear. The last three rows expect an empty log: release and attributes are settled before a
    // register is read.
    const Case cases[] = {
        {"slot", true, compact, false, kStepDbd, false, 0, false, 0, true, "r95 r96"},
        {"depc bit 0", true, compact, false, kStepDbd, false, 1, false, 0, false, "r95 r96"},
        {"dbd clear", true, compact, false, 0x7FFFFFFF, false, 0, false, 0, false, "r95"},
        {"debug unreadable", true, compact, true, 0, false, 0, false, 0, false, "r95"},
        {"depc from status", true, compact, false, kStepDbd, true, 0, false, 0, true,
         "r95 r96 status"},
        {"depc from compressed status", true, compact, false, kStepDbd, true, 0, false, 1, false,
         "r95 r96 status"},
        {"nothing readable", true, compact, false, kStepDbd, true, 0, true, 1, true,
         "r95 r96 status"},
        {"not release 6", false, compact, false, kStepDbd, false, 0, false, 0, false, ""},
        {"delay-slot branch", true, delayed, false, kStepDbd, false, 0, false, 0, false, ""},
        {"no transfer", true, 0x10, false, kStepDbd, false, 0, false, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mips_stop_host_model host;
        host.registers[mips_stop::kRegisterDebug] = c.debug;
        host.registers[mips_stop::kRegisterDepc] = c.depc;
        if (c.debugFails) {
            host.failing.insert(mips_stop::kRegisterDebug);
        }
        if (c.depcFails) {
            host.failing.insert(mips_stop::kRegisterDepc);
        }
        host.statusFails = c.statusFails;
        host.status = {1, c.statusDetail};
        EXPECT_EQ(mips_stop::InCompactBranchSlot(c.attributes, StepCore(c.release6), host),
                  c.holds);
        std::string accesses;
        for (const std::string& entry : host.log) {
            accesses += (accesses.empty() ? "" : " ") + entry;
        }
        EXPECT_EQ(accesses, c.log);
    }
}

// StopIsSoftwareStep has three ways to say yes: a bit in the flow word, a detail bit in a fresh
// status, and a stop in a compact branch's slot. The rows try them one by one.
TEST(MipsStepRules, SoftwareStepStops) {
    struct Case {
        std::uint32_t flow;
        bool release6;
        bool statusFails;
        mips_stop::MipsStatusWords status;
        std::uint64_t debug;
        bool softwareStep;
    };
    // Flow bit 0x8000 is enough even when the inquiry fails. Otherwise detail bit 0x0008 counts in
    // a status of class 1, alone or with others as in 0x0009, but not in class 0. With detail
    // 0x4000 the slot test decides: 0x20001 passes on release 6 with DBD set, while 0x30001 fails
    // because it has a delay slot.
    const Case cases[] = {
        {0x8000, false, true, {0, 0}, 0, true},
        {0x0000, false, false, {1, 0x0008}, 0, true},
        {0x0000, false, false, {1, 0x0009}, 0, true},
        {0x0000, false, false, {0, 0x0008}, 0, false},
        {0x0000, false, false, {1, 0x4000}, 0, false},
        {0x0000, false, true, {1, 0x0008}, 0, false},
        // A stop in a compact branch's slot on release 6.
        {0x20001, true, false, {1, 0x4000}, kStepDbd, true},
        {0x20001, false, false, {1, 0x4000}, kStepDbd, false},
        {0x30001, true, false, {1, 0x4000}, kStepDbd, false},
        {0x20001, true, false, {1, 0x4000}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.flow << " " << c.status.first << "/" << c.status.second);
        mips_stop_host_model host;
        host.statusFails = c.statusFails;
        host.status = c.status;
        host.registers[mips_stop::kRegisterDebug] = c.debug;
        // Bit 0 clear in all rows, so the slot rows differ by release, flow word and Debug alone.
        host.registers[mips_stop::kRegisterDepc] = 0;
        EXPECT_EQ(mips_stop::StopIsSoftwareStep(c.flow, StepCore(c.release6), host),
                  c.softwareStep);
    }
}

// A row gives PlanStepTargets a flow word, a request kind and target groups, then compares the
// result and the three values it may change. A false result means the kind is not planned at all;
// a call stepped over returns true but clears outFlag and leaves the target alone.
TEST(MipsStepRules, StepPlansByRequestKind) {
    const TargetAddress branchTarget = StepAddress(0x80000400);
    const TargetAddress kernelTarget = StepAddress(0x80000800);
    // An address that no group holds, so finding it afterwards proves that no target was stored.
    const TargetAddress untouched = StepAddress(0x99);
    struct Case {
        std::uint32_t flow;
        std::uint32_t kind;
        bool firstGroupEmpty;
        bool osInformation;
        TargetAddress firstTarget;
        bool result;
        // Becomes 1 for calls, returns and exception returns and 0 for plain branches under the
        // step-over and step-out kinds; the other kinds keep 7. For a call stepped over, kinds 12
        // and 15 keep it as well, while 19 and 23 clear it. In 0x28002 the bit 0x8000 lies outside
        // the transfer kind mask, so 0x28002 & 0x7FFF = 2 is still a call.
        std::uint8_t requestFlag;
        bool outFlag;
        TargetAddress target;
    };
    // requestFlag 7 and outFlag true are the values before the call.
    const Case cases[] = {
        // Kinds not planned here.
        {0x20001, 9, false, false, branchTarget, false, 7, false, untouched},
        {0x20001, 16, false, false, branchTarget, false, 7, false, untouched},
        {0x20001, 17, false, false, branchTarget, false, 7, false, untouched},
        {0x20001, 26, false, false, branchTarget, false, 7, false, untouched},
        // A step over a call lets the engine run to the return.
        {0x20002, 12, false, false, branchTarget, true, 7, false, untouched},
        {0x30002, 15, false, false, branchTarget, true, 7, false, untouched},
        {0x28002, 19, false, false, branchTarget, true, 0, false, untouched},
        {0x20002, 23, false, false, branchTarget, true, 0, false, untouched},
        // Step over and step-out kinds mark calls, returns and exception returns.
        {0x30001, 12, false, false, branchTarget, true, 0, true, branchTarget},
        {0x30004, 12, false, false, branchTarget, true, 1, true, branchTarget},
        {0x20008, 15, false, false, branchTarget, true, 1, true, branchTarget},
        {0x30004, 19, false, false, branchTarget, true, 1, true, branchTarget},
        {0x30001, 23, false, false, branchTarget, true, 0, true, branchTarget},
        {0x30002, 18, false, false, branchTarget, true, 1, true, branchTarget},
        {0x30004, 22, false, false, branchTarget, true, 1, true, branchTarget},
        {0x30001, 22, false, false, branchTarget, true, 0, true, branchTarget},
        // Without the transfer flag nothing is planned beyond the flag byte.
        {0x10000, 10, false, false, branchTarget, true, 7, true, untouched},
        {0x00002, 12, false, false, branchTarget, true, 1, true, untouched},
        {0x00004, 18, false, false, branchTarget, true, 1, true, untouched},
        // Other kinds take the target as it is.
        {0x30001, 10, false, false, branchTarget, true, 7, true, branchTarget},
        {0x30002, 11, false, false, branchTarget, true, 7, true, branchTarget},
        {0x20001, 25, false, false, branchTarget, true, 7, true, branchTarget},
        {0x20001, 13, true, false, branchTarget, true, 7, true, untouched},
        // A target in the OS address set is not planned.
        {0x30001, 10, false, true, kernelTarget, true, 7, true, untouched},
        {0x30001, 10, false, true, branchTarget, true, 7, true, branchTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flow << std::dec << " kind " << c.kind);
        mips_stop::MipsStepTargetGroups groups;
        groups.push_back(c.firstGroupEmpty ? std::vector<TargetAddress>{}
                                           : std::vector<TargetAddress>{c.firstTarget});
        // The second group must not be used: a target of 0x80000004 would show that an empty or
        // refused first group was passed over for this one.
        groups.push_back({StepAddress(0x80000004)});
        const std::set<TargetAddress> osAddresses{kernelTarget};
        // Stays empty for rows without OS information, and then no target is held back.
        mips_stop::MipsOsAddressTest os;
        if (c.osInformation) {
            // Holds osAddresses by reference, which is sound because the set lives until the end
            // of the row.
            os = [&osAddresses](const TargetAddress& a) { return osAddresses.count(a) != 0; };
        }
        std::uint8_t requestFlag = 7;
        bool outFlag = true;
        TargetAddress target = untouched;
        EXPECT_EQ(
            mips_stop::PlanStepTargets(c.flow, groups, c.kind, requestFlag, target, outFlag, os),
            c.result);
        EXPECT_EQ(requestFlag, c.requestFlag);
        EXPECT_EQ(outFlag, c.outFlag);
        EXPECT_EQ(target, c.target);
    }
}

TEST(MipsStepRules, StepMethodAndRegisterByteOrderFollowTheLinuxStub) {
    for (bool stub : {false, true}) {
        // This value and the next start as the opposite of what is expected, so a call that leaves
        // either one unwritten fails in both passes.
        bool defaultMethod = true;
        bool userChoice = stub;
        EXPECT_TRUE(mips_stop::GetStepMethod(stub, defaultMethod, userChoice));
        EXPECT_FALSE(defaultMethod);
        EXPECT_EQ(userChoice, !stub);
        EXPECT_EQ(mips_stop::RegistersInTargetByteOrder(stub), !stub);
    }
}

} // namespace
