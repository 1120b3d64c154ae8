/*
 * Checks how BreakpointManager numbers, finds, walks, removes and hands over breakpoints, using
 * three modelled threads that share one comms and one manager. Threads start without a team, and a
 * test joins them where it needs one; what a thread sees or may remove then depends on the team
 * and on the group and all-threads flags of each breakpoint. Most breakpoints are never planted,
 * so only the manager's records matter; the last test plants one to watch memory change. The
 * expected identifiers depend on the order in which breakpoints are added.
 */
#include "debug/breakpoints/breakpoint_manager.h"

#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/tests/support/breakpoint_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using xq_test::breakpoint_thread;
using xq_test::CodeRequest;
using xq_test::model_comms;

class BreakpointManagerTest : public ::testing::Test {
protected:
    BreakpointManagerTest() {
        // The manager goes into the context before the loop, because each thread is constructed
        // with that context.
        context.breakpointManager = manager;
        for (int n = 0; n < 3; ++n) {
            threads.push_back(std::make_unique<breakpoint_thread>(comms, context, n));
        }
    }

    breakpoint_thread& T(int n) { return *threads[static_cast<std::size_t>(n)]; }

    // An unplanted breakpoint of the thread; group and all-threads flags as given.
    std::shared_ptr<CGenericBreakpoint> Make(breakpoint_thread& thread, std::uint64_t address,
                                             bool group = true, bool allThreads = false,
                                             std::int32_t origin = 1) {
        CBreakpointRequest request = CodeRequest(address);
        request.thread_group = group;
        request.all_threads = allThreads;
        request.origin = origin;
        // The first false keeps the op-code out of memory; the last test passes true in its place
        // and finds the breakpoint active at once.
        return std::make_shared<CBreakpointSoft>(
            thread, request, thread.SoftwareBreakOpcode(request.address, 0), false, false);
    }

    // The identifiers ForEachApplicable shows the thread, with the owners' thread numbers.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> Applicable(breakpoint_thread& thread) {
        std::vector<std::pair<std::uint32_t, std::uint16_t>> seen;
        manager->ForEachApplicable(&thread, 0, 0, 0,
                                   [&](CGenericBreakpoint* b, std::uint32_t id, CGenericThread* t) {
                                       // The visitor is handed the thread the walk was asked for,
                                       // even when a team mate owns the breakpoint. The owner
                                       // therefore has to be read from the breakpoint itself.
                                       EXPECT_EQ(t, &thread);
                                       seen.emplace_back(id, b->GetOwnerId().kind);
                                   });
        return seen;
    }

    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    std::shared_ptr<BreakpointManager> manager = std::make_shared<BreakpointManager>();
    TargetThreadContext context;
    std::vector<std::unique_ptr<breakpoint_thread>> threads;
};

TEST_F(BreakpointManagerTest, IdentifiersAreHandedOutAndKeptUnique) {
    manager->JoinTeam(&T(0), &T(1));
    struct Step {
        int thread;
        std::uint32_t requested;
        std::uint32_t expected;
    };
    // The rows build on each other in one manager. A requested identifier that is kept does not
    // move the counter, so after 1 and the kept 5 the refused request gets 2, and the last row
    // gets 3.
    const Step steps[] = {
        {0, 0, 1}, // the counter starts at 1
        {0, 5, 5}, // a free requested identifier is kept
        {1, 5, 2}, // a team mate's identifier is not reused
        {2, 5, 5}, // another team may use it
        {0, 0, 3},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(manager->Add(&T(s.thread), Make(T(s.thread), 0x1000), s.requested), s.expected);
    }
    // T(0) holds 1, 5 and 3; the 2 went to T(1).
    EXPECT_EQ(manager->BreakpointsOf(&T(0)).size(), 3u);
    EXPECT_TRUE(manager->BreakpointsOf(&T(2)).count(5) != 0);

    // A second manager counts from 1 again, so the counter belongs to the manager and is not
    // shared between managers.
    BreakpointManager counter;
    for (std::uint32_t i = 1; i < 5; ++i) {
        EXPECT_EQ(counter.NextId(), i);
    }
}

