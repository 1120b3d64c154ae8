// The iteration over the reader's symbols: a walk of the entry tree in pre-order that hands out
// the entries a user can name, one step at a time, with a cursor that is a symbol index.

#include "symbols/dwarf/dwarf_reader.h"

#include "objfile/obj_file_mux.h"

namespace symbols {

namespace {

constexpr std::uint64_t kNoSymbolCursor = ~std::uint64_t(0);

bool HasIteratedName(const CDWARFEntry& entry) {
    return entry.name != nullptr && *entry.name != '\0';
}

} // namespace

// By symbol class: tag or namespace, constant, parameter, variable, member, enumerator,
// function, typedef and the other record kinds; the last row no class selects.
const CDWARF::SymbolStepRow CDWARF::kSymbolSteps[9] = {
    {&CDWARF::namedScopeSymbolStep, false}, {&CDWARF::plainSymbolStep, true},
    {&CDWARF::plainSymbolStep, false},      {&CDWARF::variableSymbolStep, false},
    {&CDWARF::plainSymbolStep, false},      {&CDWARF::enumeratorSymbolStep, false},
    {&CDWARF::namedScopeSymbolStep, true},  {&CDWARF::typedefSymbolStep, false},
    {&CDWARF::skipSymbolStep, false},
};

std::uint64_t CDWARF::cursorOfEntry(const CDWARFEntry& entry) {
    const std::uint64_t index = SymbolIndexOfEntry(entry);
    // A typedef's kind is its type's: the cursor must not read it as invalid while the type is
    // still pending. Other entries are left as the load made them.
    if ((index & 7) == sk_typedef && (index >> 3 & 0x1f) == bt_invalid)
        return CompletedSymbolIndex(entry);
    return index;
}

std::uint64_t CDWARF::NextEntry(std::uint64_t& cursor, bool skip_children) {
    const Guard guard(mutex_);
    const std::uint32_t number = EntryNumberOf(cursor);
    const CDWARFEntry* at = cursor == kNoSymbolCursor ? nullptr : entries_.At(number);
    const CDWARFEntry* next = nullptr;
    if (at != nullptr) {
        // Only a link that leads past the entry counts: the walk never comes back.
        const auto later = [&](std::uint32_t link) {
            return link > number ? entries_.At(link) : nullptr;
        };
        if (!skip_children)
            next = later(at->first_child);
        if (next == nullptr)
            next = later(at->next_sibling);
        if (next == nullptr)
            entries_.ForEachAncestor(*at, [&](const CDWARFEntry& up) {
                next = later(up.next_sibling);
                return next == nullptr;
            });
    }
    cursor = next == nullptr ? kNoSymbolCursor : cursorOfEntry(*next);
    return cursor;
}

int CDWARF::ExactTypeKind(std::uint64_t cursor) {
    const Guard guard(mutex_);
    const int code = static_cast<int>(cursor >> 3 & 0x1f);
    if (code != bt_extended)
        return code;
    const CDWARFEntry* entry = entries_.At(EntryNumberOf(cursor));
    return entry == nullptr ? code : entry->type_kind + 10;
}

bool CDWARF::hasStaticDefinition(const CDWARFEntry& entry) {
    CDWARFEntry* own = entries_.At(entry.index);
    const std::set<std::uint32_t>* statics = own == nullptr ? nullptr : StaticDefinitionsOf(*own);
    return statics != nullptr && !statics->empty();
}

bool CDWARF::memberOutsideTag(const CDWARFEntry& entry) {
    const CDWARFEntry* parent = entries_.At(entry.parent);
    return entry.class_member && (parent == nullptr || parent->symbol_kind != CDWARFEntry::ek_tag);
}

void CDWARF::NormaliseSymbolCursor(std::uint64_t& cursor) {
    const Guard guard(mutex_);
    // Each round moves the cursor forward, so no more rounds than entries are needed.
    for (std::size_t round = 0; round <= entries_.size(); ++round) {
        if (cursor == kNoSymbolCursor)
            return;
        const CDWARFEntry* e = entries_.At(EntryNumberOf(cursor));
        if (e == nullptr)
            return;
        // The step passes over an entry whose name was taken away, and so does the cursor: it
        // stands only where the step hands the entry out.
        if (e->name_removed) {
            NextEntry(cursor, true);
            continue;
        }
        const int cls = static_cast<int>(cursor & 7);
        const int kind = ExactTypeKind(cursor);
        if (cls == sk_SUC_memb || cls == sk_parm)
            return;
        if (cls == sk_enum_memb) {
            // An enumerator, not a block or entry of another type.
            if (kind < bt_ptr)
                return;
            NextEntry(cursor, false);
            continue;
        }
        switch (cls) {
        case sk_func:
        case sk_var:
            // A function's subtree is passed over, a variable's children are visited.
            if (!memberOutsideTag(*e) && HasIteratedName(*e))
                return;
            NextEntry(cursor, cls == sk_func);
            break;
        case sk_typedef:
            if (kind == bt_func) {
                if (hasStaticDefinition(*e))
                    return;
                NextEntry(cursor, true);
            } else if (kind == bt_invalid || !HasIteratedName(*e)) {
                NextEntry(cursor, false);
            } else {
                return;
            }
            break;
        case sk_tag:
            if (HasIteratedName(*e))
                return;
            NextEntry(cursor, true);
            break;
        default:
            if (HasIteratedName(*e))
                return;
            NextEntry(cursor, false);
            break;
        }
    }
    cursor = kNoSymbolCursor;
}

bool CDWARF::plainSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int, bool flag) {
    NextEntry(cursor, false);
    return !flag || HasIteratedName(entry);
}

