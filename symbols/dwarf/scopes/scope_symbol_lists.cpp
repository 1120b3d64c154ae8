// The symbol lists of scopes: the list a scope hands out (a class's members or namespace, a
// block's or function's children, a file's symbols over every unit of its name, the global
// scope's symbols over every unit), and the steps that move such a list over the entry tree.

#include "symbols/dwarf/dwarf_reader.h"

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

namespace symbols {

namespace {

constexpr std::uint64_t kNoScopeListIndex = ~std::uint64_t(0);
constexpr int kFileScopeSyms = 2;
constexpr int kScopeSyms = 3;
constexpr int kGlobalScopeSyms = 4;
// The count field of a list that has not been counted.
constexpr std::uint64_t kScopeListUncounted = 31;
// The .debug_info offsets of the function entries the reader makes.
constexpr std::uint32_t kMadeFunctionsFrom = 0xA0000000u;
constexpr std::uint32_t kMadeFunctionsTo = 0xB0000000u;

std::uint64_t ScopeListIndex(std::uint32_t entry, std::uint64_t count, int kind) {
    return std::uint64_t(entry) << 8 | (count & 0x1f) << 3 | std::uint64_t(kind & 7);
}

// The count field after one more symbol: a count of 1 to 30 goes down, 0 and 31 stay.
std::uint64_t LoweredScopeListCount(std::uint64_t index) {
    const std::uint64_t count = index >> 3 & 0x1f;
    return count >= 1 && count <= 30 ? count - 1 : count;
}

bool HasScopeListName(const CDWARFEntry& entry) {
    return entry.name != nullptr && *entry.name != '\0';
}

// A list moves only along the links of a sound store: to a next sibling of a higher number under
// the same parent, and into a unit at a first child that names the unit as its parent. A damaged
// link ends the walk there, so that no list comes back to an entry it has passed and every list
// ends.
const CDWARFEntry* ScopeListSiblingOf(CDWARFEntryList& entries, const CDWARFEntry& entry) {
    const CDWARFEntry* sibling = entries.At(entry.next_sibling);
    return sibling != nullptr && sibling->index > entry.index && sibling->parent == entry.parent
               ? sibling
               : nullptr;
}

const CDWARFEntry* ScopeListUnitStart(CDWARFEntryList& entries, const CDWARFEntry& unit) {
    const CDWARFEntry* child = entries.At(unit.first_child);
    return child != nullptr && entries.At(child->parent) == &unit ? child : nullptr;
}

} // namespace

const CDWARFEntry* CDWARF::NextSiblingInList(const CDWARFEntry* entry, std::size_t& steps) {
    // Damaged links cannot make a walk longer than the store.
    return ++steps > entries_.size() ? nullptr : ScopeListSiblingOf(entries_, *entry);
}

const CDWARFEntry* CDWARF::UnitOfEntry(const CDWARFEntry* entry) {
    for (std::size_t step = 0; entry != nullptr && step < entries_.size(); ++step) {
        if (entry->symbol_kind == CDWARFEntry::ek_src_file)
            return entry;
        entry = entries_.At(entry->parent);
    }
    return nullptr;
}

const CDWARF::UnitsInStoreOrder& CDWARF::UnitOrder() {
    const Guard guard(mutex_);
    UnitsInStoreOrder& order = unit_order_;
    if (order.generation == entries_.Generation())
        return order;
    order = UnitsInStoreOrder();
    order.generation = entries_.Generation();
    std::uint32_t number = 0;
    // A unit whose number is not its place is damaged and never follows another.
    for (const CDWARFEntry& e : entries_) {
        if (e.symbol_kind == CDWARFEntry::ek_src_file && e.index == number)
            order.units.push_back(number);
        ++number;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(order.units.size());
    order.next_unit.assign(count, kNoEntry);
    order.next_of_name.assign(count, kNoEntry);
    // From the last unit back: the nearest later unit of each parent, and of each parent and name.
    std::map<std::uint32_t, std::uint32_t> later_of_parent;
    std::map<std::pair<std::uint32_t, std::string_view>, std::uint32_t> later_of_name;
    for (std::uint32_t at = count; at-- != 0;) {
        const CDWARFEntry& unit = *entries_.At(order.units[at]);
        const std::string_view name = unit.name == nullptr ? "" : unit.name;
        std::uint32_t& of_parent = later_of_parent.emplace(unit.parent, kNoEntry).first->second;
        order.next_unit[at] = of_parent;
        of_parent = at;
        std::uint32_t& of_name =
            later_of_name.emplace(std::make_pair(unit.parent, name), kNoEntry).first->second;
        order.next_of_name[at] = of_name;
        of_name = at;
    }
    return order;
}

const CDWARFEntry* CDWARF::NextUnitAfter(const CDWARFEntry& unit, bool same_name) {
    const Guard guard(mutex_);
    const UnitsInStoreOrder& order = UnitOrder();
    const auto from = std::upper_bound(order.units.begin(), order.units.end(), unit.index);
    if (from != order.units.begin() && from[-1] == unit.index && &unit == entries_.At(unit.index)) {
        // A unit of the store: its next ones are recorded.
        const std::size_t at = std::size_t(from - order.units.begin()) - 1;
        const std::uint32_t next = same_name ? order.next_of_name[at] : order.next_unit[at];
        return next == kNoEntry ? nullptr : entries_.At(order.units[next]);
    }
    const std::string_view name = unit.name == nullptr ? "" : unit.name;
    for (auto at = from; at != order.units.end(); ++at) {
        const CDWARFEntry* next = entries_.At(*at);
        // A unit whose number lies at or below the one it follows is damaged: taking it would
        // let a walk over the units come back to it for ever.
        if (next->parent == unit.parent && next->index > unit.index &&
            (!same_name || name == (next->name == nullptr ? "" : next->name)))
            return next;
    }
    return nullptr;
}

CDWARF::ListH CDWARF::ScopeSymsHandle(const ScopeH& scope) {
    const Guard guard(mutex_);
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    if (mux == nullptr)
        return handles::NullHiSymListHandle();
    if (scope == handles::GlobalScopeHandle())
        return makeHandle<ListH>(*mux, ScopeListIndex(0, kScopeListUncounted, kGlobalScopeSyms));
    if (IsABadHandle(scope))
        return handles::NullHiSymListHandle();
    const CDWARFEntry* rec = entries_.At(EntryNumberOf(scope.Index()));
    if (rec == nullptr)
        return handles::NullHiSymListHandle();
    if (Kind(scope) == sc_class) {
        const SymH symbol = SymHandle(scope);
        if (!IsABadHandle(symbol) && IsNamespace(symbol))
            return NamespaceSymsHandle(symbol);
        const TypeH type = TypeHandle(scope);
        if (!IsABadHandle(type) && Type(type) == bt_SUC)
            return SUCMembersHandle(type);
    }
    if (rec->symbol_kind != CDWARFEntry::ek_src_file) {
        const CDWARFEntry* child = entries_.At(rec->first_child);
        return child == nullptr
                   ? handles::NullHiSymListHandle()
                   : makeHandle<ListH>(
                         *mux, ScopeListIndex(child->index, kScopeListUncounted, kScopeSyms));
    }
    // A file's symbols start in the first unit of its name whose first child is not the block of
    // the unit's own code.
    for (const CDWARFEntry* unit = firstSourceFileEntry(rec->name); unit != nullptr;
         unit = NextUnitAfter(*unit, true)) {
        const CDWARFEntry* child = ScopeListUnitStart(entries_, *unit);
        if (child != nullptr && child->symbol_kind != CDWARFEntry::ek_alexblk)
            return makeHandle<ListH>(
                *mux, ScopeListIndex(child->index, kScopeListUncounted, kFileScopeSyms));
    }
    return handles::NullHiSymListHandle();
}

std::uint64_t CDWARF::AdvanceScopeList(const CDWARFEntry& symbol, std::uint64_t& cursor,
                                       std::uint64_t limit) {
    const int kind = static_cast<int>(cursor & 7);
    const std::uint64_t count = LoweredScopeListCount(cursor);
    if (const CDWARFEntry* sibling = ScopeListSiblingOf(entries_, symbol)) {
        cursor = ScopeListIndex(sibling->index, count, kind);
        return SymbolIndexOfEntry(symbol);
    }
    if (kind == kGlobalScopeSyms) {
        const CDWARFEntry* unit = UnitOfEntry(&symbol);
        for (unit = unit == nullptr ? nullptr : NextUnitAfter(*unit, false); unit != nullptr;
             unit = NextUnitAfter(*unit, false)) {
            if (const CDWARFEntry* child = ScopeListUnitStart(entries_, *unit)) {
                cursor = ScopeListIndex(child->index, count, kind);
                if (cursor == limit)
                    cursor = kNoScopeListIndex;
                return SymbolIndexOfEntry(symbol);
            }
        }
    }
    cursor = std::uint64_t(kind) == limit ? kNoScopeListIndex : std::uint64_t(kind);
    return SymbolIndexOfEntry(symbol);
}

std::uint64_t CDWARF::StepScopeListOfScope(std::uint64_t& cursor, const CDWARFEntry* at) {
    const std::uint64_t start = cursor;
    const CDWARFEntry* parent = entries_.At(at->parent);
    std::size_t steps = 0;
    const int parent_kind =
        parent == nullptr ? int(CDWARFEntry::ek_invalid) : int(parent->symbol_kind);
    for (const CDWARFEntry* e = at; e != nullptr; e = NextSiblingInList(e, steps)) {
        if (!HasScopeListName(*e) || e->type_kind == CDWARFEntry::tk_ellipsis)
            continue;
        const bool function = e->symbol_kind == CDWARFEntry::ek_func;
        if (function &&
            (parent_kind == CDWARFEntry::ek_func || parent_kind == CDWARFEntry::ek_lexblk))
            continue;
        if (e->scope_kind == CDWARFEntry::sk_global && parent_kind == CDWARFEntry::ek_src_file)
            continue;
        if (function && e->offset >= kMadeFunctionsFrom && e->offset < kMadeFunctionsTo)
            continue;
        return AdvanceScopeList(*e, cursor, start);
    }
    return kNoScopeListIndex;
}

std::uint64_t CDWARF::StepScopeListOfFile(std::uint64_t& cursor, const CDWARFEntry* at) {
    const std::uint64_t start = cursor;
    const CDWARFEntry* unit = UnitOfEntry(at);
    // The first child of the next unit of the file's name that has one; the unit moves there.
    const auto nextNamedChild = [&](const CDWARFEntry*& from) -> const CDWARFEntry* {
        for (from = from == nullptr ? nullptr : NextUnitAfter(*from, true); from != nullptr;
             from = NextUnitAfter(*from, true))
            if (const CDWARFEntry* child = ScopeListUnitStart(entries_, *from))
                return child;
        return nullptr;
    };
    std::size_t steps = 0;
    for (; at != nullptr; at = nextNamedChild(unit)) {
        for (const CDWARFEntry* e = at; e != nullptr; e = NextSiblingInList(e, steps)) {
            if (e->class_member || e->scope_kind == CDWARFEntry::sk_global ||
                e->type_kind == CDWARFEntry::tk_ellipsis || !HasScopeListName(*e))
                continue;
            const std::uint64_t symbol = AdvanceScopeList(*e, cursor, start);
            if (cursor == kNoScopeListIndex || (cursor >> 3 & 0x1f) == 0) {
                // The unit ended: the list goes on in the next unit of the file's name.
                const CDWARFEntry* next = unit;
                if (const CDWARFEntry* child = nextNamedChild(next))
                    cursor =
                        ScopeListIndex(child->index, LoweredScopeListCount(start), kFileScopeSyms);
            }
            return symbol;
        }
    }
    return kNoScopeListIndex;
}

std::uint64_t CDWARF::StepScopeListOfGlobals(std::uint64_t& cursor, const CDWARFEntry* at) {
    const std::uint64_t start = cursor;
    const CDWARFEntry* unit = UnitOfEntry(at);
    if (at->symbol_kind == CDWARFEntry::ek_src_file)
        at = ScopeListUnitStart(entries_, *at);
    std::size_t steps = 0;
    while (unit != nullptr) {
        for (const CDWARFEntry* e = at; e != nullptr; e = NextSiblingInList(e, steps)) {
            if ((e->symbol_kind == CDWARFEntry::ek_var || e->symbol_kind == CDWARFEntry::ek_func) &&
                e->scope_kind == CDWARFEntry::sk_global && e->value_kind == CDWARFEntry::vk_av &&
                !e->class_member && IsOverlayIdActive(OffsetSteps().OverlayOf(e->offset)))
                return AdvanceScopeList(*e, cursor, start);
        }
        unit = NextUnitAfter(*unit, false);
        at = unit == nullptr ? nullptr : ScopeListUnitStart(entries_, *unit);
    }
    return kNoScopeListIndex;
}

std::uint64_t CDWARF::StepScopeList(std::uint64_t& cursor) {
    const Guard guard(mutex_);
    const int kind = static_cast<int>(cursor & 7);
    const CDWARFEntry* at = entries_.At(EntryNumberOf(cursor));
    // The global scope's list starts over the units from the first entry.
    if (at == nullptr && kind == kGlobalScopeSyms)
        at = entries_.At(0);
    std::uint64_t symbol = kNoScopeListIndex;
    if (at != nullptr && kind == kScopeSyms)
        symbol = StepScopeListOfScope(cursor, at);
    else if (at != nullptr && kind == kFileScopeSyms)
        symbol = StepScopeListOfFile(cursor, at);
    else if (at != nullptr && kind == kGlobalScopeSyms)
        symbol = StepScopeListOfGlobals(cursor, at);
    if (symbol == kNoScopeListIndex)
        // Nothing more: the list is exhausted.
        cursor = entries_.size() == 0 ? kNoScopeListIndex : ScopeListIndex(0, 0, kind);
    return symbol;
}

} // namespace symbols
