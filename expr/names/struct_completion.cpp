#include "expr/names/struct_completion.h"

#include "debug/threads/program_file_context.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace expr_names {

namespace {

using symbols::CHiSymbolTable;

struct TypeLayer {
    int kind;
    int addressSpace;
};

bool DeclaredOnly(CHiSymbolTable& table, const handles::HiTypeHandle& type) {
    const handles::HiSymListHandle members = table.SUCMembersHandle(type);
    const bool noMembers = table.IsABadHandle(members) || table.Count(members) <= 0;
    return noMembers && table.Size(type) == 0;
}

// Whether the symbol of a full definition lies where the completion may take it from.
bool CompletionScope(CHiSymbolTable& table, const handles::HiSymHandle& symbol) {
    const handles::HiScopeHandle scope = table.EnclosingScope(symbol);
    if (table.IsABadHandle(scope))
        return table.Kind(symbol) == CHiSymbolTable::sk_tag ||
               table.Kind(symbol) == CHiSymbolTable::sk_typedef;
    switch (table.Kind(scope)) {
    case CHiSymbolTable::sc_global:
    case CHiSymbolTable::sc_file:
        return true;
    case CHiSymbolTable::sc_class:
        return table.IsNamespace(scope);
    default:
        return false;
    }
}

// The completion itself, under the symbol-access lock, of a good type handle.
bool CompleteFromDefinition(ExpressionType& type, CHiSymbolTable& tableOfType);

} // namespace

bool CompleteStructType(ExpressionType& type) {
    CHiSymbolTable* table = type.type.Table();
    if (table == nullptr || !type.type.InHighLevelTable())
        return false;
    // The answer for a type of the program's table that had nothing to complete holds as long
    // as the tables do: the program's context keeps it.
    ProgramFileContext* context = type.Context();
    const bool programType =
        context != nullptr && type.type.context == context && table == context->HiSymbolTable();
    if (programType && context->KeptAsComplete(*table, type.type.high))
        return false;
    if (table->IsABadHandle(type.type.high))
        return false;
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    if (!CompleteFromDefinition(type, *table)) {
        if (programType)
            context->KeepAsComplete(*table, type.type.high);
        return false;
    }
    return true;
}

namespace {

bool CompleteFromDefinition(ExpressionType& type, CHiSymbolTable& tableOfType) {
    CHiSymbolTable* table = &tableOfType;
    std::vector<TypeLayer> layers;
    handles::HiTypeHandle inner = type.type.high;
    for (;;) {
        const int kind = table->Type(inner);
        if (kind == CHiSymbolTable::bt_SUC)
            break;
        if (kind != CHiSymbolTable::bt_ptr && kind != CHiSymbolTable::bt_ref &&
            kind != CHiSymbolTable::bt_rvref)
            return false;
        if (layers.size() == static_cast<std::size_t>(CHiSymbolTable::kMaxTypeDepth))
            return false;
        layers.push_back({kind, table->AddressSpacePtrRef(inner)});
        inner = kind == CHiSymbolTable::bt_ptr ? table->PointedToHandle(inner)
                                               : table->ReferencedHandle(inner);
        if (table->IsABadHandle(inner))
            return false;
    }
    if (!DeclaredOnly(*table, inner))
        return false;
    const char* tag = table->TagName(inner);
    if (tag == nullptr || *tag == '\0')
        return false;
    std::vector<handles::HiSymHandle> candidates;
    table->LookUpAllScopes(tag, candidates, -2);
    for (const handles::HiSymHandle& candidate : candidates) {
        const int kind = table->Kind(candidate);
        if (kind != CHiSymbolTable::sk_tag && kind != CHiSymbolTable::sk_typedef)
            continue;
        const handles::HiTypeHandle full = table->TypeHandle(candidate);
        if (table->IsABadHandle(full) || table->Type(full) != CHiSymbolTable::bt_SUC ||
            DeclaredOnly(*table, full) || !CompletionScope(*table, candidate))
            continue;
        handles::HiTypeHandle rebuilt = full;
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer)
            rebuilt = layer->kind == CHiSymbolTable::bt_ptr
                          ? table->MakePtrHandleFrom(rebuilt, layer->addressSpace)
                          : table->MakeRefHandleFrom(rebuilt, 0);
        CGenericTypeHandle handle = type.type;
        handle.high = rebuilt;
        const std::int32_t memorySpace = type.memorySpace;
        type.SetFromTypeHandle(handle);
        type.memorySpace = memorySpace;
        return true;
    }
    return false;
}

} // namespace

bool UniqueTagInProgram(ProgramFileContext& files, const std::string& tag,
                        CGenericSymHandle& symbol, bool& ambiguous) {
    ambiguous = false;
    CHiSymbolTable* table = files.HiSymbolTable();
    if (table == nullptr)
        return false;
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    std::vector<handles::HiSymHandle> found;
    table->LookUpAllScopes(tag.c_str(), found, -2);
    const auto started = std::chrono::steady_clock::now();
    bool haveCandidate = false;
    handles::HiSymHandle candidate;
    for (const handles::HiSymHandle& each : found) {
        if (table->IsABadHandle(each) || table->Kind(each) != CHiSymbolTable::sk_tag)
            continue;
        const handles::HiTypeHandle type = table->TypeHandle(each);
        if (table->Type(type) == CHiSymbolTable::bt_SUC && DeclaredOnly(*table, type))
            continue;
        if (!haveCandidate) {
            candidate = each;
            haveCandidate = true;
            continue;
        }
        if (!table->TypesEquivalent(table->TypeHandle(candidate), type,
                                    CHiSymbolTable::kTypeMemberCounts)) {
            ambiguous = true;
            return false;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started);
        if (elapsed.count() > kTagScanMicroseconds)
            break;
    }
    if (!haveCandidate)
        return false;
    symbol = CGenericSymHandle(&files, ProgramFileContext::kHiTableKind);
    symbol.high = candidate;
    return true;
}

bool TagKeywordAgrees(TagKeyword keyword, const CGenericTypeHandle& type) {
    CHiSymbolTable* table = type.Table();
    if (table == nullptr || !type.InHighLevelTable() || table->IsABadHandle(type.high))
        return false;
    const int kind = table->Type(type.high);
    switch (keyword) {
    case TagKeyword::structure:
    case TagKeyword::classType:
        return kind == CHiSymbolTable::bt_SUC;
    case TagKeyword::unionType:
        return kind == CHiSymbolTable::bt_SUC && table->IsUnion(type.high);
    case TagKeyword::enumeration:
        return kind == CHiSymbolTable::bt_enum;
    }
    return false;
}

} // namespace expr_names
