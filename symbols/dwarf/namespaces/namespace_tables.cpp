// The namespace tables: a namespace of the program is opened again and again, in many units and
// several times in one unit, and each opening is an entry of its own. The tables file every
// opening while the entries are read, so that a namespace's list of symbols can walk from one
// part to the next.

#include "symbols/dwarf/dwarf_reader.h"

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"

#include <cstring>

namespace symbols {

namespace {

constexpr std::uint64_t kNoNamespaceCursor = ~std::uint64_t(0);
// The index of a namespace list that has not been counted, less its entry number.
constexpr std::uint64_t kNamespaceListUncounted = 31u << 3 | 5u;
constexpr int kNamespaceSymsKind = 5;

const char* NamespaceNameText(const char* name) {
    return name == nullptr ? "" : name;
}

// The element after the first one not below the number; the end when there is none.
CDWARF::EntryNumbers::iterator NamespacePartAfter(CDWARF::EntryNumbers& parts,
                                                  std::uint32_t number) {
    auto at = parts.lower_bound(number);
    return at == parts.end() ? at : at + 1;
}

} // namespace

bool CDWARF::NamespaceListStart(std::uint32_t number, std::uint64_t& list, bool& plain) {
    const Guard guard(mutex_);
    plain = true;
    list = kNoNamespaceCursor;
    CDWARFEntry* entry = entries_.At(number);
    if (entry == nullptr)
        return false;
    bool anonymous = false;
    const auto note = [&](const CDWARFEntry& e) {
        if (e.namespace_kind == CDWARFEntry::nk_anonymous)
            anonymous = true;
        else if (e.namespace_kind != CDWARFEntry::nk_none)
            plain = false;
        return true;
    };
    note(*entry);
    entries_.ForEachAncestor(*entry, note);
    if (load_finished_ && entry->offset != kNoEntry) {
        if (const CDWARFEntry* child = entries_.At(entry->first_child))
            list = std::uint64_t(child->index) << 8 | kNamespaceListUncounted;
    }
    return anonymous;
}

void CDWARF::RegisterNamespace(CDWARFEntry& entry) {
    const Guard guard(mutex_);
    std::uint64_t list = 0;
    bool plain = true;
    const unsigned depth = entries_.Depth(entry, false);
    const CDWARFEntry* unit = entries_.Find(&entry, CDWARFEntry::ek_src_file);
    const std::uint32_t unit_number = unit == nullptr ? kNoEntry : unit->index;
    if (entry.namespace_kind == CDWARFEntry::nk_named) {
        // A named namespace inside an anonymous one is listed with its own children only.
        if (NamespaceListStart(entry.parent, list, plain))
            return;
        namespace_table_[NamespaceNameText(entry.name)][depth].Insert(entry.index);
        const CDWARFEntry* parent = entries_.At(entry.parent);
        if (parent != nullptr && parent->namespace_kind != CDWARFEntry::nk_none) {
            std::vector<const char*>& names = namespace_name_lists_[entry.index];
            names.clear();
            CollectNamespacePath(entry, names);
        }
        return;
    }
    if (depth >= 2 && !(NamespaceListStart(entry.parent, list, plain) && plain))
        return;
    namespace_groups_[depth][unit_number].Insert(entry.index);
}

bool CDWARF::NextNamespacePart(CDWARFEntry& ns, std::uint64_t& cursor, bool from_start) {
    const Guard guard(mutex_);
    std::uint64_t list = 0;
    bool plain = true;
    const unsigned depth = entries_.Depth(ns, false);
    const auto moveTo = [&](const CDWARFEntry& part) {
        const CDWARFEntry* child = entries_.At(part.first_child);
        if (child != nullptr)
            cursor = SymbolIndexOfEntry(*child);
        return child != nullptr;
    };
    if (NamespaceListStart(ns.index, list, plain)) {
        // An anonymous namespace goes on in the unit's next anonymous part at its depth. The
        // list is not ended when the cursor has moved there, so its later parts are listed too.
        if (!plain)
            return true;
        const CDWARFEntry* unit = entries_.Find(&ns, CDWARFEntry::ek_src_file);
        EntryNumbers& parts = namespace_groups_[depth][unit == nullptr ? kNoEntry : unit->index];
        const auto next = NamespacePartAfter(parts, ns.index);
        const CDWARFEntry* part = next == parts.end() ? nullptr : entries_.At(*next);
        return part == nullptr || !moveTo(*part);
    }
    EntryNumbers& parts = namespace_table_[NamespaceNameText(ns.name)][depth];
    const auto after = NamespacePartAfter(parts, ns.index);
    if (depth < 2) {
        if (from_start) {
            const CDWARFEntry* first = parts.empty() ? nullptr : entries_.At(*parts.begin());
            if (first == nullptr)
                return true;
            // A first part without children leaves the cursor where it was.
            moveTo(*first);
            return false;
        }
        const CDWARFEntry* part = after == parts.end() ? nullptr : entries_.At(*after);
        return part == nullptr || !moveTo(*part);
    }
    // A nested namespace goes on only in a part whose enclosing namespaces bear the same names.
    const std::vector<const char*>& names = namespace_name_lists_[ns.index];
    for (auto at = from_start ? parts.begin() : after; at != parts.end(); ++at) {
        const CDWARFEntry* candidate = entries_.At(*at);
        if (candidate == nullptr)
            continue;
        std::size_t compared = 0;
        entries_.ForEachAncestor(*candidate, [&](const CDWARFEntry& e) {
            if (compared == names.size() ||
                std::strcmp(NamespaceNameText(e.name), NamespaceNameText(names[compared])) != 0)
                return false;
            ++compared;
            return true;
        });
        if (compared == names.size())
            return !moveTo(*candidate);
    }
    return true;
}

CDWARF::ListH CDWARF::NamespaceSymsHandle(const SymH& symbol) {
    const Guard guard(mutex_);
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    if (mux == nullptr || IsABadHandle(symbol) || !IsNamespace(symbol))
        return handles::NullHiSymListHandle();
    CDWARFEntry* entry = entryOfIndex(symbol.Index());
    if (entry == nullptr)
        return handles::NullHiSymListHandle();
    std::uint64_t list = kNoNamespaceCursor;
    bool plain = true;
    if (NamespaceListStart(entry->index, list, plain))
        // Inside an anonymous namespace the list is the entry's own children.
        return list == kNoNamespaceCursor ? handles::NullHiSymListHandle()
                                          : makeHandle<ListH>(*mux, list);
    std::uint64_t cursor = kNoNamespaceCursor;
    if (NextNamespacePart(*entry, cursor, true))
        return handles::NullHiSymListHandle();
    const CDWARFEntry* first = cursor == kNoNamespaceCursor ? nullptr : entryOfIndex(cursor);
    return MakeHiSymListHandle(*mux, first, 31, kNamespaceSymsKind);
}

} // namespace symbols
