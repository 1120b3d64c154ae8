// Symbols by name: the lookup over the debug information's scopes and the low-level tables, the
// lookup of identifiers and calls for the expression evaluator, and the cached name lists of
// completion.

#include "debug/download/program_file_state.h"
#include "debug/targets/generic_handles.h"
#include "debug/targets/symbol_name_matching.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

using symbols::CHiSymbolTable;
using symbols::CLoSymbolTable;

namespace {

using NameSymH = handles::HiSymHandle;
using NameScopeH = handles::HiScopeHandle;
using NameTypeH = handles::HiTypeHandle;
using NameList = ProgramFileState::List;

// Every address space, for the tables' lookups.
constexpr int kNameLookupAllSpaces = -2;
// The type-matching flags of the three passes of FindSymbols: compatibility mode, then basic
// types of one class matching at equal sizes, then whatever their sizes.
constexpr std::int32_t kNameMatchLevels[] = {0x2, 0x3, 0x12};
// Longest symbol list of one scope that the completion lists take: a damaged list that leads
// back to itself ends here.
constexpr int kMaxNamesOfScope = 1 << 20;

// Compares bytes, so upper and lower case differ. Null pointers must be kept out of the lists
// before sorting, which AppendNames does.
bool NameLess(const char* a, const char* b) {
    return std::strcmp(a, b) < 0;
}

// Compares the texts and not the pointers, since equal names from different tables lie at
// different places.
bool NameEqual(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// Appends the names, leaving out the null ones, which nothing can match or sort.
void AppendNames(NameList& list, const std::vector<const char*>& names) {
    for (const char* name : names) {
        if (name != nullptr) {
            list.push_back(name);
        }
    }
}

// The lists hold pointers to the tables' texts, so sorting moves no characters. Sorting must come
// first: std::unique drops only neighbours, and the empty name is at the front only after sorting.
// With both options "b", "", "a", "a", "" becomes "a", "b".
void SortNames(NameList& list, bool unique, bool dropEmptyFirst) {
    std::sort(list.begin(), list.end(), NameLess);
    if (unique) {
        list.erase(std::unique(list.begin(), list.end(), NameEqual), list.end());
    }
    if (dropEmptyFirst && !list.empty() && *list.front() == '\0') {
        list.erase(list.begin());
    }
}

CGenericScopeHandle NameLookupScope(ProgramFileContext& context, const NameScopeH& scope,
                                    int kind) {
    return CGenericScopeHandle(scope, &context, kind);
}

CGenericSymHandle NameLookupSymbol(ProgramFileContext& context, const NameSymH& symbol, int kind) {
    return CGenericSymHandle(symbol, &context, kind);
}

// A scope symbol of a high-level table: the symbol and the scope the table gives it.
CGenericScopeSym HighScopeSymbol(ProgramFileContext& context, CHiSymbolTable& table,
                                 const NameSymH& symbol, int kind) {
    return CGenericScopeSym(NameLookupSymbol(context, symbol, kind),
                            NameLookupScope(context, table.ScopeHandle(symbol), kind));
}

// A scope symbol of a low-level table, with the null scope of that kind.
CGenericScopeSym LowScopeSymbol(ProgramFileContext& context, const handles::LoSymHandle& symbol,
                                int kind) {
    CGenericSymHandle handle(&context, kind);
    handle.low = symbol;
    return CGenericScopeSym(handle, CGenericScopeHandle(&context, kind));
}

// Null means either a kind that is not high-level or a table that is not there; callers then go on
// to the low-level tables.
CHiSymbolTable* HighTableOfKind(ProgramFileContext& context, int kind) {
    if (kind == ProgramFileContext::kHiTableKind) {
        return context.HiSymbolTable();
    }
    return kind == ProgramFileContext::kIOTableKind ? context.IOSymbolTable() : nullptr;
}

CLoSymbolTable* LowTableOfKind(ProgramFileContext& context, int kind) {
    if (kind == ProgramFileContext::kLoTableKind) {
        return context.LoSymbolTable();
    }
    return kind == ProgramFileContext::kSecondLoTableKind ? context.SecondLoSymbolTable() : nullptr;
}

// The address of the symbol in its table; all ones in space 0 for a symbol without a table.
TargetAddress NameSymbolAddress(ProgramFileContext& context, const CGenericScopeSym& symbol) {
    if (CHiSymbolTable* high = HighTableOfKind(context, symbol.kind)) {
        return high->LabelAddr(symbol.symbol);
    }
    if (CLoSymbolTable* low = LowTableOfKind(context, symbol.kind)) {
        return low->LabelAddr(symbol.low);
    }
    return TargetAddress(~std::uint64_t{0}, TargetAddress::kind_unset);
}

// A high-level symbol needs both a good symbol and a good scope, a low-level one only its symbol.
// A kind without a table counts as bad, so the tables are not asked about handles they don't own.
bool NameSymbolIsBad(ProgramFileContext& context, const CGenericScopeSym& symbol) {
    if (CHiSymbolTable* high = HighTableOfKind(context, symbol.kind)) {
        return high->IsABadHandle(symbol.symbol) || high->IsABadHandle(symbol.scope);
    }
    if (CLoSymbolTable* low = LowTableOfKind(context, symbol.kind)) {
        return low->IsABadHandle(symbol.low);
    }
    return true;
}

// Where map C of the core lookup finds the first scope symbol recorded for a scope: an entry of
// map B (the global scope's symbols, appended last) or a position in the results. Positions, not
// pointers: appending moves the results.
struct ScopeFirstEntry {
    // Selects which of the other two fields counts: globalKey when true, position when false.
    bool inGlobals = false;
    NameSymH globalKey;
    std::size_t position = 0;
};

// The core lookup of one name; appends to results.
void LookUpOneName(ProgramFileContext& context, const char* name,
                   std::vector<CGenericScopeSym>& results, bool& qualified, bool stopAfterTwo) {
    constexpr int kind = ProgramFileContext::kHiTableKind;
    // Shared by the global, the scoped and the low-level stage, so the first symbol at an address
    // wins and later ones are dropped. It starts empty for each name looked up.
    std::set<TargetAddress> addresses;
    std::map<NameSymH, CGenericScopeSym> globals;
    std::map<NameScopeH, ScopeFirstEntry> firsts;
    // Flags the new symbol and the first one of its scope. The first could not be flagged when it
    // was found, since it was still alone. With three symbols in one scope, the second call flags
    // the third and the first again, and all three end up flagged.
    const auto markWithFirst = [&](const ScopeFirstEntry& first, CGenericScopeSym& symbol) {
        symbol.duplicate = true;
        if (first.inGlobals) {
            globals.at(first.globalKey).duplicate = true;
        } else {
            results.at(first.position).duplicate = true;
        }
    };
    CHiSymbolTable* table = context.HiSymbolTable();
    if (table != nullptr && name != nullptr) {
        const NameScopeH global = handles::GlobalScopeHandle();
        std::vector<NameSymH> hits;
        table->LookUp(global, name, hits, kNameLookupAllSpaces);
        for (const NameSymH& hit : hits) {
            CGenericScopeSym symbol(NameLookupSymbol(context, hit, kind),
                                    NameLookupScope(context, global, kind));
            if (context.IsLocatableSymbol(symbol)) {
                // Locatable symbols at an address already seen are left out here, before they can
                // mark anything as duplicate.
                if (!addresses.insert(table->LabelAddr(hit)).second) {
                    continue;
                }
                // References into a std::map stay valid while others are added, so the entry can
                // be flagged in place.
                CGenericScopeSym& entry = globals.emplace(hit, symbol).first->second;
                const auto first = firsts.find(global);
                if (first != firsts.end()) {
                    markWithFirst(first->second, entry);
                } else {
                    firsts.emplace(global, ScopeFirstEntry{true, hit, 0});
                }
            } else if (table->Kind(hit) == CHiSymbolTable::sk_typedef) {
                globals.emplace(hit, symbol);
                firsts.emplace(global, ScopeFirstEntry{true, hit, 0});
            }
        }

        hits.clear();
        table->LookUp(handles::AllScopesHandle(), name, hits, kNameLookupAllSpaces);
        results.reserve(results.size() + hits.size());
        for (const NameSymH& hit : hits) {
            // Each hit with the scope that declares it.
            const NameScopeH scope = table->EnclosingScope(hit);
            const CGenericScopeSym symbol(NameLookupSymbol(context, hit, kind),
                                          NameLookupScope(context, scope, kind));
            if (!context.IsLocatableSymbol(symbol)) {
                // A symbol without a fixed place asks for qualified texts even if it is not added
                // itself.
                qualified = true;
                // Only typedefs outside functions are taken: a bad function scope means that no
                // function encloses this one.
                if (table->Kind(hit) == CHiSymbolTable::sk_typedef &&
                    table->IsABadHandle(table->FuncScope(scope))) {
                    results.push_back(symbol);
                    firsts.emplace(scope, ScopeFirstEntry{false, NameSymH(), results.size() - 1});
                    // Counts all results, those of earlier calls included. The break ends only
                    // this loop; the globals and the low-level symbols are still added, so more
                    // than two results can come back.
                    if (stopAfterTwo && results.size() > 1) {
                        break;
                    }
                }
                continue;
            }
            // Global symbols were collected above and are appended later. The address test comes
            // last because it also records the address, which must not happen for a symbol skipped
            // for another reason.
            if (scope == handles::GlobalScopeHandle() || globals.count(hit) != 0 ||
                !addresses.insert(table->LabelAddr(hit)).second) {
                continue;
            }
            results.push_back(symbol);
            if (stopAfterTwo && results.size() > 1) {
                break;
            }
            // A symbol of file scope can share its name with one in another file, so its text has
            // to be qualified.
            if (table->Kind(scope) == CHiSymbolTable::sc_file) {
                qualified = true;
            }
            const auto first = firsts.find(scope);
            if (first != firsts.end()) {
                markWithFirst(first->second, results.back());
            } else {
                firsts.emplace(scope, ScopeFirstEntry{false, NameSymH(), results.size() - 1});
            }
        }

        // Copied only now that every duplicate mark on them is set; a mark made in the map after
        // this would not reach the results.
        for (const auto& entry : globals) {
            results.push_back(entry.second);
        }
    }

    // Placed after the debug information's part because the low-level tables are searched even
    // when there is no high-level table.
    if (name == nullptr) {
        return;
    }
    // Collected in full before any is added, since the duplicate mark depends on how many there
    // are.
    std::vector<CGenericScopeSym> low;
    for (const auto& [lowTable, lowKind] : context.LoSymbolTables()) {
        if (lowTable == nullptr) {
            continue;
        }
        std::deque<handles::LoSymHandle> found;
        lowTable->LookUp(name, found, kNameLookupAllSpaces);
        for (const handles::LoSymHandle& symbol : found) {
            low.push_back(LowScopeSymbol(context, symbol, lowKind));
        }
    }
    // Counts the low-level hits before equal addresses are dropped. One hit and no global symbol
    // gives false; two hits at the same address give true.
    const bool several = low.size() > 1 || !globals.empty();
    for (CGenericScopeSym& symbol : low) {
        // Leaves out a low-level symbol whose address the debug information has already supplied,
        // so a function known to both is listed once.
        if (!addresses.insert(NameSymbolAddress(context, symbol)).second) {
            continue;
        }
        symbol.duplicate = several;
        results.push_back(symbol);
    }
    // True as soon as anything besides the globals of this call is in the results. One global
    // alone gives 1 > 1 and leaves the flag as it was; a global and a local give 2 > 1.
    if (results.size() > globals.size()) {
        qualified = true;
    }
}

// The first list of the state, of the target's I/O registers, made again on every use.
NameList& IONames(ProgramFileContext& context, ProgramFileState& state) {
    NameList& list = state.ListAt(0);
    list.clear();
    if (CHiSymbolTable* table = context.IOSymbolTable()) {
        AppendNames(list, table->AllNames());
    }
    // Left in the table's own order, unlike the other name lists, which are sorted.
    return list;
}

// Fills the list afresh on each call. Equal names stay in it, as neighbours after the sort.
NameList& DebugNames(ProgramFileContext& context, ProgramFileState& state) {
    NameList& list = state.AllNamesList();
    list.clear();
    if (CHiSymbolTable* table = context.HiSymbolTable()) {
        AppendNames(list, table->AllNames());
    }
    SortNames(list, false, false);
    return list;
}

NameList& LowLevelNames(ProgramFileContext& context, ProgramFileState& state) {
    NameList& list = state.ListAt(1);
    // A list with entries counts as made and is returned as it is, so it has to be emptied when
    // the tables change. An empty one is tried again on the next use.
    if (!list.empty()) {
        return list;
    }
    std::size_t size = 0;
    const auto tables = context.LoSymbolTables();
    for (const auto& entry : tables) {
        if (entry.first != nullptr) {
            // A negative size counts as 0; converted to an unsigned type it would become a huge
            // number and the reserve would fail.
            size += static_cast<std::size_t>(std::max(entry.first->NameListSize(), 0));
        }
    }
    list.reserve(size);
    for (const auto& entry : tables) {
        if (entry.first != nullptr) {
            AppendNames(list, entry.first->AllNames());
        }
    }
    SortNames(list, true, false);
    return list;
}

NameList& AllProgramNames(ProgramFileContext& context, ProgramFileState& state) {
    NameList& list = state.ListAt(2);
    if (!list.empty()) {
        return list;
    }
    // Fills the debug and low-level lists on the way, so they are ready for later calls. A name
    // known to both sources is reduced to one entry by the sort below.
    const NameList& debug = DebugNames(context, state);
    const NameList& low = LowLevelNames(context, state);
    list.insert(list.end(), low.begin(), low.end());
    list.insert(list.end(), debug.begin(), debug.end());
    SortNames(list, true, false);
    return list;
}

// The fourth list (the names of the current scope and of every scope around it), and with
// global the fifth (those and the low-level names).
NameList& ScopeNames(ProgramFileContext& context, ProgramFileState& state, bool global) {
    NameList& locals = state.ListAt(3);
    NameList& withLow = state.ListAt(4);
    // Set only when the fifth list is being filled by this call. It then starts with the low-level
    // names, gets the scope names as well and is sorted at the end.
    bool finishWithLow = false;
    if (global && withLow.empty()) {
        withLow = LowLevelNames(context, state);
        finishWithLow = true;
    }
    // The scope names may come from an earlier call without global. They are then copied from the
    // fourth list instead of walking the scopes again. The filled list is returned without a look
    // at the current scope, so it must be emptied when that scope changes.
    if (!locals.empty()) {
        if (finishWithLow) {
            withLow.insert(withLow.end(), locals.begin(), locals.end());
            SortNames(withLow, true, true);
        }
        return global ? withLow : locals;
    }
    CHiSymbolTable* table = context.HiSymbolTable();
    if (table != nullptr) {
        NameScopeH scope = context.CurrentScope(true).high;
        // The step limit ends the walk even if damaged scopes enclose each other in a circle.
        for (int step = 0; step < symbols::kMaxScopeSteps && !table->IsABadHandle(scope); ++step) {
            handles::HiSymListHandle symbols = table->ScopeSymsHandle(scope);
            if (!table->IsABadHandle(symbols)) {
                // Each call moves the list handle on, so the first symbol is fetched here and the
                // following ones at the end of the loop body.
                NameSymH symbol = table->NextSymHandle(symbols);
                for (int n = 0; n < kMaxNamesOfScope && !table->IsABadHandle(symbol); ++n) {
                    if (const char* name = table->Name(symbol)) {
                        locals.push_back(name);
                        if (finishWithLow) {
                            withLow.push_back(name);
                        }
                    }
                    symbol = table->NextSymHandle(symbols);
                }
            }
            scope = table->EnclosingScope(scope, false);
        }
    }
    // A name declared in several of the nested scopes is kept once, and the empty name of unnamed
    // symbols is removed.
    SortNames(locals, true, true);
    if (finishWithLow) {
        SortNames(withLow, true, true);
    }
    return global ? withLow : locals;
}

// Made on first use and kept while not empty. Equal type names are not merged.
NameList& TypeNames(ProgramFileContext& context, ProgramFileState& state) {
    NameList& list = state.ListAt(5);
    if (list.empty()) {
        if (CHiSymbolTable* table = context.HiSymbolTable()) {
            AppendNames(list, table->AllTypes());
        }
        SortNames(list, false, false);
    }
    return list;
}

// Whether the function is reached through the symbol's type: a function, or a pointer to one.
bool NamesAFunction(CHiSymbolTable& table, const NameSymH& symbol) {
    const NameTypeH type = table.TypeHandle(symbol);
    const int kind = table.Type(type);
    // Follows a single pointer: a pointer to a function counts, a pointer to such a pointer does
    // not.
    return kind == CHiSymbolTable::bt_func ||
           (kind == CHiSymbolTable::bt_ptr &&
            table.Type(table.PointedToHandle(type)) == CHiSymbolTable::bt_func);
}

} // namespace

// Tells whether a symbol has a constant value or a fixed address, one that needs no frame or
// registers. It is also called from the name lookup while the lock is held, so the lock has to
// allow a second entry by the same thread.
bool ProgramFileContext::IsLocatableSymbol(const CGenericScopeSym& symbol) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    if (NameSymbolIsBad(*this, symbol)) {
        return false;
    }
    CHiSymbolTable* table = HighTableOfKind(*this, symbol.kind);
    if (table == nullptr) {
        // A low-level symbol is an address.
        return true;
    }
    const NameSymH handle = symbol.symbol;
    switch (table->Kind(handle)) {
    // Constants and enumerators have a value of their own and need no location.
    case CHiSymbolTable::sk_const:
    case CHiSymbolTable::sk_enum_memb:
        return true;
    case CHiSymbolTable::sk_parm:
    case CHiSymbolTable::sk_var:
    case CHiSymbolTable::sk_SUC_memb:
    case CHiSymbolTable::sk_func: {
        if (table->IsAValidLabelSymbol(handle)) {
            return true;
        }
        bool list = false;
        const ObjFileExprPtr location = table->Location(handle, &list, false);
        // A location list depends on the program counter, and a compound expression has to be
        // computed. Neither gives one fixed address, and neither does a missing location.
        if (!location || list || !location->IsSimple()) {
            return false;
        }
        // The expression keeps a reading position. It is set to the start before and after the
        // look at the first operator, so this test neither depends on an earlier reader nor
        // disturbs a later one.
        location->Rewind();
        CObjFileExpr::Operand operand;
        const std::int32_t first = location->Next(operand);
        location->Rewind();
        // Relies on the literal operators lying next to each other in the enumeration. An
        // expression that begins with any other operator does not count as a fixed address.
        return first >= CObjFileExpr::ok_literal32s && first <= CObjFileExpr::ok_literal64u;
    }
    default:
        return false;
    }
}