TEST_F(BreakpointManagerTest, WalksVisitTheTeamAndAllThreadBreakpoints) {
    manager->JoinTeam(&T(0), &T(1));
    // Added in this order to a fresh manager, the four get identifiers 1 to 4, and the all-threads
    // one below gets 5.
    const std::uint32_t own0 = manager->Add(&T(0), Make(T(0), 0x1000, false), 0);
    const std::uint32_t group0 = manager->Add(&T(0), Make(T(0), 0x1004, true), 0);
    const std::uint32_t own1 = manager->Add(&T(1), Make(T(1), 0x1008, false), 0);
    const std::uint32_t group2 = manager->Add(&T(2), Make(T(2), 0x100c, true), 0);

    using Seen = std::vector<std::pair<std::uint32_t, std::uint16_t>>;
    // Hardware thread n has kind n + 2.
    EXPECT_EQ(Applicable(T(0)), (Seen{{own0, 2}, {group0, 2}}));
    // T(1) sees its own breakpoint before its mate's, so 3 comes before 2: the walk goes thread by
    // thread, not by identifier. The mate's own0 is left out because it is not a group breakpoint.
    EXPECT_EQ(Applicable(T(1)), (Seen{{own1, 3}, {group0, 2}}));
    EXPECT_EQ(Applicable(T(2)), (Seen{{group2, 4}}));

    // A user Code breakpoint for all threads pulls every thread with breakpoints in.
    const std::uint32_t every = manager->Add(&T(2), Make(T(2), 0x1010, false, true), 0);
    // T(2) is in no team with T(0), so this breakpoint is reached through its all-threads flag
    // alone; its group flag is false.
    EXPECT_EQ(Applicable(T(0)), (Seen{{own0, 2}, {group0, 2}, {every, 4}}));
    EXPECT_EQ(manager->ThreadsToVisit(&T(0), false, true),
              (std::vector<CGenericThread*>{&T(0), &T(1), &T(2)}));
    // FindFirst stays in the team.
    EXPECT_EQ(manager->FindFirst(&T(0), 0, 0, 0, BreakpointFinder(every)).second, nullptr);
    // The same identifier that FindFirst misses is found here, with the last argument true.
    EXPECT_NE(manager->FindBreakpoint(&T(0), every, true), nullptr);
    EXPECT_TRUE(manager->AppliesToAllThreads(&T(0), every));
    EXPECT_EQ(manager->FindFirst(&T(1), 0, 0, 0, BreakpointFinder(group0)).first, group0);
    EXPECT_EQ(manager->FindFirst(&T(1), 0, 0, 0, BreakpointFinder(own0)).second, nullptr);
    // The answer depends on the thread that owns the all-threads breakpoint, not on the threads it
    // applies to.
    EXPECT_TRUE(manager->NeedsAllThreads(&T(2)));
    EXPECT_FALSE(manager->NeedsAllThreads(&T(0)));

    std::size_t count = 0;
    manager->ForEachApplicable(&T(1), 0, 0, 0, BreakpointerCounter(count));
    // The three are own1, group0 and the all-threads breakpoint.
    EXPECT_EQ(count, 3u);
    // T(0) gathers the one all-threads breakpoint although T(2) owns it. With the last argument
    // false, the owner itself gathers none.
    EXPECT_EQ(manager->GatherAllThreadBreakpoints(&T(0), 0, false, true).size(), 1u);
    EXPECT_EQ(manager->GatherAllThreadBreakpoints(&T(2), 0, false, false).size(), 0u);
}

