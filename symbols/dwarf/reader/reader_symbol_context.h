#pragma once

// The reader's side of the symbol context: how the symbol processor and the DIE decoders reach
// the reader's own tables, and the tables that only they fill. The context owns the reader's one
// symbol processor and counts the compile units done, reporting the working containers' sizes
// every 64 of them.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/symbol_context.h"

class CRawReporter;

namespace symbols {

class CDWARFSymbolProcessor;

// What the processor fills besides the entries, the names and the temporary state.
struct SymbolProcessingTables {
    LineProcessingState line_state;
    SymbolAddressMap addresses;
    ClassMemberTable class_members;
    InheritanceMap base_to_derived;
    InheritanceMap derived_to_base;
    TypeNameSet type_names;
};

class CDWARFBase::CDWARFSymbolContext : public CSymbolContext {
public:
    // Makes the processor over this context, with the reporter and the processor family.
    CDWARFSymbolContext(CDWARF& reader, CRawReporter* reporter, std::uint32_t family);
    ~CDWARFSymbolContext() override;
    CDWARFSymbolContext(const CDWARFSymbolContext&) = delete;
    CDWARFSymbolContext& operator=(const CDWARFSymbolContext&) = delete;

    bool DSPQualifiersEnabled() override;
    bool OverlaysEnabled() override;
    CSymbolProcessor* Processor() override;
    std::pair<std::uint64_t, std::uint64_t> OverlayHandles(const char* name,
                                                           std::int32_t overlay_id,
                                                           std::uint64_t low,
                                                           std::uint64_t high) override;
    void ReportWarning(int id, const std::string& text) override;
    const char* DebugInfoSectionName() override;
    CDWARFEntryList& EntryList() override;
    CDWARFBaseTypes::temp_s* UnitRegistry() override;
    LineProcessingState& LineState() override;
    CDWARFStringPool& StringPool() override;
    bool OffsetInOverlayArea(std::uint32_t offset) override;
    void SetOffsetPlacement(const OverlayPlacementNote& note) override;
    NameIndex& NameIndexOf() override;
    SymbolAddressMap& AddressMap() override;
    void RegisterNamespace(CDWARFEntry& entry) override;
    void SetUnitProducer(int producer) override;
    void RecordScopeEntry(std::uint32_t offset, std::uint32_t scope_kind) override {
        reader_->RecordScopeIndexEntry(offset, scope_kind);
    }
    int ProducerKind() override;
    const char* InternLinkageName(const CDWARFEntry& entry, const char* name) override;
    const char* InternEntryName(const CDWARFEntry& entry, const char* name) override;
    ClassMemberTable& ClassMembers() override;
    CDWARFBaseTypes::StructureGroupMap& StructureGroups() override;
    InheritanceMap& BaseToDerivedMap() override;
    InheritanceMap& DerivedToBaseMap() override;
    TypeNameSet& TypeNames() override;
    // Counts a compile unit; every 64th reports "Processed %d compile unit(s)" through the
    // reader's memory report.
    void UnitDone() override;
    int OperatingMode() override;
    // The reader's own: its symbol-table sizes, its file table and its unit-placement hook.
    void SetSize(int kind, int byte_size, int bit_size, int scale) override;
    CDWARFFileTable* FileTable() override;
    void NoteUnitOverlay(CDWARFEntry& unit) override;

    std::uint32_t UnitsDone() const { return units_; }

private:
    CDWARF* reader_;
    std::unique_ptr<CDWARFSymbolProcessor> processor_;
    std::uint32_t units_ = 0;
};

} // namespace symbols