void ProgramFileContext::LookUpSymbols(const char* name, std::vector<CGenericScopeSym>& results,
                                       bool& qualified, bool stopAfterTwo) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    // Only the flag is reset; the results are appended to what the caller passes in.
    qualified = false;
    LookUpOneName(*this, name, results, qualified, stopAfterTwo);
    if (name == nullptr) {
        return;
    }
    // Looks up the rest after each "::" as well: "a::b::c" is searched as a whole, then as "b::c",
    // then as "c". A name that ends in "::" has no rest, and that step is skipped.
    for (const char* scoped = std::strstr(name, "::"); scoped != nullptr;
         scoped = std::strstr(scoped + 2, "::")) {
        if (scoped[2] != '\0') {
            LookUpOneName(*this, scoped + 2, results, qualified, stopAfterTwo);
        }
    }
}

int ProgramFileContext::SymbolMatchCount(const char* name) {
    std::vector<CGenericScopeSym> results;
    bool qualified = false;
    LookUpSymbols(name, results, qualified, true);
    // Answers 0 for none, 1 for exactly one and 2 for several. The cap is needed since the early
    // stop does not cover the symbols appended after the scoped ones.
    return static_cast<int>(std::min<std::size_t>(results.size(), 2));
}

// Only asks whether the name exists, so it returns at the first source that knows it: debug
// information, low-level tables, I/O registers.
bool ProgramFileContext::IsSymbolName(const char* name) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    if (name == nullptr) {
        return false;
    }
    if (CHiSymbolTable* table = HiSymbolTable()) {
        std::vector<NameSymH> hits;
        table->LookUp(handles::AllScopesHandle(), name, hits, kNameLookupAllSpaces);
        for (const NameSymH& hit : hits) {
            // A member is no symbol by itself, as it needs an object. The second test relies on
            // the order of the kinds in the enumeration and leaves out those after sk_typedef.
            if (table->Kind(hit) != CHiSymbolTable::sk_SUC_memb &&
                table->Kind(hit) <= CHiSymbolTable::sk_typedef) {
                return true;
            }
        }
    }
    for (const auto& entry : LoSymbolTables()) {
        std::deque<handles::LoSymHandle> found;
        if (entry.first != nullptr && entry.first->LookUp(name, found, kNameLookupAllSpaces) > 0) {
            return true;
        }
    }
    if (CHiSymbolTable* io = IOSymbolTable()) {
        std::vector<NameSymH> hits;
        return io->LookUp(handles::AllScopesHandle(), name, hits, kNameLookupAllSpaces) > 0;
    }
    return false;
}

