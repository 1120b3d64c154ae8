// The Korva break instructions, their codes from the shared pool and the search for the owner of a
// break instruction. The expected words are the core SWITCH break words with their codes and the
// Vantle break unit in every word of the instruction replaced.

#include "debug/threads/korva/korva_breakpoints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korva_breakpoints;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first field tells Vantle code from core code and the second is the decoded instruction
// length, so this is a 4-byte core site.
const BreakSite kCore{false, 4};

// Lays the word out lowest byte first, as the target memory holds it: 0xAFFF0001 becomes 01 00 FF
// AF.
Bytes Word(std::uint32_t word) {
    return {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
            std::uint8_t(word >> 24)};
}

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

// The code sits in the low 16 bits under a fixed 0xAFFF, so codes 0 and 1 differ only in the first
// byte in memory.
TEST(KorvaBreakpoints, CoreBreakWordsCarryTheLowestFreeCode) {
    BreakCodePools pools;
    BreakInstruction first = GetSoftwareBreakInstruction(kCore, pools);
    BreakInstruction second = GetSoftwareBreakInstruction(kCore, pools);
    EXPECT_EQ(first.bytes, (Bytes{0x00, 0x00, 0xFF, 0xAF}));
    EXPECT_EQ(second.bytes, (Bytes{0x01, 0x00, 0xFF, 0xAF}));
    ASSERT_TRUE(first.reservation);
    EXPECT_EQ(*second.reservation, 1u);
    // The pool is the list's pool 0, with the codes 0 to 0xFFFE.
    ASSERT_EQ(pools.size(), 1u);
    ASSERT_TRUE(pools.at(0));
    EXPECT_EQ(pools.at(0)->first(), 0u);
    // The limit is exclusive: 0xFFFF is never reserved, which leaves that word free to mean a
    // break without a code.
    EXPECT_EQ(pools.at(0)->limit(), 0xFFFFu);
    EXPECT_EQ(pools.at(0)->InUseCount(), 2u);
    // A copy holds the code too; the code is free once the last copy goes.
    BreakInstruction copy = first;
    // Assigning an empty instruction drops only this holder's share of the reservation; the copy
    // still keeps code 0 in use.
    first = BreakInstruction();
    EXPECT_TRUE(pools.at(0)->InUse(0));
    copy = BreakInstruction();
    EXPECT_FALSE(pools.at(0)->InUse(0));
    // Code 1 is still held by second, so getting 0 here shows that a freed code is reused before
    // higher ones are taken.
    EXPECT_EQ(GetSoftwareBreakInstruction(kCore, pools).bytes, Word(0xAFFF0000));
}

TEST(KorvaBreakpoints, ThreadsOfOneListShareTheCodes) {
    BreakCodePools pools;
    BreakInstruction one = GetSoftwareBreakInstruction(kCore, pools);
    // A reference, not a copy: both requests must reach the same pool for the second to get code
    // 1.
    BreakCodePools& sameList = pools;
    BreakInstruction other = GetSoftwareBreakInstruction(kCore, sameList);
    EXPECT_EQ(other.bytes, Word(0xAFFF0001));
    // Another list has codes of its own.
    BreakCodePools otherList;
    // Code 0 is still held in the first list at this point, so the same word here can only come
    // from a separate pool.
    EXPECT_EQ(GetSoftwareBreakInstruction(kCore, otherList).bytes, Word(0xAFFF0000));
}

TEST(KorvaBreakpoints, WithEveryCodeTakenTheWordIsUnnumbered) {
    BreakCodePools pools;
    // Keeps every reservation alive. If the results were dropped, each request would find code 0
    // free again and the pool would never run out.
    std::vector<BreakInstruction> held;
    for (std::uint32_t code = 0; code < 0xFFFF; ++code) {
        held.push_back(GetSoftwareBreakInstruction(kCore, pools));
    }
    // The loop makes 0xFFFF requests, so the last one gets code 0xFFFE.
    EXPECT_EQ(held.back().bytes, Word(0xAFFFFFFE));
    const BreakInstruction exhausted = GetSoftwareBreakInstruction(kCore, pools);
    EXPECT_EQ(exhausted.bytes, Word(0xAFFFFFFF));
    // An empty reservation is what marks the break as unnumbered; the word alone still counts as a
    // break instruction below.
    EXPECT_FALSE(exhausted.reservation);
    EXPECT_EQ(GetSoftwareBreakSize(kCore, pools), 4);
    EXPECT_TRUE(IsSoftwareBreakInstruction(kCore, pools, exhausted.bytes));
    // Frees one code in the middle of a full pool, so the next request has exactly one possible
    // answer, 7.
    held[7] = BreakInstruction();
    EXPECT_EQ(GetSoftwareBreakInstruction(kCore, pools).bytes, Word(0xAFFF0007));
}

