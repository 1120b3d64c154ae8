// The steps of the symbol lists: the symbol at a list's position and the list moved past it,
// and the number of symbols a list still yields, for each kind of list. A list index holds the
// list kind (bits 0-2), the count field (bits 3-7: 31 not counted, 0 exhausted, else the
// symbols still to come) and the entry of the position.

#include <algorithm>

#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/scopes/member_list_cursor.h"

namespace symbols {

namespace {

constexpr std::uint64_t kNoListIndex = ~std::uint64_t(0);
constexpr std::uint64_t kListUncounted = 31;
constexpr int kNamespaceListKind = 5;
constexpr int kOverlayListKind = 6;

std::uint64_t ListCountField(std::uint64_t index) {
    return index >> 3 & 0x1f;
}

// One symbol handed out: a count of 1 to 30 goes down, 0 and 31 stay.
void LowerListCount(std::uint64_t& count) {
    if (count >= 1 && count < kListUncounted)
        --count;
}

} // namespace

std::uint64_t CDWARF::stepOverlayList(std::uint64_t& cursor, std::uint64_t& count, bool& end) {
    const CDWARFEntry* at = entries_.At(EntryNumberOf(cursor));
    const std::uint64_t overlay = offset_steps_.OverlayOf(at->offset);
    const auto inOverlay = [&](const CDWARFEntry& e) {
        return offset_steps_.OverlayOf(e.offset) == overlay;
    };
    // The first symbol of the overlay: one of another overlay that the walk meets on the way
    // is passed over.
    std::uint64_t symbol = kNoListIndex;
    for (std::size_t round = 0; round <= entries_.size(); ++round) {
        symbol = NextIteratedSymbol(cursor);
        const CDWARFEntry* e =
            symbol == kNoListIndex ? nullptr : entries_.At(EntryNumberOf(symbol));
        if (e == nullptr) {
            symbol = kNoListIndex;
            break;
        }
        if (inOverlay(*e))
            break;
        symbol = kNoListIndex;
    }
    if (symbol == kNoListIndex || !IsEntryIndex(cursor)) {
        end = true;
        return symbol;
    }
    // The position moves on to the next entry of the overlay.
    for (std::size_t round = 0; round <= entries_.size(); ++round) {
        const CDWARFEntry* e =
            cursor == kNoListIndex ? nullptr : entries_.At(EntryNumberOf(cursor));
        if (e == nullptr) {
            end = true;
            return symbol;
        }
        if (inOverlay(*e))
            break;
        NextIteratedSymbol(cursor);
    }
    LowerListCount(count);
    return symbol;
}

std::uint64_t CDWARF::stepNamespaceList(std::uint64_t& cursor, std::uint64_t& count, bool& end) {
    const CDWARFEntry* at = entries_.At(EntryNumberOf(cursor));
    CDWARFEntry* part = entries_.At(at->parent);
    // Each round moves the cursor forward, the parts come in ascending order.
    for (std::size_t round = 0; part != nullptr && round <= entries_.size(); ++round) {
        const std::uint64_t symbol = NextIteratedSymbol(cursor);
        CDWARFEntry* e = symbol == kNoListIndex ? nullptr : entries_.At(EntryNumberOf(symbol));
        if (e == nullptr)
            break;
        if (e->parent == part->index) {
            std::uint64_t handed = symbol;
            // A static member stands for its definition.
            const std::set<std::uint32_t>* statics = StaticDefinitionsOf(*e);
            if (statics != nullptr && !statics->empty())
                if (const CDWARFEntry* definition = entries_.At(*statics->begin()))
                    handed = SymbolIndexOfEntry(*definition);
            LowerListCount(count);
            const CDWARFEntry* now =
                cursor == kNoListIndex ? nullptr : entries_.At(EntryNumberOf(cursor));
            if (now == nullptr || now->parent != part->index)
                end = NextNamespacePart(*part, cursor, false) || cursor == kNoListIndex;
            return handed;
        }
        if (entries_.IsAncestor(*e, part))
            continue;
        // The walk left the part with nothing more of it to hand out: the list goes on in the
        // next part, in this same step, so that a symbol is handed out while the list lasts.
        const std::uint64_t left = cursor;
        if (NextNamespacePart(*part, cursor, false) || cursor == left || cursor == kNoListIndex)
            break;
        const CDWARFEntry* next = entries_.At(EntryNumberOf(cursor));
        CDWARFEntry* next_part = next == nullptr ? nullptr : entries_.At(next->parent);
        if (next_part == nullptr || next_part->index <= part->index)
            break;
        part = next_part;
    }
    end = true;
    return kNoListIndex;
}

std::uint64_t CDWARF::StepSymbolList(std::uint64_t& index) {
    const Guard guard(mutex_);
    if (index == kNoListIndex || EntryNumberOf(index) >= entries_.size() ||
        ListCountField(index) == 0)
        return kNoListIndex;
    const std::uint64_t old = index;
    const int kind = static_cast<int>(index & 7);
    std::uint64_t symbol = kNoListIndex;
    if (kind <= 1) {
        // The members' lists read the pairs the class's members cache recorded.
        MemberListCursor cursor(*this);
        cursor.StartFromListIndex(index);
        cursor.NextRecorded();
        symbol = cursor.last_resolved;
        index = cursor.index;
    } else if (kind <= 4) {
        // The lists of file scopes, scopes and the global scope.
        symbol = StepScopeList(index);
    } else {
        // The namespace and overlay lists walk as the iteration does; kind 7 yields nothing.
        std::uint64_t count = ListCountField(index);
        bool end = false;
        std::uint64_t cursor = SymbolIndexOfEntry(*entries_.At(EntryNumberOf(index)));
        if (kind == kNamespaceListKind)
            symbol = stepNamespaceList(cursor, count, end);
        else if (kind == kOverlayListKind)
            symbol = stepOverlayList(cursor, count, end);
        index = IsEntryIndex(cursor) ? std::uint64_t(EntryNumberOf(cursor)) << 8 |
                                           (end ? 0 : count) << 3 | std::uint64_t(kind)
                                     : std::uint64_t(kind);
    }
    // A step that does not move the list ends it.
    if (index == old)
        index = kNoListIndex;
    return symbol;
}

CDWARF::SymH CDWARF::NextSymHandle(ListH& list) {
    const Guard guard(mutex_);
    std::uint64_t index = list.Index();
    const std::uint64_t symbol = StepSymbolList(index);
    const std::uint32_t owner = list.Owner();
    if (index != list.Index())
        list = index == kNoListIndex || owner == 0 ? handles::NullHiSymListHandle()
                                                   : ListH(owner, index);
    return symbol == kNoListIndex || owner == 0 ? handles::NullHiSymHandle() : SymH(owner, symbol);
}

int CDWARF::CountInto(ListH& list) {
    const Guard guard(mutex_);
    const std::uint64_t index = list.Index();
    if (index == kNoListIndex || EntryNumberOf(index) >= entries_.size() ||
        ListCountField(index) == 0)
        return 0;
    if ((index & 7) <= 1) {
        MemberListCursor cursor(*this);
        cursor.StartFromListIndex(index);
        return static_cast<int>(cursor.Remaining());
    }
    if (ListCountField(index) != kListUncounted)
        return static_cast<int>(ListCountField(index));
    // A list yields no symbol twice, so no more steps than entries are taken.
    std::uint64_t counted = 0;
    for (std::uint64_t at = index; counted < entries_.size(); ++counted) {
        const std::uint64_t symbol = StepSymbolList(at);
        if (symbol == kNoListIndex || EntryNumberOf(symbol) >= entries_.size())
            break;
    }
    const std::uint64_t field = std::min(counted, kListUncounted);
    if (list.Owner() != 0)
        list = ListH(list.Owner(), (index & ~std::uint64_t(0xf8)) | field << 3);
    return static_cast<int>(counted);
}

int CDWARF::Count(const ListH& list) {
    ListH counted = list.Copy();
    return CountInto(counted);
}

} // namespace symbols
