#pragma once

// From the tree of code scopes (units, functions, inlined copies, lexical blocks), each over an
// address range [start, end), to the flat view that look-ups by address want: an address-sorted
// list of interval starts, each naming the innermost scope from there up to the next start (or
// up to its end, when that comes first). Scopes that overlap without nesting are reported and
// clipped: a scope that is not a descendant of the one it overlaps starts where that one ends.
// A scope answers only where the code scope that encloses it does, as gdb clips a block to its
// parent: one that runs past its enclosing scope's end is cut there, and one that starts where
// its enclosing scope is not open (past its end, before its start, or where it has no code at
// all) is left out with what it holds. So the scope answered for an address always holds it.
//
// The input comes ordered by `ScopeOrder` (ascending start, enclosing scopes first, shorter
// before longer); the run is one pass with a stack, each scope pushed and popped once, so
// outside data cannot make it loop.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "symbols/dwarf/die_offset_cursor.h"
#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/scopes/line_payload.h"
#include "symbols/dwarf/sorted_vector.h"

namespace symbols {

// An open scope: its entry and the line payload that travels with it.
struct ScopeEntry {
    CDWARFEntry* entry = nullptr;
    LinePayload payload;
};

// Where the innermost scope changes, with that scope's line payload (the element of a group's
// "addr_scope_source_map"); the answer ends at `end` at the latest, as that of an
// `AddressScopeRecord` does.
struct ScopeSourceRecord {
    std::uint64_t start = 0;
    CDWARFEntry* entry = nullptr;
    LinePayload payload;
    std::uint64_t end = 0;
};

// The inputs: the scope entries of a group, and the scope entries of the reader with a mark
// (0 a scope, 1 an overlay area) of which the flattener reads only the keys.
using ScopeEntrySet = std::set<ScopeEntry*, ScopeOrder>;
using ScopeMarkMap = std::map<CDWARFEntry*, std::uint8_t, ScopeOrder>;

class DWARFScopeAddressFlattener {
public:
    // Where a run reports: one step per input scope, the text of each overlap, and the display
    // text of an address.
    class cprogress {
    public:
        virtual ~cprogress() = default;
        virtual void Step() = 0;
        virtual void Warning(const std::string& text) = 0;
        virtual std::string AddressText(std::uint64_t address) = 0;
    };

    // Appends to `out` the starts of the innermost scopes of `scopes`. `label`, the name of the
    // debug-information section, picks the overlap warning that names the scopes' owners; with
    // none the warning names the entries' offsets. An empty input does nothing, not even a step.
    static void Flatten(CDWARFEntryList& store, SortedVector<CDWARF::AddressScopeRecord>& out,
                        const ScopeMarkMap& scopes, cprogress& progress, const char* label);
    static void Flatten(CDWARFEntryList& store, SortedVector<ScopeSourceRecord>& out,
                        const ScopeEntrySet& scopes, cprogress& progress, const char* label);

private:
    DWARFScopeAddressFlattener(CDWARFEntryList& store, cprogress& progress, const char* label)
        : store_(&store), progress_(&progress), label_(label) {}

    template <class Out, class Input, class EntryOf>
    void run(Out& out, const Input& scopes, EntryOf entry_of);
    // An open scope and where its answer ends: its own end, or that of the scope it was opened
    // in when that comes first.
    struct OpenScope {
        ScopeEntry scope;
        std::uint64_t end = 0;
    };

    // Whether the entry starts within the answer of the scope on top of the stack and ends
    // within it or is its descendant (cut at its end); reports an overlap.
    bool Nests(CDWARFEntry* entry);
    // The entry a scope's pieces stand for.
    CDWARFEntry* Owner(CDWARFEntry& scope);
    // Whether the code scope nearest above the entry's own has no piece open where the entry
    // starts: the entry lies outside it and is left out.
    bool LiesOutsideItsScope(CDWARFEntry& entry);
    void reportOverlap(CDWARFEntry& top, CDWARFEntry& entry);
    std::string describe(CDWARFEntry& scope);
    template <class Out>
    void CloseScopes(Out& out, CDWARFEntry* next);
    // Closes the top scope: its remaining interval, when it has one, then the pop.
    template <class Out>
    void closeTop(Out& out);
    void emit(SortedVector<CDWARF::AddressScopeRecord>& out, const OpenScope& scope);
    void emit(SortedVector<ScopeSourceRecord>& out, const OpenScope& scope);

    CDWARFEntryList* store_;
    cprogress* progress_;
    const char* label_;
    std::uint64_t cursor_ = 0;
    std::uint64_t resume_ = ~std::uint64_t(0);
    std::deque<OpenScope> stack_;
};

} // namespace symbols
