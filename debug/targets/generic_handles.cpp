/*
 * Answers questions about generic handles by finding the symbol table that their kind and context
 * select, passing it the raw handle inside and wrapping the reply. Most functions go through
 * Navigate, which copies the operand's context and kind into the result, so one answer can be the
 * operand of the next question on the same table. Operations that start from a context build a
 * bare handle first and then take the same path. The bad-handle and address-space queries also
 * reach the low-level tables of kinds 2 and 4. Without a table the caller gets a fallback such as
 * a null handle or an empty list. No state is kept between calls.
 */
#include "debug/targets/generic_handles.h"

#include <set>

#include "debug/threads/program_file_entries.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

using symbols::CHiSymbolTable;
using symbols::CLoSymbolTable;

namespace {

// Asks the operand's table and wraps the answer; a handle without a table gives a null result of
// the operand's kind and context.
template <class Result, class Operand, class Question>
Result Navigate(const Operand& operand, Question question) {
    // Only the table is tested here, not the entry: a null high handle is still passed to a table
    // that exists, which answers for it.
    CHiSymbolTable* table = operand.Table();
    // The question runs only when there is a table, so the lambdas below can use their reference
    // without a test. Even a null result carries context and kind, so chained navigations need no
    // check between the steps.
    return Result(table == nullptr ? typename Result::HighHandle() : question(*table),
                  operand.context, operand.kind);
}

using SymH = handles::HiSymHandle;
using ListH = handles::HiSymListHandle;
using TypeH = handles::HiTypeHandle;
using ScopeH = handles::HiScopeHandle;
using SrcH = handles::HiSourceHandle;

} // namespace

namespace {

// The low-level table of kinds 2 and 4; null for any other kind or without a context.
CLoSymbolTable* GenericLowTableOfKind(const CGenericHandle& handle) {
    // The context has to be tested before the kind, because kinds 2 and 4 both read their table
    // through it.
    if (handle.context == nullptr)
        return nullptr;
    if (handle.kind == 2)
        return handle.context->FirstLowLevelTable();
    return handle.kind == 4 ? handle.context->SecondLowLevelTable() : nullptr;
}

// Works for symbols and scopes alike: the type of the high or low member selects the table's
// matching overload.
template <class Generic>
bool GenericEntryIsBad(const Generic& handle) {
    if (handle.InHighLevelTable()) {
        CHiSymbolTable* table = handle.Table();
        return table == nullptr || table->IsABadHandle(handle.high);
    }
    // Kinds outside 1 to 4 also arrive here, get a null table and so count as bad.
    CLoSymbolTable* table = GenericLowTableOfKind(handle);
    return table == nullptr || table->IsABadHandle(handle.low);
}

} // namespace

