/*
 * Keeps one map of breakpoints by identifier for each owning thread, and works out which of them
 * concern a given thread: its own, the group-wide ones of its team mates and those for all
 * threads. ThreadsToVisit picks the maps to walk, and the searches and walks filter what they find
 * there. Teams are lists of thread ids, resolved to thread objects through the table
 * RegisterThread fills. The mutex covers the notification callback alone, so callers have to order
 * their other calls themselves.
 */
#include "debug/breakpoints/breakpoint_manager.h"

#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/threads/generic_thread.h"
#include "library/message_catalogue.h"

#include <algorithm>

namespace {

// Identifiers run from 1 to this value: 0 stands for no breakpoint in search results, and Add does
// not accept 0xFFFFFFFF as a requested one.
constexpr std::uint32_t kLastId = 0xFFFFFFFEu;

const BreakpointManager::BreakpointMap& EmptyMap() {
    // Gives BreakpointsOf something to return by reference for a thread with no map, without
    // inserting an entry for it.
    static const BreakpointManager::BreakpointMap empty;
    return empty;
}

bool Contains(const std::vector<CGenericThread*>& threads, const CGenericThread* thread) {
    return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

} // namespace

bool HardwareBreakpointFinderEffectAllThreads::operator()(CGenericBreakpoint* breakpoint,
                                                          std::uint32_t,
                                                          CGenericThread* thread) const {
    // The thread argument has to be the owner, as Gather passes it. ForEachApplicable and
    // FindFirst pass the asking thread instead, so this test would there reject every breakpoint.
    if (!includeOwn_ && thread == thread_) {
        return false;
    }
    if (onlyActive_ && !breakpoint->IsActive()) {
        return false;
    }
    return breakpoint->AppliesToAllThreads();
}

void BreakpointSuppressor::operator()(CGenericBreakpoint* breakpoint, std::uint32_t,
                                      CGenericThread* thread) const {
    breakpoint->Suppress(*thread);
}

BreakpointManager::BreakpointManager(std::shared_ptr<BreakpointIndexMap> indices)
    : indices_(std::move(indices)) {}

BreakpointManager::~BreakpointManager() = default;

BreakpointManager::NotificationCallback BreakpointManager::GetNotificationCallback() const {
    std::lock_guard<std::mutex> lock(notificationMutex_);
    // Returns a copy, so the caller runs the callback after the lock is released and the callback
    // may itself replace the stored one.
    return notificationCallback_;
}

void BreakpointManager::SetNotificationCallback(NotificationCallback callback) {
    std::lock_guard<std::mutex> lock(notificationMutex_);
    notificationCallback_ = std::move(callback);
}

std::uint32_t BreakpointManager::NextId() {
    // Once the counter has wrapped round, identifiers still in use are passed over (requested
    // ones may sit ahead of it before that), so that no stored breakpoint is ever replaced.
    std::uint32_t id = nextId_;
    for (std::uint32_t tries = 0; tries < kLastId; ++tries) {
        id = nextId_;
        // The counter steps from 0xFFFFFFFE back to 1. With the counter at 5 and identifiers 5 and
        // 6 stored, two rounds pass over them, and 7 is returned with the counter left at 8.
        nextId_ = nextId_ >= kLastId ? 1 : nextId_ + 1;
        if (!IdInUse(id)) {
            break;
        }
    }
    return id;
}

bool BreakpointManager::IdInUse(std::uint32_t id) const {
    // Looks through the maps of all owners, so a drawn identifier is new to the whole manager and
    // not just to one thread.
    return std::any_of(breakpoints_.begin(), breakpoints_.end(),
                       [id](const auto& owner) { return owner.second.count(id) != 0; });
}

std::uint32_t BreakpointManager::Add(CGenericThread* thread,
                                     std::shared_ptr<CGenericBreakpoint> breakpoint,
                                     std::uint32_t requestedId) {
    RegisterThread(thread);
    std::uint32_t id = requestedId;
    // A requested identifier is kept unless it clashes in the thread's own view, so two unrelated
    // threads may both hold a breakpoint 7. The second lookup reads the thread's map without the
    // Matches filter, which ensures that the store below replaces nothing.
    if (id == 0 || id == 0xFFFFFFFFu || FindBreakpoint(thread, id, false) != nullptr ||
        BreakpointsOf(thread).count(id) != 0) {
        id = NextId();
    }
    breakpoints_[thread][id] = std::move(breakpoint);
    return id;
}

CGenericBreakpoint* BreakpointManager::FindBreakpoint(CGenericThread* thread, std::uint32_t id,
                                                      bool searchAllThreads) {
    // An all-threads breakpoint may sit in the map of an owner outside the team, so this walk
    // ignores teams. When it yields nothing, the team search below decides.
    if (searchAllThreads) {
        for (const auto& owner : breakpoints_) {
            const auto found = owner.second.find(id);
            if (found != owner.second.end()) {
                if (found->second->AppliesToAllThreads()) {
                    return found->second.get();
                }
                break;
            }
        }
    }
    return FindFirst(thread, 0, 0, 0, BreakpointFinder(id)).second;
}

bool BreakpointManager::AppliesToAllThreads(CGenericThread* thread, std::uint32_t id) {
    CGenericBreakpoint* breakpoint = FindBreakpoint(thread, id, true);
    return breakpoint != nullptr && breakpoint->AppliesToAllThreads();
}

bool BreakpointManager::Remove(CGenericThread* thread, std::uint32_t id) {
    // The walk goes beyond the team only when the identifier names an all-threads breakpoint. The
    // asking thread comes first in the list, so its own entry is taken before a team mate's entry
    // with the same number.
    for (CGenericThread* owner : ThreadsToVisit(thread, false, AppliesToAllThreads(thread, id))) {
        const auto map = breakpoints_.find(owner);
        if (map == breakpoints_.end()) {
            continue;
        }
        const auto found = map->second.find(id);
        if (found == map->second.end()) {
            continue;
        }
        // The entry leaves the map before the object goes, so that walks the suppression
        // starts do not meet it half removed.
        std::shared_ptr<CGenericBreakpoint> breakpoint = found->second;
        map->second.erase(found);
        // The target is reached through the asking thread, which need not be the owner; the owner
        // takes its place when no thread was given.
        breakpoint->Suppress(thread != nullptr ? *thread : *owner);
        return true;
    }
    return false;
}

bool BreakpointManager::RemoveIds(CGenericThread* thread, const std::vector<std::uint32_t>& ids) {
    for (std::uint32_t id : ids) {
        Remove(thread, id);
    }
    // Tells whether any identifiers were given, not whether a breakpoint was found for them.
    return !ids.empty();
}

bool BreakpointManager::RemoveMatching(CGenericThread* thread, int origin, int mechanism,
                                       const BreakpointPredicate& keep) {
    // The identifiers are gathered first and removed afterwards. An empty keep spares nothing, and
    // because the walk follows the thread's view, group-wide breakpoints of team mates and
    // all-threads ones of other owners are candidates too.
    std::vector<std::uint32_t> ids;
    ForEachApplicable(
        thread, 0, origin, mechanism,
        [&ids, &keep](CGenericBreakpoint* breakpoint, std::uint32_t id, CGenericThread* seen) {
            if (!keep || !keep(breakpoint, id, seen)) {
                ids.push_back(id);
            }
        });
    return RemoveIds(thread, ids);
}

bool BreakpointManager::RemoveOwnMatching(CGenericThread* thread, int origin, int mechanism) {
    std::vector<std::uint32_t> ids;
    // Only the thread's own map is searched, unlike in RemoveMatching, so breakpoints that team
    // mates own stay in place.
    for (const auto& entry : BreakpointsOf(thread)) {
        if (entry.second->Matches(origin, mechanism, 0)) {
            ids.push_back(entry.first);
        }
    }
    bool removed = false;
    for (std::uint32_t id : ids) {
        // Map and entry are looked up afresh for each identifier, because the Suppress of an
        // earlier round runs other code that may have changed the maps.
        auto map = breakpoints_.find(thread);
        if (map == breakpoints_.end()) {
            break;
        }
        const auto found = map->second.find(id);
        if (found == map->second.end()) {
            continue;
        }
        std::shared_ptr<CGenericBreakpoint> breakpoint = found->second;
        map->second.erase(found);
        breakpoint->Suppress(*thread);
        removed = true;
    }
    return removed;
}

void BreakpointManager::ThreadDestroyed(CGenericThread* thread) {
    // Has to come first: it hands group-wide breakpoints to a team mate, and the removal on the
    // next line would otherwise be free to take them. It also needs the team, which LeaveTeam
    // gives up further down.
    ThreadLeaves(thread);
    RemoveOwnMatching(thread, 0, 0);
    breakpoints_.erase(thread);
    LeaveTeam(thread->id());
    const auto known = threads_.find(thread->id());
    // The id may by now belong to a newer thread object; its registration is kept.
    if (known != threads_.end() && known->second == thread) {
        threads_.erase(known);
    }
}

void BreakpointManager::ThreadGone(CGenericThread* thread) {
    // As in ThreadDestroyed, group-wide breakpoints move to a team mate first. What is left is
    // dropped without a call to Suppress.
    ThreadLeaves(thread);
    const auto map = breakpoints_.find(thread);
    if (map != breakpoints_.end()) {
        // Without an owner a breakpoint no longer reaches the target, so dropping it leaves
        // memory alone.
        BreakpointMap dropped;
        // The entries move to a local map, so every owner is already null when that map goes out
        // of scope and releases the breakpoints.
        dropped.swap(map->second);
        breakpoints_.erase(map);
        for (auto& entry : dropped) {
            entry.second->SetOwner(nullptr);
        }
    }
    const auto parked = parked_.find(thread->id());
    if (parked != parked_.end()) {
        // Parked objects lose their owner before the record that holds them is erased, for the
        // same reason as the breakpoints above.
        for (auto& object : parked->second.objects) {
            object->SetOwner(nullptr);
        }
        parked_.erase(parked);
    }
    LeaveTeam(thread->id());
    const auto known = threads_.find(thread->id());
    if (known != threads_.end() && known->second == thread) {
        threads_.erase(known);
    }
}

const BreakpointManager::BreakpointMap&
BreakpointManager::BreakpointsOf(CGenericThread* thread) const {
    const auto found = breakpoints_.find(thread);
    return found == breakpoints_.end() ? EmptyMap() : found->second;
}

std::vector<CGenericThread*>
BreakpointManager::AppendOthers(std::vector<CGenericThread*> threads) const {
    for (const auto& owner : breakpoints_) {
        if (!Contains(threads, owner.first)) {
            threads.push_back(owner.first);
        }
    }
    return threads;
}

std::vector<CGenericThread*> BreakpointManager::ThreadsToVisit(CGenericThread* thread,
                                                               bool withShared,
                                                               bool withAllThreadBreakpoints) {
    // The list starts with the asking thread, followed by its team mates and then by other owners.
    // Searches that stop at the first match depend on this order.
    std::vector<CGenericThread*> threads = TeamOf(thread);
    if (withShared && AnyOriginalShared(thread)) {
        threads = AppendOthers(std::move(threads));
    }
    // One matching all-threads breakpoint, active or not and even the thread's own, widens the
    // list to every thread with a map. The list can thus include threads whose other breakpoints
    // do not concern the caller, who has to filter them, as ForEachApplicable does with Visible.
    if (withAllThreadBreakpoints &&
        !Gather(1, 1, 0, HardwareBreakpointFinderEffectAllThreads(thread, false, true)).empty()) {
        threads = AppendOthers(std::move(threads));
    }
    return threads;
}

std::vector<CGenericThread*> BreakpointManager::OtherThreadsOf(CGenericThread* thread,
                                                               bool withShared,
                                                               bool withAllThreadBreakpoints) {
    std::vector<CGenericThread*> threads =
        ThreadsToVisit(thread, withShared, withAllThreadBreakpoints);
    threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
    return threads;
}

std::vector<GatheredBreakpoint> BreakpointManager::Gather(int typeFilter, int origin, int mechanism,
                                                          const BreakpointPredicate& predicate) {
    std::vector<GatheredBreakpoint> gathered;
    // Goes through all owners without regard to teams and hands the owner to the predicate. The
    // results hold plain pointers, valid only while something still keeps the breakpoints alive.
    for (const auto& owner : breakpoints_) {
        for (const auto& entry : owner.second) {
            CGenericBreakpoint* breakpoint = entry.second.get();
            if (breakpoint->Matches(origin, mechanism, typeFilter) &&
                predicate(breakpoint, entry.first, owner.first)) {
                gathered.push_back({entry.first, owner.first, breakpoint});
            }
        }
    }
    return gathered;
}

std::vector<GatheredBreakpoint>
BreakpointManager::GatherAllThreadBreakpoints(CGenericThread* thread, int typeFilter,
                                              bool onlyActive, bool includeOwn) {
    return Gather(typeFilter, 1, 0,
                  HardwareBreakpointFinderEffectAllThreads(thread, onlyActive, includeOwn));
}

std::pair<std::uint32_t, CGenericBreakpoint*>
BreakpointManager::FindFirst(CGenericThread* thread, int typeFilter, int origin, int mechanism,
                             const BreakpointPredicate& predicate) {
    // Covers the team only: an all-threads breakpoint of an owner outside it is not met here,
    // which is why FindBreakpoint has its separate search.
    for (CGenericThread* owner : ThreadsToVisit(thread, false, false)) {
        const auto map = breakpoints_.find(owner);
        if (map == breakpoints_.end()) {
            continue;
        }
        for (const auto& entry : map->second) {
            CGenericBreakpoint* breakpoint = entry.second.get();
            // A team mate's breakpoint counts only when it is group-wide. The predicate receives
            // the asking thread, not the owner.
            if (breakpoint->Matches(origin, mechanism, typeFilter) &&
                (owner == thread || breakpoint->AppliesToThreadGroup()) &&
                predicate(breakpoint, entry.first, thread)) {
                return {entry.first, breakpoint};
            }
        }
    }
    return {0, nullptr};
}

bool BreakpointManager::Visible(CGenericThread* asking, CGenericThread* owner,
                                CGenericBreakpoint* breakpoint,
                                const std::vector<CGenericThread*>& team) const {
    // With A and B in a team and C outside it, A sees B's group-wide breakpoints but not B's
    // private ones. Of C's it sees just the all-threads ones, since C's group is not A's.
    return owner == asking || breakpoint->AppliesToAllThreads() ||
           (breakpoint->AppliesToThreadGroup() && Contains(team, owner));
}

void BreakpointManager::ForEachApplicable(CGenericThread* thread, int typeFilter, int origin,
                                          int mechanism, const BreakpointAction& action) {
    const std::vector<CGenericThread*> team = TeamOf(thread);
    // The walk works on a snapshot, so that an action that removes breakpoints does not pull
    // the map from under it.
    std::vector<std::pair<std::uint32_t, std::shared_ptr<CGenericBreakpoint>>> visit;
    for (CGenericThread* owner : ThreadsToVisit(thread, false, true)) {
        for (const auto& entry : BreakpointsOf(owner)) {
            CGenericBreakpoint* breakpoint = entry.second.get();
            if (breakpoint->Matches(origin, mechanism, typeFilter) &&
                Visible(thread, owner, breakpoint, team)) {
                visit.emplace_back(entry.first, entry.second);
            }
        }
    }
    // The snapshot shares ownership, so a breakpoint removed by an earlier action stays alive and
    // still gets its turn.
    for (const auto& entry : visit) {
        action(entry.second.get(), entry.first, thread);
    }
}

CGenericBreakpoint* BreakpointManager::FindTriggered(CGenericThread* thread, int origin,
                                                     const BreakpointPredicate& triggered) {
    CGenericBreakpoint* found = nullptr;
    ForEachApplicable(thread, 0, origin, 0,
                      [&](CGenericBreakpoint* breakpoint, std::uint32_t id, CGenericThread* t) {
                          // The walk cannot be stopped early, so the null test makes the first
                          // match win and keeps the predicate from running on later breakpoints.
                          if (found == nullptr && triggered(breakpoint, id, t)) {
                              found = breakpoint;
                          }
                      });
    return found;
}

CGenericBreakpoint* BreakpointManager::FindTriggered(CGenericThread* thread, int origin,
                                                     int stopCause) {
    return FindTriggered(
        thread, origin,
        [stopCause](CGenericBreakpoint* breakpoint, std::uint32_t, CGenericThread* asking) {
            return breakpoint->WasHit(*asking, stopCause);
        });
}

void BreakpointManager::SuppressOwn(CGenericThread* thread, int origin, int mechanism) {
    // Copied out first, so that a suppression that changes the map does not disturb the loop.
    std::vector<std::shared_ptr<CGenericBreakpoint>> own;
    for (const auto& entry : BreakpointsOf(thread)) {
        // Group-wide breakpoints are passed over, since they serve the team mates as well.
        if (entry.second->Matches(origin, mechanism, 0) && !entry.second->AppliesToThreadGroup()) {
            own.push_back(entry.second);
        }
    }
    for (const auto& breakpoint : own) {
        BreakpointSuppressor()(breakpoint.get(), 0, thread);
    }
}

void BreakpointManager::PatchRead(CGenericThread* thread, TargetAddress start, std::uint8_t* data,
                                  std::uint64_t length, const MemoryAccessDescriptor& access) {
    for (CGenericThread* owner : ThreadsToVisit(thread, false, false)) {
        // No visibility filter applies: private breakpoints of team mates are asked too, as memory
        // read through one member can hold an opcode planted for another. The maps are walked
        // directly, so the hook must not add or remove breakpoints.
        for (const auto& entry : BreakpointsOf(owner)) {
            entry.second->PatchReadData(*thread, start, data, length, access);
        }
    }
}

void BreakpointManager::PatchWrite(CGenericThread* thread, TargetAddress start, std::uint8_t* data,
                                   std::uint64_t length, const MemoryAccessDescriptor& access) {
    const std::vector<CGenericThread*> owners = ThreadsToVisit(thread, false, false);
    // Each breakpoint sees the caller's data before the second pass lets any of them change it. In
    // a single pass, two breakpoints at one address would clash: the later one could capture the
    // earlier one's opcode in place of the written bytes.
    for (CGenericThread* owner : owners) {
        for (const auto& entry : BreakpointsOf(owner)) {
            entry.second->CaptureWrittenData(*thread, start, data, length, access);
        }
    }
    for (CGenericThread* owner : owners) {
        for (const auto& entry : BreakpointsOf(owner)) {
            entry.second->PatchWriteData(*thread, start, data, length, access);
        }
    }
}

bool BreakpointManager::AnyOriginalShared(CGenericThread* thread) {
    for (const auto& entry : BreakpointsOf(thread)) {
        if (entry.second->IsOriginalShared()) {
            return true;
        }
    }
    return false;
}

// ---- Teams. ----

void BreakpointManager::JoinTeam(const STPID& first, const STPID& later) {
    // Without this test a thread joined to itself would leave its team and end up in a new one
    // that lists it twice.
    if (first == later) {
        return;
    }
    // Keeps a thread in at most one team. With a team of A and B, joining B to C dissolves the old
    // team, which would have one member left, and creates one of C and B.
    LeaveTeam(later);
    for (auto& team : teams_) {
        if (std::find(team.begin(), team.end(), first) != team.end()) {
            team.push_back(later);
            return;
        }
    }
    teams_.push_back({first, later});
}

void BreakpointManager::JoinTeam(const std::vector<STPID>& threads) {
    // Starts at the second entry, so an empty list or a single thread changes nothing.
    for (std::size_t later = 1; later < threads.size(); ++later) {
        JoinTeam(threads.front(), threads[later]);
    }
}

const std::vector<STPID>* BreakpointManager::FindTeam(const STPID& thread) const {
    for (const auto& team : teams_) {
        if (std::find(team.begin(), team.end(), thread) != team.end()) {
            // The pointer leads into teams_ and must not be kept across a call that joins or
            // leaves a team.
            return &team;
        }
    }
    return nullptr;
}

bool BreakpointManager::InAnyTeam(const STPID& thread) const {
    return FindTeam(thread) != nullptr;
}

void BreakpointManager::JoinTeam(CGenericThread* first, CGenericThread* later) {
    // Both pointers must be non-null. Registering them lets the pointer form of TeamOf resolve the
    // ids later; members known by id alone are left out there.
    RegisterThread(first);
    RegisterThread(later);
    JoinTeam(first->id(), later->id());
}

STPID BreakpointManager::TeamOf(const STPID& thread) const {
    const std::vector<STPID>* team = FindTeam(thread);
    // A team goes by the id of its front member, so its name changes when that member leaves; a
    // thread without a team goes by its own id.
    return team != nullptr ? team->front() : thread;
}

std::vector<STPID> BreakpointManager::TeamMembers(const STPID& thread) const {
    const std::vector<STPID>* team = FindTeam(thread);
    // Empty for a thread without a team, whereas the pointer form of TeamOf returns at least the
    // thread itself.
    return team != nullptr ? *team : std::vector<STPID>();
}

std::vector<CGenericThread*> BreakpointManager::TeamOf(CGenericThread* thread) const {
    // The asking thread is put in front even when it is null or not registered.
    std::vector<CGenericThread*> members{thread};
    const std::vector<STPID>* team = thread != nullptr ? FindTeam(thread->id()) : nullptr;
    if (team == nullptr) {
        return members;
    }
    for (const STPID& id : *team) {
        CGenericThread* member = KnownThread(id);
        if (member != nullptr && !Contains(members, member)) {
            members.push_back(member);
        }
    }
    return members;
}

void BreakpointManager::LeaveTeam(const STPID& thread) {
    for (auto team = teams_.begin(); team != teams_.end(); ++team) {
        const auto member = std::find(team->begin(), team->end(), thread);
        if (member != team->end()) {
            team->erase(member);
            // A stored team has at least two members; when one is left, the team goes and that
            // thread stands alone again.
            if (team->size() < 2) {
                teams_.erase(team);
            }
            return;
        }
    }
}

void BreakpointManager::ThreadLeaves(CGenericThread* thread) {
    const std::vector<CGenericThread*> team = TeamOf(thread);
    if (team.size() > 1) {
        // Index 0 is the leaving thread, so index 1 is the first other registered member. With no
        // such member the breakpoints stay where they are.
        MoveGroupBreakpoints(thread, team[1]);
    }
}

void BreakpointManager::MoveGroupBreakpoints(CGenericThread* from, CGenericThread* to) {
    const auto source = breakpoints_.find(from);
    if (source == breakpoints_.end() || from == to) {
        return;
    }
    BreakpointMap& target = breakpoints_[to];
    std::vector<std::uint32_t> moved;
    std::vector<std::uint32_t> taken;
    for (const auto& entry : source->second) {
        if (!entry.second->AppliesToThreadGroup()) {
            continue;
        }
        moved.push_back(entry.first);
        // Entries are copied here and erased from the source only at the end, so a clash loses
        // nothing in between.
        if (!target.emplace(entry.first, entry.second).second) {
            taken.push_back(entry.first);
        }
    }
    // An identifier the team mate already uses is not overwritten: that breakpoint moves under
    // a fresh one (drawn while both maps still hold theirs) instead of being lost.
    for (std::uint32_t id : taken) {
        // If the source holds group-wide 3 and 4 and the team mate already uses 4, then 3 keeps
        // its number while 4 arrives under a new one. Holders of the old number no longer reach
        // it.
        target.emplace(NextId(), source->second.at(id));
    }
    for (std::uint32_t id : moved) {
        const auto entry = source->second.find(id);
        // The move itself neither suppresses nor activates: the breakpoint changes owner and map.
        entry->second->SetOwner(to);
        source->second.erase(entry);
    }
}

void BreakpointManager::HandOverBreakpoints(CGenericThread* thread, BreakpointManager& to) {
    const auto source = breakpoints_.find(thread);
    if (source == breakpoints_.end() || &to == this) {
        return;
    }
    // Taken out whole before the other manager receives anything, so no breakpoint is listed in
    // both. Add keeps each identifier unless it clashes there, and also registers the thread with
    // the new manager.
    BreakpointMap held = std::move(source->second);
    breakpoints_.erase(source);
    for (auto& entry : held) {
        to.Add(thread, std::move(entry.second), entry.first);
    }
}

void BreakpointManager::RegisterThread(CGenericThread* thread) {
    if (thread != nullptr) {
        threads_[thread->id()] = thread;
        // A shared_ptr must already own this manager; otherwise weak_from_this yields an empty
        // pointer and the thread cannot find its way back.
        thread->NoteBreakpointManager(weak_from_this());
    }
}

CGenericThread* BreakpointManager::KnownThread(const STPID& id) const {
    const auto found = threads_.find(id);
    return found == threads_.end() ? nullptr : found->second;
}

// ---- Parked records. ----

ParkedRecord& BreakpointManager::ParkedRecordFor(const STPID& id) {
    // Asking for an unknown id creates an empty record. The reference ends when ThreadGone or
    // ClearParkedRecords drops that record.
    return parked_[id];
}

bool BreakpointManager::InAnyFirstSet(const STPID& id) const {
    // Asks whether some record lists the id in its first set, not whether the id has a record of
    // its own.
    return std::any_of(parked_.begin(), parked_.end(),
                       [&id](const auto& record) { return record.second.first.count(id) != 0; });
}

bool BreakpointManager::InAnySecondSet(const STPID& id) const {
    return std::any_of(parked_.begin(), parked_.end(),
                       [&id](const auto& record) { return record.second.second.count(id) != 0; });
}

void BreakpointManager::PromoteToFirstSet(const STPID& id) {
    for (auto& record : parked_) {
        const auto found = record.second.second.find(id);
        if (found != record.second.second.end()) {
            // Moves the entry within each record that holds it and replaces what the first set had
            // for that id.
            record.second.first[id] = found->second;
            record.second.second.erase(found);
        }
    }
}

void BreakpointManager::ClearPendingHold(const STPID& id) {
    for (auto& record : parked_) {
        // Just the second sets are cleared; an id that was already promoted stays in the first.
        record.second.second.erase(id);
    }
}

void BreakpointManager::ClearParkedRecords() {
    parked_.clear();
}

// ---- Queries of the thread and target layers. ----

bool BreakpointManager::NeedsAllThreads(CGenericThread* thread) const {
    // Looks at the thread's own map only; an all-threads breakpoint owned by a team mate does not
    // count.
    for (const auto& entry : BreakpointsOf(thread)) {
        if (entry.second->AppliesToAllThreads()) {
            return true;
        }
    }
    return false;
}

std::vector<GatheredBreakpoint>
BreakpointManager::GatherBreakpoints(CGenericThread* thread, int typeFilter, bool onlyEnabled) {
    std::vector<GatheredBreakpoint> gathered;
    ForEachApplicable(thread, typeFilter, 0, 0,
                      [&](CGenericBreakpoint* breakpoint, std::uint32_t id, CGenericThread* t) {
                          if (!onlyEnabled || breakpoint->IsEnabled()) {
                              // The record carries the asking thread, whereas Gather records the
                              // owner.
                              gathered.push_back({id, t, breakpoint});
                          }
                      });
    return gathered;
}

std::vector<GatheredBreakpoint>
BreakpointManager::SoftwareBreakpointPass(CGenericThread* thread, int origin, int mechanism) {
    std::vector<GatheredBreakpoint> gathered;
    ForEachApplicable(thread, 0, origin, mechanism,
                      [&](CGenericBreakpoint* breakpoint, std::uint32_t id, CGenericThread* t) {
                          // Selects by object type, so an agent breakpoint that fell back to a
                          // software one is not gathered: its fallback is a private member and has
                          // no entry in the maps.
                          if (dynamic_cast<CBreakpointSoft*>(breakpoint) != nullptr) {
                              gathered.push_back({id, t, breakpoint});
                          }
                      });
    return gathered;
}

GatheredBreakpoint BreakpointManager::FindByName(CGenericThread* thread, const std::string& name,
                                                 bool allThreads) {
    BreakpointIdentifier identifier;
    try {
        // A name that cannot be parsed gives an empty record, just like one that matches nothing.
        identifier = ParseBreakID(name);
    } catch (const std::exception&) {
        return {};
    }
    // Tested before the cast, which would turn -1 into the identifier 0xFFFFFFFF.
    if (identifier.IsEmpty() || identifier.number <= 0) {
        return {};
    }
    const auto id = static_cast<std::uint32_t>(identifier.number);
    // Here the thread named in the identifier selects the map, whether or not the asking thread
    // could see the breakpoint. If that finds nothing, the number alone is looked up in the asking
    // thread's view.
    if (allThreads) {
        CGenericThread* owner = KnownThread(identifier.id);
        if (owner != nullptr) {
            const BreakpointMap& map = BreakpointsOf(owner);
            const auto found = map.find(id);
            if (found != map.end()) {
                return {id, owner, found->second.get()};
            }
        }
    }
    const auto found = FindFirst(thread, 0, 0, 0, BreakpointFinder(id));
    if (found.second == nullptr) {
        return {};
    }
    return {found.first, thread, found.second};
}

bool BreakpointManager::RemoveByName(CGenericThread* thread, const std::string& name) {
    const GatheredBreakpoint found = FindByName(thread, name, false);
    return found.breakpoint != nullptr && Remove(thread, found.id);
}

std::unique_ptr<CGenericBreakpoint> BreakpointManager::CreatePart(CGenericThread& thread,
                                                                  const CBreakpointRequest& request,
                                                                  bool severalParts, bool activate,
                                                                  CBreakpoint& owner,
                                                                  std::string& error) {
    // An installed factory takes over completely. The built-in path below makes no use of
    // severalParts or owner.
    if (partFactory_) {
        return partFactory_(thread, request, severalParts, activate, owner, error);
    }
    if (request.mechanism == kHardwarePart) {
        return CreateHardwarePart(thread, request, error);
    }
    CBreakpointRequest part = request;
    part.mechanism = 1;
    part.creation_kind = 1;
    // Unwritable memory becomes an error text and a null result; other exceptions pass through to
    // the caller.
    try {
        return std::make_unique<CBreakpointSoft>(
            thread, part, thread.SoftwareBreakOpcode(request.address, 0), activate, true);
    } catch (const BreakpointMemoryNotWriteable& failure) {
        error = failure.what();
        return nullptr;
    }
}

std::unique_ptr<CGenericBreakpoint>
BreakpointManager::CreateHardwarePart(CGenericThread& thread, const CBreakpointRequest& request,
                                      std::string& error) {
    // The thread's own hardware kinds, in the order the target tries them for a whole request:
    // its two comparator kinds, then the breakpoints its debug agent sets.
    CBreakpointRequest part = request;
    // Stays empty when no kind reports its comparators as taken; the caller then gets the general
    // message about missing resources.
    std::string refusal;
    for (const std::int32_t kind : {2, 3, 4}) {
        part.creation_kind = kind;
        if (!thread.SupportsBreakpointKind(static_cast<std::uint32_t>(part.type),
                                           static_cast<std::uint32_t>(kHardwarePart),
                                           static_cast<std::uint32_t>(kind))) {
            continue;
        }
        // The derived exception has to be caught before BreakpointError. When kinds 2 and 3 both
        // report taken comparators, the text from 3 replaces the one from 2; a plain
        // BreakpointError leaves the text as it is.
        try {
            std::unique_ptr<CBreakpoint> made = thread.CreateOwnBreakpoint(part);
            // A null result is treated like a refusal, and the next kind is tried.
            if (made) {
                return made;
            }
        } catch (const BreakpointResourcesInUse& taken) {
            // The comparators' own refusal, as a single breakpoint on the thread gets it;
            // another kind may still have one free.
            refusal = taken.what();
        } catch (const BreakpointError&) {
            // Every comparator of that kind is taken: another kind may have one.
        }
    }
    // As a single hardware breakpoint is refused where the thread has no comparator left.
    error = refusal.empty() ? Messages[msg::kNoBreakResources].str() : refusal;
    return nullptr;
}
