// The specification fix-ups: debug information may describe one object twice, as a declaration
// (in a class, or a declaration-only entry) and as a definition that refers back to it. The two
// load passes here join each such pair, so that look-up, iteration and address queries see one
// symbol with both the name and the address.

#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"

#include <vector>

namespace symbols {

namespace {

constexpr int kFixupRefsStage = 47417;
constexpr int kFixupStructuresStage = 47418;

bool FixupHasName(const CDWARFEntry& e) {
    return e.name != nullptr && *e.name != '\0';
}

bool FixupHasValue(const CDWARFEntry& e) {
    return e.value_kind != CDWARFEntry::vk_nv;
}

// The parent's last child found again after its list of children has changed.
void RelinkLastChild(CDWARFEntryList& entries, CDWARFEntry* parent) {
    if (parent == nullptr)
        return;
    parent->last_child = kNoEntry;
    entries.ForEachChild(*parent, [&](CDWARFEntry& c) {
        parent->last_child = c.index;
        return true;
    });
}

void DropNoiseCandidate(CDWARFBaseTypes::temp_s& workspace, std::uint32_t number) {
    SortedVector<std::uint32_t>& candidates = workspace.possible_noise_symbols;
    const auto at = candidates.Find(number);
    if (at != candidates.end())
        candidates.erase(at);
}

} // namespace

void CDWARF::FixupRefsToSpecs() {
    const Guard guard(mutex_);
    removed_duplicates_.clear();
    // Nothing to do outside a load, or without references: no stage, no report.
    temp_s* workspace = TempState();
    std::int64_t step = 0;
    const std::int64_t total = workspace == nullptr ? 0 : RefsToSpecsEstimate(step);
    if (total == 0)
        return;
    StartProgressStage(kFixupRefsStage, total, step);
    RefsToSpecs& list = workspace->refs_to_specs;
    ResolveReferenceTargets(list);
    // From the list's end to its start, one chain a turn; each turn moves the position back.
    for (std::size_t position = list.size(); position != 0;) {
        CDWARFEntry* definition = nullptr;
        CDWARFEntry* declaration = nullptr;
        std::uint32_t space = 0;
        ResolveReferenceChain(list, position, definition, declaration, space);
        // A chain that leads back to its own start joins nothing.
        if (definition != nullptr && declaration != nullptr && definition != declaration &&
            declaration->offset != kNoEntry)
            fixupReference(*definition, *declaration, space);
        AdvanceProgress();
    }
    // Classes filed under the empty name that have been named since go under their name.
    std::vector<const char*> empty_keys;
    for (const auto& named : class_definitions_)
        if (named.first == nullptr || *named.first == '\0')
            empty_keys.push_back(named.first);
    for (const char* key : empty_keys) {
        auto& classes = class_definitions_[key];
        for (auto it = classes.begin(); it != classes.end();) {
            const CDWARFEntry* cls = entries_.At(it->first);
            if (cls == nullptr || !FixupHasName(*cls)) {
                ++it;
                continue;
            }
            class_definitions_[cls->name][it->first].insert(it->second.begin(), it->second.end());
            it = classes.erase(it);
        }
        if (classes.empty())
            class_definitions_.erase(key);
    }
    ReportMemory("FixupRefsToSpecs");
}

void CDWARF::fixupReference(CDWARFEntry& definition, CDWARFEntry& declaration,
                            std::uint32_t space) {
    temp_s& workspace = *TempState();
    CDWARFEntry& d = definition;
    CDWARFEntry& s = declaration;
    const char* name = FixupHasName(d) ? d.name : FixupHasName(s) ? s.name : nullptr;
    const auto giveName = [&](CDWARFEntry& e) {
        if (name != nullptr)
            SetEntryName(e, name);
    };
    const auto unregister = [&](const CDWARFEntry& e) {
        if (name != nullptr)
            UnregisterName(name, e.offset);
        // An entry of another name is registered under its own.
        if (FixupHasName(e) && e.name != name)
            UnregisterName(e.name, e.offset);
    };
    switch (s.symbol_kind) {
    case CDWARFEntry::ek_const:
        if (FixupHasValue(d)) {
            InsertLabel(d, static_cast<int>(space), d.value, true);
            giveName(d);
        }
        if (name != nullptr)
            UnregisterName(name, s.offset);
        break;
    case CDWARFEntry::ek_tag:
        RecordTagReference(d, s);
        break;
    case CDWARFEntry::ek_var:
        if (FixupHasValue(s)) {
            // The declaration has the address: the definition is a duplicate.
            giveName(s);
            unregister(d);
            d.name = EmptyText();
            DropNoiseCandidate(workspace, s.index);
            removed_duplicates_.Insert(d.index);
            if (FixupHasValue(d))
                RemoveLabel(d);
        } else if (FixupHasValue(d)) {
            // The definition has it: the declaration gives way, and a class member's definition
            // becomes the member's static definition.
            giveName(d);
            unregister(s);
            s.name = EmptyText();
            s.value_kind = CDWARFEntry::vk_nv;
            DropNoiseCandidate(workspace, s.index);
            DropNoiseCandidate(workspace, d.index);
            RecordStaticMemberDefinition(d, s);
        } else {
            unregister(d);
            unregister(s);
            d.name = EmptyText();
            s.name = EmptyText();
        }
        break;
    case CDWARFEntry::ek_suc_memb:
        if (FixupHasValue(s)) {
            giveName(s);
            unregister(d);
            RemoveLabel(d);
            d.symbol_kind = CDWARFEntry::ek_invalid;
            d.type_kind = CDWARFEntry::tk_invalid;
            d.name = EmptyText();
            d.value_kind = CDWARFEntry::vk_nv;
            d.complete = 1;
            DropNoiseCandidate(workspace, s.index);
            removed_duplicates_.Insert(d.index);
        }
        break;
    default:
        break;
    }
}

void CDWARF::FixupSUCTagRefsToSpecs() {
    const Guard guard(mutex_);
    temp_s* workspace = TempState();
    if (workspace == nullptr || workspace->suc_references.empty())
        return;
    ReportMemory("FixupSUCTagRefsToSpecs");
    StartProgressStage(kFixupStructuresStage,
                       static_cast<std::int64_t>(workspace->suc_references.size()), 0);
    for (const auto& [d, s] : workspace->suc_references) {
        CDWARFEntry* definition = entries_.At(d);
        CDWARFEntry* declaration = entries_.At(s);
        // Two different entries, neither inside the other: merging an entry into itself or into
        // its own subtree would cut the tree into a loop.
        if (definition != nullptr && declaration != nullptr && definition != declaration &&
            !entries_.IsAncestor(*definition, declaration) &&
            !entries_.IsAncestor(*declaration, definition))
            mergeStructureDefinition(*definition, *declaration);
        AdvanceProgress();
    }
}

void CDWARF::moveChildrenUnder(CDWARFEntry& from, CDWARFEntry& to) {
    // The two lists of children merge in entry order, which is the order every walk of the
    // store follows its sibling links in.
    std::vector<CDWARFEntry*> children;
    entries_.ForEachChild(from, [&](CDWARFEntry& c) {
        children.push_back(&c);
        return true;
    });
    std::vector<CDWARFEntry*> own;
    entries_.ForEachChild(to, [&](CDWARFEntry& c) {
        own.push_back(&c);
        return true;
    });
    std::vector<CDWARFEntry*> merged;
    merged.reserve(children.size() + own.size());
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < children.size() || b < own.size()) {
        const bool take_moved =
            b == own.size() || (a < children.size() && children[a]->index < own[b]->index);
        merged.push_back(take_moved ? children[a++] : own[b++]);
    }
    from.first_child = kNoEntry;
    from.last_child = kNoEntry;
    to.first_child = merged.empty() ? kNoEntry : merged.front()->index;
    to.last_child = merged.empty() ? kNoEntry : merged.back()->index;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        merged[i]->parent = to.index;
        merged[i]->next_sibling = i + 1 < merged.size() ? merged[i + 1]->index : kNoEntry;
    }
}

