#pragma once

// The per-target registry of breakpoint objects. It hands out breakpoint identifiers, stores each
// breakpoint under its owner thread, and answers what the thread models and the target layer ask
// while they run, stop, step and access memory. Threads joined into a team share their
// thread-group breakpoints. Every walk goes through a few visitor functions whose predicates and
// actions take (breakpoint, identifier, thread).
//
// What the thread and target layers ask, and the operation that answers it:
//   constructor (the SoC's shared breakpoint indices)   BreakpointManager(indices)
//   stop-breakpoint record (thread, mode)               FindBreakpoint(thread, mode, any)
//                                                       (CGenericThread::GetStopBreakpointRecord)
//   iterate a thread's breakpoints by two filter words  ForEachApplicable(thread, 0, a, b, action)
//   remove by filter / by name                          RemoveMatching(thread, a, b) / RemoveByName
//   threads affected / ThreadsSharing(thread, A, B)     ThreadsToVisit(thread, A, B)
//   per-thread record with an object list               ParkedRecordFor(id).objects
//   find a breakpoint by name                           FindByName(thread, name, allThreads)
//   IsThreadHeld(id) / IsThreadHoldPending(id)          InAnyFirstSet(id) / InAnySecondSet(id)
//   ClearPendingHold(id)                                ClearPendingHold(id): out of every second
//   set ClearHolds()                                        ClearParkedRecords()
//   NeedsAllThreads(thread)                             a breakpoint of the thread's own map
//                                                       answers AppliesToAllThreads()
//   FindBreakpointAt(thread, location, flag)            FindBreakpoint(thread, location id, flag)
//   FindBreakpoint(thread, class, predicate)            FindFirst(thread, 0, class, 0, predicate)
//   GatherBreakpoints(thread, kind, enabled)            ForEachApplicable(thread, kind, 0, 0, ...)
//                                                       keeping the enabled ones when asked
//   SoftwareBreakpointPass(thread, a, b)                the software breakpoints ForEachApplicable
//                                                       gives for (thread, 0, a, b)
//   JoinTeam(first thread, other thread)                JoinTeam(first, other)
//   team unlinking of a thread                          LeaveTeam(thread)
//   CBreakpointList::GatherBreakpoints(a, b, c, pred)   Gather(a, b, c, pred): type filter a,
//                                                       origin b, mechanism c
//   breakpoint description record, hit check          DescribeBreakpoint, CheckBreakpointHit
//                                                       (breakpoint_description.h)
// Request fields under the callers' names (CBreakpointRequest): breakClass = origin, mode =
// mechanism, mechanism = creation_kind, opcodeKind = opcode_size, conditionKind =
// breakpoint_condition, the four signed words negative when unused = asid, tc, guest and vpe;
// the "allThreads" that a request has by default is the constructor's thread_group flag
// (all_threads itself starts false). forceHardware, hardwareIfNoAddress, hardwareHint,
// locationKind, softwareChoice, keepOnFailure and keepOnFailureOverride keep their names.
// The breakpoint operations named differently there are thin members of CGenericBreakpoint:
// GetDetails = GetRequest, CoversRange = GetAffectedData, GetBoundThreadId = GetOwnerId,
// CloneForThread = Clone, Reinstall = Reapply, Update = Configure, QueryForThread = Rebalance,
// the owns-break-instruction query OwnsBreakInstruction = HasSameOriginal;
// "own success" is Succeeded(), "shared with children" AppliesToThreadGroup().

#include "debug/breakpoints/breakpoint_index_map.h"
#include "debug/breakpoints/generic_breakpoint.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"

#include <boost/function.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CBreakpoint;
class CGenericThread;
class COSInfo;

using BreakpointPredicate =
    std::function<bool(CGenericBreakpoint*, std::uint32_t, CGenericThread*)>;
using BreakpointAction = std::function<void(CGenericBreakpoint*, std::uint32_t, CGenericThread*)>;

// One breakpoint a walk found: its identifier, the thread the walk saw it for, the breakpoint.
struct GatheredBreakpoint {
    std::uint32_t id = 0;
    CGenericThread* thread = nullptr;
    CGenericBreakpoint* breakpoint = nullptr;
};