std::size_t ProgramFileContext::SymbolChoices(const char* name, std::vector<std::string>& texts,
                                              bool withFileNames, bool textsWanted) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    // The choices of a name answer the same until the tables change (overlays aside, as for
    // FindSymbols); each text costs a walk of the symbol's type.
    const bool keepable = name != nullptr && !UsesOverlays();
    // The I/O table is part of the key, so choices kept under one such table are not given out
    // under another.
    const KeptChoicesKey key(keepable ? name : "", withFileNames, IOSymbolTable());
    if (keepable) {
        const auto kept = keptChoices_.find(key);
        if (kept != keptChoices_.end()) {
            // The count can be answered from a kept entry even when no texts are wanted.
            if (textsWanted) {
                texts.insert(texts.end(), kept->second.begin(), kept->second.end());
            }
            return kept->second.size();
        }
    }
    std::vector<CGenericScopeSym> results;
    bool qualified = false;
    LookUpSymbols(name, results, qualified, false);
    // Returns before any text is built, so a call for the count alone keeps nothing for later.
    if (!textsWanted) {
        return results.size();
    }
    std::vector<std::string> made;
    made.reserve(results.size());
    for (const CGenericScopeSym& symbol : results) {
        // Uses the qualified flag of the complete lookup, so the texts can be made only after it
        // has finished. All choices of a name are therefore written in the same style.
        made.push_back(
            ScopedSymbolText(symbol, qualified, true, withFileNames ? kTextAbbreviatedFiles : 0));
    }
    // The texts are copied to the caller before they are moved into the kept entry below, which
    // leaves the local list without them.
    texts.insert(texts.end(), made.begin(), made.end());
    if (keepable) {
        // A full store is emptied as a whole, which bounds its size without tracking which entries
        // are in use.
        if (keptChoices_.size() >= kMaxKeptLookups) {
            keptChoices_.clear();
        }
        keptChoices_.emplace(key, std::move(made));
    }
    return results.size();
}