namespace generic_handles {

bool IsBad(const CGenericSymHandle& symbol) {
    return GenericEntryIsBad(symbol);
}

bool IsBad(const CGenericScopeHandle& scope) {
    return GenericEntryIsBad(scope);
}

bool IsBad(const CGenericScopeSym& pair) {
    // For a pair of kind 2 with a good symbol the middle test is false, so the scope is not
    // consulted and the pair is good. For kind 1 the same symbol still needs a good scope.
    return IsBad(pair.SymbolHandle()) || (pair.InHighLevelTable() && IsBad(pair.ScopeHandle()));
}

CGenericTypeHandle TypeOf(const CGenericSymHandle& symbol) {
    return Navigate<CGenericTypeHandle>(
        symbol, [&](CHiSymbolTable& t) { return t.TypeHandle(symbol.high); });
}

CGenericTypeHandle ReturnTypeOf(const CGenericSymHandle& symbol) {
    return Navigate<CGenericTypeHandle>(
        symbol, [&](CHiSymbolTable& t) { return t.ReturnTypeHandle(symbol.high); });
}

CGenericScopeHandle ScopeOfSymbol(const CGenericSymHandle& symbol) {
    return Navigate<CGenericScopeHandle>(
        symbol, [&](CHiSymbolTable& t) { return t.ScopeHandle(symbol.high); });
}

CGenericScopeHandle EnclosingScopeOf(const CGenericScopeHandle& scope) {
    // The fixed false makes this the same question as the overload below with flag 0.
    return Navigate<CGenericScopeHandle>(
        scope, [&](CHiSymbolTable& t) { return t.EnclosingScope(scope.high, false); });
}

CGenericScopeHandle EnclosingScopeOf(const CGenericScopeHandle& scope, std::uint8_t flag) {
    // Any nonzero flag means true, so 1 and 2 ask the same question.
    return Navigate<CGenericScopeHandle>(
        scope, [&](CHiSymbolTable& t) { return t.EnclosingScope(scope.high, flag != 0); });
}

CGenericSymHandle NextSymbolOf(const CGenericSymHandle& symbol) {
    return Navigate<CGenericSymHandle>(symbol, [&](CHiSymbolTable& t) {
        // The table steps along lists, not symbols, so the symbol's handle is first turned into a
        // list handle. That handle is a local, so the caller's symbol stays as it was.
        ListH list = program_file_entries::HandleOf<ListH>(symbol.high);
        return t.NextSymHandle(list);
    });
}

CGenericSymHandle EnumElementOf(const CGenericTypeHandle& type, std::int64_t value) {
    return Navigate<CGenericSymHandle>(type, [&](CHiSymbolTable& t) {
        // The table takes the value unsigned, so a negative enumerator arrives as its 64-bit
        // pattern: -1 becomes 0xFFFFFFFFFFFFFFFF.
        return t.EnumElement(type.high, static_cast<std::uint64_t>(value));
    });
}

CGenericSymListHandle MembersOf(const CGenericTypeHandle& type) {
    return Navigate<CGenericSymListHandle>(
        type, [&](CHiSymbolTable& t) { return t.SUCMembersHandle(type.high); });
}

CGenericSymListHandle BaseMembersOf(const CGenericTypeHandle& type) {
    return Navigate<CGenericSymListHandle>(
        type, [&](CHiSymbolTable& t) { return t.SUCBaseMembersHandle(type.high); });
}

CGenericScopeHandle ScopeOfType(const CGenericTypeHandle& type) {
    return Navigate<CGenericScopeHandle>(
        type, [&](CHiSymbolTable& t) { return t.ScopeHandle(type.high); });
}

CGenericSymListHandle SymbolsOfScope(const CGenericScopeHandle& scope) {
    return Navigate<CGenericSymListHandle>(
        scope, [&](CHiSymbolTable& t) { return t.ScopeSymsHandle(scope.high); });
}

CGenericTypeHandle TypeOfScope(const CGenericScopeHandle& scope) {
    return Navigate<CGenericTypeHandle>(
        scope, [&](CHiSymbolTable& t) { return t.TypeHandle(scope.high); });
}

CGenericSymHandle SymbolOfScope(const CGenericScopeHandle& scope) {
    return Navigate<CGenericSymHandle>(scope,
                                       [&](CHiSymbolTable& t) { return t.SymHandle(scope.high); });
}

CGenericScopeHandle SourceScopeOf(const CGenericSourceHandle& source) {
    return Navigate<CGenericScopeHandle>(
        source, [&](CHiSymbolTable& t) { return t.SourceScope(source.high); });
}

CGenericScopeHandle FunctionScopeOf(const CGenericScopeHandle& scope) {
    return Navigate<CGenericScopeHandle>(
        scope, [&](CHiSymbolTable& t) { return t.FuncScope(scope.high); });
}

// Asks no table. It serves to wrap the raw instances that SourceInstancesOf and InstancesOf hand
// out, so context and kind must be those of the source handle they came from.
CGenericSourceHandle MakeSourceHandle(const handles::HiSourceHandle& instance,
                                      HandleContext* context, int kind) {
    return CGenericSourceHandle(instance, context, kind);
}

int GetHiSymKind(const CGenericScopeHandle& scope) {
    CHiSymbolTable* table = scope.Table();
    return table == nullptr ? 0 : static_cast<int>(table->Kind(scope.high));
}

handles::FileHandle SourceFileOf(const CGenericSourceHandle& source) {
    CHiSymbolTable* table = source.Table();
    return table == nullptr ? handles::NullFileHandle() : table->FileIndex(source.high);
}

int SourceLineOf(const CGenericSourceHandle& source) {
    CHiSymbolTable* table = source.Table();
    return table == nullptr ? -1 : table->LineNo(source.high);
}

void SourceInstancesOf(const CGenericSourceHandle& source,
                       std::vector<handles::HiSourceHandle>& out) {
    // Emptied before the table is tested, so that a handle without a table does not leave the
    // caller with the instances of an earlier call.
    out.clear();
    if (CHiSymbolTable* table = source.Table()) {
        table->ObjectInstances(source.high, out);
    }
}

namespace {

// The last argument every lookup of the navigation passes to the table.
const int kLookUpLast = -2;

template <class Result, class Question>
Result FromContext(HandleContext* context, int kind, Question question) {
    // Kind 0 is replaced before the handle is built, so the result carries kind 1 rather than 0;
    // other kinds pass through unchanged.
    return Navigate<Result>(CGenericHandle(context, kind == 0 ? 1 : kind), question);
}

} // namespace

CGenericTypeHandle MakeBasicType(HandleContext* context, int kind, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t c, std::uint32_t d) {
    return FromContext<CGenericTypeHandle>(context, kind, [&](CHiSymbolTable& t) {
        return t.MakeBasicTypeHandle(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                                     static_cast<int>(d));
    });
}

// The source line of a file's line (the file's owner id and index, the line, the mode), or of an
// address between two addresses (the address, the mode, the second address).
CGenericSourceHandle SourceInfo(HandleContext* context, int kind, std::uint64_t a, std::uint64_t b,
                                std::uint64_t c, std::uint64_t d) {
    return FromContext<CGenericSourceHandle>(context, kind, [&](CHiSymbolTable& t) {
        // The owner id is narrowed to 32 bits while the index keeps all 64.
        const handles::FileHandle file(static_cast<std::uint32_t>(a), b);
        return t.SourceInfo(file, static_cast<int>(c), static_cast<int>(d), false);
    });
}

// The number of integers selects the overload: four name a line of a file, three an address range.
// The mode stands between the two addresses, so swapping b and c still compiles.
CGenericSourceHandle SourceInfo(HandleContext* context, int kind, std::uint64_t a, std::uint64_t b,
                                std::uint64_t c) {
    return FromContext<CGenericSourceHandle>(context, kind, [&](CHiSymbolTable& t) {
        return t.SourceInfo(TargetAddress(a, 0), static_cast<int>(b), TargetAddress(c, 0));
    });
}

CGenericSourceHandle SourceAt(HandleContext* context, int kind, std::uint64_t position, bool flag) {
    return FromContext<CGenericSourceHandle>(context, kind, [&](CHiSymbolTable& t) {
        // Asks with mode 2 when flag is set and mode 1 otherwise, here without a second address to
        // bound the search.
        return t.SourceInfo(TargetAddress(position, 0), flag ? 2 : 1);
    });
}

CGenericScopeHandle ScopeAt(HandleContext* context, int kind, std::uint64_t position) {
    return FromContext<CGenericScopeHandle>(context, kind, [&](CHiSymbolTable& t) {
        return t.ScopeHandle(TargetAddress(position, 0));
    });
}

handles::HiSymHandle LookUp(const CGenericScopeHandle& scope, const std::string& name,
                            std::uint32_t options) {
    CHiSymbolTable* table = scope.Table();
    if (table == nullptr)
        return SymH();
    std::vector<SymH> found;
    table->LookUp(scope.high, name.c_str(), found, static_cast<int>(options));
    // Several symbols may match; the first in the table's order wins and the others are dropped.
    // The handle is bare, so the caller must add the scope's context and kind before navigating
    // from it.
    return found.empty() ? SymH() : found.front();
}

handles::HiSymHandle LookUp(const CGenericScopeHandle& scope, const CGenericSymHandle& symbol,
                            const std::string& name, std::uint32_t options) {
    CHiSymbolTable* table = scope.Table();
    if (table == nullptr)
        return SymH();
    std::vector<SymH> found;
    // The symbol's scope is asked of the scope operand's table, not of the symbol's own, so both
    // handles must belong to the same table.
    table->LookUp(scope.high, table->ScopeHandle(symbol.high), name.c_str(), found,
                  static_cast<int>(options));
    return found.empty() ? SymH() : found.front();
}

ObjFileExprPtr LocationOf(const CGenericSymHandle& symbol, std::uint64_t frame) {
    CHiSymbolTable* table = symbol.Table();
    return table == nullptr ? ObjFileExprPtr()
                            : table->Location(symbol.high, TargetAddress(frame, 0));
}

ObjFileExprPtr SymbolValue(const CGenericSymHandle& symbol, std::uint32_t /*request*/) {
    CHiSymbolTable* table = symbol.Table();
    return table == nullptr ? ObjFileExprPtr() : table->Value(symbol.high);
}

std::vector<CGenericSymHandle> ParametersOf(const CGenericSymHandle& function) {
    std::vector<CGenericSymHandle> parameters;
    CHiSymbolTable* table = function.Table();
    if (table != nullptr) {
        // Each parameter gets the function's context and kind, as Navigate would give it. A
        // function without parameters and a handle without a table both produce an empty vector.
        for (const SymH& parameter : table->Parameters(function.high))
            parameters.emplace_back(parameter, function.context, function.kind);
    }
    return parameters;
}

CGenericScopeHandle NullScope(HandleContext* context, int kind) {
    // The kind is stored as given: unlike in FromContext, 0 stays 0 here and in GlobalScope.
    return CGenericScopeHandle(handles::NullHiScopeHandle(), context, kind);
}

CGenericScopeHandle GlobalScope(HandleContext* context, int kind) {
    // The tables' own global scope, so that a table asked with it answers for that scope.
    return CGenericScopeHandle(handles::GlobalScopeHandle(), context, kind);
}

std::uint32_t AddressSpaceOf(const CGenericSymHandle& symbol) {
    // Tested first because the low-level branch below reads its table through the context.
    if (symbol.context == nullptr) {
        return 0;
    }
    if (symbol.InHighLevelTable()) {
        CHiSymbolTable* table = symbol.Table();
        return table == nullptr ? 0 : static_cast<std::uint32_t>(table->AddressSpace(symbol.high));
    }
    if (symbol.InLowLevelTable()) {
        // Only kinds 2 and 4 count as low-level, so a kind other than 2 is 4 here.
        CLoSymbolTable* table = symbol.kind == 2 ? symbol.context->FirstLowLevelTable()
                                                 : symbol.context->SecondLowLevelTable();
        return table == nullptr ? 0 : static_cast<std::uint32_t>(table->AddressSpace(symbol.low));
    }
    return 0;
}

namespace {

const char* NameOfScope(CHiSymbolTable& table, const ScopeH& scope) {
    const char* name = table.Name(table.SymHandle(scope));
    // A null name becomes an empty string, since callers build or compare a std::string from it,
    // which must not be done with a null pointer.
    return name != nullptr ? name : "";
}

// A function scope whose name is a template instance ("f<int>") and whose enclosing scope is the
// class of that same name describes the class's own instance, already counted through the class.
bool IsTemplateInstanceOfEnclosingClass(CHiSymbolTable& table, const ScopeH& function) {
    const ScopeH enclosing = table.EnclosingScope(function, false);
    // When the enclosing scope itself lies within a function, as with a class local to one, the
    // instance is not treated as a duplicate and stays.
    if (table.Kind(table.FuncScope(enclosing)) == CHiSymbolTable::sc_func)
        return false;
    const std::string name = NameOfScope(table, function);
    // With class "f<int>" around it, function "f<int>" answers true. Function "f" in class "f"
    // fails for lack of brackets, and "f<int>" in class "f" because the names differ. The text
    // tests run first and spare the table the other questions.
    return name.find('<') != std::string::npos && name.find('>') != std::string::npos &&
           table.Kind(enclosing) == CHiSymbolTable::sc_class &&
           NameOfScope(table, enclosing) == name;
}

} // namespace

std::size_t InstancesOf(const CGenericSourceHandle& source,
                        std::vector<handles::HiSourceHandle>& out) {
    out.clear();
    CHiSymbolTable* table = source.Table();
    if (table == nullptr) {
        return 0;
    }
    std::vector<handles::HiSourceHandle> instances;
    table->ObjectInstances(source.high, instances);
    // Function scopes already represented in out; the first instance of each one is the one kept.
    std::set<ScopeH> functions;
    for (const handles::HiSourceHandle& instance : instances) {
        const ScopeH function = table->FuncScope(table->SourceScope(instance));
        // Scopes that are not functions skip the template test but still go through the set, so
        // they too are kept once per scope handle.
        if (table->Kind(function) == CHiSymbolTable::sc_func &&
            IsTemplateInstanceOfEnclosingClass(*table, function)) {
            continue;
        }
        // insert reports true only for a scope not seen before. Instances in functions F, F and G
        // leave the first and third in out, and the answer is 2.
        if (functions.insert(function).second) {
            out.push_back(instance);
        }
    }
    return out.size();
}

} // namespace generic_handles
