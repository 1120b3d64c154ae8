#pragma once

// Handles of the entries of the symbol tables. A generic handle names a symbol, list, type,
// scope or source position in one of a context's symbol tables: kinds 1 and 3 live in the
// high-level table, kinds 2 and 4 in a low-level one.

#include <cstdint>

#include "objfile/handles.h"
#include "objfile/obj_file_expr.h"

namespace symbols {
class CHiSymbolTable;
class CLoSymbolTable;
} // namespace symbols

// Where a handle's tables are found.
class HandleContext {
public:
    virtual ~HandleContext() = default;
    // The table of kind-3 handles.
    virtual symbols::CHiSymbolTable* OwnTable() = 0;
    // The high-level table of every other kind.
    virtual symbols::CHiSymbolTable* HighLevelTable() = 0;
    virtual symbols::CLoSymbolTable* FirstLowLevelTable() = 0;
    virtual symbols::CLoSymbolTable* SecondLowLevelTable() = 0;
};

class CGenericHandle {
public:
    CGenericHandle() = default;
    CGenericHandle(HandleContext* context, int kind) : kind(kind), context(context) {}

    // The high-level table that answers for this handle; null without a context.
    symbols::CHiSymbolTable* Table() const;
    // Kinds 1 and 3 name entries of a high-level table, kinds 2 and 4 of a low-level one.
    bool InHighLevelTable() const { return kind == 1 || kind == 3; }
    bool InLowLevelTable() const { return kind == 2 || kind == 4; }

    int kind = 0;
    HandleContext* context = nullptr;
};

// One generic handle type per result type: the high-level table's handle of that type and the
// low-level table's symbol handle.
template <class High, class Low = handles::LoSymHandle>
class TCGenericHandle : public CGenericHandle {
public:
    using HighHandle = High;
    using LowHandle = Low;

    TCGenericHandle() = default;
    // Kind 0 stands for kind 1. The low-level handle is null.
    TCGenericHandle(const High& high, HandleContext* context, int kind)
        : CGenericHandle(context, kind == 0 ? 1 : kind), high(high) {}
    // The null handle of the context's tables of the kind: both handles null, the kind as given
    // (0: no table at all).
    TCGenericHandle(HandleContext* context, int kind) : CGenericHandle(context, kind) {}

    High high;
    Low low;
};

using CGenericSymHandle = TCGenericHandle<handles::HiSymHandle>;
using CGenericSymListHandle = TCGenericHandle<handles::HiSymListHandle>;
using CGenericTypeHandle = TCGenericHandle<handles::HiTypeHandle>;
using CGenericScopeHandle = TCGenericHandle<handles::HiScopeHandle>;
using CGenericSourceHandle = TCGenericHandle<handles::HiSourceHandle>;

// Whether the handle's own entry, the high-level one for kinds 1 and 3 and the low-level one for
// kinds 2 and 4, equals the other's; false for other kinds.
template <class High, class Low>
bool SameEntry(const TCGenericHandle<High, Low>& a, const TCGenericHandle<High, Low>& b) {
    if (a.InHighLevelTable())
        return a.high == b.high;
    return a.InLowLevelTable() && a.low == b.low;
}

// By kind, then by the high-level handle (kinds 1, 3) or the low-level one (kinds 2, 4); handles
// of other kinds are not ordered.
template <class High, class Low>
bool operator<(const TCGenericHandle<High, Low>& a, const TCGenericHandle<High, Low>& b) {
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.InHighLevelTable())
        return a.high < b.high;
    return a.InLowLevelTable() && a.low < b.low;
}

// A symbol, the scope it was found in, and whether the name lookup found another symbol of its
// name beside it (the duplicate flag). The kind and context are the symbol's.
class CGenericScopeSym : public CGenericHandle {
public:
    CGenericScopeSym() = default;
    CGenericScopeSym(const CGenericSymHandle& symbol, const CGenericScopeHandle& scope,
                     bool duplicate = false)
        : CGenericHandle(symbol.context, symbol.kind), scope(scope.high), symbol(symbol.high),
          low(symbol.low), duplicate(duplicate) {}

    // The symbol and its scope as generic handles of this kind and context.
    CGenericSymHandle SymbolHandle() const;
    CGenericScopeHandle ScopeHandle() const;

    handles::HiScopeHandle scope;
    handles::HiSymHandle symbol;
    handles::LoSymHandle low;
    bool duplicate = false;
};
bool operator==(const CGenericScopeSym& a, const CGenericScopeSym& b);
bool operator!=(const CGenericScopeSym& a, const CGenericScopeSym& b);
bool operator<(const CGenericScopeSym& a, const CGenericScopeSym& b);
// Whether the scope symbol names the symbol: the same kind and the same handle, the low-level
// one for kinds 2 and 4 and the high-level one for kinds 1 and 3.
bool operator==(const CGenericScopeSym& a, const CGenericSymHandle& symbol);