TEST(KorvaBreakpoints, BreakSizeReservesNothing) {
    BreakCodePools pools;
    const BreakInstruction held = GetSoftwareBreakInstruction(kCore, pools);
    EXPECT_EQ(GetSoftwareBreakSize(kCore, pools), 4);
    EXPECT_EQ(GetSoftwareBreakSize(kCore, pools), 4);
    EXPECT_EQ(pools.at(0)->InUseCount(), 1u);
    // Had either size query kept a code, this request would get 2 or more instead of 1.
    EXPECT_EQ(GetSoftwareBreakInstruction(kCore, pools).bytes, Word(0xAFFF0001));
}

TEST(KorvaBreakpoints, VantleBreakFollowsTheInstructionLength) {
    struct Case {
        std::uint8_t decodedLength;
        Bytes bytes;
    } cases[] = {
        {8, Join(Word(0xFFFF9FFF), Word(0xFFFF9FFF))},
        {4, Word(0xFFFF9FFF)},
        // Nothing decoded there.
        {0, Word(0xFFFF9FFF)},
    };
    for (const Case& c : cases) {
        BreakCodePools pools;
        const BreakSite site{true, c.decodedLength};
        const BreakInstruction instruction = GetSoftwareBreakInstruction(site, pools);
        // The length is cast because a std::uint8_t would be streamed as a character.
        EXPECT_EQ(instruction.bytes, c.bytes) << int(c.decodedLength);
        EXPECT_FALSE(instruction.reservation);
        // The size must agree with the bytes really written, also for length 0, where one 4-byte
        // word is used.
        EXPECT_EQ(GetSoftwareBreakSize(site, pools), c.bytes.size());
        // No code is taken from the list.
        EXPECT_TRUE(pools.empty() || pools.at(0)->InUseCount() == 0);
    }
}

TEST(KorvaBreakpoints, RecognisesTheBreakOfTheSite) {
    const BreakSite vantle{true, 8};
    struct Case {
        const char* name;
        BreakSite site;
        Bytes bytes;
        bool recognised;
    } cases[] = {
        {"numbered", kCore, Word(0xAFFF1234), true},
        {"first code", kCore, Word(0xAFFF0000), true},
        {"unnumbered", kCore, Word(0xAFFFFFFF), true},
        {"below the break words", kCore, Word(0xAFFEFFFF), false},
        {"above the break words", kCore, Word(0xB0000000), false},
        {"eight bytes in core code", kCore, Join(Word(0xAFFF0000), Word(0xAFFF0000)), false},
        {"two bytes in core code", kCore, {0xFF, 0xAF}, false},
        {"Vantle word", vantle, Word(0xFFFF9FFF), true},
        {"Vantle pair", vantle, Join(Word(0xFFFF9FFF), Word(0xFFFF9FFF)), true},
        {"Vantle pair with a unit", vantle, Join(Word(0xFFFF9FFF), Word(0xFFFF1001)), false},
        {"three Vantle words", vantle,
         Join(Join(Word(0xFFFF9FFF), Word(0xFFFF9FFF)), Word(0xFFFF9FFF)), false},
        {"core break word in Vantle code", vantle, Word(0xAFFF0000), false},
        {"Vantle break in core code", kCore, Word(0xFFFF9FFF), false},
    };
    for (const Case& c : cases) {
        BreakCodePools pools;
        // The pools are new for each case, so recognition rests on the bytes and the kind of site,
        // not on a reservation: 0xAFFF1234 is accepted though code 0x1234 was never handed out.
        EXPECT_EQ(IsSoftwareBreakInstruction(c.site, pools, c.bytes), c.recognised) << c.name;
        EXPECT_TRUE(pools.empty() || pools.at(0)->InUseCount() == 0) << c.name;
    }
}