bool CDWARF::variableSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int, bool) {
    const bool accepted = HasIteratedName(entry) && !memberOutsideTag(entry);
    NextEntry(cursor, false);
    return accepted;
}

bool CDWARF::enumeratorSymbolStep(std::uint64_t& cursor, const CDWARFEntry&, int kind, bool) {
    const bool skipped = kind == bt_func || kind == bt_invalid;
    NextEntry(cursor, skipped);
    return !skipped;
}

bool CDWARF::skipSymbolStep(std::uint64_t& cursor, const CDWARFEntry&, int, bool) {
    NextEntry(cursor, true);
    return false;
}

bool CDWARF::namedScopeSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int, bool flag) {
    // What a named scope holds is not visited, whether the scope is handed out or not.
    const bool accepted = HasIteratedName(entry) && !(flag && memberOutsideTag(entry));
    NextEntry(cursor, true);
    return accepted;
}

bool CDWARF::typedefSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int kind, bool) {
    if (kind == bt_func) {
        // A member-function type stands for its definition when it has one.
        const bool accepted = hasStaticDefinition(entry);
        NextEntry(cursor, !accepted);
        return accepted;
    }
    NextEntry(cursor, false);
    return HasIteratedName(entry) && kind != bt_invalid;
}

std::uint64_t CDWARF::NextIteratedSymbol(std::uint64_t& cursor) {
    const Guard guard(mutex_);
    // Every refused entry moves the cursor forward: the store's size bounds the walk.
    for (std::size_t round = 0; round <= entries_.size(); ++round) {
        const CDWARFEntry* e =
            cursor == kNoSymbolCursor ? nullptr : entries_.At(EntryNumberOf(cursor));
        if (e == nullptr)
            break;
        if (e->name_removed) {
            NextEntry(cursor, true);
            continue;
        }
        const SymbolStepRow& row = kSymbolSteps[SymbolClassOf(e->symbol_kind)];
        if (!(this->*row.step)(cursor, *e, ExactTypeKind(cursor), row.flag))
            continue;
        const std::uint64_t symbol = SymbolIndexOfEntry(*e);
        NormaliseSymbolCursor(cursor);
        return symbol;
    }
    NormaliseSymbolCursor(cursor);
    return kNoSymbolCursor;
}

CDWARF::SymH CDWARF::first_symbol() {
    const Guard guard(mutex_);
    const CObjFileMux* mux = queryMux();
    if (mux == nullptr || entries_.empty())
        return handles::NullHiSymHandle();
    std::uint64_t cursor = cursorOfEntry(*entries_.At(0));
    NormaliseSymbolCursor(cursor);
    return cursor == kNoSymbolCursor ? handles::NullHiSymHandle() : MakeSymbolHandle(*mux, cursor);
}

CDWARF::SymH CDWARF::iterate(SymH& it) {
    const Guard guard(mutex_);
    const CObjFileMux* mux = queryMux();
    if (mux == nullptr)
        return handles::NullHiSymHandle();
    std::uint64_t cursor = it.Index();
    const std::uint64_t symbol = NextIteratedSymbol(cursor);
    if (symbol == kNoSymbolCursor) {
        // Nothing is left: the walk has ended, whatever the iterator stood on.
        it = handles::NullHiSymHandle();
        return handles::NullHiSymHandle();
    }
    it = cursor == kNoSymbolCursor ? handles::NullHiSymHandle() : MakeSymbolHandle(*mux, cursor);
    return MakeSymbolHandle(*mux, symbol);
}

} // namespace symbols
