#pragma once

// Handles of the entries of the symbol tables. A generic handle names a symbol, list, type,
// scope or source position in one of a context's symbol tables: kinds 1 and 3 live in the
// high-level table, kinds 2 and 4 in a low-level one.

#include <cstdint>
#include <memory>

#include "objfile/obj_file_expr.h"

// An entry of a symbol table: its owner and its index there. Copies share the owner. The
// multiplexer's table stamps the owner id of the member file whose table gave the handle (0 for
// none), by which it returns the handle to the table that made it.
struct SymbolTableHandle {
    std::shared_ptr<const void> owner;
    std::uint64_t index = 0;
    std::uint32_t file = 0;
};
bool operator==(const SymbolTableHandle& a, const SymbolTableHandle& b);
bool operator!=(const SymbolTableHandle& a, const SymbolTableHandle& b);
bool operator<(const SymbolTableHandle& a, const SymbolTableHandle& b);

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

// One generic handle type per result type; they differ only in what they name.
template <int Tag>
class GenericHandleOf : public CGenericHandle {
public:
    GenericHandleOf() = default;
    // Kind 0 stands for kind 1. The low-level handle is null.
    GenericHandleOf(const SymbolTableHandle& high, HandleContext* context, int kind)
        : CGenericHandle(context, kind == 0 ? 1 : kind), high(high) {}
    // The null handle of the context's tables of the kind: both handles null, the kind as given
    // (0: no table at all).
    GenericHandleOf(HandleContext* context, int kind) : CGenericHandle(context, kind) {}

    SymbolTableHandle high;
    SymbolTableHandle low;
};

using CGenericSymHandle = GenericHandleOf<1>;
using CGenericSymListHandle = GenericHandleOf<2>;
using CGenericTypeHandle = GenericHandleOf<3>;
using CGenericScopeHandle = GenericHandleOf<4>;
using CGenericSourceHandle = GenericHandleOf<5>;

// Whether the handle's own entry, the high-level one for kinds 1 and 3 and the low-level one for
// kinds 2 and 4, equals the other's; false for other kinds.
template <int Tag>
bool SameEntry(const GenericHandleOf<Tag>& a, const GenericHandleOf<Tag>& b) {
    if (a.InHighLevelTable())
        return a.high == b.high;
    return a.InLowLevelTable() && a.low == b.low;
}

// By kind, then by the high-level handle (kinds 1, 3) or the low-level one (kinds 2, 4); handles
// of other kinds are not ordered.
template <int Tag>
bool operator<(const GenericHandleOf<Tag>& a, const GenericHandleOf<Tag>& b) {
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

    SymbolTableHandle scope;
    SymbolTableHandle symbol;
    SymbolTableHandle low;
    bool duplicate = false;
};
bool operator==(const CGenericScopeSym& a, const CGenericScopeSym& b);
bool operator!=(const CGenericScopeSym& a, const CGenericScopeSym& b);
bool operator<(const CGenericScopeSym& a, const CGenericScopeSym& b);
// Whether the scope symbol names the symbol: the same kind and the same handle, the low-level
// one for kinds 2 and 4 and the high-level one for kinds 1 and 3.
bool operator==(const CGenericScopeSym& a, const CGenericSymHandle& symbol);