TEST_F(BreakpointManagerTest, RemovalByIdentifierFilterAndName) {
    manager->JoinTeam(&T(0), &T(1));
    const std::uint32_t user = manager->Add(&T(0), Make(T(0), 0x1000), 0);
    const std::uint32_t internal = manager->Add(&T(0), Make(T(0), 0x1004, false, false, 2), 0);
    const std::uint32_t mate = manager->Add(&T(1), Make(T(1), 0x1008), 0);

    // T(2) shares no team with T(0), so the group flag gives it no right to remove this one.
    EXPECT_FALSE(manager->Remove(&T(2), user));
    // The 2 is the origin given to the internal breakpoint. The other two have origin 1 and must
    // survive, as the removals further down rely on them.
    EXPECT_TRUE(manager->RemoveMatching(&T(0), 2, 0));
    EXPECT_EQ(manager->FindBreakpoint(&T(0), internal, false), nullptr);
    // An empty list removes nothing, which is reported as false.
    EXPECT_FALSE(manager->RemoveIds(&T(0), {}));

    const std::string name =
        FormatBreakpointName(BreakpointIdentifier(T(1).id(), static_cast<std::int32_t>(mate)));
    // The name carries the owner's identifier as well as the number, so T(0) can ask and still be
    // led to T(1).
    const GatheredBreakpoint found = manager->FindByName(&T(0), name, true);
    EXPECT_EQ(found.thread, &T(1));
    EXPECT_EQ(found.id, mate);
    EXPECT_EQ(manager->FindByName(&T(0), "not a name", true).breakpoint, nullptr);
    // A team mate removes a group breakpoint of the team.
    EXPECT_TRUE(manager->RemoveByName(&T(1), name));
    EXPECT_TRUE(manager->Remove(&T(1), user));
    EXPECT_TRUE(manager->BreakpointsOf(&T(0)).empty());
}

TEST_F(BreakpointManagerTest, DepartingThreadLeavesGroupBreakpointsToItsTeam) {
    manager->JoinTeam(&T(0), &T(1));
    const std::uint32_t group = manager->Add(&T(0), Make(T(0), 0x1000, true), 0);
    const std::uint32_t own = manager->Add(&T(0), Make(T(0), 0x1004, false), 0);
    // T(2) has no mate, so its group breakpoint has nobody to pass to when it goes.
    manager->Add(&T(2), Make(T(2), 0x1008, true), 0);

    manager->ThreadDestroyed(&T(0));
    ASSERT_EQ(manager->BreakpointsOf(&T(1)).count(group), 1u);
    // Being stored under the mate is not enough: the breakpoint's own record of its owner has to
    // change too.
    EXPECT_EQ(manager->BreakpointsOf(&T(1)).at(group)->GetOwnerId(), T(1).id());
    EXPECT_EQ(manager->BreakpointsOf(&T(1)).count(own), 0u);
    EXPECT_TRUE(manager->BreakpointsOf(&T(0)).empty());
    // With one thread left the team is gone, and a thread without a team answers with its own
    // identifier.
    EXPECT_EQ(manager->TeamOf(T(1).id()), T(1).id());

    // A thread alone loses all of them.
    manager->ThreadDestroyed(&T(2));
    EXPECT_TRUE(manager->BreakpointsOf(&T(2)).empty());
    EXPECT_EQ(manager->BreakpointsOf(&T(1)).size(), 1u);
}

TEST_F(BreakpointManagerTest, TeamsByIdentifier) {
    const STPID a = T(0).id();
    const STPID b = T(1).id();
    const STPID c = T(2).id();
    manager->JoinTeam(c, a);
    manager->JoinTeam(c, b);
    EXPECT_EQ(manager->TeamOf(a), c);
    EXPECT_EQ(manager->TeamOf(b), c);
    EXPECT_EQ(manager->TeamOf(c), c);
    // Threads the manager knows are resolved, the asking one first.
    manager->RegisterThread(&T(0));
    manager->RegisterThread(&T(1));
    manager->RegisterThread(&T(2));
    EXPECT_EQ(manager->TeamOf(&T(1)), (std::vector<CGenericThread*>{&T(1), &T(2), &T(0)}));
    manager->LeaveTeam(c);
    // The team went by the identifier of the thread that leaves. The two that stay remain
    // together, now under a.
    EXPECT_EQ(manager->TeamOf(a), a);
    EXPECT_EQ(manager->TeamOf(&T(0)), (std::vector<CGenericThread*>{&T(0), &T(1)}));
}

TEST_F(BreakpointManagerTest, ParkedRecordsAnswerHolds) {
    const STPID a = T(0).id();
    const STPID b = T(1).id();
    ParkedRecord& record = manager->ParkedRecordFor(a);
    // The record is returned by reference, so this writes into the manager. An entry in second is
    // a hold that is pending and not yet in force.
    record.second[b] = a;
    EXPECT_FALSE(manager->IsThreadHeld(b));
    EXPECT_TRUE(manager->IsThreadHoldPending(b));
    manager->PromoteToFirstSet(b);
    EXPECT_TRUE(manager->IsThreadHeld(b));
    EXPECT_FALSE(manager->IsThreadHoldPending(b));
    // A pending hold that is cleared without being promoted never comes into force; the hold on b
    // is untouched and lasts until ClearHolds.
    manager->ParkedRecordFor(a).second[a] = a;
    manager->ClearPendingHold(a);
    EXPECT_FALSE(manager->IsThreadHoldPending(a));
    manager->ClearHolds();
    EXPECT_FALSE(manager->IsThreadHeld(b));
}

