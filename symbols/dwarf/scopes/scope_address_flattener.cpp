#include "symbols/dwarf/scopes/scope_address_flattener.h"

#include <algorithm>

#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/dwarf_format.h"

namespace symbols {

namespace {

constexpr std::uint64_t kNoResume = ~std::uint64_t(0);
constexpr int kOverlapByOffset = 47633;
constexpr int kOverlapByOwner = 47634;
constexpr int kScopeDescription = 47643;

// The payload of a scope of the scope-only run.
ScopeEntry PlainScopeEntry(CDWARFEntry* entry) {
    ScopeEntry scope;
    scope.entry = entry;
    scope.payload.function = 0;
    scope.payload.unit = 0;
    scope.payload.value = LinePayload::kNone;
    scope.payload.flag = 0;
    return scope;
}

} // namespace

void DWARFScopeAddressFlattener::Flatten(CDWARFEntryList& store,
                                         SortedVector<CDWARF::AddressScopeRecord>& out,
                                         const ScopeMarkMap& scopes, cprogress& progress,
                                         const char* label) {
    DWARFScopeAddressFlattener flattener(store, progress, label);
    flattener.run(out, scopes,
                  [](const ScopeMarkMap::value_type& s) { return PlainScopeEntry(s.first); });
}

void DWARFScopeAddressFlattener::Flatten(CDWARFEntryList& store,
                                         SortedVector<ScopeSourceRecord>& out,
                                         const ScopeEntrySet& scopes, cprogress& progress,
                                         const char* label) {
    DWARFScopeAddressFlattener flattener(store, progress, label);
    flattener.run(out, scopes, [](const ScopeEntry* s) { return *s; });
}

template <class Out, class Input, class EntryOf>
void DWARFScopeAddressFlattener::run(Out& out, const Input& scopes, EntryOf entry_of) {
    if (scopes.empty())
        return;
    cursor_ = entry_of(*scopes.begin()).entry->value;
    resume_ = kNoResume;
    stack_.clear();
    for (const auto& item : scopes) {
        const ScopeEntry s = entry_of(item);
        progress_->Step();
        resume_ = kNoResume;
        while (!stack_.empty() && !Nests(s.entry))
            closeTop(out);
        if (LiesOutsideItsScope(*s.entry))
            continue;
        // The enclosing scope covers the gap up to the nested one.
        if (!stack_.empty() && cursor_ < s.entry->value)
            emit(out, stack_.back());
        OpenScope open;
        open.scope = s;
        open.end = stack_.empty() ? s.entry->value2 : std::min(s.entry->value2, stack_.back().end);
        stack_.push_back(open);
        cursor_ = resume_ != kNoResume ? resume_ : s.entry->value;
    }
    CloseScopes(out, nullptr);
}

bool DWARFScopeAddressFlattener::Nests(CDWARFEntry* entry) {
    if (stack_.empty() || entry == nullptr)
        return entry != nullptr;
    const OpenScope& open = stack_.back();
    CDWARFEntry& top = *open.scope.entry;
    // A scope whose answer ended before the entry starts holds none of it.
    if (entry->value >= open.end)
        return false;
    if (top.value <= entry->value && entry->value2 <= top.value2)
        return true;
    if (entry->index != kNoEntry && top.index != kNoEntry) {
        reportOverlap(top, *entry);
        // A descendant that runs past the scope's end is cut there; another scope starts
        // where this one ends.
        if (store_->IsAncestor(*entry, Owner(top)))
            return true;
        resume_ = open.end;
    }
    return false;
}

CDWARFEntry* DWARFScopeAddressFlattener::Owner(CDWARFEntry& scope) {
    // A piece whose owner link names no entry stands for itself.
    CDWARFEntry* owner = store_->ScopeOwner(scope);
    return owner == nullptr ? &scope : owner;
}

bool DWARFScopeAddressFlattener::LiesOutsideItsScope(CDWARFEntry& entry) {
    if (entry.index == kNoEntry)
        return false;
    CDWARFEntry* own = Owner(entry);
    CDWARFEntry* enclosing = nullptr;
    store_->ForEachAncestor(*own, [&](CDWARFEntry& e) {
        if (e.symbol_kind == CDWARFEntry::ek_src_file)
            return false;
        if (e.symbol_kind != CDWARFEntry::ek_func && e.symbol_kind != CDWARFEntry::ek_lexblk)
            return true;
        enclosing = Owner(e);
        return enclosing == own;
    });
    if (enclosing == nullptr || enclosing == own)
        return false;
    // Scopes come in the order of their starts, the enclosing ones first, and the stack holds
    // those whose answers reach the entry's start: a piece of the enclosing scope that holds
    // the start is among them. What lies within a scope left out is left out too, its own
    // enclosing scope never being open.
    for (auto open = stack_.rbegin(); open != stack_.rend(); ++open)
        if (Owner(*open->scope.entry) == enclosing)
            return false;
    return true;
}

void DWARFScopeAddressFlattener::reportOverlap(CDWARFEntry& top, CDWARFEntry& entry) {
    std::string text;
    if (label_ == nullptr)
        text =
            FormatString(kOverlapByOffset, top.offset, progress_->AddressText(top.value),
                         progress_->AddressText(top.value2), entry.offset,
                         progress_->AddressText(entry.value), progress_->AddressText(entry.value2));
    else
        text =
            FormatString(kOverlapByOwner, describe(top), progress_->AddressText(top.value),
                         progress_->AddressText(top.value2), describe(entry),
                         progress_->AddressText(entry.value), progress_->AddressText(entry.value2));
    progress_->Warning(text);
}

std::string DWARFScopeAddressFlattener::describe(CDWARFEntry& scope) {
    // A piece whose owner link names no entry stands for itself.
    CDWARFEntry* owner = store_->ScopeOwner(scope);
    if (owner == nullptr)
        owner = &scope;
    const char* name = owner->name;
    if (name == nullptr || *name == '\0')
        name =
            owner->symbol_kind == CDWARFEntry::ek_lexblk ? "<lexical block>" : "<assembler block>";
    return FormatString(kScopeDescription, label_, owner->offset, name);
}

template <class Out>
void DWARFScopeAddressFlattener::CloseScopes(Out& out, CDWARFEntry* next) {
    while (!stack_.empty() && !Nests(next))
        closeTop(out);
}

template <class Out>
void DWARFScopeAddressFlattener::closeTop(Out& out) {
    const OpenScope& top = stack_.back();
    if (top.end > cursor_) {
        emit(out, top);
        cursor_ = top.end;
    }
    stack_.pop_back();
}

void DWARFScopeAddressFlattener::emit(SortedVector<CDWARF::AddressScopeRecord>& out,
                                      const OpenScope& scope) {
    CDWARF::AddressScopeRecord record;
    record.start = cursor_;
    record.entry = scope.scope.entry;
    record.end = scope.end;
    out.Insert(record);
}

void DWARFScopeAddressFlattener::emit(SortedVector<ScopeSourceRecord>& out,
                                      const OpenScope& scope) {
    ScopeSourceRecord record;
    record.start = cursor_;
    record.entry = scope.scope.entry;
    record.payload = scope.scope.payload;
    record.end = scope.end;
    out.Insert(record);
}

} // namespace symbols
