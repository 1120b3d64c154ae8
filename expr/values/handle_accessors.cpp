#include "expr/values/handle_accessors.h"

#include "debug/targets/generic_handles.h"
#include "debug/threads/program_file_context.h"
#include "symbols/hi_symbol_table.h"

CGenericSymHandle NullSymbolHandle(HandleContext* context) {
    return CGenericSymHandle(context, ProgramFileContext::kHiTableKind);
}

CGenericTypeHandle NullTypeHandle(HandleContext* context) {
    return CGenericTypeHandle(context, ProgramFileContext::kHiTableKind);
}

const char* SymbolHandleName(const CGenericSymHandle& symbol) {
    symbols::CHiSymbolTable* table = symbol.InHighLevelTable() ? symbol.Table() : nullptr;
    return table != nullptr ? table->Name(symbol.high) : nullptr;
}

CGenericTypeHandle TypeHandleOfSymbol(const CGenericSymHandle& symbol) {
    if (!symbol.InHighLevelTable())
        return CGenericTypeHandle(symbol.context, symbol.kind);
    return generic_handles::TypeOf(symbol);
}

std::int64_t TypeHandleSize(const CGenericTypeHandle& type) {
    symbols::CHiSymbolTable* table = type.InHighLevelTable() ? type.Table() : nullptr;
    return table != nullptr ? table->Size(type.high) : -1;
}

bool TypeHandlesEqual(const CGenericTypeHandle& type, const CGenericTypeHandle& other,
                      std::int32_t options) {
    if (!type.InHighLevelTable() || type.kind != other.kind || type.context != other.context)
        return false;
    symbols::CHiSymbolTable* table = type.Table();
    return table != nullptr && table->TypesEquivalent(type.high, other.high, options);
}

bool IsBadSymbolHandle(const CGenericSymHandle& symbol) {
    return generic_handles::IsBad(symbol);
}

bool IsBadTypeHandle(const CGenericTypeHandle& type) {
    symbols::CHiSymbolTable* table = type.InHighLevelTable() ? type.Table() : nullptr;
    return table == nullptr || table->IsABadHandle(type.high);
}

int TypeKindOf(const CGenericTypeHandle& type) {
    if (IsBadTypeHandle(type))
        return 30;
    return static_cast<int>(type.Table()->Type(type.high));
}

CGenericTypeHandle SameTableType(const CGenericTypeHandle& from,
                                 const handles::HiTypeHandle& high) {
    CGenericTypeHandle handle(from.context, from.kind);
    handle.high = high;
    return handle;
}
