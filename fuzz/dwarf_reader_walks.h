#pragma once

// The queries the fuzz programs of the DWARF readers run after a build, over any reader version:
// every entry's location asked at its own address, the scope and the line record looked up at
// it, and its declaration coordinates; the final scope map ascends and names an entry at every
// start; every label has symbols, the walk over the labels ends, and the coordinates ascend by
// entry. At each entry's address the searches of the table interface run too: the source there
// in each search kind, the source of its file and line in each kind and the instances of each
// source found, the scope there (of a code kind, inside a function scope or in none) with the
// scopes it encloses and the symbols it lists, and the labels there; the scopes the global scope
// encloses and the symbols it lists are walked as well, every walk bounded. Then the name
// look-ups of the table's names, the symbol list of every scope and the members of every class,
// through the table's operations; a list that does not end within twice the store's entries is
// a finding.

#include "fuzz/fuzz_input.h"
#include "fuzz/symbol_table_walks.h"

#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace fuzz {
namespace dwarf_walks {

using SourceH = symbols::CHiSymbolTable::SrcH;
using ScopeH = symbols::CHiSymbolTable::ScopeH;

// The search kinds of the source searches: at or before, at or before within the function,
// exactly, at or after.
constexpr int kSearchKinds = 4;
constexpr int kAtOrAfter = 3;
// How many scopes the walks of the enclosed scopes visit at most for one input.
constexpr std::size_t kMostScopesWalked = 4096;
// How many symbol lists and names the walks after the load take at most for one input.
constexpr std::size_t kMostListsWalked = 2048;
constexpr std::size_t kMostNamesLookedUp = 256;

// The instances of a source: the count answered is the count appended.
inline void ask_instances(symbols::CHiSymbolTable& table, const SourceH& source) {
    std::vector<SourceH> instances;
    const int count = table.ObjectInstances(source, instances);
    fuzz::check(count >= 0 && static_cast<std::size_t>(count) == instances.size(),
                "an instance count that is not the instances appended");
    // A line's breakpoint places: the count appended, lowest first, each once.
    std::vector<std::uint64_t> places;
    const int placed = table.LineBreakAddresses(source, places);
    fuzz::check(placed >= 0 && static_cast<std::size_t>(placed) == places.size(),
                "a breakpoint place count that is not the places appended");
    fuzz::check(std::adjacent_find(places.begin(), places.end(),
                                   std::greater_equal<std::uint64_t>()) == places.end(),
                "breakpoint places out of order");
}

inline void ask_sources(symbols::CHiSymbolTable& table, std::uint64_t address) {
    for (int kind = 0; kind < kSearchKinds; ++kind) {
        const std::uint64_t limit = kind == kAtOrAfter ? ~std::uint64_t(0) : 0;
        const SourceH source = table.SourceInfoImpl(address, kind, limit);
        if (table.IsABadHandle(source))
            continue;
        ask_instances(table, source);
        const auto file = table.FileIndex(source);
        const int line = table.LineNo(source);
        for (int by_line = 0; by_line < kSearchKinds; ++by_line) {
            const SourceH same = table.SourceInfo(file, line, by_line, false);
            if (!table.IsABadHandle(same))
                ask_instances(table, same);
        }
    }
}

// The scopes enclosed by the scope and by each of those, within the budget.
inline void walk_enclosed(symbols::CHiSymbolTable& table, const ScopeH& scope,
                          std::size_t& budget) {
    std::vector<ScopeH> pending{scope};
    while (!pending.empty() && budget > 0) {
        const ScopeH current = pending.back();
        pending.pop_back();
        --budget;
        std::vector<ScopeH> enclosed;
        table.EnclosedScopes(current, enclosed);
        for (const ScopeH& inner : enclosed)
            if (!table.IsABadHandle(inner) && inner != current)
                pending.push_back(inner);
    }
}

// The symbols a scope lists, within the budget; each is a good handle.
inline void walk_symbols(symbols::CHiSymbolTable& table, const ScopeH& scope, std::size_t& budget) {
    auto list = table.ScopeSymsHandle(scope);
    while (budget > 0 && !table.IsABadHandle(list)) {
        --budget;
        const auto symbol = table.NextSymHandle(list);
        if (table.IsABadHandle(symbol))
            break;
        table.Name(symbol);
    }
}

inline void ask_scope(symbols::CHiSymbolTable& table, std::uint64_t address, std::size_t& budget) {
    const ScopeH scope = table.ScopeHandleImpl(address);
    if (table.IsABadHandle(scope))
        return;
    const int kind = table.Kind(scope);
    fuzz::check(kind == symbols::CHiSymbolTable::sc_file ||
                    kind == symbols::CHiSymbolTable::sc_func ||
                    kind == symbols::CHiSymbolTable::sc_block,
                "the scope at an address is of no code kind");
    const ScopeH function = table.FuncScope(scope);
    fuzz::check(table.IsABadHandle(function) ||
                    table.Kind(function) == symbols::CHiSymbolTable::sc_func,
                "the function scope at an address is no function's");
    walk_enclosed(table, scope, budget);
    walk_symbols(table, scope, budget);
    symbols::CHiSymbolTable::SymDeque labels;
    table.LabelsImpl(address, 1, labels, 0);
}

inline void ask_every_entry(symbols::CDWARF& reader) {
    auto& scopes = reader.AddressScopeMap();
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        fuzz::check(scopes.items[i].entry != nullptr, "a scope map start without its entry");
        fuzz::check(i == 0 || scopes.items[i - 1].start <= scopes.items[i].start,
                    "a scope map out of address order");
    }
    auto& lines = reader.AddressFileLineScopeMap();
    for (const symbols::CDWARFEntry& e : reader.Entries()) {
        bool needs_list = false;
        const bool function = e.symbol_kind == symbols::CDWARFEntry::ek_func;
        reader.EntryLocation(e, &needs_list, e.value, function);
        const auto scope = symbols::FindScope(e.value, scopes);
        if (scope != scopes.end())
            fuzz::check(reader.Entries().At(scope->entry->index) == scope->entry,
                        "a scope entry outside the store");
        lines.Find(e.value);
        reader.DeclarationCoordinates(reader.SymHandleFromIndex(e.index));
    }
    symbols::CHiSymbolTable& table = reader;
    std::size_t budget = kMostScopesWalked;
    walk_enclosed(table, handles::GlobalScopeHandle(), budget);
    walk_symbols(table, handles::GlobalScopeHandle(), budget);
    for (const symbols::CDWARFEntry& e : reader.Entries()) {
        ask_sources(table, e.value);
        ask_scope(table, e.value, budget);
    }
}

