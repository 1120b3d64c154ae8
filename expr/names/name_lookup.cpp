/*
 * Resolves plain and qualified names by asking a symbol table for candidates of one name and then
 * testing each candidate, not by descending from the outermost qualifier. LookUpScopedName and
 * LookUpFromFile choose start scopes for LookUpInScopes, where QualifiersMatch climbs outward from
 * each candidate. LookUpAbsolute tries the scope of the current file first and falls back on that
 * same search. LookUpIdentifier stands apart: it accepts types and enumerations and remembers the
 * outcome in the program-file context's cache. The NameLookup searches run under the global symbol
 * lock and write their output symbol and scope only when they return true.
 */
#include "expr/names/name_lookup.h"

#include "debug/download/program_file_state.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/structs/name_text.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>

namespace expr_names {

namespace {

using symbols::CHiSymbolTable;
using SymH = handles::HiSymHandle;
using ScopeH = handles::HiScopeHandle;

// Lookups ask every address space.
constexpr int kNamesAllSpaces = -2;

// A null b equals nothing, not even an empty a. The characters go through unsigned char because
// std::tolower is undefined for negative values other than EOF.
bool NamesEqualIgnoringCase(const std::string& a, const char* b) {
    if (b == nullptr)
        return false;
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    // Both strings must end together: "ab" against "abc" leaves i at 2 with 'c' still to come, so
    // they differ.
    return i == a.size() && b[i] == '\0';
}

// Quotes go only as a pair; the size test keeps a lone quote from counting as both the opening and
// the closing one.
std::string WithoutQuotes(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

std::string JoinedName(const std::vector<std::string>& components) {
    std::string joined;
    for (const std::string& component : components) {
        // The separator depends on the text so far, so {"A", "B"} gives "A::B", while an empty
        // first component adds no leading "::".
        if (!joined.empty())
            joined += "::";
        joined += component;
    }
    return joined;
}

CGenericSymHandle HighSymbol(ProgramFileContext& files, const SymH& high) {
    CGenericSymHandle symbol(&files, ProgramFileContext::kHiTableKind);
    symbol.high = high;
    return symbol;
}

CGenericScopeHandle HighScope(ProgramFileContext& files, const ScopeH& high) {
    CGenericScopeHandle scope(&files, ProgramFileContext::kHiTableKind);
    scope.high = high;
    return scope;
}

} // namespace

// In C, "typedef struct S {...} S;" can yield both a tag and a typedef named S. Tags are passed
// over, so the typedef becomes the choice. If there is nothing but tags, the answer is false and
// choice stays as it was.
bool UniqueTypeAmongCandidates(const std::vector<CGenericSymHandle>& candidates,
                               CGenericSymHandle& choice) {
    std::size_t first = 0;
    for (; first < candidates.size(); ++first) {
        CHiSymbolTable* table = candidates[first].Table();
        if (table != nullptr && table->Kind(candidates[first].high) != CHiSymbolTable::sk_tag)
            break;
    }
    if (first == candidates.size())
        return false;
    // The choice is set before the remaining tests, so it can be changed even when the answer is
    // false. Callers have to go by the return value.
    choice = candidates[first];
    CHiSymbolTable& table = *choice.Table();
    if (table.Kind(choice.high) != CHiSymbolTable::sk_typedef)
        return false;
    const handles::HiTypeHandle type = table.TypeHandle(choice.high);
    // Every later typedef is compared with the chosen one. A single typedef skips this loop and is
    // accepted.
    for (std::size_t i = first + 1; i < candidates.size(); ++i) {
        CHiSymbolTable* other = candidates[i].Table();
        if (other == nullptr)
            return false;
        const auto kind = other->Kind(candidates[i].high);
        if (kind == CHiSymbolTable::sk_tag)
            continue;
        // Both type handles are passed to the chosen candidate's table below, so a typedef from
        // another table can't be compared and makes the name ambiguous.
        if (kind != CHiSymbolTable::sk_typedef || other != &table)
            return false;
        if (!table.TypesEquivalent(type, table.TypeHandle(candidates[i].high),
                                   CHiSymbolTable::kTypeSameClassSameSize))
            return false;
    }
    return true;
}

// It looks at the symbol's type, not at the symbol's own kind. The handle is checked first, so no
// type is asked of a bad one.
bool NamesEnumType(const CGenericSymHandle& symbol) {
    CHiSymbolTable* table = symbol.Table();
    return table != nullptr && symbol.InHighLevelTable() && !table->IsABadHandle(symbol.high) &&
           table->Type(table->TypeHandle(symbol.high)) == CHiSymbolTable::bt_enum;
}

// j is the index of the qualifier still to be matched. For {"N", "C", "f"} it starts at 1: scope C
// matches and leaves 0, scope N matches and leaves -1, and the file scope then turns -1 into 0,
// the value the final test accepts. A name without qualifiers starts at -1 and is accepted
// directly at file scope.
bool QualifiersMatch(CHiSymbolTable& table, const ScopeH& start, const QualifierWalk& walk) {
    const std::vector<std::string>& components = *walk.components;
    const long innermost = static_cast<long>(components.size()) - 2;
    long j = innermost;
    bool carryOn = true;
    bool done = false;
    ScopeH scope = start;
    // Scope chains of damaged debug information can loop: the walk ends after a bound, with
    // the candidate refused.
    int steps = 0;
    for (; !done && carryOn; ++steps) {
        if (steps == symbols::kMaxScopeSteps)
            return false;
        if (table.IsABadHandle(scope))
            break;
        WalkScopeKind kind = WalkKindOf(table, scope);
        // File scopes end the walk only when the search began outside the global scope and had no
        // second scope. Otherwise they are stepped over, so that the walk can reach the global
        // scope.
        if (kind == WalkScopeKind::file && !(!walk.firstIsGlobal && walk.secondEmpty))
            kind = WalkScopeKind::passed;
        switch (kind) {
        case WalkScopeKind::global:
            carryOn = true;
            done = walk.firstIsGlobal;
            break;
        case WalkScopeKind::file:
            // Here j tells what is left at file scope. Above 0, at least two qualifiers are
            // unmatched, and a file can stand for just one of them, so the candidate is refused.
            if (j > 0) {
                carryOn = done = false;
            } else if (j < 0) {
                // At -1 all qualifiers are used up exactly. A lower value means the candidate lies
                // in named scopes that the name doesn't mention, which is accepted only if an
                // address already singles it out.
                carryOn = done = j == -1 || walk.addressGiven;
                if (carryOn)
                    j = 0;
            } else if (walk.sameFile(scope)) {
                // The one qualifier left is taken as a source-file name. For {file, "f"} no named
                // scope has been passed, so this is where the parameters get checked.
                carryOn = walk.parametersMatch();
                done = true;
            } else {
                carryOn = done = false;
            }
            break;
        case WalkScopeKind::named:
            if (j >= 0) {
                const char* name = table.Name(table.SymHandle(scope));
                carryOn = name != nullptr && components[static_cast<std::size_t>(j)] == name;
                // Parameters are checked at the scope next to the candidate, once its name fits,
                // so the costlier match is not run for candidates in the wrong scope.
                if (carryOn && j == innermost)
                    carryOn = walk.parametersMatch();
            } else {
                carryOn = walk.addressGiven;
            }
            // The count goes down even after the last qualifier, which is how the file case learns
            // of extra named scopes around the candidate.
            --j;
            done = false;
            break;
        case WalkScopeKind::block:
            // A symbol local to a block can't be reached by qualifiers alone, so it needs an
            // address to be accepted.
            carryOn = walk.addressGiven;
            done = false;
            break;
        case WalkScopeKind::passed:
            carryOn = true;
            done = false;
            break;
        default:
            carryOn = done = false;
            break;
        }
        if (!done && carryOn)
            scope = table.EnclosingScope(scope, false);
    }
    return j == 0 && carryOn;
}

// Scope kinds not listed become "other", which makes QualifiersMatch refuse the candidate. The
// kind "passed" is never returned here; QualifiersMatch assigns it itself.
WalkScopeKind WalkKindOf(CHiSymbolTable& table, const ScopeH& scope) {
    switch (table.Kind(scope)) {
    case CHiSymbolTable::sc_global:
        return WalkScopeKind::global;
    case CHiSymbolTable::sc_file:
        return WalkScopeKind::file;
    case CHiSymbolTable::sc_class:
    case CHiSymbolTable::sc_func:
        return WalkScopeKind::named;
    case CHiSymbolTable::sc_block:
        return WalkScopeKind::block;
    default:
        return WalkScopeKind::other;
    }
}

// The object keeps a reference to files, which must outlive it. The thread may be null:
// LookUpAbsolute then skips the search around the current frame.
NameLookup::NameLookup(CGenericThread* thread, ProgramFileContext& files, bool allowFunctionCalls)
    : thread_(thread), files_(files), allowFunctionCalls_(allowFunctionCalls) {}

bool NameLookup::LookUpIdentifier(const std::string& name, CGenericSymHandle& symbol) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    CHiSymbolTable* table = files_.HiSymbolTable();
    ProgramFileNameCache* cache = files_.NameCache();
    if (table == nullptr || cache == nullptr)
        return false;
    // The tables are searched only for a newly inserted name. When no candidate turns up, the
    // entry is left untouched, so a new entry has to start out as not found.
    const auto [entry, inserted] = cache->FindOrInsert(name);
    if (inserted) {
        ++tableSearches_;
        std::vector<SymH> found;
        table->LookUpAllScopes(name.c_str(), found, kNamesAllSpaces);
        std::vector<CGenericSymHandle> candidates;
        for (const SymH& high : found)
            candidates.push_back(HighSymbol(files_, high));
        if (!candidates.empty()) {
            CGenericSymHandle choice(&files_, ProgramFileContext::kHiTableKind);
            entry->found = UniqueTypeAmongCandidates(candidates, choice);
            entry->symbol = choice;
            // Without an agreed typedef, the first candidate whose type is an enumeration wins,
            // even if several candidates have one.
            for (std::size_t i = 0; !entry->found && i < candidates.size(); ++i) {
                if (NamesEnumType(candidates[i])) {
                    entry->found = true;
                    entry->symbol = candidates[i];
                }
            }
        }
    }
    // The handle is tested on every call, also for an entry filled earlier, so a remembered symbol
    // whose handle has become bad is reported as not found.
    if (entry->found && entry->symbol.Table() != nullptr &&
        !entry->symbol.Table()->IsABadHandle(entry->symbol.high)) {
        symbol = entry->symbol;
        return true;
    }
    return false;
}

// The sort of the first argument alone decides for the whole list.
bool NameLookup::CallsWithValues(const Arguments* arguments) const {
    return arguments != nullptr && !arguments->empty() && arguments->front().sort;
}

// With callFlag off or no arguments, every candidate passes, so the match level has an effect only
// for real calls.
bool NameLookup::ParametersMatch(const CGenericSymHandle& candidate, const Arguments* arguments,
                                 std::int32_t level, bool callFlag) {
    if (!callFlag || arguments == nullptr || arguments->empty())
        return true;
    ProgramFileContext::CallArguments converted;
    for (const CallArgument& argument : *arguments)
        converted.push_back({argument.text, argument.type.type, 0, argument.parameterType});
    return files_.MatchCallArguments(candidate, converted, level, true);
}

// Only the address value is compared; its kind plays no part.
bool NameLookup::AddressMatches(const SymH& candidate, const TargetAddress& address) {
    CHiSymbolTable* table = files_.HiSymbolTable();
    return table != nullptr && table->LabelAddr(candidate).value == address.value;
}

// The table must exist, which LookUpInScopes has checked before its walk gets here. The names are
// compared first, and only if they differ are both turned into file handles, so two spellings of
// one file can still match.
bool NameLookup::SameSourceFile(const std::string& qualifier, const ScopeH& fileScope) {
    CHiSymbolTable* table = files_.HiSymbolTable();
    const char* own = table->FileName(fileScope);
    if (NamesEqualIgnoringCase(qualifier, own))
        return true;
    if (own == nullptr)
        return false;
    const handles::FileHandle asked = files_.SourceFileHandle(qualifier);
    const handles::FileHandle scopeFile = files_.SourceFileHandle(own);
    // Two names that both give the null handle would compare equal, so the null handle is
    // excluded.
    return asked == scopeFile && asked != handles::NullFileHandle();
}

// Callers must have checked that the table exists. The alternative spelling is tried only when the
// name itself finds nothing.
std::vector<SymH> NameLookup::Candidates(const ScopeH& scope, const ScopeH& second,
                                         const std::string& name) {
    CHiSymbolTable& table = *files_.HiSymbolTable();
    std::vector<SymH> found;
    const bool withSecond = second != handles::NullHiScopeHandle();
    const auto ask = [&](const std::string& text) {
        if (withSecond)
            table.LookUp(scope, second, text.c_str(), found, kNamesAllSpaces);
        else
            table.LookUp(scope, text.c_str(), found, kNamesAllSpaces);
    };
    ask(name);
    if (found.empty()) {
        const std::string alternative = AlternativeSpelling(name);
        if (!alternative.empty())
            ask(alternative);
    }
    // A function that is only declared (in its namespace or class, defined elsewhere) has no
    // address; the candidates with one, its definition among them, go first.
    std::stable_partition(found.begin(), found.end(), [&](const SymH& candidate) {
        // The partition is stable because callers take the first candidate that fits: within each
        // group the table's order still decides. The all-ones marker is built with the candidate's
        // own address kind, so both values compared belong to the same kind.
        const TargetAddress address = table.LabelAddr(candidate);
        return address.value != TargetAddress(~std::uint64_t{0}, address.kind).value;
    });
    return found;
}

bool NameLookup::LookUpScopedName(const std::vector<std::string>& components,
                                  CGenericSymHandle& symbol, CGenericScopeHandle& scope,
                                  const TargetAddress& address, bool addressGiven,
                                  const Arguments* arguments, int wantedClass) {
    const bool callFlag = allowFunctionCalls_ && CallsWithValues(arguments);
    // All scopes with an empty second scope make the qualifier walk end at the candidate's file
    // scope.
    return LookUpInScopes(components, HighScope(files_, handles::AllScopesHandle()),
                          HighScope(files_, handles::NullHiScopeHandle()), address, addressGiven,
                          wantedClass, symbol, scope, arguments, callFlag);
}

bool NameLookup::LookUpFromFile(const std::vector<std::string>& components,
                                CGenericSymHandle& symbol, CGenericScopeHandle& scope,
                                const TargetAddress& address, bool addressGiven,
                                const Arguments* arguments, const std::string& /*fileName*/) {
    if (components.empty())
        return false;
    // A quoted file name needs at least three characters, as in "a" with its quotes. Anything
    // shorter names no file, and the search is then limited to the global scope, where file scopes
    // are stepped over.
    const bool globalOnly = components.front().size() < 3;
    const ScopeH first = globalOnly ? handles::GlobalScopeHandle() : handles::AllScopesHandle();
    const ScopeH second = globalOnly ? handles::GlobalScopeHandle() : handles::NullHiScopeHandle();
    // The final false is callFlag, so ParametersMatch accepts every candidate and the arguments
    // don't choose between overloads here.
    return LookUpInScopes(components, HighScope(files_, first), HighScope(files_, second), address,
                          addressGiven, kQualifiedWantedClass, symbol, scope, arguments, false);
}

bool NameLookup::LookUpAbsolute(const std::vector<std::string>& components,
                                CGenericSymHandle& symbol, CGenericScopeHandle& scope,
                                const TargetAddress& address, bool addressGiven,
                                const Arguments* arguments) {
    if (components.empty())
        return false;
    // The lock is still held when the fallback below enters LookUpInScopes, which takes it again,
    // so it must allow the same thread to lock it repeatedly.
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    CHiSymbolTable* table = files_.HiSymbolTable();
    TargetAddress pc;
    if (table != nullptr && thread_ != nullptr && thread_->GetFramePC(pc, true)) {
        TargetAddress lookedUp;
        const CGenericScopeHandle here = files_.ScopeAtAddress(pc, lookedUp);
        // The search starts in the file of the current frame, with the global scope as second, so
        // that file's own symbols can be found. If the address has no usable scope or file, the
        // global scope serves for both.
        ScopeH search = handles::GlobalScopeHandle();
        if (here.InHighLevelTable() && !table->IsABadHandle(here.high)) {
            const ScopeH file = table->FileScope(here.high);
            if (!table->IsABadHandle(file))
                search = file;
        }
        const bool values = CallsWithValues(arguments);
        const std::size_t levels = values ? 3 : 1;
        const bool callFlag = allowFunctionCalls_ && values;
        const bool emptyArguments = arguments == nullptr || arguments->size() <= 1;
        // The first pass looks for a symbol stored under the whole joined name, such as "N::f".
        // The second looks for "f" alone and checks the scopes around it. All match levels of the
        // first pass come before the second, which a one-component name skips because it would
        // repeat the same search.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1 && components.size() < 2)
                break;
            const std::string text = pass == 0 ? JoinedName(components) : components.back();
            const std::vector<SymH> found = Candidates(search, handles::GlobalScopeHandle(), text);
            for (std::size_t level = 0; level < levels; ++level) {
                for (const SymH& candidate : found) {
                    if (table->IsABadHandle(candidate))
                        continue;
                    if (addressGiven && !AddressMatches(candidate, address))
                        continue;
                    const int kind = table->Kind(candidate);
                    // Kinds 1 to 5 pass only with at most one argument entry, kind 6 always. Other
                    // kinds, typedefs (7) among them, are left to the fallback search.
                    if (!((kind >= 1 && kind <= 5 && emptyArguments) || kind == 6))
                        continue;
                    const CGenericSymHandle generic = HighSymbol(files_, candidate);
                    if (pass == 1) {
                        // The scopes around the candidate carry the qualifiers, innermost
                        // first, and nothing named lies beyond the outermost one.
                        ScopeH walk = table->EnclosingScope(candidate);
                        bool matches = true;
                        // The decrement sits in the test, so for three components j takes the
                        // values 1 and 0 and the last component, already matched by the search, is
                        // left out.
                        for (std::size_t j = components.size() - 1; j-- > 0 && matches;) {
                            matches = !table->IsABadHandle(walk) &&
                                      WalkKindOf(*table, walk) == WalkScopeKind::named &&
                                      components[j] == (table->Name(table->SymHandle(walk))
                                                            ? table->Name(table->SymHandle(walk))
                                                            : "");
                            walk = table->EnclosingScope(walk, false);
                        }
                        // A named scope beyond the last qualifier means the candidate lies deeper
                        // than written: "::N::f" must not accept f in M::N.
                        if (!matches || (!table->IsABadHandle(walk) &&
                                         WalkKindOf(*table, walk) == WalkScopeKind::named))
                            continue;
                    }
                    if (!ParametersMatch(generic, arguments, kCallMatchLevels[level], callFlag))
                        continue;
                    symbol = generic;
                    scope = HighScope(files_, table->ScopeHandle(candidate));
                    return true;
                }
            }
        }
    }
    // This is also reached when there is no thread or no frame address. A name of one component
    // has no qualifier to check and ends as not found.
    if (components.size() >= 2)
        return LookUpScopedName(components, symbol, scope, address, addressGiven, arguments,
                                kQualifiedWantedClass);
    return false;
}