// True when the identifier is the held one.
class BreakpointFinder {
public:
    explicit BreakpointFinder(std::uint32_t id) : id_(id) {}
    bool operator()(CGenericBreakpoint*, std::uint32_t id, CGenericThread*) const {
        return id == id_;
    }

private:
    std::uint32_t id_;
};

// Breakpoints that apply to every thread, optionally only active ones and without those of the
// held thread.
class HardwareBreakpointFinderEffectAllThreads {
public:
    HardwareBreakpointFinderEffectAllThreads(CGenericThread* thread, bool onlyActive,
                                             bool includeOwn)
        : thread_(thread), onlyActive_(onlyActive), includeOwn_(includeOwn) {}
    bool operator()(CGenericBreakpoint* breakpoint, std::uint32_t, CGenericThread* thread) const;

private:
    CGenericThread* thread_;
    bool onlyActive_;
    bool includeOwn_;
};

// Appends the identifiers it is shown.
class BreakpointGatherer {
public:
    explicit BreakpointGatherer(std::vector<std::uint32_t>& ids) : ids_(&ids) {}
    void operator()(CGenericBreakpoint*, std::uint32_t id, CGenericThread*) const {
        ids_->push_back(id);
    }

private:
    std::vector<std::uint32_t>* ids_;
};

// Counts the breakpoints it is shown.
class BreakpointerCounter {
public:
    explicit BreakpointerCounter(std::size_t& count) : count_(&count) {}
    void operator()(CGenericBreakpoint*, std::uint32_t, CGenericThread*) const { ++*count_; }

private:
    std::size_t* count_;
};

// Suppresses each breakpoint it is shown, for the thread the walk gives.
class BreakpointSuppressor {
public:
    void operator()(CGenericBreakpoint* breakpoint, std::uint32_t, CGenericThread* thread) const;
};

// What a thread model parks per thread identifier: two sets of thread identifiers and inactive
// copies of breakpoints, which the record owns.
struct ParkedRecord {
    std::map<STPID, STPID> first;
    std::map<STPID, STPID> second;
    std::vector<std::unique_ptr<CGenericBreakpoint>> objects;
};

class BreakpointManager : public std::enable_shared_from_this<BreakpointManager> {
public:
    using BreakpointMap = std::map<std::uint32_t, std::shared_ptr<CGenericBreakpoint>>;
    // How a multiple breakpoint gets its parts: for the thread and request, whether it is one of
    // several parts, whether to activate it, the multiple breakpoint that will own it, and an
    // error text to fill when none is made.
    using PartFactory = std::function<std::unique_ptr<CGenericBreakpoint>(
        CGenericThread& thread, const CBreakpointRequest& request, bool severalParts, bool activate,
        CBreakpoint& owner, std::string& error)>;

    explicit BreakpointManager(
        std::shared_ptr<BreakpointIndexMap> indices = std::make_shared<BreakpointIndexMap>());
    BreakpointManager(const BreakpointManager&) = delete;
    BreakpointManager& operator=(const BreakpointManager&) = delete;
    virtual ~BreakpointManager();

    const std::shared_ptr<BreakpointIndexMap>& indexMap() const { return indices_; }

    // ---- Registry. ----
    // Identifiers run from 1 to 0xFFFFFFFE and then start at 1 again; one a breakpoint of the
    // manager still has is passed over.
    std::uint32_t NextId();
    // The requested identifier unless it is 0 or already names a breakpoint the thread sees, in
    // which case the next one; never one the thread's map already holds. The manager keeps the
    // breakpoint until it is removed.
    std::uint32_t Add(CGenericThread* thread, std::shared_ptr<CGenericBreakpoint> breakpoint,
                      std::uint32_t requestedId);
    CGenericBreakpoint* FindBreakpoint(CGenericThread* thread, std::uint32_t id,
                                       bool searchAllThreads);
    bool AppliesToAllThreads(CGenericThread* thread, std::uint32_t id);
    // Suppresses (a failure does not stop the removal) and drops the breakpoint.
    bool Remove(CGenericThread* thread, std::uint32_t id);
    bool RemoveIds(CGenericThread* thread, const std::vector<std::uint32_t>& ids);
    // Leaves the breakpoints that keep, when given, answers true for.
    bool RemoveMatching(CGenericThread* thread, int origin, int mechanism,
                        const BreakpointPredicate& keep = nullptr);
    bool RemoveOwnMatching(CGenericThread* thread, int origin, int mechanism);
    // Group breakpoints move to the first team mate; the thread's others are dropped; the
    // thread leaves its team and the manager forgets it.
    void ThreadDestroyed(CGenericThread* thread);
    const BreakpointMap& BreakpointsOf(CGenericThread* thread) const;
    // The same for a thread that can no longer reach its target (it is being destroyed): its
    // other breakpoints are dropped without touching target memory.
    void ThreadGone(CGenericThread* thread);

