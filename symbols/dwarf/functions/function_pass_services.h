/*
 * Declares the two classes through which the function passes and the scope look-up reach a CDWARF2
 * reader without depending on its type. Each implements an abstract service interface and holds
 * only a reference, so the reader must outlive both. They are linked through the reader's state:
 * member definitions recorded through the first are what the second looks up.
 */
#pragma once

// The function passes and the scope look-up over the tables of a version 2 to 5 reader: its
// entries, temporary state, name index, offset step map, DIE decoder and the sections of its
// object file. Every pass call runs under the reader's mutex, which the caller holds.

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/dwarf/functions/function_addresses.h"
#include "symbols/dwarf/functions/scope_lookup.h"

namespace symbols {

// A forward declaration is enough while only references are held here; the code that calls into
// the reader needs its full header.
class CDWARF2;

// Serves the passes that settle function addresses. Several methods return references into the
// reader's own tables, so a pass changes the reader directly and not a copy.
class CDWARF2FunctionPassServices : public CFunctionPassServices {
public:
    explicit CDWARF2FunctionPassServices(CDWARF2& reader) : reader_(reader) {}

    CDWARFEntryList& Entries() override;
    CDWARFBaseTypes::temp_s& Temp() override;
    SortedVector<std::uint32_t>& Scopes() override;
    std::uint32_t IndexOf(std::uint32_t offset) override;
    CDWARFEntry* EntryAt(std::uint32_t offset) override;
    // Zero stands for no origin, unlike IndexOf, whose answer for nothing found is kNoEntry.
    std::uint32_t SpecificationOffset(const CDWARFEntry& entry) override;
    const char* LinkageName(std::uint32_t index) override;
    void SetLinkageName(std::uint32_t index, const char* name) override;
    std::uint64_t OverlayOfOffset(std::uint32_t offset) override;
    bool AddressInSection(std::uint64_t address, std::uint64_t overlay, bool by_segment) override;
    std::uint64_t OverlayAtAddress(std::uint64_t address) override;
    bool AddressInAnyOverlay(std::uint64_t address) override;
    bool SuppressRepeatedWarnings() override;
    void ReportWarning(int number, const std::string& detail) override;
    const char* DebugInfoSectionName() override;
    void StartProgress(int stage, std::int64_t total, std::int64_t step) override;
    void AdvanceProgress() override;
    void ReportMemory(const char* phase) override;
    void RecordScopeCode(std::uint32_t offset, int code) override;
    NameIndex& Names() override;
    void EnterAddress(int space, std::uint64_t address, std::uint32_t index, bool last) override;
    // May be called several times for one declaration; the lowest address wins, whatever the order
    // of the calls.
    void RecordMemberDefinition(std::uint32_t declaration, std::uint32_t definition,
                                std::uint64_t address) override;
    void Abort(int message, const std::string& detail) override;

private:
    CDWARF2& reader_;
};

// Serves CScopeLookup. Its methods only query the reader and record nothing, so their answers are
// as complete as the passes that ran before.
class CDWARF2ScopeLookupServices : public CScopeLookupServices {
public:
    explicit CDWARF2ScopeLookupServices(CDWARF2& reader) : reader_(reader) {}

    CDWARFEntryList& Entries() override;
    std::uint64_t OverlayOfOffset(std::uint32_t offset) override;
    bool OverlayShown(std::uint64_t overlay) override;
    // May come back empty, and the caller must then fall back on the unit it already has.
    std::vector<std::uint32_t> UnitsOfSource(const char* name) override;
    std::uint32_t DataMemberDefinition(std::uint32_t member) override;
    std::uint32_t MemberFunctionDeclaration(std::uint32_t definition) override;
    std::vector<std::uint32_t> BaseClasses(std::uint32_t aggregate) override;
    int ProcessorFamily() override;
    std::uint64_t SymbolIndexOf(const CDWARFEntry& entry) override;

private:
    CDWARF2& reader_;
};

} // namespace symbols