// A manager whose identifier counter a test can wind on.
class WoundManager : public BreakpointManager {
public:
    using BreakpointManager::SetCounter;
};

TEST_F(BreakpointManagerTest, AfterTheCounterWrapsIdentifiersInUseArePassedOver) {
    auto wound = std::make_shared<WoundManager>();
    context.breakpointManager = wound;
    struct Step {
        std::uint32_t windTo; // 0: leave the counter as it is
        std::uint32_t requested;
        std::uint32_t expected;
    };
    // Zero and 0xffffffff are both skipped when the counter wraps. After 0xfffffffe it passes over
    // 1 to 5, which are taken, and stops at 6.
    const Step steps[] = {
        {0, 0, 1},
        {0, 0, 2},
        {0, 4, 4}, // a requested identifier ahead of the counter
        {0, 0, 3},
        {0, 0, 5}, // the counter passes over 4
        {0xfffffffe, 0, 0xfffffffe},
        {0, 0, 6},          // wrapped round: 1 to 5 are in use
        {0, 0xffffffff, 7}, // never handed out, so never kept
        {0, 2, 8},          // in use: a fresh one
    };
    std::vector<CGenericBreakpoint*> stored;
    for (const Step& s : steps) {
        if (s.windTo != 0) {
            wound->SetCounter(s.windTo);
        }
        std::shared_ptr<CGenericBreakpoint> breakpoint = Make(T(0), 0x1000);
        // The raw pointer stays valid because the manager shares ownership; it serves to show
        // later that no entry was overwritten.
        stored.push_back(breakpoint.get());
        EXPECT_EQ(wound->Add(&T(0), breakpoint, s.requested), s.expected);
    }
    // Every breakpoint is still there, under the identifier it was given.
    ASSERT_EQ(wound->BreakpointsOf(&T(0)).size(), std::size(steps));
    for (std::size_t n = 0; n < std::size(steps); ++n) {
        EXPECT_EQ(wound->BreakpointsOf(&T(0)).at(steps[n].expected).get(), stored[n]);
    }
    // Another thread's identifiers are in use too.
    wound->SetCounter(0xfffffffe);
    // T(0) holds 0xfffffffe and 1 to 8, so T(1) gets 9 though the two share no team. Fresh
    // identifiers avoid those of every thread in the manager, while a requested one is checked
    // against the team.
    EXPECT_EQ(wound->Add(&T(1), Make(T(1), 0x1000), 0), 9u);
    EXPECT_EQ(wound->NextId(), 10u);
}

TEST_F(BreakpointManagerTest, AGroupBreakpointWhoseIdentifierTheMateUsesMovesUnderAFreshOne) {
    // Apart, both threads may use identifier 7.
    const std::shared_ptr<CGenericBreakpoint> group = Make(T(0), 0x1000, true);
    EXPECT_EQ(manager->Add(&T(0), group, 7), 7u);
    EXPECT_EQ(manager->Add(&T(0), Make(T(0), 0x1004, true), 3), 3u);
    const std::shared_ptr<CGenericBreakpoint> mates = Make(T(1), 0x1008, false);
    EXPECT_EQ(manager->Add(&T(1), mates, 7), 7u);
    // The team is formed only now, since Add would not have given T(1) a 7 that a mate already
    // used.
    manager->JoinTeam(std::vector<STPID>{T(1).id(), T(0).id()});
    EXPECT_TRUE(manager->InAnyTeam(T(0).id()));
    EXPECT_FALSE(manager->InAnyTeam(T(2).id()));

    manager->ThreadDestroyed(&T(0));
    const BreakpointManager::BreakpointMap& kept = manager->BreakpointsOf(&T(1));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.at(7), mates);
    EXPECT_EQ(kept.count(3), 1u);
    // The moved one is the same object, owned by the mate, under an identifier of its own.
    const auto moved = std::find_if(kept.begin(), kept.end(),
                                    [&](const auto& entry) { return entry.second == group; });
    // The search is by object, as the new identifier is not known beforehand; the iterator must be
    // valid before it is read below.
    ASSERT_NE(moved, kept.end());
    EXPECT_NE(moved->first, 7u);
    EXPECT_NE(moved->first, 3u);
    EXPECT_EQ(group->GetOwnerId(), T(1).id());
    EXPECT_EQ(manager->FindBreakpoint(&T(1), moved->first, false), group.get());
    EXPECT_FALSE(manager->InAnyTeam(T(1).id()));
}