    // ---- Walks: threads in team order, each thread's breakpoints by ascending identifier. ----
    std::vector<CGenericThread*> ThreadsToVisit(CGenericThread* thread, bool withShared,
                                                bool withAllThreadBreakpoints);
    std::vector<CGenericThread*> OtherThreadsOf(CGenericThread* thread, bool withShared,
                                                bool withAllThreadBreakpoints);
    std::vector<GatheredBreakpoint> Gather(int typeFilter, int origin, int mechanism,
                                           const BreakpointPredicate& predicate);
    std::vector<GatheredBreakpoint> GatherAllThreadBreakpoints(CGenericThread* thread,
                                                               int typeFilter, bool onlyActive,
                                                               bool includeOwn);
    // (0, null) when none.
    std::pair<std::uint32_t, CGenericBreakpoint*> FindFirst(CGenericThread* thread, int typeFilter,
                                                            int origin, int mechanism,
                                                            const BreakpointPredicate& predicate);
    void ForEachApplicable(CGenericThread* thread, int typeFilter, int origin, int mechanism,
                           const BreakpointAction& action);
    // The breakpoint that caused the stop, as the predicate judges it; null when none.
    CGenericBreakpoint* FindTriggered(CGenericThread* thread, int origin,
                                      const BreakpointPredicate& triggered);
    // The same, asking every applicable breakpoint whether it caused a stop of that cause.
    CGenericBreakpoint* FindTriggered(CGenericThread* thread, int origin, int stopCause);
    void SuppressOwn(CGenericThread* thread, int origin, int mechanism);
    // Checked memory accesses pass through these so that planted op-codes stay invisible.
    void PatchRead(CGenericThread* thread, TargetAddress start, std::uint8_t* data,
                   std::uint64_t length, const MemoryAccessDescriptor& access);
    void PatchWrite(CGenericThread* thread, TargetAddress start, std::uint8_t* data,
                    std::uint64_t length, const MemoryAccessDescriptor& access);
    bool AnyOriginalShared(CGenericThread* thread);

    // ---- Teams. ----
    // Joins later to the team of first: a breakpoint that stops one thread of a team stops all.
    void JoinTeam(const STPID& first, const STPID& later);
    void JoinTeam(CGenericThread* first, CGenericThread* later);
    // Joins every later thread of the list to the team of the first.
    void JoinTeam(const std::vector<STPID>& threads);
    // Whether the thread is a member of a team.
    bool InAnyTeam(const STPID& thread) const;
    // The first thread of the thread's team; the thread itself when it was joined to none.
    STPID TeamOf(const STPID& thread) const;
    // The threads of the thread's team the manager knows, the thread itself first.
    std::vector<CGenericThread*> TeamOf(CGenericThread* thread) const;
    // The thread's team as it was joined, first thread first; empty when it was joined to none.
    std::vector<STPID> TeamMembers(const STPID& thread) const;
    // Takes the thread out of its team.
    void LeaveTeam(const STPID& thread);
    void ThreadLeaves(CGenericThread* thread);
    // The thread-group breakpoints of from go to to, each under its identifier, or under a fresh
    // one where to already uses it.
    void MoveGroupBreakpoints(CGenericThread* from, CGenericThread* to);
    // Every breakpoint this manager keeps for the thread goes to the other manager, under its
    // identifier unless the other already uses it (then under the other's next one); this
    // manager keeps none of them.
    void HandOverBreakpoints(CGenericThread* thread, BreakpointManager& to);
    // Lets the manager resolve the thread's identifier in team walks. A thread the manager
    // knows leaves it by itself when it is destroyed (ThreadGone).
    void RegisterThread(CGenericThread* thread);
    CGenericThread* KnownThread(const STPID& id) const;