// Bit 0x10 decides: other bits such as 0x20000 neither help nor hinder, and a false first argument
// gives false even with the bit set.
TEST(KorvaBreakpoints, LoadStoreFromTheDecodedAttributes) {
    EXPECT_TRUE(IsLoadStore(true, 0x10));
    EXPECT_TRUE(IsLoadStore(true, 0x20010));
    EXPECT_FALSE(IsLoadStore(true, 0x20000));
    EXPECT_FALSE(IsLoadStore(false, 0x10));
}

// A breakpoint of the list, answering as its settings say and noting what it was asked.
class Candidate : public BreakpointCandidate {
public:
    Candidate(bool installed, std::uint64_t address, bool owns)
        : installed_(installed), address_(address), owns_(owns) {}

    bool IsInstalled() const override { return installed_; }
    TargetAddress Address() const override {
        return TargetAddress(address_, TargetAddress::kind_32);
    }
    bool OwnsBreakInstruction(const TargetAddress& address, const BreakInstruction& instruction,
                              const STPID& thread) const override {
        asked.push_back({address.value, instruction.bytes, thread});
        return owns_;
    }

    struct Question {
        std::uint64_t address;
        Bytes bytes;
        STPID thread;
    };
    // Mutable because OwnsBreakInstruction is const yet has to record each call.
    mutable std::vector<Question> asked;

private:
    bool installed_;
    std::uint64_t address_;
    bool owns_;
};

TEST(KorvaBreakpoints, FinderMatchesTheOwnersOfABreakInstruction) {
    // The two ids share one core and differ only in the last argument, so the finder has to
    // compare whole thread ids to tell them apart.
    const STPID self = STPID::ForThread(STPIDCore(VrellSerialNum(), 0, 1), 0);
    const STPID other = STPID::ForThread(STPIDCore(VrellSerialNum(), 0, 1), 1);
    const TargetAddress at(0x1000, TargetAddress::kind_32);
    BreakCodePools pools;
    // The first request from new pools, so its word is 0xAFFF0000, which the recorded questions
    // are checked against below.
    const BreakInstruction numbered = GetSoftwareBreakInstruction(kCore, pools);
    BreakInstruction unnumbered;
    unnumbered.bytes = Word(0xAFFFFFFF);

    // Here entry is the thread the candidate is listed under, and asked says whether the finder
    // should reach OwnsBreakInstruction. With a code the candidate's answer decides, whatever its
    // address; without one only the address does, so a candidate at 0x1004 fails even though it
    // would claim ownership.
    struct Case {
        const char* name;
        bool numbered;
        bool installed;
        std::uint64_t address;
        bool owns;
        STPID entry;
        bool match;
        bool asked;
    } cases[] = {
        {"numbered, owner", true, true, 0x2000, true, other, true, true},
        {"numbered, not the owner at the address", true, true, 0x1000, false, other, false, true},
        {"not installed", true, false, 0x1000, true, other, false, false},
        {"the asking thread's own entry", true, true, 0x1000, true, self, false, false},
        {"unnumbered, at the address", false, true, 0x1000, false, other, true, false},
        {"unnumbered, elsewhere", false, true, 0x1004, true, other, false, false},
        {"unnumbered, own entry", false, true, 0x1000, true, self, false, false},
    };
    for (const Case& c : cases) {
        const SoftwareBreakpointFinder finder(at, c.numbered ? numbered : unnumbered, self);
        const Candidate candidate(c.installed, c.address, c.owns);
        EXPECT_EQ(finder(candidate, c.entry), c.match) << c.name;
        // Asserted rather than expected, since the checks below index the first question.
        ASSERT_EQ(candidate.asked.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            // The question carries the finder's address, not the candidate's: the first case sits
            // at 0x2000 and is still asked about 0x1000.
            EXPECT_EQ(candidate.asked[0].address, 0x1000u) << c.name;
            EXPECT_EQ(candidate.asked[0].bytes, Word(0xAFFF0000)) << c.name;
            // The thread passed on is the one that asks, not the entry's.
            EXPECT_TRUE(candidate.asked[0].thread == self) << c.name;
        }
    }
    // The finder holds the code as long as it lives.
    EXPECT_EQ(pools.at(0)->InUseCount(), 1u);
}

} // namespace
