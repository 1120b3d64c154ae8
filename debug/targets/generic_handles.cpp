#include "debug/targets/generic_handles.h"

#include <set>

namespace {

// Asks the operand's table and wraps the answer; a handle without a table gives a null result of
// the operand's kind and context.
template <class Result, class Operand, class Question>
Result Navigate(const Operand& operand, Question question) {
    CHiSymbolTable* table = operand.Table();
    return Result(table == nullptr ? SymbolTableHandle() : question(*table), operand.context,
                  operand.kind);
}

} // namespace

namespace generic_handles {

CGenericTypeHandle TypeOf(const CGenericSymHandle& symbol) {
    return Navigate<CGenericTypeHandle>(symbol,
                                        [&](CHiSymbolTable& t) { return t.TypeHandle(symbol); });
}

CGenericTypeHandle ReturnTypeOf(const CGenericSymHandle& symbol) {
    return Navigate<CGenericTypeHandle>(
        symbol, [&](CHiSymbolTable& t) { return t.ReturnTypeHandle(symbol); });
}

CGenericScopeHandle ScopeOfSymbol(const CGenericSymHandle& symbol) {
    return Navigate<CGenericScopeHandle>(symbol,
                                         [&](CHiSymbolTable& t) { return t.ScopeHandle(symbol); });
}

CGenericScopeHandle EnclosingScopeOf(const CGenericScopeHandle& scope) {
    return Navigate<CGenericScopeHandle>(
        scope, [&](CHiSymbolTable& t) { return t.EnclosingScope(scope); });
}

CGenericScopeHandle EnclosingScopeOf(const CGenericScopeHandle& scope, std::uint8_t flag) {
    return Navigate<CGenericScopeHandle>(
        scope, [&](CHiSymbolTable& t) { return t.EnclosingScope(scope, flag); });
}

CGenericSymHandle NextSymbolOf(const CGenericSymHandle& symbol) {
    return Navigate<CGenericSymHandle>(symbol,
                                       [&](CHiSymbolTable& t) { return t.NextSymHandle(symbol); });
}

CGenericSymHandle EnumElementOf(const CGenericTypeHandle& type, std::int64_t value,
                                std::uint32_t index) {
    return Navigate<CGenericSymHandle>(
        type, [&](CHiSymbolTable& t) { return t.EnumElement(type, value, index); });
}

CGenericSymListHandle MembersOf(const CGenericTypeHandle& type) {
    return Navigate<CGenericSymListHandle>(
        type, [&](CHiSymbolTable& t) { return t.SUCMembersHandle(type); });
}

CGenericSymListHandle BaseMembersOf(const CGenericTypeHandle& type) {
    return Navigate<CGenericSymListHandle>(
        type, [&](CHiSymbolTable& t) { return t.SUCBaseMembersHandle(type); });
}

CGenericScopeHandle ScopeOfType(const CGenericTypeHandle& type) {
    return Navigate<CGenericScopeHandle>(type,
                                         [&](CHiSymbolTable& t) { return t.ScopeHandle(type); });
}

CGenericSymListHandle SymbolsOfScope(const CGenericScopeHandle& scope) {
    return Navigate<CGenericSymListHandle>(
        scope, [&](CHiSymbolTable& t) { return t.ScopeSymsHandle(scope); });
}

CGenericTypeHandle TypeOfScope(const CGenericScopeHandle& scope) {
    return Navigate<CGenericTypeHandle>(scope,
                                        [&](CHiSymbolTable& t) { return t.TypeHandle(scope); });
}

CGenericSymHandle SymbolOfScope(const CGenericScopeHandle& scope) {
    return Navigate<CGenericSymHandle>(scope,
                                       [&](CHiSymbolTable& t) { return t.SymHandle(scope); });
}

CGenericScopeHandle SourceScopeOf(const CGenericSourceHandle& source) {
    return Navigate<CGenericScopeHandle>(source,
                                         [&](CHiSymbolTable& t) { return t.SourceScope(source); });
}

namespace {

// The last argument every lookup of the navigation passes to the table.
const int kLookUpLast = -2;

template <class Result, class Question>
Result FromContext(HandleContext* context, int kind, Question question) {
    return Navigate<Result>(CGenericHandle(context, kind == 0 ? 1 : kind), question);
}

} // namespace

CGenericTypeHandle MakeBasicType(HandleContext* context, int kind, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t c, std::uint32_t d) {
    return FromContext<CGenericTypeHandle>(
        context, kind, [&](CHiSymbolTable& t) { return t.MakeBasicTypeHandle(a, b, c, d); });
}

CGenericSourceHandle SourceInfo(HandleContext* context, int kind, std::uint64_t a, std::uint64_t b,
                                std::uint64_t c, std::uint64_t d) {
    return FromContext<CGenericSourceHandle>(
        context, kind, [&](CHiSymbolTable& t) { return t.SourceInfo(a, b, c, d, 0); });
}

CGenericSourceHandle SourceInfo(HandleContext* context, int kind, std::uint64_t a, std::uint64_t b,
                                std::uint64_t c) {
    return FromContext<CGenericSourceHandle>(
        context, kind, [&](CHiSymbolTable& t) { return t.SourceInfo(a, b, c, 0); });
}

CGenericSourceHandle SourceAt(HandleContext* context, int kind, std::uint64_t position, bool flag) {
    return FromContext<CGenericSourceHandle>(
        context, kind, [&](CHiSymbolTable& t) { return t.SourceAt(position, flag); });
}

CGenericScopeHandle ScopeAt(HandleContext* context, int kind, std::uint64_t position) {
    return FromContext<CGenericScopeHandle>(context, kind,
                                            [&](CHiSymbolTable& t) { return t.ScopeAt(position); });
}

SymbolTableHandle LookUp(const CGenericScopeHandle& scope, const std::string& name,
                         std::uint32_t options) {
    CHiSymbolTable* table = scope.Table();
    return table == nullptr ? SymbolTableHandle()
                            : table->LookUp(scope, name, options, kLookUpLast);
}

SymbolTableHandle LookUp(const CGenericScopeHandle& scope, const CGenericSymHandle& symbol,
                         const std::string& name, std::uint32_t options) {
    CHiSymbolTable* table = scope.Table();
    return table == nullptr ? SymbolTableHandle()
                            : table->LookUp(scope, symbol, name, options, kLookUpLast);
}

ObjFileExprPtr LocationOf(const CGenericSymHandle& symbol, std::uint64_t frame) {
    CHiSymbolTable* table = symbol.Table();
    return table == nullptr ? ObjFileExprPtr() : table->Location(symbol, frame);
}

ObjFileExprPtr SymbolValue(const CGenericSymHandle& symbol, std::uint32_t request) {
    CHiSymbolTable* table = symbol.Table();
    return table == nullptr ? ObjFileExprPtr() : table->Value(symbol, request);
}

std::vector<CGenericSymHandle> ParametersOf(const CGenericSymHandle& function) {
    std::vector<CGenericSymHandle> parameters;
    CHiSymbolTable* table = function.Table();
    if (table != nullptr) {
        for (const SymbolTableHandle& parameter : table->Parameters(function)) {
            parameters.emplace_back(parameter, function.context, function.kind);
        }
    }
    return parameters;
}

const SymbolTableHandle& NullScopeHandle() {
    static const SymbolTableHandle none;
    return none;
}

const SymbolTableHandle& GlobalScopeHandle() {
    static const SymbolTableHandle global{nullptr, 1};
    return global;
}

CGenericScopeHandle NullScope(HandleContext* context, int kind) {
    return CGenericScopeHandle(NullScopeHandle(), context, kind);
}

CGenericScopeHandle GlobalScope(HandleContext* context, int kind) {
    return CGenericScopeHandle(GlobalScopeHandle(), context, kind);
}

std::uint32_t AddressSpaceOf(const CGenericSymHandle& symbol) {
    if (symbol.context == nullptr) {
        return 0;
    }
    if (symbol.InHighLevelTable()) {
        CHiSymbolTable* table = symbol.Table();
        return table == nullptr ? 0 : table->AddressSpace(symbol);
    }
    if (symbol.InLowLevelTable()) {
        CLoSymbolTable* table = symbol.kind == 2 ? symbol.context->FirstLowLevelTable()
                                                 : symbol.context->SecondLowLevelTable();
        return table == nullptr ? 0 : table->AddressSpace(symbol.low);
    }
    return 0;
}

namespace {

// A function scope whose name is a template instance ("f<int>") and whose enclosing scope is the
// class of that same name describes the class's own instance, already counted through the class.
bool IsTemplateInstanceOfEnclosingClass(CHiSymbolTable& table,
                                        const CGenericScopeHandle& function) {
    const CGenericScopeHandle enclosing = EnclosingScopeOf(function, 0);
    const CGenericScopeHandle enclosingFunction(table.FuncScope(enclosing), enclosing.context,
                                                enclosing.kind);
    if (table.Kind(enclosingFunction) == 4) {
        return false;
    }
    const std::string name = table.Name(SymbolOfScope(function));
    return name.find('<') != std::string::npos && name.find('>') != std::string::npos &&
           table.Kind(enclosing) == 3 && table.Name(SymbolOfScope(enclosing)) == name;
}

} // namespace

std::size_t InstancesOf(const CGenericSourceHandle& source, std::vector<SymbolTableHandle>& out) {
    out.clear();
    CHiSymbolTable* table = source.Table();
    if (table == nullptr) {
        return 0;
    }
    std::set<CGenericScopeHandle> functions;
    for (const SymbolTableHandle& instance : table->ObjectInstances(source)) {
        const CGenericSourceHandle position(instance, source.context, source.kind);
        const CGenericScopeHandle scope = SourceScopeOf(position);
        const CGenericScopeHandle function(table->FuncScope(scope), scope.context, scope.kind);
        if (table->Kind(function) == 4 && IsTemplateInstanceOfEnclosingClass(*table, function)) {
            continue;
        }
        if (functions.insert(function).second) {
            out.push_back(instance);
        }
    }
    return out.size();
}

} // namespace generic_handles
