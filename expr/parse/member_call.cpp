// Member-function calls in the extraction: "o.f(args)" and "p->f(args)" name the member function
// of the object's class whose parameters take the arguments, found at the call-matching levels
// in turn (the exact one first); the call is checked as a free function's is, and its argument
// list is bound to the parameters with the object's "this" first, which the evaluation passes
// as the object's address.

#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/names/member_match.h"
#include "library/message_catalogue.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace {

using MemberCallTable = symbols::CHiSymbolTable;

// What a member look-up without call arguments found, by the program's tables as they stand
// (ProgramFileContext::TablesGeneration), the structure type's table entry and the member's name:
// the same name of the same type finds the same members while the tables stay. Held under the
// symbol-access lock; emptied when it grows past its bound.
struct KeptMemberKey {
    std::uint64_t generation;
    const void* table;
    std::uint32_t owner;
    std::uint64_t index;
    std::string name;
    friend bool operator<(const KeptMemberKey& a, const KeptMemberKey& b) {
        return std::tie(a.generation, a.table, a.owner, a.index, a.name) <
               std::tie(b.generation, b.table, b.owner, b.index, b.name);
    }
};
constexpr std::size_t kMaxKeptMembers = 4096;

std::map<KeptMemberKey, std::vector<expr_names::MemberOnPath>>& KeptMembers() {
    static std::map<KeptMemberKey, std::vector<expr_names::MemberOnPath>> kept;
    return kept;
}

// An argument list of values (a call), not one of types (an overload named by its parameters).
bool MemberCallHasValues(const TypedValueRecord* member) {
    return member->arguments != nullptr && !member->arguments->empty() &&
           member->arguments->front().sort;
}

// The functions of the name that the class defines (their scope is the class's), by their
// definitions: the class's member list gives a function by its declaration, and of functions of
// one name (overloads) only the first.
std::vector<handles::HiSymHandle> MemberCallDefinitions(MemberCallTable& table, const char* name,
                                                        const handles::HiTypeHandle& structType) {
    std::vector<handles::HiSymHandle> found;
    table.LookUpAllScopes(name, found, 0);
    std::vector<handles::HiSymHandle> defined;
    for (const handles::HiSymHandle& candidate : found) {
        if (table.Kind(candidate) != MemberCallTable::sk_func)
            continue;
        const handles::HiScopeHandle scope = table.EnclosingScope(candidate);
        if (table.IsABadHandle(scope) || table.Kind(scope) != MemberCallTable::sc_class ||
            !table.TypesEquivalent(table.TypeHandle(scope), structType, 1))
            continue;
        defined.push_back(candidate);
    }
    return defined;
}

// The class's functions of the member's name whose parameters take its arguments at the
// matching level.
std::vector<expr_names::MemberOnPath> MemberCallMatches(ProgramFileContext& files,
                                                        const TypedValueRecord& member,
                                                        const CGenericTypeHandle& structType,
                                                        std::int32_t flags) {
    std::vector<expr_names::MemberOnPath> matches;
    MemberCallTable* table = structType.InHighLevelTable() ? structType.Table() : nullptr;
    if (table == nullptr)
        return matches;
    for (const handles::HiSymHandle& candidate :
         MemberCallDefinitions(*table, member.name.c_str(), structType.high)) {
        CGenericSymHandle function(&files, structType.kind);
        function.high = candidate;
        ProgramFileContext::CallArguments tried;
        for (const CallArgument& argument : *member.arguments)
            tried.push_back({argument.text, argument.type.type, 0, argument.parameterType});
        if (files.MatchCallArguments(function, tried, flags, true))
            matches.push_back({function, {}});
    }
    return matches;
}

// Whether the member list gave the function by its declaration, which has no code address.
bool MemberCallIsDeclaration(const CGenericSymHandle& member) {
    MemberCallTable* table = member.InHighLevelTable() ? member.Table() : nullptr;
    return table != nullptr && !table->IsABadHandle(member.high) &&
           table->Kind(member.high) == MemberCallTable::sk_typedef;
}

} // namespace

