#pragma once

// Generic symbol handles and their navigation. A generic handle names a symbol, list, type,
// scope or source position in one of a context's symbol tables: kinds 1 and 3 live in the
// high-level table, kinds 2 and 4 in a low-level one. Each navigation asks the high-level table
// one question and wraps its answer in a handle of the result type, with the operand's kind and
// context and a null low-level handle.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An entry of a symbol table: its owner and its index there. Copies share the owner.
struct SymbolTableHandle {
    std::shared_ptr<const void> owner;
    std::uint64_t index = 0;
};
bool operator==(const SymbolTableHandle& a, const SymbolTableHandle& b);
bool operator!=(const SymbolTableHandle& a, const SymbolTableHandle& b);
bool operator<(const SymbolTableHandle& a, const SymbolTableHandle& b);

class CHiSymbolTable;
class CLoSymbolTable;

// An expression of a program file's debug information: where a symbol lives or how its value is
// computed. The program-file reader gives its operations.
class CObjFileExpr {
public:
    virtual ~CObjFileExpr() = default;
};
using ObjFileExprPtr = std::shared_ptr<CObjFileExpr>;

// Where a handle's tables are found.
class HandleContext {
public:
    virtual ~HandleContext() = default;
    // The table of kind-3 handles.
    virtual CHiSymbolTable* OwnTable() = 0;
    // The high-level table of every other kind.
    virtual CHiSymbolTable* HighLevelTable() = 0;
    virtual CLoSymbolTable* FirstLowLevelTable() = 0;
    virtual CLoSymbolTable* SecondLowLevelTable() = 0;
};

class CGenericHandle {
public:
    CGenericHandle() = default;
    CGenericHandle(HandleContext* context, int kind) : kind(kind), context(context) {}

    // The high-level table that answers for this handle; null without a context.
    CHiSymbolTable* Table() const;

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

// The questions the navigation asks of a high-level symbol table. Each answers a null handle
// when it has no answer.
class CHiSymbolTable {
public:
    virtual ~CHiSymbolTable() = default;
    virtual SymbolTableHandle TypeHandle(const CGenericSymHandle& symbol) = 0;
    virtual SymbolTableHandle TypeHandle(const CGenericScopeHandle& scope) = 0;
    virtual SymbolTableHandle ReturnTypeHandle(const CGenericSymHandle& symbol) = 0;
    virtual SymbolTableHandle ScopeHandle(const CGenericSymHandle& symbol) = 0;
    virtual SymbolTableHandle ScopeHandle(const CGenericTypeHandle& type) = 0;
    virtual SymbolTableHandle EnclosingScope(const CGenericScopeHandle& scope) = 0;
    virtual SymbolTableHandle EnclosingScope(const CGenericScopeHandle& scope,
                                             std::uint8_t flag) = 0;
    virtual SymbolTableHandle NextSymHandle(const CGenericSymHandle& symbol) = 0;
    virtual SymbolTableHandle EnumElement(const CGenericTypeHandle& type, std::int64_t value,
                                          std::uint32_t index) = 0;
    virtual SymbolTableHandle SUCMembersHandle(const CGenericTypeHandle& type) = 0;
    virtual SymbolTableHandle SUCBaseMembersHandle(const CGenericTypeHandle& type) = 0;
    virtual SymbolTableHandle ScopeSymsHandle(const CGenericScopeHandle& scope) = 0;
    virtual SymbolTableHandle SymHandle(const CGenericScopeHandle& scope) = 0;
    virtual SymbolTableHandle SourceScope(const CGenericSourceHandle& source) = 0;
    virtual SymbolTableHandle FuncScope(const CGenericScopeHandle& scope) = 0;
    virtual int Kind(const CGenericScopeHandle& scope) = 0;
    virtual std::string Name(const CGenericSymHandle& symbol) = 0;
    virtual std::vector<SymbolTableHandle> ObjectInstances(const CGenericSourceHandle& source) = 0;
    virtual std::uint32_t AddressSpace(const CGenericSymHandle& symbol) = 0;
    virtual SymbolTableHandle MakeBasicTypeHandle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                                  std::uint32_t d) = 0;
    virtual SymbolTableHandle SourceInfo(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                         std::uint64_t d, int last) = 0;
    virtual SymbolTableHandle SourceInfo(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                         int last) = 0;
    virtual SymbolTableHandle SourceAt(std::uint64_t position, bool flag) = 0;
    virtual SymbolTableHandle ScopeAt(std::uint64_t position) = 0;
    virtual SymbolTableHandle LookUp(const CGenericScopeHandle& scope, const std::string& name,
                                     std::uint32_t options, int last) = 0;
    virtual SymbolTableHandle LookUp(const CGenericScopeHandle& scope,
                                     const CGenericSymHandle& symbol, const std::string& name,
                                     std::uint32_t options, int last) = 0;
    virtual std::vector<SymbolTableHandle> Parameters(const CGenericSymHandle& function) = 0;
    // Where the symbol lives in the frame whose program address is given; empty when it has no
    // location.
    virtual ObjFileExprPtr Location(const CGenericSymHandle& symbol, std::uint64_t frame) = 0;
    // The expression of the symbol's value that the request asks for; empty when there is none.
    virtual ObjFileExprPtr Value(const CGenericSymHandle& symbol, std::uint32_t request) = 0;
};

