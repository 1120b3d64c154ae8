#pragma once

// Identifier and qualified-name lookup of the expression evaluator: a name, given as its
// components (the qualifiers outermost first, the symbol's own name last), is matched against
// the symbols of the thread's program files and the scopes that enclose each candidate. Plain
// identifiers are remembered, found or not, in the program-file context's name cache.

#include "expr/operands/typed_value_record.h"
#include "foundation/numbers/target_address.h"
#include "objfile/symbol_handles.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CGenericThread;
class ProgramFileContext;
namespace symbols {
class CHiSymbolTable;
}

namespace expr_names {

// The scope kinds the qualifier walk tells apart.
enum class WalkScopeKind : int {
    other = 0,
    global = 1,
    file = 2,
    named = 3,
    block = 4,
    passed = 5
};

// The parameter-match levels of a call with value arguments: exact, then one class at its
// size, then one class at any size; any other name is matched at the first level only.
constexpr std::int32_t kCallMatchLevels[] = {0x2, 0x3, 0x12};
// The symbol class (typedef) a qualified lookup wants by default.
constexpr int kQualifiedWantedClass = 7;

using Arguments = std::vector<CallArgument>;

// A candidate the identifier lookup found more than once: the first candidate that is not a
// type becomes the choice; the answer is true only when it is a typedef and every later
// candidate is a type or a typedef of the same type.
bool UniqueTypeAmongCandidates(const std::vector<CGenericSymHandle>& candidates,
                               CGenericSymHandle& choice);
// Whether the symbol's type is an enumeration.
bool NamesEnumType(const CGenericSymHandle& symbol);

// The walk's kind of a scope of the debug information: functions, classes and namespaces are
// named scopes.
WalkScopeKind WalkKindOf(symbols::CHiSymbolTable& table, const handles::HiScopeHandle& scope);

// What the walk over a candidate's enclosing scopes matches: the name's components, which
// scopes the search began in, whether an address restricts the name, and the candidate's
// parameter match and source-file match.
struct QualifierWalk {
    const std::vector<std::string>* components = nullptr;
    bool firstIsGlobal = false;
    bool secondEmpty = true;
    bool addressGiven = false;
    std::function<bool()> parametersMatch;
    std::function<bool(const handles::HiScopeHandle&)> sameFile;
};
// Whether the scopes from start outward carry the qualifiers of the name, innermost first, and
// end where the search allows; false after kMaxScopeSteps scopes.
bool QualifiersMatch(symbols::CHiSymbolTable& table, const handles::HiScopeHandle& start,
                     const QualifierWalk& walk);

class NameLookup {
public:
    // The lookups of one evaluation: the thread's program files, and whether the evaluation may
    // call target functions (which decides whether argument lists are matched).
    NameLookup(CGenericThread* thread, ProgramFileContext& files, bool allowFunctionCalls);

    // The cached lookup of a plain identifier over all scopes: true with the symbol when the
    // name resolves to one symbol, a type shared by its candidates or an enumeration type. The
    // outcome of a new name, found or not, is kept until the cache evicts it.
    bool LookUpIdentifier(const std::string& name, CGenericSymHandle& symbol);
    // How many times the tables were searched by LookUpIdentifier.
    std::size_t TableSearches() const { return tableSearches_; }

    // A qualified name without a leading "::" or file qualifier, in all scopes.
    bool LookUpScopedName(const std::vector<std::string>& components, CGenericSymHandle& symbol,
                          CGenericScopeHandle& scope, const TargetAddress& address,
                          bool addressGiven, const Arguments* arguments, int wantedClass);
    // A name written with a leading "::".
    bool LookUpAbsolute(const std::vector<std::string>& components, CGenericSymHandle& symbol,
                        CGenericScopeHandle& scope, const TargetAddress& address, bool addressGiven,
                        const Arguments* arguments);
    // A name whose first component is a quoted source-file name.
    bool LookUpFromFile(const std::vector<std::string>& components, CGenericSymHandle& symbol,
                        CGenericScopeHandle& scope, const TargetAddress& address, bool addressGiven,
                        const Arguments* arguments, const std::string& fileName);
    // The common search: candidates of the last component in the first scope, each accepted
    // when the scopes around it carry the qualifiers.
    bool LookUpInScopes(const std::vector<std::string>& components,
                        const CGenericScopeHandle& first, const CGenericScopeHandle& second,
                        const TargetAddress& address, bool addressGiven, int wantedClass,
                        CGenericSymHandle& symbol, CGenericScopeHandle& scope,
                        const Arguments* arguments, bool callFlag);

private:
    bool CallsWithValues(const Arguments* arguments) const;
    bool ParametersMatch(const CGenericSymHandle& candidate, const Arguments* arguments,
                         std::int32_t level, bool callFlag);
    bool AddressMatches(const handles::HiSymHandle& candidate, const TargetAddress& address);
    bool SameSourceFile(const std::string& qualifier, const handles::HiScopeHandle& fileScope);
    std::vector<handles::HiSymHandle> Candidates(const handles::HiScopeHandle& scope,
                                                 const handles::HiScopeHandle& second,
                                                 const std::string& name);
    bool LowLevelAtAddress(const std::string& name, const TargetAddress& address,
                           CGenericSymHandle& symbol, CGenericScopeHandle& scope);

    CGenericThread* thread_;
    ProgramFileContext& files_;
    bool allowFunctionCalls_;
    std::size_t tableSearches_ = 0;
};

} // namespace expr_names
