// The scopes directly inside a scope, which walk the scope tree from the global scope down to
// blocks, and the code address ranges of a function or block over its pieces. Every walk goes
// along the store's bounded child and sibling links.

#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

// Being a tag is not enough: IsClassScopeEntry decides which tags count as class scopes.
bool IsEnclosedClassScope(const CDWARFEntry& entry) {
    return entry.symbol_kind == CDWARFEntry::ek_tag && CDWARF::IsClassScopeEntry(entry);
}

} // namespace

// Callers choose the children first. Whatever is neither a tag nor a function becomes a block
// here, so a variable passed in would come out as a block scope.
void CDWARF::AppendChildScope(const std::pair<ScopeH, ScopeH>& from_to, std::vector<ScopeH>& out,
                              const CDWARFEntry& child) {
    // EnclosedScopes calls this with its own guard on mutex_ still held, so the mutex has to let
    // the same thread lock it again.
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr)
        return;
    const int kind = child.symbol_kind == CDWARFEntry::ek_tag    ? sc_class
                     : child.symbol_kind == CDWARFEntry::ek_func ? sc_func
                                                                 : sc_block;
    const ScopeH scope = SubstituteScope(from_to, MakeHiScopeHandle(*mux, &child, kind));
    if (!IsABadHandle(scope))
        out.push_back(scope);
}

// Appends to out without clearing it and returns the number added: with three handles already
// there and two found, the result is 2. A bad scope gives -1, while a missing mux or entry gives
// 0.
int CDWARF::EnclosedScopes(const ScopeH& scope, std::vector<ScopeH>& out) {
    const Guard guard(mutex_);
    if (IsABadHandle(scope))
        return -1;
    CObjFileMux* mux = queryMux();
    if (mux == nullptr)
        return 0;
    const std::size_t before = out.size();
    const std::pair<ScopeH, ScopeH> from_to{scope, handles::NullHiScopeHandle()};
    const ScopeKind kind = Kind(scope);
    if (kind == sc_global) {
        CDWARFEntry* first = entries_.At(0);
        if (first == nullptr)
            return 0;
        // Handles one unit: first its file scope, then its functions of global scope. Other
        // functions are found by asking for the file scope, which does not look at scope_kind.
        const auto unit_scopes = [&](CDWARFEntry& unit) {
            if (unit.symbol_kind != CDWARFEntry::ek_src_file || !InActiveOverlay(unit))
                return true;
            out.push_back(MakeHiScopeHandle(*mux, &unit, sc_file));
            entries_.ForEachChild(unit, [&](const CDWARFEntry& child) {
                // A further piece of a function that the reader made is no function of its own.
                if (child.symbol_kind == CDWARFEntry::ek_func && !child.IsMadeInstance() &&
                    child.scope_kind == CDWARFEntry::sk_global && InActiveOverlay(child)) {
                    const ScopeH function =
                        SubstituteScope(from_to, MakeHiScopeHandle(*mux, &child, sc_func));
                    if (!IsABadHandle(function))
                        out.push_back(function);
                }
                return true;
            });
            return true;
        };
        // Follow starts at the sibling link, so the first unit is handled separately before it.
        unit_scopes(*first);
        entries_.Follow(first->index, first->next_sibling, &CDWARFEntry::next_sibling, unit_scopes);
        return static_cast<int>(out.size() - before);
    }
    // Relies on the order of the scope kinds, with file, class, function and block scopes lying
    // between these two bounds.
    if (kind < sc_file || kind > sc_block)
        return 0;
    const CDWARFEntry* entry = entryOfIndex(scope.Index());
    if (entry == nullptr)
        return 0;
    entries_.ForEachChild(*entry, [&](const CDWARFEntry& child) {
        switch (kind) {
        case sc_file:
            // Functions need no address here, unlike those nested in a function or block below.
            if ((child.symbol_kind == CDWARFEntry::ek_func && !child.IsMadeInstance()) ||
                child.symbol_kind == CDWARFEntry::ek_alexblk || IsEnclosedClassScope(child))
                AppendChildScope(from_to, out, child);
            break;
        case sc_class: {
            // For a nested class the tag is read again from its DIE. A synthetic child, or one
            // whose offset cannot be reached, skips that test and is kept.
            if (!IsEnclosedClassScope(child))
                break;
            // A structure nested in a class is not a scope of its own; a nested class is.
            if (!child.IsSynthetic() && die_reader_->Seek(child.offset) &&
                die_reader_->ReadTag() == dk_structure)
                break;
            const ScopeH nested =
                SubstituteScope(from_to, MakeHiScopeHandle(*mux, &child, sc_class));
            if (!IsABadHandle(nested))
                out.push_back(nested);
            break;
        }
        default: {
            // A value of all ones counts as no address, so such a function or block is left out,
            // while address 0 passes.
            const bool code = (child.symbol_kind == CDWARFEntry::ek_func ||
                               child.symbol_kind == CDWARFEntry::ek_lexblk) &&
                              child.value != ~std::uint64_t(0);
            if (!child.IsSynthetic() && (code || IsEnclosedClassScope(child)))
                AppendChildScope(from_to, out, child);
            break;
        }
        }
        return true;
    });
    return static_cast<int>(out.size() - before);
}

CDWARF::AddressPairs CDWARF::AddressRangesImpl(const ScopeH& scope) {
    const Guard guard(mutex_);
    AddressPairs ranges;
    // Global and class scopes have no code range. A file scope gets past this line but is turned
    // away by the symbol kinds below, also with an empty result.
    if (IsABadHandle(scope) || scope == handles::GlobalScopeHandle() || Kind(scope) == sc_class)
        return ranges;
    const CDWARFEntry* entry = entryOfIndex(scope.Index());
    if (entry == nullptr || (entry->symbol_kind != CDWARFEntry::ek_func &&
                             entry->symbol_kind != CDWARFEntry::ek_lexblk &&
                             entry->symbol_kind != CDWARFEntry::ek_alexblk))
        return ranges;
    // The entry's own range comes first, so callers find the main piece at the front.
    ranges.emplace_back(entry->value, entry->value2);
    // Further pieces are synthetic siblings of the same kind whose target is this entry. For entry
    // 4 at 0x100 to 0x120 with such a piece at 0x400 to 0x410, the result is those two pairs, in
    // sibling order and not sorted or merged.
    entries_.Follow(entry->index, entry->next_sibling, &CDWARFEntry::next_sibling,
                    [&](const CDWARFEntry& sibling) {
                        if (sibling.IsSynthetic() && sibling.symbol_kind == entry->symbol_kind &&
                            sibling.target == entry->index)
                            ranges.emplace_back(sibling.value, sibling.value2);
                        return true;
                    });
    return ranges;
}

} // namespace symbols
