// The checks of calls at parse time: the signature of a called function, and how many functions
// of the program a called name can mean.

#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/values/handle_accessors.h"
#include "objfile/hi_symbol_table_types.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <mutex>
#include <vector>

namespace {

// The deepest nesting of classes and namespaces a qualified name is built through.
constexpr int kCallSignatureScopeDepth = 64;

// A structure passed or returned as its bytes rather than through a pointer or a reference.
bool CallSignatureByValueStruct(const ExpressionType& type) {
    return type.IsStruct() && !type.IsReference();
}

} // namespace

void CExpressionContext::CheckCallSignature(TypedValueRecord* record) {
    if (record == nullptr || record->arguments == nullptr || !record->type.IsFunction())
        return;
    if (CallSignatureByValueStruct(record->OperandType(true))) {
        SetError(Messages[msg::kStructReturnCall], true);
        return;
    }
    const CGenericTypeHandle function = record->type.ResolvedTypeHandle();
    if (IsBadTypeHandle(function))
        return;
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    for (const handles::HiTypeHandle& parameter : function.Table()->ParameterTypes(function.high)) {
        ExpressionType type(thread);
        type.SetFromTypeHandle(SameTableType(function, parameter));
        if (CallSignatureByValueStruct(type))
            SetError(Messages[msg::kStructParameterCall], true);
    }
}

int CExpressionContext::FunctionOverloadCount(TypedValueRecord* record, CGenericSymHandle* only) {
    if (record == nullptr || programFileContext == nullptr)
        return 0;
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = programFileContext->HiSymbolTable();
    if (table == nullptr)
        return 0;
    std::vector<handles::HiSymHandle> found;
    table->LookUpAllScopes(record->name.c_str(), found, 0);
    // The declaration and the definition of one function share its type; overloads do not.
    std::vector<handles::HiSymHandle> functions;
    for (const handles::HiSymHandle& symbol : found) {
        if (table->Kind(symbol) != CHiSymbolTableTypes::sk_func)
            continue;
        const handles::HiTypeHandle type = table->TypeHandle(symbol);
        bool known = false;
        for (const handles::HiSymHandle& counted : functions)
            known = known || table->TypesEquivalent(table->TypeHandle(counted), type, 1);
        if (!known)
            functions.push_back(symbol);
    }
    if (functions.size() != 1)
        return functions.empty() ? 0 : 2;
    // The qualified name: the names of the classes and namespaces around the function.
    const char* own = table->Name(functions.front());
    std::string name = own != nullptr ? own : "";
    const std::size_t parameters = name.find_first_of("({");
    if (parameters != std::string::npos)
        name.erase(parameters);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    handles::HiScopeHandle walk = table->EnclosingScope(functions.front());
    for (int depth = 0;
         depth < kCallSignatureScopeDepth && !name.empty() && !table->IsABadHandle(walk) &&
         table->Kind(walk) == CHiSymbolTableTypes::sc_class;
         ++depth) {
        const char* outer = table->Name(table->SymHandle(walk));
        if (outer == nullptr || *outer == '\0')
            break;
        name = std::string(outer) + "::" + name;
        walk = table->EnclosingScope(walk, false);
    }
    if (!name.empty())
        record->name = name;
    if (only != nullptr) {
        *only = NullSymbolHandle(programFileContext);
        only->high = functions.front();
    }
    return 1;
}
