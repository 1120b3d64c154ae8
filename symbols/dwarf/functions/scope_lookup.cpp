/*
 * Decides which named entries belong to a scope, and prepares the list of scopes that have
 * addresses. CollectScopeSymbols picks the starting units or scope, collectMembers walks from
 * there through base classes, and keepCandidate judges one candidate against one scope. The two
 * static functions work on the entry list without the services: RemoveScopes drops bad scopes with
 * what is nested in them, and CollectAddressScopes turns the indexes it is given into scope
 * records.
 */
#include "symbols/dwarf/functions/scope_lookup.h"

#include <algorithm>
#include <set>

#include "symbols/dwarf/reader/build_state_records.h"

namespace symbols {

namespace {

// Namespaces count as aggregates too, so their children also go through the replacement by
// definition in keepCandidate.
bool IsAggregateScope(const CDWARFEntry& e) {
    return (e.symbol_kind == CDWARFEntry::ek_tag &&
            (e.type_kind == CDWARFEntry::tk_sc || e.type_kind == CDWARFEntry::tk_union)) ||
           e.namespace_kind != CDWARFEntry::nk_none;
}

// The kinds RemoveScopes descends into. A class inside a bad function is not among them, so the
// functions below that class are not reached through it.
bool IsNestedScopeKind(const CDWARFEntry& e) {
    return e.symbol_kind == CDWARFEntry::ek_func || e.symbol_kind == CDWARFEntry::ek_lexblk ||
           e.symbol_kind == CDWARFEntry::ek_alexblk ||
           (e.symbol_kind == CDWARFEntry::ek_typedef && e.type_kind == CDWARFEntry::tk_func);
}

} // namespace

std::size_t CScopeLookup::CollectScopeSymbols(std::uint32_t scope,
                                              const std::vector<std::uint32_t>& candidates,
                                              std::vector<std::uint64_t>& out, int address_space) {
    CDWARFEntry* s = s_.Entries().At(scope);
    if (s == nullptr || s->offset == kNoEntry)
        return 0;
    // A scope in an overlay that is not shown contributes nothing, whatever the candidates are.
    if (!s_.OverlayShown(s_.OverlayOfOffset(s->offset)))
        return 0;
    const std::size_t before = out.size();
    if (s->symbol_kind == CDWARFEntry::ek_src_file) {
        std::vector<std::uint32_t> units = s_.UnitsOfSource(s->name);
        // A unit without a file table record still has its own members searched.
        if (units.empty())
            units.push_back(s->index);
        for (const std::uint32_t unit : units) {
            // The visited list is new for each unit, since it only guards a single walk.
            std::vector<std::uint32_t> visited;
            collectMembers(unit, candidates, address_space, visited, out);
        }
    } else {
        std::vector<std::uint32_t> visited;
        collectMembers(scope, candidates, address_space, visited, out);
    }
    return out.size() - before;
}

// Tells whether the candidate belongs to this one scope. It may replace the caller's pointer with
// the member's definition, and the caller then records the symbol of the definition instead of the
// declaration.
bool CScopeLookup::keepCandidate(CDWARFEntry& s, bool aggregate, CDWARFEntry*& c,
                                 int address_space) {
    CDWARFEntryList& entries = s_.Entries();
    if (c->class_member && !c->inlined) {
        // An out-of-line member function has a parent other than its class, so the parent of its
        // declaration decides. If the definition sits in the unit and the declaration in class 7,
        // the function belongs to scope 7.
        std::uint32_t declaring = c->parent;
        if (s_.DataMemberDefinition(c->index) == kNoEntry) {
            const CDWARFEntry* declaration = entries.At(s_.MemberFunctionDeclaration(c->index));
            if (declaration != nullptr)
                declaring = declaration->parent;
        }
        if (declaring == s.index)
            return true;
    }
    if (c->parent == s.index) {
        if (aggregate) {
            CDWARFEntry* definition = entries.At(s_.DataMemberDefinition(c->index));
            if (definition != nullptr) {
                // In families 3 and 4 a definition in another address space is refused. With the
                // definition in space 1, a request for space 2 drops it, while kAnySpace keeps it,
                // as does a definition whose space is -1.
                const int family = s_.ProcessorFamily();
                if ((family == 3 || family == 4) && definition->address_space != -1 &&
                    address_space != kAnySpace && address_space != definition->address_space)
                    return false;
                c = definition;
            }
        }
        // Global names are left out of a unit's own scope; this runs after the replacement above,
        // so it tests the entry that would be recorded.
        if (s.symbol_kind == CDWARFEntry::ek_src_file && c->scope_kind == CDWARFEntry::sk_global)
            return false;
        return true;
    }
    // Enumerators are visible in the scope around their enumeration, one level above their parent.
    if (c->symbol_kind == CDWARFEntry::ek_enum_memb) {
        const CDWARFEntry* enumeration = entries.At(c->parent);
        return enumeration != nullptr && enumeration->parent == s.index;
    }
    return false;
}

void CScopeLookup::collectMembers(std::uint32_t scope, const std::vector<std::uint32_t>& candidates,
                                  int address_space, std::vector<std::uint32_t>& visited,
                                  std::vector<std::uint64_t>& out) {
    CDWARFEntryList& entries = s_.Entries();
    // The scope, then its bases, depth first, each entry once.
    std::vector<std::uint32_t> work{scope};
    while (!work.empty()) {
        const std::uint32_t at = work.back();
        work.pop_back();
        CDWARFEntry* s = entries.At(at);
        if (s == nullptr || std::find(visited.begin(), visited.end(), at) != visited.end())
            continue;
        visited.push_back(at);
        const bool aggregate = IsAggregateScope(*s);
        for (const std::uint32_t candidate : candidates) {
            CDWARFEntry* c = entries.At(candidate);
            if (c == nullptr)
                continue;
            // A made instance of a function is judged and recorded as the entry it targets; if
            // that is missing, the candidate is skipped.
            if (c->IsMadeInstance() && c->symbol_kind == CDWARFEntry::ek_func) {
                c = entries.At(c->target);
                if (c == nullptr)
                    continue;
            }
            if (keepCandidate(*s, aggregate, c, address_space))
                out.push_back(s_.SymbolIndexOf(*c));
        }
        if (aggregate) {
            const std::vector<std::uint32_t> bases = s_.BaseClasses(at);
            // Bases are pushed in reverse because the work list is popped from its back: for bases
            // A and B, B is pushed first and A is handled first.
            for (auto base = bases.rbegin(); base != bases.rend(); ++base)
                work.push_back(*base);
        }
    }
}

void CScopeLookup::RemoveScopes(CDWARFEntryList& entries, SortedVector<std::uint32_t>& bad_scopes,
                                SortedVector<std::uint32_t>& scopes) {
    // Gathers the scopes below the bad ones at any depth. The walked set stops a child link that
    // leads back to an earlier entry from looping for ever.
    std::set<std::uint32_t> nested;
    std::vector<std::uint32_t> work(bad_scopes.begin(), bad_scopes.end());
    std::set<std::uint32_t> walked;
    while (!work.empty()) {
        CDWARFEntry* e = entries.At(work.back());
        work.pop_back();
        if (e == nullptr || !walked.insert(e->index).second)
            continue;
        entries.ForEachChild(*e, [&](CDWARFEntry& c) {
            if (IsNestedScopeKind(c) && nested.insert(c.index).second)
                work.push_back(c.index);
            return true;
        });
    }
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        const std::uint32_t x = scopes.items[i];
        if (bad_scopes.Find(x) != bad_scopes.end() || nested.count(x) != 0)
            positions.push_back(i);
    }
    // Erasing from the highest position down keeps the remaining ones valid: with positions 1 and
    // 3, removing 1 first would move the element at 3 to 2.
    for (auto p = positions.rbegin(); p != positions.rend(); ++p)
        scopes.items.erase(scopes.items.begin() + static_cast<std::ptrdiff_t>(*p));
    // The swap with an empty vector also gives up the storage, which clear would keep. It must
    // come last, as the loop above still searches the bad scopes.
    std::vector<std::uint32_t>().swap(bad_scopes.items);
}

void CScopeLookup::CollectAddressScopes(CDWARFEntryList& entries, const OffsetStepMap& steps,
                                        const std::vector<std::uint32_t>& list,
                                        std::vector<ScopeEntry>& out,
                                        const std::function<void()>& tick) {
    for (const std::uint32_t x : list) {
        // Ticks before the entry is looked up, so progress reaches the length of the list even
        // when entries are missing.
        tick();
        CDWARFEntry* e = entries.At(x);
        if (e == nullptr)
            continue;
        const CDWARFEntry* owner = entries.ScopeOwner(*e);
        ScopeEntry scope;
        scope.entry = e;
        // A scope without an owner counts as lying outside overlay areas.
        MakeLinePayload(scope.payload, entries, *e,
                        owner != nullptr && steps.IsInArea(owner->offset));
        out.push_back(scope);
    }
}

} // namespace symbols
