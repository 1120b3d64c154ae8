#pragma once

// The navigation of generic symbol handles. Each navigation asks the high-level table one
// question and wraps its answer in a handle of the result type, with the operand's kind and
// context and a null low-level handle.

#include "objfile/obj_file_expr.h"
#include "objfile/symbol_handles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace generic_handles {

CGenericTypeHandle TypeOf(const CGenericSymHandle& symbol);
CGenericTypeHandle ReturnTypeOf(const CGenericSymHandle& symbol);
CGenericScopeHandle ScopeOfSymbol(const CGenericSymHandle& symbol);
CGenericScopeHandle EnclosingScopeOf(const CGenericScopeHandle& scope);
CGenericScopeHandle EnclosingScopeOf(const CGenericScopeHandle& scope, std::uint8_t flag);
CGenericSymHandle NextSymbolOf(const CGenericSymHandle& symbol);
CGenericSymHandle EnumElementOf(const CGenericTypeHandle& type, std::int64_t value);
CGenericSymListHandle MembersOf(const CGenericTypeHandle& type);
CGenericSymListHandle BaseMembersOf(const CGenericTypeHandle& type);
CGenericScopeHandle ScopeOfType(const CGenericTypeHandle& type);
CGenericSymListHandle SymbolsOfScope(const CGenericScopeHandle& scope);
CGenericTypeHandle TypeOfScope(const CGenericScopeHandle& scope);
CGenericSymHandle SymbolOfScope(const CGenericScopeHandle& scope);
CGenericScopeHandle SourceScopeOf(const CGenericSourceHandle& source);
CGenericScopeHandle FunctionScopeOf(const CGenericScopeHandle& scope);
// A source handle over the context's tables for an instance of a source position.
CGenericSourceHandle MakeSourceHandle(const handles::HiSourceHandle& instance,
                                      HandleContext* context, int kind);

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
handles::HiSymHandle LookUp(const CGenericScopeHandle& scope, const std::string& name,
                            std::uint32_t options);
handles::HiSymHandle LookUp(const CGenericScopeHandle& scope, const CGenericSymHandle& symbol,
                            const std::string& name, std::uint32_t options);
// The table's location and value expressions of a symbol, unwrapped; empty without a table.
ObjFileExprPtr LocationOf(const CGenericSymHandle& symbol, std::uint64_t frame);
ObjFileExprPtr SymbolValue(const CGenericSymHandle& symbol, std::uint32_t request);
// The parameters of a function, in the table's order.
std::vector<CGenericSymHandle> ParametersOf(const CGenericSymHandle& function);

// Whether the table of the handle's kind calls its entry bad: the high-level entry of kinds 1
// and 3, the low-level one of kinds 2 and 4. A handle without such a table (another kind, no
// context, a context without the table) is bad.
bool IsBad(const CGenericSymHandle& symbol);
bool IsBad(const CGenericScopeHandle& scope);
// A scope symbol is bad when its symbol is; for kinds 1 and 3 also when its scope is (the
// low-level kinds have no scope to test).
bool IsBad(const CGenericScopeSym& pair);

// The two fixed scopes: none (the null scope handle), and the tables' global scope.
CGenericScopeHandle NullScope(HandleContext* context, int kind);
CGenericScopeHandle GlobalScope(HandleContext* context, int kind);

// Kinds 1 and 3 from the high-level table, 2 and 4 from the context's first and second
// low-level tables; 0 for any other kind or a missing table.
std::uint32_t AddressSpaceOf(const CGenericSymHandle& symbol);

// The scope's kind in the handle's table (4 a function scope, 0 an empty one); 0 without a
// table.
int GetHiSymKind(const CGenericScopeHandle& scope);
// The file and line of a source position; the null file and -1 without a table.
handles::FileHandle SourceFileOf(const CGenericSourceHandle& source);
int SourceLineOf(const CGenericSourceHandle& source);
// Every object instance of a source position, in the table's order (none without a table); out
// is replaced by them.
void SourceInstancesOf(const CGenericSourceHandle& source,
                       std::vector<handles::HiSourceHandle>& out);

// The object instances of a source position, at most one per function scope, in the table's
// order; an instance in a template function whose enclosing scope is its own class of the same
// name is left out. out is replaced by the instances kept; answers their count.
std::size_t InstancesOf(const CGenericSourceHandle& source,
                        std::vector<handles::HiSourceHandle>& out);

} // namespace generic_handles
