#pragma once

// Names in a scope, and the list of scopes the scope address map is built from. The look-up
// keeps, of the entries that carry a name, those that belong to a scope: its children, the
// members a class declares (a member function by its declaration's class, a static data member
// by its definition), the enumerators of its enumerations, for a unit those of every unit built
// from the same source file, and the members of its base classes, each base once however many
// paths lead to it. `RemoveScopes` drops the scopes the function passes found bad and the
// functions and blocks nested in them.
//
// Base links and child links come from outside data: both walks keep their own work lists (no
// recursion) and visit an entry once.

#include <cstdint>
#include <functional>
#include <vector>

#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/scopes/scope_address_flattener.h"
#include "symbols/dwarf/sorted_vector.h"
#include "symbols/dwarf/store/offset_step_map.h"

namespace symbols {

class CScopeLookupServices {
public:
    virtual ~CScopeLookupServices() = default;
    virtual CDWARFEntryList& Entries() = 0;
    // The overlay of a .debug_info offset, and whether the object file shows it.
    virtual std::uint64_t OverlayOfOffset(std::uint32_t offset) = 0;
    virtual bool OverlayShown(std::uint64_t overlay) = 0;
    // The unit entries of the file table's records of that source name, in table order.
    virtual std::vector<std::uint32_t> UnitsOfSource(const char* name) = 0;
    // The file-level definition of a static data member; all ones for none.
    virtual std::uint32_t DataMemberDefinition(std::uint32_t member) = 0;
    // The declaration in its class of a member function defined out of line; all ones for none.
    virtual std::uint32_t MemberFunctionDeclaration(std::uint32_t definition) = 0;
    // The classes an aggregate derives from (its base-member list's scopes of kind 3).
    virtual std::vector<std::uint32_t> BaseClasses(std::uint32_t aggregate) = 0;
    virtual int ProcessorFamily() = 0;
    // The reader's symbol handle index of an entry.
    virtual std::uint64_t SymbolIndexOf(const CDWARFEntry& entry) = 0;
};

class CScopeLookup {
public:
    // Any address space.
    static constexpr int kAnySpace = -2;

    explicit CScopeLookup(CScopeLookupServices& services) : s_(services) {}

    // Appends to `out` the symbol indexes of the candidates (entry indexes in ascending order)
    // that belong to the scope entry; answers how many.
    std::size_t CollectScopeSymbols(std::uint32_t scope,
                                    const std::vector<std::uint32_t>& candidates,
                                    std::vector<std::uint64_t>& out, int address_space);

    // Erases from `scopes` every bad scope and the functions, blocks, range pieces and function
    // types nested in one; empties `bad_scopes`.
    static void RemoveScopes(CDWARFEntryList& entries, SortedVector<std::uint32_t>& bad_scopes,
                             SortedVector<std::uint32_t>& scopes);
    // Appends a scope entry for every listed entry (a missing one is passed over), with its outer
    // function, its unit and whether its scope owner lies in an overlay area; one tick each.
    static void CollectAddressScopes(CDWARFEntryList& entries, const OffsetStepMap& steps,
                                     const std::vector<std::uint32_t>& list,
                                     std::vector<ScopeEntry>& out,
                                     const std::function<void()>& tick);

private:
    void collectMembers(std::uint32_t scope, const std::vector<std::uint32_t>& candidates,
                        int address_space, std::vector<std::uint32_t>& visited,
                        std::vector<std::uint64_t>& out);
    bool keepCandidate(CDWARFEntry& s, bool aggregate, CDWARFEntry*& c, int address_space);

    CScopeLookupServices& s_;
};

} // namespace symbols