void ProgramFileContext::SymbolComplete(const std::string& pattern, std::vector<std::string>& texts,
                                        bool locals, bool global, bool types, bool io,
                                        SymbolMatchingHelpers::SymbolMatchingInfo* info) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    texts.clear();
    ProgramFileState* state = State();
    if (state == nullptr) {
        return;
    }
    const NameList* names = nullptr;
    // The options are tried in this order, and the first one set decides: io hides types, types
    // hides locals. With locals, global is no list of its own but adds the low-level names to
    // those of the scopes. With none set, the debug information's names are used.
    if (io) {
        names = &IONames(*this, *state);
    } else if (types) {
        names = &TypeNames(*this, *state);
    } else if (locals) {
        names = &ScopeNames(*this, *state, global);
    } else if (global) {
        names = &AllProgramNames(*this, *state);
    } else {
        names = &DebugNames(*this, *state);
    }
    SymbolMatchingHelpers::SymbolMatchingInfo defaults;
    const std::vector<const char*>& matched = SymbolMatchingHelpers::MatchNames(
        *names, pattern.c_str(), state->ListAt(6), info != nullptr ? info : &defaults);
    // Copies the matches into strings, so the caller's texts no longer depend on the state's
    // lists, which later calls refill.
    texts.assign(matched.begin(), matched.end());
}