bool NameLookup::LookUpInScopes(const std::vector<std::string>& components,
                                const CGenericScopeHandle& first, const CGenericScopeHandle& second,
                                const TargetAddress& address, bool addressGiven, int wantedClass,
                                CGenericSymHandle& symbol, CGenericScopeHandle& scope,
                                const Arguments* arguments, bool callFlag) {
    if (components.empty())
        return false;
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    CHiSymbolTable* table = files_.HiSymbolTable();
    if (table == nullptr)
        return false;
    const std::vector<SymH> found = Candidates(first.high, second.high, components.back());
    const bool firstIsGlobal = first.high == handles::GlobalScopeHandle();
    const bool secondEmpty = second.high == handles::NullHiScopeHandle();
    const std::size_t levels = CallsWithValues(arguments) ? 3 : 1;
    // The levels form the outer loop so that every candidate is tried at a strict level before any
    // is tried at a looser one. If the first candidate fits only at the second level and another
    // fits at the first, the other is returned.
    for (std::size_t level = 0; level < levels; ++level) {
        const std::int32_t matchLevel = kCallMatchLevels[level];
        for (const SymH& candidate : found) {
            if (table->IsABadHandle(candidate))
                continue;
            // Candidates of the wanted class, typedefs by default, skip the address test.
            if (table->Kind(candidate) != wantedClass && addressGiven &&
                !AddressMatches(candidate, address))
                continue;
            const CGenericSymHandle generic = HighSymbol(files_, candidate);
            QualifierWalk walk;
            walk.components = &components;
            walk.firstIsGlobal = firstIsGlobal;
            walk.secondEmpty = secondEmpty;
            walk.addressGiven = addressGiven;
            // Both callbacks capture by reference, so the walk must not outlive this iteration.
            // They run only if the climb gets to the scope that needs them.
            walk.parametersMatch = [&] {
                return ParametersMatch(generic, arguments, matchLevel, callFlag);
            };
            walk.sameFile = [&](const ScopeH& fileScope) {
                return SameSourceFile(WithoutQuotes(components.front()), fileScope);
            };
            if (QualifiersMatch(*table, table->EnclosingScope(candidate), walk)) {
                symbol = generic;
                scope = HighScope(files_, table->ScopeHandle(candidate));
                return true;
            }
        }
    }
    // Low-level symbols are tried last and only with an address, since the qualifiers are not
    // checked against them and the address must single out the symbol.
    if (addressGiven)
        return LowLevelAtAddress(components.back(), address, symbol, scope);
    return false;
}

// Goes through the low-level tables in order and takes the first symbol with this name at this
// address. Tables that are null and bad handles are skipped.
bool NameLookup::LowLevelAtAddress(const std::string& name, const TargetAddress& address,
                                   CGenericSymHandle& symbol, CGenericScopeHandle& scope) {
    for (const auto& [lowTable, lowKind] : files_.LoSymbolTables()) {
        if (lowTable == nullptr)
            continue;
        std::deque<handles::LoSymHandle> found;
        lowTable->LookUp(name.c_str(), found, kNamesAllSpaces);
        for (const handles::LoSymHandle& low : found) {
            if (lowTable->IsABadHandle(low) || lowTable->LabelAddr(low).value != address.value)
                continue;
            symbol = CGenericSymHandle(&files_, lowKind);
            symbol.low = low;
            // The symbol refers to a low-level table, while the scope handed back is the global
            // scope of the high-level one.
            scope = HighScope(files_, handles::GlobalScopeHandle());
            return true;
        }
    }
    return false;
}

} // namespace expr_names
