#pragma once

// The pass that finds the structure, union and class types of one name that different units
// define alike: each equivalence class keeps its first entry as the representative, the other
// entries leave the name index, and two units that define one name differently are warned of
// (once per unit of the first definition).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/dwarf_name_index.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/sorted_vector.h"

namespace symbols {

// What the pass needs of the reader.
class CEquivalenceServices {
public:
    using StructureClassMap = std::map<const char*, std::vector<SortedVector<std::uint32_t>>,
                                       CDWARFBaseTypes::NameTextLess>;
    // The structural comparison's answer: alike, and whether a difference is worth a warning.
    struct Comparison {
        bool equivalent = false;
        bool report = false;
    };

    virtual ~CEquivalenceServices() = default;
    virtual CDWARFEntryList& Entries() = 0;
    virtual NameIndex& Names() = 0;
    virtual CDWARFBaseTypes::StructureGroupMap& StructureGroups() = 0;
    virtual StructureClassMap& StructureClasses() = 0;
    virtual void RegisterStructure(std::uint32_t index) = 0;
    virtual Comparison StructuresEquivalent(const CDWARFEntry* unit, unsigned depth,
                                            const CDWARFEntry& s1, const CDWARFEntry& s2) = 0;
    // Whether the message was reported for the key before; the first ask records it.
    virtual bool AlreadyReported(int message, std::uint32_t key) = 0;
    virtual void ReportWarning(int message, const std::string& text) = 0;
    virtual void StartProgress(int stage, std::int64_t total, std::int64_t step) = 0;
    virtual void AdvanceProgress() = 0;
};

class CStructureEquivalence {
public:
    static constexpr int kOneDefinitionMessage = 47620;
    static constexpr int kOneDefinitionDetail = 47621;
    static constexpr int kProgressStage = 47419;

    explicit CStructureEquivalence(CEquivalenceServices& reader) : reader_(reader) {}

    void EquivalenceStructures();
    // Partitions one name's group (ascending entry indices) into equivalence classes.
    void MergeEquivalentStructures(const char* name, const SortedVector<std::uint32_t>& group);
    bool AreEquivalent(std::uint32_t p, std::uint32_t q);
    bool CheckEquivalent(CDWARFEntry* unit, unsigned depth, CDWARFEntry& s1, CDWARFEntry& s2);

private:
    CEquivalenceServices& reader_;
};

} // namespace symbols
