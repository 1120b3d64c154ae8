/*
 * Exercises breakpoints that occupy comparators in a register block, using a model target instead
 * of a device. A Revision builds breakpoints of one class, and a QuvTarget supplies two threads
 * that share one block and one record of the comparators taken. The tests create, suppress,
 * reconfigure, clone and destroy breakpoints, then compare views that must agree: the breakpoint's
 * own mask, the target's in-use mask and the bytes in the block. In both masks bit n stands for
 * comparator n, and an armed word is the address with bit 31 set.
 */
#include "debug/breakpoints/quv_hardware_breakpoints.h"

#include "debug/tests/support/breakpoint_thread.h"
#include "debug/tests/support/test_target.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using xq_test::breakpoint_thread;
using xq_test::CodeRequest;
using xq_test::one_core_target;
using Bytes = std::vector<std::uint8_t>;
using Breakpoint = std::unique_ptr<CBreakpointQUVComparators>;

constexpr std::uint32_t kBlock = CBreakpointQUVComparators::kComparatorRegister;
// The stop cause the hit tests pass as a comparator stop. Cause 10 at the same address must not
// count as a hit.
constexpr int kComparatorStop = 11;

// Compared in full with GetLastError, so wording and punctuation must match the breakpoint's
// message exactly.
const char* const kAllInUse = "Failed to set breakpoint at '%s'. All UBC hardware breakpoint "
                              "resources are in use.";

// Fills in the first "%s" only. A text without one makes find return npos, and replace then throws
// std::out_of_range.
std::string WithLocation(const char* text, const CBreakpointRequest& request) {
    std::string message = text;
    message.replace(message.find("%s"), 2, request.location_expression);
    return message;
}

// One core revision: its name, comparator count and how its breakpoints are made.
struct Revision {
    const char* name;
    std::uint32_t comparators;
    std::function<Breakpoint(CGenericThread&, const CBreakpointRequest&)> make;
    // Builds a breakpoint without a request, so that a test can change its settings before
    // Configure programs the block.
    std::function<Breakpoint(CGenericThread&)> makeBare;
};

// Binds one breakpoint class to the two factories, so that loops over revisions can build
// different classes through the same calls.
template <typename Kind>
Revision Of(const char* name, std::uint32_t comparators) {
    return {name, comparators,
            [](CGenericThread& thread, const CBreakpointRequest& request) -> Breakpoint {
                return std::make_unique<Kind>(thread, request);
            },
            [](CGenericThread& thread) -> Breakpoint { return std::make_unique<Kind>(thread); }};
}

// The comparator count given here sizes the model's block and sets how many breakpoints a test
// expects to succeed, so it must equal the count the class itself reports. The clone test checks
// that against comparatorCount().
const Revision k220 = Of<CBreakpointQUVFendrick220>("220", 1);
const Revision k230 = Of<CBreakpointQUVFendrick230>("230", 2);
const Revision k310 = Of<CBreakpointQUVFendrick310>("310", 4);