void CDWARF::mergeStructureDefinition(CDWARFEntry& definition, CDWARFEntry& declaration) {
    CDWARFEntry& d = definition;
    CDWARFEntry& s = declaration;
    StructureGroupMap& groups = TempState()->structure_groups;
    const auto dropFromGroup = [&](const char* name, std::uint32_t number) {
        const auto group = groups.find(name);
        if (group == groups.end())
            return;
        const auto at = group->second.Find(number);
        if (at != group->second.end())
            group->second.erase(at);
    };
    const bool stub = s.symbol_kind == CDWARFEntry::ek_tag && s.named_type &&
                      static_cast<std::int32_t>(s.value) < 0 && s.declaration;
    if (!stub) {
        // The declaration stays and takes the definition's children; the definition is left as
        // a nameless placeholder.
        moveChildrenUnder(d, s);
        groups[s.name].Insert(s.index);
        dropFromGroup(s.name, d.index);
        UnregisterName(s.name, d.offset);
        d.symbol_kind = CDWARFEntry::ek_typedef;
        d.type_kind = CDWARFEntry::tk_invalid;
        d.name = EmptyText();
        SetEntryName(s, s.name);
        return;
    }
    // A declaration-only stub: the definition takes its place under the stub's parent, with its
    // name and children; the stub becomes a typedef that stands for the definition.
    CDWARFEntry* parent = entries_.At(s.parent);
    CDWARFEntry* old_parent = entries_.At(d.parent);
    UnlinkEntry(d);
    RelinkLastChild(entries_, old_parent);
    moveChildrenUnder(s, d);
    UnlinkEntry(s);
    d.parent = s.parent;
    d.next_sibling = kNoEntry;
    if (parent != nullptr) {
        // Among the parent's children in entry order, so that its walks still reach every one.
        CDWARFEntry* before = nullptr;
        entries_.ForEachChild(*parent, [&](CDWARFEntry& c) {
            if (c.index > d.index)
                return false;
            before = &c;
            return true;
        });
        if (before == nullptr) {
            d.next_sibling = parent->first_child;
            parent->first_child = d.index;
        } else {
            d.next_sibling = before->next_sibling;
            before->next_sibling = d.index;
        }
        RelinkLastChild(entries_, parent);
    }
    const char* name = s.name;
    dropFromGroup(name, s.index);
    groups[name].Insert(d.index);
    d.SetScopeByte(static_cast<std::uint8_t>(d.ScopeByte() & 0x0f));
    d.complete = 1;
    ClearEntryName(s);
    if (name != nullptr && *name != '\0')
        SetEntryName(d, name);
    s.symbol_kind = CDWARFEntry::ek_typedef;
    s.type_kind = d.type_kind;
    s.target = d.index;
    s.pending = 3;
    s.first_child = kNoEntry;
    s.last_child = kNoEntry;
}

} // namespace symbols