// The labels: each address of the range query answers its symbols exactly, and the walk from
// label to label ends within the labels there are; the coordinates ascend, each entry once.
inline void ask_every_label(symbols::CDWARF& reader) {
    symbols::CDWARF::LabelEntries all;
    reader.LabelsImpl(0, ~std::uint64_t(0), all, -2);
    for (const auto& [at, symbol] : all) {
        symbols::CDWARF::SymDeque there;
        fuzz::check(reader.LabelsImpl(at.value, 2, there, -2) > 0, "a label without symbols");
    }
    std::size_t steps = 0;
    for (auto h = reader.FirstLabel(); !reader.IsABadHandle(h) && steps <= all.size(); ++steps)
        h = reader.NextLabel(h);
    fuzz::check(steps <= all.size(), "a label walk longer than the labels");
    reader.AllStaticGlobalVariables();
    const auto& table = reader.SymbolDeclarationCoordinates();
    for (std::size_t i = 1; i < table.size(); ++i)
        fuzz::check(table[i - 1].start < table[i].start, "coordinates out of entry order");
}

// After the load, through the table's own operations: the walk over every symbol; the look-up of
// the table's names in every scope, the global scope and from the global scope outwards; the
// symbol list of every scope (the global scope, those it encloses, and every entry as a scope);
// the members and base members of every structure, union and class, and of every symbol's type.
// Each list ends within twice the entries the store holds.
inline void ask_lists_and_names(symbols::CDWARF& reader) {
    symbols::CHiSymbolTable& table = reader;
    const std::size_t count = reader.Entries().size();
    const std::size_t most = 2 * count + 4;
    fuzz::walk_every_symbol(table, count + 1);
    std::size_t names = 0;
    for (const char* name : table.AllNames()) {
        if (++names > kMostNamesLookedUp)
            break;
        fuzz::look_up_name(table, handles::GlobalScopeHandle(), name);
    }
    std::size_t lists = 0;
    const auto walk = [&](const handles::HiSymListHandle& list, const char* what) {
        if (lists++ < kMostListsWalked)
            fuzz::walk_symbol_list(table, list, most, what);
    };
    std::set<ScopeH> scopes{handles::GlobalScopeHandle()};
    std::vector<ScopeH> pending{handles::GlobalScopeHandle()};
    while (!pending.empty() && scopes.size() < kMostScopesWalked) {
        const ScopeH scope = pending.back();
        pending.pop_back();
        std::vector<ScopeH> enclosed;
        table.EnclosedScopes(scope, enclosed);
        for (const ScopeH& inner : enclosed)
            if (!table.IsABadHandle(inner) && scopes.insert(inner).second)
                pending.push_back(inner);
    }
    for (const ScopeH& scope : scopes)
        walk(table.ScopeSymsHandle(scope), "a scope's symbols");
    for (const symbols::CDWARFEntry& e : reader.Entries()) {
        const handles::HiSymHandle symbol = reader.SymHandleFromIndex(e.index);
        if (table.IsABadHandle(symbol))
            continue;
        walk(table.ScopeSymsHandle(reader.ScopeHandleFromIndex(e.index, true)),
             "an entry's scope's symbols");
        walk(table.NamespaceSymsHandle(symbol), "a namespace's symbols");
        std::vector<handles::HiTypeHandle> types{table.TypeHandle(symbol)};
        if (e.symbol_kind == symbols::CDWARFEntry::ek_tag)
            types.emplace_back(symbol.Owner(), reader.TypeIndexOfEntry(e));
        for (const handles::HiTypeHandle& type : types) {
            walk(table.SUCMembersHandle(type), "a class's members");
            walk(table.SUCBaseMembersHandle(type), "a class's base members");
        }
    }
}

// The whole run of passes and the load's completion. Damaged debug information ends the build,
// as the object file's reporter does; what was built stays queryable.
inline void build_whole(symbols::CDWARF& reader) {
    try {
        reader.Process();
        reader.CompleteLoad();
    } catch (const ObjFile::processing_aborted&) {
    }
}

// All of them, in that order.
inline void ask_everything(symbols::CDWARF& reader) {
    ask_every_entry(reader);
    ask_every_label(reader);
    ask_lists_and_names(reader);
}

} // namespace dwarf_walks
} // namespace fuzz