// Gathers hits in order of preference: the debug information first, then the low-level tables,
// then the I/O registers. FindSymbol takes the first entry as its answer, so a change of this
// order changes what a name means.
bool ProgramFileContext::FindSymbols(const char* name, std::vector<SymbolLookupResult>& results,
                                     const CGenericScopeHandle& scope, int mode,
                                     const CallArguments& arguments) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    results.clear();
    if (name == nullptr) {
        return false;
    }
    const bool objects = mode == kFindAny || mode == kFindObjects;
    CHiSymbolTable* table = HiSymbolTable();
    TargetAddress pc;
    // With useFrame set, the debug information is searched only if a frame gives a program
    // counter; without it no frame is asked for. The counter's value is not used further, only
    // whether there is one.
    const bool framed =
        table != nullptr && (!useFrame || (OwningThread() != nullptr && FramePC(pc, true)));
    const CGenericScopeHandle current = framed ? CurrentScope(true) : CGenericScopeHandle(this, 0);
    // A lookup without arguments answers the same until the tables change, for the same scopes
    // (overlays aside: which one is current can change what an address names).
    const bool keepable = arguments.empty() && !UsesOverlays();
    // Holds everything the answer depends on besides the tables' contents: name, mode, whether a
    // frame was usable, both scopes by owner and index, and the I/O table. An input added to the
    // lookup must be added here too, or a kept answer is returned for the wrong question.
    const KeptLookupKey key{name,
                            mode,
                            framed,
                            scope.kind,
                            scope.high.Owner(),
                            scope.high.Index(),
                            current.kind,
                            current.high.Owner(),
                            current.high.Index(),
                            IOSymbolTable()};
    if (keepable) {
        const auto kept = keptLookups_.find(key);
        if (kept != keptLookups_.end()) {
            results = kept->second;
            return !results.empty();
        }
    }
    if (framed) {
        const NameScopeH global = handles::GlobalScopeHandle();
        std::vector<NameSymH> hits;
        const NameScopeH asked = scope.high;
        // The scope asked for is searched before the current one, so its hits lead the results.
        if (scope.kind == kHiTableKind && !table->IsABadHandle(asked)) {
            table->LookUp(asked, global, name, hits, kNameLookupAllSpaces);
        }
        // Skipped when both scopes are the same, as each hit would otherwise appear twice.
        if (scope.kind != current.kind || scope.high != current.high) {
            std::vector<NameSymH> more;
            table->LookUp(current.high, global, name, more, kNameLookupAllSpaces);
            hits.insert(hits.end(), more.begin(), more.end());
        }
        // One pass is enough unless the first argument asks for loose matching. The passes go
        // through the same hits with the next matching flags, so matches of the first level stand
        // ahead of those of the later ones. The test for empty arguments must come first, as
        // front() needs an element.
        const int passes = !arguments.empty() && arguments.front().looseMatching != 0 ? 3 : 1;
        for (int pass = 0; pass < passes && !hits.empty(); ++pass) {
            for (const NameSymH& hit : hits) {
                SymbolLookupResult result{HighScopeSymbol(*this, *table, hit, kHiTableKind), 0, {}};
                bool take = false;
                switch (table->Kind(hit)) {
                // Tags are found only when asked for by mode, and like typedefs and members they
                // can't be called, so any arguments rule them out.
                case CHiSymbolTable::sk_tag:
                    take = arguments.empty() && mode == kFindTags;
                    break;
                case CHiSymbolTable::sk_typedef:
                    take = arguments.empty() && (mode == kFindAny || mode == kFindTypedefs);
                    break;
                case CHiSymbolTable::sk_SUC_memb:
                    take = arguments.empty() && objects;
                    // Tells the caller that the hit is a member of a class and not a symbol that
                    // stands alone.
                    result.member = 1;
                    break;
                case CHiSymbolTable::sk_func:
                    // Each candidate gets its own copy, since a successful match rewrites the
                    // arguments with that function's types. Without arguments the match succeeds
                    // at once, so a plain function name is found too.
                    result.arguments = arguments;
                    take = objects &&
                           MatchCallArguments(result.symbol.SymbolHandle(), result.arguments,
                                              kNameMatchLevels[pass], true);
                    break;
                case CHiSymbolTable::sk_const:
                case CHiSymbolTable::sk_parm:
                case CHiSymbolTable::sk_var:
                case CHiSymbolTable::sk_enum_memb:
                    if (!arguments.empty()) {
                        result.arguments = arguments;
                        // A variable or constant can be called only through a function type or a
                        // pointer to a function; this is tested before the more costly match of
                        // the arguments.
                        take = NamesAFunction(*table, hit) &&
                               MatchCallArguments(result.symbol.SymbolHandle(), result.arguments,
                                                  kNameMatchLevels[pass], true);
                    } else {
                        take = objects;
                    }
                    break;
                default:
                    break;
                }
                if (take) {
                    results.push_back(std::move(result));
                }
            }
        }
    }

    if (objects) {
        // Low-level symbols are searched only for objects. This part needs no frame, so it also
        // finds names when the debug information was not searched.
        for (const auto& [lowTable, lowKind] : LoSymbolTables()) {
            if (lowTable == nullptr) {
                continue;
            }
            std::deque<handles::LoSymHandle> found;
            lowTable->LookUp(name, found, kNameLookupAllSpaces);
            for (const handles::LoSymHandle& symbol : found) {
                if (!lowTable->IsABadHandle(symbol) && table != nullptr) {
                    CHiSymbolTable::SymDeque labels;
                    // Looks up what the debug information has at the symbol's address, to
                    // recognise a symbol that both sources describe.
                    table->Labels(lowTable->LabelAddr(symbol), 2, labels, kNameLookupAllSpaces);
                    const char* label = labels.empty() ? nullptr : table->Name(labels.front());
                    // The debug information's symbol of that name stands for the ELF symbol
                    // when the look-up found it; otherwise the ELF symbol is the only answer.
                    if (label != nullptr && std::strcmp(label, name) == 0 &&
                        std::any_of(results.begin(), results.end(),
                                    [&](const SymbolLookupResult& r) {
                                        return r.symbol.InHighLevelTable() &&
                                               r.symbol.symbol == labels.front();
                                    })) {
                        continue;
                    }
                }
                // The arguments go along as given, since a low-level symbol has no parameter types
                // to match them against.
                results.push_back({LowScopeSymbol(*this, symbol, lowKind), 0, arguments});
            }
        }
    }

    // Searched in all scopes and without a frame, as the registers do not depend on where the
    // program stands.
    if (CHiSymbolTable* io = IOSymbolTable()) {
        std::vector<NameSymH> hits;
        io->LookUp(handles::AllScopesHandle(), name, hits, kNameLookupAllSpaces);
        for (const NameSymH& hit : hits) {
            results.push_back({HighScopeSymbol(*this, *io, hit, kIOTableKind), 0, arguments});
        }
    }
    if (keepable) {
        if (keptLookups_.size() >= kMaxKeptLookups) {
            keptLookups_.clear();
        }
        // A lookup without hits is kept as well, so a repeated unknown name is answered without
        // another search.
        keptLookups_.emplace(key, results);
    }
    return !results.empty();
}

