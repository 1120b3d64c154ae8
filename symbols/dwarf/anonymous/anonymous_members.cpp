// The members of unnamed structure and union members: the pass that makes them visible in the
// scope of their holder as entries of the reader's own, and the appending of every entry the
// load staged (range pieces, instance copies, made members) to the store.

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_messages.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/elf_location.h"

namespace symbols {

namespace {

constexpr int kAnonymousMemberWarning = 47635;
constexpr std::uint32_t kMadeMemberOffsetBase = 0xB0000000u;
constexpr int kAnonymousMemberDetail = 47636;

// The first value of a location that is not an entry value; false when it has none.
bool AnonymousFirstValue(CObjFileExpr& location, CObjFileExpr::Operand& value) {
    location.Rewind();
    const std::int32_t kind = location.NextSkippingEntryValues(value);
    location.Rewind();
    return kind != CObjFileExpr::ok_invalid && kind != CObjFileExpr::ok_end;
}

// Whether an offset added to a value of the kind still names the place it names moved by the
// offset: addresses and offsets from a base, not registers, literals or stack programs.
bool AnonymousOffsetKind(std::int32_t kind) {
    return kind == CObjFileExpr::ok_abs_address || kind == CObjFileExpr::ok_frame_offset ||
           kind == CObjFileExpr::ok_stack_offset || kind == CObjFileExpr::ok_register_offset ||
           kind == CObjFileExpr::ok_SUC_offset;
}

} // namespace

std::size_t CDWARF::MadeMemberLimit() const {
    return std::min<std::size_t>(entries_.size() * 4 + 4096, 0xFFFFFFFFu - kMadeMemberOffsetBase);
}

ObjFileExprPtr CDWARF::SyntheticLocation(std::uint32_t offset) const {
    const auto found = synthetic_locations_.find(offset);
    return found == synthetic_locations_.end() ? nullptr : found->second;
}

void CDWARF::MakeSyntheticMember(const CDWARFEntry& member, const CDWARFEntry& owner,
                                 PendingGroup& group, bool& first, const ObjFileExprPtr& location) {
    const Guard guard(mutex_);
    temp_s* state = TempState();
    // Copies of copies multiply with each level of unnamed members that share a type: a
    // hostile file could ask for more than memory holds. The made entries stay within a few
    // times the store, and below the end of the offsets they draw.
    if (state == nullptr || state->next_type_offset - kMadeMemberOffsetBase >= MadeMemberLimit())
        return;
    CDWARFEntry made = member;
    made.offset = state->next_type_offset++;
    made.index = kNoEntry;
    made.next_sibling = kNoEntry;
    made.first_child = kNoEntry;
    made.last_child = kNoEntry;
    made.parent = owner.parent;
    // The copy sits one level up from the member; its depth is found again when asked.
    made.depth = 15;
    // In the pending group a sibling link is relative: 1 is the entry after it.
    if (first)
        first = false;
    else if (!group.entries.empty())
        std::prev(group.entries.end())->next_sibling = 1;
    if (made.name != nullptr && *made.name != '\0')
        RegisterName(made.name, made.offset);
    // A made entry names the entry it stands for: the member read from the file (a copy of a
    // made entry keeps its member). A member's own target is its type, not an origin.
    if (!member.IsSynthetic())
        made.target = member.index;
    group.entries.push_back(made);

    // The member's own location: a made member's is the one recorded for it.
    ObjFileExprPtr own = member.IsSynthetic() ? SyntheticLocation(member.offset)
                                              : EntryLocation(member, nullptr, 0, false, 0);
    if (own == nullptr || location == nullptr) {
        synthetic_locations_[made.offset] = location;
        return;
    }
    CObjFileExpr::Operand base;
    CObjFileExpr::Operand offset;
    if (!AnonymousFirstValue(*location, base) || !AnonymousFirstValue(*own, offset) ||
        !AnonymousOffsetKind(base.Kind())) {
        // A holder in a register or computed by a program has no place to add an offset to.
        synthetic_locations_[made.offset] = location;
        return;
    }
    // A member offset may carry a bit-field's bit offset in its high half; that half adds
    // only to another member offset.
    std::uint64_t value = base.Value();
    if (offset.Kind() == CObjFileExpr::ok_SUC_offset && base.Kind() == CObjFileExpr::ok_SUC_offset)
        value += offset.Value();
    else
        value += static_cast<std::uint32_t>(offset.Value());
    synthetic_locations_[made.offset] =
        std::make_shared<CELFLocation>(base.Kind(), value, base.AddressKind());
}

void CDWARF::makeMemberGroup(const CDWARFEntry& type, const CDWARFEntry& owner,
                             std::map<std::uint32_t, std::uint32_t>& groups) {
    temp_s* state = TempState();
    // An owner's members are made once: every chain through it gives the same ones.
    if (groups.count(owner.index) != 0)
        return;
    const std::uint32_t key = state->next_type_offset;
    PendingGroup& group = state->pending_members[key];
    // A group left empty by an earlier owner gives way.
    group.owner = owner.index;
    group.entries.clear();
    bool first = true;
    const char* section = DebugInfoSectionName();
    entries_.ForEachChild(type, [&](CDWARFEntry& child) {
        if (state->next_type_offset - kMadeMemberOffsetBase >= MadeMemberLimit())
            return false;
        ObjFileExprPtr location = EntryLocation(owner, nullptr, 0, false, 0);
        if (location == nullptr) {
            const char* name = *child.name != '\0'   ? child.name
                               : *owner.name != '\0' ? owner.name
                                                     : "<no name>";
            ReportWarning(kAnonymousMemberWarning,
                          FormatString(kAnonymousMemberDetail,
                                       section == nullptr ? ".debug_info" : section, owner.offset,
                                       name));
            return true;
        }
        if (*child.name != '\0') {
            MakeSyntheticMember(child, owner, group, first, location);
            return true;
        }
        // A nested unnamed member: copies of the entries made for it. The group is copied
        // first, as the copies go into the map that holds it.
        const auto nested = groups.find(child.index);
        if (nested == groups.end() || nested->second == key)
            return true;
        const CDWARFEntryList made = state->pending_members[nested->second].entries;
        for (const CDWARFEntry& e : made)
            MakeSyntheticMember(e, owner, group, first, location);
        return true;
    });
    if (group.entries.empty())
        state->pending_members.erase(key);
    else
        groups.emplace(owner.index, key);
}

void CDWARF::removeDuplicateChains() {
    temp_s* state = TempState();
    // Within a compile unit a chain equal to an earlier one, pair by pair, goes.
    std::map<std::uint32_t, std::set<MemberChain>> by_unit;
    std::vector<MemberChain> kept;
    for (MemberChain& chain : inverted_chains_) {
        const CDWARFEntry* unit = chain.empty() ? nullptr
                                                : entries_.Find(entries_.At(chain.front().first),
                                                                CDWARFEntry::ek_src_file);
        if (!by_unit[unit == nullptr ? kNoEntry : unit->index].insert(chain).second) {
            const auto length = static_cast<std::uint32_t>(chain.size());
            state->member_chain_pairs -= std::min(state->member_chain_pairs, length);
            continue;
        }
        kept.push_back(std::move(chain));
    }
    inverted_chains_.swap(kept);
}

void CDWARF::AnalyseAnonymousMembers() {
    const Guard guard(mutex_);
    temp_s* state = TempState();
    if (state == nullptr || state->anonymous_members_tree.empty())
        return;
    InvertTypeChains();
    removeDuplicateChains();
    DumpInvertedTypeChains(ObjFileDebug::DebugStream(), -1);
    StartProgressStage(progress_phase_anonymous_members,
                       static_cast<std::int64_t>(state->member_chain_pairs), 1);
    // A chain lists the outer unnamed members before those inside their types. The inner ones
    // are made first, so that an outer member finds the entries made for a nested one.
    // Groups already in the temporary state (none in a load) count as made.
    std::map<std::uint32_t, std::uint32_t> groups;
    for (const auto& [key, group] : state->pending_members)
        groups.emplace(group.owner, key);
    for (const MemberChain& chain : inverted_chains_) {
        for (auto pair = chain.rbegin(); pair != chain.rend(); ++pair) {
            AdvanceProgress();
            const CDWARFEntry* type = entries_.At(pair->first);
            const CDWARFEntry* owner = entries_.At(pair->second);
            if (type != nullptr && owner != nullptr)
                makeMemberGroup(*type, *owner, groups);
        }
    }
    ReportMemory("AnalyseAnonymousMembers");
}

void CDWARF::AppendPendingEntryGroups() {
    const Guard guard(mutex_);
    SetRawElements(static_cast<int>(entries_.size()));
    temp_s* state = TempState();
    if (state == nullptr)
        return;
    // Every group's entries follow the last child of the entry they go under, in the order
    // staged, so that every sibling link of the store leads to a higher number; an entry
    // without children gets the group's first entry as its first child.
    const auto link = [&](CDWARFEntry& e, std::uint32_t parent) {
        CDWARFEntry* p = entries_.At(parent);
        const auto number = static_cast<std::uint32_t>(entries_.size());
        e.index = number;
        e.next_sibling = kNoEntry;
        e.first_child = kNoEntry;
        e.last_child = kNoEntry;
        if (p == nullptr) {
            e.parent = kNoEntry;
        } else {
            e.parent = parent;
            if (CDWARFEntry* last = entries_.At(p->last_child))
                last->next_sibling = number;
            else
                p->first_child = number;
            p->last_child = number;
        }
        entries_.push_back(e);
    };
    // Range pieces of units (and the entries of group 1) and of functions go under their
    // owner and nest as the owner does.
    for (const int group : {1, 2}) {
        for (auto& [owner, staged] : state->synthetic[group]) {
            CDWARFEntry* p = entries_.At(owner);
            if (p == nullptr)
                continue;
            const unsigned depth = entries_.Depth(*p, false);
            for (CDWARFEntry& e : staged) {
                if (depth < 15)
                    e.depth = depth & 0x0f;
                link(e, owner);
            }
        }
        if (group == 1 && AsDWARF1() != nullptr) {
            const std::uint32_t number = resolver_.IndexOf(kSyntheticOffsetBase);
            first_synthetic_entry_ = number == kNoEntry ? -1 : static_cast<std::int32_t>(number);
        }
    }
    // Copies of functions and blocks for their further instances, after the last child of the
    // parent of each run's first entry.
    for (auto& keyed : state->synthetic[3]) {
        if (keyed.second.empty())
            continue;
        const std::uint32_t parent = keyed.second.begin()->parent;
        if (entries_.At(parent) == nullptr)
            continue;
        for (CDWARFEntry& e : keyed.second)
            link(e, parent);
    }
    // Made members, among the children of their holder's parent.
    for (auto& keyed : state->pending_members) {
        const CDWARFEntry* owner = entries_.At(keyed.second.owner);
        if (owner == nullptr)
            continue;
        const std::uint32_t parent = owner->parent;
        for (CDWARFEntry& e : keyed.second.entries)
            link(e, parent);
    }
}

} // namespace symbols