TEST_F(BreakpointManagerTest, HandingOverMovesEveryBreakpointOfTheThreadAndNoOther) {
    // The thread's breakpoints kept elsewhere, one under an identifier its own manager uses.
    BreakpointManager elsewhere;
    // This takes 9 in the receiving manager, so the group breakpoint stored under 9 elsewhere will
    // clash with it on arrival.
    const std::shared_ptr<CGenericBreakpoint> own = Make(T(0), 0x1000, false);
    EXPECT_EQ(manager->Add(&T(0), own, 9), 9u);
    const std::shared_ptr<CGenericBreakpoint> plain = Make(T(0), 0x1004, false);
    const std::shared_ptr<CGenericBreakpoint> group = Make(T(0), 0x1008, true);
    const std::shared_ptr<CGenericBreakpoint> other = Make(T(1), 0x100C, false);
    EXPECT_EQ(elsewhere.Add(&T(0), plain, 4), 4u);
    EXPECT_EQ(elsewhere.Add(&T(0), group, 9), 9u);
    EXPECT_EQ(elsewhere.Add(&T(1), other, 5), 5u);

    // Unlike the departure of a thread, this moves breakpoints without the group flag as well.
    // Identifier 4 is free in the receiver and is kept.
    elsewhere.HandOverBreakpoints(&T(0), *manager);
    EXPECT_TRUE(elsewhere.BreakpointsOf(&T(0)).empty());
    EXPECT_EQ(elsewhere.BreakpointsOf(&T(1)).at(5), other);
    const BreakpointManager::BreakpointMap& kept = manager->BreakpointsOf(&T(0));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.at(9), own);
    EXPECT_EQ(kept.at(4), plain);
    const auto moved = std::find_if(kept.begin(), kept.end(),
                                    [&](const auto& entry) { return entry.second == group; });
    ASSERT_NE(moved, kept.end());
    EXPECT_NE(moved->first, 9u);
    EXPECT_NE(moved->first, 4u);
    EXPECT_EQ(manager->FindBreakpoint(&T(0), moved->first, false), group.get());

    // Handing over to the same manager keeps everything where it is.
    manager->HandOverBreakpoints(&T(0), *manager);
    // Source and destination are the same map here, so emptying the source after a move would lose
    // all three.
    EXPECT_EQ(manager->BreakpointsOf(&T(0)).size(), 3u);
}

TEST_F(BreakpointManagerTest, TheSuppressActionTakesPlantedBreakpointsOut) {
    // Read before planting, so that the comparison after suppression shows the op-code was
    // replaced by what stood there.
    const std::vector<std::uint8_t> original = comms->GetBytes(0x1000, 4);
    CBreakpointRequest request = CodeRequest(0x1000);
    auto planted = std::make_shared<CBreakpointSoft>(
        T(0), request, T(0).SoftwareBreakOpcode(request.address, 0), true, false);
    ASSERT_TRUE(planted->IsActive());
    manager->Add(&T(0), planted, 0);
    EXPECT_EQ(comms->GetBytes(0x1000, 4), breakpoint_thread::kBreakOpcode);
    manager->ForEachApplicable(&T(0), 0, 0, 0, BreakpointSuppressor());
    EXPECT_FALSE(planted->IsActive());
    EXPECT_EQ(comms->GetBytes(0x1000, 4), original);
    // Still stored: suppression is not removal.
    EXPECT_EQ(manager->BreakpointsOf(&T(0)).size(), 1u);
    // An empty visitor raises the standard error.
    EXPECT_THROW(manager->ForEachApplicable(&T(0), 0, 0, 0, BreakpointAction()),
                 std::bad_function_call);
}

} // namespace