    // ---- Parked records. ----
    ParkedRecord& ParkedRecordFor(const STPID& id);
    bool InAnyFirstSet(const STPID& id) const;
    bool InAnySecondSet(const STPID& id) const;
    void PromoteToFirstSet(const STPID& id);
    void ClearPendingHold(const STPID& id);
    void ClearParkedRecords();

    // ---- The names the thread and target layers use (see the table above). ----
    bool IsThreadHeld(const STPID& id) const { return InAnyFirstSet(id); }
    bool IsThreadHoldPending(const STPID& id) const { return InAnySecondSet(id); }
    void ClearHolds() { ClearParkedRecords(); }
    std::vector<CGenericThread*> ThreadsSharing(CGenericThread* thread, bool withShared,
                                                bool withAllThreadBreakpoints) {
        return ThreadsToVisit(thread, withShared, withAllThreadBreakpoints);
    }
    bool NeedsAllThreads(CGenericThread* thread) const;
    CGenericBreakpoint* FindBreakpointAt(CGenericThread* thread, std::uint32_t id,
                                         bool allThreads) {
        return FindBreakpoint(thread, id, allThreads);
    }
    std::pair<std::uint32_t, CGenericBreakpoint*>
    FindBreakpoint(CGenericThread* thread, int origin, const BreakpointPredicate& predicate) {
        return FindFirst(thread, 0, origin, 0, predicate);
    }
    std::vector<GatheredBreakpoint> GatherBreakpoints(CGenericThread* thread, int typeFilter,
                                                      bool onlyEnabled);
    std::vector<GatheredBreakpoint> SoftwareBreakpointPass(CGenericThread* thread, int origin,
                                                           int mechanism);
    // A name is the breakpoint's identifier text, "<thread>b<number>". With allThreads the
    // breakpoint is looked for under the thread the name gives, else among those the thread
    // sees. Null for a name that does not parse or names no breakpoint.
    GatheredBreakpoint FindByName(CGenericThread* thread, const std::string& name, bool allThreads);
    bool RemoveByName(CGenericThread* thread, const std::string& name);

    // ---- Parts of multiple breakpoints. ----
    // Without a factory, parts are software breakpoints with the thread's break op-code.
    void SetPartFactory(PartFactory factory) { partFactory_ = std::move(factory); }
    std::unique_ptr<CGenericBreakpoint> CreatePart(CGenericThread& thread,
                                                   const CBreakpointRequest& request,
                                                   bool severalParts, bool activate,
                                                   CBreakpoint& owner, std::string& error);

    // ---- Notifications of the remote side about threads: (identifier, kind, OS information
    // or null). Whoever installs a callback keeps the one it replaced and passes events on. ----
    using NotificationCallback =
        boost::function<void(const STPID& id, std::uint32_t kind, const COSInfo* info)>;
    NotificationCallback GetNotificationCallback() const;
    void SetNotificationCallback(NotificationCallback callback);

protected:
    // The next identifier the counter gives, for tests that wind it on.
    void SetCounter(std::uint32_t next) { nextId_ = next; }

private:
    bool IdInUse(std::uint32_t id) const;
    // The team that holds the thread; null when none does.
    const std::vector<STPID>* FindTeam(const STPID& thread) const;
    bool Visible(CGenericThread* asking, CGenericThread* owner, CGenericBreakpoint* breakpoint,
                 const std::vector<CGenericThread*>& team) const;
    std::vector<CGenericThread*> AppendOthers(std::vector<CGenericThread*> threads) const;

    std::shared_ptr<BreakpointIndexMap> indices_;
    // Replaced and called from different threads: copied out under the lock, called outside it.
    mutable std::mutex notificationMutex_;
    NotificationCallback notificationCallback_;
    // Each team with its first thread first.
    std::vector<std::vector<STPID>> teams_;
    std::map<STPID, CGenericThread*> threads_;
    std::map<CGenericThread*, BreakpointMap> breakpoints_;
    std::map<STPID, ParkedRecord> parked_;
    std::uint32_t nextId_ = 1;
    // The mechanism of a request that asks for hardware.
    static constexpr std::int32_t kHardwarePart = 2;
    // A part of the thread's own hardware kinds, or none with the refusal's text.
    static std::unique_ptr<CGenericBreakpoint> CreateHardwarePart(CGenericThread& thread,
                                                                  const CBreakpointRequest& request,
                                                                  std::string& error);

    PartFactory partFactory_;
};
