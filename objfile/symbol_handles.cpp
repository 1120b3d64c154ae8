/*
 * Picks the high-level table for a handle and compares scope symbols by kind first, then by the
 * entry that the kind makes valid; context and duplicate flag take no part.
 */
#include "objfile/symbol_handles.h"

#include <tuple>

symbols::CHiSymbolTable* CGenericHandle::Table() const {
    if (context == nullptr) {
        return nullptr;
    }
    return kind == 3 ? context->OwnTable() : context->HighLevelTable();
}

CGenericSymHandle CGenericScopeSym::SymbolHandle() const {
    // The low-level handle is copied separately, because the constructor that takes a high-level
    // handle would leave it null and turn kind 0 into 1.
    CGenericSymHandle handle(context, kind);
    handle.high = symbol;
    handle.low = low;
    return handle;
}

CGenericScopeHandle CGenericScopeSym::ScopeHandle() const {
    CGenericScopeHandle handle(context, kind);
    handle.high = scope;
    return handle;
}

bool operator==(const CGenericScopeSym& a, const CGenericSymHandle& symbol) {
    return a.kind == symbol.kind && SameEntry(a.SymbolHandle(), symbol);
}

bool operator==(const CGenericScopeSym& a, const CGenericScopeSym& b) {
    if (a.kind != b.kind) {
        return false;
    }
    if (a.InHighLevelTable()) {
        return a.scope == b.scope && a.symbol == b.symbol;
    }
    // For other kinds, such as 0, this is false even for a scope symbol compared with itself.
    return a.InLowLevelTable() && a.low == b.low;
}

bool operator!=(const CGenericScopeSym& a, const CGenericScopeSym& b) {
    return !(a == b);
}

bool operator<(const CGenericScopeSym& a, const CGenericScopeSym& b) {
    if (a.kind != b.kind) {
        return a.kind < b.kind;
    }
    if (a.InHighLevelTable()) {
        return std::tie(a.scope, a.symbol) < std::tie(b.scope, b.symbol);
    }
    return a.InLowLevelTable() && a.low < b.low;
}