// The comparator word as the block holds it on this (little-endian) host.
Bytes Word(std::uint32_t value) {
    // Lowest byte first: 0x80001100 becomes 00 11 00 80.
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Gives the expected image of a whole block, with comparator 0 first. Words({0, 0x80001100}) is
// four zero bytes followed by 00 11 00 80.
Bytes Words(const std::vector<std::uint32_t>& values) {
    Bytes bytes;
    for (std::uint32_t value : values) {
        const Bytes word = Word(value);
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    return bytes;
}

// A target whose threads are stand-in threads over the target's model comms: the comms keep
// the comparator block (register 8) and the target the comparators taken.
class QuvTarget {
public:
    explicit QuvTarget(std::uint32_t comparators) {
        // The block must have its full size before a breakpoint is made, at four bytes for each
        // comparator. Zero words mean that no comparator is armed.
        board.comms->registerBlocks[kBlock] = Bytes(comparators * 4, 0);
        context.breakpointManager = std::make_shared<BreakpointManager>();
        for (int n = 0; n < 2; ++n) {
            threads.push_back(std::make_unique<breakpoint_thread>(board.comms, context, n));
            // The record of taken comparators belongs to the target, so both threads are tied to
            // the same one. A thread without this call cannot take a comparator, as the last test
            // shows.
            threads.back()->SetTarget(&board.target);
        }
    }

    breakpoint_thread& thread(int n = 0) { return *threads.at(n); }
    // Returned by reference so that a test can also overwrite the words behind a breakpoint's
    // back, without touching the target's record.
    Bytes& block() { return board.comms->registerBlocks[kBlock]; }
    std::uint32_t inUse() { return board.target.ComparatorsInUse(); }
    xq_test::model_comms& comms() { return *board.comms; }

    // The threads are built from the board's comms and the context, so they are declared last and
    // therefore destroyed first.
    one_core_target board;
    TargetThreadContext context;
    std::vector<std::unique_ptr<breakpoint_thread>> threads;
};

// Fills the block one breakpoint at a time and checks it after each step. For n = 1 the address is
// 0x1010, the breakpoint's mask is 2, the in-use mask is 3 and the second word is 0x80001010.
TEST(QuvHardwareBreakpointsTest, EachRevisionTakesItsComparatorsInOrderThenRefuses) {
    for (const Revision& revision : {k220, k230, k310}) {
        SCOPED_TRACE(revision.name);
        QuvTarget target(revision.comparators);
        std::vector<Breakpoint> taken;
        // Carries the words of earlier rounds along, so a new breakpoint that disturbed a
        // neighbour's word would fail the comparison.
        std::vector<std::uint32_t> expected(revision.comparators, 0);
        for (std::uint32_t n = 0; n < revision.comparators; ++n) {
            const std::uint32_t address = 0x1000 + 0x10 * n;
            taken.push_back(revision.make(target.thread(), CodeRequest(address)));
            ASSERT_TRUE(taken.back()->IsActive()) << taken.back()->GetLastError();
            EXPECT_EQ(taken.back()->takenComparator(), 1u << n);
            // Bits 0 to n are set: 1, 3, 7 and 15 as n goes from 0 to 3.
            EXPECT_EQ(target.inUse(), (2u << n) - 1);
            expected[n] = address | 0x80000000u;
            EXPECT_EQ(target.block(), Words(expected));
        }
        // The whole block travels at each access, never more.
        for (const std::string& call : target.comms().CallsOf("ReadRegisterBuffer")) {
            EXPECT_EQ(call, "ReadRegisterBuffer 8 " + std::to_string(revision.comparators * 4));
        }
        // Drops the writes made while filling, so that the count below covers the refused
        // breakpoint alone.
        target.comms().ClearCalls();
        const CBreakpointRequest request = CodeRequest(0x2000);
        const Breakpoint refused = revision.make(target.thread(), request);
        EXPECT_FALSE(refused->IsActive());
        EXPECT_FALSE(refused->IsEnabled());
        EXPECT_EQ(refused->takenComparator(), 0u);
        EXPECT_EQ(refused->GetLastError(), WithLocation(kAllInUse, request));
        EXPECT_EQ(target.block(), Words(expected));
        EXPECT_EQ(target.comms().CountOf("WriteRegisterBuffer"), 0);
    }
}

TEST(QuvHardwareBreakpointsTest, AFreedComparatorIsTakenAgainFirst) {
    QuvTarget target(2);
    Breakpoint first = k230.make(target.thread(), CodeRequest(0x1000));
    const Breakpoint second = k230.make(target.thread(), CodeRequest(0x1100));
    // Both comparators are taken by now, so the third breakpoint exists but stays inactive and
    // carries the error text.
    const Breakpoint third = k230.make(target.thread(), CodeRequest(0x1200));
    EXPECT_FALSE(third->IsActive());
    EXPECT_NE(third->GetLastError().find("All UBC hardware breakpoint resources"),
              std::string::npos);

    // Removing the first clears its word alone.
    ASSERT_TRUE(first->Suppress(target.thread()));
    EXPECT_EQ(first->takenComparator(), 0u);
    // Mask 2 means that only comparator 1, held by the second breakpoint, is still taken.
    EXPECT_EQ(target.inUse(), 2u);
    EXPECT_EQ(target.block(), Words({0, 0x80001100u}));
    // A new breakpoint takes comparator 0 again; so does the first when it comes back after it
    // was destroyed.
    const Breakpoint fourth = k230.make(target.thread(), CodeRequest(0x1300));
    EXPECT_EQ(fourth->takenComparator(), 1u);
    EXPECT_EQ(target.block(), Words({0x80001300u, 0x80001100u}));
    // The second and fourth breakpoints hold both comparators, so the suppressed one finds none
    // free.
    EXPECT_FALSE(first->Activate(target.thread()));
    first.reset();
    // Word 0 now belongs to the fourth breakpoint. Destroying the inactive first one must not
    // clear it, although that breakpoint once occupied the same comparator.
    EXPECT_EQ(target.block(), Words({0x80001300u, 0x80001100u}));
    EXPECT_EQ(target.inUse(), 3u);
}

TEST(QuvHardwareBreakpointsTest, DestructionFreesTheComparator) {
    QuvTarget target(4);
    {
        // The inner scope ends the breakpoint's life while the target still exists, so the release
        // can be observed.
        const Breakpoint breakpoint = k310.make(target.thread(), CodeRequest(0x1000));
        EXPECT_EQ(target.inUse(), 1u);
    }
    EXPECT_EQ(target.inUse(), 0u);
    EXPECT_EQ(target.block(), Bytes(16, 0));
}

TEST(QuvHardwareBreakpointsTest, ThreadsOfOneTargetShareTheBlockAndTargetsDoNot) {
    QuvTarget target(2);
    // A second target with its own comms and record shows that comparators are counted for each
    // target and not for the whole process.
    QuvTarget another(2);
    const Breakpoint onFirst = k230.make(target.thread(0), CodeRequest(0x1000));
    const Breakpoint onSecond = k230.make(target.thread(1), CodeRequest(0x2000));
    EXPECT_EQ(onFirst->takenComparator(), 1u);
    EXPECT_EQ(onSecond->takenComparator(), 2u);
    EXPECT_EQ(target.inUse(), 3u);
    EXPECT_EQ(target.block(), Words({0x80001000u, 0x80002000u}));
    // Either thread finds the block full.
    for (int n : {0, 1}) {
        // The refused breakpoint is destroyed at the end of each round. The in-use mask is still 3
        // afterwards, so its destruction released nothing that belonged to others.
        const Breakpoint refused = k230.make(target.thread(n), CodeRequest(0x3000));
        EXPECT_FALSE(refused->IsActive()) << n;
    }
    // Another target's block is its own.
    const Breakpoint elsewhere = k230.make(another.thread(1), CodeRequest(0x3000));
    EXPECT_EQ(elsewhere->takenComparator(), 1u);
    EXPECT_EQ(another.inUse(), 1u);
    EXPECT_EQ(target.inUse(), 3u);
    // What one thread frees the other takes.
    ASSERT_TRUE(onFirst->Suppress(target.thread(0)));
    const Breakpoint again = k230.make(target.thread(1), CodeRequest(0x4000));
    EXPECT_EQ(again->takenComparator(), 1u);
    EXPECT_EQ(target.block(), Words({0x80004000u, 0x80002000u}));
}

TEST(QuvHardwareBreakpointsTest, WithByteSwapTheWordIsWrittenReversed) {
    QuvTarget target(2);
    // Made bare because the byte order has to be set before the word is written. The request
    // follows through Configure.
    const Breakpoint breakpoint = k230.makeBare(target.thread());
    EXPECT_FALSE(breakpoint->IsActive());
    EXPECT_EQ(breakpoint->comparatorImage()[0], 0u);
    breakpoint->SetByteSwap(true);
    ASSERT_TRUE(breakpoint->Configure(target.thread(), CodeRequest(0x00123400), true));
    // The breakpoint's own image keeps the unswapped value 0x80123400. Only the bytes sent to the
    // block are reversed, to 80 12 34 00 instead of 00 34 12 80.
    EXPECT_EQ(breakpoint->comparatorImage()[0], 0x80123400u);
    EXPECT_EQ(target.block(), (Bytes{0x80, 0x12, 0x34, 0x00, 0, 0, 0, 0}));
    // A stop there is still its own.
    target.thread().hasPC = true;
    target.thread().pc = TargetAddress(0x00123400, TargetAddress::kind_32);
    // The hit test reads the block back, so it has to allow for the swap when it looks for its
    // word.
    EXPECT_TRUE(breakpoint->WasHit(target.thread(), kComparatorStop));
}

TEST(QuvHardwareBreakpointsTest, OnlyCodeRequestsBecomeActive) {
    QuvTarget target(4);
    CBreakpointRequest watch(breakpoint_types::kWatchAccess);
    watch.location_expression = "0x1000";
    const Breakpoint refused = k310.make(target.thread(), watch);
    EXPECT_FALSE(refused->IsActive());
    EXPECT_EQ(target.comms().CountOf("WriteRegisterBuffer"), 0);
    EXPECT_EQ(target.inUse(), 0u);

    // An active code breakpoint reconfigured as a watch gives its comparator back.
    const Breakpoint code = k310.make(target.thread(), CodeRequest(0x1000));
    ASSERT_TRUE(code->IsActive());
    // A false result here does not mean that nothing changed: the old code breakpoint is gone and
    // its comparator is free again.
    EXPECT_FALSE(code->Configure(target.thread(), watch, true));
    EXPECT_FALSE(code->IsActive());
    EXPECT_EQ(target.inUse(), 0u);
    EXPECT_EQ(target.block(), Bytes(16, 0));
    // Reconfigured at another address, it is programmed anew in the first free comparator.
    EXPECT_TRUE(code->Configure(target.thread(), CodeRequest(0x1800), true));
    EXPECT_EQ(target.block(), Words({0x80001800u, 0, 0, 0}));
    // The breakpoint is still active at 0x1800 here. Its comparator must be released before the
    // new one is chosen; otherwise the word would land in comparator 1 and the in-use mask would
    // not be 1.
    EXPECT_TRUE(code->Configure(target.thread(), CodeRequest(0x1900), true));
    EXPECT_EQ(target.block(), Words({0x80001900u, 0, 0, 0}));
    EXPECT_EQ(target.inUse(), 1u);
}

TEST(QuvHardwareBreakpointsTest, AHitIsAComparatorStopAtTheAddressWithItsWordArmed) {
    QuvTarget target(4);
    breakpoint_thread& thread = target.thread();
    // Comparator 0 taken by another breakpoint, so this one occupies comparator 1.
    const Breakpoint other = k310.make(thread, CodeRequest(0x2000));
    const Breakpoint breakpoint = k310.make(thread, CodeRequest(0x1000));
    ASSERT_EQ(breakpoint->takenComparator(), 2u);
    // Holds the words 0x80002000, 0x80001000, 0, 0, from which the cases start and to which the
    // block returns at the end.
    const Bytes armed = target.block();
    struct Case {
        const char* what;
        int stopCause;
        bool hasPC;
        TargetAddress pc;
        Bytes block;
        bool failRead;
        bool hit;
    };
    const TargetAddress at(0x1000, TargetAddress::kind_32);
    // The first row meets all conditions for a hit. Each later row spoils exactly one of them, so
    // a failing row points at the condition that was not checked.
    const Case cases[] = {
        {"comparator stop at the address", kComparatorStop, true, at, armed, false, true},
        {"a software break stop", 10, true, at, armed, false, false},
        {"another address", kComparatorStop, true, TargetAddress(0x1004, 1), armed, false, false},
        {"another address space", kComparatorStop, true, TargetAddress(0x1000, 1, 1), armed, false,
         false},
        {"another flag byte", kComparatorStop, true, TargetAddress(0x1000, 1, 0, 1), armed, false,
         false},
        {"no PC", kComparatorStop, false, at, armed, false, false},
        {"its word cleared", kComparatorStop, true, at, Words({0x80002000u, 0, 0, 0}), false,
         false},
        {"its word without the enable bit", kComparatorStop, true, at,
         Words({0x80002000u, 0x1000, 0, 0}), false, false},
        {"the address armed in another comparator only", kComparatorStop, true, at,
         Words({0x80002000u, 0, 0x80001000u, 0}), false, false},
        {"the block unreadable", kComparatorStop, true, at, armed, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        thread.hasPC = c.hasPC;
        thread.pc = c.pc;
        // Written straight into the model, so the breakpoint still believes it holds comparator 1
        // whatever the words say.
        target.block() = c.block;
        if (c.failRead) {
            target.comms().Fail("ReadRegisterBuffer");
        }
        EXPECT_EQ(breakpoint->WasHit(thread, c.stopCause), c.hit);
        // Healed after each case, failing or not, so that a failure set up for one row cannot leak
        // into the next.
        target.comms().Heal("ReadRegisterBuffer");
    }
    target.block() = armed;
    thread.hasPC = true;
    thread.pc = at;
    ASSERT_TRUE(breakpoint->Suppress(thread));
    // Puts the armed word back by hand after the removal. Cause, address and block all match
    // again, so only the breakpoint's inactive state can make WasHit return false.
    target.block() = armed;
    EXPECT_FALSE(breakpoint->WasHit(thread, kComparatorStop));
}

TEST(QuvHardwareBreakpointsTest, ACloneIsOfItsClassAndTakesAComparatorOnlyWhenActive) {
    for (const Revision& revision : {k220, k230, k310}) {
        SCOPED_TRACE(revision.name);
        QuvTarget target(revision.comparators);
        const Breakpoint original = revision.make(target.thread(0), CodeRequest(0x1000));
        ASSERT_TRUE(original->IsActive());
        // Not to be activated: built, then suppressed, with the block left as it was.
        std::unique_ptr<CGenericBreakpoint> parked(original->Clone(target.thread(1), false, true));
        ASSERT_NE(parked, nullptr);
        EXPECT_FALSE(parked->IsActive());
        EXPECT_EQ(target.inUse(), 1u);
        const auto* parkedKind = dynamic_cast<CBreakpointQUVComparators*>(parked.get());
        ASSERT_NE(parkedKind, nullptr);
        EXPECT_EQ(parkedKind->comparatorCount(), revision.comparators);
        // Through a reference to a polymorphic class typeid gives the type of the object itself,
        // so this compares the real classes and not the common base.
        const CGenericBreakpoint& parkedRef = *parked;
        const CGenericBreakpoint& originalRef = *original;
        EXPECT_EQ(typeid(parkedRef), typeid(originalRef));
        EXPECT_EQ(parked->GetRequest(false).address, original->GetRequest(false).address);

        std::unique_ptr<CGenericBreakpoint> active(original->Clone(target.thread(1), true, false));
        // With one comparator the original already holds it, so the clone is built but stays
        // inactive. With more, it takes comparator 1, and the in-use mask becomes 3.
        if (revision.comparators == 1) {
            EXPECT_FALSE(active->IsActive());
            EXPECT_EQ(target.inUse(), 1u);
        } else {
            EXPECT_TRUE(active->IsActive());
            EXPECT_EQ(static_cast<CBreakpointQUVComparators*>(active.get())->takenComparator(), 2u);
            EXPECT_EQ(target.inUse(), 3u);
        }
        active.reset();
        EXPECT_EQ(target.inUse(), 1u);

        // An inactive breakpoint's clone is inactive too.
        ASSERT_TRUE(original->Suppress(target.thread(0)));
        std::unique_ptr<CGenericBreakpoint> idle(original->Clone(target.thread(1), true, false));
        EXPECT_FALSE(idle->IsActive());
        EXPECT_EQ(target.inUse(), 0u);
        EXPECT_EQ(target.block(), Bytes(revision.comparators * 4, 0));
    }
}

// Runs once with reads failing and once with writes failing, since inserting and removing a
// breakpoint depend on both.
TEST(QuvHardwareBreakpointsTest, RegisterFailuresLeaveTheBlockAndTheRecordAsTheyWere) {
    for (const char* failing : {"ReadRegisterBuffer", "WriteRegisterBuffer"}) {
        SCOPED_TRACE(failing);
        QuvTarget target(2);
        // Made before the failure is switched on, so there is an active breakpoint whose removal
        // can fail.
        const Breakpoint kept = k230.make(target.thread(), CodeRequest(0x1000));
        const Bytes before = target.block();

        // Insertion.
        target.comms().Fail(failing);
        const CBreakpointRequest request = CodeRequest(0x2000);
        const Breakpoint breakpoint = k230.make(target.thread(), request);
        EXPECT_FALSE(breakpoint->IsActive());
        EXPECT_EQ(breakpoint->takenComparator(), 0u);
        // This message differs from the one for a full block: comparator 1 was free and only the
        // access failed.
        EXPECT_EQ(breakpoint->GetLastError(),
                  WithLocation("Failed to activate breakpoint at '%s'.", request));
        EXPECT_EQ(target.inUse(), 1u);
        EXPECT_EQ(target.block(), before);

        // Removal: the breakpoint stays active and keeps its comparator.
        EXPECT_FALSE(kept->Suppress(target.thread()));
        EXPECT_TRUE(kept->IsActive());
        EXPECT_EQ(kept->takenComparator(), 1u);
        EXPECT_EQ(kept->GetLastError(),
                  WithLocation("Failed to suppress breakpoint at '%s'.", kept->GetRequest(false)));
        EXPECT_EQ(target.inUse(), 1u);
        EXPECT_EQ(target.block(), before);

        // Once the register answers again both go through.
        target.comms().Heal(failing);
        EXPECT_TRUE(kept->Suppress(target.thread()));
        EXPECT_EQ(target.inUse(), 0u);
        // The breakpoint keeps its request after the failed insertion, so Enable can program it
        // later. It gets comparator 0, which the suppressed one has just given up.
        EXPECT_TRUE(breakpoint->Enable(target.thread()));
        EXPECT_EQ(breakpoint->takenComparator(), 1u);
        EXPECT_EQ(target.block(), Words({0x80002000u, 0}));
    }
}

TEST(QuvHardwareBreakpointsTest, AThreadOfNoTargetTakesNoComparator) {
    QuvTarget target(1);
    // Uses the same comms as the target's threads, so the block is reachable, but SetTarget is not
    // called and there is no record in which to take a comparator.
    breakpoint_thread alone(target.board.comms, target.context, 1);
    const Breakpoint breakpoint = k220.make(alone, CodeRequest(0x1000));
    EXPECT_FALSE(breakpoint->IsActive());
    EXPECT_EQ(target.block(), Bytes(4, 0));
    EXPECT_EQ(target.inUse(), 0u);
}

} // namespace
