#pragma once

// How the symbol processor and the DIE decoders reach the reader: one narrow interface over the
// reader's tables and the few calls into it that turning entries into records needs. The reader
// implements it; tests implement it over tables of their own (`SymbolContextTables`).

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/dwarf_name_index.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/dwarf/sorted_vector.h"

namespace symbols {

class CSymbolProcessor;

// Address space, then start address, to the entries that start there.
using SymbolAddressMap = std::map<int, std::map<std::uint64_t, SortedVector<std::uint32_t>>>;
// Names of types, as pooled pointers.
using TypeNameSet = std::set<const char*, CDWARFBaseTypes::NameTextLess>;
// The member set of a class by (name, entry index).
using ClassMemberTable =
    std::map<std::pair<const char*, std::uint32_t>, std::vector<std::uint32_t>>;
// Base type reference to derived entry, or derived entry to base type reference.
using InheritanceMap = std::multimap<std::uint32_t, std::uint32_t>;

// The line build's tables: the units whose line programs are still to be read (unit entry,
// .debug_line offset); those with macro information (unit entry, macro offset, macro kind); the
// common build's list of scopes (null outside a build), into which units of assembler code go;
// the global scope-and-line group and the groups by key; the scope entries
// of non-overlaid code and those of each overlay, which the final scope maps flatten; and the
// global rows. The ordered tables order scopes over the entry store given to `OrderOver`.
struct LineProcessingState {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> unit_statement_lists;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> unit_macros;
    SortedVector<std::uint32_t>* scopes = nullptr;
    ScopeAndLineGroup global_group;
    std::map<std::uint32_t, ScopeAndLineGroup> groups;
    ScopeMarkMap scope_entries;
    std::map<std::uint64_t, ScopeMarkMap> overlay_scope_entries;
    AddressLineMap rows;
    // The temporary file[line] tree of the non-overlaid address records: file -> its (file, line,
    // record position) elements, gathered unordered and sorted by the stage that reads them.
    std::map<std::int32_t, std::vector<CDWARF::FileLineIndexRecord>> file_lines;
    // The overlaid address records by overlay, each overlay's units merged by address, in the
    // order the running positions of the file/line index count them.
    std::map<std::uint64_t, SortedVector<CDWARF::AddressFileLineScopeRecord>> overlay_lines;
    // The records made where a scope ends, waiting for a row beyond them (by address).
    SortedVector<CDWARF::AddressFileLineScopeRecord> pending_scope_ends{""};

    // Empties the scope tables and orders them over the store.
    void OrderOver(CDWARFEntryList& store);
    // The group of a key and the scope entries of an overlay, made empty when absent.
    ScopeAndLineGroup& Group(std::uint32_t key);
    ScopeMarkMap& OverlayScopes(std::uint64_t overlay);

private:
    CDWARFEntryList* store_ = nullptr;
};

// The overlay placement the reader notes for a unit's offsets.
struct OverlayPlacementNote {
    std::uint32_t offset = 0;
    std::int64_t area = -1;
    std::int64_t overlay = -1;
    int language = 0;
};

class CSymbolContext {
public:
    virtual ~CSymbolContext() = default;
    // Whether the file's settings enable the DSP types: the fixed-point base types, and the
    // saturate and circular qualifiers that types keep.
    virtual bool DSPQualifiersEnabled() = 0;
    virtual bool OverlaysEnabled() = 0;
    virtual CSymbolProcessor* Processor() = 0;
    // The (overlay, overlay area) handles of the overlay with an overlay branch's id and name
    // (the branch's addresses given too): 0x80000000 each for a negative id, all ones in a
    // handle when no overlay matches.
    virtual std::pair<std::uint64_t, std::uint64_t> OverlayHandles(const char* name,
                                                                   std::int32_t overlay_id,
                                                                   std::uint64_t low,
                                                                   std::uint64_t high) = 0;
    virtual void ReportWarning(int id, const std::string& text) = 0;
    virtual const char* DebugInfoSectionName() = 0;
    virtual CDWARFEntryList& EntryList() = 0;
    // The temporary state of the read in progress.
    virtual CDWARFBaseTypes::temp_s* UnitRegistry() = 0;
    virtual LineProcessingState& LineState() = 0;
    virtual CDWARFStringPool& StringPool() = 0;
    // Whether a .debug_info offset lies in an overlay area, and the placement of a unit's
    // offsets from there on.
    virtual bool OffsetInOverlayArea(std::uint32_t offset) = 0;
    virtual void SetOffsetPlacement(const OverlayPlacementNote& note) = 0;
    virtual NameIndex& NameIndexOf() = 0;
    virtual SymbolAddressMap& AddressMap() = 0;
    virtual void RegisterNamespace(CDWARFEntry& entry) = 0;
    virtual void SetUnitProducer(int producer) = 0;
    // Each scope entry made (its .debug_info offset and scope kind), for the reader's scope
    // index table; nothing by default.
    virtual void RecordScopeEntry(std::uint32_t /*offset*/, std::uint32_t /*scope_kind*/) {}
    // 1 GNU, 2 the Parvane toolchain, 4 any other.
    virtual int ProducerKind() = 0;
    virtual const char* InternLinkageName(const CDWARFEntry& entry, const char* name) = 0;
    virtual const char* InternEntryName(const CDWARFEntry& entry, const char* name) = 0;
    virtual ClassMemberTable& ClassMembers() = 0;
    virtual CDWARFBaseTypes::StructureGroupMap& StructureGroups() = 0;
    virtual InheritanceMap& BaseToDerivedMap() = 0;
    virtual InheritanceMap& DerivedToBaseMap() = 0;
    virtual TypeNameSet& TypeNames() = 0;
    virtual void UnitDone() = 0;
    virtual int OperatingMode() = 0;

    // The symbol table's sizes of a basic type kind (bytes, bits, scale); nothing by default.
    virtual void SetSize(int /*kind*/, int /*byte_size*/, int /*bit_size*/, int /*scale*/) {}
    // The file table in which the units' source files are recorded; none by default.
    virtual CDWARFFileTable* FileTable() { return nullptr; }
    // Tells the reader of a unit entry just made, for its overlay placement; nothing by default.
    virtual void NoteUnitOverlay(CDWARFEntry& /*unit*/) {}
};

} // namespace symbols