bool ProgramFileContext::FindSymbol(const char* name, CGenericSymHandle& symbol,
                                    CGenericScopeHandle& scope, const CGenericScopeHandle& inScope,
                                    std::size_t& count, std::uint8_t& member, int mode,
                                    CallArguments& arguments) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    std::vector<SymbolLookupResult> results;
    // Works on a copy of the arguments, so the caller's list is replaced only by the one that
    // belongs to the chosen symbol.
    const bool found = FindSymbols(name, results, inScope, mode, CallArguments(arguments));
    // When nothing is found, the output parameters, count included, keep the values they had.
    if (!results.empty()) {
        const SymbolLookupResult& first = results.front();
        symbol = first.symbol.SymbolHandle();
        scope = first.symbol.ScopeHandle();
        member = first.member;
        arguments = first.arguments;
        count = results.size();
    }
    return found;
}

bool ProgramFileContext::FindSymbolInScope(const char* name, CGenericSymHandle& symbol,
                                           CGenericScopeHandle& scope, std::size_t& count,
                                           int mode) {
    std::uint8_t member = 0;
    CallArguments none;
    // Asks for no particular scope and passes no arguments; whether the hit is a member is not
    // reported.
    return FindSymbol(name, symbol, scope, CGenericScopeHandle(this, 0), count, member, mode, none);
}

