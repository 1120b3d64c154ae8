#pragma once

// The DWARF reader's entry store: its records in the order they were appended, an entry's
// number being its position. The links between records come from outside data, so every walk
// along them goes through `Follow`, which treats a link that is all ones, past the store or
// against the store's order as missing: a cycle ends.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "symbols/dwarf/dwarf_entry.h"

namespace symbols {

class CDWARFEntryList {
public:
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        entries_.clear();
        ++generation_;
    }
    CDWARFEntry& push_back(const CDWARFEntry& entry) {
        entries_.push_back(entry);
        ++generation_;
        return entries_.back();
    }
    // Changes whenever an entry is appended or the store is cleared: what is derived from the
    // store and kept is made again when this differs from the value it was made at.
    std::uint64_t Generation() const { return generation_; }
    std::deque<CDWARFEntry>::iterator begin() { return entries_.begin(); }
    std::deque<CDWARFEntry>::iterator end() { return entries_.end(); }
    std::deque<CDWARFEntry>::const_iterator begin() const { return entries_.begin(); }
    std::deque<CDWARFEntry>::const_iterator end() const { return entries_.end(); }

    // The entry at a number; null at or past the end (all ones included).
    CDWARFEntry* At(std::uint64_t number) {
        return number < entries_.size() ? &entries_[static_cast<std::size_t>(number)] : nullptr;
    }
    const CDWARFEntry* At(std::uint64_t number) const {
        return number < entries_.size() ? &entries_[static_cast<std::size_t>(number)] : nullptr;
    }

    // Visits the entry numbered `first` and those reached from it through `link`, one after
    // another, until a link names no entry, `visit` answers false, or a link breaks the order
    // of the store: an entry's parent lies below it and its next sibling above it, so a parent
    // link must go down and a sibling link up from the number `from` walked from, or the link
    // counts as missing. No walk can loop, and none takes more steps than the store has
    // entries. Answers false when `visit` stopped the walk.
    template <class Visit>
    bool Follow(std::uint64_t from, std::uint32_t first, std::uint32_t CDWARFEntry::*link,
                Visit visit) {
        const bool down = link == &CDWARFEntry::parent;
        std::size_t steps = entries_.size();
        for (std::uint64_t at = first; steps != 0; --steps) {
            CDWARFEntry* e = (down ? at < from : at > from) ? At(at) : nullptr;
            if (e == nullptr)
                break;
            if (!visit(*e))
                return false;
            from = at;
            at = e->*link;
        }
        return true;
    }
    // The children of an entry: its first child, then the next siblings.
    template <class Visit>
    bool ForEachChild(const CDWARFEntry& entry, Visit visit) {
        return Follow(entry.index, entry.first_child, &CDWARFEntry::next_sibling, visit);
    }
    // The ancestors of an entry, the parent first.
    template <class Visit>
    bool ForEachAncestor(const CDWARFEntry& entry, Visit visit) {
        return Follow(entry.index, entry.parent, &CDWARFEntry::parent, visit);
    }

    // Whether `other` is an ancestor of the entry.
    bool IsAncestor(const CDWARFEntry& entry, const CDWARFEntry* other);
    // The number of ancestors, cached in the entry when below 15 (`force` counts afresh).
    unsigned Depth(CDWARFEntry& entry, bool force);
    // The first child; with `skip_synthetic` the first child read from the file.
    CDWARFEntry* FirstChild(const CDWARFEntry& entry, bool skip_synthetic);
    // The first child that is the entry numbered `number`, precedes it, or is the last child.
    CDWARFEntry* FindChild(const CDWARFEntry& entry, std::uint32_t number);
    // The previous sibling of a child of `parent`; the child itself when it is the first one,
    // null when it is not among the children.
    CDWARFEntry* PreviousSibling(const CDWARFEntry& parent, const CDWARFEntry& child);
    std::uint32_t LowestChildIndex(const CDWARFEntry& entry);
    std::uint32_t HighestChildIndex(const CDWARFEntry& entry);
    // The outermost function or unit range piece that contains the entry.
    CDWARFEntry* OuterFunction(CDWARFEntry& entry);
    // The entry itself when it has the kind, else its nearest ancestor of that kind.
    CDWARFEntry* Find(CDWARFEntry* entry, int kind);
    // The entry that stands for the entry's scope.
    CDWARFEntry* ScopeOwner(CDWARFEntry& entry);

private:
    std::deque<CDWARFEntry> entries_;
    std::uint64_t generation_ = 0;
};

} // namespace symbols