void CExpressionContext::LookUpMember(TypedValueRecord* member,
                                      const CGenericTypeHandle& structType,
                                      std::vector<expr_names::MemberOnPath>& matches) {
    matches.clear();
    std::unique_lock<SymbolAccessLock> lock(SymbolAccessLock::Global());
    expr_names::MemberSearch search;
    search.name = member->name;
    if (!MemberCallHasValues(member)) {
        const bool programType = structType.InHighLevelTable() &&
                                 structType.context == programFileContext &&
                                 structType.Table() == programFileContext->HiSymbolTable();
        if (!programType) {
            expr_names::SearchStructMember(*programFileContext, structType, search, matches);
            return;
        }
        KeptMemberKey key{programFileContext->TablesGeneration(), structType.Table(),
                          structType.high.Owner(), structType.high.Index(), member->name};
        auto& kept = KeptMembers();
        const auto found = kept.find(key);
        if (found != kept.end()) {
            matches = found->second;
            return;
        }
        expr_names::SearchStructMember(*programFileContext, structType, search, matches);
        if (kept.size() >= kMaxKeptMembers)
            kept.clear();
        kept.emplace(std::move(key), matches);
        return;
    }
    search.arguments = member->arguments.get();
    for (const std::int32_t flags : expr_names::kCallMatchLevels) {
        search.flags = flags;
        expr_names::SearchStructMember(*programFileContext, structType, search, matches);
        // A function of the class is called at its definition; an overload that the member
        // list leaves out is found by its definition too.
        if (matches.size() == 1 && !matches.front().bases.empty())
            return;
        if (!matches.empty() && !MemberCallIsDeclaration(matches.front().member))
            return;
        std::vector<expr_names::MemberOnPath> defined =
            MemberCallMatches(*programFileContext, *member, structType, flags);
        if (!defined.empty()) {
            matches = std::move(defined);
            return;
        }
        if (!matches.empty())
            return;
    }
}

void CExpressionContext::CheckMemberCall(TypedValueRecord* node, TypedValueRecord* member) {
    if (member->arguments == nullptr)
        return;
    if (!MemberCallHasValues(member)) {
        member->arguments.reset();
        return;
    }
    // A virtual function is called through the object's table of functions, which the call does
    // not read: calling the class's own definition could run another function than the object's.
    const CGenericSymHandle& function = member->type.symbol;
    if (function.InHighLevelTable() && function.Table() != nullptr &&
        function.Table()->IsVirtualMember(function.high)) {
        SetError(Messages[msg::kUnsupportedMemberCall], true);
        return;
    }
    // The searches of the levels report no error of their own: nothing is left to clear.
    CheckCallSignature(member);
    std::vector<CallArgument>& arguments = *member->arguments;
    ProgramFileContext::CallArguments bound;
    for (const CallArgument& argument : arguments)
        bound.push_back({argument.text, argument.type.type, 0, argument.parameterType});
    for (const std::int32_t flags : expr_names::kCallMatchLevels) {
        ProgramFileContext::CallArguments tried = bound;
        if (!programFileContext->MatchCallArguments(member->type.symbol, tried, flags, true))
            continue;
        // The parse's arguments in their places, "this" (when the match put it first) new; the
        // list is shared with the member element stored already, so it changes in place.
        const bool withThis = tried.size() == arguments.size() + 1;
        std::vector<CallArgument> made;
        for (std::size_t i = 0; i < tried.size(); ++i) {
            if (withThis && i == 1) {
                CallArgument self(tried[i].name, thread);
                self.type.SetFromTypeHandle(tried[i].type);
                self.sort = true;
                self.parameterType = tried[i].boundType;
                made.push_back(self);
                continue;
            }
            made.push_back(arguments[withThis && i > 1 ? i - 1 : i]);
            made.back().parameterType = tried[i].boundType;
        }
        arguments = std::move(made);
        break;
    }
    if (options.allowFunctionCalls)
        node->SetType(member->OperandType(true));
}