// Checks a call against the symbol's parameters. The first entry of arguments stands for the
// function itself, so the real arguments start at 1. On success the list is replaced by one with
// the bound types and, for a member function, the inserted "this"; on failure it stays unchanged.
bool ProgramFileContext::MatchCallArguments(const CGenericSymHandle& symbol,
                                            CallArguments& arguments, std::int32_t flags,
                                            bool implicitThis) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    if (arguments.empty()) {
        return true;
    }
    CHiSymbolTable* table = symbol.Table();
    if (table == nullptr) {
        return false;
    }
    const NameSymH function = symbol.high;
    const NameTypeH own = table->TypeHandle(function);
    NameTypeH type = own;
    // A type chain of damaged debug information can lead back to itself.
    int steps = 0;
    // Strips all pointers first and then all references, with one step count for both loops. A
    // reference to a pointer to a function therefore ends at the pointer and is refused below.
    for (; table->Type(type) == CHiSymbolTable::bt_ptr; ++steps) {
        if (steps == CHiSymbolTable::kMaxTypeDepth) {
            return false;
        }
        type = table->PointedToHandle(type);
    }
    for (; table->Type(type) == CHiSymbolTable::bt_ref ||
           table->Type(type) == CHiSymbolTable::bt_rvref;
         ++steps) {
        if (steps == CHiSymbolTable::kMaxTypeDepth) {
            return false;
        }
        type = table->ReferencedHandle(type);
    }
    if (table->Type(type) != CHiSymbolTable::bt_func) {
        return false;
    }
    const std::vector<NameTypeH> parameters = table->ParameterTypes(type);
    // Without parameters only the entry of the function itself may be there: "f()" matches, "f(1)"
    // does not.
    if (parameters.empty()) {
        return arguments.size() == 1;
    }
    // All changes go into this copy, so a mismatch found halfway leaves the caller's arguments as
    // they were.
    CallArguments work = arguments;
    std::size_t argument = 1;
    std::size_t parameter = 0;
    // A member function is a function symbol, or in its class's member list the declaration
    // (a typedef of a function type) when no definition stands for it.
    const bool functionSymbol = table->Kind(function) == CHiSymbolTable::sk_func ||
                                (table->Kind(function) == CHiSymbolTable::sk_typedef &&
                                 table->Type(own) == CHiSymbolTable::bt_func);
    // Only a symbol that is itself a function can get an implicit "this"; equal types show that no
    // pointer or reference was followed to reach the function type.
    if (implicitThis && type == own && functionSymbol) {
        const NameScopeH declaring = table->EnclosingScope(function);
        const CHiSymbolTable::SymDeque named = table->Parameters(function);
        const char* first = named.empty() ? nullptr : table->Name(named.front());
        // A declaration's artificial first parameter has no name.
        const bool selfFirst =
            first != nullptr &&
            (std::strcmp(first, "this") == 0 ||
             (*first == '\0' && table->Kind(function) == CHiSymbolTable::sk_typedef));
        if (table->Kind(declaring) == CHiSymbolTable::sc_class && selfFirst) {
            const NameTypeH self = parameters.front();
            const NameTypeH pointed = table->PointedToHandle(self);
            // The first parameter must point to the very class that declares the function; a name
            // alone is not enough to insert an argument.
            if (table->Type(self) == CHiSymbolTable::bt_ptr &&
                table->Type(pointed) == CHiSymbolTable::bt_SUC &&
                table->TypesEquivalent(pointed, table->TypeHandle(declaring), flags)) {
                const CGenericTypeHandle bound(self, symbol.context, symbol.kind);
                // Goes in right behind the function's entry: {f, x} becomes {f, this, x}.
                // Comparison then goes on with argument 2 and parameter 1, since "this" is already
                // bound.
                work.insert(work.begin() + static_cast<std::ptrdiff_t>(argument),
                            CallArgument{"this", bound, 0, bound});
                ++argument;
                parameter = 1;
            }
        }
    }
    // Compares argument and parameter in step. For two parameters and {f, a, b}, the pairs are 1
    // with 0 and 2 with 1; then the parameters are used up at argument 3, which equals the size,
    // and the call matches. An argument too many or too few ends in false.
    for (;; ++argument, ++parameter) {
        if (parameter == parameters.size()) {
            if (argument != work.size()) {
                return false;
            }
            arguments = std::move(work);
            return true;
        }
        if (argument == work.size()) {
            return false;
        }
        CallArgument& given = work[argument];
        if (!table->TypesEquivalent(parameters[parameter], given.type.high, flags)) {
            return false;
        }
        // Records the declared type beside the type that was given, since under loose matching the
        // two can differ.
        given.boundType = CGenericTypeHandle(parameters[parameter], symbol.context, kHiTableKind);
    }
}
