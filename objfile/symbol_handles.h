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

    SymbolTableHandle high;
    SymbolTableHandle low;
};

using CGenericSymHandle = GenericHandleOf<1>;
using CGenericSymListHandle = GenericHandleOf<2>;
using CGenericTypeHandle = GenericHandleOf<3>;
using CGenericScopeHandle = GenericHandleOf<4>;
using CGenericSourceHandle = GenericHandleOf<5>;

// By kind, then by the high-level handle (kinds 1, 3) or the low-level one (kinds 2, 4); handles
// of other kinds are not ordered.
bool operator<(const CGenericScopeHandle& a, const CGenericScopeHandle& b);

// A scope and a symbol in it.
class CGenericScopeSym : public CGenericHandle {
public:
    SymbolTableHandle scope;
    SymbolTableHandle symbol;
    SymbolTableHandle low;
};
bool operator==(const CGenericScopeSym& a, const CGenericScopeSym& b);
bool operator!=(const CGenericScopeSym& a, const CGenericScopeSym& b);
bool operator<(const CGenericScopeSym& a, const CGenericScopeSym& b);