class CLoSymbolTable {
public:
    virtual ~CLoSymbolTable() = default;
    virtual std::uint32_t AddressSpace(const SymbolTableHandle& low) = 0;
};

namespace generic_handles {

CGenericTypeHandle TypeOf(const CGenericSymHandle& symbol);
CGenericTypeHandle ReturnTypeOf(const CGenericSymHandle& symbol);
CGenericScopeHandle ScopeOfSymbol(const CGenericSymHandle& symbol);
CGenericScopeHandle EnclosingScopeOf(const CGenericScopeHandle& scope);
CGenericScopeHandle EnclosingScopeOf(const CGenericScopeHandle& scope, std::uint8_t flag);
CGenericSymHandle NextSymbolOf(const CGenericSymHandle& symbol);
CGenericSymHandle EnumElementOf(const CGenericTypeHandle& type, std::int64_t value,
                                std::uint32_t index);
CGenericSymListHandle MembersOf(const CGenericTypeHandle& type);
CGenericSymListHandle BaseMembersOf(const CGenericTypeHandle& type);
CGenericScopeHandle ScopeOfType(const CGenericTypeHandle& type);
CGenericSymListHandle SymbolsOfScope(const CGenericScopeHandle& scope);
CGenericTypeHandle TypeOfScope(const CGenericScopeHandle& scope);
CGenericSymHandle SymbolOfScope(const CGenericScopeHandle& scope);
CGenericScopeHandle SourceScopeOf(const CGenericSourceHandle& source);

// The operations that start from a context ask the table of the given kind (0 stands for 1).
CGenericTypeHandle MakeBasicType(HandleContext* context, int kind, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t c, std::uint32_t d);
CGenericSourceHandle SourceInfo(HandleContext* context, int kind, std::uint64_t a, std::uint64_t b,
                                std::uint64_t c, std::uint64_t d);
CGenericSourceHandle SourceInfo(HandleContext* context, int kind, std::uint64_t a, std::uint64_t b,
                                std::uint64_t c);
CGenericSourceHandle SourceAt(HandleContext* context, int kind, std::uint64_t position, bool flag);
CGenericScopeHandle ScopeAt(HandleContext* context, int kind, std::uint64_t position);

// The table's own answers, unwrapped.
SymbolTableHandle LookUp(const CGenericScopeHandle& scope, const std::string& name,
                         std::uint32_t options);
SymbolTableHandle LookUp(const CGenericScopeHandle& scope, const CGenericSymHandle& symbol,
                         const std::string& name, std::uint32_t options);
// The table's location and value expressions of a symbol, unwrapped; empty without a table.
ObjFileExprPtr LocationOf(const CGenericSymHandle& symbol, std::uint64_t frame);
ObjFileExprPtr SymbolValue(const CGenericSymHandle& symbol, std::uint32_t request);
// The parameters of a function, in the table's order.
std::vector<CGenericSymHandle> ParametersOf(const CGenericSymHandle& function);

// The two fixed scopes: none, and the global scope.
const SymbolTableHandle& NullScopeHandle();
const SymbolTableHandle& GlobalScopeHandle();
CGenericScopeHandle NullScope(HandleContext* context, int kind);
CGenericScopeHandle GlobalScope(HandleContext* context, int kind);

// Kinds 1 and 3 from the high-level table, 2 and 4 from the context's first and second
// low-level tables; 0 for any other kind or a missing table.
std::uint32_t AddressSpaceOf(const CGenericSymHandle& symbol);

// The object instances of a source position, at most one per function scope, in the table's
// order; an instance in a template function whose enclosing scope is its own class of the same
// name is left out. out is replaced by the instances kept; answers their count.
std::size_t InstancesOf(const CGenericSourceHandle& source, std::vector<SymbolTableHandle>& out);

} // namespace generic_handles
